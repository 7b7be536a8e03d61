/*
 * Turns the visible node lists of a culling result into a filled render node queue. Begin sizes
 * the queue and splits the visible nodes into ranges; a job per range writes nodes from the start
 * of its own slots, and a combine step then closes the gaps between ranges. End waits for that,
 * prepares the nodes the jobs put aside for the main thread, appends custom results and
 * projectors, trims the queue and frees the context. The callbacks registered per renderer type do
 * the filling and share the context, so an extraction that Begin started must be finished by End.
 */
#include "Runtime/Camera/RenderNodeQueueExtraction.h"

#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"

#include <algorithm>

namespace
{
    // The first value is the length of the per-job arrays below. The second is the smallest range
    // worth a job, and also the limit under which Begin prepares a single range in place.
    enum { kMaxJobs = 16, kMinNodesPerJob = 128 };

    // Indexed by renderer type; a null mainThreadPrepare marks a type as unregistered. Jobs read
    // the table without a lock, so entries must not change between Begin and End.
    RenderNodePrepareCallbacks s_Callbacks[kRendererTypeCount];
}

// The state of one extraction, made by Begin and deleted by End. A job changes only its own
// element of `threads` and its own slots of the queue; the other fields are set before the jobs
// are scheduled. That split is what lets the jobs run without locks.
struct RenderNodeQueuePrepareContext
{
    explicit RenderNodeQueuePrepareContext(RenderNodeQueue& target) : queue(target) {}

    // Held by reference, like the culling output, sets and LOD data held by pointer: they must all
    // outlive the call to End.
    RenderNodeQueue& queue;
    uint32_t startNodeCount = 0;
    const CullingOutput* cullingOutput = nullptr;
    const RendererCullData* sets = nullptr;
    int setCount = 0;
    const LODDataArray* lodData = nullptr;
    int jobCount = 0;
    RenderNodeQueuePrepareThreadContext threads[kMaxJobs];
    // Covers the jobs and the combine step, or just the dependencies when there are no jobs. End
    // waits on it before it touches the queue.
    JobFence extractionFence;
    dynamic_array<JobFence> dependencyFences{kMemTempJob4Frame};
    // Start and size count visible nodes over the sets in order, with the skipped set left out.
    // The same numbers are queue slots, since a visible node has one slot reserved.
    BlockRange ranges[kMaxJobs] = {};
    uint32_t flags = 0;
    // Each job makes its own range's slots default nodes before filling
    // them (false: Begin did it for every slot).
    bool jobsInitializeRanges = false;
    // What each type's init returned, handed back to its cleanup; null for a type without init.
    void* typeData[kRendererTypeCount] = {};
    LightProbeContext lightProbeContext;
};

// ---- the registration table ------------------------------------------------------------

bool RegisterPrepareRenderNodesCallback(RendererType type, PrepareRenderNodesFunction mainThreadPrepare, PrepareRenderNodesFunction jobPrepare,
    PrepareRenderNodesInitFunction init, PrepareRenderNodesCleanupFunction cleanup, RenderNodeQueueCleanupFunction queueCleanup)
{
    // The unsigned cast also refuses negative types. The job function may be null: the type's
    // nodes are then queued for the main thread. Registering a type again replaces its entry.
    if (uint32_t(type) >= kRendererTypeCount || mainThreadPrepare == nullptr)
        return false;
    RenderNodePrepareCallbacks& entry = s_Callbacks[type];
    entry.mainThreadPrepare = mainThreadPrepare;
    entry.jobPrepare = jobPrepare;
    entry.init = init;
    entry.cleanup = cleanup;
    entry.queueCleanup = queueCleanup;
    return true;
}

// After this the type's nodes go through the renderer's own AddAsRenderNode on the main thread.
void UnregisterPrepareRenderNodesCallback(RendererType type)
{
    if (uint32_t(type) < kRendererTypeCount)
        s_Callbacks[type] = RenderNodePrepareCallbacks();
}

