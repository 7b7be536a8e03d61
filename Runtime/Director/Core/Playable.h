#pragma once
// Playable: one time-driven node of a playable graph, the base of every
// playable kind. A playable has inputs (the playables it reads, each with a
// weight and the source's output port) and consumers (the playables that
// read it); the lists live in a connection record of the director's pool.
// Each frame the graph's traversal visits it once (PrepareFrameVisitor): it
// consumes its start delay, advances its local time, updates its play state
// and tells its script behaviour what changed.
//
// Ownership: the graph owns its playables. A playable is created by its
// kind, allocated under the director label, and destroyed only by the
// graph (DestroyPendingPlayables, Destroy); its destructor gives its handle
// node and its connection record back to the director and releases its
// script object.
// Threads: structure changes (disconnect, destruction) on the main thread;
// the visitor runs on the main thread or, for a graph prepared on jobs, on
// the one job that prepares the graph.
// Errors: a bad input index is logged ("Attempt to disconnect invalid input
// (%d)") and changes nothing.
#include "Runtime/Director/Core/ConnectionPool.h"
#include "Runtime/Director/Core/DirectorList.h"
#include "Runtime/Director/Core/DirectorTypes.h"
#include "Runtime/Director/Core/PlayableHandles.h"
#include "Runtime/Mono/ScriptingGCHandle.h"

#include <cstdint>

class PlayableGraph;

class Playable
{
public:
    enum Flags : uint32_t
    {
        kThreadSafe = 0x1,                // may be prepared on a job thread
        kScheduledForDestruction = 0x2,
        kGraphStartDelivered = 0x10,
        kGraphStopDelivered = 0x20,
        kGraphStartCleared = 0x40,        // cleared together with the two above on start
        kScriptFlag80 = 0x80,             // reported to scripts (inverted) as frame flag 0x2
        kInputChanged = 0x100,
        kScriptFlag200 = 0x200,           // reported as frame flag 0x4
        kScriptFlag400 = 0x400,           // reported as frame flag 0x8
        kPassthrough = 0x800,             // only one input is followed
    };

    // Links the playable into the graph (list and count) and takes a
    // connection record of the bucket that holds `inputCapacity` inputs.
    Playable(PlayableGraph& graph, size_t inputCapacity = 4);
    virtual ~Playable();
    Playable(const Playable&) = delete;
    Playable& operator=(const Playable&) = delete;

    // ---- what the kinds implement (empty here) ----
    virtual void PrepareFrame(const DirectorVisitorInfo& info);
    virtual void ApplicationPause(bool paused);
    virtual void OnPlayStateChanged(PlayState state);
    // Called just before the graph destroys the playable.
    virtual void Cleanup();
    // `time` is already multiplied by the effective speed.
    virtual void AdvanceTime(double time);
    // Forgets the consumer at `port` of the outputs list (the base empties
    // that entry).
    virtual void ClearOutputConnection(int port);

    // The playable's handle; acquires its node on first use (the node's
    // target is this playable for as long as it holds the node).
    HPlayable Handle() { return m_HandleNode != nullptr ? HPlayable{m_HandleNode, m_HandleNode->version} : AcquireHandle(); }

    // ---- connections ----
    size_t GetInputCount() const { return m_Connections->inputs.size(); }
    const InputConnection& GetInput(size_t index) const { return m_Connections->inputs[index]; }
    InputConnection& GetInput(size_t index) { return m_Connections->inputs[index]; }
    PlayableConnections& GetConnections() { return *m_Connections; }
    const PlayableConnections& GetConnections() const { return *m_Connections; }
    // Frees input `index` ({null, 1.0, -1}), marks the change and tells the
    // graph; a bad index is logged.
    void ClearInputConnection(int index);
    // Clears input `index` of p and tells the source it lost a consumer on
    // that port. Nothing for a null playable; a bad index is logged.
    static void Disconnect(Playable* p, int index);
    static void DisconnectInputs(Playable* p);
    // Disconnects p from every consumer (the first input of each that reads p).
    static void DisconnectFromOutputs(Playable* p);

    // ---- the frame walk ----
    // The visitor: false when already visited this frame (no descent).
    static bool PrepareFrameVisitor(DirectorVisitorInfo& info);
    void ProcessPlayState(const DirectorVisitorInfo& info);
    void PrepareData(const DirectorVisitorInfo& info);
    void CallOnGraphStart();
    void CallOnGraphStop();
    ScriptingFrameData BuildScriptingFrameDataWithFrameData(const FrameData& frame) const;
    // The cached script method entry; looked up (and cached) on first use.
    int16_t GetScriptingMethodTableEntry();

    // ---- fields ----
    PlayableGraph* GetGraph() const { return m_Graph; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    uint64_t GetLastFrameId() const { return m_LastFrameId; }
    double GetDelay() const { return m_Delay; }
    void SetDelay(double delay) { m_Delay = delay; }
    double GetSpeed() const { return m_Speed; }
    void SetSpeed(double speed) { m_Speed = speed; }
    float GetPrepareLeadTime() const { return m_PrepareLeadTime; }
    void SetPrepareLeadTime(float seconds) { m_PrepareLeadTime = seconds; }
    PlayState GetPlayState() const { return m_PlayState; }
    void SetPlayState(PlayState state) { m_PlayState = state; }
    ScriptingGCHandle& GetScriptObject() { return m_ScriptObject; }
    int16_t GetScriptMethodEntry() const { return m_ScriptMethodEntry; }
    void SetScriptMethodEntry(int16_t entry) { m_ScriptMethodEntry = entry; }

    DirectorListLink m_GraphLink;

private:
    HPlayable AcquireHandle();

    PlayableGraph* m_Graph;
    HPlayableNode* m_HandleNode = nullptr;
    PlayableConnections* m_Connections = nullptr;
    uint32_t m_Flags = 0;
    uint64_t m_LastFrameId = ~uint64_t(0);
    double m_Delay = 0.0;
    double m_Speed = 1.0;
    float m_PrepareLeadTime = 0.0f;
    PlayState m_PlayState = kPlayStatePlaying;
    int8_t m_LastEffectiveState = -1;
    int8_t m_LastAppliedState = -1;
    ScriptingGCHandle m_ScriptObject;
    int16_t m_ScriptMethodEntry = 0;
};
