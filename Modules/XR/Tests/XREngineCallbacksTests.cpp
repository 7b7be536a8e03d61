/*
 * Drives the XR callback hub through the engine's own entry points (player loop slots, frame
 * events and the global pause list) and checks which lists fire and in what order. Small callbacks
 * append a word to one shared trace string, which the fixture clears before each test and the
 * tests compare as text. The fixture starts the runtime and takes the callbacks out again; the
 * start-up test does without it because it has to watch the runtime scope end.
 */
#include "Modules/XR/XREngineCallbacks.h"
#include "Modules/XR/XRInputSubsystemManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"

#include <gtest/gtest.h>
#include <string>

namespace XREngineCallbacksTestsFile
{
// Each call adds its word and a space, so the text shows order and number of calls at once: "end "
// is one call, "end end " would be two.
std::string s_Trace;
void Mark(const char* what) { s_Trace += what; s_Trace += ' '; }
void OnBeforeEarly() { Mark("beforeEarly"); }
void OnEarly() { Mark("early"); }
void OnUpdate() { Mark("update"); }
void OnFixed() { Mark("fixed"); }
void OnBeforeBegin() { Mark("beforeBegin"); }
void OnSync() { Mark("sync"); }
void OnBegin() { Mark("begin"); }
void OnEnd() { Mark("end"); }
void OnPostPresent() { Mark("postPresent"); }
void OnPaused(bool paused) { Mark(paused ? "paused" : "resumed"); }

// Starts the runtime's registrars (or finds them started) and removes what a
// test registered into the hub's lists.
class XREngineCallbacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Trace.clear();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    }
    void TearDown() override
    {
        // The whole set is removed whichever test ran. The hub may live on into the next test,
        // where a leftover callback would add words to the trace and upset the entry counts.
        XREngineCallbacks& hub = XREngineCallbacks::Get();
        hub.beforeEarlyUpdate.Unregister(&OnBeforeEarly);
        hub.earlyUpdate.Unregister(&OnEarly);
        hub.update.Unregister(&OnUpdate);
        hub.fixedUpdate.Unregister(&OnFixed);
        hub.beforeBeginFrame.Unregister(&OnBeforeBegin);
        hub.graphicsThreadSync.Unregister(&OnSync);
        hub.beginFrame.Unregister(&OnBegin);
        hub.endFrame.Unregister(&OnEnd);
        hub.postPresent.Unregister(&OnPostPresent);
        hub.playerPaused.Unregister(&OnPaused);
    }
    // As a member this is built before SetUp starts the registrars and destroyed after TearDown,
    // so the hub still exists while the callbacks are being removed.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
};

// The player loop's slots and frame events reach the lists in the frame's
// order: early update (two lists), update, fixed update, begin frame (with
// the graphics-thread sync between its two lists), end frame, post present.
TEST_F(XREngineCallbacksTest, TheLoopSlotsAndFrameEventsFireTheListsInFrameOrder)
{
    XREngineCallbacks& hub = XREngineCallbacks::Get();
    // Registered out of firing order on purpose: early comes before beforeEarly, and begin before
    // sync and beforeBegin. The expected trace can then come only from the order in which the hub
    // fires its lists.
    hub.earlyUpdate.Register(&OnEarly);
    hub.beforeEarlyUpdate.Register(&OnBeforeEarly);
    hub.update.Register(&OnUpdate);
    hub.fixedUpdate.Register(&OnFixed);
    hub.beginFrame.Register(&OnBegin);
    hub.graphicsThreadSync.Register(&OnSync);
    hub.beforeBeginFrame.Register(&OnBeforeBegin);
    hub.endFrame.Register(&OnEnd);
    hub.postPresent.Register(&OnPostPresent);

    for (int entry : {int(PlayerLoopEntry::kXREarlyUpdate), int(PlayerLoopEntry::kXRUpdate), int(PlayerLoopEntry::kXRFixedUpdate)})
    {
        PlayerLoopCallbacks::NativeCallback callback = GetPlayerLoopEntryCallback(entry);
        // The slot is called through a plain function pointer, so an empty one must end the test
        // before the call.
        ASSERT_NE(nullptr, callback) << GetPlayerLoopEntryName(entry);
        callback();
    }
    for (PlayerLoopFrameEvent event : {kFrameEventXRBeginFrame, kFrameEventXREndFrame, kFrameEventXRPostPresent})
    {
        ASSERT_NE(nullptr, GetPlayerLoopFrameEvent(event)) << int(event);
        CallPlayerLoopFrameEvent(event);
    }
    EXPECT_EQ("beforeEarly early update fixed beforeBegin sync begin end postPresent ", s_Trace);
    EXPECT_EQ(0u, GetXRSyncFenceForTests()) << "the fence is waited on and forgotten";
}

