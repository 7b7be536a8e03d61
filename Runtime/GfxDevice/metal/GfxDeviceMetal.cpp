// The Metal device core: creation, frames, pacing, present, resource versions.
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/PluginInterfaceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDrawTrace.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/GraphicsJobsMetal.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/Identifiers/DateTime.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace metal
{
// Number of the frame being recorded. It starts one above g_SafeFrame, so no frame counts as
// finished until a completion handler has said so.
std::atomic<uint32_t> g_FrameCounter{1};
// Number of the last frame whose command buffer reported completion. The handler added in
// PrepareEndFrame writes it, and SwapBuffers reads it to decide which job semaphores may serve
// again.
std::atomic<uint32_t> g_SafeFrame{0};
// Holds one permit per frame that may still be queued. PrepareEndFrame takes a permit, and the
// frame's completion handler gives it back.
CappedSemaphore* g_ZeltoFrameSemaphore = nullptr;
RenderSurfaceMetal* g_BackBufferColorSurface = nullptr;
RenderSurfaceMetal* g_BackBufferDepthSurface = nullptr;

namespace
{
    // Must be set before CreateMetalGfxDevice, which gets the Metal device from it. Entries may be
    // null; each call in this file checks its entry first.
    HostFunctions s_Host;
    // The back-buffer records are statics, not products of AllocRenderSurface. They must not be
    // passed to DeallocRenderSurface, and they outlive a device, which is why
    // InitBackbufferSurfaces resets them.
    RenderSurfaceMetal s_BackBufferColor;
    RenderSurfaceMetal s_BackBufferDepth;
    // Has to be set before the device is created: the textures that stand in for a display are
    // made once, from the GfxDeviceMetal constructor.
    std::atomic<bool> s_BatchMode{false};
} // namespace

void SetMetalHostFunctions(const HostFunctions& functions) { s_Host = functions; }
const HostFunctions& GetMetalHostFunctions() { return s_Host; }
} // namespace metal

namespace
{
    // The one main device, set in its constructor and cleared late in its destructor. Base-class
    // methods reach the shared textures and the executor through it, whichever device they are
    // called on.
    GfxDeviceMetal* s_GfxDeviceMetalCore = nullptr;

    bool FrameTimingStatsEnabled()
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        return settings != nullptr && settings->enableFrameTimingStats;
    }
} // namespace


// ---- the base device ---------------------------------------------------------------------

GfxDeviceMetalBase::GfxDeviceMetalBase(MemLabelId label) : GfxThreadableDevice(label), m_BatchModeColorID(), m_BatchModeDepthID()
{
    m_Context.SetParentGfxDevice(this);
    ClearRandomWriteTargets();
    InvalidateState();
    ResetFrameStats();
    SetRendererType(kGfxRendererMetal);
    SetThreadable(true);
    m_DepthBiasFactor = 0;
    m_DepthBiasUnits = 0;
    SetUserBackfaceFlag(false);
    // GfxDeviceMetal's constructor reads this to fill the frame semaphore, so a later change of
    // the value does not alter how many frames may be queued.
    m_MaxBufferedFrames = 4;
    m_StereoSupport.InitSinglePassStereoSupport(this, this);
}

GfxDeviceMetalBase::~GfxDeviceMetalBase()
{
    m_StereoSupport.SetImplementation(nullptr);
}

// Forgets what was last applied so that the next draw sets its state again. The constructor also
// uses it to reach the starting state.
void GfxDeviceMetalBase::InvalidateState()
{
    GfxDevice::InvalidateState();
    // SetStencilState skips a call that repeats both pointer and reference. With -1 stored here,
    // the next call with a reference of 0 or more differs and is not skipped.
    m_Context.GetDeviceState().stencilRef = -1;
    m_Context.GetDeviceState().MarkRasterDirty();
    m_Context.GetDeviceState().MarkDepthStencilDirty();
    ResetBuffers();
}

void GfxDeviceMetalBase::SyncBuffers()
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    constants.SyncScratchArea();
    constants.ResetScratchArea();
}

void GfxDeviceMetalBase::ResetBuffers()
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    constants.ResetBuffers();
    constants.OnBufferStatesInvalidated();
}

// ---- buffers ---------------------------------------------------------------------------

namespace
{
    // Buffers are made on any thread (the threaded client makes them on its
    // own, GraphicsCaps::hasThreadSafeResourceCreation) while the device
    // thread deletes others: the live-buffer ring is changed under this lock.
    std::mutex& LiveBufferRingLock()
    {
        // A function-local static is constructed on first use, and the language makes that
        // construction thread-safe, so the first two callers may race here.
        static std::mutex lock;
        return lock;
    }
} // namespace

GfxBuffer* GfxDeviceMetalBase::AllocateBufferInternal(const GfxBufferDesc& desc)
{
    // The buffer is built outside the lock; only entering it in the ring needs protection, so slow
    // creations on several threads do not wait for each other.
    BufferMetal* buffer = ZELTO_NEW(BufferMetal, kMemGfxDevice)(*this, desc);
    std::lock_guard<std::mutex> lock(LiveBufferRingLock());
    OnCreateBuffer(buffer);
    return buffer;
}

// Unlike UpdateBuffer and EndBufferWrite, this does not count the first contents as an upload in
// the statistics.
void GfxDeviceMetalBase::InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    (void)flags;
    if (buffer != nullptr)
        static_cast<BufferMetal*>(buffer)->Initialize(data, false);
}

namespace
{
    // The two tests are independent: a buffer with both targets adds its bytes to the vertex and
    // to the index uploads, and one with neither target adds nothing.
    void CountUpload(GfxDeviceStats& stats, GfxBuffer& buffer, uint64_t bytes)
    {
        if ((buffer.GetTarget() & kGfxBufferTargetVertex) != 0)
            stats.AddUpload(false, bytes);
        if ((buffer.GetTarget() & kGfxBufferTargetIndex) != 0)
            stats.AddUpload(true, bytes);
    }
} // namespace

void GfxDeviceMetalBase::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    (void)flags;
    if (buffer == nullptr)
        return;
    static_cast<BufferMetal*>(buffer)->SetData(data, 0, 0);
    // The whole buffer size is counted, because SetData gets no range of its own here.
    CountUpload(m_Stats, *buffer, buffer->GetBufferSize());
}

// Opens a write that EndBufferWrite must close. Both pass false as the last argument, while the
// thread-safe pair passes true in both, so the halves of the two pairs must not be mixed. A null
// buffer yields a null pointer.
void* GfxDeviceMetalBase::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    return buffer != nullptr ? static_cast<BufferMetal*>(buffer)->BeginWrite(offset, size, false) : nullptr;
}

void GfxDeviceMetalBase::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    static_cast<BufferMetal*>(buffer)->EndWrite(bytesWritten, false);
    // Counts what was really written, which can be less than the size asked for in
    // BeginBufferWrite.
    CountUpload(m_Stats, *buffer, bytesWritten);
}

