/*
 * Keeps a list of command buffers per render event, with a parallel list of masks, and runs the
 * matching entries when a caller executes that event. Entry i of an event's buffer list belongs to
 * entry i of its mask list, so both are changed together. Everything done to a buffer itself
 * (reference counting, copying, execution) goes through one process-wide table of function
 * pointers shared by all contexts. That table has to be set before buffers are added and kept
 * while they are held, because a reference taken through one table is given back through whichever
 * is current.
 */
#include "Runtime/Camera/RenderEventsContext.h"

#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Graphics/GPUFencePool.h"

namespace
{
    // Entries may be null, so each use tests its pointer first and skips the operation or takes a
    // default.
    CommandBufferServices s_Services;

    // Indexed directly by event number, so the order here must match the camera event enumeration
    // and the marker table below.
    const char* const kCameraEventNames[kRenderCameraEventCount] = {
        "BeforeDepthTexture", "AfterDepthTexture", "BeforeDepthNormalsTexture", "AfterDepthNormalsTexture", "BeforeGBuffer",
        "AfterGBuffer", "BeforeLighting", "AfterLighting", "BeforeFinalPass", "AfterFinalPass", "BeforeForwardOpaque",
        "AfterForwardOpaque", "BeforeImageEffectsOpaque", "AfterImageEffectsOpaque", "BeforeSkybox", "AfterSkybox",
        "BeforeForwardAlpha", "AfterForwardAlpha", "BeforeImageEffects", "AfterImageEffects", "AfterEverything",
        "BeforeReflections", "AfterReflections", "BeforeHaloAndLensFlares", "AfterHaloAndLensFlares",
    };
    const char* const kLightEventNames[kRenderLightEventCount] = {
        "BeforeShadowMap", "AfterShadowMap", "BeforeScreenspaceMask", "AfterScreenspaceMask", "BeforeShadowMapPass", "AfterShadowMapPass",
    };

    // Constructed once at start-up (static initialisation), category 0, flags 8.
    profiling::Marker s_CameraEventMarkers[kRenderCameraEventCount] = {
        {0, "CommandBuffer.BeforeDepthTexture", 8}, {0, "CommandBuffer.AfterDepthTexture", 8},
        {0, "CommandBuffer.BeforeDepthNormalsTexture", 8}, {0, "CommandBuffer.AfterDepthNormalsTexture", 8},
        {0, "CommandBuffer.BeforeGBuffer", 8}, {0, "CommandBuffer.AfterGBuffer", 8},
        {0, "CommandBuffer.BeforeLighting", 8}, {0, "CommandBuffer.AfterLighting", 8},
        {0, "CommandBuffer.BeforeFinalPass", 8}, {0, "CommandBuffer.AfterFinalPass", 8},
        {0, "CommandBuffer.BeforeForwardOpaque", 8}, {0, "CommandBuffer.AfterForwardOpaque", 8},
        {0, "CommandBuffer.BeforeImageEffectsOpaque", 8}, {0, "CommandBuffer.AfterImageEffectsOpaque", 8},
        {0, "CommandBuffer.BeforeSkybox", 8}, {0, "CommandBuffer.AfterSkybox", 8},
        {0, "CommandBuffer.BeforeForwardAlpha", 8}, {0, "CommandBuffer.AfterForwardAlpha", 8},
        {0, "CommandBuffer.BeforeImageEffects", 8}, {0, "CommandBuffer.AfterImageEffects", 8},
        {0, "CommandBuffer.AfterEverything", 8}, {0, "CommandBuffer.BeforeReflections", 8},
        {0, "CommandBuffer.AfterReflections", 8}, {0, "CommandBuffer.BeforeHaloAndLensFlares", 8},
        {0, "CommandBuffer.AfterHaloAndLensFlares", 8},
    };
    profiling::Marker s_LightEventMarkers[kRenderLightEventCount] = {
        {0, "CommandBuffer.BeforeShadowMap", 8}, {0, "CommandBuffer.AfterShadowMap", 8},
        {0, "CommandBuffer.BeforeScreenspaceMask", 8}, {0, "CommandBuffer.AfterScreenspaceMask", 8},
        {0, "CommandBuffer.BeforeShadowMapPass", 8}, {0, "CommandBuffer.AfterShadowMapPass", 8},
    };

    // Gives back the one reference a list entry held; without a release service nothing happens.
    void ReleaseBuffer(RenderingCommandBuffer* buffer)
    {
        if (buffer != nullptr && s_Services.release != nullptr)
            s_Services.release(*buffer);
    }
}

