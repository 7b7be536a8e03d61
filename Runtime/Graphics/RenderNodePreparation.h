#pragma once
// How renderer types turn their visible renderers into render nodes: the
// per-type table of preparation callbacks and the thread context every
// callback receives. The extraction that walks a camera's visible lists and
// calls these (Runtime/Camera/RenderNodeQueueExtraction.h) owns the
// preparation context; callbacks reach it only through the functions below.
//
// A callback prepares a run of consecutive visible nodes of its own type:
// it starts at the context's position, stops at the end or at the first
// node of another type, writes nodes at the write index (advancing it) and
// stores the position it stopped at. The job variant may hand single nodes
// to the main thread (QueuePrepareNodeToMainThread) when it cannot prepare
// them from a worker.
//
// Registration: on the main thread at class initialisation, before any
// extraction runs; the table is read by extraction jobs without locks.
// Threads: a thread context belongs to one job (or to the main thread).
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Graphics/SceneNode.h"
#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct RenderNodeQueuePrepareContext;

// One job's walk. The extraction keeps one a job side by side and each job
// writes its own on every node (position, writeIndex): a cache line of its
// own keeps the jobs from taking the line from each other.
struct alignas(64) RenderNodeQueuePrepareThreadContext
{
    RenderNode* nodes = nullptr;  // the queue's node array
    uint32_t writeIndex = 0;      // the next slot this context fills
    int32_t setIndex = 0;         // the renderer set being walked
    int32_t position = 0;         // within that set's visible list
    int32_t end = 0;              // stop here (or at another type)
    PerThreadPageAllocator allocator;
    const int32_t* visibleIndices = nullptr;
    int32_t visibleSize = 0;
    const RendererCullData* rendererSet = nullptr;
    // Nodes left to the main thread: set index in the low 32 bits, list
    // position in the high 32 bits.
    dynamic_array<uint64_t> mainThreadItems{kMemTempJobAlloc};
    RenderNodeQueuePrepareContext* context = nullptr;

    const SceneNode& CurrentSceneNode() const { return rendererSet->nodes[visibleIndices[position]]; }
};

typedef void (*PrepareRenderNodesFunction)(RenderNodeQueuePrepareThreadContext& threadContext);
// Main thread, at the start of every extraction; the result is handed back
// to the cleanup at its end.
typedef void* (*PrepareRenderNodesInitFunction)(RenderNodeQueuePrepareContext& context);
typedef void (*PrepareRenderNodesCleanupFunction)(void* data);
typedef void (*RenderNodeQueueCleanupFunction)(void* data);

struct RenderNodePrepareCallbacks
{
    PrepareRenderNodesFunction mainThreadPrepare = nullptr;
    PrepareRenderNodesFunction jobPrepare = nullptr;
    PrepareRenderNodesInitFunction init = nullptr;
    PrepareRenderNodesCleanupFunction cleanup = nullptr;
    RenderNodeQueueCleanupFunction queueCleanup = nullptr;
};

// False (nothing changed) for a type out of range or a null main-thread
// prepare.
bool RegisterPrepareRenderNodesCallback(RendererType type, PrepareRenderNodesFunction mainThreadPrepare, PrepareRenderNodesFunction jobPrepare,
    PrepareRenderNodesInitFunction init, PrepareRenderNodesCleanupFunction cleanup, RenderNodeQueueCleanupFunction queueCleanup);
void UnregisterPrepareRenderNodesCallback(RendererType type);
// Empty callbacks for a type without registration (or out of range).
const RenderNodePrepareCallbacks& GetPrepareRenderNodesCallbacks(RendererType type);

// Leaves the node at the thread context's position to the main thread.
void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& threadContext);

// ---- what callbacks read of the extraction (defined by the extraction) ----
enum RenderNodeExtractionFlags : uint32_t
{
    kExtractionAddProjectors = 1u << 0,
    kExtractionProvideLightProbes = 1u << 1,
};
uint32_t GetExtractionFlags(const RenderNodeQueuePrepareContext& context);
const LightProbeContext* GetExtractionLightProbeContext(const RenderNodeQueuePrepareContext& context);
// The LOD fade (fade in bits 0-15, mode in bits 16-23) of a scene node for
// the extraction's camera: 0 for a node in no LOD group or with an empty
// LOD mask.
uint32_t CalculateExtractionLODFade(const RenderNodeQueuePrepareContext& context, const SceneNode& node);