void* GfxDeviceMetalBase::BeginBufferWriteThreadSafe(GfxBuffer* buffer, size_t offset, size_t size)
{
    return buffer != nullptr ? static_cast<BufferMetal*>(buffer)->BeginWrite(offset, size, true) : nullptr;
}

// Leaves m_Stats alone, as that is changed without a lock elsewhere and this call may come from
// another thread.
void GfxDeviceMetalBase::EndBufferWriteThreadSafe(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer != nullptr)
        static_cast<BufferMetal*>(buffer)->EndWrite(bytesWritten, true);
}

void GfxDeviceMetalBase::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // The GPU keeps the native buffers of recorded work alive; with a
    // submission thread the buffer goes only after the commits written
    // before this call, which may still refer to it.
    {
        std::lock_guard<std::mutex> lock(LiveBufferRingLock());
        // The buffer leaves the ring at once, even when its deletion is deferred below, so nothing
        // that walks the ring meets a buffer already given up.
        OnDeleteBuffer(buffer);
    }
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    if (core != nullptr && core->GetExecutor().HasThread())
    {
        // The executor now owns the buffer and deletes it in its turn. Returning here keeps it
        // from being deleted a second time below.
        core->GetExecutor().DeleteGfxBuffer(buffer);
        return;
    }
    BufferMetal* metalBuffer = static_cast<BufferMetal*>(buffer);
    ZELTO_DELETE(metalBuffer, kMemGfxDevice);
}

void GfxDeviceMetalBase::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // Becomes the load action of the next render pass (or a quad drawn in
    // the open pass, which a trace does not count as a draw of the frame).
    GfxDrawTrace* trace = GfxDrawTrace::Active();
    // The trace pointer is read once, so the trace that was suppressed is the same one that is
    // resumed after the clear.
    if (trace != nullptr)
        trace->Suppress(true);
    metal::ClearRenderTarget(*this, clearFlags, color, depth, stencil);
    if (trace != nullptr)
        trace->Suppress(false);
}

// The main device installs its own cache through SetStateCache. A device that was given none makes
// a private one on first use and keeps it, so pointers already handed out stay valid across calls.
GfxDeviceStateCache& GfxDeviceMetalBase::GetStateCache()
{
    if (m_StateCache == nullptr)
    {
        m_OwnStateCache = std::make_unique<GfxDeviceStateCache>(kMemGfxDevice);
        m_StateCache = m_OwnStateCache.get();
    }
    return *m_StateCache;
}

DeviceBlendState* GfxDeviceMetalBase::CreateBlendState(const GfxBlendState& state) { return GetStateCache().GetBlend(state); }
DeviceDepthState* GfxDeviceMetalBase::CreateDepthState(const GfxDepthState& state) { return GetStateCache().GetDepth(state); }
DeviceStencilState* GfxDeviceMetalBase::CreateStencilState(const GfxStencilState& state) { return GetStateCache().GetStencil(state); }
DeviceRasterState* GfxDeviceMetalBase::CreateRasterState(const GfxRasterState& state) { return GetStateCache().GetRaster(state); }

void GfxDeviceMetalBase::SetRasterState(const DeviceRasterState* state)
{
    // States are compared by pointer, not by contents, and a repeated pointer costs nothing.
    // Whoever changes a state in place would therefore not see it applied again; a changed
    // description has to go through Create...State.
    if (state == m_RasterState)
        return;
    m_RasterState = state;
    m_Context.GetDeviceState().MarkRasterDirty();
}

void GfxDeviceMetalBase::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_DepthState)
        return;
    m_DepthState = state;
    // Metal keeps depth and stencil settings in one state object, so this setter and
    // SetStencilState share a single dirty mark.
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

void GfxDeviceMetalBase::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    // The reference is part of the test because it can change while the state object stays the
    // same, for example when two draws use one state with references 1 and 2.
    if (state == m_StencilState && stencilRef == m_Context.GetDeviceState().stencilRef)
        return;
    m_StencilState = state;
    m_Context.GetDeviceState().stencilRef = stencilRef;
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

void GfxDeviceMetalBase::SetViewport(const RectInt& rect) { metal::SetActiveViewport(*this, rect); }

RectInt GfxDeviceMetalBase::GetViewport() const
{
    // The context offers only a non-const accessor; the cast is for reading, and nothing is
    // changed through it.
    const int32_t* v = const_cast<MetalContext&>(m_Context).GetDeviceState().viewport;
    return RectInt(v[0], v[1], v[2], v[3]);
}

void GfxDeviceMetalBase::SetScissorRect(const RectInt& rect) { metal::SetActiveScissor(*this, rect); }

void GfxDeviceMetalBase::DisableScissor() { metal::DisableScissor(*this); }

RectInt GfxDeviceMetalBase::GetScissorRect() const
{
    const int32_t* s = const_cast<MetalContext&>(m_Context).GetDeviceState().scissor;
    return RectInt(s[0], s[1], s[2], s[3]);
}

// An index that is negative or not below colorCount gives an empty handle, so entries left in the
// array past the count are not handed out.
RenderSurfaceHandle GfxDeviceMetalBase::GetActiveRenderColorSurface(int index) const
{
    const GfxRenderTargetSetup& setup = const_cast<MetalContext&>(m_Context).GetDeviceState().renderTargetSetup;
    return index >= 0 && uint32_t(index) < setup.colorCount && index < kMaxSupportedRenderTargets ? setup.color[index] : RenderSurfaceHandle();
}

RenderSurfaceHandle GfxDeviceMetalBase::GetActiveRenderDepthSurface() const
{
    return const_cast<MetalContext&>(m_Context).GetDeviceState().renderTargetSetup.depth;
}

int GfxDeviceMetalBase::GetActiveRenderTargetCount() const
{
    return int(const_cast<MetalContext&>(m_Context).GetDeviceState().renderTargetSetup.colorCount);
}

// Builds the record by placement new in aligned raw memory, so it must be released through
// DeallocRenderSurface and not with a plain delete.
RenderSurfaceBase* GfxDeviceMetalBase::AllocRenderSurface(bool colorSurface)
{
    void* memory = ZELTO_MALLOC_ALIGNED(m_MemoryLabel, sizeof(RenderSurfaceMetal), alignof(RenderSurfaceMetal));
    RenderSurfaceMetal* surface = new (memory) RenderSurfaceMetal();
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    return surface;
}

void GfxDeviceMetalBase::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // The destructor has to be called by hand before the memory is freed. It lets go of the shared
    // pointers to the textures, which would otherwise stay alive.
    static_cast<RenderSurfaceMetal*>(surface)->~RenderSurfaceMetal();
    ZELTO_FREE(m_MemoryLabel, surface);
}

bool GfxDeviceMetalBase::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format)
{
    auto* s = static_cast<RenderSurfaceMetal*>(surface);
    // Must come before the creation, so that the texture is made with a sample count the device
    // supports.
    metal::EnsureSupportedAASampleCount(s);
    // A surface flagged as never used is created with format 0 in place of the requested one.
    metal::CreateColorRenderSurface(*s, (s->flags & kSurfaceCreateNeverUsed) != 0 ? 0 : int32_t(format));
    return true;
}

