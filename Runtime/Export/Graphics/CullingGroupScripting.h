#pragma once
// The script delivery of a native culling group: while linked, the group's
// event callback calls the script side's CullingGroup.SendEvents (the core
// table's entry) with the group's script object, the records' address and
// their count, as the engine calls every script callback: an exception is
// logged and culling goes on.
//
// Ownership: the link holds the script object strongly and replaces the
// group's callback; destroying the link restores no callback and releases
// the object. The group must outlive the link.
//
// Threads: main thread (the group reports from the camera's cull).
#include "Runtime/Camera/CullingGroup.h"
#include "Runtime/Mono/ScriptingGCHandle.h"

class CullingGroupScriptLink
{
public:
    CullingGroupScriptLink(CullingGroup& group, ScriptingObjectPtr scriptObject);
    ~CullingGroupScriptLink();
    CullingGroupScriptLink(const CullingGroupScriptLink&) = delete;
    CullingGroupScriptLink& operator=(const CullingGroupScriptLink&) = delete;

private:
    static void Deliver(CullingGroup& group, const CullingGroupEvent* events, size_t count, void* userData);

    CullingGroup& m_Group;
    ScriptingGCHandle m_Script;
};
