#pragma once
// Image filters and blits.
//
// ImageFilters: the filter chains of one camera (held by value in its
// RenderLoop). A filter is a script behaviour's image callback: it reads a
// source render texture and writes a destination. The after-opaque list
// (order 0) runs between opaque and transparent geometry, the
// after-transparent list (orders 1 and 2) at the end of the camera's render.
// A chain of n filters runs source -> T1 -> ... -> destination through
// temporaries of the render-texture pool; each temporary goes back to the
// pool as soon as the next filter has read it (at most two are held), and
// the chain's source is never released. The textures come from the render
// manager's current camera-stack state (CameraStack.h).
//
// Blit: copies or processes a texture into a render texture by drawing one
// full-screen quad per shader pass (and eye), with the matrices, wireframe
// and stereo state saved around it. Copies use the built-in copy materials
// (made on first use from the hidden shaders, cached until the run-time
// clean-up). The vertical flip rule: a source whose vertical texel size is
// negative stores its rows in the opposite order, so the quad is drawn with
// V reversed and the destination render texture records it in its flipped
// mark (RenderTexture::GetFlipped).
//
// Failures: a missing copy shader logs "Unable to blit. Shader is not yet
// initialized!" and draws nothing; an out-of-range pass logs the invalid
// pass error and touches no state; a temporary the pool cannot give is null
// (the back buffer) and the chain goes on with it.
//
// Threads: main thread only; the cached materials are process-wide and
// unguarded.
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class Material;
class Object;
class RenderTexture;
class Shader;
class SharedMaterialData;
class Texture;
struct RenderTextureDesc;
struct ShaderPassContext;

// Runs the behaviour's image callback (component, source, destination).
typedef void (*ImageFilterRenderFunction)(Object* component, RenderTexture* source, RenderTexture* destination);

struct ImageFilter
{
    enum Order : int32_t
    {
        kAfterOpaque = 0,
        kAfterTransparent = 1,
        kAfterTransparentAfterScale = 2,
    };

    Object* component = nullptr;
    ImageFilterRenderFunction renderFunction = nullptr;
    // The filter's output is low dynamic range.
    bool transformsToLDR = false;
    // The filter draws through command buffers.
    bool usesCommandBuffer = false;
    int32_t order = kAfterTransparent;
    // The component's position among its game object's components when it
    // was added (-1: not found); orders filters of equal order.
    int32_t componentIndex = -1;

    // Same component and same function.
    bool operator==(const ImageFilter& other) const { return component == other.component && renderFunction == other.renderFunction; }
};

typedef dynamic_array<ImageFilter> ImageFilterList;

class ImageFilters
{
public:
    enum BlitFlags : uint32_t
    {
        kBlitSetRenderTarget = 1,
        kBlitSetMainTexture = 2,
        kBlitKeepViewport = 4,
    };

    enum BlitCopyMode : int32_t
    {
        kBlitCopy = 0,
        kBlitTexArraySlice = 1,
        kBlitCopyDepth = 2,
        kBlitConvertTexture = 3,
        kBlitToDepth = 4,
        kBlitToDepthMSAA = 5,
        kBlitTexArraySliceToDepth = 6,
        kBlitTexArraySliceToDepthMSAA = 7,
        kBlitFromTex2DToTexArraySlice = 8,
        kBlitCopyModeCount = 9,
    };

    ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Adds the filter to its list, sorted by order, then by `componentIndex`
    // (the component's position among its game object's components), behind
    // filters of equal keys.
    void AddImageFilter(const ImageFilter& filter, int componentIndex);
    // Drops every equal filter from both lists.
    void RemoveImageFilter(const ImageFilter& filter);
    const ImageFilterList& GetAfterOpaqueFilters() const { return m_AfterOpaque; }
    const ImageFilterList& GetAfterTransparentFilters() const { return m_AfterTransparent; }
    bool HasFilters() const { return !m_AfterOpaque.empty() || !m_AfterTransparent.empty(); }
    // Filters that draw through command buffers.
    int GetCommandBufferFilterCount() const { return m_CommandBufferFilterCount; }

    // Run one list with the current camera stack's textures; the result is
    // the texture the camera goes on drawing into.
    RenderTexture* ApplyAfterOpaqueFilters();
    RenderTexture* ApplyAfterTransparentFilters();

    // The chain itself (null textures are the back buffer).
    static void DoRender(ShaderPassContext& passContext, RenderTexture* source, RenderTexture* destination, const ImageFilterList& filters);

    // The copy form: picks the built-in copy material for the textures.
    // No source but a destination grabs the current camera's rectangle of
    // the active target into it; equal textures do nothing.
    static void Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int sourceDepthSlice, int destDepthSlice,
                     const Vector2f& scale, const Vector2f& offset, uint32_t flags);
    // The material form: pass -1 draws every pass.
    static void Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int destDepthSlice, Material* material,
                     int pass, uint32_t flags, int cubeFace, const Vector2f& scale, const Vector2f& offset);
    // The main form.
    static void Blit(ShaderPassContext& passContext, Texture* source, RenderTexture* destination, int depthSlice, const SharedMaterialData& material,
                     const char* materialName, Shader* shader, int pass, uint32_t flags, int cubeFace, const Vector2f& scale, const Vector2f& offset);

    // The cached copy material of a mode (null when its shader is missing).
    static Material* GetBlitCopyMaterial(int mode);
    static Material* GetConvertTextureMaterial() { return GetBlitCopyMaterial(kBlitConvertTexture); }
    // Forgets the cached materials (run-time clean-up; they are engine
    // objects the object registry destroys).
    static void CleanupImageFilterGlobals();

    static void SetupRenderTargetCommon(GfxDevice& device, RenderTexture* destination, int depthSlice, uint32_t flags, int cubeFace);
    static void SetCurrentRenderTarget(RenderTexture* texture, int depthSlice, uint32_t activationFlags, int cubeFace);
    static bool ShouldYFlipTexture(const Texture* source, const RenderTexture* destination);
    static bool UpdateYFlipState(const Texture* source, RenderTexture* destination);
    static void SetSurfaceUseResolvedBuffer(RenderTexture* texture, bool use);
    static void DiscardTarget(RenderTexture* texture);

    // Pool textures of the chain, named "ImageEffects Temp" with a positive
    // vertical texel size; null when the pool gives none.
    static RenderTexture* GetTemporaryRT(const RenderTextureDesc& desc, bool hdr);
    static RenderTexture* GetTemporaryRT(bool depth, bool hdr, int antiAliasing, bool halfWidth, bool halfHeight, bool twoSliceArray,
                                         bool dynamicScale);

private:
    ImageFilterList m_AfterOpaque;
    ImageFilterList m_AfterTransparent;
    int32_t m_CommandBufferFilterCount = 0;
};
