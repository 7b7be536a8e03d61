// Binding render textures as render targets, and the operations on their
// surfaces that other code calls (resolve, discard, mips, grab, fast memory).
#include "Runtime/Graphics/RenderTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
    profiling::Marker s_ResolveMarker(13, "RenderTexture.ResolveAA", 0);
    // Only a statistic, so relaxed ordering is enough: the number is atomic, but reading it says
    // nothing about whether other memory written by the grabbing thread is visible yet.
    std::atomic<uint64_t> s_GrabCount{0};

    // Null when there is no graphics device, so callers in this file test the result and turn into
    // no-ops or fall back to null.
    GfxDevice* Device() { return IsGfxDevice() ? GetGfxDevice() : nullptr; }

    // Highest mip index the surface's size allows, with the depth passed as 1. A full chain for
    // 256x256 has 9 levels, so the answer is 8. It looks at the dimensions alone, not at whether
    // mips were requested. A null surface or a back buffer allows just mip 0.
    int LastMipOf(const RenderSurfaceBase* surface)
    {
        if (surface == nullptr || surface->backBuffer)
            return 0;
        return CalculateMipMapCount3D(surface->width, surface->height, 1) - 1;
    }

    // One activation consumes a surface's own load and store actions
    // (memoryless surfaces keep theirs: they never hold contents).
    void TakeActions(RenderSurfaceBase* surface, bool discard, uint8_t& load, uint8_t& store)
    {
        // Discarding overrides the load action only; the store action set on the surface still
        // applies.
        load = discard ? uint8_t(kGfxRTLoadActionDontCare) : surface->loadAction;
        store = surface->storeAction;
        if ((surface->flags & kSurfaceCreateMemoryless) == 0)
        {
            // Back to load and store, so a DontCare set for one activation can't throw away
            // contents in the next. Because of this reset, building a setup has a side effect: a
            // second setup built from the same surface gets load and store instead of the actions
            // that were set on it.
            surface->loadAction = kGfxRTLoadActionLoad;
            surface->storeAction = kGfxRTStoreActionStore;
        }
    }

    // Bounded by both the setup's count and the array size, so a colorCount that is too large
    // can't read past the array.
    bool SetupHasColor(const GfxRenderTargetSetup& setup, RenderSurfaceHandle surface)
    {
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            if (setup.color[i] == surface)
                return true;
        return false;
    }
}

uint64_t RenderTexture::GetGrabCount()
{
    return s_GrabCount.load(std::memory_order_relaxed);
}

// Create is called whether or not the texture already exists, and success is judged by IsCreated
// afterwards. Null therefore means either no texture was given or creation failed, and callers
// treat both alike.
RenderTexture* RenderTexture::EnsureRenderTextureIsCreated(RenderTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    texture->Create(RenderSurfaceHandle(), RenderSurfaceHandle(), kCreateFlagNone);
    return texture->IsCreated() ? texture : nullptr;
}

// A null texture, or one that can't be created, ends up as the back buffer's colour and depth. The
// load and store actions are consumed in the overload called at the end, so call this once per
// activation.
GfxRenderTargetSetup RenderTexture::MakeRenderTargetSetup(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags)
{
    RenderSurfaceHandle color, depth;
    int mip = 0;
    RenderTexture* created = EnsureRenderTextureIsCreated(texture);
    if (created != nullptr)
    {
        color = created->m_ColorSurface;
        depth = created->m_DepthSurface;
        // Textures without mips stay at mip 0 whatever was asked for. With 5 levels, a request for
        // mip 9 becomes 4; a negative request becomes 0.
        if (created->HasMipMap() && mipLevel >= 0)
            mip = std::min(mipLevel, created->GetMipmapCount() - 1);
    }
    else if (GfxDevice* device = Device())
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
    }
    return MakeRenderTargetSetup(1, &color, depth, mip, cubeFace, depthSlice, flags);
}

