// The native player loop: slot order over the seven phases with FixedUpdate
// repeated, empty slots, duplicate names, the re-entry guard, the fixed-step
// cap, the loop switch and the rebuild after clean-up.
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace PlayerLoopTests
{
    // The loop's callbacks are plain function pointers with no arguments, so they need one
    // process-wide place to write to. The static is built on first use, and it outlives each test,
    // which is why the fixture clears it.
    std::vector<std::string>& Log()
    {
        static std::vector<std::string> s_Log;
        return s_Log;
    }

    // A callback is not told which slot it was called from, so the index is part of the function
    // itself. Each instantiation has its own address and logs its own number: RecordEntry<57>
    // appends "57".
    template<int Index>
    void RecordEntry()
    {
        Log().push_back(std::to_string(Index));
    }

    // Expands the index pack into an array of function addresses, so element i is the recorder
    // that logs i. Tests can then put kRecorders[n] into slot n and read the walk order straight
    // from the log.
    template<int... Indexes>
    constexpr std::array<PlayerLoopCallbacks::NativeCallback, sizeof...(Indexes)> MakeRecorders(std::integer_sequence<int, Indexes...>)
    {
        return {&RecordEntry<Indexes>...};
    }
    const auto kRecorders = MakeRecorders(std::make_integer_sequence<int, PlayerLoopEntry::kCount>());

    // The number of fixed steps StepFixed will still grant. A frame uses it up, so a test sets it
    // again before each frame that should run FixedUpdate.
    int& FixedStepsLeft()
    {
        static int s_Left = 0;
        return s_Left;
    }
    // Stands in for the clock's fixed-step hook. With 3 steps left it answers true, true, true,
    // then false, which gives three FixedUpdate passes. Zero is tested before the decrement, so
    // the count stays at 0 however often it is asked.
    bool StepFixed()
    {
        if (FixedStepsLeft() == 0)
            return false;
        --FixedStepsLeft();
        return true;
    }
    // Never refuses a step, so only the pass cap can end FixedUpdate when this hook is installed.
    bool AlwaysStep() { return true; }
    // Logs the position passed by the loop: a frame reports 0 at its start and 1 at its end, so
    // the log shows what ran between the two.
    void Sync(int position) { Log().push_back("sync" + std::to_string(position)); }
    int64_t& Frames()
    {
        static int64_t s_Frames = 0;
        return s_Frames;
    }
    int64_t FrameCount() { return Frames(); }

    // Every test starts with empty slots, no loop and no clock, and leaves the
    // process as it found it.
    class PlayerLoopTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The table is process-wide and may already hold callbacks of other modules, so its
            // raw bytes are kept for TearDown before anything is cleared.
            std::memcpy(&m_SavedCallbacks, &PlayerLoopCallbacks::Get(), sizeof(PlayerLoopCallbacks));
            // Zero bytes make every slot a null pointer, which the loop skips. The cast to void
            // pointer marks the raw overwrite of a class object as intended.
            std::memset(static_cast<void*>(&PlayerLoopCallbacks::Get()), 0, sizeof(PlayerLoopCallbacks));
            // Drops any loop built earlier, so the first PlayerLoop call of a test has to build
            // the default one.
            PlayerLoopCleanup();
            // The setter hands back the hooks it replaces, so one call both saves the old ones and
            // installs an empty set.
            m_SavedHooks = SetPlayerLoopTimeHooks(PlayerLoopTimeHooks());
            m_SavedPasses = GetPlayerLoopMaxConditionPasses();
            ResetPlayerStateForTests();
            Log().clear();
            FixedStepsLeft() = 0;
            Frames() = 0;
        }
        void TearDown() override
        {
            // The loop goes first: its records point into the callback table, and a test's custom
            // loop must not be what walks the restored callbacks.
            PlayerLoopCleanup();
            SetPlayerLoopTimeHooks(m_SavedHooks);
            SetPlayerLoopMaxConditionPasses(m_SavedPasses);
            ResetPlayerStateForTests();
            std::memcpy(static_cast<void*>(&PlayerLoopCallbacks::Get()), &m_SavedCallbacks, sizeof(PlayerLoopCallbacks));
            Log().clear();
        }

        // ASSERT_TRUE returns only from this helper, not from the test that called it. After a
        // failed registration the test goes on with the later slots empty.
        static void RegisterAllRecorders()
        {
            for (int i = 0; i < PlayerLoopEntry::kCount; ++i)
                ASSERT_TRUE(RegisterPlayerLoopEntry(i, kRecorders[size_t(i)]));
        }
        // Sets the step hook alone and leaves the others empty. It grants nothing by itself: the
        // number of passes comes from FixedStepsLeft, which is 0 after SetUp.
        static void InstallFixedSteps()
        {
            PlayerLoopTimeHooks hooks;
            hooks.stepFixedTime = &StepFixed;
            SetPlayerLoopTimeHooks(hooks);
        }
        // Both ends are included: Range(36, 47) gives the twelve strings "36" to "47", one full
        // FixedUpdate pass.
        static std::vector<std::string> Range(int first, int last)
        {
            std::vector<std::string> out;
            for (int i = first; i <= last; ++i)
                out.push_back(std::to_string(i));
            return out;
        }

        // Holds a byte copy that is only written back, never called through.
        PlayerLoopCallbacks m_SavedCallbacks;
        PlayerLoopTimeHooks m_SavedHooks;
        int m_SavedPasses = 0;
    };

    TEST_F(PlayerLoopTest, EntriesHaveTheirPhasesNamesAndPositions)
    {
        struct Case
        {
            int index;
            PlayerLoopPhase phase;
            const char* name;
            int position;
        };
        // A position is the index minus the entries of all earlier phases. EarlyUpdate starts at
        // 6, so entry 14 is at 8; PostLateUpdate starts at 70, so 85 is at 15 and the last entry,
        // 109, at 39. The rows include names that occur in two phases, which only the phase tells
        // apart.
        const Case cases[] = {
            {0, kPlayerLoopInitialization, "PlayerUpdateTime", 0},
            {14, kPlayerLoopEarlyUpdate, "ClearLines", 8},
            {36, kPlayerLoopFixedUpdate, "ClearLines", 0},
            {47, kPlayerLoopFixedUpdate, "ScriptRunDelayedFixedFrameRate", 11},
            {56, kPlayerLoopPreUpdate, "UpdateVideo", 8},
            {58, kPlayerLoopUpdate, "ScriptRunDelayedDynamicFrameRate", 1},
            {68, kPlayerLoopPreLateUpdate, "ConstraintManagerUpdate", 7},
            {72, kPlayerLoopPostLateUpdate, "ScriptRunDelayedDynamicFrameRate", 2},
            {85, kPlayerLoopPostLateUpdate, "ProcessWebSendMessages", 15},
            {92, kPlayerLoopPostLateUpdate, "FinishFrameRendering", 22},
            {96, kPlayerLoopPostLateUpdate, "PresentAfterDraw", 26},
            {109, kPlayerLoopPostLateUpdate, "ProfilerEndFrame", 39},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.index);
            EXPECT_EQ(c.phase, GetPlayerLoopEntryPhase(c.index));
            EXPECT_STREQ(c.name, GetPlayerLoopEntryName(c.index));
            EXPECT_EQ(c.position, GetPlayerLoopEntryPositionInPhase(c.index));
        }
        // The counts add up to the 110 entries, and their running sums 0, 6, 36, 48, 57, 61 and 70
        // are the first index of each phase. Moving an entry between phases changes two counts and
        // shifts the positions above.
        const int counts[kPlayerLoopPhaseCount] = {6, 30, 12, 9, 4, 9, 40};
        for (int phase = 0; phase < kPlayerLoopPhaseCount; ++phase)
            EXPECT_EQ(counts[phase], GetPlayerLoopPhaseEntryCount(PlayerLoopPhase(phase))) << phase;
        // 110 is one past the last entry. Lookups outside the table answer with null or -1 instead
        // of reading beyond it, so callers have to check for these.
        EXPECT_EQ(nullptr, GetPlayerLoopEntryName(110));
        EXPECT_EQ(nullptr, GetPlayerLoopEntryName(-1));
        EXPECT_EQ(-1, GetPlayerLoopEntryPositionInPhase(110));
    }

    // The script class each entry stands for is named "<phase>/<entry>"; the
    // names here must match the classes the core table maps the entries to.