profiling::Marker* const kProfilerBlocksForRenderCameraEvents[kRenderCameraEventCount] = {
    &s_CameraEventMarkers[0], &s_CameraEventMarkers[1], &s_CameraEventMarkers[2], &s_CameraEventMarkers[3], &s_CameraEventMarkers[4],
    &s_CameraEventMarkers[5], &s_CameraEventMarkers[6], &s_CameraEventMarkers[7], &s_CameraEventMarkers[8], &s_CameraEventMarkers[9],
    &s_CameraEventMarkers[10], &s_CameraEventMarkers[11], &s_CameraEventMarkers[12], &s_CameraEventMarkers[13], &s_CameraEventMarkers[14],
    &s_CameraEventMarkers[15], &s_CameraEventMarkers[16], &s_CameraEventMarkers[17], &s_CameraEventMarkers[18], &s_CameraEventMarkers[19],
    &s_CameraEventMarkers[20], &s_CameraEventMarkers[21], &s_CameraEventMarkers[22], &s_CameraEventMarkers[23], &s_CameraEventMarkers[24],
};
profiling::Marker* const kProfilerBlocksForRenderLightEvents[kRenderLightEventCount] = {
    &s_LightEventMarkers[0], &s_LightEventMarkers[1], &s_LightEventMarkers[2],
    &s_LightEventMarkers[3], &s_LightEventMarkers[4], &s_LightEventMarkers[5],
};

// An out-of-range event gives an empty string, never null, so the result can be printed unchecked.
const char* GetRenderCameraEventName(int event)
{
    return event >= 0 && event < kRenderCameraEventCount ? kCameraEventNames[event] : "";
}

const char* GetRenderLightEventName(int event)
{
    return event >= 0 && event < kRenderLightEventCount ? kLightEventNames[event] : "";
}

void SetCommandBufferServices(const CommandBufferServices& services) { s_Services = services; }
const CommandBufferServices& GetCommandBufferServices() { return s_Services; }

// A zero or negative count leaves both arrays null and m_EventCount 0; the range checks and loops
// elsewhere then never touch them.
RenderEventsContext::RenderEventsContext(MemLabelId label, int eventCount)
    : m_Label(label), m_EventCount(eventCount > 0 ? eventCount : 0), m_Buffers(nullptr), m_Masks(nullptr)
{
    if (m_EventCount == 0)
        return;
    m_Buffers = static_cast<BufferList*>(ZELTO_MALLOC_ALIGNED(m_Label, sizeof(BufferList) * size_t(m_EventCount), alignof(BufferList)));
    m_Masks = static_cast<MaskList*>(ZELTO_MALLOC_ALIGNED(m_Label, sizeof(MaskList) * size_t(m_EventCount), alignof(MaskList)));
    for (int i = 0; i < m_EventCount; ++i)
    {
        // The arrays are raw memory, so each list is constructed in place, which also lets it take
        // the context's label.
        new (&m_Buffers[i]) BufferList(m_Label);
        new (&m_Masks[i]) MaskList(m_Label);
    }
}

// Delegates first, so the lists exist before the body fills them. Event count and label come from
// the source; the buffers are deep copies.
RenderEventsContext::RenderEventsContext(const RenderEventsContext& other) : RenderEventsContext(other.m_Label, other.m_EventCount)
{
    for (int e = 0; e < m_EventCount; ++e)
    {
        const BufferList& source = other.m_Buffers[e];
        for (size_t i = 0; i < source.size(); ++i)
        {
            RenderingCommandBuffer* copy = s_Services.deepCopy != nullptr && source[i] != nullptr ? s_Services.deepCopy(*source[i], m_Label) : nullptr;
            // Without a way to copy, a copy would share the source's buffer
            // and a change through it would reach the source: leave it out.
            if (copy == nullptr)
                continue;
            // Stored without an addRef, yet released on removal like any other entry, so deepCopy
            // has to return a buffer that already carries one reference for this list.
            m_Buffers[e].push_back(copy);
            m_Masks[e].push_back(other.m_Masks[e][i]);
        }
    }
}

// The order matters: buffers are released while the lists are still alive, then the lists are
// destroyed by hand because they were built with placement new, and only then is their memory
// freed.
RenderEventsContext::~RenderEventsContext()
{
    RemoveAllCommandBuffers();
    for (int i = 0; i < m_EventCount; ++i)
    {
        m_Buffers[i].~BufferList();
        m_Masks[i].~MaskList();
    }
    if (m_Buffers != nullptr)
        ZELTO_FREE(m_Label, m_Buffers);
    if (m_Masks != nullptr)
        ZELTO_FREE(m_Label, m_Masks);
}