// An invalid handle stands for the back buffer, in the colour slots as well as for depth, as long
// as a device exists. A null colors array makes every requested slot the back buffer. The actions
// of each valid surface are taken here and reset on the surface.
GfxRenderTargetSetup RenderTexture::MakeRenderTargetSetup(int colorCount, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int mipLevel,
                                                          int cubeFace, int depthSlice, uint32_t flags)
{
    GfxRenderTargetSetup setup;
    GfxDevice* device = Device();
    colorCount = std::clamp(colorCount, 0, int(kMaxSupportedRenderTargets));
    setup.colorCount = uint32_t(colorCount);
    for (int i = 0; i < colorCount; ++i)
    {
        RenderSurfaceHandle surface = colors != nullptr ? colors[i] : RenderSurfaceHandle();
        if (!surface.IsValid() && device != nullptr)
            surface = device->GetBackBufferColorSurface();
        setup.color[i] = surface;
        if (surface.IsValid())
            TakeActions(surface.object, (flags & kSetActiveDiscardColor) != 0, setup.colorLoadAction[i], setup.colorStoreAction[i]);
    }
    if (!depth.IsValid() && device != nullptr)
        depth = device->GetBackBufferDepthSurface();
    setup.depth = depth;
    if (depth.IsValid())
        TakeActions(depth.object, (flags & kSetActiveDiscardDepth) != 0, setup.depthLoadAction, setup.depthStoreAction);
    setup.cubemapFace = cubeFace;
    setup.depthSlice = depthSlice;
    // The first colour target sets the mip limit, and without colour targets the mip is 0. The
    // object may still be null here when there is no device; LastMipOf answers 0 for that.
    if (mipLevel < 0)
        setup.mipLevel = 0;
    else
        setup.mipLevel = std::min(mipLevel, colorCount > 0 ? LastMipOf(setup.color[0].object) : 0);
    // The setup carries its own flag bits. The two discard flags and the resolve-kept flag are
    // translated, while pass-through and no-resolve are copied with their SetActive values.
    // SetActive later tests 0x8 and kSetActiveNoResolve in setup.flags, so both places must change
    // together.
    uint32_t setupFlags = 0;
    if (flags & kSetActiveDiscardColor)
        setupFlags |= 0x1;
    if (flags & kSetActiveDiscardDepth)
        setupFlags |= 0x2;
    if (flags & kSetActiveResolveKeptTargets)
        setupFlags |= 0x8;
    setupFlags |= flags & (kSetActivePassThrough | kSetActiveNoResolve);
    setup.flags = setupFlags;
    return setup;
}

bool RenderTexture::SetActive(RenderTexture* texture, int mipLevel, int cubeFace, int depthSlice, uint32_t flags)
{
    GfxRenderTargetSetup setup = MakeRenderTargetSetup(texture, mipLevel, cubeFace, depthSlice, flags);
    // Null if creation failed, which agrees with the setup above having fallen back to the back
    // buffer. The final SetActive then applies no texture state.
    RenderTexture* textures[1] = {EnsureRenderTextureIsCreated(texture)};
    return SetActive(setup, textures, flags);
}

// For callers that already hold surfaces: nothing is created here, and textures is passed on
// untouched. Only its first entry is read later, and both the array and that entry may be null.
bool RenderTexture::SetActive(int colorCount, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, RenderTexture** textures, int mipLevel,
                              int cubeFace, int depthSlice, uint32_t flags)
{
    GfxRenderTargetSetup setup = MakeRenderTargetSetup(colorCount, colors, depth, mipLevel, cubeFace, depthSlice, flags);
    return SetActive(setup, textures, flags);
}

void RenderTexture::SetBackbufferActive()
{
    GfxRenderTargetSetup setup = MakeRenderTargetSetup(nullptr, 0, -1, 0, kSetActiveNone);
    RenderTexture* textures[1] = {nullptr};
    SetActive(setup, textures, kSetActiveNone);
}