#define SCRIPTING_TABLE(record, assemblyName) const char* const k##record##ClassNames[] = {
// Keeps only the class name of each row. Including the table definition below then yields one
// array per table, in row order, so a slot number of the core table is also an index into
// kCoreScriptingClassesClassNames.
#define SCRIPTING_SLOT(kind, member, nameSpace, className, methodName) className,
// Closes the initialiser list opened by SCRIPTING_TABLE. All three macros have to exist before the
// include and are undefined after it.
#define SCRIPTING_TABLE_END(record) };
#include "Runtime/Scripting/ScriptingClassTables.def"

// Its own namespace: test files share translation units in unity builds.
namespace PlayerLoopTestsFile
{
#undef SCRIPTING_TABLE
#undef SCRIPTING_SLOT
#undef SCRIPTING_TABLE_END

    TEST_F(PlayerLoopTest, EntryNamesMatchTheScriptClassesOfTheirSlots)
    {
        for (int i = 0; i < PlayerLoopEntry::kCount; ++i)
        {
            // The lookup goes from entry to slot to class name, so an entry mapped to the wrong
            // row fails here even when its own phase and name are right.
            const std::string expected = std::string(GetPlayerLoopPhaseName(GetPlayerLoopEntryPhase(i))) + "/" + GetPlayerLoopEntryName(i);
            EXPECT_EQ(expected, kCoreScriptingClassesClassNames[GetPlayerLoopEntrySlot(i)]) << i;
        }
    }

