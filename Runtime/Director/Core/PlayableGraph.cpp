/*
 * Runs a graph's frame and tears down its nodes. Evaluate prepares each output's tree, checks for
 * cycles, sorts the outputs' process callbacks into stages and calls them, then dispatches
 * notifications and deletes what was scheduled. PrepareFrame alone covers the first step, for a
 * caller that does the processing itself. Structure changes leave bits in m_Flags that later steps
 * read and clear. A playable is first disconnected and queued, and deleted only when
 * DestroyPendingPlayables runs.
 */
#include "Runtime/Director/Core/PlayableGraph.h"

#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/GraphCycleValidator.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    const char kRecursiveEvaluation[] = "A PlayableGraph is being directly or indirectly evaluated recursively.";

    // One callback reported by one output. Evaluate nulls the callback once the pair has joined an
    // earlier group.
    struct StagePair
    {
        PlayableProcessCallback callback;
        PlayableOutput* output;
    };
}

PlayableGraph::PlayableGraph(DirectorManager& director) : m_Director(director) {}

PlayableGraph::~PlayableGraph()
{
    // Whatever the director did not destroy yet goes with the record.
    if (!m_Playables.empty() || !m_Outputs.empty())
        Destroy();
    m_DirectorLink.Unlink();
    // Runs after Destroy because outputs reach the director through this graph when they give back
    // their own nodes.
    if (m_HandleNode != nullptr)
        m_Director.FreeGraphNode(m_HandleNode);
    m_HandleNode = nullptr;
    m_ScriptReference.ReleaseAndClear();
}

HPlayableGraph PlayableGraph::Handle()
{
    if (m_HandleNode == nullptr)
        m_HandleNode = m_Director.AcquireGraphNode();
    m_HandleNode->target = this;
    return HPlayableGraph{m_HandleNode, m_HandleNode->version};
}

void PlayableGraph::PrepareFrame(PrepareFrameType type, double deltaTime, uint64_t dspClock, uint32_t sampleRate,
                                 DirectorThreadContext context)
{
    // Catches a call made from inside the walk below, such as from a playable's own callback. The
    // inner call returns before it touches the outer frame's state.
    if (m_Preparing)
    {
        ErrorString(kRecursiveEvaluation);
        return;
    }
    m_Preparing = true;
    FrameData frame;
    frame.frameId = m_FrameId;
    frame.deltaTime = deltaTime;
    frame.dspClock = dspClock;
    frame.sampleRate = sampleRate;
    frame.prepareType = type;
    frame.threadContext = context;
    m_LastDeltaTime = deltaTime;
    if (type == kPrepareFramePlay && m_Outputs.empty())
        WarningString("PlayableGraph being evaluated with no outputs. Playables will not be updated");
    int index = 0;
    for (PlayableOutput& output : m_Outputs)
    {
        // One frame object serves all outputs in list order; PrepareTraverse walks with its own
        // copy, so just the output pointer and the index change here.
        frame.output = &output;
        output.PrepareTraverse(frame, index++);
    }
    m_Preparing = false;
}

void PlayableGraph::Evaluate(double deltaTime, uint64_t dspClock, uint32_t sampleRate)
{
    if (m_Preparing)
    {
        ErrorString(kRecursiveEvaluation);
        return;
    }
    // The id moves before and after the evaluation: from 4, this run uses 5 and leaves 6.
    // Playables visited under 4 are therefore visited again now, and the next prepare does not
    // take them for already visited.
    ++m_FrameId;
    PrepareFrame(kPrepareFrameEvaluate, deltaTime, dspClock, sampleRate, kDirectorMainThread);
    // Must follow PrepareFrame, whose walk can report connection changes that make a check due,
    // and precede the callbacks, which are skipped on a cycle.
    CheckCycleInGraph();
    if (!HasFlag(kCycleFound))
    {
        FireConnectionHashChanged();
        dynamic_array<StagePair> stages[kDirectorStageCount] = {
            dynamic_array<StagePair>(kMemTempAlloc), dynamic_array<StagePair>(kMemTempAlloc), dynamic_array<StagePair>(kMemTempAlloc),
            dynamic_array<StagePair>(kMemTempAlloc), dynamic_array<StagePair>(kMemTempAlloc), dynamic_array<StagePair>(kMemTempAlloc),
            dynamic_array<StagePair>(kMemTempAlloc)};
        dynamic_array<StageDescription> descriptions(kMemTempAlloc);
        for (PlayableOutput& output : m_Outputs)
        {
            descriptions.clear();
            output.CollectProcessStages(descriptions);
            // Bucketing by stage lets stage 0 of every output run before stage 1 of any. A stage
            // number outside the array is dropped.
            for (const StageDescription& d : descriptions)
                if (d.stage < kDirectorStageCount)
                    stages[d.stage].push_back(StagePair{d.callback, &output});
        }
        dynamic_array<PlayableOutput*> group(kMemTempAlloc);
        for (dynamic_array<StagePair>& pairs : stages)
            for (size_t i = 0; i < pairs.size(); ++i)
            {
                const PlayableProcessCallback callback = pairs[i].callback;
                if (callback == nullptr)
                    continue;
                group.clear();
                group.push_back(pairs[i].output);
                // Outputs sharing a callback within a stage are handled in one call. Pairs (A,
                // o1), (B, o2), (A, o3) give A with {o1, o3}, then B with {o2}; the third pair is
                // nulled here so the outer loop skips it.
                for (size_t j = i + 1; j < pairs.size(); ++j)
                    if (pairs[j].callback == callback)
                    {
                        group.push_back(pairs[j].output);
                        pairs[j].callback = nullptr;
                    }
                callback(group);
            }
    }
    // From here on the steps run for a cyclic graph too. Destruction comes last, so playables
    // scheduled by process callbacks or receivers go in this same call.
    DispatchOutputNotifications();
    ClearFlags(kDeferredEvaluate);
    DestroyPendingPlayables();
    ++m_FrameId;
}

