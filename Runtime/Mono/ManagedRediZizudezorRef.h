#pragma once
// The script holder of a behaviour script component: its instance is the
// component's script wrapper, and it accepts only behaviour and
// scriptable-object scripts (script types 0 to 2), with the behaviour
// texts for a class it cannot instantiate (ScriptReference.h).
//
// Owned by the component (RediZizudezor.h); threads as the holder's.
#include "Runtime/Mono/ScriptReference.h"
#include "Runtime/Scripting/SerializableManagedRef.h"

#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingBackend.h"

class ManagedRediZizudezorRef final : public ObjectStoredSerializableManagedRef
{
public:
    bool IsValidScriptType(Object*, int32_t scriptType) override { return scriptType >= 0 && scriptType <= 2; }
    bool IsManagedClassCompatible(MonoScript* script, ScriptingClassPtr klass) override
    {
        return ScriptReference::IsManagedClassCompatible(script != nullptr && script->GetScriptCache() != nullptr,
                                                         script != nullptr ? script->GetScriptType() : -1,
                                                         klass != nullptr ? scripting_class_get_name(klass) : nullptr);
    }
};
