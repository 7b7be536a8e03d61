#pragma once
// Framebuffer objects per render-target set-up, and their activation with
// emulated load and store actions, for one OpenGL context.
//
// Map: every distinct set-up (the attachments only: surfaces' texture ids
// and renderbuffer names, mip, slice, face; load/store actions and flags do
// not count) gets one framebuffer object, made on first use and kept until
// a surface it uses is released. The default set-up stands for the back
// buffer: its key maps to the host's framebuffer (name 0: GL's own), and
// the host may register framebuffers of its own for other surfaces.
//
// Activation is lazy: Activate only records the set-up as pending (no GL
// call). PrepareImpl, run before anything draws, clears, reads or resolves,
// binds it, applies viewport and scissor, and carries out the load actions:
// don't-care loads become a clear to opaque black (when every colour
// attachment is don't-care) or a framebuffer invalidation. Don't-care store
// actions of the set-up being replaced become invalidations at the next
// Activate, once it is known they were carried out.
//
// Ownership: one GfxFramebufferGLES per context instance (GfxContextGLES);
// the gateway and the texture records must outlive it. The surfaces are the
// common layer's; the map holds only their ids. Threads: the thread that
// owns the device with this context current. Nothing throws.
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/RenderSurfacesGLES.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <functional>
#include <map>

class TexturesGLES;
class DeviceStateGLES;
class GfxContextGLES;
struct ColorRGBAf;

// The map key: what identifies the GL attachments of a set-up.
struct GLESRenderTargetSetup
{
    GLESRenderTargetSetup() = default;
    explicit GLESRenderTargetSetup(const GfxRenderTargetSetup& setup);

    uint32_t colorCount = 0;
    TextureID colorTexture[kMaxSupportedRenderTargets];
    uint32_t colorRenderbuffer[kMaxSupportedRenderTargets] = {};
    TextureID depthTexture;
    uint32_t depthRenderbuffer = 0;
    uint32_t stencilRenderbuffer = 0;
    int32_t mipLevel = 0;
    int32_t depthSlice = 0;
    int32_t cubeFace = 0;
    bool hasDepth = false;

    bool operator==(const GLESRenderTargetSetup& other) const;
    bool operator!=(const GLESRenderTargetSetup& other) const { return !(*this == other); }
    bool operator<(const GLESRenderTargetSetup& other) const;
    // Whether the surface is one of the key's attachments.
    bool HasAttachment(const RenderSurfaceGLES& surface) const;
};

class GfxFramebufferGLES
{
public:
    enum Builtin
    {
        kDefault = 0,
        kPending = 1,
    };
    enum InvalidateAttachmentsPurpose
    {
        kInvalidateForStoreAction = 0,
        kInvalidateForLoadAction = 1,
        kInvalidateDepthStencil = 2,
    };

    GfxFramebufferGLES(ApiGLES& api, TexturesGLES& textures, GfxContextGLES* owner);
    ~GfxFramebufferGLES();
    GfxFramebufferGLES(const GfxFramebufferGLES&) = delete;
    GfxFramebufferGLES& operator=(const GfxFramebufferGLES&) = delete;

    // ---- The map ---------------------------------------------------------

