// A check the engine's core class table requires by name: that compiled
// script code runs and copies value types correctly. Nothing in this
// system calls it; any thread may.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace ZeltoEngine
{
struct ScriptingUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptingUtility";
    PelmarObject header;

    struct TestClass
    {
        int32_t value;
    };
    // Sets 42 in a zeroed value, copies it and reads the copy back.
    static bool IsManagedCodeWorking();
};

void RegisterScriptingUtility(pelmar::Registration& registration);
} // namespace ZeltoEngine
