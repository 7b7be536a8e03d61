/*
 * Passes a culling group's events on to its script object.
 */
#include "Runtime/Export/Graphics/CullingGroupScripting.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

CullingGroupScriptLink::CullingGroupScriptLink(CullingGroup& group, ScriptingObjectPtr scriptObject) : m_Group(group)
{
    m_Script.AcquireStrong(scriptObject);
    // The callback is registered after the strong handle is taken, and the destructor undoes the
    // two in reverse, so a registered callback finds its object still held.
    m_Group.SetEventCallback(&Deliver, this);
}

CullingGroupScriptLink::~CullingGroupScriptLink()
{
    m_Group.SetEventCallback(nullptr, nullptr);
    m_Script.ReleaseAndClear();
}

void CullingGroupScriptLink::Deliver(CullingGroup&, const CullingGroupEvent* events, size_t count, void* userData)
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    // Without the script entry the events are dropped silently.
    if (core == nullptr || core->cullingGroup_SendEvents == nullptr)
        return;
    const auto* link = static_cast<const CullingGroupScriptLink*>(userData);
    ScriptingInvocation invocation(core->cullingGroup_SendEvents);
    invocation.Arguments().AddObject(link->m_Script.Resolve());
    // Only the records' address crosses, so the count must follow it.
    invocation.Arguments().AddIntPtr(events);
    invocation.Arguments().AddInt(static_cast<int32_t>(count));
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}