// Appends, so buffers of an event run in the order they were added. Adding the same buffer twice
// is allowed: it makes two entries, each with its own mask and its own reference. False means
// nothing was stored and no reference was taken.
bool RenderEventsContext::AddCommandBuffer(int event, RenderingCommandBuffer* buffer, uint32_t mask)
{
    if (event < 0 || event >= m_EventCount || buffer == nullptr)
        return false;
    if (s_Services.addRef != nullptr)
        s_Services.addRef(*buffer);
    m_Buffers[event].push_back(buffer);
    m_Masks[event].push_back(mask);
    return true;
}

void RenderEventsContext::RemoveCommandBuffers(int event)
{
    if (event < 0 || event >= m_EventCount)
        return;
    // Emptied before the releases: a buffer's destruction must not find
    // itself still listed.
    BufferList buffers(m_Label);
    buffers.swap(m_Buffers[event]);
    m_Masks[event].clear();
    for (RenderingCommandBuffer* buffer : buffers)
        ReleaseBuffer(buffer);
}

void RenderEventsContext::RemoveAllCommandBuffers()
{
    for (int e = 0; e < m_EventCount; ++e)
        RemoveCommandBuffers(e);
}

// Removes the first match only. With entries A, B, A and masks 1, 2, 4, removing A leaves B, A
// with masks 2, 4, and the second A keeps its reference.
bool RenderEventsContext::RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || event >= m_EventCount)
        return false;
    BufferList& buffers = m_Buffers[event];
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        if (buffers[i] != buffer)
            continue;
        buffers.erase(buffers.begin() + i);
        m_Masks[event].erase(m_Masks[event].begin() + i);
        // Released last, once both lists are consistent again, since this may drop the final
        // reference and destroy the buffer.
        ReleaseBuffer(buffer);
        return true;
    }
    return false;
}

int RenderEventsContext::GetCommandBufferCount() const
{
    int count = 0;
    for (int e = 0; e < m_EventCount; ++e)
        count += int(m_Buffers[e].size());
    return count;
}

// Stops at the first buffer that needs a stereo target. Masks are not consulted, so a buffer
// counts even if a given execution would filter it out.
bool RenderEventsContext::AnyRequiresStereoTarget() const
{
    if (s_Services.requiresStereoTarget == nullptr)
        return false;
    for (int e = 0; e < m_EventCount; ++e)
        for (RenderingCommandBuffer* buffer : m_Buffers[e])
            if (buffer != nullptr && s_Services.requiresStereoTarget(*buffer))
                return true;
    return false;
}

// The markers array is indexed by the same event number, so it needs a valid pointer for every
// event that can hold buffers; the two tables above fit contexts sized for camera and light events
// respectively.
void RenderEventsContext::ExecuteCommandBuffers(int event, uint32_t mask, ShaderPassContext& passContext, RenderNodeQueue* nodes,
                                                profiling::Marker* const* markers, int unused) const
{
    (void)unused;
    if (event < 0 || event >= m_EventCount || m_Buffers[event].empty())
        return;
    // Opened only for a non-empty event, but before masks are tested, so the scope appears even
    // when every buffer is then filtered out.
    GpuProfileScope scope(*markers[event], false);
    GfxDevice* device = GetGfxDevice();
    const BufferList& buffers = m_Buffers[event];
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        // One shared bit is enough: an entry mask of 6 runs for a caller mask of 2 (6 & 2 = 2) but
        // not for 1 (6 & 1 = 0). An entry added with mask 0 never runs.
        if ((m_Masks[event][i] & mask) == 0 || buffers[i] == nullptr)
            continue;
        // Without the query service every buffer is treated as graphics work, which also skips the
        // fence below.
        const int queueType = s_Services.getQueueType != nullptr ? s_Services.getQueueType(*buffers[i]) : int(kComputeQueueTypeGraphics);
        // Work for another queue is not ordered against the graphics queue by submission order
        // alone, so a fence makes it wait for what was issued before. This happens per buffer: two
        // such buffers in one event request two fences.
        if (queueType != kComputeQueueTypeGraphics && device != nullptr && GPUFencePool::IsInitialized())
        {
            if (GPUFenceInternals* fence = GPUFencePool::GetFence(GPUFenceType(0)))
            {
                // Created at stage 2 (after all the work before), waited on at pixel processing.
                device->CreateGPUFence(fence, GPUFenceType(0), SynchronisationStage(2));
                // Switched between creating the fence and waiting on it, so that the fence marks
                // the progress of the queue in use so far and the wait applies to the queue the
                // buffer targets.
                device->SetTargetQueueType(ComputeQueueType(queueType));
                device->WaitOnGPUFence(fence, kSynchronisationStagePixelProcessing);
            }
        }
        // Reached with or without a fence; when none was available the buffer is still executed
        // with its own queue type, just without that wait.
        if (s_Services.execute != nullptr)
            s_Services.execute(*buffers[i], passContext, nodes, queueType);
    }
}
