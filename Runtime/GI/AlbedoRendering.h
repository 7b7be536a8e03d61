#pragma once
// The albedo and emission of a GI system's renderers, drawn flat into the
// system's atlas with the meta pass (light mode "META") of their materials
// and read back for the solver. A meta pass places each vertex at its
// lightmap UV (static when x of "zelto_MetaVertexControl" is 1, realtime
// when y is) and outputs albedo (x of "zelto_MetaFragmentControl") or
// emission (y).
//
// Orientation: every image these functions produce has row 0 at lightmap
// v = 0, whichever readback brought it (the synchronous read of the active
// target, or an asynchronous readback of the target texture, whose rows
// follow the device's texture layout); a device that stores textures top
// row first gets its asynchronous rows flipped, one that stores them
// bottom row first (OpenGL ES) does not.
//
// Thin triangles: each sub-mesh is drawn filled, then its triangle edges
// are drawn as lines, so a triangle thinner than a texel still reaches the
// texels it crosses on every device (a wireframe fill mode is not
// something every device honours).
//
// Borrowing: renderers, materials and meshes are only read; each call
// restores the matrices, sRGB write and projection flip it changed and
// leaves no render target active. A synchronous call gives its temporary
// target back at once; an asynchronous one leaves it in the record until
// the readback was processed (ProcessFinishedAsyncReadback).
// Threads: main thread (graphics device owner). Failures are logged where
// the messages below say so and reported by false or null.
#include "Runtime/Graphics/Format.h"
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class AsyncGPUReadbackBuffer;
class ChartMask;
class GfxDevice;
class Image;
class Material;
class MeshRenderer;
class Object;
class RenderTexture;
namespace ZezadoDad
{
    class Pass;
    class SubShader;
}

struct AlbedoRendererObject
{
    int32_t instanceID = 0;
    // Scale x, scale y, offset x, offset y of the object in the atlas.
    Vector4f lightmapST = Vector4f(1, 1, 0, 0);
    Vector2f terrainTextureScale = Vector2f(1, 1);
    Vector2f terrainTextureOffset = Vector2f(0, 0);
};

enum eRenderTextureType : int32_t
{
    kRenderTextureAlbedo = 0,
    kRenderTextureEmissive = 1,
};

// Bits of a render request.
enum GIRenderType : uint32_t
{
    kGIRenderAlbedo = 1,
    kGIRenderRealtimeEmission = 2,
    kGIRenderBakedEmission = 4,
    kGIRenderStaticLightmapUVs = 8,
};

// What one system's asynchronous material readback holds while in flight:
// a target per readback (the albedo one must stay while its readback runs,
// so the emission render takes a target of its own). Destroying the record
// destroys both readbacks and gives the targets back.
struct AsyncReadbackRecord
{
    AsyncReadbackRecord() = default;
    ~AsyncReadbackRecord();
    AsyncReadbackRecord(const AsyncReadbackRecord&) = delete;
    AsyncReadbackRecord& operator=(const AsyncReadbackRecord&) = delete;
    // Gives the temporary targets back to the pool.
    void ReleaseTargets();

    RenderTexture* target = nullptr;           // albedo
    RenderTexture* emissiveTarget = nullptr;
    AsyncGPUReadbackBuffer* albedo = nullptr;
    AsyncGPUReadbackBuffer* emissive = nullptr;
};

// Draws into a new temporary target of the type's format and leaves it
// active; null when no target could be had. `beganFrame` is set when this
// call began the device's frame (the caller ends it).
RenderTexture* RenderObjects(GfxDevice& device, eRenderTextureType type, int width, int height, const dynamic_array<AlbedoRendererObject>& objects,
                             uint32_t renderFlags, bool& beganFrame);
// Synchronous: renders at the image's size and reads the target into the
// image (RGBA8 for albedo, RGBA half floats for emission).
bool RenderObjects(eRenderTextureType type, const dynamic_array<AlbedoRendererObject>& objects, uint32_t renderFlags, Image& image);
// Asynchronous: renders, keeps the target in the record and requests the
// readback of its mip 0 into the record's buffer of the type (initialised
// by the caller); false when the request was refused.
bool RenderObjectsAsync(eRenderTextureType type, int width, int height, const dynamic_array<AlbedoRendererObject>& objects, uint32_t renderFlags,
                        AsyncReadbackRecord& record);

// Renders albedo (width x height) and post-processes it into `outPixels`
// (dilated, downsampled `downsampleCount` times, or copied as is without
// `postprocess`). Without a usable device: the error "Error: Global
// Illumination requires a graphics device to render albedo." and false.
bool RenderAlbedoAndEmissive(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, ColorRGBA32* outPixels,
                             int downsampleCount, int dilationPasses, uint32_t renderFlags, bool postprocess, const ChartMask* chartMask);
// The same for emission into half-float RGBA texels (four halves each).
bool RenderEmissive(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, uint16_t* outPixels, int downsampleCount,
                    int dilationPasses, uint32_t renderFlags, bool postprocess, const ChartMask* chartMask);
bool RenderAlbedoAsync(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, AsyncReadbackRecord& record, uint32_t renderFlags);
bool RenderEmissiveAsync(int width, int height, const dynamic_array<AlbedoRendererObject>& objects, AsyncReadbackRecord& record,
                         uint32_t renderFlags);
// The post-processing tail of the paths above for a read-back image (row 0
// at v = 0) of RGBA8 or RGBA half texels.
void PostprocessAlbedo(const Image& image, ColorRGBA32* outPixels, int downsampleCount, int dilationPasses, bool postprocess,
                       const ChartMask* chartMask);
void PostprocessEmissive(const Image& image, uint16_t* outPixels, int downsampleCount, int dilationPasses, bool postprocess,
                         const ChartMask* chartMask);
// Whether the device's asynchronous texture readback brings rows top row
// first (they are then flipped into row 0 at v = 0).
bool AsyncReadbackRowsAreTopFirst();
// A finished readback of a width x height target in `format` as an image
// with row 0 at v = 0 (flipped only on a device whose rows come top first).
void ImageFromAsyncReadback(const AsyncGPUReadbackBuffer& readback, int width, int height, GraphicsFormat format, Image& out);

// The last pass of the material's active sub-shader whose light mode is
// "META", and its index; null and -1 without one (or without a shader).
ZezadoDad::Pass* GetMetaShaderPass(Material& material, int& outIndex);
int GetMetaShaderPassIndex(Material& material);
int GetMetaShaderPassIndex(const ZezadoDad::SubShader& subShader);

// Look-ups that load nothing: the object of an instance ID, and the same
// only when it is exactly a MeshRenderer.
Object* GetObjectFromInstanceId(int32_t instanceID);
MeshRenderer* GetRendererFromInstanceId(int32_t instanceID);
