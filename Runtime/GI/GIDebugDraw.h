#pragma once
// Debug drawing for realtime GI: one system texture laid in the corner of
// the screen inside a border, and wire boxes around objects. Drawing goes
// through the device's immediate-mode interface with three small debug
// shaders ("Unlit/Color", "Hidden/GIDebug/TextureUV",
// "Hidden/GIDebug/UV1sAsPositions") found through the script mapper.
//
// Ownership: each debug material is made once, on first use, and kept
// until ReleaseGIDebugMaterials (runtime clean-up; tests call it too).
// Threads: main thread, while the device draws the frame. Failures: a
// shader the mapper does not know gives no material, and the drawing
// function then draws nothing (pass handle -1). Nothing throws.
#include "Runtime/GI/GISystemTextures.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/Math/Vector4.h"

class AABB;
class GfxDevice;
class Material;
class Object;
class Texture;
class Texture2D;

enum GILightmapType : int32_t
{
    kGILightmapNone = -1,
    kGILightmapStatic = 0,
    kGILightmapDynamic = 1,
};

extern const ColorRGBAf kUVColor;
extern const ColorRGBAf kSelectedUVColor;
extern const ColorRGBAf kBoxColor;
extern const ColorRGBAf kPixelPerfectBoxColor;

// Remembers the device's viewport and world, view and projection matrices;
// puts back the viewport, then projection, view and world.
class RestoreViewportAndMatrices
{
public:
    explicit RestoreViewportAndMatrices(GfxDevice& device);
    ~RestoreViewportAndMatrices();
    RestoreViewportAndMatrices(const RestoreViewportAndMatrices&) = delete;
    RestoreViewportAndMatrices& operator=(const RestoreViewportAndMatrices&) = delete;

private:
    GfxDevice& m_Device;
    RectInt m_Viewport;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Both built-in lightmap scale-offsets (static and realtime) of the device.
void SetStaticAndDynamicLightmapScaleAndOffset(const Vector4f& scaleOffset);
// The debug material of that shader (made on first use), or null.
Material* GetMaterial(const char* shaderName);
void ReleaseGIDebugMaterials();

Material* PrepareColoredShader(const ColorRGBAf& color);
int ApplyColoredShader(const ColorRGBAf& color);
// The shader properties for showing a texture of `type`: the decode vector
// (kept only for baked lightmaps), gamma conversion and UV set.
void CalcTextureUVShaderProps(int type, Vector4f& decode, bool& convertToLinear, bool& staticUV1);
Material* PrepareTextureUVShader(Texture* texture, const Vector4f& scaleOffset, const Vector4f& decode, bool convertToLinear,
                                 bool staticUV1, float exposure);
int ApplyTextureUVShader(Texture* texture, int type, const Vector4f& scaleOffset, const Vector4f& decode, float exposure);
int ApplyUVsAsPositionsShader(const ColorRGBAf& color, const Vector4f& scaleOffset, int lightmapType);

// The overlay's size on a screen: scale > 0 fits the texture's aspect into
// that share of the screen (less a 10-pixel margin); otherwise the
// texture's own size (pixel-perfect).
void CalcUVOverlaySize(int textureWidth, int textureHeight, int screenWidth, int screenHeight, float scale, int& width, int& height);

void DoRenderBoundingBox(const AABB& box);
// The texture at (5, 5) inside a one-pixel border; the lightmap type is
// not used (kept for the callers' form).
void DoRenderUVOverlay(Texture2D* texture, int lightmapType, Object* object, int type, float scale);
