// The engine classes a script behaviour derives from, for the test
// assemblies opened as the core module.
#pragma once

#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

namespace behaviourtypes
{
using scriptingtest::ZeltoObject;

struct Component
{
    static constexpr const char* kScriptName = "ZeltoEngine.Component";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct Behaviour
{
    static constexpr const char* kScriptName = "ZeltoEngine.Behaviour";
    using Parent = Component;
    Component base;
};
struct ScriptBehaviour
{
    static constexpr const char* kScriptName = "ZeltoEngine.RediZizudezor";
    using Parent = Behaviour;
    Behaviour base;
};
} // namespace behaviourtypes
