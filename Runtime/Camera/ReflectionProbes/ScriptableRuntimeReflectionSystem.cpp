/*
 * Connects the engine's frame to a script-side object through static proxies and one strong GC
 * handle. UpdateRealtimeProbes never fetches the wrapper itself, so FetchWrapperIfNeeded has to
 * run before it. After Reset the handle is empty, which by itself makes the next fetch go back to
 * the settings, dirty or not.
 */
#include "Runtime/Camera/ReflectionProbes/ScriptableRuntimeReflectionSystem.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

using namespace Scripting::ZeltoEngine::Experimental::Rendering;

void ScriptableRuntimeReflectionSystem::InstallBuiltinSystem()
{
    // Without an exception slot each invoker logs the script error itself.
    ScriptingObjectPtr system = BuiltinRuntimeReflectionSystemProxy::Internal_BuiltinRuntimeReflectionSystem_New(nullptr);
    ScriptableRuntimeReflectionSystemSettingsProxy::Set_Internal_ScriptableRuntimeReflectionSystemSettings_system(system, nullptr);
}

void ScriptableRuntimeReflectionSystem::FetchWrapperIfNeeded()
{
    if (m_Wrapper.HasTarget() && !m_Dirty)
        return;
    // Cleared before the getter runs script code, so a SetDirty raised during that call survives
    // and causes another fetch next time.
    m_Dirty = false;
    ScriptingObjectPtr wrapper = ScriptableRuntimeReflectionSystemSettingsProxy::Get_Internal_ScriptableRuntimeReflectionSystemSettings_instance(nullptr);
    m_Wrapper.ReleaseAndClear();
    m_Wrapper.AcquireStrong(wrapper);
}

bool ScriptableRuntimeReflectionSystem::UpdateRealtimeProbes()
{
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    if (!m_Wrapper.HasTarget() || core == nullptr)
        return false;
    ScriptingMethodPtr tick = core->scriptableRuntimeReflectionSystemWrapper_Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes;
    if (tick == nullptr)
        return false;
    // The result flag, preset to false, is the argument's own cell, which
    // the script method writes through.
    ScriptingInvocation invocation(m_Wrapper.Resolve(), tick);
    invocation.Arguments().AddBoolean(false);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
    // The flag counts only when the script method returned normally: one that wrote true and then
    // threw still yields false.
    return exception.IsNull() && invocation.Arguments().GetBooleanAt(0);
}

void ScriptableRuntimeReflectionSystem::Reset()
{
    m_Wrapper.ReleaseAndClear();
    m_Dirty = false;
}

ScriptableRuntimeReflectionSystem& GetScriptableRuntimeReflectionSystem()
{
    static ScriptableRuntimeReflectionSystem hook;
    return hook;
}
