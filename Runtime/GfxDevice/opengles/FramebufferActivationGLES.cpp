// Lazy activation of render-target set-ups and the emulated load and store
// actions (see FramebufferGLES.h).
#include "Runtime/GfxDevice/opengles/FramebufferGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/GfxContextGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Math/Color.h"

#include <algorithm>

namespace
{
    // A null surface is not a dummy, so callers that need a real attachment test for null as well.
    bool IsDummy(const RenderSurfaceBase* surface) { return surface != nullptr && (surface->flags & kSurfaceCreateNeverUsed) != 0; }

    const RenderSurfaceGLES* Real(const RenderSurfaceHandle& handle)
    {
        return static_cast<const RenderSurfaceGLES*>(GetRealRenderSurface(handle.object));
    }

    // The first colour surface gives the size, the depth surface stands in for depth-only set-ups,
    // and with neither the rectangle is empty.
    RectInt FullRect(const GfxRenderTargetSetup& setup)
    {
        const RenderSurfaceBase* color = Real(setup.color[0]);
        if (color == nullptr)
            color = Real(setup.depth);
        return color != nullptr ? RectInt(0, 0, color->width, color->height) : RectInt(0, 0, 0, 0);
    }

    bool SameRect(const RectInt& a, const RectInt& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; }
}

// A back-buffer depth surface counts as having stencil whatever its format field says.
bool GfxFramebufferGLES::DepthCarriesStencil(const RenderSurfaceBase* depth) const
{
    if (depth == nullptr)
        return false;
    return depth->backBuffer || IsStencilFormat(static_cast<const RenderSurfaceGLES*>(depth)->format);
}

// Only records the set-up; PrepareImpl binds it and carries out its load actions. If another
// Activate comes before that, the first set-up is never bound and its load actions are dropped.
// Viewport and scissor requests are reset to the full surface, so callers must set their own
// rectangles afterwards.
void GfxFramebufferGLES::Activate(const GfxRenderTargetSetup& setup)
{
    // Has to come first: it works on the outgoing framebuffer while that is still bound, and it
    // returns at once when m_PrepareNeeded is set, as happens below.
    InvalidateAttachmentsWithDontCareStoreAction();
    m_PendingSetup = setup;
    m_PendingValid = true;
    m_PrepareNeeded = true;
    m_RequestedViewport = FullRect(setup);
    m_RequestedScissor = m_RequestedViewport;
    m_PendingFramebuffer = GetFramebufferName(setup);
    // Slots past colorCount get the load action, so they never count as don't-care. The extra last
    // element of the array belongs to depth.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_PendingLoadActions[i] = i < setup.colorCount ? GfxRTLoadAction(setup.colorLoadAction[i]) : kGfxRTLoadActionLoad;
    m_PendingLoadActions[kMaxSupportedRenderTargets] = setup.depthLoadAction;
    const RenderSurfaceBase* color = Real(setup.color[0]);
    // A multisampled colour surface with several layers needs an extra framebuffer for resolving.
    // It is created on first need and kept, name 0 meaning not yet created.
    if (color != nullptr && color->depth > 1 && color->samples >= 2 && m_LayerResolveFramebuffer.name == 0)
        m_LayerResolveFramebuffer = m_Api.CreateFramebuffer();
}