const RenderNodePrepareCallbacks& GetPrepareRenderNodesCallbacks(RendererType type)
{
    // Static, so that the reference returned for an out-of-range type stays valid.
    static const RenderNodePrepareCallbacks kNone;
    return uint32_t(type) < kRendererTypeCount ? s_Callbacks[type] : kNone;
}

void QueuePrepareNodeToMainThread(RenderNodeQueuePrepareThreadContext& threadContext)
{
    // Packs the set into the low 32 bits and the position into the high 32: set 2, position 5
    // gives 0x0000000500000002. EndRenderQueueExtraction unpacks it the same way.
    threadContext.mainThreadItems.push_back(uint64_t(uint32_t(threadContext.setIndex)) | (uint64_t(uint32_t(threadContext.position)) << 32));
}

uint32_t GetExtractionFlags(const RenderNodeQueuePrepareContext& context) { return context.flags; }

// Not null even when the extraction does not provide light probes; the flag has to be checked
// separately. Begin fills the context only when there are visible nodes.
const LightProbeContext* GetExtractionLightProbeContext(const RenderNodeQueuePrepareContext& context) { return &context.lightProbeContext; }

uint32_t CalculateExtractionLODFade(const RenderNodeQueuePrepareContext& context, const SceneNode& node)
{
    const uint32_t group = node.GetLODGroupIndex();
    // Group 0 stands for no LOD group, so such a node gets no fade.
    if (group == 0 || node.lodMask == 0 || context.lodData == nullptr)
        return 0;
    const LODDataArray& data = context.lodData[node.lodDataIndex];
    // A group the camera's data does not cover (added after it was made)
    // draws without fade.
    if (data.masks == nullptr || data.fades == nullptr || group >= data.count)
        return 0;
    return CalculateLODFade(node.lodMask, data.masks[group], data.fades[group]);
}

RenderNodeQueue& GetExtractionQueue(RenderNodeQueuePrepareContext& context) { return context.queue; }

const CullingOutput* GetExtractionCullingOutput(const RenderNodeQueuePrepareContext& context) { return context.cullingOutput; }

void AddExtractionDependencyFence(RenderNodeQueuePrepareContext& context, const JobFence& fence)
{
    // Begin merges the list once, right after the init callbacks; a fence added later would not
    // hold the jobs back.
    if (!fence.IsNull())
        context.dependencyFences.push_back(fence);
}

void* GetExtractionTypeData(const RenderNodeQueuePrepareContext& context, RendererType type)
{
    return uint32_t(type) < kRendererTypeCount ? context.typeData[type] : nullptr;
}

// ---- preparation jobs --------------------------------------------------------------------

namespace
{
    RendererType TypeAt(const RenderNodeQueuePrepareThreadContext& thread)
    {
        // The thread's position must be inside the current set, as the current node is read
        // without a check here.
        const BaseRenderer* renderer = thread.CurrentSceneNode().renderer;
        return renderer != nullptr ? renderer->GetRendererType() : kRendererUnknown;
    }

    // Types without job preparation: their nodes wait for the main thread.
    void PrepareRenderNodesQueueToMainThread(RenderNodeQueuePrepareThreadContext& thread)
    {
        // Handles one run of nodes of the same type and leaves the position on the first node of
        // another type, where the caller looks up the next function.
        const RendererType type = TypeAt(thread);
        for (; thread.position < thread.end; ++thread.position)
        {
            if (TypeAt(thread) != type)
                break;
            if (!thread.CurrentSceneNode().IsRemoved())
                QueuePrepareNodeToMainThread(thread);
        }
    }

