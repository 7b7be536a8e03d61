#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/Scripting/CoreScriptingClasses.h"
#include <gtest/gtest.h>

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerLoopCallbacksTestsFile
{

TEST(PlayerLoopCallbacksTest, CopiesTheEntryClassesInLoopOrder)
{
    // The table is built (all slots null without a script runtime), then
    // every slot gets a distinct marker.
    CoreScriptingClasses* classes = GetCoreScriptingClassesPtr();
    ASSERT_NE(nullptr, classes);
    void** slots = reinterpret_cast<void**>(classes);
    for (size_t i = 0; i < sizeof(CoreScriptingClasses) / sizeof(void*); ++i)
        slots[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + i * 16));

    PlayerLoopCallbacks record = {};
    record.InitializeScriptingClasses();
    // Entry 0 is "Initialization/PlayerUpdateTime", the last one
    // "PostLateUpdate/ProfilerEndFrame".
    EXPECT_EQ(classes->initialization_PlayerUpdateTime, record.scriptingClasses[0]);
    EXPECT_EQ(classes->earlyUpdate_PollPlayerConnection, record.scriptingClasses[6]);
    EXPECT_EQ(classes->update_ScriptRunDelayedDynamicFrameRate, record.scriptingClasses[58]);
    EXPECT_EQ(classes->postLateUpdate_ProfilerEndFrame, record.scriptingClasses[109]);
    for (int i = 0; i < PlayerLoopCallbacks::kEntryCount; ++i)
        EXPECT_EQ(slots[GetPlayerLoopEntrySlot(i)], record.scriptingClasses[i]) << i;
    for (int i = 0; i < PlayerLoopCallbacks::kNativeCallbackCount; ++i)
        EXPECT_EQ(nullptr, record.nativeCallbacks[i]);

    CleanupCoreScriptingClasses();
}
} // namespace PlayerLoopCallbacksTestsFile
