#pragma once
// DirectorManager: the one owner of playable-graph scheduling. It keeps the
// playing and the stopped graphs, samples frame time, prepares the playing
// graphs of each stage (on job threads where a graph allows it) and runs
// their outputs' process callbacks at seven points of the player loop,
// applies graph commands queued from any thread, evaluates deferred graphs,
// dispatches output notifications, caches which playable-behaviour methods
// a script class overrides, and forwards application pause.
//
// The engine's director is a runtime static built at runtime start-up;
// building it fills the director's ten player-loop entries, the player's
// pause hook and the life-cycle callbacks, and its clean-up empties them
// again. A DirectorManager built on its own (tests, benchmarks) fills none
// of them and is driven by calling its entry points.
//
// Ownership: the director owns its graphs (the destroy command frees them;
// its destructor frees any left), the handle nodes, the connection pool and
// the queued commands.
// Threads: ScheduleGraphCommand, the node and connection-record operations
// from any thread; everything else on the main thread inside the player
// loop. Prepare jobs touch only their own graph.
// Errors: commands for released graphs are dropped; a command applied from
// inside a command's callback waits for the outer pass; evaluate commands
// that keep re-queuing themselves stop after 15 passes.
#include "Runtime/Director/Core/ConnectionPool.h"
#include "Runtime/Director/Core/DirectorFrameTime.h"
#include "Runtime/Director/Core/DirectorList.h"
#include "Runtime/Director/Core/DirectorTypes.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <map>

class AtomicStack;
class ScriptingGCHandle;

// The ten behaviour methods a script class may override, in this order.
struct PlayableMethods
{
    enum Method
    {
        kPrepareData,
        kPrepareFrame,
        kProcessFrame,
        kOnPlayableDestroy,
        kOnPlayableCreate,
        kOnBehaviourDelay,
        kOnBehaviourPlay,
        kOnBehaviourPause,
        kOnGraphStart,
        kOnGraphStop,
        kMethodCount
    };
    static const char* const kNames[kMethodCount];

    ScriptingMethodPtr methods[kMethodCount] = {};

    bool CanInvokePrepareData() const { return methods[kPrepareData] != nullptr; }
    bool CanInvokeDelay() const { return methods[kOnBehaviourDelay] != nullptr; }
    bool CanInvokePlay() const { return methods[kOnBehaviourPlay] != nullptr; }
    bool CanInvokePause() const { return methods[kOnBehaviourPause] != nullptr; }
    bool CanInvokeOnGraphStart() const { return methods[kOnGraphStart] != nullptr; }
    bool CanInvokeOnGraphStop() const { return methods[kOnGraphStop] != nullptr; }

