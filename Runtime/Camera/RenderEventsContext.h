#pragma once
// RenderEventsContext: per event (a fixed point of a camera's or a light's
// render) the command buffers attached to it, each with a mask. The render
// code calls ExecuteCommandBuffers at each point; the buffers of that event
// whose mask shares a bit with the given one are replayed in attachment
// order inside a GPU profile event named after the event. An event without
// buffers issues no profile event and touches no device state.
//
// Command buffers are reached through CommandBufferServices, installed by
// the command-buffer code (its recording and replay live on their own);
// without them buffers can be attached and counted but a replay does
// nothing.
//
// Ownership: every attached buffer holds one reference, dropped when it is
// removed or the context is destroyed. Copying a context deep-copies every
// buffer (a new buffer with one reference), so changing a copy never
// changes the source's buffers.
//
// Threads: main thread only; buffer reference counts are the buffers' own
// (atomic).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class RenderingCommandBuffer;
class RenderNodeQueue;
struct ShaderPassContext;
namespace profiling { struct Marker; }

// The fixed points of a camera's render.
enum RenderCameraEvent : int32_t
{
    kBeforeDepthTexture = 0,
    kAfterDepthTexture,
    kBeforeDepthNormalsTexture,
    kAfterDepthNormalsTexture,
    kBeforeGBuffer,
    kAfterGBuffer,
    kBeforeLighting,
    kAfterLighting,
    kBeforeFinalPass,
    kAfterFinalPass,
    kBeforeForwardOpaque,
    kAfterForwardOpaque,
    kBeforeImageEffectsOpaque,
    kAfterImageEffectsOpaque,
    kBeforeSkybox,
    kAfterSkybox,
    kBeforeForwardAlpha,
    kAfterForwardAlpha,
    kBeforeImageEffects,
    kAfterImageEffects,
    kAfterEverything,
    kBeforeReflections,
    kAfterReflections,
    kBeforeHaloAndLensFlares,
    kAfterHaloAndLensFlares,
    kRenderCameraEventCount
};

// The fixed points of a light's shadow rendering.
enum RenderLightEvent : int32_t
{
    kBeforeShadowMap = 0,
    kAfterShadowMap,
    kBeforeScreenspaceMask,
    kAfterScreenspaceMask,
    kBeforeShadowMapPass,
    kAfterShadowMapPass,
    kRenderLightEventCount
};

// One marker per event ("CommandBuffer.<event name>"), indexed by event.
extern profiling::Marker* const kProfilerBlocksForRenderCameraEvents[kRenderCameraEventCount];
extern profiling::Marker* const kProfilerBlocksForRenderLightEvents[kRenderLightEventCount];
// The event names without the prefix ("BeforeDepthTexture" ...).
const char* GetRenderCameraEventName(int event);
const char* GetRenderLightEventName(int event);

// What the context needs of a command buffer. Any entry may be null.
struct CommandBufferServices
{
    void (*addRef)(RenderingCommandBuffer& buffer) = nullptr;
    // The last release destroys the buffer.
    void (*release)(RenderingCommandBuffer& buffer) = nullptr;
    // A new buffer with one reference, a copy of `buffer`.
    RenderingCommandBuffer* (*deepCopy)(const RenderingCommandBuffer& buffer, MemLabelId label) = nullptr;
    // The buffer's compute queue type (3: none).
    int (*getQueueType)(const RenderingCommandBuffer& buffer) = nullptr;
    // Replays the buffer, restoring device state afterwards and releasing
    // its temporaries at its end.
    void (*execute)(RenderingCommandBuffer& buffer, ShaderPassContext& passContext, RenderNodeQueue* nodes, int queueType) = nullptr;
    bool (*requiresStereoTarget)(const RenderingCommandBuffer& buffer) = nullptr;
};
// Installs (copies) the services; the default value removes them.
void SetCommandBufferServices(const CommandBufferServices& services);
const CommandBufferServices& GetCommandBufferServices();

class RenderEventsContext
{
public:
    typedef dynamic_array<RenderingCommandBuffer*> BufferList;
    typedef dynamic_array<uint32_t> MaskList;

    RenderEventsContext(MemLabelId label, int eventCount);
    RenderEventsContext(const RenderEventsContext& other);
    ~RenderEventsContext();
    RenderEventsContext& operator=(const RenderEventsContext&) = delete;

    int GetEventCount() const { return m_EventCount; }
    // Appends the buffer (taking a reference) with its mask; out-of-range
    // events and null buffers are refused (false).
    bool AddCommandBuffer(int event, RenderingCommandBuffer* buffer, uint32_t mask);
    // Drops one reference on each buffer of the event and empties it.
    void RemoveCommandBuffers(int event);
    void RemoveAllCommandBuffers();
    // Removes the first attachment of `buffer` to the event (false: none).
    bool RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer);
    const BufferList& GetCommandBuffers(int event) const { return m_Buffers[event]; }
    const MaskList& GetMasks(int event) const { return m_Masks[event]; }
    // Total attached buffers over all events.
    int GetCommandBufferCount() const;
    bool AnyRequiresStereoTarget() const;

    // Replays the event's buffers whose mask shares a bit with `mask`.
    void ExecuteCommandBuffers(int event, uint32_t mask, ShaderPassContext& passContext, RenderNodeQueue* nodes,
                               profiling::Marker* const* markers, int unused = 0) const;

private:
    MemLabelId m_Label;
    int m_EventCount;
    BufferList* m_Buffers;
    MaskList* m_Masks;
};