// If the slot has no colour surface, the active depth surface is used for the lookup, so a
// depth-only target can still be traced back to its texture. Null if there is no device or neither
// surface is bound.
RenderTexture* RenderTexture::GetActive(int index)
{
    GfxDevice* device = Device();
    if (device == nullptr)
        return nullptr;
    RenderSurfaceHandle surface = device->GetActiveRenderColorSurface(index);
    if (!surface.IsValid())
        surface = device->GetActiveRenderDepthSurface();
    if (!surface.IsValid())
        return nullptr;
    return RenderTextureMap::Query(surface.object);
}

// The other overloads end here. The order matters: outgoing targets are resolved, the new ones
// bound, then viewport, stereo viewports and projection are set for the new target. The result is
// true even without a device, so it doesn't tell whether anything was bound.
bool RenderTexture::SetActive(const GfxRenderTargetSetup& setup, RenderTexture** textures, uint32_t flags)
{
    GfxDevice* device = Device();
    if (device == nullptr)
        return true;
    const RenderTargetEnvironment& env = GetRenderTargetEnvironment();
    const RenderSurfaceBase* first = setup.colorCount > 0 ? setup.color[0].object : nullptr;
    const bool backBuffer = first != nullptr && first->backBuffer;
    RenderTexture* firstTexture = textures != nullptr ? textures[0] : nullptr;

    // Multisampled targets about to be replaced are resolved, so what was
    // rendered into them is what shaders sample next.
    if ((setup.flags & kSetActiveNoResolve) == 0)
    {
        // The active targets have to be read before the new ones are bound, as the device then no
        // longer reports the old set.
        const int activeCount = device->GetActiveRenderTargetCount();
        for (int i = 0; i < activeCount; ++i)
        {
            const RenderSurfaceHandle active = device->GetActiveRenderColorSurface(i);
            // A target that stays bound is still being rendered into, so its resolve can wait.
            // With A and B active and a setup holding only A, B is resolved and A skipped; bit 0x8
            // makes A resolve as well.
            if (SetupHasColor(setup, active) && (setup.flags & 0x8) == 0)
                continue;
            RenderTexture* bound = GetActive(i);
            // Textures that bind their multisampled surface directly, or that asked for no
            // resolved surface, have nothing to resolve into.
            if (bound != nullptr && bound->m_Desc.antiAliasing > 1 && (bound->m_Desc.flags & (kRTFlagNoResolvedColorSurface | kRTFlagBindMS)) == 0)
                bound->ResolveAntiAliasedSurface();
        }
    }

    device->SetRenderTargetsImpl(setup);

    int w = 1, h = 1;
    if (first != nullptr)
    {
        // Size of the bound mip, at least one pixel: 256x16 at mip 6 gives 4 by 0, raised to 4 by
        // 1.
        w = std::max(first->width >> setup.mipLevel, 1);
        h = std::max(first->height >> setup.mipLevel, 1);
        // Scaling follows the mip shift and rounds up. A 240x135 mip with both factors at 0.75
        // gives 180x102, from 180 by 101.25.
        if (first->flags & kSurfaceCreateDynamicallyScalable)
        {
            const ScalableBufferManager& scaler = ScalableBufferManager::GetInstance();
            w = static_cast<int>(std::ceil(w * scaler.GetWidthScaleFactor()));
            h = static_cast<int>(std::ceil(h * scaler.GetHeightScaleFactor()));
        }
    }
    const int vr = RenderBufferManager::GetActiveVRUsage();
    const bool cameraRendering = env.isCurrentCameraRendering != nullptr && env.isCurrentCameraRendering();
    RectInt currentCameraViewport;
    const bool hasCamera = env.getCurrentCameraPixelViewport != nullptr && env.getCurrentCameraPixelViewport(currentCameraViewport);

    if ((flags & kSetActiveNoViewport) == 0)
    {
        // The whole mip is the default and stays in force for an ordinary texture with no VR usage
        // active. The branches below replace it only for the back buffer or under VR.
        RectInt viewport(0, 0, w, h);
        if (backBuffer || vr != 0)
        {
            if (cameraRendering)
            {
                // The camera's normalized rectangle is scaled to the target: (0.5, 0, 0.5, 1) on
                // 1000x800 becomes (500, 0, 500, 800). The back buffer takes the camera's own
                // rectangle instead, which is already in pixels.
                if (vr != 0 && textures != nullptr && !backBuffer && env.getCurrentCameraNormalizedViewport != nullptr)
                {
                    Rectf n = env.getCurrentCameraNormalizedViewport(firstTexture, true);
                    viewport = RectfToRectInt(Rectf(n.x * w, n.y * h, n.width * w, n.height * h));
                }
                else if (env.getCurrentCameraRect != nullptr)
                    viewport = RectfToRectInt(env.getCurrentCameraRect());
            }
            else if (textures != nullptr && vr != 0 && firstTexture != nullptr)
                viewport = RectInt(0, 0, firstTexture->m_Desc.width, firstTexture->m_Desc.height);
            else
            {
                int sw = 0, sh = 0;
                if (env.getScreenSize != nullptr)
                    env.getScreenSize(sw, sh);
                viewport = RectInt(0, 0, sw, sh);
            }
        }
        device->SetViewport(viewport);
    }

    // Side-by-side stereo has one viewport per eye. This runs outside the kSetActiveNoViewport
    // test, so that flag holds back the main viewport only.
    if (device->GetSinglePassStereo() == kSinglePassStereoSideBySide)
    {
        Rectf normalized(0, 0, 1, 1);
        if (vr != 0 && hasCamera && env.getCurrentCameraNormalizedViewport != nullptr)
            normalized = env.getCurrentCameraNormalizedViewport(nullptr, false);
        for (int eye = 0; eye < 2; ++eye)
        {
            Rectf answer;
            // An eye for which the environment gives no answer gets no call, so the device keeps
            // what it had for that eye.
            if (env.getEyeViewport != nullptr && env.getEyeViewport(StereoscopicEye(eye), normalized, answer))
            {
                // Adding a half and taking the floor rounds to the nearest pixel, where a plain
                // cast would cut off the fraction: 0.5 of a 1001 pixel width is 500.5 and becomes
                // 501.
                RectInt rect(static_cast<int32_t>(std::floor(answer.x * w + 0.5f)), static_cast<int32_t>(std::floor(answer.y * h + 0.5f)),
                             static_cast<int32_t>(std::floor(answer.width * w + 0.5f)), static_cast<int32_t>(std::floor(answer.height * h + 0.5f)));
                device->SetStereoViewport(StereoscopicEye(eye), rect);
            }
        }
    }

    // Inversion is considered only for textures; the back buffer is always bound without it. The
    // first texture records the opposite in m_Flipped, so that the orientation of its contents is
    // known after it is unbound.
    const bool invert = firstTexture != nullptr && !backBuffer && firstTexture->CalculateNeedsInvertedProjection();
    device->SetInvertProjectionMatrix(invert);
    if (firstTexture != nullptr)
        firstTexture->m_Flipped = !invert;
    return true;
}