// With no XR plug-in the begin frame runs only the input manager, which
// finds no subsystem; nothing is synchronised.
TEST_F(XREngineCallbacksTest, WithoutAPlugInTheFrameRunsOnlyTheInputManagerWhichReturnsAtOnce)
{
    XREngineCallbacks& hub = XREngineCallbacks::Get();
    // The test has registered nothing itself, so the single entries counted below come from
    // start-up. The counts also rely on earlier tests having removed their own callbacks.
    EXPECT_EQ(0u, hub.graphicsThreadSync.GetNumRegistered());
    EXPECT_EQ(1u, hub.update.GetNumRegistered());
    EXPECT_EQ(1u, hub.beginFrame.GetNumRegistered());
    EXPECT_EQ(1u, hub.playerPaused.GetNumRegistered());
    CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame);
    GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate)();
    EXPECT_EQ(0u, GetXRSyncFenceForTests());
}

TEST_F(XREngineCallbacksTest, RegisteringTheSameFunctionTwiceLeavesOneEntry)
{
    XREngineCallbacks& hub = XREngineCallbacks::Get();
    XRRegisterOnce(hub.endFrame, &OnEnd);
    XRRegisterOnce(hub.endFrame, &OnEnd);
    // Holds only if the list was empty beforehand; the trace then confirms that one event makes
    // one call.
    EXPECT_EQ(1u, hub.endFrame.GetNumRegistered());
    CallPlayerLoopFrameEvent(kFrameEventXREndFrame);
    EXPECT_EQ("end ", s_Trace);
}

// The engine's player-paused list carries the hub's hook once; a pause
// fires true, a resume false.
TEST_F(XREngineCallbacksTest, ThePlayersPauseAndResumeReachThePausedList)
{
    XREngineCallbacks& hub = XREngineCallbacks::Get();
    // The path under test runs from the engine's global list through
    // XREngineCallbacks_PlayerPaused to the hub's own list, where OnPaused turns the flag into a
    // word.
    hub.playerPaused.Register(&OnPaused);
    EXPECT_TRUE(GlobalCallbacks::Get().playerPaused.IsRegistered(&XREngineCallbacks_PlayerPaused));
    GlobalCallbacks::Get().playerPaused.Invoke(true);
    GlobalCallbacks::Get().playerPaused.Invoke(false);
    EXPECT_EQ("paused resumed ", s_Trace);
}

// Clean-up empties the slots it filled: a forwarder left behind would
// rebuild the hub after the runtime was torn down.
TEST(XREngineCallbacksStartUp, RuntimeStartUpFillsTheXRSlotsAndCleanUpEmptiesThem)
{
    // Taken before the scope opens, because a runtime that was already running stays up when the
    // scope ends. The emptiness checks further down apply only when this test did the starting.
    const bool started = XREngineCallbacks::GetIfInitialized() != nullptr;
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ASSERT_NE(nullptr, XREngineCallbacks::GetIfInitialized());
        ASSERT_NE(nullptr, XRInputSubsystemManager::GetIfInitialized()) << "built at start-up, after the hub";
        EXPECT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXREarlyUpdate));
        EXPECT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate));
        EXPECT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRFixedUpdate));
    }
    if (!started)
    {
        // GetIfInitialized looks without building; Get could create the hub and spoil the check.
        EXPECT_EQ(nullptr, XREngineCallbacks::GetIfInitialized());
        EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXREarlyUpdate));
        EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRUpdate));
        EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kXRFixedUpdate));
        EXPECT_EQ(nullptr, GetPlayerLoopFrameEvent(kFrameEventXRBeginFrame));
        EXPECT_EQ(nullptr, GetPlayerLoopFrameEvent(kFrameEventXREndFrame));
        EXPECT_EQ(nullptr, GetPlayerLoopFrameEvent(kFrameEventXRPostPresent));
        EXPECT_FALSE(GlobalCallbacks::Get().playerPaused.IsRegistered(&XREngineCallbacks_PlayerPaused));
    }
}
} // namespace XREngineCallbacksTestsFile