    // The framebuffer of the set-up, made (and attached) on a miss.
    gl::FramebufferHandle GetFramebufferName(const GfxRenderTargetSetup& setup);
    // Maps the set-up's key to a framebuffer made elsewhere (inserting or
    // overwriting; the framebuffer mapped before is not deleted).
    void RegisterExternalFBO(const GfxRenderTargetSetup& setup, gl::FramebufferHandle framebuffer);
    // Resets the default surfaces and set-up to the back buffer and maps
    // the default key to framebuffer; the default surfaces' addresses go
    // through the non-null out-pointers.
    void SetupDefaultFramebuffer(RenderSurfaceBase** color, RenderSurfaceBase** depth, gl::FramebufferHandle framebuffer);
    // The default set-up becomes (color, depth), mapped to framebuffer.
    void UpdateDefaultFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, gl::FramebufferHandle framebuffer);
    // As UpdateDefaultFramebuffer, with a framebuffer made for the surfaces.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    // Deletes every framebuffer using the surface (a surface being
    // destroyed), queues the surface for the other contexts of owner (may
    // be null), and falls back to a valid framebuffer when the current or
    // pending set-up used it. Does not touch the surface's storage.
    void ReleaseFramebuffer(RenderSurfaceBase* surface, GfxContextGLES* contexts);
    // Deferred clean-up for a surface destroyed while another context was
    // current: forgets the surface in the set-ups now, deletes its
    // framebuffers when this context next becomes current.
    void AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface);
    void ProcessInvalidatedRenderSurfaces();
    void CleanupFBOMapForTextureID(TextureID texture);
    void CleanupFBOMapForRBID(uint32_t renderbuffer);
    // Forgets the map without GL calls (the context and its objects died).
    void DropMapWithoutDeleting();
    // Deletes the framebuffers this map made (not the default or registered
    // ones) while their context is current: the device's shutdown.
    void DeleteFramebuffersMadeHere();

    size_t GetFramebufferCount() const { return m_Map.size(); }
    gl::FramebufferHandle GetDefaultFramebuffer() const { return m_DefaultFramebuffer; }
    const GfxRenderTargetSetup& GetDefaultSetup() const { return m_DefaultSetup; }
    // The spare framebuffer for resolving multisampled layered surfaces
    // (name 0 when none).
    gl::FramebufferHandle GetLayerResolveFramebuffer() const { return m_LayerResolveFramebuffer; }

    // What the device's texture-to-target copy keeps between copies in
    // this context: its read framebuffer with the texture it last read at
    // the colour attachment (made on first use, deleted with the map), and
    // whether the back buffer takes such a copy, asked of GL once per back
    // buffer (cleared whenever the default framebuffer is set up again).
    struct CopySource
    {
        gl::FramebufferHandle framebuffer;
        uint32_t texture = 0;      // the GL name attached, 0 for none
        uint64_t deletions = 0;    // the gateway's deletion count then
        bool complete = false;     // the framebuffer's status with it
        bool backBufferKnown = false;
        bool backBufferCopyable = false;
        uint32_t backBufferLayout = 0;    // GL_RGBA or GL_BGRA_EXT: its stored channel order
        gl::FramebufferHandle backBuffer; // the one the answer is for
        int backBufferWidth = 0;
        int backBufferHeight = 0;
    };
    CopySource& GetCopySource() { return m_CopySource; }

    // ---- Activation --------------------------------------------------------

    // Records the set-up as pending (no GL call beyond making its
    // framebuffer on first use); the store actions of the set-up it replaces
    // that are don't-care are invalidated first.
    void Activate(const GfxRenderTargetSetup& setup);
    // The default set-up, with every load action don't-care (frame start).
    void ActivateDefaultFramebufferWithLoadActionDontCare();
    // Carries out the pending set-up when needed. clearFollows: a clear of
    // everything follows, so the load actions are skipped.
    void Prepare() { if (m_PrepareNeeded) PrepareImpl(false); }
    void PrepareImpl(bool clearFollows);
    bool IsPrepareNeeded() const { return m_PrepareNeeded; }
    // Prepares, then clears the current framebuffer (flags: GfxClearFlags).
    void Clear(uint32_t flags, const ColorRGBAf& color, float depth, int32_t stencil);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void ApplyViewport();
    void ApplyScissor();
    void MakeCurrentFramebuffer(Builtin which);
    void MakeCurrentDefaultFramebuffer() { MakeCurrentFramebuffer(kDefault); }
    void InvalidateAttachments(const bool* colors, bool depth, InvalidateAttachmentsPurpose purpose);
    void InvalidateAttachmentsWithDontCareStoreAction();
    void TryInvalidateDepthStencilBuffer(bool onlyIfDefault);
    // Marks the surface's contents as not needed: on a carried-out set-up
    // its store actions become don't-care; its own load action becomes
    // don't-care in every case.
    void DiscardContents(RenderSurfaceBase* surface);
    // Outside code changed GL's bindings: forget what is bound.
    void InvalidateActiveFramebufferState();
    void FallbackToValidFramebufferState();
    // This context's instance became current.
    void ActiveContextChanged(RenderSurfaceBase** color, RenderSurfaceBase** depth);

    // The viewport last asked for (SetViewport, or the whole target when one
    // was activated), which GL only sees once the target is carried out.
    const RectInt& GetRequestedViewport() const { return m_RequestedViewport; }
    const GfxRenderTargetSetup& GetCurrentSetup() const { return m_CurrentSetup; }
    const GfxRenderTargetSetup& GetPendingSetup() const { return m_PendingSetup; }
    gl::FramebufferHandle GetCurrentFramebuffer() const { return m_CurrentFramebuffer; }
    gl::FramebufferHandle GetPendingFramebuffer() const { return m_PendingFramebuffer; }
    bool IsCurrentValid() const { return m_CurrentValid; }
    bool IsPendingValid() const { return m_PendingValid; }
    uint32_t GetStoreAction(int index) const { return m_StoreActions[index]; }
    uint32_t GetDepthStoreAction() const { return m_StoreActions[kMaxSupportedRenderTargets]; }

    // Run before the mip-generation step of PrepareImpl (the device's
    // queued mip generations); null: none.
    void SetMipGenerationHook(std::function<void()> hook) { m_RunQueuedMipGenerations = std::move(hook); }
    // The device's state cache, through which clears open the write masks
    // and viewports are sent (null: straight to GL).
    void SetDeviceState(DeviceStateGLES* state) { m_DeviceState = state; }