    // The renderer's own AddAsRenderNode, one node at a time.
    void PrepareRenderNodesOnMainThreadDeprecated(RenderNodeQueuePrepareThreadContext& thread)
    {
        RenderNodeQueue& queue = thread.context->queue;
        const RendererType type = TypeAt(thread);
        for (; thread.position < thread.end; ++thread.position)
        {
            const SceneNode& sceneNode = thread.CurrentSceneNode();
            if (sceneNode.renderer == nullptr || sceneNode.renderer->GetRendererType() != type)
                break;
            // A removed node, or one for which the queue has no slot left, is passed over without
            // moving the write index.
            if (sceneNode.IsRemoved() || thread.writeIndex >= queue.GetNodeCount())
                continue;
            DeprecatedSourceData source;
            source.lodFade = CalculateExtractionLODFade(*thread.context, sceneNode);
            source.nodeIndex = thread.writeIndex;
            source.allocator = &thread.allocator;
            source.lightProbeContext = (thread.context->flags & kExtractionProvideLightProbes) != 0 ? &thread.context->lightProbeContext : nullptr;
            // The slot may hold a node moved into an earlier gap: start from
            // a clean record so nothing of it is read as this node's.
            queue.GetNode(thread.writeIndex) = RenderNode();
            const uint32_t index = sceneNode.renderer->AddAsRenderNode(queue, source);
            // 0xFFFFFFFF means the renderer added nothing, so the next node reuses the slot.
            // Otherwise writing goes on behind the returned index.
            if (index != 0xFFFFFFFFu)
                thread.writeIndex = index + 1;
        }
    }

    // Points the thread context at set `set` of the extraction.
    void EnterSet(RenderNodeQueuePrepareContext& context, RenderNodeQueuePrepareThreadContext& thread, int set)
    {
        thread.setIndex = set;
        thread.visibleIndices = context.cullingOutput->visible[set].indices;
        thread.visibleSize = context.cullingOutput->visible[set].size;
        thread.rendererSet = &context.sets[set];
    }

    // Prepares the visible nodes of one range, which may begin and end inside different sets.
    // Callbacks may fill at most one slot per node they visit; more would run into the slots of
    // the next job.
    void ExecuteRenderQueueJob(void* userData, unsigned jobIndex)
    {
        RenderNodeQueuePrepareContext& context = *static_cast<RenderNodeQueuePrepareContext*>(userData);
        RenderNodeQueuePrepareThreadContext& thread = context.threads[jobIndex];
        if (context.jobsInitializeRanges)
            context.queue.InitializeNodes(uint32_t(context.ranges[jobIndex].startIndex), uint32_t(context.ranges[jobIndex].rangeSize));
        // A type goes to its job function only when both functions are registered. The local table
        // always has a callable entry, so the walk needs no null checks.
        PrepareRenderNodesFunction table[kRendererTypeCount];
        for (int t = 0; t < int(kRendererTypeCount); ++t)
            table[t] = s_Callbacks[t].mainThreadPrepare != nullptr && s_Callbacks[t].jobPrepare != nullptr ? s_Callbacks[t].jobPrepare
                                                                                                         : &PrepareRenderNodesQueueToMainThread;
        // Maps the range onto the sets; `before` is the number of visible nodes in the sets
        // already passed. With sets of 100 and 200 nodes and a range of 150 from 150, the first
        // set ends too early, and the second is walked from position 50 to 200.
        const int64_t start = int64_t(context.ranges[jobIndex].startIndex);
        const int64_t stop = start + int64_t(context.ranges[jobIndex].rangeSize);
        int64_t before = 0;
        for (int set = 0; set < context.setCount && before < stop; ++set)
        {
            // Left out of `before` as well, because Begin does not count this set when it makes
            // the ranges.
            if (set == kExtractionSkippedSet)
                continue;
            const int64_t size = context.cullingOutput->visible[set].size;
            if (size > 0 && before + size > start)
            {
                EnterSet(context, thread, set);
                thread.position = int32_t(std::max<int64_t>(start - before, 0));
                thread.end = int32_t(std::min<int64_t>(size, stop - before));
                while (thread.position < thread.end)
                {
                    const int32_t was = thread.position;
                    // The callback advances the position over a run of its type, so the table is
                    // looked up once per run, not once per node.
                    table[TypeAt(thread)](thread);
                    // A callback that stops on its first node (a node of
                    // another type than it prepares) must not stall the walk.
                    if (thread.position == was)
                        ++thread.position;
                }
            }
            before += size;
        }
    }

