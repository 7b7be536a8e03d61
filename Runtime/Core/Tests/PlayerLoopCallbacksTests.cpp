#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include <gtest/gtest.h>

TEST(PlayerLoopCallbacksTest, CopiesTheEntryClassesInOrder)
{
    CoreScriptingClasses& classes = GetCoreScriptingClasses();
    const CoreScriptingClasses saved = classes;
    for (int i = 0; i < CoreScriptingClasses::kPlayerLoopEntryCount; ++i)
        classes.playerLoopEntries[i] = reinterpret_cast<ScriptingClassPtr>(static_cast<uintptr_t>(0x1000 + i * 16));

    PlayerLoopCallbacks record = {};
    record.InitializeScriptingClasses();
    for (int i = 0; i < PlayerLoopCallbacks::kEntryCount; ++i)
        EXPECT_EQ(classes.playerLoopEntries[i], record.scriptingClasses[i]) << i;
    for (int i = 0; i < PlayerLoopCallbacks::kNativeCallbackCount; ++i)
        EXPECT_EQ(nullptr, record.nativeCallbacks[i]);

    classes = saved;
}