void GfxFramebufferGLES::ActivateDefaultFramebufferWithLoadActionDontCare()
{
    // Activate fills the load actions from the set-up, so they can be overridden only after it.
    Activate(m_DefaultSetup);
    for (uint32_t i = 0; i < m_PendingSetup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        m_PendingLoadActions[i] = kGfxRTLoadActionDontCare;
    m_PendingLoadActions[kMaxSupportedRenderTargets] = kGfxRTLoadActionDontCare;
}

// Makes a set-up current and binds it, but leaves m_PrepareNeeded and the load actions alone;
// those are PrepareImpl's part. The rectangles applied are the latest requested ones, which may
// have been recorded while the set-up was waiting.
void GfxFramebufferGLES::MakeCurrentFramebuffer(Builtin which)
{
    m_CurrentSetup = which == kDefault ? m_DefaultSetup : m_PendingSetup;
    m_CurrentFramebuffer = which == kDefault ? m_DefaultFramebuffer : m_PendingFramebuffer;
    m_CurrentValid = true;
    // Reads (screenshots, readbacks) see what is drawn.
    m_Api.BindDrawAndReadFramebuffer(m_CurrentFramebuffer);
    ApplyViewport();
    ApplyScissor();
}

// Turns the pending set-up into the current one, once per Activate. With clearFollows the caller
// promises to overwrite all contents straight away, so the load actions are skipped.
void GfxFramebufferGLES::PrepareImpl(bool clearFollows)
{
    if (!m_PrepareNeeded)
        return;
    const uint32_t count = std::min<uint32_t>(m_PendingSetup.colorCount, kMaxSupportedRenderTargets);
    const bool depthDontCare = m_PendingLoadActions[kMaxSupportedRenderTargets] == kGfxRTLoadActionDontCare;
    bool colors[kMaxSupportedRenderTargets] = {};
    uint32_t dontCare = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        colors[i] = m_PendingLoadActions[i] == kGfxRTLoadActionDontCare;
        dontCare += colors[i] ? 1 : 0;
    }

    MakeCurrentFramebuffer(kPending);

    // Copied instead of read from the set-up later, because DiscardContents can change single
    // entries while the set-up is current.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_StoreActions[i] = i < m_CurrentSetup.colorCount ? GfxRTStoreAction(m_CurrentSetup.colorStoreAction[i]) : kGfxRTStoreActionStore;
    m_StoreActions[kMaxSupportedRenderTargets] = m_CurrentSetup.depthStoreAction;

    // m_PrepareNeeded is still true during this call, so the callback must not lead back into
    // PrepareImpl, which would start the whole preparation again.
    if (m_RunQueuedMipGenerations)
        m_RunQueuedMipGenerations();

    if (!clearFollows)
    {
        // With two colours both don't-care, 2 == 2 leads to the clear. With one of two, 1 != 2
        // leads to the invalidation, since a clear would destroy the colour to be kept. A
        // depth-only set-up has 0 == 0 and is cleared when its depth is don't-care.
        if (dontCare == count && (dontCare > 0 || depthDontCare))
        {
            // Every colour is don't-care: one clear to opaque black is as
            // cheap as an invalidation and leaves defined contents.
            const RenderSurfaceBase* depth = Real(m_CurrentSetup.depth);
            const bool depthPresent = depth != nullptr && !IsDummy(depth);
            gles::ClearCurrentFramebuffer(m_Api, m_DeviceState, count > 0 && colors[0] && !IsDummy(Real(m_CurrentSetup.color[0])),
                                          depthDontCare && depthPresent, depthDontCare && depthPresent && DepthCarriesStencil(depth),
                                          ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        }
        else if (dontCare > 0 || depthDontCare)
            InvalidateAttachments(colors, depthDontCare, kInvalidateForLoadAction);
    }
    m_PrepareNeeded = false;
}

// Load actions are skipped only if this clear replaces everything they would have prepared.
// Clearing colour and depth while the depth surface also carries stencil does not qualify: the
// stencil is left over, so PrepareImpl runs the load actions first.
void GfxFramebufferGLES::Clear(uint32_t flags, const ColorRGBAf& color, float depth, int32_t stencil)
{
    bool clearFollows = false;
    if (m_PrepareNeeded)
    {
        const RenderSurfaceBase* color0 = Real(m_PendingSetup.color[0]);
        const RenderSurfaceBase* depthSurface = Real(m_PendingSetup.depth);
        const bool fullViewport = SameRect(m_RequestedViewport, FullRect(m_PendingSetup));
        const bool colorCovered = (flags & kGfxClearColor) != 0 || IsDummy(color0) || m_PendingSetup.colorCount == 0;
        // Without a real depth surface there is nothing to cover, so depth does not stand in the
        // way.
        bool depthCovered = true;
        if (depthSurface != nullptr && !IsDummy(depthSurface))
        {
            depthCovered = (flags & kGfxClearDepth) != 0;
            if (DepthCarriesStencil(depthSurface))
                depthCovered = depthCovered && (flags & kGfxClearStencil) != 0;
        }
        clearFollows = fullViewport && colorCovered && depthCovered;
    }
    PrepareImpl(clearFollows);

    // Read after PrepareImpl, which has just replaced m_CurrentSetup if a set-up was waiting.
    // Flags for missing or dummy attachments are dropped below.
    const RenderSurfaceBase* color0 = m_CurrentSetup.colorCount > 0 ? Real(m_CurrentSetup.color[0]) : nullptr;
    const RenderSurfaceBase* depthSurface = Real(m_CurrentSetup.depth);
    const bool depthPresent = depthSurface != nullptr && !IsDummy(depthSurface);
    gles::ClearCurrentFramebuffer(m_Api, m_DeviceState, (flags & kGfxClearColor) != 0 && color0 != nullptr && !IsDummy(color0),
                                  (flags & kGfxClearDepth) != 0 && depthPresent,
                                  (flags & kGfxClearStencil) != 0 && depthPresent && DepthCarriesStencil(depthSurface), color, depth, stencil);
}

// While a set-up is waiting the rectangle is only recorded, and MakeCurrentFramebuffer applies it
// after binding. SetScissor works the same way.
void GfxFramebufferGLES::SetViewport(const RectInt& rect)
{
    m_RequestedViewport = rect;
    if (!m_PrepareNeeded)
        ApplyViewport();
}

void GfxFramebufferGLES::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (!m_PrepareNeeded)
        ApplyScissor();
}