void PlayableGraph::CheckCycleInGraph()
{
    if (!HasFlag(kCycleCheckDue))
        return;
    const bool found = GraphCycleValidator::Check(*this);
    // Both bits are cleared before the result is stored, so a removed cycle re-enables processing.
    // Without a new connection change the last result stands.
    ClearFlags(kCycleCheckDue | kCycleFound);
    if (found)
    {
        m_Flags |= kCycleFound;
        WarningString("A cycle has been detected in an unnamed PlayableGraph; cycles are not supported.");
    }
}

void PlayableGraph::DispatchOutputNotifications()
{
    if (!HasFlag(kNotificationsPending))
        return;
    // Receivers run script code that may destroy outputs, so handles are walked instead of the
    // list, and each is resolved again after its dispatch.
    dynamic_array<HPlayableOutput> handles(kMemTempAlloc);
    for (PlayableOutput& output : m_Outputs)
        handles.push_back(output.Handle());
    for (const HPlayableOutput& handle : handles)
    {
        if (PlayableOutput* output = handle.Resolve())
            output->DispatchNotifications();
        if (PlayableOutput* output = handle.Resolve())
            output->ClearNotifications();
    }
    ClearFlags(kNotificationsPending);
}

void PlayableGraph::FireConnectionHashChanged()
{
    for (PlayableOutput& output : m_Outputs)
        output.FireConnectionHashChanged();
    ClearFlags(kProcessJobsDirty);
}

// A stale handle is ignored. Scheduling the same playable twice is harmless: the first deletion
// releases its node, so the second entry resolves to null.
void PlayableGraph::SchedulePlayableDestruction(HPlayable handle)
{
    Playable* playable = handle.Resolve();
    if (playable == nullptr)
        return;
    Playable::DisconnectInputs(playable);
    Playable::DisconnectFromOutputs(playable);
    playable->SetFlags(playable->GetFlags() | Playable::kScheduledForDestruction);
    m_PendingDestruction.push_back(handle);
    m_Flags |= kProcessJobsDirty | kConnectionsChanged | kCycleCheckDue;
}

void PlayableGraph::DestroyPendingPlayables()
{
    // Outputs let go of scheduled sources while those playables still exist.
    for (PlayableOutput& output : m_Outputs)
        output.ClearInvalidSourcePlayable();
    // The queue is copied and emptied first, so a Cleanup that schedules another playable adds it
    // for the next call without disturbing this loop.
    dynamic_array<HPlayable> pending(m_PendingDestruction, kMemTempAlloc);
    m_PendingDestruction.clear();
    for (const HPlayable& handle : pending)
    {
        Playable* playable = handle.Resolve();
        if (playable == nullptr)
            continue;
        playable->Cleanup();
        ZELTO_DELETE(playable, kMemDirector);
    }
}

void PlayableGraph::DestroyOutputs()
{
    // Pointers are gathered first because each output leaves the list and is deleted during the
    // second loop.
    dynamic_array<PlayableOutput*> outputs(kMemTempAlloc);
    for (PlayableOutput& output : m_Outputs)
        outputs.push_back(&output);
    for (PlayableOutput* output : outputs)
    {
        output->Destroy();
        output->m_GraphLink.Unlink();
        ZELTO_DELETE(output, kMemDirector);
    }
}

// Handles are gathered before anything is scheduled. Playables go before outputs, since
// DestroyPendingPlayables still visits the outputs to clear their sources.
void PlayableGraph::Destroy()
{
    dynamic_array<HPlayable> handles(kMemTempAlloc);
    for (Playable& playable : m_Playables)
        handles.push_back(playable.Handle());
    for (const HPlayable& handle : handles)
        SchedulePlayableDestruction(handle);
    DestroyPendingPlayables();
    DestroyOutputs();
}

// One playable that is not thread-safe, or that has a script method entry, keeps the whole graph
// off the jobs. An empty graph stays marked.
void PlayableGraph::EvaluateMultithread()
{
    m_Flags |= kPreparedOnJobs;
    for (Playable& playable : m_Playables)
        if (!playable.HasFlag(Playable::kThreadSafe) || playable.GetScriptMethodEntry() != 0)
        {
            ClearFlags(kPreparedOnJobs);
            break;
        }
}

void PlayableGraph::DisableMultithread()
{
    // Can be reached from a prepare job, hence the queued command. The bit is tested before it is
    // cleared, so repeated calls in one walk queue a single command.
    if (HasFlag(kMultithreadAllowed) && HasFlag(kPreparedOnJobs))
        m_Director.ScheduleGraphCommand(kGraphCommandDisableMultithread, Handle());
    ClearFlags(kPreparedOnJobs);
}