bool GfxDeviceMetalBase::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    auto* s = static_cast<RenderSurfaceMetal*>(surface);
    metal::EnsureSupportedAASampleCount(s);
    metal::CreateDepthRenderSurface(*s, (s->flags & kSurfaceCreateNeverUsed) != 0 ? 0 : int32_t(format));
    return true;
}

void GfxDeviceMetalBase::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        metal::DestroyRenderSurface(*this, *static_cast<RenderSurfaceMetal*>(surface));
}

// The stencil view is recorded on the real surface, but the caller gets back the handle it passed
// in, or null when the view could not be made.
RenderSurfaceBase* GfxDeviceMetalBase::CreateStencilViewPlatform(TextureID texture, RenderSurfaceBase* depth, GraphicsFormat format)
{
    auto* s = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(depth));
    return metal::CreateStencilTexture(texture, s, int32_t(format)) ? depth : nullptr;
}

void GfxDeviceMetalBase::DestroyStencilViewPlatform(TextureID texture, RenderSurfaceBase* surface)
{
    metal::DestroyStencilTexture(texture);
    // The texture is destroyed in any case, but the surface forgets its stencil only if it still
    // refers to this texture. A view that has since replaced it keeps its ID and format.
    if (auto* s = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface)); s != nullptr && s->stencilID == texture)
    {
        s->stencilID = TextureID();
        s->stencilFormat = 0;
    }
}

void GfxDeviceMetalBase::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    metal::CopyRenderSurfaceDesc(*static_cast<RenderSurfaceMetal*>(destination), *static_cast<const RenderSurfaceMetal*>(source));
}

void GfxDeviceMetalBase::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID)
{
    if (surface != nullptr)
        metal::AliasRenderSurface(*this, *static_cast<RenderSurfaceMetal*>(surface));
}

void GfxDeviceMetalBase::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxRenderTargetSetup setup = metal::CreateBackBufferRTSetup();
    setup.color[0] = RenderSurfaceHandle(color);
    setup.depth = RenderSurfaceHandle(depth);
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    setup.depthLoadAction = kGfxRTLoadActionDontCare;
    // Ends the current pass; no clear values carry over to the back buffer.
    metal::SetRenderTarget(*this, setup, nullptr, nullptr);
    // Recorded in the base class as well, since StartFrame and BindBackBuffer ask for the back
    // buffer through its getters.
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
}

void GfxDeviceMetalBase::DiscardContents(RenderSurfaceHandle& surface)
{
    metal::OnRenderSurfaceDiscardContents(*this, GetRealRenderSurface(surface.object));
}

void GfxDeviceMetalBase::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (surface != nullptr)
        metal::SetRenderSurfaceName(*static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface)), name);
}

void GfxDeviceMetalBase::ResizeRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    if (surface != nullptr)
        metal::ResizeRenderSurface(*static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface)), widthScale, heightScale, this);
}

void GfxDeviceMetalBase::SetSurfaceFlags(RenderSurfaceHandle surface, uint32_t flags)
{
    auto* s = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface.object));
    if (s == nullptr)
        return;
    // Without storeAndResolve, bit 0x4 is withheld from a surface that is bound as depth or as one
    // of the first eight colours, and is accepted for any other. Flags of 0x5 are thus stored as
    // 0x1 on a bound surface.
    if ((flags & 0x4) != 0 && !metal::g_MetalCaps.storeAndResolve)
    {
        // A surface bound now keeps rendering the way its pass was set up.
        const GfxRenderTargetSetup& setup = m_Context.GetDeviceState().renderTargetSetup;
        // Real records are compared, because two different handles can lead to the same surface.
        bool active = GetRealRenderSurface(setup.depth.object) == s;
        for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
            active = active || GetRealRenderSurface(setup.color[i].object) == s;
        if (active)
            flags &= ~0x4u;
    }
    s->surfaceFlags = flags;
}

// Like the other uploads, this goes to the core device's textures, tagged with the calling
// device's resource version, and does nothing when no core exists. A negative size becomes 0
// before the cast: -1 would otherwise turn into the largest size_t.
void GfxDeviceMetalBase::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height,
                                         GraphicsFormat format, int mipCount, TextureUploadFlags, TextureUsageMode)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTexture2D(texture, dim, data, size_t(std::max(0, dataSize)), width, height, format, mipCount, GetResourceVersion());
}

void GfxDeviceMetalBase::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                                GraphicsFormat format, TextureUploadFlags)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTextureSubData2D(texture, data, size_t(std::max(0, dataSize)), mipLevel, x, y, width, height, format,
                                                   GetResourceVersion());
}

void GfxDeviceMetalBase::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format,
                                           int mipCount, TextureUploadFlags)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTextureCube(texture, data, size_t(std::max(0, dataSize)), size_t(std::max(0, faceDataSize)), size, format, mipCount,
                                              GetResourceVersion());
}

void GfxDeviceMetalBase::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format,
                                         int mipCount, TextureUploadFlags)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTexture3D(texture, data, size_t(std::max(0, dataSize)), width, height, depth, format, mipCount, GetResourceVersion());
}

// Only the size of one element is passed on, not a total, so the caller must supply data for
// `depth` elements.
void GfxDeviceMetalBase::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t elementSize, int width, int height, int depth,
                                              GraphicsFormat format, int mipCount, TextureUploadFlags)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTexture2DArray(texture, data, elementSize, width, height, depth, format, mipCount, GetResourceVersion());
}

void GfxDeviceMetalBase::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t faceDataSize, int width, int count,
                                                GraphicsFormat format, int mipCount, TextureUploadFlags)
{
    // Six faces per cube map, cube after cube.
    size_t total = 0;
    // For two cubes with 64 bytes a face the total is 6 * 2 * 64 = 768. A count of 0 or less skips
    // the multiplication and leaves the total at 0.
    if (count > 0 && __builtin_mul_overflow(faceDataSize, 6 * size_t(count), &total))
    {
        ErrorStringMsg("UploadTextureCubeArray: data size overflows");
        return;
    }
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().UploadTextureCubeArray(texture, data, total, faceDataSize, width, count, format, mipCount, GetResourceVersion());
}

// Size and format play no part in the answer; only the texture, the dimension and the settings are
// looked at.
bool GfxDeviceMetalBase::CanCreateTexture2DThreaded(TextureID texture, TextureDimension dim, int, int, GraphicsFormat,
                                                    ThreadedTextureCreationSettings& settings)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    return core != nullptr && core->GetTextures().CanCreateTexture2DThreaded(texture, dim, settings);
}

