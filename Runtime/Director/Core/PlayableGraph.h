#pragma once
// PlayableGraph: a graph of playables and the outputs that consume them.
// The director prepares every playing graph in its update stage (the
// pre-order walk of each output's tree, PrepareFrame) and then runs the
// process callbacks its outputs report; Evaluate does both at once for a
// graph evaluated on request. A graph whose connections form a cycle is
// still prepared (the walk visits each playable once a frame) but never
// processed until a connection change removes the cycle.
//
// Ownership: the graph owns its playables and outputs and destroys them
// (Destroy, DestroyPendingPlayables, DestroyOutputs); the director owns the
// graph record and destroys it on the destroy command. The destructor gives
// the graph's handle node back to the director.
// Threads: main thread, except PrepareFrame on a job thread for a graph
// whose playables are all thread-safe (thread context job thread).
// Errors: preparing or evaluating a graph that is already being prepared
// logs "A PlayableGraph is being directly or indirectly evaluated
// recursively." and does nothing; a cycle is warned about once per check.
#include "Runtime/Director/Core/DirectorList.h"
#include "Runtime/Director/Core/DirectorTypes.h"
#include "Runtime/Director/Core/Playable.h"
#include "Runtime/Director/Core/PlayableOutput.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Utilities/dynamic_array.h"

class DirectorManager;

class PlayableGraph
{
public:
    enum Flags : uint8_t
    {
        kMultithreadAllowed = 0x01,       // set by the graph API; needed before a disable command
        kDeferredEvaluate = 0x02,
        kPreparedOnJobs = 0x04,
        kProcessJobsDirty = 0x08,
        kConnectionsChanged = 0x10,
        kCycleCheckDue = 0x20,
        kCycleFound = 0x40,
        kNotificationsPending = 0x80,
    };

    enum UpdateMode : uint32_t
    {
        kUpdateModeDSPClock = 0,
        kUpdateModeGameTime = 1,
        kUpdateModeUnscaledGameTime = 2,
        kUpdateModeManual = 3,
    };

    explicit PlayableGraph(DirectorManager& director);
    ~PlayableGraph();
    PlayableGraph(const PlayableGraph&) = delete;
    PlayableGraph& operator=(const PlayableGraph&) = delete;

    DirectorManager& GetDirector() const { return m_Director; }
    HPlayableGraph Handle();

    // ---- frame ----
    void PrepareFrame(PrepareFrameType type, double deltaTime, uint64_t dspClock, uint32_t sampleRate,
                      DirectorThreadContext context);
    // Prepares with type evaluate on the main thread, then processes every
    // output's callbacks stage by stage, dispatches notifications and
    // destroys the playables scheduled meanwhile.
    void Evaluate(double deltaTime, uint64_t dspClock, uint32_t sampleRate);
    // Runs the cycle validator when a check is due; sets or clears the cycle flag.
    void CheckCycleInGraph();
    void DispatchOutputNotifications();

    // ---- structure ----
    void ConnectionChanged() { m_Flags |= kProcessJobsDirty | kConnectionsChanged | kCycleCheckDue; }
    void FireConnectionHashChanged();
    void SchedulePlayableDestruction(HPlayable handle);
    void DestroyPendingPlayables();
    void DestroyOutputs();
    // Every playable and output; the record itself stays for the director.
    void Destroy();
    // Marks the graph for preparation on jobs unless a playable forbids it.
    void EvaluateMultithread();
    // Asks the director (through its command queue) to prepare the graph on
    // the main thread from now on, and stops doing so at once.
    void DisableMultithread();

    // ---- fields ----
    uint8_t GetFlags() const { return m_Flags; }
    void SetFlags(uint8_t flags) { m_Flags = flags; }
    bool HasFlag(uint8_t flag) const { return (m_Flags & flag) != 0; }
    void ClearFlags(uint8_t flags) { m_Flags = uint8_t(m_Flags & ~flags); }
    uint32_t GetUpdateMode() const { return m_UpdateMode; }
    void SetUpdateMode(uint32_t mode) { m_UpdateMode = mode; }
    DirectorStage GetUpdateStage() const { return m_UpdateStage; }
    void SetUpdateStage(DirectorStage stage) { m_UpdateStage = stage; }
    uint64_t GetFrameId() const { return m_FrameId; }
    void BumpFrameId() { ++m_FrameId; }
    int32_t GetPlayableCount() const { return m_PlayableCount; }
    double GetLastDeltaTime() const { return m_LastDeltaTime; }
    bool IsPreparing() const { return m_Preparing; }
    const dynamic_array<HPlayable>& GetPendingDestruction() const { return m_PendingDestruction; }

    typedef DirectorList<Playable, &Playable::m_GraphLink> PlayableList;
    typedef DirectorList<PlayableOutput, &PlayableOutput::m_GraphLink> OutputList;
    PlayableList& GetPlayables() { return m_Playables; }
    OutputList& GetOutputs() { return m_Outputs; }

    DirectorListLink m_DirectorLink;

private:
    friend class Playable;

    DirectorManager& m_Director;
    HPlayableNode* m_HandleNode = nullptr;
    uint32_t m_UpdateMode = kUpdateModeGameTime;
    uint64_t m_FrameId = 0;
    DirectorStage m_UpdateStage = kDirectorStageUpdate;
    int32_t m_PlayableCount = 0;
    double m_LastDeltaTime = 0.0;
    PlayableList m_Playables;
    dynamic_array<HPlayable> m_PendingDestruction{kMemDirector};
    OutputList m_Outputs;
    dynamic_array<HPlayable> m_OwnedHandles{kMemDirector};
    uint8_t m_Flags = 0;
    ScriptingGCHandle m_ScriptReference;
    bool m_Preparing = false;
    core::string m_Name;
};
