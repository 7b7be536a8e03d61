// A runtime script asset for a test class, as the holder tests and the
// holder's fuzz target bind behaviours to: compiled and rebuilt with the
// class, or, for a null class, one that names a class that no longer exists
// ("Tavrin.Tests.Gone"). The caller owns the object (DestroySingleObject).
#pragma once

#include "Runtime/Mono/MonoScript.h"

namespace serializationtest
{
inline MonoScript* NewScriptAsset(ScriptingClassPtr klass)
{
    MonoScript* script = Object::Produce<MonoScript>();
    script->Reset();
    if (klass != nullptr)
        script->Initialize(klass);
    else
        script->Initialize("", "Gone", "Tavrin.Tests", "Missing");
    script->Rebuild(klass);
    return script;
}
} // namespace serializationtest