    // Runs once after all jobs and makes the prepared nodes contiguous by moving nodes from the
    // last non-empty run into the earliest gap, so the order of nodes is not kept. With runs
    // 0-100, 128-200 and 256-300, 28 nodes of the last run fill the first gap and its other 16
    // follow slot 199, which gives 216 nodes without a hole.
    void CopyNodesIntoJobGaps(void* userData)
    {
        RenderNodeQueuePrepareContext& context = *static_cast<RenderNodeQueuePrepareContext*>(userData);
        const int jobs = context.jobCount;
        uint32_t runStart[kMaxJobs], runEnd[kMaxJobs];
        for (int j = 0; j < jobs; ++j)
        {
            runStart[j] = uint32_t(context.ranges[j].startIndex);
            runEnd[j] = context.threads[j].writeIndex;
        }
        RenderNode* nodes = context.threads[0].nodes;
        for (int j = 0; j + 1 < jobs; ++j)
        {
            const uint32_t nextStart = runStart[j + 1];
            while (runEnd[j] < nextStart)
            {
                int donor = jobs - 1;
                while (donor > j && runEnd[donor] == runStart[donor])
                    --donor;
                // Nothing is left behind this run, so its end is the end of the prepared nodes and
                // the gap may stay open.
                if (donor <= j)
                    break;
                // Moves the record as one unit; the source slot is past
                // the final count and is never released.
                nodes[runEnd[j]++] = nodes[--runEnd[donor]];
            }
        }
        // Empty runs are ignored: their end is just their start slot and would count slots that
        // hold no node.
        uint32_t count = 0;
        for (int j = 0; j < jobs; ++j)
            if (runEnd[j] > runStart[j])
                count = std::max(count, runEnd[j]);
        // Later code continues from here (main-thread nodes).
        context.threads[0].writeIndex = count;
        for (int j = 1; j < jobs; ++j)
            context.threads[j].writeIndex = runEnd[j];
    }
}

// ---- Begin and End ----------------------------------------------------------------------

