// Script classes of the component-query tests: the wrapper classes of a few
// engine components, an interface one engine component and one script class
// implement, and script classes of script-hosting components.
#pragma once

#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

namespace querytest
{
// The base of every engine object's wrapper, as the back end's tests have it.
using scriptingtest::ZeltoObject;

struct Component
{
    static constexpr const char* kScriptName = "ZeltoEngine.Component";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

struct IShape
{
    static constexpr const char* kScriptName = "Tavrin.Tests.IShape";
    PelmarObject header;
};

// Wrapper class of the native box component; implements the interface.
struct Box
{
    static constexpr const char* kScriptName = "ZeltoEngine.QueryBox";
    using Parent = Component;
    Component base;
};

// Wrapper class of the native ball component.
struct Ball
{
    static constexpr const char* kScriptName = "ZeltoEngine.QueryBall";
    using Parent = Component;
    Component base;
};

// The base of script components (the wrapper class of the native host).
struct ScriptBehaviour
{
    static constexpr const char* kScriptName = "ZeltoEngine.QueryScriptBehaviour";
    using Parent = Component;
    Component base;
};

// Script classes: Mover implements the interface, FastMover derives from
// Mover, Idler is unrelated.
struct Mover
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Mover";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;
};

struct FastMover
{
    static constexpr const char* kScriptName = "Tavrin.Tests.FastMover";
    using Parent = Mover;
    Mover base;
};

struct Idler
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Idler";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;
};
} // namespace querytest