    // The loop is a flat array in depth-first order: a record is followed directly by its whole
    // subtree. One root, 7 phases and 110 entries make the 118 records.
    TEST_F(PlayerLoopTest, TheDefaultLoopHas118RecordsInSevenPhases)
    {
        InitDefaultPlayerLoop();
        // An assertion and not an expectation, because the code below indexes the array up to
        // record 117.
        ASSERT_EQ(118u, GetDefaultPlayerLoopRecordCount());
        const NativePlayerLoopSystem* loop = GetCurrentPlayerLoop();
        ASSERT_NE(nullptr, loop);
        // numSubSystems counts all descendants and not just the direct children, so the root says
        // 117 and not 7.
        EXPECT_EQ(117u, loop[0].numSubSystems);
        EXPECT_EQ(nullptr, loop[0].updateFunction);
        // Each phase record lies one past the entries of the phase before: 1, then 1 + 6 + 1 = 8,
        // then 8 + 30 + 1 = 39, up to 77, whose 40 entries end at 117. A change to phaseCounts has
        // to be carried into these indexes.
        const size_t phaseRecords[kPlayerLoopPhaseCount] = {1, 8, 39, 52, 62, 67, 77};
        const uint64_t phaseCounts[kPlayerLoopPhaseCount] = {6, 30, 12, 9, 4, 9, 40};
        int entry = 0;
        for (int phase = 0; phase < kPlayerLoopPhaseCount; ++phase)
        {
            const NativePlayerLoopSystem& record = loop[phaseRecords[phase]];
            EXPECT_EQ(phaseCounts[phase], record.numSubSystems) << phase;
            EXPECT_EQ(nullptr, record.updateFunction) << phase;
            // Compares two truth values, so it demands the condition on FixedUpdate and also its
            // absence on the other six phases.
            EXPECT_EQ(phase == kPlayerLoopFixedUpdate, record.loopConditionFunction == &FixedUpdateCondition) << phase;
            for (uint64_t i = 0; i < record.numSubSystems; ++i, ++entry)
            {
                const NativePlayerLoopSystem& child = loop[phaseRecords[phase] + 1 + i];
                EXPECT_EQ(0u, child.numSubSystems);
                // A record stores the address of the slot and not the callback in it. This is what
                // lets a later registration take effect in a loop that is already built.
                EXPECT_EQ(&PlayerLoopCallbacks::Get().nativeCallbacks[entry], child.updateFunction) << entry;
            }
        }
        EXPECT_EQ(110, entry);
    }