RenderNodeQueuePrepareContext* BeginRenderQueueExtraction(RenderNodeQueue& queue, const CullingOutput& cullingOutput, const RendererCullData* sets,
    int setCount, const LODDataArray* lodData, uint32_t customNodeCount, uint32_t flags, JobBatchDispatcher& dispatcher)
{
    // Keeps the walk inside the culling output when the caller has more sets than it has visible
    // lists.
    setCount = std::min(setCount, int(cullingOutput.totalVisibleLists));
    uint64_t visible = 0;
    for (int set = 0; set < setCount; ++set)
        if (set != kExtractionSkippedSet && cullingOutput.visible != nullptr)
            visible += uint64_t(std::max(cullingOutput.visible[set].size, 0));
    // The queue is left untouched here, and End accepts the null context. Projectors alone start
    // no extraction, as they only draw prepared nodes again.
    if (visible == 0 && customNodeCount == 0)
        return nullptr;

    RenderNodeQueuePrepareContext* context = ZELTO_NEW(RenderNodeQueuePrepareContext, kMemTempJob4Frame)(queue);
    context->flags = flags;
    context->cullingOutput = &cullingOutput;
    context->sets = sets;
    context->setCount = setCount;
    context->lodData = lodData;
    context->startNodeCount = queue.GetNodeCount();
    // Room for one node per listed projector after the prepared ones.
    uint32_t projectorSlots = 0;
    if ((flags & kExtractionAddProjectors) != 0)
        if (const RenderManager* manager = GetRenderManagerPtr())
            projectorSlots = uint32_t(manager->GetProjectors().size());
    const uint32_t tail = customNodeCount + projectorSlots;
    if (visible != 0)
    {
        context->jobCount = ConfigureBlockRangesWithMinIndicesPerJob(context->ranges, int(visible), kMinNodesPerJob);
        context->jobCount = std::clamp(context->jobCount, 1, int(kMaxJobs));
        // The merged probes of the loaded scenes (none for a scene without
        // probes: then nothing is referenced), black ambient.
        context->lightProbeContext.InitFromLightProbesManager(SphericalHarmonicsL2(), 1.0f);
    }
    // The jobs' ranges tile the visible slots from 0: each job then sets its
    // own slots, in parallel and into its own cache, rather than the main
    // thread setting every slot for the jobs to fetch back. Anything else
    // (the custom results' slots; ranges that do not tile) is set here.
    uint64_t tiled = 0;
    // Adds up ranges as long as each starts where the one before ended: 0+150 and 150+150 tile 300
    // visible nodes. A hole or an overlap stops the sum short or misses the total, and the main
    // thread then sets the slots.
    for (int i = 0; i < context->jobCount && tiled == context->ranges[i].startIndex; ++i)
        tiled += uint64_t(context->ranges[i].rangeSize);
    context->jobsInitializeRanges = context->jobCount != 0 && tiled == visible;
    if (context->jobsInitializeRanges)
    {
        queue.ResizeUninitialized(uint32_t(visible + tail));
        queue.InitializeNodes(uint32_t(visible), tail);
    }
    else
    {
        queue.Resize(uint32_t(visible + tail));
    }
    const int threadCount = std::max(context->jobCount, 1);
    for (int i = 0; i < threadCount; ++i)
    {
        RenderNodeQueuePrepareThreadContext& thread = context->threads[i];
        // Taken only after the resize, which may move the nodes. The queue must not grow while
        // threads hold this pointer.
        thread.nodes = queue.GetNodeCount() != 0 ? &queue.GetNode(0) : nullptr;
        thread.allocator.Initialize(queue.GetPageAllocator());
        thread.writeIndex = context->jobCount != 0 ? uint32_t(context->ranges[i].startIndex) : 0;
        thread.context = context;
    }
    // Runs when the context is filled but nothing is scheduled yet, so an init can still read the
    // extraction's inputs and add dependency fences.
    for (int t = 0; t < int(kRendererTypeCount); ++t)
        if (s_Callbacks[t].init != nullptr)
            context->typeData[t] = s_Callbacks[t].init(*context);

    JobFence ready;
    if (!context->dependencyFences.empty())
        ScheduleMultiDependencyJob(ready, dispatcher, context->dependencyFences.data(), int(context->dependencyFences.size()), kMemTempJob4Frame);
    // Without a job system the preparation runs here, in range order; so
    // does one range too small to be split, once what it waits for is done
    // (scheduling it and waking a worker costs more than preparing it, and
    // every camera of a frame extracts a handful of nodes).
    const bool inPlace = GetJobQueue() == nullptr || (context->jobCount == 1 && visible < uint64_t(kMinNodesPerJob) && IsFenceDone(ready));
    if (context->jobCount != 0 && inPlace)
    {
        SyncFences(&ready, 1);
        for (int i = 0; i < context->jobCount; ++i)
            ExecuteRenderQueueJob(context, unsigned(i));
        CopyNodesIntoJobGaps(context);
    }
    else if (context->jobCount != 0)
    {
        // The combine step is part of the same schedule, so waiting on the extraction fence also
        // waits for the gaps to be closed.
        dispatcher.ScheduleJobForEachInternal(context->extractionFence, &ExecuteRenderQueueJob, context, context->jobCount, &CopyNodesIntoJobGaps, ready);
    }
    else
    {
        context->extractionFence = ready;
    }
    return context;
}