// ---- surface operations ------------------------------------------------------------------------------

void RenderTexture::ResolveAntiAliasedSurface()
{
    GfxDevice* device = Device();
    // Leaving before the profile event begins keeps begin and end paired. A texture without a
    // resolved surface is a quiet no-op, which lets SetActive call this without checking for one.
    if (device == nullptr || !m_ResolvedColorSurface.IsValid())
        return;
    ProfilerMarkerScope scope(s_ResolveMarker);
    device->BeginProfileEvent(&s_ResolveMarker);
    device->ResolveColorSurface(m_ColorSurface, m_ResolvedColorSurface);
    device->EndProfileEvent(&s_ResolveMarker);
}

// Resolves into another texture's colour surface rather than this one's resolved surface. The
// destination isn't created on demand, so it must already have a colour surface or nothing
// happens.
void RenderTexture::ResolveAntiAliasedSurface(RenderTexture* destination)
{
    GfxDevice* device = Device();
    if (device == nullptr || destination == nullptr || !destination->m_ColorSurface.IsValid())
        return;
    ProfilerMarkerScope scope(s_ResolveMarker);
    device->BeginProfileEvent(&s_ResolveMarker);
    if (m_ColorSurface.IsValid())
        device->ResolveColorSurface(m_ColorSurface, destination->m_ColorSurface);
    // The pixels keep the orientation they were rendered with, so the flag has to travel with
    // them.
    destination->m_Flipped = m_Flipped;
    device->EndProfileEvent(&s_ResolveMarker);
}