    // The whole walk, recorded slot by slot: FixedUpdate's 12 entries run once
    // per fixed step the condition grants, between EarlyUpdate and PreUpdate.
    TEST_F(PlayerLoopTest, AFrameRunsEverySlotInOrderWithFixedUpdateRepeated)
    {
        RegisterAllRecorders();
        InstallFixedSteps();
        // With 98 entries outside FixedUpdate and 12 inside, the three frames log 98, 110 and 134
        // calls. The zero case shows that the condition is asked before the first pass.
        for (int steps : {0, 1, 3})
        {
            SCOPED_TRACE(steps);
            Log().clear();
            // The previous frame used up its steps, so they are granted anew each time.
            FixedStepsLeft() = steps;
            PlayerLoop();
            std::vector<std::string> expected = Range(0, 35);
            for (int i = 0; i < steps; ++i)
            {
                const std::vector<std::string> fixed = Range(36, 47);
                expected.insert(expected.end(), fixed.begin(), fixed.end());
            }
            const std::vector<std::string> rest = Range(48, 109);
            expected.insert(expected.end(), rest.begin(), rest.end());
            EXPECT_EQ(expected, Log());
        }
    }

    TEST_F(PlayerLoopTest, EntriesOfTheSameNameAreSeparateSlots)
    {
        // Entry 14 in EarlyUpdate and entry 36 in FixedUpdate are both named ClearLines. With only
        // 14 filled, three fixed steps must add nothing to the log; once 36 is filled too, two
        // steps give "14", "36", "36".
        RegisterPlayerLoopEntry(PlayerLoopEntry::kEarlyClearLines, kRecorders[PlayerLoopEntry::kEarlyClearLines]);
        InstallFixedSteps();
        FixedStepsLeft() = 3;
        PlayerLoop();
        EXPECT_EQ(Log(), std::vector<std::string>{"14"});
        Log().clear();
        RegisterPlayerLoopEntry(PlayerLoopEntry::kFixedClearLines, kRecorders[PlayerLoopEntry::kFixedClearLines]);
        FixedStepsLeft() = 2;
        PlayerLoop();
        EXPECT_EQ(Log(), (std::vector<std::string>{"14", "36", "36"}));
    }

