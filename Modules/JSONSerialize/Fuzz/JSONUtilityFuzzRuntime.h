// The script runtime of the JSON utility's fuzz target and seed writer: the
// script-field fuzzing runtime with the JSON tables added. The first byte of
// an input picks the class; the rest is the JSON text.
#pragma once

#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsFuzzRuntime.h"

namespace jsonutilityfuzz
{
inline scriptfieldsfuzz::Runtime& GetRuntime()
{
    static scriptfieldsfuzz::Runtime& runtime = [] () -> scriptfieldsfuzz::Runtime& {
        scriptfieldsfuzz::Runtime& base = scriptfieldsfuzz::GetRuntime();
        CreateJSONTransferFunctionScriptingTraits();
        InternalInitializeModule_JSONSerialize();
        return base;
    }();
    return runtime;
}
} // namespace jsonutilityfuzz