TextureCreateData* GfxDeviceMetalBase::CreateTexture2DThreaded(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width,
                                                               int height, GraphicsFormat format, int mipCount, TextureUploadFlags uploadFlags,
                                                               TextureUsageMode)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // Only plain 2D textures with data take the threaded path. Null tells the caller that no
    // creation was started.
    if (core == nullptr || dim != kTexDim2D || data == nullptr || dataSize <= 0)
        return nullptr;
    return core->GetTextures().CreateTexture2DThreaded(texture, dim, data, size_t(dataSize), width, height, format, mipCount, uint32_t(uploadFlags));
}

bool GfxDeviceMetalBase::AcquireTexture2DUploadMemory(TextureCreateData& createData, TextureUploadMemory*& memory)
{
    // Cleared first, so the caller finds null and not an old pointer when the answer is false.
    memory = nullptr;
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // A creation the device refused needs no copy step: it integrates to
    // nothing and the engine uploads the texture the usual way.
    return core != nullptr && core->GetTextures().AcquireTexture2DUploadMemory(createData, memory, core->GetResourceVersion());
}

void GfxDeviceMetalBase::CopyToTextureMemory2DThreaded(TextureCreateData* createData, TextureUploadMemory&)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().CopyToTextureMemory2DThreaded(createData);
}

void GfxDeviceMetalBase::ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().ReleaseTexture2DUploadMemory(memory);
}

void GfxDeviceMetalBase::IntegrateThreadedTexture(TextureCreateData* createData)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().IntegrateThreadedTexture(createData);
}

void GfxDeviceMetalBase::TransferNativeTexture(TextureDimension, TextureID destination, TextureID source)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // A texture cannot be transferred to itself: the source ID is freed after the transfer, which
    // would take the destination's ID with it.
    if (core == nullptr || !destination.IsValid() || !source.IsValid() || destination == source ||
        !core->GetTextures().TransferNativeTexture(destination, source, core->GetExecutor().GetSafeResourceVersion()))
    {
        ErrorStringMsg("TransferNativeTexture: cannot transfer texture %u to texture %u", source.m_ID, destination.m_ID);
        return;
    }
    // Freed only after a successful transfer. When the transfer is refused above, the source ID
    // stays with the caller.
    FreeTextureID(source);
}

void GfxDeviceMetalBase::DeleteTexture(TextureID texture)
{
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().DeleteTexture(texture, GetResourceVersion());
}

void GfxDeviceMetalBase::SetTextureName(TextureID texture, const char* name)
{
    TexturesMetal::MetalTexture* t = TexturesMetal::FindVersion(texture, GetResourceVersion());
    // A record can still be found after its texture was deleted, so the flag is checked along with
    // the pointers.
    if (t == nullptr || t->deleted || t->texture == nullptr || name == nullptr)
        return;
    // A multisampled texture named "Shadow" is labelled "Shadow MSAA", and its resolved partner
    // "Shadow MSAA resolved", which tells the two apart in a GPU capture.
    t->texture->label = std::string(name) + (t->texture->desc.sampleCount > 1 ? " MSAA" : "");
    if (t->resolved != nullptr)
        t->resolved->label = t->texture->label + " resolved";
}

void GfxDeviceMetalBase::SetGpuProgramName(GpuProgram* program, const char* name)
{
    // Comes before the type test, so that a trace also learns the names of programs that are not
    // made from Metal code.
    if (GfxDrawTrace* trace = GfxDrawTrace::Active())
        trace->NameProgram(program, name);
    // Only programs made from Metal code carry labels (an empty stage's
    // placeholder program is of another kind).
    auto* metalProgram = dynamic_cast<GpuProgramMetal*>(program);
    if (metalProgram == nullptr || name == nullptr)
        return;
    metalProgram->SetLabel(name);
    if (metalProgram->HasTessellationKernel() && metal::g_MetalCaps.functionLabels)
        metalProgram->LabelTessellationKernel(name);
}

void GfxDeviceMetalBase::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension)
{
    auto* native = reinterpret_cast<mtl::Texture*>(nativeTexture);
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    if (core == nullptr || native == nullptr)
        return;
    // shared_from_this makes the engine a further owner of the texture. It requires that the
    // caller's texture is already held by a shared_ptr; a texture on the stack or behind a bare
    // pointer would make it throw.
    core->GetTextures().AddCreatedTexture(texture, native->shared_from_this(), GetResourceVersion());
}

void GfxDeviceMetalBase::UnregisterNativeTexture(TextureID texture) { DeleteTexture(texture); }

void GfxDeviceMetalBase::GenerateRenderSurfaceMips(RenderSurfaceBase* surface)
{
    auto* s = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface));
    if (s == nullptr || s->texture == nullptr || (s->flags & kSurfaceCreateMipmap) == 0)
        return;
    // The open pass has to end first: Metal allows one open encoder per command buffer, and the
    // top level must be rendered before the smaller levels are derived from it.
    FinishCurrentRenderTarget(MetalContext::kCommit);
    // With a resolve texture present the mips are made there, as a multisampled texture has only
    // one level.
    if (std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder())
        blit->GenerateMipmaps(s->resolveTexture != nullptr ? s->resolveTexture : s->texture);
}

void GfxDeviceMetalBase::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    auto* src = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(source.object));
    auto* dst = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(destination.object));
    // Resolving a surface into itself, or with either side missing, is silently ignored.
    if (src != nullptr && dst != nullptr && src != dst)
        metal::ResolveColorSurface(*this, *src, *dst);
}

void GfxDeviceMetalBase::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle depth)
{
    if (auto* dst = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(depth.object)))
        metal::ResolveDepthIntoTexture(*this, *dst);
}

void* GfxDeviceMetalBase::GetNativeTexturePointer(TextureID texture)
{
    // The shared pointer from the query is a temporary, so the caller receives a plain pointer
    // without ownership. It is good only while the device keeps this version of the texture.
    return TexturesMetal::QueryMetalTexture(texture, GetResourceVersion()).get();
}

// GfxDeviceMetal's own version takes the same two steps and then starts the host's frame.
void GfxDeviceMetalBase::BeginFrame()
{
    SetInsideFrame(true);
    m_Context.GetDeviceState().MarkRasterDirty();
}

void GfxDeviceMetalBase::EndFrame()
{
    SetInsideFrame(false);
    m_Context.GetDeviceState().MarkRasterDirty();
}