// A null texture means the back buffer, which has no resolved surface here: that handle stays
// invalid and is skipped.
void RenderTextureDiscardContents(RenderTexture* texture, bool color, bool depth)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return;
    RenderSurfaceHandle colorSurface, resolved, depthSurface;
    if (texture != nullptr)
    {
        colorSurface = texture->GetColorSurfaceHandle();
        resolved = texture->GetResolvedColorSurfaceHandle();
        depthSurface = texture->GetDepthSurfaceHandle();
    }
    else
    {
        colorSurface = device->GetBackBufferColorSurface();
        depthSurface = device->GetBackBufferDepthSurface();
    }
    // A multisampled texture holds its colour twice, so the resolved copy is discarded along with
    // the surface rendered into.
    if (color)
    {
        if (colorSurface.IsValid())
            device->DiscardContents(colorSurface);
        if (resolved.IsValid())
            device->DiscardContents(resolved);
    }
    if (depth && depthSurface.IsValid())
        device->DiscardContents(depthSurface);
}

void RenderTexture::DiscardContents(bool color, bool depth)
{
    if (IsCreated())
        RenderTextureDiscardContents(this, color, depth);
}

// Manual generation needs a colour surface, the mip map flag, and automatic generation switched
// off. The first condition not met is logged against this object's instance ID and ends the call;
// a missing device ends it without a message.
void RenderTexture::GenerateMips()
{
    const int32_t id = GetInstanceID();
    if (!m_ColorSurface.IsValid())
    {
        DebugStringToFile("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not have a color surface.", __FILE__, __LINE__, -1,
                          kError, id);
        return;
    }
    if ((m_Desc.flags & kRTFlagMipMap) == 0)
    {
        DebugStringToFile("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to true).", __FILE__, __LINE__, -1, kError,
                          id);
        return;
    }
    if (m_Desc.flags & kRTFlagGenerateMips)
    {
        DebugStringToFile("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated automatically (set autoGenerateMips to false to "
                          "disable that behavior).",
                          __FILE__, __LINE__, -1, kError, id);
        return;
    }
    if (GfxDevice* device = Device())
        device->GenerateRenderSurfaceMips(m_ColorSurface.object);
}

