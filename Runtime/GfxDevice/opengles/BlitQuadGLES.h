#pragma once
// The full-screen blit triangle: draws a texture (or a rectangle of it) over
// the viewport (or a rectangle of it) with a private program, for the host's
// blit to its back buffer and for grabs that must convert on the GPU.
//
// One triangle, (-1,3) (-1,-1) (3,-1), covers the viewport; its texture
// coordinates run 0..2 so that 0..1 lands on the viewport, offset and scaled
// by uvOffsetAndScale for rectangles.
//
// sRGB: initialised with kLinearToSRGB, the quad writes sRGB-encoded values
// into a target that does not encode: where samplers can skip sRGB decoding
// the stored (encoded) values are copied unchanged, otherwise the shader
// encodes what the sampler decoded. The conversion chosen at the first
// successful Initialize stays until Uninitialize.
//
// The program is compiled here from its own GLSL pair through the gateway;
// it moves onto the device's program path once that exists.
//
// Ownership: the device owns one quad and uninitialises it while its
// context is current. Threads: the context's thread.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>
#include <string>

class GfxDeviceGLES;
class ApiGLES;
struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceStencilState;
struct DeviceRasterState;

class BlitQuadGLES
{
public:
    enum Conversion
    {
        kNoConversion = 0,
        kLinearToSRGB = 1,
    };
    // How kLinearToSRGB is done: a sampler that skips decoding where the
    // context has one (kConvertAuto), or always in the shader.
    enum ConversionPath
    {
        kConvertAuto = 0,
        kConvertInShader = 1,
    };

    BlitQuadGLES() = default;
    BlitQuadGLES(const BlitQuadGLES&) = delete;
    BlitQuadGLES& operator=(const BlitQuadGLES&) = delete;

    // Builds the program, buffers and states unless the program exists;
    // true when it exists. A compile or link failure (logged by the
    // gateway) leaves nothing behind, and the next call tries again.
    bool Initialize(GfxDeviceGLES& device, Conversion conversion, ConversionPath path = kConvertAuto);
    // Deletes the GL objects; the quad can be initialised again.
    void Uninitialize(ApiGLES& api);
    bool IsInitialized() const { return m_Program != 0; }
    bool ConvertsInShader() const { return m_ConvertsInShader; }
    bool UsesDecodeSampler() const { return m_Sampler != 0; }

    // The whole texture over the current viewport. An unknown texture is
    // logged and nothing is drawn.
    void Blit(GfxDeviceGLES& device, TextureID texture);
    // A rectangle of a texture of the given size into a rectangle of the
    // target; the viewport and scissor are as before afterwards.
    void Blit(GfxDeviceGLES& device, int textureWidth, int textureHeight, TextureID texture, int sourceX, int sourceY, int sourceWidth,
              int sourceHeight, int destinationX, int destinationY, int destinationWidth, int destinationHeight);

    static std::string VertexSource(GfxDeviceLevelGL level);
    static std::string FragmentSource(GfxDeviceLevelGL level, bool convertInShader);
    static Vector4f UVOffsetAndScale(int textureWidth, int textureHeight, int sourceX, int sourceY, int sourceWidth, int sourceHeight);

private:
    void Draw(GfxDeviceGLES& device, TextureID texture, const Vector4f& uvOffsetAndScale);

    uint32_t m_Program = 0;
    uint32_t m_VertexBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    uint32_t m_Sampler = 0;
    int32_t m_TextureLocation = -1;
    int32_t m_UVLocation = -1;
    bool m_ConvertsInShader = false;
    const DeviceBlendState* m_Blend = nullptr;
    const DeviceDepthState* m_Depth = nullptr;
    const DeviceStencilState* m_Stencil = nullptr;
    const DeviceRasterState* m_Raster = nullptr;
};
