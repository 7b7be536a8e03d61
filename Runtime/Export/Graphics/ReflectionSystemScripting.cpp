/*
 * Lets script code run the built-in reflection probe update and mark the scriptable reflection
 * system dirty.
 */
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/ReflectionProbes/ScriptableRuntimeReflectionSystem.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

ScriptingBool BuiltinRuntimeReflectionSystem_CUSTOM_BuiltinUpdate()
{
    ReflectionProbes* probes = GetReflectionProbes();
    // Without probes the answer is 0, as for a false update.
    return probes != nullptr && probes->BuiltinUpdate() ? 1 : 0;
}

void ScriptableRuntimeReflectionSystemSettings_CUSTOM_ScriptingDirtyReflectionSystemInstance()
{
    GetScriptableRuntimeReflectionSystem().SetDirty();
}