// Starts a new pass only when the targets really change. Otherwise the pass stays open and just
// the actions of the setup are replaced, which spares a store and a reload of the attachments.
void GfxDeviceMetalBase::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    GfxRenderTargetSetup& current = m_Context.GetDeviceState().renderTargetSetup;
    // All colour slots are compared byte for byte, including those past colorCount, so a leftover
    // handle in an unused slot counts as a change. Load and store actions are not compared and do
    // not by themselves begin a new pass.
    const bool sameTargets = std::memcmp(current.color, setup.color, sizeof(setup.color)) == 0 && current.depth.object == setup.depth.object &&
                             current.colorCount == setup.colorCount && current.mipLevel == setup.mipLevel &&
                             current.cubemapFace == setup.cubemapFace && current.depthSlice == setup.depthSlice;
    if (!sameTargets)
    {
        // Needs the old setup as well as the new one, so it has to run before SetRenderTarget:
        // `current` refers to the context's live setup, which that call replaces.
        if (metal::g_MetalCaps.resolvedBufferResetOnSetTargets)
            metal::ResetSurfaceUseResolvedBuffer(setup, current, false);
        metal::SetRenderTarget(*this, setup, nullptr, nullptr);
        // A change of targets is a point between passes, where the command buffer can be split
        // without breaking a pass in two.
        ProbeCommandBufferCommit();
        AdvanceResourceVersion();
        return;
    }
    // The same targets: no new pass; a pending clear runs now, and a
    // discard of the current targets survives.
    if (m_Context.IsClearPending())
        metal::PrepareRenderTargetIfNeeded(*this);
    AdvanceResourceVersion();
    // The new setup is const, so the merge works on a copy. If the current store action is
    // DontCare and the new one is Store, the copy gets DontCare; in all other cases the new
    // setup's action stands.
    GfxRenderTargetSetup copy = setup;
    for (uint32_t i = 0; i < copy.colorCount && i < 8; ++i)
        if (current.colorStoreAction[i] == kGfxRTStoreActionDontCare)
            copy.colorStoreAction[i] = kGfxRTStoreActionDontCare;
    if (current.depthStoreAction == kGfxRTStoreActionDontCare)
        copy.depthStoreAction = kGfxRTStoreActionDontCare;
    m_Context.SetRenderTargetSetup(copy);
}

void GfxDeviceMetalBase::BeginRenderPassImpl(const RenderPassSetup& setup) { metal::BeginRenderPass(*this, setup); }

void GfxDeviceMetalBase::NextSubPassImpl()
{
    if (const RenderPassSetup* pass = GetActiveRenderPass())
        metal::NextSubPass(*this, *pass, GetCurrentSubPass());
}

void GfxDeviceMetalBase::EndRenderPassImpl() { metal::EndRenderPass(*this); }

// Ends the pass and nothing more. The commit type is not used here; a caller that wants the work
// committed uses Flush.
void GfxDeviceMetalBase::FinishCurrentRenderTarget(MetalContext::CommandBufferCommitType type)
{
    (void)type;
    metal::FinishCurrentRenderTargetForDevice(*this);
}

void GfxDeviceMetalBase::ProbeCommandBufferCommit()
{
    if (metal::g_MetalCaps.commandBufferSplitting)
        m_Context.ConditionalCommitCommandBuffer();
}

void GfxDeviceMetalBase::Flush(MetalContext::CommandBufferCommitType type)
{
    // The pass is ended first, because Metal does not accept a commit while an encoder of the
    // command buffer is still open.
    FinishCurrentRenderTarget(type);
    m_Context.CommitCommandBuffer(type);
}

// ---- the main device ---------------------------------------------------------------------

void GfxDeviceMetal::SetBatchModeForTests(bool batch) { metal::s_BatchMode = batch; }
bool GfxDeviceMetal::IsBatchMode() { return metal::s_BatchMode.load(); }

// Sets up what the base device uses through the core: the state cache, frame pacing, the three
// scratch buffers, the back buffer and the executor, which starts last, when the others exist.
GfxDeviceMetal::GfxDeviceMetal(const GraphicsCaps& caps)
    : GfxDeviceMetalBase(kMemGfxDevice), m_Caps(caps), m_DeviceStateCache(std::make_unique<GfxDeviceStateCache>(kMemGfxDevice)),
      m_DepthStencilCache(kMemGfxDevice),
      m_Executor(GfxTaskExecutorMetal::WantsSubmissionThread(g_GfxThreadingMode)), m_Heap(std::make_unique<MetalHeap>()),
      m_GraphicsJobs(std::make_unique<GraphicsJobsMetal>()), m_ScratchManager(std::make_unique<MetalScratchBufferManager>())
{
    SetStateCache(m_DeviceStateCache.get());
    m_Textures.SetUploadContext(&m_Context);
    s_GfxDeviceMetalCore = this;
    // Differs from the frame counter's first value of 1, so the first BeginFrame is taken as a new
    // frame.
    m_LastStartedFrame = 0;
    metal::g_FrameCounter = 1;
    metal::g_SafeFrame = 0;
    metal::g_ZeltoFrameSemaphore = ZELTO_NEW(CappedSemaphore, kMemGfxDevice)(m_MaxBufferedFrames);
    // Fills the semaphore before the first frame. With the base constructor's value of 4, four
    // frames can be ended without waiting, and the fifth waits until the GPU has finished one.
    for (int i = 0; i < m_MaxBufferedFrames; ++i)
        metal::g_ZeltoFrameSemaphore->Signal(1);
    // Main (constant data, uploads), dynamic vertex, GPU-only (private storage).
    m_ScratchBuffers[kScratchMain] = std::make_unique<MetalScratchBuffer>(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0, m_ScratchManager.get());
    // The context gets its scratch buffer before the constant buffers are reset, since they take
    // their areas from it.
    m_Context.SetScratchBuffer(m_ScratchBuffers[kScratchMain].get());
    m_Context.GetConstantBuffers().Reset();
    m_ScratchBuffers[kScratchDynamicVertex] = std::make_unique<MetalScratchBuffer>(MetalScratchBuffer::kTypeShared, 0x400000, 4, 1, 0, m_ScratchManager.get());
    m_ScratchBuffers[kScratchGpuOnly] = std::make_unique<MetalScratchBuffer>(MetalScratchBuffer::kTypeGpuOnly, 0x400000, 1, 1, 0x20, m_ScratchManager.get());
    InitBackbufferSurfaces();
    CreateDefaultVertexBuffers();
    SetFrameTimingManager(ZELTO_NEW(FrameTimingManagerMetal, kMemGfxDevice)(*this));
    m_Executor.Startup();
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    // The teardown below uses the device as its own thread would, so the destroying thread takes
    // ownership before anything else.
    AcquireThreadOwnership();
    // Every job has ended and its command buffers were handed on before the
    // workers (which hold scratch areas) go.
    GfxDevice::EndAsyncJobFrame();
    m_Executor.Sync();
    m_GraphicsJobs.reset();
    UnregisterMetalGpuPrograms();
    // The dynamic vertex buffers (immediate-mode and clear quads) go while
    // the device still works, with the other shared buffers.
    CleanupDynamicVBO();
    m_DepthStencilCache.Clear();
    TextureBindingMetal::ReleaseSamplers();
    metal::ReleaseCopyQuad();
    // The constant buffers let their areas go before the scratch buffers do.
    m_Context.GetConstantBuffers().Clear();
    m_Context.SetScratchBuffer(nullptr);
    for (std::unique_ptr<MetalScratchBuffer>& scratch : m_ScratchBuffers)
        scratch.reset();
    CleanupFakeBackbufferSurfaces();
    // A second sync, because the cleanup since the first one may have given the executor more to
    // do, such as deferred buffer deletions.
    m_Executor.Sync();
    ReleaseUnusedResourceVersions();
    m_Executor.Shutdown();
    // Work still in flight completes before the semaphore and surfaces go.
    if (metal::g_Device != nullptr)
        metal::g_Device->WaitUntilIdle();
    // Cleared only after the cleanup: DeleteBuffer, DeleteTexture and others look the core up
    // through this pointer and would take another path, or do nothing, without it.
    s_GfxDeviceMetalCore = nullptr;
    // Fetched before the base class's pointer is cleared, because this device made the manager and
    // has to delete it.
    FrameTimingManagerMetal* timing = static_cast<FrameTimingManagerMetal*>(GetFrameTimingManager());
    SetFrameTimingManager(nullptr);
    ZELTO_DELETE(timing, kMemGfxDevice);
    ZELTO_DELETE(metal::g_ZeltoFrameSemaphore, kMemGfxDevice);
    m_Context.Clear();
}

