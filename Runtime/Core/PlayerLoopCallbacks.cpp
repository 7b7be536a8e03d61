/*
 * Owns the single process-wide record and fills its script classes by index, slot i from entry i;
 * the native callback slots are left untouched here.
 */
#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"

namespace
{
    constinit PlayerLoopCallbacks gPlayerLoopCallbacks = {};
}

static_assert(int(PlayerLoopCallbacks::kEntryCount) == kPlayerLoopEntryCount, "one script class per entry");

void PlayerLoopCallbacks::InitializeScriptingClasses()
{
    for (int i = 0; i < kEntryCount; ++i)
        scriptingClasses[i] = GetPlayerLoopEntryScriptingClass(i);
}

PlayerLoopCallbacks& PlayerLoopCallbacks::Get()
{
    return gPlayerLoopCallbacks;
}
