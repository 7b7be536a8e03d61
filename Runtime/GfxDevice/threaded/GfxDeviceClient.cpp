/*
 * Stands in for the real graphics device on the calling side. While m_Serialize is set, calls
 * become commands in a stream that a worker plays on the real device; otherwise they go straight
 * to m_Real. State, surfaces and targets are mirrored here, so callers hold client objects whose
 * real counterparts may not exist yet. Calls that need an answer publish the stream and block on
 * the worker, which a pooled or recording client cannot do. Fences, the present signal and thread
 * ownership keep the two threads in step and decide when retired client objects may be freed.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientWorkerBlockAllocator.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientForward.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBOCommands.h"
#include "Runtime/Logging/LogAssert.h"

#include <new>

namespace
{
    // Turns a client surface into the one the real device knows. Direct calls need this; commands
    // in the stream carry the client surface itself, because its link may not be filled in yet
    // when the command is written.
    RenderSurfaceBase* Real(RenderSurfaceBase* surface) { return GetRealRenderSurface(surface); }
    RenderSurfaceHandle Real(RenderSurfaceHandle surface) { return RenderSurfaceHandle(GetRealRenderSurface(surface.object)); }
}


// Builds the main client, which owns its worker. Queue and writer are made even when no thread is
// wanted, so the same object can run either way. If the thread is not asked for or fails to start,
// m_Serialize is not switched on here and calls go directly to the real device.
GfxDeviceClient::GfxDeviceClient(GfxDevice& realDevice, bool threaded, size_t queueSize)
    : GfxDevice(kMemGfxDevice)
    , m_Real(&realDevice)
    , m_OwnedWorker(new GfxDeviceWorker(realDevice, queueSize))
    , m_Worker(m_OwnedWorker.get())
    , m_Writer(new GfxCommandWriter(m_Worker->GetQueue()))
{
    SetRendererType(realDevice.GetRenderer());
    m_RealResources = GetGraphicsCaps().hasThreadSafeResourceCreation;
    // Set before Startup, so the worker thread already knows which kind of state pointer it will
    // meet when it begins to read commands.
    m_Worker->SetRealStates(m_RealResources);
    // Context 0 is the live stream and context 1 has a stream of its own for recording.
    m_Contexts[0].stream = &m_Worker->GetQueue();
    m_Contexts[1].CreateRecordingStream();
    SetThreadedClient(true);
    AdoptDynamicVBO(CreateThreadedDynamicVBO(*this));
    InitBackBufferSurfaces(true);
    if (threaded && m_Worker->Startup())
    {
        m_Threaded = true;
        m_Serialize = true;
    }
}

// Builds a pooled client: it borrows a running worker and writes into its own block stream instead
// of the worker's queue. It counts as threaded and serialized from the start, and m_Pooled bars it
// from operations that wait for the worker's reply.
GfxDeviceClient::GfxDeviceClient(GfxDeviceWorker& worker)
    : GfxDevice(kMemGfxDevice)
    , m_Real(&worker.GetRealDevice())
    , m_Worker(&worker)
    , m_PooledStream(new ThreadedBlockAllocatingBuffer())
    , m_Pooled(true)
{
    // Made in the body because it needs m_PooledStream. Members are initialised in the order of
    // their declaration, not of the list above, so here the stream surely exists.
    m_Writer.reset(new GfxCommandWriter(*m_PooledStream));
    SetRendererType(m_Real->GetRenderer());
    // As the main client of the worker decided: the worker reads the states
    // of every stream alike.
    m_RealResources = worker.HasRealStates();
    InitializeForBlockAllocator(*m_PooledStream);
    // The worker drives the real device now: no links read from here.
    InitBackBufferSurfaces(false);
    m_PooledStream->SetReadOnly(true);
    m_Contexts[0].stream = m_PooledStream.get();
    m_Contexts[1].CreateRecordingStream();
    SetThreadedClient(true);
    AdoptDynamicVBO(CreateThreadedDynamicVBO(*this));
    m_Threaded = true;
    m_Serialize = true;
}

// Order matters: shared buffers go first, then pooled clients that still point to the worker, then
// the worker thread, and last the writer and the worker object.
GfxDeviceClient::~GfxDeviceClient()
{
    // Buffers the base made through this client may be substitutes:
    // deleted while the worker still runs the deletions.
    CleanupSharedBuffers();
    DropStagedWrites();
    // A pooled client only borrows the worker, so it must neither stop it nor take the real device
    // back. It lets go of its writer while the stream that writer was built on still exists.
    if (m_Pooled)
    {
        m_Writer.reset();
        return;
    }
    // Pooled clients of this worker go before it.
    GetGfxDeviceClientPool().ReleaseClientsOf(*m_Worker);
    if (m_Threaded)
    {
        m_Writer->Quit();
        m_Worker->WaitForSignal();
        m_Worker->Shutdown();
        m_Real->AcquireThreadOwnership();
    }
    // The worker has stopped by now, or never ran, so no queued command can still name these
    // surfaces.
    FreeRetiredSurfaces();
    // The writer was built on the worker's queue, so it goes before the worker that holds the
    // queue.
    m_Writer.reset();
    m_OwnedWorker.reset();
}

// Stops the worker but keeps the client usable: with both flags cleared, later calls run directly
// on the calling thread. Does nothing for a client that is not threaded, and nothing for a pooled
// one, whose worker belongs to another client.
void GfxDeviceClient::ShutdownWorkerThread()
{
    if (!m_Threaded || m_Pooled)
        return;
    // With a count above zero the worker gave up the device in AcquireThreadOwnership already, so
    // the handshake is needed only at zero.
    if (m_OwnershipCount == 0)
    {
        m_Writer->AcquireThreadOwnership();
        m_Worker->WaitForSignal();
    }
    m_Writer->Quit();
    m_Worker->WaitForSignal();
    m_Worker->Shutdown();
    m_Real->AcquireThreadOwnership();
    m_Threaded = false;
    m_Serialize = false;
    // Ownership and a pending present make sense only against a running worker. A flag left set
    // would make the next WaitForPendingPresent wait on a thread that has ended.
    m_OwnershipCount = 0;
    m_PresentPending = false;
    FreeRetiredSurfaces();
}

// Guards the operations that need a reply. Commands in a recording or a pooled stream are played
// later, so waiting for their answer now could block for ever. It reports the refused operation by
// name, and the caller must then return without writing its command.
bool GfxDeviceClient::CanWaitForWorker(const char* operation)
{
    if (!m_Pooled && m_RecordingDepth == 0)
        return true;
    ErrorStringMsg("%s cannot be recorded into a display list or a pooled stream: nothing was done", operation);
    return false;
}

// Writes no command itself: the caller must have put its command into the stream first. Publishing
// comes before the wait, since the worker cannot answer a command it has not been shown.
void GfxDeviceClient::WritePublishAndWait()
{
    m_Writer->Publish();
    m_Worker->WaitForSignal();
}

// ---- state ---------------------------------------------------------------------------------

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    CLIENT_FORWARD(InvalidateState());
}

void GfxDeviceClient::SetMaxBufferedFrames(int count)
{
    GfxDevice::SetMaxBufferedFrames(count);
    CLIENT_FORWARD(SetMaxBufferedFrames(count));
}

// While statistics are gathered, marks just the targets this clear touches: a colour-only clear
// leaves the depth surface's tracking as it was, and either the depth or the stencil flag marks
// the depth surface.
void GfxDeviceClient::Clear(GfxClearFlags clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    if (m_GatheringStats)
    {
        if ((clearFlags & kGfxClearColor) != 0)
            for (int i = 0; i < m_ActiveCount && i < 8; ++i)
                if (m_ActiveColor[i] != nullptr)
                    m_ActiveColor[i]->resolveTracking = kResolveTrackingCleared;
        if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) != 0 && m_ActiveDepth != nullptr)
            m_ActiveDepth->resolveTracking = kResolveTrackingCleared;
    }
    CLIENT_FORWARD(Clear(clearFlags, color, depth, stencil));
}

void GfxDeviceClient::SetActiveTargetsTracking(uint32_t state)
{
    // m_ActiveCount is taken unclamped from the target setup, so the second condition keeps the
    // index inside the eight slots.
    for (int i = 0; i < m_ActiveCount && i < 8; ++i)
        if (m_ActiveColor[i] != nullptr)
            m_ActiveColor[i]->resolveTracking = state;
    if (m_ActiveDepth != nullptr)
        m_ActiveDepth->resolveTracking = state;
}

void GfxDeviceClient::ResetBackBufferTracking()
{
    m_ClientBackColor.resolveTracking = kResolveTrackingNone;
    m_ClientBackDepth.resolveTracking = kResolveTrackingNone;
}

// Marks the bound targets as drawn into, which SetRenderTargetsImpl looks at when they are
// unbound. It must run before the draw is forwarded, while the active targets are still those of
// this draw.
void GfxDeviceClient::BeforeDrawCall()
{
    if (m_GatheringStats)
        SetActiveTargetsTracking(kResolveTrackingDrawn);
}

// Back to no tracking, so SetRenderTargetsImpl will not mark these targets as replaced when they
// are unbound, unless a later draw or clear marks them again.
void GfxDeviceClient::IgnoreNextUnresolveOnCurrentRenderTarget() { SetActiveTargetsTracking(kResolveTrackingNone); }

void GfxDeviceClient::IgnoreNextUnresolveOnRS(RenderSurfaceHandle surface)
{
    if (surface.object != nullptr)
        surface.object->resolveTracking = kResolveTrackingNone;
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool enable)
{
    // Compares with the client's own copy, which is up to date even while earlier commands are
    // still queued. An unchanged value costs no command.
    if (enable == GetInvertProjectionMatrix())
        return;
    GfxDevice::SetInvertProjectionMatrix(enable);
    CLIENT_FORWARD(SetInvertProjectionMatrix(enable));
}

// Returns the one mirror kept for a description, adding it on first use. Its address goes both to
// the caller and into the stream, so the map must not move its elements or drop them while either
// may use it.
template<class Mirror, class Desc, class Map>
Mirror* GfxDeviceClient::FindOrCreateState(Map& map, const Desc& desc, GfxCommand command)
{
    auto found = map.find(desc);
    if (found != map.end())
        return &found->second;
    Mirror& mirror = map.emplace(desc, Mirror(desc)).first->second;
    // Only a new mirror is announced, so asking again for the same description queues nothing.
    // Outside serialized mode the real state is filled in by the Create method that called this.
    if (m_Serialize)
    {
        m_Writer->PutCommand(command);
        m_Writer->PutPointer(&mirror);
        m_Writer->Publish();
    }
    return &mirror;
}

// A device that creates states on any thread creates them here (it keeps
// one object per description itself); otherwise the client's substitute.
#define CLIENT_CREATE_STATE(Kind, Map)                                                                   \
    Device##Kind##State* GfxDeviceClient::Create##Kind##State(const Gfx##Kind##State& state)             \
    {                                                                                                   \
        if (m_RealResources)                                                                            \
            return m_Real->Create##Kind##State(state);                                                  \
        auto* m = FindOrCreateState<ClientDevice##Kind##State>(Map, state, kGfxCmd_Create##Kind##State); \
        if (!m_Serialize && m->real == nullptr)                                                         \
            m->real = m_Real->Create##Kind##State(m->desc);                                             \
        return reinterpret_cast<Device##Kind##State*>(m);                                               \
    }
// Each expansion returns either a real state, when m_RealResources is set, or a mirror cast to the
// same pointer type. The pointer alone does not tell which, so the flag must not change once
// states have been handed out.
CLIENT_CREATE_STATE(Blend, m_BlendStates)
CLIENT_CREATE_STATE(Depth, m_DepthStates)
CLIENT_CREATE_STATE(Stencil, m_StencilStates)
CLIENT_CREATE_STATE(Raster, m_RasterStates)
#undef CLIENT_CREATE_STATE

template<class Mirror, class State>
const State* GfxDeviceClient::RealState(const State* state) const
{
    // Null passes through, as does a pointer that is already real. Otherwise the pointer is a
    // mirror in disguise, and Mirror must be the type it was created with, or the cast reads the
    // wrong object.
    return state == nullptr || m_RealResources ? state : reinterpret_cast<const Mirror*>(state)->real;
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    // The stream carries the pointer as the caller holds it, because a mirror's real state may not
    // be made yet. Only the direct path looks it up here. The raster, depth and stencil setters do
    // the same.
    if (m_Serialize)
        m_Writer->SetBlendState(state);
    else
        m_Real->SetBlendState(RealState<ClientDeviceBlendState>(state));
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (m_Serialize)
        m_Writer->SetRasterState(state);
    else
        m_Real->SetRasterState(RealState<ClientDeviceRasterState>(state));
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (m_Serialize)
        m_Writer->SetDepthState(state);
    else
        m_Real->SetDepthState(RealState<ClientDeviceDepthState>(state));
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (m_Serialize)
        m_Writer->SetStencilState(state, stencilRef);
    else
        m_Real->SetStencilState(RealState<ClientDeviceStencilState>(state), stencilRef);
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    CLIENT_FORWARD(SetSRGBWrite(enable));
}

void GfxDeviceClient::SetUserBackfaceMode(bool enable)
{
    SetUserBackfaceFlag(enable);
    CLIENT_FORWARD(SetUserBackfaceMode(enable));
}

void GfxDeviceClient::SetForceCullMode(CullMode mode)
{
    SetForceCullModeValue(mode);
    CLIENT_FORWARD(SetForceCullMode(mode));
}

void GfxDeviceClient::SetWireframe(bool wire)
{
    m_Wireframe = wire;
    CLIENT_FORWARD(SetWireframe(wire));
}

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    CLIENT_FORWARD(SetWorldMatrix(matrix));
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    CLIENT_FORWARD(SetViewMatrix(matrix));
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    CLIENT_FORWARD(SetProjectionMatrix(matrix));
}

void GfxDeviceClient::SetBackfaceMode(bool backface) { CLIENT_FORWARD(SetBackfaceMode(backface)); }

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    CLIENT_FORWARD(SetViewport(rect));
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    // Scissor state and rectangle are kept here as well as forwarded. DisableScissor clears the
    // flag but leaves the last rectangle in place.
    m_ScissorEnabled = true;
    m_Scissor = rect;
    CLIENT_FORWARD(SetScissorRect(rect));
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorEnabled = false;
    CLIENT_FORWARD(DisableScissor());
}

void GfxDeviceClient::SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) { CLIENT_FORWARD(SetTextures(shaderType, count, textures)); }

void GfxDeviceClient::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    CLIENT_FORWARD(SetTextureSamplingParams(texture, params));
}

bool GfxDeviceClient::IsShaderActive(ShaderType type) const
{
    // The range test comes first, so a negative or too large type answers false instead of
    // indexing outside the array. The answer comes from the current context, without asking the
    // worker.
    return type >= 0 && type < kShaderTypeCount && m_CurrentContext->shadersActive[type];
}

void GfxDeviceClient::DestroySubProgram(SubProgram* subProgram)
{
    MarkNotReusable();
    CLIENT_FORWARD(DestroySubProgram(subProgram));
    // The caller frees the sub-program, its parameters with it, as soon as
    // this returns, while queued shader set-ups may still name them: wait
    // until the worker is past them. A recording or a pooled stream is not
    // played now, so nothing can be waited for there.
    if (m_Serialize && !m_Pooled && m_RecordingDepth == 0)
    {
        const uint32_t fence = InsertCPUFence();
        WaitOnCPUFence(fence);
    }
}

// ---- draws (buffers: GfxDeviceClientBuffers.cpp) ---------------------------------------------

void GfxDeviceClient::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    BeforeDrawCall();
    CLIENT_FORWARD(DrawNullGeometry(topology, vertexCount, instanceCount));
}

// ---- surfaces and targets ------------------------------------------------------------------

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    // An index outside the eight slots yields an empty handle.
    return index >= 0 && index < 8 ? RenderSurfaceHandle(m_ActiveColor[index]) : RenderSurfaceHandle();
}

size_t GfxDeviceClient::RenderSurfaceStructMemorySize(bool colorSurface)
{
    (void)colorSurface;
    // Colour and depth surfaces have the same size here, since AllocRenderSurface makes a
    // RenderSurfaceBase for both.
    return sizeof(RenderSurfaceBase);
}

// The caller gets a client wrapper at once. When serialized, its link to the real surface is still
// unset on return, so code on this side must not rely on wrapped; in direct mode it is set before
// returning.
RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    RenderSurfaceBase* surface = new RenderSurfaceBase();
    surface->colorSurface = colorSurface;
    surface->wrapper = true;
    if (m_Serialize)
        m_Writer->AllocRenderSurface(surface, colorSurface);
    else
        surface->wrapped = m_Real->AllocRenderSurface(colorSurface);
    return surface;
}

// Queued commands may still name the wrapper, so in serialized mode it is only retired. It is
// deleted once the worker is known to be past it: after a present wait, after FinishRendering, or
// when the worker has stopped.
void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (m_Serialize)
    {
        m_Writer->DeallocRenderSurface(surface);
        m_RetiredSurfaces.push_back(surface);
        return;
    }
    m_Real->DeallocRenderSurface(Real(surface));
    delete surface;
}

// Frees both lists, so it may be called only when the worker has played everything written so far
// or no longer runs.
void GfxDeviceClient::FreeRetiredSurfaces()
{
    for (std::vector<RenderSurfaceBase*>* list : {&m_RetiredBeforePresent, &m_RetiredSurfaces})
    {
        for (RenderSurfaceBase* s : *list)
            delete s;
        list->clear();
    }
}

// The narrower form for a present wait: surfaces in m_RetiredSurfaces were retired after the
// signalling present, and commands naming them may still be queued.
void GfxDeviceClient::FreeSurfacesRetiredBeforePresent()
{
    for (RenderSurfaceBase* s : m_RetiredBeforePresent)
        delete s;
    m_RetiredBeforePresent.clear();
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    // The assignment below copies the whole structure, link included. Saving these two fields
    // keeps each wrapper tied to its own real surface: copying A, linked to a, into B, linked to
    // b, leaves B linked to b.
    RenderSurfaceBase* link = destination->wrapped;
    const bool wrapper = destination->wrapper;
    *destination = *source;
    destination->wrapped = link;
    destination->wrapper = wrapper;
    CLIENT_FORWARD(CopyRenderSurfaceDesc(m_Serialize ? destination : Real(destination), m_Serialize ? source : GetRealRenderSurface(source)));
}

namespace
{
    // The description the caller set on the client surface, copied into the
    // real surface before the real device creates it.
    void CopyDescToReal(RenderSurfaceBase* surface)
    {
        RenderSurfaceBase* real = surface->wrapped;
        if (real == nullptr)
            return;
        *real = *surface;
        // The copy brought over the client's wrapper mark, link and resolve surface. A real
        // surface wraps nothing, and its resolve surface must be a real one too.
        real->wrapper = false;
        real->wrapped = nullptr;
        real->resolveSurface = GetRealRenderSurface(surface->resolveSurface);
    }
}

// Tells whether the worker managed to create the surface. Where no wait is possible it returns
// true, which then means queued, not created. If the failure flag was set before the request, it
// says nothing about this attempt, so that case also counts as success.
bool GfxDeviceClient::WaitForSurfaceCreation(RenderSurfaceBase* surface, bool flaggedBefore)
{
    // A recording or a pooled stream runs later: nothing to wait for.
    if (!m_Threaded || m_Pooled || m_RecordingDepth != 0)
        return true;
    // The worker marks a surface it could not create; the fence orders its
    // write before this read.
    const uint32_t fence = InsertCPUFence();
    m_Writer->Publish();
    WaitOnCPUFence(fence);
    return flaggedBefore || (surface->flags & kSurfaceCreateNeverUsed) == 0;
}

bool GfxDeviceClient::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, GraphicsFormat format)
{
    if (surface == nullptr)
        return false;
    // Runs on the calling thread in both modes, and before the description is copied or the
    // command written, so that what follows sees the surface with its texture id.
    m_Real->CreateTextureIdIfNeeded(surface);
    if (m_Serialize)
    {
        // Read before the command is written: after that the worker may set the flag at any
        // moment, and an old mark could not be told from a new one.
        const bool flagged = (surface->flags & kSurfaceCreateNeverUsed) != 0;
        m_Writer->CreateColorRenderSurfacePlatform(surface, format);
        return WaitForSurfaceCreation(surface, flagged);
    }
    CopyDescToReal(surface);
    return surface->wrapped != nullptr && m_Real->CreateColorRenderSurfacePlatform(surface->wrapped, format);
}

bool GfxDeviceClient::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, DepthBufferFormat format)
{
    if (surface == nullptr)
        return false;
    m_Real->CreateTextureIdIfNeeded(surface);
    if (m_Serialize)
    {
        const bool flagged = (surface->flags & kSurfaceCreateNeverUsed) != 0;
        m_Writer->CreateDepthRenderSurfacePlatform(surface, format);
        return WaitForSurfaceCreation(surface, flagged);
    }
    CopyDescToReal(surface);
    return surface->wrapped != nullptr && m_Real->CreateDepthRenderSurfacePlatform(surface->wrapped, format);
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (m_Serialize)
        m_Writer->DestroyRenderSurfacePlatform(surface);
    else if (Real(surface) != nullptr)
        m_Real->DestroyRenderSurfacePlatform(Real(surface));
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceHandle source, RenderSurfaceHandle destination)
{
    if (m_Serialize)
        m_Writer->ResolveColorSurface(source, destination);
    else
        m_Real->ResolveColorSurface(Real(source), Real(destination));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceHandle& surface)
{
    if (surface.object == nullptr)
        return;
    // The client's copy is updated at once in both modes, so the discarded contents are not
    // tracked as an unresolved clear or draw when the target is replaced.
    surface.object->loadAction = kGfxRTLoadActionDontCare;
    surface.object->resolveTracking = kResolveTrackingNone;
    if (m_Serialize)
        m_Writer->DiscardContents(surface);
    else
    {
        // A named local is needed because DiscardContents takes its handle by non-const reference.
        RenderSurfaceHandle real = Real(surface);
        m_Real->DiscardContents(real);
    }
}

// Updates the client's view of the bound targets first, then queues the setup or translates it for
// the real device.
void GfxDeviceClient::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    // Must run before the slots are overwritten below. Going from colours A and B to A alone, slot
    // 1 compares B with null, so B is marked replaced if it was cleared or drawn into, while A
    // keeps its state.
    if (m_GatheringStats)
    {
        // A target that was cleared or drawn into and is no longer bound in
        // its slot.
        for (int i = 0; i < 8; ++i)
        {
            RenderSurfaceBase* old = m_ActiveColor[i];
            RenderSurfaceBase* next = i < static_cast<int>(setup.colorCount) ? setup.color[i].object : nullptr;
            if (old != nullptr && old != next && old->resolveTracking != kResolveTrackingNone)
                old->resolveTracking = kResolveTrackingReplaced;
        }
        if (m_ActiveDepth != nullptr && m_ActiveDepth != setup.depth.object && m_ActiveDepth->resolveTracking != kResolveTrackingNone)
            m_ActiveDepth->resolveTracking = kResolveTrackingReplaced;
    }
    for (int i = 0; i < 8; ++i)
        m_ActiveColor[i] = i < static_cast<int>(setup.colorCount) ? setup.color[i].object : nullptr;
    m_ActiveDepth = setup.depth.object;
    m_ActiveCount = static_cast<int>(setup.colorCount);
    // A size mismatch is only reported; the targets are set all the same. A back buffer in slot 0
    // is exempt from the test.
    if (m_ActiveColor[0] != nullptr && !m_ActiveColor[0]->backBuffer && m_ActiveDepth != nullptr &&
        (m_ActiveColor[0]->width != m_ActiveDepth->width || m_ActiveColor[0]->height != m_ActiveDepth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (m_Serialize)
    {
        m_Writer->SetRenderTargets(setup);
        m_Writer->Publish();
        return;
    }
    // The real device must not see client surfaces, so each one is replaced in a copy of the
    // setup. Resolve links are refreshed at every binding, as they may have changed since the
    // surface was created. A target without a real surface becomes the real device's back buffer.
    GfxRenderTargetSetup real = setup;
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceBase* r = Real(setup.color[i].object);
        if (r != nullptr)
            r->resolveSurface = Real(setup.color[i].object->resolveSurface);
        real.color[i] = r != nullptr ? RenderSurfaceHandle(r) : m_Real->GetBackBufferColorSurface();
    }
    RenderSurfaceBase* d = Real(setup.depth.object);
    if (d != nullptr)
        d->resolveSurface = Real(setup.depth.object->resolveSurface);
    real.depth = d != nullptr ? RenderSurfaceHandle(d) : m_Real->GetBackBufferDepthSurface();
    m_Real->SetRenderTargets(real);
}

// ---- textures ------------------------------------------------------------------------------

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize, int width, int height, GraphicsFormat format,
                                      int mipCount, TextureUploadFlags uploadFlags, TextureUsageMode usageMode)
{
    // An upload changes a resource rather than just drawing with it, so a recording that contains
    // one is marked as not reusable.
    MarkNotReusable();
    CLIENT_FORWARD(UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags, usageMode));
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int dataSize, int mipLevel, int x, int y, int width, int height,
                                             GraphicsFormat format, TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTextureSubData2D(texture, data, dataSize, mipLevel, x, y, width, height, format, uploadFlags));
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize, int size, GraphicsFormat format, int mipCount,
                                        TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTextureCube(texture, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags));
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height, int depth, GraphicsFormat format,
                                      int mipCount, TextureUploadFlags uploadFlags)
{
    MarkNotReusable();
    CLIENT_FORWARD(UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags));
}

void GfxDeviceClient::DeleteTexture(TextureID texture) { CLIENT_FORWARD(DeleteTexture(texture)); }

// ---- frames, fences, synchronous operations, ownership ------------------------------------------

void GfxDeviceClient::WaitForPendingPresent()
{
    if (!m_PresentPending)
        return;
    m_Worker->WaitForPresent();
    m_PresentPending = false;
    // The worker is past every command written before the present it
    // signalled, not past those written since.
    FreeSurfacesRetiredBeforePresent();
}

void GfxDeviceClient::BeginFrame()
{
    SetInsideFrame(true);
    if (m_Serialize)
    {
        // The wait comes before the new frame's first command, which keeps the client from running
        // ever further ahead of the worker.
        WaitForPendingPresent();
        m_Writer->BeginFrame();
    }
    else
        m_Real->BeginFrame();
}

void GfxDeviceClient::EndFrame()
{
    // An EndFrame without a matching BeginFrame is dropped and nothing is forwarded.
    if (!IsInsideFrame())
        return;
    SetInsideFrame(false);
    CLIENT_FORWARD(EndFrame());
}

void GfxDeviceClient::PresentFrame(ShaderChannelMask channels)
{
    ResetBackBufferTracking();
    if (m_Serialize)
    {
        // Of several presents without a BeginFrame between them, only the first asks for a signal,
        // which matches the single wait that follows. Two in a row pass true and then false, and
        // surfaces retired between them stay in m_RetiredSurfaces for a later round.
        const bool wasPending = m_PresentPending;
        m_PresentPending = true;
        ++m_PresentCount;
        // Only this present signals the wait of the next frame start: what
        // was retired before it may go then.
        if (!wasPending)
        {
            m_RetiredBeforePresent.insert(m_RetiredBeforePresent.end(), m_RetiredSurfaces.begin(), m_RetiredSurfaces.end());
            m_RetiredSurfaces.clear();
        }
        m_Writer->PresentFrame(!wasPending, static_cast<uint32_t>(channels), m_PresentCount);
        m_Writer->Publish();
    }
    else if (static_cast<uint32_t>(channels) == 0xFFFFFFFFu)
        m_Real->PresentFrame();
    else
        m_Real->PresentFrame(channels);
}

void GfxDeviceClient::FinishRendering()
{
    if (!m_Serialize)
    {
        m_Real->FinishRendering();
        return;
    }
    if (!CanWaitForWorker("FinishRendering"))
        return;
    m_Writer->FinishRendering();
    m_Worker->WaitForSignal();
    // The worker has played everything written so far.
    FreeRetiredSurfaces();
}

// Returns the number that stands for this point in the stream. Numbers follow the order in which
// fences are written, and zero is skipped on wrap-around: after 0xFFFFFFFF comes 1. Zero is
// returned when there is no worker thread.
uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    m_Writer->InsertCPUFence();
    if (++m_LastCPUFence == 0)
        ++m_LastCPUFence;
    return m_LastCPUFence;
}

bool GfxDeviceClient::IsCPUFencePassed(uint32_t fence) const { return !m_Threaded || m_Worker->IsCPUFencePassed(fence); }

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded)
        return;
    // The signed difference keeps the order right across wrap-around. With 3 as the last fence, 5
    // gives 2 and is refused, since waiting for a fence never written would not end; with 1 as the
    // last, 0xFFFFFFFF gives -2 and is waited for.
    if (static_cast<int32_t>(fence - m_LastCPUFence) > 0)
    {
        ErrorString("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitOnCPUFence(fence);
}

// Moves the real device to the calling thread, after which calls run directly. Calls nest: the
// first, taking the count from 0 to 1, does the hand-over and a second only counts.
void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    // The hand-over waits for the worker's reply, which a pooled stream or a
    // recording cannot get now; and another thread's synchronous call may be
    // waiting for a reply of the worker at the same time.
    if (m_OwnershipCount == 0 && !CanWaitForWorker("AcquireThreadOwnership"))
        return;
    if (m_OwnershipCount++ != 0)
        return;
    // The worker must have let go before this thread takes the device, and m_Serialize is cleared
    // last, so no direct call is made until the device belongs to this thread.
    m_Writer->AcquireThreadOwnership();
    m_Worker->WaitForSignal();
    m_Real->AcquireThreadOwnership();
    RecordRealGfxDeviceOwner(*m_Real);
    m_Serialize = false;
}

// Gives the device back when the outermost acquisition ends: with a count of 2 the first release
// only counts down and the second hands over.
void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (m_OwnershipCount <= 0)
    {
        // Where the acquisition was refused, so is its release.
        if (CanWaitForWorker("ReleaseThreadOwnership"))
            ErrorString("ReleaseThreadOwnership: the device is not owned by the calling thread");
        return;
    }
    if (--m_OwnershipCount != 0)
        return;
    // The mirror image of acquiring: this thread lets go first, then the command tells the worker
    // to take the device, and the wait makes sure it has before the caller goes on.
    m_Real->ReleaseThreadOwnership();
    m_Serialize = true;
    m_Writer->ReleaseThreadOwnership();
    m_Worker->WaitForSignal();
}

bool GfxDeviceClient::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    if (!m_Serialize)
        return m_Real->CaptureScreenshot(left, bottom, width, height, rgba32);
    // The worker writes the answer here and then replies; the wait keeps
    // both this byte and the caller's pixels alive until it has.
    if (!CanWaitForWorker("CaptureScreenshot"))
        return false;
    uint8_t result = 0;
    m_Writer->CaptureScreenshot(left, bottom, width, height, rgba32, &result);
    WritePublishAndWait();
    return result != 0;
}

bool GfxDeviceClient::BlitTexture(TextureID source)
{
    // Like a copy, a blit's result cannot be replayed from a recording.
    MarkNotReusable();
    if (!m_Serialize)
        return m_Real->BlitTexture(source);
    if (!CanWaitForWorker("BlitTexture"))
        return false;
    // The worker answers through this local's address, so the function must not return before the
    // wait below has ended.
    uint8_t result = 0;
    m_Writer->BlitTexture(source, &result);
    WritePublishAndWait();
    return result != 0;
}

bool GfxDeviceClient::CanCopyTextureImage(TextureID source, RenderSurfaceHandle target)
{
    // Answers false in serialized mode, as CopyTextureImage does, so callers have to take another
    // route there.
    return !m_Serialize && m_Real->CanCopyTextureImage(source, RenderSurfaceHandle(GetRealRenderSurface(target.object)));
}

bool GfxDeviceClient::CopyTextureImage(TextureID source, bool flipRows)
{
    MarkNotReusable();
    return !m_Serialize && m_Real->CopyTextureImage(source, flipRows);
}

GraphicsFormat GfxDeviceClient::GetBackBufferCopyFormat(int width, int height)
{
    // Through the render worker no copy is offered, so no order helps.
    return m_Serialize ? GraphicsFormat(0) /* kFormatNone */ : m_Real->GetBackBufferCopyFormat(width, height);
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY)
{
    if (!m_Serialize)
        return m_Real->ReadbackImage(image, left, bottom, width, height, destX, destY);
    if (!CanWaitForWorker("ReadbackImage"))
        return false;
    uint8_t result = 0;
    // The stream refers to the caller's image and to the local result, and the wait below keeps
    // both in place until the worker has replied.
    m_Writer->ReadbackImage(image, left, bottom, width, height, destX, destY, &result);
    WritePublishAndWait();
    return result != 0;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height)
{
    if (m_Serialize)
        m_Writer->GrabIntoRenderTexture(color, depth, x, y, width, height);
    else
        m_Real->GrabIntoRenderTexture(Real(color), Real(depth), x, y, width, height);
    // The surface now holds the grabbed pixels, so its next use as a target should load them
    // rather than throw them away.
    if (color.object != nullptr)
        color.object->loadAction = kGfxRTLoadActionLoad;
}