void GfxDeviceMetal::OnDeviceCreated(bool onRenderThread)
{
    if (onRenderThread)
        m_Executor.AcquireThreadOwnership();
}

// Brings the static back-buffer records to a known state and binds them. Outside batch mode they
// have no texture yet; StartFrame puts the host's surfaces in their place each frame.
void GfxDeviceMetal::InitBackbufferSurfaces()
{
    for (RenderSurfaceMetal* s : {&metal::s_BackBufferColor, &metal::s_BackBufferDepth})
    {
        // An earlier device may have left textures here. The assignment below resets only the base
        // part of the record, so the Metal textures are let go separately.
        s->texture.reset();
        s->stencilTexture.reset();
        *static_cast<RenderSurfaceBase*>(s) = RenderSurfaceBase();
        s->dim = kTexDim2D;
        s->samples = 1;
        s->backBuffer = true;
    }
    metal::s_BackBufferColor.colorSurface = true;
    metal::s_BackBufferDepth.colorSurface = false;
    // Batch mode does not use the host's display surfaces, so the records get texture IDs and
    // 64x64 textures of their own to render into.
    if (IsBatchMode())
    {
        m_BatchModeColorID = CreateTextureID();
        m_BatchModeDepthID = CreateTextureID();
        metal::s_BackBufferColor.textureID = m_BatchModeColorID;
        metal::s_BackBufferDepth.textureID = m_BatchModeDepthID;
        for (RenderSurfaceMetal* s : {&metal::s_BackBufferColor, &metal::s_BackBufferDepth})
            s->width = s->height = s->scaledWidth = s->scaledHeight = 64;
        CreateColorRenderSurfacePlatform(&metal::s_BackBufferColor, GraphicsFormat(59));
        CreateDepthRenderSurfacePlatform(&metal::s_BackBufferDepth, DepthBufferFormat(2));
    }
    // Published before the binding below, which reads both pointers.
    metal::g_BackBufferColorSurface = &metal::s_BackBufferColor;
    metal::g_BackBufferDepthSurface = &metal::s_BackBufferDepth;
    SetBackBufferColorDepthSurface(metal::g_BackBufferColorSurface, metal::g_BackBufferDepthSurface);
}

void GfxDeviceMetal::CleanupFakeBackbufferSurfaces()
{
    // The IDs are nonzero only if batch mode created them. They are set back to empty afterwards,
    // so a second call frees nothing twice.
    if (m_BatchModeColorID.m_ID != 0)
        FreeTextureID(m_BatchModeColorID);
    if (m_BatchModeDepthID.m_ID != 0)
        FreeTextureID(m_BatchModeDepthID);
    m_BatchModeColorID = TextureID();
    m_BatchModeDepthID = TextureID();
    metal::s_BackBufferColor.texture.reset();
    metal::s_BackBufferDepth.texture.reset();
    metal::s_BackBufferDepth.stencilTexture.reset();
}

void GfxDeviceMetal::BeginFrame()
{
    SetInsideFrame(true);
    m_Context.GetDeviceState().MarkRasterDirty();
    const uint32_t frame = metal::g_FrameCounter.load();
    // Several BeginFrame calls can fall into one frame. While the counter stands at 5, only the
    // first call starts the host's frame; PrepareEndFrame raises it to 6, and the next call starts
    // again.
    if (m_LastStartedFrame == frame)
        return;
    m_LastStartedFrame = frame;
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    if (host.startFrameRendering != nullptr)
        host.startFrameRendering();
    // In batch mode the device's own surfaces are passed instead of the host's. A null from the
    // host is allowed: SetAsDefaultFBO then keeps the surface already in use.
    if (IsBatchMode())
        metal::StartFrame(metal::g_BackBufferColorSurface, metal::g_BackBufferDepthSurface);
    else
        metal::StartFrame(host.backbufferColor != nullptr ? host.backbufferColor() : nullptr,
                          host.backbufferDepth != nullptr ? host.backbufferDepth() : nullptr);
}

// Writes the setup straight into the context without starting or ending a pass. Callers must
// therefore finish the current render target first, as PresentFrame and EndBatchModeUpdate do.
void GfxDeviceMetal::BindBackBuffer()
{
    GfxRenderTargetSetup setup;
    setup.color[0] = GetBackBufferColorSurface();
    setup.depth = GetBackBufferDepthSurface();
    setup.colorCount = 1;
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    setup.depthLoadAction = kGfxRTLoadActionDontCare;
    m_Context.SetRenderTargetSetup(setup);
}

// Copies the device's counters into the numbered slots that the host reads. The slots are a fixed
// layout shared with the host, so an index must not be moved on this side alone.
void GfxDeviceMetal::FillFrameStats(ZeltoFrameStats& stats) const
{
    // Slots that are not assigned below reach the host as 0.
    std::memset(&stats, 0, sizeof(stats));
    // The global frame statistics (the first seven values and the 32-bit one
    // after them) are not kept in this engine: they stay 0.
    const GfxDeviceStats::DrawStats& draw = m_Stats.GetDraw();
    const GfxDeviceStats::ClientStats& client = m_Stats.GetClient();
    stats.counters[7] = client.secondClientCounter;
    stats.counters[8] = client.clearTicks;
    stats.a[1] = int32_t(draw.drawOperations);
    stats.b = draw.furtherCounter;
    stats.c[0] = int32_t(draw.drawCalls);
    stats.c[1] = int32_t(draw.primitives);
    stats.c[2] = int32_t(draw.vertices);
    stats.d = draw.dynamicBatchingTicks;
    stats.e[0] = int32_t(draw.dynamicBatches);
    stats.e[1] = int32_t(draw.dynamicBatchedMeshes);
    stats.e[2] = int32_t(draw.dynamicBatchedPrimitives);
    stats.e[3] = int32_t(draw.dynamicBatchedVertices);
    stats.e[4] = int32_t(draw.lastDrawCounter);
    stats.e[5] = int32_t(draw.lastDrawCounterWide);
    stats.e[6] = int32_t(draw.furtherCounters[0]);
    stats.e[7] = int32_t(draw.furtherCounters[1]);
}