// Clips the rectangle to the full-size texture in place. For a texture 64 wide, x = -10 and width
// = 100 become x = 0 and width = 64: first 90 is left after the cut, then the edge limits it.
void RenderTexture::FitGivenRect(int& x, int& y, int& width, int& height) const
{
    if (x < 0)
    {
        // The width must shrink before x is zeroed, or the amount cut off on the left would be
        // lost.
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // What remains of the texture right of and above the origin: a
    // rectangle starting inside the texture must not run past its edge.
    width = std::max(0, std::min(width, m_Desc.width - x));
    // An origin beyond the edge makes the remainder negative, and the outer max turns that into an
    // empty rectangle: y = 70 in a height of 64 leaves -6, so the height is 0.
    height = std::max(0, std::min(height, m_Desc.height - y));
}

// Creates the texture if needed and clips the rectangle before grabbing. False means there was no
// surface to write to, nothing was left after clipping, or the overload below refused.
bool RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    if (!IsCreated())
        Create(RenderSurfaceHandle(), RenderSurfaceHandle(), kCreateFlagNone);
    // Grabbed pixels go to the surface that shaders sample: the colour surface itself without
    // multisampling, the resolved one with it.
    const RenderSurfaceHandle destination = m_Desc.antiAliasing < 2 ? m_ColorSurface : m_ResolvedColorSurface;
    if (!destination.IsValid())
        return false;
    FitGivenRect(x, y, width, height);
    if (width <= 0 || height <= 0)
        return false;
    return GrabPixels(destination, m_DepthSurface, x, y, width, height);
}

// Uses the rectangle exactly as given; clipping is up to the caller. A memoryless destination is
// refused with an error because it couldn't hold the grabbed pixels.
bool RenderTexture::GrabPixels(RenderSurfaceHandle destination, RenderSurfaceHandle depth, int x, int y, int width, int height)
{
    if (destination.IsValid() && (destination.object->flags & kSurfaceCreateMemoryless) != 0)
    {
        ErrorString("Cannot grab pixels into RenderTexture from memoryless texture. Remove memoryless flag from Texture.");
        return false;
    }
    GfxDevice* device = Device();
    if (device == nullptr)
        return false;
    device->GrabIntoRenderTexture(destination, depth, x, y, width, height);
    // Counted only once the grab has been handed to the device, so refused or empty grabs don't
    // show up in GetGrabCount.
    s_GrabCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The mask picks the surfaces, and a requested one that doesn't exist is skipped without an error.
// Depth and stencil share m_DepthSurface and are told apart by the bool argument, so asking for
// both makes two calls on the same surface.
void RenderTexture::SwitchIntoFastMemory(uint32_t surfaces, SurfaceUsage usage, FastMemoryFlags flags, bool copyContents, float residency)
{
    GfxDevice* device = Device();
    if (!IsCreated() || device == nullptr)
        return;
    if ((surfaces & kSurfaceTypeColor) && m_ColorSurface.IsValid())
        device->SwitchColorRenderSurfaceIntoFastMemoryPlatform(m_ColorSurface.object, usage, flags, copyContents, residency);
    if ((surfaces & kSurfaceTypeResolved) && m_ResolvedColorSurface.IsValid())
        device->SwitchColorRenderSurfaceIntoFastMemoryPlatform(m_ResolvedColorSurface.object, usage, flags, copyContents, residency);
    if ((surfaces & kSurfaceTypeDepth) && m_DepthSurface.IsValid())
        device->SwitchDepthRenderSurfaceIntoFastMemoryPlatform(m_DepthSurface.object, false, usage, flags, copyContents, residency);
    if ((surfaces & kSurfaceTypeStencil) && m_DepthSurface.IsValid())
        device->SwitchDepthRenderSurfaceIntoFastMemoryPlatform(m_DepthSurface.object, true, usage, flags, copyContents, residency);
}

// Takes no mask: every surface the texture has is switched out, including any that
// SwitchIntoFastMemory was not asked to move. Depth and stencil need just one call here.
void RenderTexture::SwitchOutOfFastMemory(bool copyContents)
{
    GfxDevice* device = Device();
    if (!IsCreated() || device == nullptr)
        return;
    if (m_ColorSurface.IsValid())
        device->SwitchColorRenderSurfaceOutOfFastMemoryPlatform(m_ColorSurface.object, copyContents);
    if (m_ResolvedColorSurface.IsValid())
        device->SwitchColorRenderSurfaceOutOfFastMemoryPlatform(m_ResolvedColorSurface.object, copyContents);
    if (m_DepthSurface.IsValid())
        device->SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(m_DepthSurface.object, copyContents);
}