    TEST_F(PlayerLoopTest, ARegistrationBetweenFramesTakesEffectWithoutARebuild)
    {
        // The first frame builds the loop while all slots are empty. The pointer taken from it is
        // compared later, to show that the registration was seen through the same array.
        PlayerLoop();
        EXPECT_TRUE(Log().empty());
        const NativePlayerLoopSystem* built = GetCurrentPlayerLoop();
        RegisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, kRecorders[PlayerLoopEntry::kScriptRunBehaviourUpdate]);
        PlayerLoop();
        EXPECT_EQ(Log(), std::vector<std::string>{"57"});
        EXPECT_EQ(built, GetCurrentPlayerLoop());
        // Another module's callback is not removed by an unregistration of a
        // different one.
        UnregisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, kRecorders[0]);
        EXPECT_EQ(kRecorders[PlayerLoopEntry::kScriptRunBehaviourUpdate], GetPlayerLoopEntryCallback(PlayerLoopEntry::kScriptRunBehaviourUpdate));
        // Unregistering clears the slot only when the given callback is the one stored there, so a
        // module has to pass the same pointer it registered.
        UnregisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, kRecorders[PlayerLoopEntry::kScriptRunBehaviourUpdate]);
        EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kScriptRunBehaviourUpdate));
    }

    TEST_F(PlayerLoopTest, AnIndexOutsideTheTableIsRefused)
    {
        ScopedLogCapture capture;
        EXPECT_FALSE(RegisterPlayerLoopEntry(110, kRecorders[0]));
        EXPECT_FALSE(RegisterPlayerLoopEntry(-1, kRecorders[0]));
        EXPECT_TRUE(capture.Contains("outside 0..109"));
        EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(110));
        // Goes by the array's own size and not by the entry count, so the check does not stop at
        // the last entry slot.
        for (int i = 0; i < PlayerLoopCallbacks::kNativeCallbackCount; ++i)
            EXPECT_EQ(nullptr, PlayerLoopCallbacks::Get().nativeCallbacks[i]) << i;
    }

    // Logs on both sides of the nested call. Anything that ran inside it would appear between
    // "reenter" and "back".
    void ReenterLoop()
    {
        Log().push_back("reenter");
        PlayerLoop();
        Log().push_back("back");
    }

    TEST_F(PlayerLoopTest, CallingTheLoopFromInsideAFrameIsRefusedAndTheFrameGoesOn)
    {
        RegisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, &ReenterLoop);
        RegisterPlayerLoopEntry(PlayerLoopEntry::kProfilerEndFrame, kRecorders[PlayerLoopEntry::kProfilerEndFrame]);
        ScopedLogCapture capture;
        PlayerLoop();
        // Entry 109 is filled and would log inside a nested frame. It appears once, after "back",
        // so the inner call ran nothing and the outer walk still reached its last entry.
        EXPECT_EQ(Log(), (std::vector<std::string>{"reenter", "back", "109"}));
        int errors = 0;
        for (const std::string& line : capture.GetLines())
            errors += line.find("the PlayerLoop internal function has been called recursively") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, errors);
        // The guard has to be lowered when the outer frame ends; left up, it would have every
        // later frame refused as recursive.
        EXPECT_FALSE(IsInsidePlayerLoop());
        // The next frame runs normally.
        Log().clear();
        // Registering null empties the slot, so the next frame does not re-enter.
        RegisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, nullptr);
        PlayerLoop();
        EXPECT_EQ(Log(), std::vector<std::string>{"109"});
    }

    // A zero or tiny timestep keeps the condition true: the frame still ends.
    TEST_F(PlayerLoopTest, FixedStepsPerFrameAreCapped)
    {
        RegisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourFixedUpdate, kRecorders[PlayerLoopEntry::kScriptRunBehaviourFixedUpdate]);
        PlayerLoopTimeHooks hooks;
        hooks.stepFixedTime = &AlwaysStep;
        SetPlayerLoopTimeHooks(hooks);
        SetPlayerLoopMaxConditionPasses(5);
        // The hit counter is not reset by this test, so it is compared with its value from before
        // the two frames.
        const int64_t hits = GetPlayerLoopConditionCapHits();
        ScopedLogCapture capture;
        PlayerLoop();
        PlayerLoop();
        // Two frames with five passes each give 10 calls, and each frame counts as one cap hit,
        // not one per pass.
        EXPECT_EQ(10u, Log().size());
        EXPECT_EQ(hits + 2, GetPlayerLoopConditionCapHits());
        // The setter returns the old limit, 5, and raises 0 to 1, so FixedUpdate can still run
        // once per frame under any limit set this way.
        EXPECT_EQ(5, SetPlayerLoopMaxConditionPasses(0));
        EXPECT_EQ(1, GetPlayerLoopMaxConditionPasses());
    }

    TEST_F(PlayerLoopTest, WithoutAClockFixedUpdateRunsNoPass)
    {
        RegisterAllRecorders();
        PlayerLoop();
        EXPECT_EQ(std::find(Log().begin(), Log().end(), "36"), Log().end());
        // All slots are filled, but with no step hook the condition is false from the start, so
        // the 12 FixedUpdate entries are missing and 98 remain.
        EXPECT_EQ(110u - 12u, Log().size());
    }

    TEST_F(PlayerLoopTest, TheRenderDecisionFollowsTheIntervalAndNeverDividesByZero)
    {
        PlayerLoopTimeHooks hooks;
        hooks.frameCount = &FrameCount;
        SetPlayerLoopTimeHooks(hooks);
        struct Case
        {
            int interval;
            int64_t frames;
            bool renders;
        };
        // The expected values follow frames + 1 being a multiple of the interval: with 3, frame
        // counts 2 and 5 render (3 and 6), while 0 and 1 do not. Intervals 0 and -2 render as an
        // interval of 1 would.
        const Case cases[] = {{1, 0, true}, {1, 7, true}, {3, 0, false}, {3, 1, false}, {3, 2, true}, {3, 5, true},
                              {0, 4, true}, {-2, 4, true}};
        for (const Case& c : cases)
        {
            // Joins both numbers into one trace value: interval 3 with frame count 5 shows as 305.
            SCOPED_TRACE(c.interval * 100 + c.frames);
            SetRenderFrameInterval(c.interval);
            // The count has to be in place before the frame runs, as the decision is read after
            // it.
            Frames() = c.frames;
            PlayerLoop();
            EXPECT_EQ(c.renders, NeedToPerformRendering());
        }
    }

    // subtree is the number of all records below this one, and slot points into the callback
    // table. A null slot makes a pure grouping record. The loop condition stays at its default.
    NativePlayerLoopSystem Record(uint64_t subtree, PlayerLoopCallbacks::NativeCallback* slot)
    {
        NativePlayerLoopSystem record;
        record.numSubSystems = subtree;
        record.updateFunction = slot;
        return record;
    }

    // The smallest loop with a phase level: the root counts 2 records below it, the phase 1, the
    // leaf 0. The order of the pushes is the order of the walk.
    PlayerLoopArray OneEntryLoop(int entry)
    {
        PlayerLoopArray loop;
        loop.push_back(Record(2, nullptr));
        loop.push_back(Record(1, nullptr));
        loop.push_back(Record(0, &PlayerLoopCallbacks::Get().nativeCallbacks[entry]));
        return loop;
    }

    TEST_F(PlayerLoopTest, APendingLoopRunsFromTheNextFrameAfterTheStartOfFrameSync)
    {
        RegisterAllRecorders();
        PlayerLoopTimeHooks hooks;
        hooks.sync = &Sync;
        SetPlayerLoopTimeHooks(hooks);
        PlayerLoop();
        // 98 entries without FixedUpdate plus the two sync calls.
        ASSERT_EQ(110u - 12u + 2u, Log().size());

        ASSERT_TRUE(SetPendingCustomPlayerLoop(OneEntryLoop(57)));
        Log().clear();
        PlayerLoop();
        // No default entry is logged next to 57, so the pending loop replaced the default one for
        // the whole frame, entries before 57 included.
        EXPECT_EQ(Log(), (std::vector<std::string>{"sync0", "57", "sync1"}));

        // A second custom loop replaces the first at the next frame.
        ASSERT_TRUE(SetPendingCustomPlayerLoop(OneEntryLoop(60)));
        Log().clear();
        PlayerLoop();
        EXPECT_EQ(Log(), (std::vector<std::string>{"sync0", "60", "sync1"}));

        // Back to the default loop, as at player clean-up.
        ResetDefaultPlayerLoop();
        Log().clear();
        PlayerLoop();
        EXPECT_EQ(110u - 12u + 2u, Log().size());
    }

    void ResetFromInsideTheWalk()
    {
        Log().push_back("reset");
        ResetDefaultPlayerLoop();
    }

    // The running custom loop is not freed under the walk (the sanitizer
    // would see it); the default loop takes over at the next frame.
    TEST_F(PlayerLoopTest, ResettingToTheDefaultLoopInsideAFrameWaitsForTheNextFrame)
    {
        RegisterPlayerLoopEntry(PlayerLoopEntry::kScriptRunBehaviourUpdate, &ResetFromInsideTheWalk);
        RegisterPlayerLoopEntry(PlayerLoopEntry::kDirectorUpdate, kRecorders[PlayerLoopEntry::kDirectorUpdate]);
        // Builds the default loop and runs the reset once while that loop is already current; its
        // log is thrown away below.
        PlayerLoop();
        PlayerLoopArray loop;
        // Three leaves directly under the root, with no phase between. The resetting slot is
        // listed twice, so the walk has to read on in the custom array after a reset has been
        // asked for.
        loop.push_back(Record(3, nullptr));
        loop.push_back(Record(0, &PlayerLoopCallbacks::Get().nativeCallbacks[PlayerLoopEntry::kScriptRunBehaviourUpdate]));
        loop.push_back(Record(0, &PlayerLoopCallbacks::Get().nativeCallbacks[PlayerLoopEntry::kScriptRunBehaviourUpdate]));
        loop.push_back(Record(0, &PlayerLoopCallbacks::Get().nativeCallbacks[PlayerLoopEntry::kDirectorUpdate]));
        ASSERT_TRUE(SetPendingCustomPlayerLoop(std::move(loop)));
        Log().clear();
        PlayerLoop();
        // All three leaves ran, although the first already reset the loop. In the next frame the
        // default loop holds the slot once, so "reset" appears a single time before "60".
        EXPECT_EQ(Log(), (std::vector<std::string>{"reset", "reset", "60"}));
        Log().clear();
        PlayerLoop();
        EXPECT_EQ(Log(), (std::vector<std::string>{"reset", "60"}));
    }

    TEST_F(PlayerLoopTest, AnInconsistentLoopIsRefused)
    {
        ScopedLogCapture capture;
        // An empty array has no root record to start from.
        EXPECT_FALSE(SetPendingCustomPlayerLoop(PlayerLoopArray()));
        PlayerLoopArray runsPastTheEnd;
        runsPastTheEnd.push_back(Record(1, nullptr));
        // Claims four records below it although it is the last one, so a walk that trusted the
        // count would leave the array.
        runsPastTheEnd.push_back(Record(4, nullptr));
        EXPECT_FALSE(SetPendingCustomPlayerLoop(std::move(runsPastTheEnd)));
        // Entry 57 still runs in the next frame, so the refused loops left the default one in
        // place.
        RegisterPlayerLoopEntry(57, kRecorders[57]);
        PlayerLoop();
        EXPECT_EQ(Log(), std::vector<std::string>{"57"});
    }

    TEST_F(PlayerLoopTest, AfterCleanUpTheNextFrameRebuildsTheDefaultLoop)
    {
        PlayerLoop();
        EXPECT_EQ(118u, GetDefaultPlayerLoopRecordCount());
        PlayerLoopCleanup();
        EXPECT_EQ(0u, GetDefaultPlayerLoopRecordCount());
        EXPECT_EQ(nullptr, GetCurrentPlayerLoop());
        // Registering needs no loop: it fills the table, and the frame below builds the records
        // that point to it.
        RegisterPlayerLoopEntry(109, kRecorders[109]);
        PlayerLoop();
        EXPECT_EQ(118u, GetDefaultPlayerLoopRecordCount());
        EXPECT_EQ(Log(), std::vector<std::string>{"109"});
    }

    int& LastDisplay()
    {
        // Starts at -1, which differs from the 3 passed below, so a hook that was not called
        // shows.
        static int s_Display = -1;
        return s_Display;
    }
    void DisplayHook(int display) { LastDisplay() = display; }

    TEST_F(PlayerLoopTest, FrameEventHooksTakeTheirOwnSignatures)
    {
        // An event accepts only the form it is defined with: the overlay hook takes a display
        // number, the before-render hook takes nothing. The setter of the other form returns
        // false, and so does an event number of 15.
        EXPECT_FALSE(SetPlayerLoopFrameEvent(kFrameEventOverlay, kRecorders[0]));
        EXPECT_FALSE(SetPlayerLoopDisplayFrameEvent(kFrameEventOnBeforeRender, &DisplayHook));
        EXPECT_FALSE(SetPlayerLoopFrameEvent(PlayerLoopFrameEvent(15), kRecorders[0]));
        EXPECT_TRUE(SetPlayerLoopDisplayFrameEvent(kFrameEventOverlay, &DisplayHook));
        // Recorder 12 serves as a recognisable callback only. The "12" in the log comes from the
        // hook, as entry slot 12 stays empty.
        EXPECT_TRUE(SetPlayerLoopFrameEvent(kFrameEventOnBeforeRender, kRecorders[12]));
        CallPlayerLoopDisplayFrameEvent(kFrameEventOverlay, 3);
        CallPlayerLoopFrameEvent(kFrameEventOnBeforeRender);
        CallPlayerLoopFrameEvent(kFrameEventOverlay);  // wrong form: nothing
        EXPECT_EQ(3, LastDisplay());
        EXPECT_EQ(Log(), std::vector<std::string>{"12"});
        // The hooks live after the 110 entry slots, never in one.
        for (int i = 0; i < PlayerLoopEntry::kCount; ++i)
            EXPECT_EQ(nullptr, PlayerLoopCallbacks::Get().nativeCallbacks[i]) << i;
    }
}
} // namespace PlayerLoopTestsFile