// Ends the last pass over the back buffer, lets the host present, closes the frame with
// PrepareEndFrame and then tells the host that the frame is over. The host callbacks are optional,
// but the frame is closed either way.
void GfxDeviceMetal::PresentFrame()
{
    GfxRenderTargetSetup& current = m_Context.GetDeviceState().renderTargetSetup;
    // A display cannot show a multisampled image, so the last pass has to resolve it.
    // StoreAndResolve already does that and is kept: with 4 samples Store becomes Resolve, with 1
    // sample nothing changes.
    if (RenderSurfaceBase* color = GetRealRenderSurface(current.color[0].object); color != nullptr && color->backBuffer && color->samples > 1 &&
                                                                                  color->storeAction != kGfxRTStoreActionStoreAndResolve)
        color->storeAction = kGfxRTStoreActionResolve;
    // Depth is not shown and the next frame clears it, so storing it would waste bandwidth. Both
    // action changes must precede the end of the pass, where they take effect.
    if (RenderSurfaceBase* depth = GetRealRenderSurface(current.depth.object); depth != nullptr && depth->backBuffer)
        depth->storeAction = kGfxRTStoreActionDontCare;
    FinishCurrentRenderTarget(MetalContext::kCommit);
    BindBackBuffer();
    // The measured span covers the host's present call and PrepareEndFrame. The latter can wait on
    // the frame semaphore, so a GPU that lags behind shows up as a long present.
    const DateTime t1 = GetCurrentTimeAsDateTime();
    ZeltoFrameStats stats;
    FillFrameStats(stats);
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    if (host.presentContext != nullptr)
        host.presentContext(&stats);
    metal::PrepareEndFrame(*this);
    const DateTime t2 = GetCurrentTimeAsDateTime();
    if (FrameTimingStatsEnabled())
    {
        // Present times are kept as Unix-epoch ticks; the frame-timing
        // manager turns them into this frame's record.
        m_PresentStartTicks = t1.ticks - DateTime::kUnixEpochTicks;
        m_PresentEndTicks = t2.ticks - DateTime::kUnixEpochTicks;
        if (auto* timing = static_cast<FrameTimingManagerMetal*>(GetFrameTimingManager()))
            timing->PresentedFrame(m_PresentStartTicks, m_PresentEndTicks);
    }
    if (host.endFrameRendering != nullptr)
        host.endFrameRendering();
}

// Closes a frame without a host: there is no present call and no timing, but the frame counter and
// the resource versions move on.
void GfxDeviceMetal::EndBatchModeUpdate()
{
    FinishCurrentRenderTarget(MetalContext::kCommit);
    BindBackBuffer();
    // Makes sure that a command buffer exists. PrepareEndFrame asks without creating one, and with
    // none it could not attach the completion handler that reports the frame as done.
    m_Context.GetCommandBuffer(true);
    metal::PrepareEndFrame(*this);
    // Releasing comes before the mark is raised, so resources live one round longer. At version 7
    // with a mark of 6, this frees by 6, raises the mark to 7 and moves on to version 8; what 7
    // used is looked at next time.
    ReleaseUnusedResourceVersions();
    m_Executor.SetSafeResourceVersion(GetResourceVersion());
    AdvanceResourceVersion();
}

// Hands the recorded work to the GPU in the middle of a frame. It moves resource versions on as
// EndBatchModeUpdate does, but leaves the frame counter and the semaphore alone.
void GfxDeviceMetal::Flush()
{
    FinishCurrentRenderTarget(MetalContext::kCommit);
    m_Context.CommitCommandBuffer(MetalContext::kCommit);
    ReleaseUnusedResourceVersions();
    m_Executor.SetSafeResourceVersion(GetResourceVersion());
    AdvanceResourceVersion();
}

void GfxDeviceMetal::ExecuteCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type)
{
    m_Executor.Execute(buffer, type);
}

std::shared_ptr<mtl::DepthStencilState> GfxDeviceMetal::GetDepthStencil(const metal::DepthStencilKey& key)
{
    return m_DepthStencilCache.Get(metal::g_Device.get(), key);
}

// Called by PrepareEndFrame once per frame, to turn the transient memory over from the frame being
// closed to the next one.
void GfxDeviceMetal::SwapBuffers()
{
    for (std::unique_ptr<MetalScratchBuffer>& scratch : m_ScratchBuffers)
        if (scratch != nullptr)
            scratch->SwapBuffers();
    m_Heap->SwapBuffers(false);
    m_ScratchManager->PruneFreeBuffers(false);
    // Semaphores of job batches the GPU has finished may serve again.
    m_GraphicsJobs->semaphores.FreeUp(metal::g_SafeFrame.load(std::memory_order_acquire));
    // Last, so that the constant buffers start the next frame on the scratch buffer's new area and
    // not on the one just closed.
    m_Context.GetConstantBuffers().Reset();
}

std::shared_ptr<mtl::Buffer> GfxDeviceMetal::CreateBufferFromHeap(uint32_t length, uint64_t resourceOptions, MetalScratchBufferArea* area, bool aliasable)
{
    return m_Heap->CreateBuffer(length, resourceOptions, area, aliasable);
}

// The buffer is created with size 0 and no storage of its own, and takes its memory from the
// dynamic vertex scratch buffer; the requested size and mode are not used. Room is set aside later
// by ReserveDynamicVBOBuffer.
GfxBuffer* GfxDeviceMetal::CreateDynamicVBOBuffer(DynamicVBOScratchMemory*& scratch, size_t size, GfxBufferTarget target, GfxBufferMode mode)
{
    (void)size;
    (void)mode;
    GfxBufferDesc desc;
    desc.size = 0;
    desc.stride = 0;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    BufferMetal* buffer = static_cast<BufferMetal*>(AllocateBufferInternal(desc));
    buffer->Initialize(nullptr, true);
    MetalDynamicVBOScratchMemory* memory = ZELTO_NEW(MetalDynamicVBOScratchMemory, kMemGfxDevice)(*m_ScratchBuffers[kScratchDynamicVertex]);
    // From here on the buffer and the scratch memory share one area, so the two belong together: a
    // reservation takes both, and the caller receives both.
    buffer->SetFixedStorage(memory->GetArea());
    scratch = memory;
    return buffer;
}

void GfxDeviceMetal::ReserveDynamicVBOBuffer(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, unsigned int size)
{
    if (scratch != nullptr)
        static_cast<MetalDynamicVBOScratchMemory*>(scratch)->Reserve(buffer, size);
}

// Textures and the other versioned resources are collected against the same mark, the executor's
// and not the device's current version, so resources that submitted work may still use are kept.
void GfxDeviceMetal::ReleaseUnusedResourceVersions()
{
    m_Textures.DestroyUnusedTextureVersions(m_Executor.GetSafeResourceVersion());
    GfxVersionManager::Instance()->GarbageCollect(m_Executor.GetSafeResourceVersion());
}

