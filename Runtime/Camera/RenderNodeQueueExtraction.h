#pragma once
// Extraction: the visible lists of a camera (CullResults.h) become a
// RenderNodeQueue that render jobs read without touching renderers.
//
// Begin sizes the queue to the number of visible nodes (plus the custom
// results' nodes), splits the visible index space (every set's list in set
// order, set 5 left out) into up to 16 ranges of at least 128 nodes and
// schedules one preparation job per range (one range of fewer than 128
// nodes whose dependencies are done is prepared at once on the main thread,
// as all are without a job system). Each job first makes its range's
// slots default nodes (Begin leaves them unset, so a type's init must not
// read them), then walks its range and calls, per run of nodes of one
// renderer type, that type's job callback (RenderNodePreparation.h); types
// without callbacks, and nodes a job
// callback declines, are queued for the main thread. A combine step closes
// the gaps the jobs left (each job fills its range from the start) by moving
// nodes from the end, so the node order is not the visible order. End waits,
// prepares the queued nodes on the main thread (the type's main-thread
// callback, or the renderer's AddAsRenderNode), appends the custom results'
// nodes and trims the queue.
//
// With the projector flag, End then lets each projector the render manager
// lists add one node after the others (Projector::PrepareRenderNode); the
// queue records them as its extra nodes. No projector component exists in
// this build, so the list is empty at run time.
//
// Threads: Begin and End on the main thread; in between only the jobs touch
// the context and the queue. The renderers must not change meanwhile.
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/RenderNodePreparation.h"

#include <cstdint>

struct LODDataArray;

// A culling result that adds render nodes of its own (a module's custom
// culling). Prepare writes its nodes from `firstNode` and returns the next
// free index; it must not write more than GetNodeCount nodes.
class CustomCullResult
{
public:
    virtual ~CustomCullResult() = default;
    virtual uint32_t GetNodeCount() const = 0;
    virtual uint32_t Prepare(RenderNodeQueue& queue, uint32_t firstNode, const LODDataArray* lodData, const LightProbeContext* probes,
                             PerThreadPageAllocator& allocator) = 0;
};

// Null when there are no visible nodes and customNodeCount is 0 (the queue
// is left untouched). The queue must not be read by jobs (the caller synced
// its dependent jobs).
RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const CullingOutput& cullingOutput, const RendererCullData* sets,
    int setCount, const LODDataArray* lodData, uint32_t customNodeCount, uint32_t flags, JobBatchDispatcher& dispatcher);

// Finishes and frees the context. True when the queue's size changed from
// what it was before Begin; false for a null context.
bool EndRenderQueueExtraction(RenderNodeQueuePrepareContext* context, CustomCullResult* const* customResults, int customResultCount,
    JobBatchDispatcher& dispatcher);

// Begin and End over one camera's culling output and renderer sets.
bool ExtractSceneRenderNodeQueue(const CullingOutput& cullingOutput, const RendererCullData* sets, int setCount, const LODDataArray* lodData,
    uint32_t flags, RenderNodeQueue& queue);

// What a renderer type's per-extraction init reads and adds (main thread,
// between Begin's start and its scheduling of the jobs).
RenderNodeQueue& GetExtractionQueue(RenderNodeQueuePrepareContext& context);
const CullingOutput* GetExtractionCullingOutput(const RenderNodeQueuePrepareContext& context);
// The preparation jobs wait for `fence` (an empty fence adds nothing).
void AddExtractionDependencyFence(RenderNodeQueuePrepareContext& context, const JobFence& fence);
// The result of the type's init for this extraction (null without one).
void* GetExtractionTypeData(const RenderNodeQueuePrepareContext& context, RendererType type);

// The set that never becomes render nodes.
enum { kExtractionSkippedSet = 5 };
