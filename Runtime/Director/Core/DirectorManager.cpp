/*
 * Drives playable graphs through the player loop. Other code queues commands as a graph handle
 * plus an action; at the start and end of a stage the queue is drained, which moves graphs between
 * the playing and stopped lists. In between, the stage's playing graphs are prepared, on jobs or
 * on the main thread, and their outputs are then handed to process callbacks. The per-stage job
 * and callback arrays are caches of raw pointers into the playing graphs, so whatever changes
 * those graphs sets a dirty flag and the arrays are rebuilt before use. Time must be sampled
 * before the stages that read it. The last part hooks one engine-wide director into the loop and
 * the life-cycle callbacks.
 */
#include "Runtime/Director/Core/DirectorManager.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Threads/AtomicStack.h"

// The order must match the method index constants: caching stores the lookup of kNames[i] in
// methods[i], and the Invoke functions read methods by constant.
const char* const PlayableMethods::kNames[kMethodCount] = {
    "PrepareData",   "PrepareFrame",   "ProcessFrame",     "OnPlayableDestroy", "OnPlayableCreate",
    "OnBehaviourDelay", "OnBehaviourPlay", "OnBehaviourPause", "OnGraphStart",   "OnGraphStop",
};

namespace
{
    // Most records the int16 entry can name: (count << 2) | generation
    // stays positive up to 8191 records.
    constexpr size_t kMaxScriptMethodRecords = 0x1FFF;
    // Command passes per ProcessPlayStateChanges, and of them the passes in
    // which evaluate commands still run.
    constexpr int kCommandPasses = 16;
    // With 16 passes numbered 0 to 15, an evaluate command met in pass 15 is taken off the queue
    // and dropped. This ends a chain in which evaluating a graph queues another evaluate.
    constexpr int kEvaluatePasses = 15;

    void InvokeWith(ScriptingMethodPtr method, ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData* frame)
    {
        // Tested before the handle is resolved, so a behaviour that does not override the method
        // costs one comparison.
        if (method == nullptr)
            return;
        // The target may no longer resolve to an object; the call is then skipped without a
        // message.
        ScriptingObjectPtr object = target.Resolve();
        if (object == nullptr)
            return;
        const ScriptingPlayableHandle handle{playable.node, playable.version};
        ScriptingInvocation invocation(object, method);
        invocation.Arguments().AddStruct(&handle);
        if (frame != nullptr)
            invocation.Arguments().AddStruct(frame);
        // The exception is logged by the invocation and otherwise ignored:
        // one behaviour's failure does not stop the walk.
        ScriptingExceptionPtr exception;
        invocation.Invoke(&exception);
    }

    // A queued command: the graph's node and version and the command, in
    // the payload of a stack node.
    AtomicNode* MakeCommandNode(HPlayableGraph graph, PlayableGraphCommand command)
    {
        // Owned by the command stack once pushed. ProcessPlayStateChanges deletes it after reading
        // it, or CleanupClass if it was never processed, both with this memory label.
        AtomicNode* node = ZELTO_NEW(AtomicNode, kMemDirector)();
        node->Reset();
        // The graph is stored as node and version rather than as a pointer, so the command can be
        // recognised as outdated if the graph is gone by the time it is applied.
        node->SetData(0, graph.node);
        node->SetData(1, reinterpret_cast<void*>(uintptr_t(graph.version)));
        // Goes through uint32_t so that widening to a pointer does not sign-extend; the reader
        // narrows it back to int32_t.
        node->SetData(2, reinterpret_cast<void*>(uintptr_t(uint32_t(command))));
        return node;
    }
}

// ---- behaviour methods ------------------------------------------------------------