namespace metal
{
// Closes the frame being recorded: it waits for a free frame slot, attaches the completion
// handler, turns over the transient memory, commits, and only then moves the frame counter on.
void PrepareEndFrame(GfxDeviceMetal& device)
{
    // Blocks the CPU when as many frames are queued as the semaphore allows. If there turns out to
    // be no command buffer, no handler will return the permit, so it is given back directly below.
    if (g_ZeltoFrameSemaphore != nullptr)
        g_ZeltoFrameSemaphore->WaitForSignal();
    std::shared_ptr<mtl::CommandBuffer> buffer = device.GetContext().GetCommandBuffer(false);
    if (buffer != nullptr)
    {
        // Read now and captured by value, because the handler runs later: when frame 5 completes
        // the counter may already stand at 7, and the handler must still store 5.
        const uint32_t frame = g_FrameCounter.load();
        CappedSemaphore* semaphore = g_ZeltoFrameSemaphore;
        // Has to be added before the commit, as Metal takes no completion handlers afterwards. The
        // handler holds a plain pointer to the semaphore, which is why the device waits for the
        // GPU to be idle before deleting it.
        buffer->AddCompletedHandler([frame, semaphore](mtl::CommandBuffer&) {
            // Stored before the signal, so a thread woken by the permit already finds the new
            // frame number.
            g_SafeFrame.store(frame, std::memory_order_release);
            if (semaphore != nullptr)
                semaphore->Signal(1);
        });
    }
    else if (g_ZeltoFrameSemaphore != nullptr)
        g_ZeltoFrameSemaphore->Signal(1);
    device.SwapBuffers();
    // Transient heap resources of this frame give their memory back.
    device.GetHeap().AliasResources();
    // The handler is attached and the memory turned over by now, so the commit sends off a
    // complete frame.
    device.GetContext().CommitCommandBuffer(MetalContext::kCommit);
    g_FrameCounter.fetch_add(1, std::memory_order_acq_rel);
}

void SetAsDefaultFBO(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceMetal* device = GetMetalGfxDeviceCore();
    if (device == nullptr)
        return;
    // A display that gives no surface keeps the device's own record.
    device->SetBackBufferColorDepthSurface(color != nullptr ? GetRealRenderSurface(color) : device->GetBackBufferColorSurface().object,
                                           depth != nullptr ? GetRealRenderSurface(depth) : device->GetBackBufferDepthSurface().object);
}

void StartFrame(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceMetal* device = GetMetalGfxDeviceCore();
    if (device == nullptr)
        return;
    SetAsDefaultFBO(color, depth);
    // Read back from the device and not taken from the parameters, either of which may have been
    // null and replaced by the surface already in use.
    auto* backColor = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(device->GetBackBufferColorSurface().object));
    auto* backDepth = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(device->GetBackBufferDepthSurface().object));
    // A new frame starts from cleared buffers; with depth resolve nothing
    // renders through a resolved buffer any more.
    for (RenderSurfaceMetal* s : {backColor, backDepth})
    {
        if (s == nullptr)
            continue;
        // Applies to the frame's first pass only; once the setup below has copied it, the surface
        // is switched to Load.
        s->loadAction = kGfxRTLoadActionClear;
        if (g_MetalCaps.depthMultisampleResolve)
            s->surfaceFlags = 0;
    }
    // The host's drawable is taken by the frame's first pass over it.
    if (backColor != nullptr)
        backColor->drawablePending = backColor->displaySurface != nullptr;
    // Bound as the engine binds targets: the actions the surfaces hold, and
    // the surfaces load and store from then on (the camera helper that does
    // this sits above the device).
    GfxRenderTargetSetup setup;
    setup.colorCount = 1;
    setup.color[0] = device->GetBackBufferColorSurface();
    setup.depth = device->GetBackBufferDepthSurface();
    if (backColor != nullptr)
    {
        // Copied before the loop below changes the surfaces. The first pass therefore clears, and
        // binding the back buffer again later in the frame loads what was drawn.
        setup.colorLoadAction[0] = backColor->loadAction;
        setup.colorStoreAction[0] = backColor->storeAction;
    }
    if (backDepth != nullptr)
    {
        setup.depthLoadAction = backDepth->loadAction;
        setup.depthStoreAction = backDepth->storeAction;
    }
    // Memoryless surfaces are left out, since their contents do not outlive a pass and could be
    // neither loaded nor stored.
    for (RenderSurfaceMetal* s : {backColor, backDepth})
        if (s != nullptr && (s->flags & kSurfaceCreateMemoryless) == 0)
        {
            s->loadAction = kGfxRTLoadActionLoad;
            s->storeAction = kGfxRTStoreActionStore;
        }
    device->SetRenderTargets(setup);
    device->ReleaseUnusedResourceVersions();
}
} // namespace metal

// ---- creation and access -------------------------------------------------------------------

GfxDeviceMetal* CreateMetalGfxDevice()
{
    metal::InitMetalSupport();
    const metal::HostFunctions& host = metal::GetMetalHostFunctions();
    // The host sets up its screen before it is asked for the Metal device.
    if (host.initMainScreenRendering != nullptr)
        host.initMainScreenRendering();
    metal::g_Device = host.getMetalDevice != nullptr ? host.getMetalDevice() : nullptr;
    // Without a Metal device creation ends here, before any programs are registered, so there is
    // nothing to undo.
    if (metal::g_Device == nullptr)
        return nullptr;
    // A copy is filled for Metal and handed to the device, which keeps it in m_Caps.
    GraphicsCaps caps = GetGraphicsCaps();
    caps.InitMetal();
    // The shader system's Metal programs are made by this device.
    RegisterMetalGpuPrograms();
    return ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(caps);
}

// Returns null for any other renderer, as well as when the Metal device cannot be made.
GfxDevice* MakeMetalGfxDevice(GfxDeviceRenderer renderer)
{
    return renderer == kGfxRendererMetal ? CreateMetalGfxDevice() : nullptr;
}

GfxDeviceMetal* GetMetalGfxDeviceCore()
{
    return s_GfxDeviceMetalCore;
}

// Returns the device in use, which need not be the core. A threaded client only records commands,
// so the real device behind it is fetched first; a device of another renderer gives null.
GfxDeviceMetalBase* GetMetalGfxDevice()
{
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && device->IsThreadedClient())
        device = GetRealGfxDevice();
    if (device == nullptr || device->GetRenderer() != kGfxRendererMetal)
        return nullptr;
    // The cast relies on the renderer test above, as the base constructor marks its devices with
    // kGfxRendererMetal.
    return static_cast<GfxDeviceMetalBase*>(device);
}

std::shared_ptr<mtl::CommandBuffer> ZeltoCurrentMTLCommandBuffer()
{
    GfxDeviceMetal* device = GetMetalGfxDeviceCore();
    // Passing true opens a command buffer when none is being recorded, so null is to be expected
    // mainly when there is no device.
    return device != nullptr ? device->GetContext().GetCommandBuffer(true) : nullptr;
}
