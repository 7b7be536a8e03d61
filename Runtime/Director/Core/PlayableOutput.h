#pragma once
// PlayableOutput: a sink of a playable graph, the base of every output kind.
// An output reads one source playable (by handle, so a destroyed source
// reads as none), reports the process callbacks that do its work and the
// stages they run in, and holds the notifications queued for its script
// receivers until they are dispatched.
//
// Ownership: the graph owns its outputs (created by their kind under the
// director label, destroyed by PlayableGraph::DestroyOutputs). The output
// owns its notification entries and receiver handles and releases them.
// Threads: main thread; PrepareFrame also on the job that prepares the
// graph.
#include "Runtime/Director/Core/DirectorList.h"
#include "Runtime/Director/Core/DirectorTypes.h"
#include "Runtime/Director/Core/PlayableHandles.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

class PlayableGraph;

// A queued notification: where it comes from, the notification object and
// a context object. The output releases both handles when it drops it.
struct PlayableNotificationEntry
{
    HPlayable origin;
    ScriptingGCHandle notification;
    ScriptingGCHandle context;
};

class PlayableOutput
{
public:
    // Links the output at the end of the graph's output list.
    explicit PlayableOutput(PlayableGraph& graph);
    virtual ~PlayableOutput();
    PlayableOutput(const PlayableOutput&) = delete;
    PlayableOutput& operator=(const PlayableOutput&) = delete;

    // ---- what the kinds implement ----
    // Appends the (callback, stage) pairs that process this output.
    virtual void CollectProcessStages(dynamic_array<StageDescription>& stages);
    // Stores the source (null clears it) and its port.
    virtual void SetSourcePlayable(Playable* source, int port);
    virtual void OnConnectionHashChanged();
    virtual void Cleanup();
    // Called with the frame's data before the output's tree is walked.
    virtual void PrepareFrame(const FrameData& frame);

    HPlayableOutput Handle();

    // The source when its handle is valid and it is not scheduled for
    // destruction; else null.
    Playable* GetSourcePlayable() const;
    int GetSourcePort() const { return m_SourcePort; }
    // Drops a source that GetSourcePlayable no longer returns.
    void ClearInvalidSourcePlayable();

    // Walks the output's tree for this frame (see PlayableGraph::PrepareFrame).
    void PrepareTraverse(FrameData& frame, int outputIndex);

    // Calls OnConnectionHashChanged when a traversal saw a change.
    void FireConnectionHashChanged();
    void SetConnectionHashChanged() { m_ConnectionHashChanged = true; }
    bool IsConnectionHashChanged() const { return m_ConnectionHashChanged; }

    // Cleanup, then gives back the handle node and every script handle.
    void Destroy();

    // ---- notifications ----
    dynamic_array<PlayableNotificationEntry>& GetNotifications() { return m_Notifications; }
    dynamic_array<ScriptingGCHandle>& GetReceivers() { return m_Receivers; }
    dynamic_array<ScriptingMethodPtr>& GetReceiverMethods() { return m_ReceiverMethods; }
    // Delivers every queued notification to every live, enabled receiver,
    // pruning receivers that are gone. Not re-entrant per output.
    void DispatchNotifications();
    void ClearNotifications();
    void ClearReceivers();

    ScriptingGCHandle& GetScriptReference() { return m_ScriptReference; }
    PlayableGraph* GetGraph() const { return m_Graph; }

    DirectorListLink m_GraphLink;

private:
    HPlayableNode* m_HandleNode = nullptr;
    PlayableGraph* m_Graph;
    HPlayable m_Source;
    int32_t m_SourcePort = -1;
    ScriptingGCHandle m_ScriptReference;
    bool m_ConnectionHashChanged = false;
    bool m_Dispatching = false;
    dynamic_array<PlayableNotificationEntry> m_Notifications{kMemDirector};
    dynamic_array<ScriptingGCHandle> m_Receivers{kMemDirector};
    dynamic_array<ScriptingMethodPtr> m_ReceiverMethods{kMemDirector};
};
