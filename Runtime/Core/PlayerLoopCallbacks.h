#pragma once
// The script classes and native callbacks of the native player-loop entries.
// Plain zeroed storage at load; the player loop fills the native slots and
// copies the script classes when it builds its default loop.
#include "Runtime/Scripting/ScriptingTypes.h"

struct PlayerLoopCallbacks
{
    enum
    {
        kEntryCount = 110,
        kNativeCallbackCount = 125,
    };
    typedef void (*NativeCallback)();

    // One script class per entry, in the player loop's own order.
    ScriptingClassPtr scriptingClasses[kEntryCount];
    // One native function per entry, then further hooks of the player loop.
    NativeCallback nativeCallbacks[kNativeCallbackCount];

    // Copies the entry classes from the core module's script classes.
    void InitializeScriptingClasses();

    static PlayerLoopCallbacks& Get();
};

static_assert(sizeof(PlayerLoopCallbacks) == 235 * sizeof(void*), "the record is 235 pointer-sized slots");