    // Calls the method on the script object with the playable (and the
    // frame data) by value. A script exception does not come back: the walk
    // goes on.
    void InvokePrepareData(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const;
    void InvokeBehaviourDelay(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const;
    void InvokeBehaviourPlay(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const;
    void InvokeBehaviourPause(ScriptingGCHandle& target, HPlayable playable, const ScriptingFrameData& frame) const;
    void InvokeOnGraphStart(ScriptingGCHandle& target, HPlayable playable) const;
    void InvokeOnGraphStop(ScriptingGCHandle& target, HPlayable playable) const;
};

class DirectorManager
{
public:
    typedef DirectorConnectionPool ConnectionPool;
    static constexpr int kPreallocatedPlayableNodes = 128;

    struct PrepareFrameJob
    {
        DirectorFrameTime time;
        PlayableGraph* graph = nullptr;
    };
    struct ProcessCallbackGroup
    {
        PlayableProcessCallback callback = nullptr;
        dynamic_array<PlayableOutput*> outputs{kMemDynamicArray};
    };

    DirectorManager();
    virtual ~DirectorManager();
    DirectorManager(const DirectorManager&) = delete;
    DirectorManager& operator=(const DirectorManager&) = delete;

    // ---- graphs ----
    // A new graph under the director label, in neither list until a play
    // (or stop) command places it.
    PlayableGraph* CreateGraph();
    void ScheduleGraphCommand(PlayableGraphCommand command, HPlayableGraph graph);
    void ProcessPlayStateChanges();
    // Appends a graph that asked for a deferred evaluation / has
    // notifications queued (the graph API sets the graph's flag).
    void AddDeferredGraph(HPlayableGraph graph) { m_DeferredGraphs.push_back(graph); }
    void AddNotificationGraph(HPlayableGraph graph) { m_NotificationGraphs.push_back(graph); }

    // ---- player-loop entry points ----
    void OnSampleTime();
    void OnSampleFixedTime();
    void ExecuteStage(DirectorStage stage);
    void EvaluateDeferredGraphs();
    void DispatchGraphNotifications();
    void SetApplicationPause(bool pause);
    // The life-cycle callbacks: flush the commands and forget the method
    // cache (shutdown), or restart the time samples (entering play mode).
    void FlushAndClearScriptMethodCache();
    void EnterPlayMode();

    // ---- the stages' work ----
    void ExecutePrepareFrames(DirectorStage stage);
    void ExecuteProcessCallbacks(DirectorStage stage);
    void RebuildPrepareFrameJobs();
    void RebuildProcessJobs();
    void RegisterPrepareFrameJobs(PlayableGraph& graph);
    void RegisterProcessJobs(PlayableGraph& graph);
    void BumpFrameIDs(DirectorStage stage);
    static void PrepareFrameJobFunc(PrepareFrameJob* jobs, unsigned index);

    // ---- script method cache ----
    int16_t CacheScriptingMethodsForClass(ScriptingClassPtr klass);
    const PlayableMethods& GetScriptMethods(int16_t entry) const;
    void ClearScriptMethodCache();
    // The class the cache stops at (PlayableBehaviour); tests may set
    // another, null restores the engine's.
    void SetPlayableBehaviourClass(ScriptingClassPtr klass) { m_BehaviourClassOverride = klass; }

    // ---- handle nodes (any thread) ----
    HPlayableNode* AcquireNode();
    HPlayableNode* AcquireGraphNode();
    HPlayableNode* AcquireOutputNode();
    void FreeNode(HPlayableNode* node);
    void FreeGraphNode(HPlayableNode* node);
    void FreeOutputNode(HPlayableNode* node);

    // ---- time ----
    // The audio output the DSP estimate follows (null: none, the default).
    void SetAudioClock(const DirectorAudioClock* audio) { m_AudioClock = audio; }
    const DirectorFrameTime& GetFrameTime() const { return m_FrameTime; }
    const DirectorFrameTime& GetFixedFrameTime() const { return m_FixedFrameTime; }
    DirectorFrameTime& GetFrameTime() { return m_FrameTime; }

    ConnectionPool& GetConnectionPool() { return m_ConnectionPool; }
    typedef DirectorList<PlayableGraph, &PlayableGraph::m_DirectorLink> GraphList;
    GraphList& GetPlayingGraphs() { return m_PlayingGraphs; }
    GraphList& GetStoppedGraphs() { return m_StoppedGraphs; }
    const dynamic_array<PrepareFrameJob>& GetThreadedJobs(DirectorStage stage) const { return m_ThreadedJobs[stage]; }
    const dynamic_array<PrepareFrameJob>& GetMainThreadJobs(DirectorStage stage) const { return m_MainThreadJobs[stage]; }
    const dynamic_array<ProcessCallbackGroup>& GetProcessGroups(DirectorStage stage) const { return m_ProcessGroups[stage]; }
    bool IsApplicationPaused() const { return m_ApplicationPaused; }
    bool IsInStage() const { return m_InStage; }

private:
    void InitializeClass();
    void CleanupClass();
    void ApplyCommand(PlayableGraph& graph, PlayableGraphCommand command, int pass, bool& changed);
    void DestroyGraph(PlayableGraph* graph);
    static void PrepareFromTime(PlayableGraph& graph, const DirectorFrameTime& time, DirectorThreadContext context);
    static HPlayableNode* PopOrAllocate(AtomicStack* stack);
    static void ReleaseTo(AtomicStack* stack, HPlayableNode* node);

    DirectorFrameTime m_FrameTime;
    DirectorFrameTime m_FixedFrameTime;
    dynamic_array<PrepareFrameJob> m_ThreadedJobs[kDirectorStageCount];
    dynamic_array<PrepareFrameJob> m_MainThreadJobs[kDirectorStageCount];
    dynamic_array<ProcessCallbackGroup> m_ProcessGroups[kDirectorStageCount];
    std::map<ScriptingClassPtr, int16_t, std::less<ScriptingClassPtr>,
             LabelledStlAllocator<std::pair<const ScriptingClassPtr, int16_t>, kMemDirectorId>> m_ScriptMethodMap;
    dynamic_array<PlayableMethods> m_ScriptMethods{kMemDirector};
    GraphList m_PlayingGraphs;
    GraphList m_StoppedGraphs;
    dynamic_array<HPlayableGraph> m_NotificationGraphs{kMemDirector};
    dynamic_array<HPlayableGraph> m_DeferredGraphs{kMemDirector};
    // The graphs handed to a stage's or a command's work, copied out of the
    // lists so that callbacks may change the lists meanwhile.
    dynamic_array<HPlayableGraph> m_GraphScratch{kMemDirector};
    dynamic_array<StageDescription> m_StageScratch{kMemDirector};
    PlayableMethods m_DefaultMethods;
    uint8_t m_Generation = 0;
    bool m_ApplicationPaused = false;
    bool m_ApplyingCommands = false;
    bool m_InStage = false;
    bool m_FirstSample = false;
    bool m_PrepareJobsDirty = true;
    bool m_ProcessJobsDirty = true;
    ConnectionPool m_ConnectionPool;
    AtomicStack* m_Commands = nullptr;
    AtomicStack* m_PlayableNodes = nullptr;
    AtomicStack* m_GraphNodes = nullptr;
    AtomicStack* m_OutputNodes = nullptr;
    const DirectorAudioClock* m_AudioClock = nullptr;
    ScriptingClassPtr m_BehaviourClassOverride = nullptr;
};

// The engine's director; null before runtime start-up and after clean-up.
DirectorManager* GetDirectorManager();