bool EndRenderQueueExtraction(RenderNodeQueuePrepareContext* context, CustomCullResult* const* customResults, int customResultCount,
    JobBatchDispatcher& dispatcher)
{
    if (context == nullptr)
        return false;
    // Jobs may still be held back in the dispatcher's batch; they have to be started before the
    // wait below.
    dispatcher.KickJobs();
    SyncFences(&context->extractionFence, 1);
    ClearFenceWithoutSync(context->extractionFence);

    RenderNodeQueue& queue = context->queue;
    const uint32_t sizeBefore = context->startNodeCount;
    PrepareRenderNodesFunction table[kRendererTypeCount];
    for (int t = 0; t < int(kRendererTypeCount); ++t)
        table[t] = s_Callbacks[t].mainThreadPrepare != nullptr ? s_Callbacks[t].mainThreadPrepare : &PrepareRenderNodesOnMainThreadDeprecated;

    // The combine step left the count of prepared nodes in the first thread's context. Without
    // jobs the custom results start at slot 0.
    uint32_t writeIndex = context->jobCount != 0 ? context->threads[0].writeIndex : 0;
    const int threadCount = std::max(context->jobCount, 1);
    for (int i = 0; i < threadCount; ++i)
    {
        RenderNodeQueuePrepareThreadContext& thread = context->threads[i];
        // A queued node left its reserved slot unused in the job, so there is still room for it
        // behind the closed-up nodes.
        for (uint64_t item : thread.mainThreadItems)
        {
            EnterSet(*context, thread, int(uint32_t(item)));
            thread.position = int32_t(item >> 32);
            // Limits the callback to this one node; its neighbours in the set may have been
            // prepared already.
            thread.end = thread.position + 1;
            // The write index is carried from one thread context to the next, as all of them now
            // append to the same run.
            thread.writeIndex = writeIndex;
            table[TypeAt(thread)](thread);
            writeIndex = thread.writeIndex;
        }
    }
    for (int r = 0; r < customResultCount; ++r)
    {
        if (customResults[r] == nullptr)
            continue;
        const LightProbeContext* probes = (context->flags & kExtractionProvideLightProbes) != 0 ? &context->lightProbeContext : nullptr;
        const uint32_t room = queue.GetNodeCount() - std::min(writeIndex, queue.GetNodeCount());
        if (customResults[r]->GetNodeCount() > room)
            continue;  // a result that would write past the queue adds nothing
        const uint32_t next = customResults[r]->Prepare(queue, writeIndex, context->lodData, probes, context->threads[0].allocator);
        // Keeps the index from going back or past the queue: at 40 in a queue of 50, a result of
        // 30 stays at 40 and one of 60 becomes 50.
        writeIndex = std::min(std::max(next, writeIndex), queue.GetNodeCount());
    }
    // Each listed projector that touches nodes prepared above takes the next
    // slot; its node draws them again with its material.
    const uint32_t firstProjector = writeIndex;
    if ((context->flags & kExtractionAddProjectors) != 0)
        if (const RenderManager* manager = GetRenderManagerPtr())
            for (const RenderManager::ProjectorEntry& entry : manager->GetProjectors())
            {
                if (writeIndex >= queue.GetNodeCount())
                    break;  // listed after Begin sized the queue
                writeIndex += uint32_t(Projector::PrepareRenderNode(entry.key, writeIndex, *entry.projector, queue, context->threads[0].allocator));
            }
    // Drops the reserved slots that were not used, including those whose nodes were moved into
    // gaps.
    queue.TrimMovedNodes(writeIndex);
    // Marks the projector nodes, which lie at the very end, as a range of their own.
    queue.SetExtraNodes(firstProjector, writeIndex - firstProjector);

    // Must come before the context is deleted, since the type data is read from it.
    for (int t = 0; t < int(kRendererTypeCount); ++t)
        if (s_Callbacks[t].cleanup != nullptr)
            s_Callbacks[t].cleanup(context->typeData[t]);
    ZELTO_DELETE(context, kMemTempJob4Frame);
    return queue.GetNodeCount() != sizeBefore;
}

// Runs Begin and End back to back for callers without custom results. The calling thread waits
// here until the jobs are done.
bool ExtractSceneRenderNodeQueue(const CullingOutput& cullingOutput, const RendererCullData* sets, int setCount, const LODDataArray* lodData,
    uint32_t flags, RenderNodeQueue& queue)
{
    JobBatchDispatcher dispatcher(kJobPriorityNormal, -1);
    RenderNodeQueuePrepareContext* context = BeginRenderQueueExtraction(queue, cullingOutput, sets, setCount, lodData, 0, flags, dispatcher);
    return EndRenderQueueExtraction(context, nullptr, 0, dispatcher);
}
