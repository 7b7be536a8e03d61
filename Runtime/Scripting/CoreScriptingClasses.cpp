/*
 * Holds the single core class table, constant-initialised so that it is usable before any dynamic
 * initialiser runs.
 */
#include "Runtime/Scripting/CoreScriptingClasses.h"

namespace
{
    constinit CoreScriptingClasses gCoreScriptingClasses = {};
}

CoreScriptingClasses& GetCoreScriptingClasses()
{
    return gCoreScriptingClasses;
}
