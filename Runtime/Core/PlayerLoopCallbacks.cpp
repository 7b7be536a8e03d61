#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"

namespace
{
    constinit PlayerLoopCallbacks gPlayerLoopCallbacks = {};
}

static_assert(int(PlayerLoopCallbacks::kEntryCount) == int(CoreScriptingClasses::kPlayerLoopEntryCount), "one script class per entry");

void PlayerLoopCallbacks::InitializeScriptingClasses()
{
    const CoreScriptingClasses& classes = GetCoreScriptingClasses();
    for (int i = 0; i < kEntryCount; ++i)
        scriptingClasses[i] = classes.playerLoopEntries[i];
}

PlayerLoopCallbacks& PlayerLoopCallbacks::Get()
{
    return gPlayerLoopCallbacks;
}
