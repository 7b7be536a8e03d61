#pragma once
// The core module's script classes, looked up once when the script runtime
// starts. The engine core reads only the player-loop entry classes; the
// scripting back end fills the table (all null until then, and in builds
// without scripts).
#include "Runtime/Scripting/ScriptingTypes.h"

struct CoreScriptingClasses
{
    enum { kPlayerLoopEntryCount = 110 };
    // The classes of "ZeltoEngine.PlayerLoop" in "ZeltoEngine.CoreModule.dll",
    // one per native player-loop entry, in player-loop order.
    ScriptingClassPtr playerLoopEntries[kPlayerLoopEntryCount];
};

// The process-wide table; the scripting back end writes it at runtime start.
CoreScriptingClasses& GetCoreScriptingClasses();