void PlayableMethods::InvokePrepareData(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const
{
    InvokeWith(methods[kPrepareData], target, playable, &frame);
}
void PlayableMethods::InvokeBehaviourDelay(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const
{
    InvokeWith(methods[kOnBehaviourDelay], target, playable, &frame);
}
void PlayableMethods::InvokeBehaviourPlay(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const
{
    InvokeWith(methods[kOnBehaviourPlay], target, playable, &frame);
}
void PlayableMethods::InvokeBehaviourPause(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const
{
    InvokeWith(methods[kOnBehaviourPause], target, playable, &frame);
}
void PlayableMethods::InvokeOnGraphStart(ScriptingGCHandle& target, HPlayable playable) const
{
    // Without frame data the method gets the playable handle as its sole argument; the same holds
    // for OnGraphStop.
    InvokeWith(methods[kOnGraphStart], target, playable, nullptr);
}
void PlayableMethods::InvokeOnGraphStop(ScriptingGCHandle& target, HPlayable playable) const
{
    InvokeWith(methods[kOnGraphStop], target, playable, nullptr);
}

// ---- construction -----------------------------------------------------------------

DirectorManager::DirectorManager() { InitializeClass(); }

DirectorManager::~DirectorManager()
{
    // Graphs still alive go with the director, then the pools.
    while (!m_PlayingGraphs.empty())
        DestroyGraph(&*m_PlayingGraphs.begin());
    // DestroyGraph unlinks the graph it is given, so the list shrinks with each turn and the loop
    // ends.
    while (!m_StoppedGraphs.empty())
        DestroyGraph(&*m_StoppedGraphs.begin());
    // Must come after the graphs: the connection pool may be destroyed only when no playable holds
    // a record.
    CleanupClass();
}

void DirectorManager::InitializeClass()
{
    // A growth of 1.0 doubles an emptied bucket: one that has created 8 records gets floor(1.0 *
    // 8) = 8 more.
    m_ConnectionPool.InitializePool(0, 1.0f);
    m_Commands = CreateAtomicStack();
    m_PlayableNodes = CreateAtomicStack();
    m_GraphNodes = CreateAtomicStack();
    m_OutputNodes = CreateAtomicStack();
    if (m_DeferredGraphs.capacity() < 10)
        m_DeferredGraphs.reserve(10);
    if (m_NotificationGraphs.capacity() < 10)
        m_NotificationGraphs.reserve(10);
    for (int i = 0; i < kPreallocatedPlayableNodes; ++i)
    {
        // The null stack forces a new allocation. Passing m_PlayableNodes would pop the node
        // pushed in the previous turn, and the loop would end with a single node.
        HPlayableNode* node = PopOrAllocate(nullptr);
        // The same version a new node has after one release (0 + 2), so preallocated and recycled
        // nodes look alike.
        node->version = 2;
        m_PlayableNodes->Push(&node->link);
    }
    m_DefaultMethods = PlayableMethods();
    m_Generation = 0;
    m_ApplicationPaused = false;
    m_ApplyingCommands = false;
}

void DirectorManager::CleanupClass()
{
    m_ConnectionPool.Destruct();
    if (m_Commands != nullptr)
    {
        // Commands still queued are discarded without being applied.
        while (AtomicNode* node = m_Commands->Pop())
            ZELTO_DELETE(node, kMemDirector);
        DestroyAtomicStack(m_Commands);
        m_Commands = nullptr;
    }
    // Frees the nodes lying on the stacks; a node still held by a handle owner is not reached from
    // here, so owners must give theirs back first.
    for (AtomicStack** stack : {&m_PlayableNodes, &m_GraphNodes, &m_OutputNodes})
    {
        if (*stack == nullptr)
            continue;
        while (AtomicNode* link = (*stack)->Pop())
        {
            // The link is a member of the node, so it is the node that has to be deleted, found
            // through the link's payload.
            HPlayableNode* node = static_cast<HPlayableNode*>(link->GetData(0));
            ZELTO_DELETE(node, kMemDirector);
        }
        DestroyAtomicStack(*stack);
        *stack = nullptr;
    }
}

// ---- handle nodes -----------------------------------------------------------------

HPlayableNode* DirectorManager::PopOrAllocate(AtomicStack* stack)
{
    // A recycled node keeps the version its release gave it. Resetting it here would let old
    // handles match again.
    if (stack != nullptr)
        if (AtomicNode* link = stack->Pop())
            return static_cast<HPlayableNode*>(link->GetData(0));
    HPlayableNode* node = ZELTO_NEW(HPlayableNode, kMemDirector)();
    node->link.Reset();
    // The stack hands back links; the link names its node.
    node->link.SetData(0, node);
    // The base of the version count, for new nodes only; releases add 2 to it.
    node->version = 0;
    node->target = nullptr;
    return node;
}

void DirectorManager::ReleaseTo(AtomicStack* stack, HPlayableNode* node)
{
    if (node == nullptr)
        return;
    // Changes the version before the push, because after it another caller may already have popped
    // the node. A node used with version 2 goes back as 4, so a handle that still holds 2 can be
    // told apart.
    node->version += 2;
    node->target = nullptr;
    stack->Push(&node->link);
}

// Playables, graphs and outputs draw from separate stacks, and a node must be freed to the stack
// of its kind. Only the playable stack is filled in advance; the others allocate on first use.
HPlayableNode* DirectorManager::AcquireNode() { return PopOrAllocate(m_PlayableNodes); }
HPlayableNode* DirectorManager::AcquireGraphNode() { return PopOrAllocate(m_GraphNodes); }
HPlayableNode* DirectorManager::AcquireOutputNode() { return PopOrAllocate(m_OutputNodes); }
void DirectorManager::FreeNode(HPlayableNode* node) { ReleaseTo(m_PlayableNodes, node); }
void DirectorManager::FreeGraphNode(HPlayableNode* node) { ReleaseTo(m_GraphNodes, node); }
void DirectorManager::FreeOutputNode(HPlayableNode* node) { ReleaseTo(m_OutputNodes, node); }

// ---- graphs and commands ------------------------------------------------------------

PlayableGraph* DirectorManager::CreateGraph()
{
    // The director owns the graph: it is deleted in DestroyGraph, reached directly, through a
    // destroy command or from the director's destructor.
    PlayableGraph* graph = ZELTO_NEW(PlayableGraph, kMemDirector)(*this);
    // Kept alive (not prepared) until a play command moves it.
    m_StoppedGraphs.push_back(*graph);
    return graph;
}

// Acts at once, unlike a destroy command, and sends neither the destroy prepare nor the output
// notifications. The pointer is invalid afterwards.
void DirectorManager::DestroyGraph(PlayableGraph* graph)
{
    graph->m_DirectorLink.Unlink();
    graph->Destroy();
    ZELTO_DELETE(graph, kMemDirector);
    // The cached arrays may still hold pointers to this graph and its outputs, so they must be
    // rebuilt before anything walks them.
    m_PrepareJobsDirty = true;
    m_ProcessJobsDirty = true;
}

void DirectorManager::ScheduleGraphCommand(PlayableGraphCommand command, HPlayableGraph graph)
{
    // Nothing happens to the graph yet: the command waits for the next ProcessPlayStateChanges, at
    // a stage boundary or after the deferred work.
    m_Commands->Push(MakeCommandNode(graph, command));
}

void DirectorManager::ProcessPlayStateChanges()
{
    // A nested call, for example from a callback run by a command, returns at once. What it wanted
    // applied is picked up by the next pass of the outer call.
    if (m_ApplyingCommands)
        return;
    m_ApplyingCommands = true;
    bool changed = false;
    // Each pass takes what was queued during the one before. Commands still queued after the last
    // pass stay on the stack for the next call.
    for (int pass = 0; pass < kCommandPasses; ++pass)
    {
        // Takes the whole chain in one step, so commands pushed from now on form the next batch
        // and do not mix with this one.
        AtomicNode* newestFirst = m_Commands->PopAll();
        if (newestFirst == nullptr)
            break;
        // Reverse the chain in place so commands run in the order queued.
        AtomicNode* oldestFirst = nullptr;
        // Queued as A, B, C, the stack yields C, B, A; relinking each node in front of the
        // previous one gives A, B, C. A stop queued after a play therefore also takes effect after
        // it.
        while (newestFirst != nullptr)
        {
            // Must be read before SetNext overwrites the link.
            AtomicNode* next = newestFirst->Next();
            newestFirst->SetNext(oldestFirst);
            oldestFirst = newestFirst;
            newestFirst = next;
        }
        while (oldestFirst != nullptr)
        {
            AtomicNode* node = oldestFirst;
            oldestFirst = node->Next();
            const HPlayableGraph handle{static_cast<HPlayableNode*>(node->GetData(0)),
                                        uint32_t(reinterpret_cast<uintptr_t>(node->GetData(1)))};
            const PlayableGraphCommand command = PlayableGraphCommand(int32_t(reinterpret_cast<uintptr_t>(node->GetData(2))));
            // The contents have been copied out, so the node is released before the command runs,
            // whether or not the graph still exists.
            ZELTO_DELETE(node, kMemDirector);
            // Resolved per command and not once per batch, since an earlier command in the same
            // chain may have destroyed the graph.
            if (PlayableGraph* graph = handle.Resolve())
            {
                graph->BumpFrameId();
                ApplyCommand(*graph, command, pass, changed);
            }
        }
    }
    // Raised when a graph changed list, was destroyed, or moved between jobs and main thread.
    // Evaluating or destroying pending playables does not raise it here.
    if (changed)
    {
        m_PrepareJobsDirty = true;
        m_ProcessJobsDirty = true;
    }
    m_ApplyingCommands = false;
}

// Runs one command on a resolved graph. It may set `changed` but does not clear it, so the flag
// gathers over all commands of a call.
void DirectorManager::ApplyCommand(PlayableGraph& graph, PlayableGraphCommand command, int pass, bool& changed)
{
    switch (command)
    {
        case kGraphCommandPlay:
            // A play command for a graph that is already playing runs the play prepare again and
            // moves it to the end of the list, which is also the order in which jobs are
            // registered.
            graph.m_DirectorLink.Unlink();
            graph.PrepareFrame(kPrepareFramePlay, 0.0, 0, 0, kDirectorMainThread);
            // The second bump for this command: the play prepare ran under the previous id, so a
            // regular prepare later in the same frame gets a different one.
            graph.BumpFrameId();
            m_PlayingGraphs.push_back(graph);
            changed = true;
            break;
        case kGraphCommandStop:
            graph.m_DirectorLink.Unlink();
            graph.PrepareFrame(kPrepareFrameStop, 0.0, 0, 0, kDirectorMainThread);
            // Sent right away, while the stop is being applied, instead of waiting for the
            // deferred dispatch.
            graph.DispatchOutputNotifications();
            m_StoppedGraphs.push_back(graph);
            changed = true;
            break;
        case kGraphCommandDestroy:
            graph.m_DirectorLink.Unlink();
            graph.PrepareFrame(kPrepareFrameDestroy, 0.0, 0, 0, kDirectorMainThread);
            // Has to precede DestroyGraph, which takes the outputs away with the graph.
            graph.DispatchOutputNotifications();
            // The `graph` reference dangles from here on; nothing after this may use it.
            DestroyGraph(&graph);
            changed = true;
            break;
        case kGraphCommandEnableMultithread:
        {
            // The graph decides for itself whether it can run on jobs, so the arrays are rebuilt
            // only if its flag really flipped.
            const bool before = graph.HasFlag(PlayableGraph::kPreparedOnJobs);
            graph.EvaluateMultithread();
            changed = changed || before != graph.HasFlag(PlayableGraph::kPreparedOnJobs);
            break;
        }
        case kGraphCommandDisableMultithread:
            graph.ClearFlags(PlayableGraph::kPreparedOnJobs);
            changed = true;
            break;
        case kGraphCommandDestroyPendingPlayables:
            graph.DestroyPendingPlayables();
            break;
        case kGraphCommandEvaluate:
            // Evaluates with a delta of 0 at the current clock: the smoothed audio clock for DSP
            // graphs, the predicted one for the other modes.
            if (pass < kEvaluatePasses)
                graph.Evaluate(0.0, graph.GetUpdateMode() == PlayableGraph::kUpdateModeDSPClock ? m_FrameTime.dspClock : m_FrameTime.predictedClock,
                               m_FrameTime.sampleRate);
            break;
        default:
            break;
    }
}

// ---- the player loop's entry points ------------------------------------------------

void DirectorManager::OnSampleTime()
{
    // Done at the frame's start, on the main thread, so records that ran out last frame are
    // restocked before graphs are prepared.
    m_ConnectionPool.GrowEmptyBuckets();
    const TimeManager& time = GetTimeManager();
    m_FrameTime.SampleTime(time.GetDeltaTime(), time.GetUnscaledDeltaTime(), false, m_AudioClock);
    if (m_FirstSample)
    {
        // Cleared after SampleTime, so the first frame moves no graph by a loading-time delta
        // while the DSP clocks have already started from the audio clock.
        m_FrameTime.deltaTime = 0.0f;
        m_FrameTime.unscaledDeltaTime = 0.0f;
        m_FirstSample = false;
    }
    // The fixed stages are left out because OnSampleFixedTime bumps them. This relies on their
    // having lower numbers than the update stage.
    for (uint32_t stage = kDirectorStageUpdate; stage < kDirectorStageCount; ++stage)
        BumpFrameIDs(DirectorStage(stage));
}

void DirectorManager::OnSampleFixedTime()
{
    const TimeManager& time = GetTimeManager();
    // Passing true for `fixed` stores the two deltas and leaves the DSP values alone, so a fixed
    // step does not advance the audio estimate.
    m_FixedFrameTime.SampleTime(time.GetFixedDeltaTime(), time.GetUnscaledDeltaTime(), true, m_AudioClock);
    BumpFrameIDs(kDirectorStageFixedUpdate);
    BumpFrameIDs(kDirectorStageFixedUpdatePostPhysics);
}

void DirectorManager::BumpFrameIDs(DirectorStage stage)
{
    // The arrays may hold pointers to graphs destroyed since the last stage, so they must be
    // brought up to date before being walked.
    RebuildPrepareFrameJobs();
    for (PrepareFrameJob& job : m_ThreadedJobs[stage])
        job.graph->BumpFrameId();
    for (PrepareFrameJob& job : m_MainThreadJobs[stage])
        job.graph->BumpFrameId();
}

void DirectorManager::ExecuteStage(DirectorStage stage)
{
    // The stage indexes the per-stage arrays, so a value past the end has to stop here.
    if (stage >= kDirectorStageCount)
        return;
    m_InStage = true;
    // Applied first so that a graph played since the last stage is prepared in this one, and a
    // stopped one is not.
    ProcessPlayStateChanges();
    ExecutePrepareFrames(stage);
    ExecuteProcessCallbacks(stage);
    // Commands queued while preparing or processing take effect now, before the next stage begins.
    ProcessPlayStateChanges();
    m_InStage = false;
}

void DirectorManager::PrepareFromTime(PlayableGraph& graph, const DirectorFrameTime& time, DirectorThreadContext context)
{
    // Stays 0 for an update mode without a case below; such a graph is still prepared, but its
    // time does not move.
    double delta = 0.0;
    switch (graph.GetUpdateMode())
    {
        case PlayableGraph::kUpdateModeDSPClock: delta = time.dspDeltaTime; break;
        case PlayableGraph::kUpdateModeGameTime: delta = time.deltaTime; break;
        case PlayableGraph::kUpdateModeUnscaledGameTime: delta = time.unscaledDeltaTime; break;
        default: break;
    }
    const uint64_t clock = graph.GetUpdateMode() == PlayableGraph::kUpdateModeDSPClock ? time.dspClock : time.predictedClock;
    graph.PrepareFrame(kPrepareFrameRegular, delta, clock, time.sampleRate, context);
}

void DirectorManager::PrepareFrameJobFunc(PrepareFrameJob* jobs, unsigned index)
{
    // Runs on a job thread and touches its own array element only, including the time copy placed
    // there before scheduling.
    PrepareFromTime(*jobs[index].graph, jobs[index].time, kDirectorJobThread);
}

void DirectorManager::ExecutePrepareFrames(DirectorStage stage)
{
    RebuildPrepareFrameJobs();
    // Depends on both fixed stages being numbered before all others.
    const DirectorFrameTime& time = stage <= kDirectorStageFixedUpdatePostPhysics ? m_FixedFrameTime : m_FrameTime;
    dynamic_array<PrepareFrameJob>& threaded = m_ThreadedJobs[stage];
    dynamic_array<PrepareFrameJob>& mainThread = m_MainThreadJobs[stage];
    if (!threaded.empty())
    {
        // Every job carries its own copy of the time sample, so the workers do not read the
        // director's member.
        for (PrepareFrameJob& job : threaded)
            job.time = time;
        JobFence fence;
        ScheduleJobForEachInternal(
            fence, [](void* jobs, unsigned index) { PrepareFrameJobFunc(static_cast<PrepareFrameJob*>(jobs), index); }, threaded.data(),
            int(threaded.size()));
        // The jobs point into the threaded array, which must not change until they are done.
        // Waiting here also keeps job graphs and main-thread graphs from being prepared at the
        // same time.
        CompleteFenceInternal(fence);
    }
    for (PrepareFrameJob& job : mainThread)
        PrepareFromTime(*job.graph, time, kDirectorMainThread);
    // Follow-up work for both kinds of graph, done on the main thread once all prepares have
    // finished.
    for (dynamic_array<PrepareFrameJob>* jobs : {&threaded, &mainThread})
        for (PrepareFrameJob& job : *jobs)
        {
            PlayableGraph& graph = *job.graph;
            // Folds the graph's flag into the director's. ExecuteProcessCallbacks comes next in
            // the stage, so outputs changed by this prepare are regrouped before they are
            // processed.
            if (graph.HasFlag(PlayableGraph::kProcessJobsDirty))
                m_ProcessJobsDirty = true;
            graph.CheckCycleInGraph();
            // A graph with a cycle was prepared above but announces no connection change, and
            // RegisterProcessJobs leaves its outputs out.
            if (!graph.HasFlag(PlayableGraph::kCycleFound))
                graph.FireConnectionHashChanged();
        }
}

void DirectorManager::ExecuteProcessCallbacks(DirectorStage stage)
{
    RebuildProcessJobs();
    // One call per distinct callback, with the outputs of all graphs together: two graphs with two
    // outputs each on the same callback give one call with four outputs.
    for (ProcessCallbackGroup& group : m_ProcessGroups[stage])
        if (group.callback != nullptr)
            group.callback(group.outputs);
}

void DirectorManager::RebuildPrepareFrameJobs()
{
    // Cheap when nothing changed, so callers can ask before each use.
    if (!m_PrepareJobsDirty)
        return;
    for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
    {
        m_ThreadedJobs[stage].clear();
        m_MainThreadJobs[stage].clear();
    }
    for (PlayableGraph& graph : m_PlayingGraphs)
        RegisterPrepareFrameJobs(graph);
    m_PrepareJobsDirty = false;
}

void DirectorManager::RegisterPrepareFrameJobs(PlayableGraph& graph)
{
    const DirectorStage stage = graph.GetUpdateStage();
    if (stage >= kDirectorStageCount)
        return;  // a stage no player-loop point runs: never prepared
    PrepareFrameJob job;
    // The job's time keeps its default here; ExecutePrepareFrames fills it for threaded jobs, and
    // main-thread jobs do not read it.
    job.graph = &graph;
    (graph.HasFlag(PlayableGraph::kPreparedOnJobs) ? m_ThreadedJobs : m_MainThreadJobs)[stage].push_back(job);
}

void DirectorManager::RebuildProcessJobs()
{
    if (!m_ProcessJobsDirty)
        return;
    for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
        m_ProcessGroups[stage].clear();
    for (PlayableGraph& graph : m_PlayingGraphs)
        RegisterProcessJobs(graph);
    m_ProcessJobsDirty = false;
}

void DirectorManager::RegisterProcessJobs(PlayableGraph& graph)
{
    // Checked again because a rebuild can happen before the graph's cycle state was refreshed by a
    // stage.
    graph.CheckCycleInGraph();
    if (graph.HasFlag(PlayableGraph::kCycleFound))
        return;
    for (PlayableOutput& output : graph.GetOutputs())
    {
        // A member reused as scratch space, so collecting stages need not allocate for each
        // output. Left uncleared, it could carry entries over from the previous output.
        m_StageScratch.clear();
        output.CollectProcessStages(m_StageScratch);
        for (const StageDescription& description : m_StageScratch)
        {
            if (description.stage >= kDirectorStageCount)
                continue;
            dynamic_array<ProcessCallbackGroup>& groups = m_ProcessGroups[description.stage];
            ProcessCallbackGroup* group = nullptr;
            // A linear search by callback. Groups keep the order in which their callbacks were
            // first met, and that is the order the stage calls them in.
            for (ProcessCallbackGroup& candidate : groups)
                if (candidate.callback == description.callback)
                {
                    group = &candidate;
                    break;
                }
            if (group == nullptr)
            {
                // The pointer is good only until `groups` grows again; it is used just below and
                // not kept.
                group = &groups.emplace_back();
                group->callback = description.callback;
            }
            group->outputs.push_back(&output);
        }
    }
}

void DirectorManager::EvaluateDeferredGraphs()
{
    for (const HPlayableGraph& handle : m_DeferredGraphs)
        if (PlayableGraph* graph = handle.Resolve())
            if (graph->HasFlag(PlayableGraph::kDeferredEvaluate))
                ScheduleGraphCommand(kGraphCommandEvaluate, handle);
    // Cleared before the commands run, so graphs deferred again during evaluation stay listed for
    // the next call.
    m_DeferredGraphs.clear();
    ProcessPlayStateChanges();
}

void DirectorManager::DispatchGraphNotifications()
{
    // Copied: a receiver may ask for notifications of another graph.
    m_GraphScratch.assign(m_NotificationGraphs.begin(), m_NotificationGraphs.end());
    // Emptied before any receiver runs, so requests made during the dispatch are kept for the next
    // one.
    m_NotificationGraphs.clear();
    for (const HPlayableGraph& handle : m_GraphScratch)
        if (PlayableGraph* graph = handle.Resolve())
            graph->DispatchOutputNotifications();
    m_GraphScratch.clear();
    // Applies commands the receivers queued, for example a stop sent in answer to a notification.
    ProcessPlayStateChanges();
}

void DirectorManager::SetApplicationPause(bool pause)
{
    m_ApplicationPaused = pause;
    for (PlayableGraph& graph : m_PlayingGraphs)
        for (Playable& playable : graph.GetPlayables())
            playable.ApplicationPause(pause);
    if (!pause)
    {
        // Real time and the audio clock may have drifted apart during the pause. With the values
        // at 0, the next sample restarts: for an audio clock of 48000, dspClock becomes 48000 and
        // the DSP delta is 0 instead of a jump.
        m_FrameTime.ResetDSPValues();
        m_FixedFrameTime.ResetDSPValues();
    }
}

void DirectorManager::FlushAndClearScriptMethodCache()
{
    // Must precede the clearing: pending stop or destroy commands may still call behaviour
    // methods, and entries from before the clear resolve to the default record.
    ProcessPlayStateChanges();
    ClearScriptMethodCache();
}

void DirectorManager::EnterPlayMode()
{
    // Makes the next OnSampleTime report zero deltas.
    m_FirstSample = true;
    m_FrameTime.ResetDSPValues();
    m_FixedFrameTime.ResetDSPValues();
}

// ---- script method cache -------------------------------------------------------------

int16_t DirectorManager::CacheScriptingMethodsForClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return -1;
    // Also finds classes cached as -1, so a class without overrides is searched once per
    // generation.
    auto found = m_ScriptMethodMap.find(klass);
    if (found != m_ScriptMethodMap.end())
        return found->second;
    ScriptingClassPtr stop = m_BehaviourClassOverride;
    if (stop == nullptr)
        if (const CoreScriptingClasses* classes = GetCoreScriptingClasses())
            stop = classes->playableBehaviour;
    // The record belongs to the class returned here, so classes that lead to the same one share a
    // record. Without such a class, klass is its own key.
    ScriptingClassPtr key = Scripting::GetFirstNonGenericParentClass(klass, stop);
    if (key == nullptr)
        key = klass;
    found = m_ScriptMethodMap.find(key);
    if (found != m_ScriptMethodMap.end())
        return m_ScriptMethodMap[klass] = found->second;

    PlayableMethods record;
    bool any = false;
    for (int i = 0; i < PlayableMethods::kMethodCount; ++i)
    {
        record.methods[i] = Scripting::GetOverrideMethodOnly(PlayableMethods::kNames[i], key, stop);
        any = any || record.methods[i] != nullptr;
    }
    // No override at all: both classes are remembered as -1 and no record is spent.
    if (!any)
    {
        m_ScriptMethodMap[key] = -1;
        m_ScriptMethodMap[klass] = -1;
        return -1;
    }
    // Checked before adding, so the count reaches 8191 at most: 8191 << 2 is 32764, and with
    // generation 3 that gives 32767, the int16 maximum.
    if (m_ScriptMethods.size() >= kMaxScriptMethodRecords)
    {
        ErrorStringMsg("Playable behaviours: more than %u script classes; the behaviour's methods are not called",
                       unsigned(kMaxScriptMethodRecords));
        // Not entered in the map, so the next request for this class searches and logs again.
        return -1;
    }
    m_ScriptMethods.push_back(record);
    // Uses the count after the push, which makes record numbers start at 1 and keeps an entry from
    // being 0. The first record in generation 2 gives 2 | (1 << 2) = 6.
    const int16_t entry = int16_t(m_Generation | (m_ScriptMethods.size() << 2));
    m_ScriptMethodMap[key] = entry;
    m_ScriptMethodMap[klass] = entry;
    return entry;
}

const PlayableMethods& DirectorManager::GetScriptMethods(int16_t entry) const
{
    // Turns away -1, entries of another generation, and values 1 to 3, whose record number 0 would
    // wrap around in the subtraction below.
    if (entry > 0 && (entry & 3) == m_Generation && (entry & 0xFFFC) != 0)
    {
        // Undoes the packing: 6 >> 2 is 1, less 1 is index 0. The returned reference points into
        // the array, so it must not be held across caching another class or clearing.
        const size_t index = size_t(entry >> 2) - 1;
        if (index < m_ScriptMethods.size())
            return m_ScriptMethods[index];
    }
    return m_DefaultMethods;
}

void DirectorManager::ClearScriptMethodCache()
{
    m_ScriptMethodMap.clear();
    m_ScriptMethods.clear();
    // Kept to two bits because it shares the entry with the record number: 3 is followed by 0.
    // Behaviours have to fetch new entries after this.
    m_Generation = uint8_t((m_Generation + 1) & 3);
}

// ---- the engine's director -------------------------------------------------------------

namespace
{
    // Declared ahead because the forwarders need it, while the static behind it needs the class
    // that registers them.
    DirectorManager* EngineDirector();

    // The loop takes plain functions, so each forwarder looks the director up when called and does
    // nothing if there is none.
    void DirectorSampleTime() { if (DirectorManager* d = EngineDirector()) d->OnSampleTime(); }
    void DirectorFixedSampleTime() { if (DirectorManager* d = EngineDirector()) d->OnSampleFixedTime(); }
    void DirectorFixedUpdate() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageFixedUpdate); }
    void DirectorFixedUpdatePostPhysics() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageFixedUpdatePostPhysics); }
    void DirectorUpdate() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageUpdate); }
    void DirectorUpdateAnimationBegin() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageAnimationBegin); }
    void DirectorUpdateAnimationEnd() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageAnimationEnd); }
    void DirectorDeferredEvaluate()
    {
        if (DirectorManager* d = EngineDirector())
        {
            // Evaluation goes first so that notifications it raises are sent in this same call.
            d->EvaluateDeferredGraphs();
            d->DispatchGraphNotifications();
        }
    }
    void DirectorLateUpdate() { if (DirectorManager* d = EngineDirector()) d->ExecuteStage(kDirectorStageLateUpdate); }
    void DirectorRenderImage()
    {
        GfxDevice* device = GetGfxDevice();
        // Without rendering or a valid device the whole stage is skipped, including its command
        // processing; queued commands wait for the next point that drains them.
        if (!NeedToPerformRendering() || device == nullptr || !device->IsValidState())
            return;
        if (DirectorManager* d = EngineDirector())
            d->ExecuteStage(kDirectorStageRenderImage);
    }

    struct EntryForwarder
    {
        int entry;
        PlayerLoopCallbacks::NativeCallback forwarder;
    };
    // Used by both the constructor and the destructor, so an entry added here is registered and
    // removed together.
    constexpr EntryForwarder kEntries[] = {
        {PlayerLoopEntry::kDirectorSampleTime, &DirectorSampleTime},
        {PlayerLoopEntry::kDirectorFixedSampleTime, &DirectorFixedSampleTime},
        {PlayerLoopEntry::kDirectorFixedUpdate, &DirectorFixedUpdate},
        {PlayerLoopEntry::kDirectorFixedUpdatePostPhysics, &DirectorFixedUpdatePostPhysics},
        {PlayerLoopEntry::kDirectorUpdate, &DirectorUpdate},
        {PlayerLoopEntry::kDirectorUpdateAnimationBegin, &DirectorUpdateAnimationBegin},
        {PlayerLoopEntry::kDirectorUpdateAnimationEnd, &DirectorUpdateAnimationEnd},
        {PlayerLoopEntry::kDirectorDeferredEvaluate, &DirectorDeferredEvaluate},
        {PlayerLoopEntry::kDirectorLateUpdate, &DirectorLateUpdate},
        {PlayerLoopEntry::kDirectorRenderImage, &DirectorRenderImage},
    };

    void SetDirectorPaused(bool paused) { if (DirectorManager* d = EngineDirector()) d->SetApplicationPause(paused); }
    void FlushDirector() { if (DirectorManager* d = EngineDirector()) d->FlushAndClearScriptMethodCache(); }
    void DirectorEntersPlayMode() { if (DirectorManager* d = EngineDirector()) d->EnterPlayMode(); }

    void RegisterOnce(CallbackArray& array, CallbackArray::FunctionType function)
    {
        // Keeps a function from being called twice per event if it is already in the array.
        if (!array.IsRegistered(function))
            array.Register(function);
    }

    // The engine's director fills its player-loop entries, the player's
    // pause hook and its life-cycle callbacks while it exists.
    class EngineDirectorManager : public DirectorManager
    {
    public:
        EngineDirectorManager()
        {
            for (const EntryForwarder& e : kEntries)
                RegisterPlayerLoopEntry(e.entry, e.forwarder);
            // Setting hands back the previous services, so this is how the current ones are read.
            // They are empty until written back, with one hook replaced and the rest kept.
            PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
            services.setDirectorPaused = &SetDirectorPaused;
            SetPlayerLifecycleServices(services);
            GlobalCallbacks& callbacks = GlobalCallbacks::Get();
            // Flushed on both sides of the clean-up: first for commands and methods of objects
            // still there, then for what the clean-up itself queued or cached.
            RegisterOnce(callbacks.beforeCleanupAllObjects, &FlushDirector);
            RegisterOnce(callbacks.afterCleanupAllObjects, &FlushDirector);
            RegisterOnce(callbacks.enteringPlayMode, &DirectorEntersPlayMode);
        }
        ~EngineDirectorManager() override
        {
            // Runs before the base destructor, so the loop entries are gone by the time the graphs
            // and pools are taken down.
            for (const EntryForwarder& e : kEntries)
                UnregisterPlayerLoopEntry(e.entry, e.forwarder);
            PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
            // Clears the hook only if it is still this one, so a hook installed later by other
            // code survives.
            if (services.setDirectorPaused == &SetDirectorPaused)
                services.setDirectorPaused = nullptr;
            SetPlayerLifecycleServices(services);
            GlobalCallbacks& callbacks = GlobalCallbacks::Get();
            callbacks.beforeCleanupAllObjects.Unregister(&FlushDirector);
            callbacks.afterCleanupAllObjects.Unregister(&FlushDirector);
            callbacks.enteringPlayMode.Unregister(&DirectorEntersPlayMode);
        }
    };

    RuntimeStatic<EngineDirectorManager> s_DirectorManager(kMemDirector, 16, "Director", "DirectorManager", 0);

    DirectorManager* EngineDirector() { return s_DirectorManager.GetIfInitialized(); }
}

// Null while the engine's director does not exist, so callers have to check.
DirectorManager* GetDirectorManager() { return EngineDirector(); }