// ---- present callbacks ---------------------------------------------------------------------

void GfxDeviceClient::SubmitPresentFrameCallbacks()
{
    if (!m_Serialize)
    {
        // The callbacks are registered with this device, not the real one.
        GfxDevice::SubmitPresentFrameCallbacks();
        return;
    }
    if (m_PresentFrameCallbacks.empty())
        return;
    // In serialized mode a callback is called here first, marked as the main-thread call, and the
    // list is then written for the render side.
    for (PresentFrameCallback callback : m_PresentFrameCallbacks)
        callback(*this, kGfxDeviceCallbackMainThread);
    // The layout is the command, a 64-bit count and that many pointers; the reader must take them
    // in the same order. The list as it stands now travels with the command, so later changes to
    // it do not affect this submission.
    m_Writer->PutCommand(kGfxCmd_SubmitPresentFrameCallbacks);
    m_Writer->PutU64(m_PresentFrameCallbacks.size());
    for (PresentFrameCallback callback : m_PresentFrameCallbacks)
        m_Writer->PutPointer(reinterpret_cast<const void*>(callback));
    m_Writer->Publish();
}

// In direct mode the callback runs once, marked as the render-thread call. In serialized mode it
// runs here as the main-thread call and is then queued, so it must cope with being called for both
// events.
void GfxDeviceClient::ExecuteCallback(PresentFrameCallback callback)
{
    if (callback == nullptr)
        return;
    if (!m_Serialize)
    {
        callback(*this, kGfxDeviceCallbackRenderThread);
        return;
    }
    callback(*this, kGfxDeviceCallbackMainThread);
    m_Writer->ExecuteCallback(callback);
}