private:
    typedef std::map<GLESRenderTargetSetup, gl::FramebufferHandle> Map;

    void ResetDefaultSurfaces();
    void RebuildDefaultSetup();
    void AttachTexture(uint32_t attachment, const TexturesGLES& textures, const RenderSurfaceGLES& surface, TextureID id,
                       const GfxRenderTargetSetup& setup);
    void DetachAndDelete(Map::iterator entry);
    template <class Predicate>
    bool DeleteEntriesWhere(Predicate predicate);
    void LabelFramebuffer(gl::FramebufferHandle framebuffer, const GfxRenderTargetSetup& setup);
    bool DepthCarriesStencil(const RenderSurfaceBase* depth) const;

    Map m_Map;
    GfxRenderTargetSetup m_DefaultSetup;
    GfxRenderTargetSetup m_CurrentSetup;
    gl::FramebufferHandle m_CurrentFramebuffer;
    RectInt m_CachedViewport{0, 0, 0, 0};
    RectInt m_CachedScissor{0, 0, 0, 0};
    bool m_CurrentValid = false;
    GfxRenderTargetSetup m_PendingSetup;
    gl::FramebufferHandle m_PendingFramebuffer;
    RectInt m_RequestedViewport{0, 0, 0, 0};
    RectInt m_RequestedScissor{0, 0, 0, 0};
    bool m_PendingValid = false;
    uint32_t m_PendingLoadActions[kMaxSupportedRenderTargets + 1] = {};
    uint32_t m_StoreActions[kMaxSupportedRenderTargets + 1] = {};
    bool m_PrepareNeeded = true;
    GfxContextGLES* m_Owner;
    ApiGLES& m_Api;
    TexturesGLES& m_Textures;
    gl::FramebufferHandle m_DefaultFramebuffer;
    RenderSurfaceGLES m_DefaultColor;
    RenderSurfaceGLES m_DefaultDepth;
    dynamic_array<uint32_t> m_External{kMemGfxDevice}; // names registered by the host
    dynamic_array<TextureID> m_DeferredTextures{kMemGfxDevice};
    dynamic_array<uint32_t> m_DeferredRenderbuffers{kMemGfxDevice};
    gl::FramebufferHandle m_LayerResolveFramebuffer;
    CopySource m_CopySource;
    std::function<void()> m_RunQueuedMipGenerations;
    DeviceStateGLES* m_DeviceState = nullptr;
};

namespace gles
{
    // One colour surface (none when color is null) and the depth surface,
    // mip 0, no face, slice 0, no flags, all actions 0.
    void FillRenderTargetSetup(GfxRenderTargetSetup* setup, RenderSurfaceBase* color, RenderSurfaceBase* depth);
}