void GfxFramebufferGLES::ApplyViewport()
{
    if (SameRect(m_RequestedViewport, m_CachedViewport))
        return;
    // Goes through the device's state object when there is one, and straight to GL otherwise.
    if (m_DeviceState != nullptr)
        m_DeviceState->SetViewport(m_RequestedViewport);
    else
        m_Api.glViewport(m_RequestedViewport.x, m_RequestedViewport.y, m_RequestedViewport.width, m_RequestedViewport.height);
    m_CachedViewport = m_RequestedViewport;
}

void GfxFramebufferGLES::ApplyScissor()
{
    if (SameRect(m_RequestedScissor, m_CachedScissor))
        return;
    // With the device's state cache the device sets the scissor itself
    // (whether the test is on is its matter).
    if (m_DeviceState == nullptr)
        m_Api.glScissor(m_RequestedScissor.x, m_RequestedScissor.y, m_RequestedScissor.width, m_RequestedScissor.height);
    // Updated even when no GL call was made, so with a device state this holds the last request
    // and not the scissor GL has.
    m_CachedScissor = m_RequestedScissor;
}

// Acts on the bound framebuffer and describes it by m_CurrentSetup, so the two must agree. A null
// colors array means no colour attachment. Without driver support it does nothing, which is
// allowed because invalidation is only a hint.
void GfxFramebufferGLES::InvalidateAttachments(const bool* colors, bool depth, InvalidateAttachmentsPurpose)
{
    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    if (glesCaps == nullptr || !glesCaps->hasInvalidateFramebuffer || m_Api.glInvalidateFramebuffer == nullptr)
        return;
    // Framebuffer 0 belongs to the window system, and GL names its buffers GL_COLOR, GL_DEPTH and
    // GL_STENCIL instead of by attachment point.
    const bool windowSystem = m_CurrentFramebuffer.name == 0;
    // Room for each colour target plus depth and stencil, which are always added as a pair.
    uint32_t attachments[kMaxSupportedRenderTargets + 2];
    int32_t count = 0;
    for (uint32_t i = 0; i < m_CurrentSetup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (colors != nullptr && colors[i])
            attachments[count++] = windowSystem ? GL_COLOR : GL_COLOR_ATTACHMENT0 + i;
    if (depth)
    {
        bool add = true;
        if (windowSystem)
        {
            const RenderSurfaceBase* depthSurface = Real(m_CurrentSetup.depth);
            add = depthSurface != nullptr && !IsDummy(depthSurface) && !depthSurface->colorSurface;
        }
        if (add)
        {
            attachments[count++] = windowSystem ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
            attachments[count++] = windowSystem ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
        }
    }
    if (count > 0)
        m_Api.glInvalidateFramebuffer(GL_FRAMEBUFFER, count, attachments);
}

void GfxFramebufferGLES::InvalidateAttachmentsWithDontCareStoreAction()
{
    // Store actions are known only for a carried-out set-up.
    if (m_PrepareNeeded || !m_CurrentValid)
        return;
    bool colors[kMaxSupportedRenderTargets] = {};
    bool any = false;
    for (uint32_t i = 0; i < m_CurrentSetup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        // Dummy surfaces are left out, as their contents are never used. m_StoreActions holds the
        // values from PrepareImpl, including changes made by DiscardContents.
        const RenderSurfaceBase* surface = Real(m_CurrentSetup.color[i]);
        colors[i] = surface != nullptr && !IsDummy(surface) && m_StoreActions[i] == kGfxRTStoreActionDontCare;
        any = any || colors[i];
    }
    const RenderSurfaceBase* depth = Real(m_CurrentSetup.depth);
    const bool invalidateDepth = depth != nullptr && !IsDummy(depth) && m_StoreActions[kMaxSupportedRenderTargets] == kGfxRTStoreActionDontCare;
    if (any || invalidateDepth)
        InvalidateAttachments(colors, invalidateDepth, kInvalidateForStoreAction);
}

// Works on the current framebuffer even if another set-up is waiting.
void GfxFramebufferGLES::TryInvalidateDepthStencilBuffer(bool onlyIfDefault)
{
    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    if (glesCaps == nullptr || !glesCaps->hasInvalidateFramebuffer)
        return;
    // Two handles with name 0 both mean the window system's framebuffer and count as equal
    // whatever operator== says about them.
    if (onlyIfDefault && !((m_DefaultFramebuffer.name == 0 && m_CurrentFramebuffer.name == 0) || m_DefaultFramebuffer == m_CurrentFramebuffer))
        return;
    InvalidateAttachments(nullptr, true, kInvalidateDepthStencil);
}

// Makes no GL call. If the surface is attached to the carried-out set-up, its store action becomes
// don't-care, and the next Activate invalidates it. While a set-up is waiting, m_StoreActions is
// left alone because PrepareImpl refills it. The load action on the surface itself is changed in
// both cases.
void GfxFramebufferGLES::DiscardContents(RenderSurfaceBase* surface)
{
    surface = GetRealRenderSurface(surface);
    if (surface == nullptr)
        return;
    if (!m_PrepareNeeded)
    {
        if (surface->colorSurface)
        {
            for (uint32_t i = 0; i < m_CurrentSetup.colorCount && i < kMaxSupportedRenderTargets; ++i)
                if (GetRealRenderSurface(m_CurrentSetup.color[i].object) == surface)
                    m_StoreActions[i] = kGfxRTStoreActionDontCare;
        }
        else if (GetRealRenderSurface(m_CurrentSetup.depth.object) == surface)
            m_StoreActions[kMaxSupportedRenderTargets] = kGfxRTStoreActionDontCare;
    }
    surface->loadAction = kGfxRTLoadActionDontCare;
}

// Forces the pending set-up to be bound again. Its load actions become load, since repeating a
// don't-care would clear or invalidate what has already been drawn.
void GfxFramebufferGLES::InvalidateActiveFramebufferState()
{
    m_PrepareNeeded = true;
    for (uint32_t i = 0; i < m_PendingSetup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        m_PendingLoadActions[i] = kGfxRTLoadActionLoad;
    if (m_PendingSetup.depth.object != nullptr)
        m_PendingLoadActions[kMaxSupportedRenderTargets] = kGfxRTLoadActionLoad;
    // Asks GL for the real binding because the remembered one may no longer hold.
    m_CurrentFramebuffer = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    // Emptied so that the next non-empty request differs from the cache and is sent again.
    m_CachedViewport = RectInt(0, 0, 0, 0);
    m_CachedScissor = RectInt(0, 0, 0, 0);
}

// Leaves both a current and a pending set-up in place. With only a pending one, that becomes
// current; with only a current one, the default is queued; with neither, the default is bound
// first and then queued too.
void GfxFramebufferGLES::FallbackToValidFramebufferState()
{
    if (m_CurrentValid && m_PendingValid)
        return;
    if (m_CurrentValid)
        Activate(m_DefaultSetup);
    else if (m_PendingValid)
        MakeCurrentFramebuffer(kPending);
    else
    {
        MakeCurrentFramebuffer(kDefault);
        Activate(m_DefaultSetup);
    }
}

void GfxFramebufferGLES::ActiveContextChanged(RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    // The default framebuffer comes first because the fallback may bind it. The state is
    // invalidated before the fallback, so an Activate there finds m_PrepareNeeded set and does not
    // apply old store actions to the new context.
    SetupDefaultFramebuffer(color, depth, m_DefaultFramebuffer);
    InvalidateActiveFramebufferState();
    FallbackToValidFramebufferState();
    ProcessInvalidatedRenderSurfaces();
}
