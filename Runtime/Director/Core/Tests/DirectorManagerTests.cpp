/*
 * Exercises DirectorManager as the player loop uses it: graph commands are queued, applied by
 * ProcessPlayStateChanges or by a stage, and ExecuteStage then prepares the playing graphs of that
 * stage and runs the process callbacks. The fixture owns a separate manager per test, while the
 * last test goes through the global one built at runtime start-up. Results are read from counters
 * on the test playables and outputs, and from a static call log that the process callbacks fill.
 */
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Director/Core/Tests/PlayableTestSupport.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace DirectorManagerTestsFile
{
using namespace playabletest;

// The process callbacks are plain functions with no user data, so they can only report through
// static storage. It outlives a test, which is why the fixture clears it before and after.
std::vector<std::pair<int, size_t>>& Calls()
{
    static std::vector<std::pair<int, size_t>> s_Calls;
    return s_Calls;
}
// Each Id gives a function with its own address, so outputs naming the same Id share a callback
// and different Ids stay apart.
template<int Id>
void Record(const dynamic_array<PlayableOutput*>& outputs)
{
    Calls().emplace_back(Id, outputs.size());
}

class DirectorManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Calls().clear(); }
    void TearDown() override { Calls().clear(); }

    // A graph of one playable and one output in `stage`, playing.
    PlayableGraph* PlayingGraph(DirectorStage stage, uint32_t mode, TestPlayable** playable = nullptr, TestOutput** out = nullptr)
    {
        PlayableGraph* graph = m_Director.CreateGraph();
        graph->SetUpdateStage(stage);
        graph->SetUpdateMode(mode);
        TestPlayable* p = MakePlayable(*graph, "p");
        TestOutput* o = MakeOutput(*graph, p);
        m_Director.ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
        // The command is applied here, so callers get a graph that is already in the playing list
        // and has been prepared once by the play command. Counters on its output therefore don't
        // start at 0.
        m_Director.ProcessPlayStateChanges();
        if (playable != nullptr)
            *playable = p;
        if (out != nullptr)
            *out = o;
        return graph;
    }

    DirectorManager m_Director;
};

TEST_F(DirectorManagerTest, APlayCommandPreparesTheGraphAsPlayAndMovesItToThePlayingList)
{
    PlayableGraph* graph = m_Director.CreateGraph();
    TestPlayable* p = MakePlayable(*graph, "p");
    TestOutput* output = MakeOutput(*graph, p);
    EXPECT_EQ(1u, m_Director.GetStoppedGraphs().size());
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
    m_Director.ProcessPlayStateChanges();
    EXPECT_EQ(1u, m_Director.GetPlayingGraphs().size());
    EXPECT_TRUE(m_Director.GetStoppedGraphs().empty());
    EXPECT_EQ(2, output->prepareCount) << "queued twice, prepared twice";
    EXPECT_TRUE(p->HasFlag(Playable::kGraphStartDelivered)) << "graph start delivered (once)";
    EXPECT_EQ(0, p->advanceCount) << "a play preparation does not advance";
    // The second play finds the graph already playing, so the playable hears of the state change
    // once although the output was prepared twice.
    EXPECT_EQ(std::vector<PlayState>{kPlayStatePlaying}, p->states);
}

TEST_F(DirectorManagerTest, StopAndDestroyLeaveThePlayingListAndDestroyFreesTheGraph)
{
    TestPlayable* p = nullptr;
    PlayableGraph* graph = PlayingGraph(kDirectorStageUpdate, PlayableGraph::kUpdateModeGameTime, &p);
    const HPlayableGraph handle = graph->Handle();
    m_Director.ScheduleGraphCommand(kGraphCommandStop, handle);
    m_Director.ProcessPlayStateChanges();
    EXPECT_TRUE(m_Director.GetPlayingGraphs().empty());
    EXPECT_EQ(1u, m_Director.GetStoppedGraphs().size());
    EXPECT_TRUE(p->HasFlag(Playable::kGraphStopDelivered));
    EXPECT_EQ(kPlayStatePaused, p->states.back());

    // A stopped graph is not prepared.
    m_Director.GetFrameTime().deltaTime = 0.5f;
    m_Director.ExecuteStage(kDirectorStageUpdate);
    // The count is still 0 since the play command in PlayingGraph prepares without advancing, and
    // the stage passes over the graph now that it is stopped.
    EXPECT_EQ(0, p->advanceCount);

    m_Director.ScheduleGraphCommand(kGraphCommandDestroy, handle);
    m_Director.ProcessPlayStateChanges();
    // From here on only the handle may be used; the graph pointer is stale and the handle is what
    // tells that the graph has gone.
    EXPECT_FALSE(handle.IsValid());
    EXPECT_TRUE(m_Director.GetStoppedGraphs().empty());
    // Commands for a released graph are dropped.
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, handle);
    m_Director.ProcessPlayStateChanges();
    EXPECT_TRUE(m_Director.GetPlayingGraphs().empty());
}

TEST_F(DirectorManagerTest, CommandsRunInTheOrderTheyWereQueued)
{
    PlayableGraph* graph = m_Director.CreateGraph();
    TestPlayable* p = MakePlayable(*graph, "p");
    MakeOutput(*graph, p);
    const HPlayableGraph handle = graph->Handle();
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, handle);
    m_Director.ScheduleGraphCommand(kGraphCommandStop, handle);
    m_Director.ProcessPlayStateChanges();
    EXPECT_TRUE(m_Director.GetPlayingGraphs().empty()) << "play, then stop";
    // Both states were delivered, so the queue is played through one by one and not reduced to its
    // last command.
    EXPECT_EQ((std::vector<PlayState>{kPlayStatePlaying, kPlayStatePaused}), p->states);
    m_Director.ScheduleGraphCommand(kGraphCommandStop, handle);
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, handle);
    m_Director.ProcessPlayStateChanges();
    EXPECT_EQ(1u, m_Director.GetPlayingGraphs().size()) << "stop, then play";
}

TEST_F(DirectorManagerTest, EachStagePreparesItsGraphsWithTheDeltaOfTheirUpdateMode)
{
    // The three deltas differ, as do the two clocks, so a mode that reads the wrong field shows
    // up. Only the DSP mode takes the smoothed dspClock; the other modes get predictedClock. The
    // unknown mode 7 behaves like manual: the graph is prepared, but with a delta of 0.
    const struct { uint32_t mode; double delta; uint64_t clock; } cases[] = {
        {PlayableGraph::kUpdateModeDSPClock, 0.125, 4800},
        {PlayableGraph::kUpdateModeGameTime, 0.5, 9600},
        {PlayableGraph::kUpdateModeUnscaledGameTime, 0.25, 9600},
        {PlayableGraph::kUpdateModeManual, 0.0, 9600},
        {7, 0.0, 9600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TestPlayable* p = nullptr;
        TestOutput* output = nullptr;
        PlayableGraph* graph = PlayingGraph(kDirectorStageAnimationBegin, c.mode, &p, &output);
        // The times are set after PlayingGraph, so the play command's own preparation ran with the
        // earlier values and lastDelta must come from the stage below.
        DirectorFrameTime& time = m_Director.GetFrameTime();
        time.deltaTime = 0.5f;
        time.unscaledDeltaTime = 0.25f;
        time.dspDeltaTime = 0.125f;
        time.dspClock = 4800;
        time.predictedClock = 9600;
        m_Director.ExecuteStage(kDirectorStageUpdate);
        EXPECT_EQ(0, p->advanceCount) << "another stage's graph is not prepared";
        m_Director.BumpFrameIDs(kDirectorStageAnimationBegin);
        m_Director.ExecuteStage(kDirectorStageAnimationBegin);
        EXPECT_DOUBLE_EQ(c.delta, output->lastDelta);
        EXPECT_EQ(c.clock, output->lastClock);
        // Destroyed before the next case, so that each round has a single playing graph and the
        // counters belong to it.
        m_Director.ScheduleGraphCommand(kGraphCommandDestroy, graph->Handle());
        m_Director.ProcessPlayStateChanges();
    }
}

TEST_F(DirectorManagerTest, FixedStagesUseTheFixedFrameTime)
{
    TestOutput* output = nullptr;
    PlayingGraph(kDirectorStageFixedUpdate, PlayableGraph::kUpdateModeGameTime, nullptr, &output);
    m_Director.GetFrameTime().deltaTime = 0.5f;
    // No fixed step sampled: the fixed delta is still 0.
    m_Director.ExecuteStage(kDirectorStageFixedUpdate);
    // The 0.5 written to the ordinary frame time must not leak in: fixed stages read a separate
    // record, even for a graph in game time mode.
    EXPECT_DOUBLE_EQ(0.0, output->lastDelta);
}

// A fixed-update graph advances by the fixed delta at each fixed step and
// not at all in a frame without one.
TEST_F(DirectorManagerTest, AFixedStageGraphAdvancesOnlyAtFixedSteps)
{
    ManualTimeManager clock;
    // 0.03125 is 1/32 and exact in a float, so the sums below carry no rounding from the step
    // itself.
    clock.SetFixedDeltaTime(0.03125f);  // not the frame clock's default step
    TimeManager* previous = SetTimeManager(&clock);
    TestPlayable* p = nullptr;
    PlayingGraph(kDirectorStageFixedUpdate, PlayableGraph::kUpdateModeGameTime, &p);
    // Two steps in a frame must add 0.0625, none must add 0 and one must add 0.03125. Comparing
    // with the value before each frame keeps the rounds independent.
    for (int steps : {2, 0, 1})
    {
        SCOPED_TRACE(steps);
        const double before = p->advanced;
        for (int step = 0; step < steps; ++step)
        {
            m_Director.OnSampleFixedTime();
            m_Director.ExecuteStage(kDirectorStageFixedUpdate);
        }
        // The frame's own sample and a fixed stage without a step.
        m_Director.OnSampleTime();
        // Runs the fixed stage once more without a fixed sample before it; the step already
        // consumed must not be added a second time.
        m_Director.ExecuteStage(kDirectorStageFixedUpdate);
        EXPECT_NEAR(0.03125 * steps, p->advanced - before, 1e-7);
    }
    // The replaced manager has to be put back before the function ends, because clock lives on
    // this stack frame.
    SetTimeManager(previous);
}

TEST_F(DirectorManagerTest, ProcessCallbacksOfAllPlayingGraphsAreGroupedPerStage)
{
    TestOutput* a = nullptr;
    TestOutput* b = nullptr;
    TestOutput* c = nullptr;
    PlayingGraph(kDirectorStageUpdate, 1, nullptr, &a);
    PlayingGraph(kDirectorStageLateUpdate, 1, nullptr, &b);
    PlayableGraph* third = PlayingGraph(kDirectorStageUpdate, 1, nullptr, &c);
    // The graphs are prepared in different stages, but their outputs all ask to be processed in
    // LateUpdate. Groups are formed across graphs by callback: Record<1> collects a, b and c, and
    // Record<2> only b.
    a->stages = {{&Record<1>, kDirectorStageLateUpdate}};
    b->stages = {{&Record<2>, kDirectorStageLateUpdate}, {&Record<1>, kDirectorStageLateUpdate}};
    c->stages = {{&Record<1>, kDirectorStageLateUpdate}};
    // The stage lists were built before the outputs reported anything.
    m_Director.ScheduleGraphCommand(kGraphCommandPlay, third->Handle());
    m_Director.ProcessPlayStateChanges();
    m_Director.ExecuteStage(kDirectorStageLateUpdate);
    // One call per group, in the order in which the callbacks first turn up. Output a names
    // Record<1>, so that group leads although b lists Record<2> first.
    EXPECT_EQ((std::vector<std::pair<int, size_t>>{{1, 3}, {2, 1}}), Calls());
    ASSERT_EQ(2u, m_Director.GetProcessGroups(kDirectorStageLateUpdate).size());
    EXPECT_EQ(a, m_Director.GetProcessGroups(kDirectorStageLateUpdate)[0].outputs[0]);
}

TEST_F(DirectorManagerTest, EvaluateCommandsThatRequeueThemselvesStopAfterFifteenPasses)
{
    // Static so that the lambda below can reach them without capturing anything. They are set
    // again at the start because statics keep their values if the test is repeated in one process.
    static DirectorManager* s_Director;
    static int s_Evaluations;
    s_Director = &m_Director;
    s_Evaluations = 0;
    PlayableGraph* graph = m_Director.CreateGraph();
    TestPlayable* p = MakePlayable(*graph, "p");
    MakeOutput(*graph, p);
    // Each evaluation prepares the playable, and the preparation queues the next evaluation, so
    // without a limit on passes ProcessPlayStateChanges would not return.
    p->onPrepare = [](TestPlayable& self) {
        ++s_Evaluations;
        s_Director->ScheduleGraphCommand(kGraphCommandEvaluate, self.GetGraph()->Handle());
        // Applying commands from inside a command returns at once.
        s_Director->ProcessPlayStateChanges();
    };
    m_Director.ScheduleGraphCommand(kGraphCommandEvaluate, graph->Handle());
    m_Director.ProcessPlayStateChanges();
    EXPECT_EQ(15, s_Evaluations);
    // The 16th pass took the command the 15th queued without running it:
    // nothing is left over for the next call.
    m_Director.ProcessPlayStateChanges();
    EXPECT_EQ(15, s_Evaluations);
    // Removed so that a later preparation neither counts nor queues another evaluation.
    p->onPrepare = nullptr;
    m_Director.ProcessPlayStateChanges();
}

TEST_F(DirectorManagerTest, DeferredGraphsAreEvaluatedOnlyWhenTheyStillAsk)
{
    PlayableGraph* asking = m_Director.CreateGraph();
    PlayableGraph* notAsking = m_Director.CreateGraph();
    TestPlayable* a = MakePlayable(*asking, "a");
    TestPlayable* n = MakePlayable(*notAsking, "n");
    MakeOutput(*asking, a);
    MakeOutput(*notAsking, n);
    // Being in the deferred list is not enough: the flag is tested when the list is worked
    // through. Only this graph carries it, so notAsking is skipped, as is the null handle.
    asking->SetFlags(PlayableGraph::kDeferredEvaluate);
    m_Director.AddDeferredGraph(asking->Handle());
    m_Director.AddDeferredGraph(notAsking->Handle());
    m_Director.AddDeferredGraph(HPlayableGraph::Null);
    m_Director.EvaluateDeferredGraphs();
    EXPECT_EQ(1, a->prepareCount);
    EXPECT_EQ(0, n->prepareCount);
    EXPECT_FALSE(asking->HasFlag(PlayableGraph::kDeferredEvaluate));
    m_Director.EvaluateDeferredGraphs();
    EXPECT_EQ(1, a->prepareCount) << "the list was emptied";
}

TEST_F(DirectorManagerTest, PauseOnlyNotifiesAndResumingRestartsTheDSPEstimate)
{
    TestPlayable* p = nullptr;
    PlayingGraph(kDirectorStageUpdate, 0, &p);
    m_Director.GetFrameTime().dspClock = 1000;
    m_Director.SetApplicationPause(true);
    EXPECT_TRUE(m_Director.IsApplicationPaused());
    // Pausing leaves the DSP clock where it was; the reset to 0 comes with the resume, so the next
    // sample starts afresh from the audio clock and the paused time gives no large delta.
    EXPECT_EQ(1000u, m_Director.GetFrameTime().dspClock);
    m_Director.SetApplicationPause(false);
    EXPECT_EQ((std::vector<bool>{true, false}), p->pauses);
    EXPECT_EQ(0u, m_Director.GetFrameTime().dspClock);
}

TEST_F(DirectorManagerTest, StaleOrUnknownMethodEntriesResolveToTheEmptyRecord)
{
    // Entries are signed 16-bit values, so the lookup has to cope with negative ones as well as
    // ones beyond the table. Entry 0 stands for no script methods, which is also how
    // PreOrderPlayableTraverser reads it when it decides on thread safety.
    for (int16_t entry : {int16_t(0), int16_t(-1), int16_t(4), int16_t(5), int16_t(8), int16_t(0x7FFC)})
    {
        const PlayableMethods& methods = m_Director.GetScriptMethods(entry);
        for (ScriptingMethodPtr method : methods.methods)
            EXPECT_EQ(nullptr, method) << entry;
    }
    // A null class is answered with -1, and the list above shows that this value can be passed
    // straight back to GetScriptMethods.
    EXPECT_EQ(-1, m_Director.CacheScriptingMethodsForClass(nullptr));
}

TEST_F(DirectorManagerTest, WithNothingPlayingEveryEntryOnlyFlushesAndNeverAllocates)
{
    // A first round builds the (empty) job lists.
    for (uint32_t stage = 0; stage < kDirectorStageCount; ++stage)
        m_Director.ExecuteStage(DirectorStage(stage));
    // Read after the first round so that one-time allocations are not counted. Three frames
    // follow, because something that grows a little each frame could stay hidden in a single one.
    const uint64_t before = allocation_counts::Total();
    for (int frame = 0; frame < 3; ++frame)
    {
        m_Director.OnSampleTime();
        m_Director.OnSampleFixedTime();
        m_Director.ExecuteStage(kDirectorStageFixedUpdate);
        m_Director.ExecuteStage(kDirectorStageFixedUpdatePostPhysics);
        // The two fixed stages were run above, so this loop starts at Update and covers the
        // remaining ones.
        for (uint32_t stage = kDirectorStageUpdate; stage < kDirectorStageCount; ++stage)
            m_Director.ExecuteStage(DirectorStage(stage));
        m_Director.EvaluateDeferredGraphs();
        m_Director.DispatchGraphNotifications();
    }
    EXPECT_EQ(before, allocation_counts::Total());
}

// The engine's own start-up builds the director and fills its ten entries.
TEST(DirectorStartUp, RuntimeStartUpFillsTheTenDirectorEntriesAndCleanUpEmptiesThem)
{
    const int entries[] = {
        PlayerLoopEntry::kDirectorSampleTime,        PlayerLoopEntry::kDirectorFixedSampleTime,
        PlayerLoopEntry::kDirectorFixedUpdate,       PlayerLoopEntry::kDirectorFixedUpdatePostPhysics,
        PlayerLoopEntry::kDirectorUpdate,            PlayerLoopEntry::kDirectorUpdateAnimationBegin,
        PlayerLoopEntry::kDirectorUpdateAnimationEnd, PlayerLoopEntry::kDirectorDeferredEvaluate,
        PlayerLoopEntry::kDirectorLateUpdate,        PlayerLoopEntry::kDirectorRenderImage,
    };
    // Remembers whether a director already existed before the test. If so, it is still there after
    // the scope ends, and the checks for emptied entries at the bottom don't apply.
    const bool started = GetDirectorManager() != nullptr;
    {
        // Cleans up in its destructor, so what this test started is also taken down when an ASSERT
        // leaves the function early.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        DirectorManager* director = GetDirectorManager();
        ASSERT_NE(nullptr, director);
        for (int entry : entries)
            EXPECT_NE(nullptr, GetPlayerLoopEntryCallback(entry)) << GetPlayerLoopEntryName(entry);
        // The entries reach the director: a queued play is applied by the
        // Update entry.
        ASSERT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kDirectorUpdate));
        ASSERT_NE(nullptr, GetPlayerLoopEntryCallback(PlayerLoopEntry::kDirectorLateUpdate));
        PlayableGraph* graph = director->CreateGraph();
        director->ScheduleGraphCommand(kGraphCommandPlay, graph->Handle());
        GetPlayerLoopEntryCallback(PlayerLoopEntry::kDirectorUpdate)();
        EXPECT_EQ(1u, director->GetPlayingGraphs().size());
        director->ScheduleGraphCommand(kGraphCommandDestroy, graph->Handle());
        // The destroy is applied by a different entry than the play was, which shows that more
        // than one stage flushes the command queue.
        GetPlayerLoopEntryCallback(PlayerLoopEntry::kDirectorLateUpdate)();
        EXPECT_TRUE(director->GetPlayingGraphs().empty());
        // The player's pause reaches the director.
        const PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
        SetPlayerLifecycleServices(services);
        ASSERT_NE(nullptr, services.setDirectorPaused);
        services.setDirectorPaused(true);
        EXPECT_TRUE(director->IsApplicationPaused());
        // Resumed again so that a director that outlives this test is not left paused.
        services.setDirectorPaused(false);
    }
    if (!started)
    {
        EXPECT_EQ(nullptr, GetDirectorManager());
        for (int entry : entries)
            EXPECT_EQ(nullptr, GetPlayerLoopEntryCallback(entry)) << GetPlayerLoopEntryName(entry);
        const PlayerLifecycleServices services = SetPlayerLifecycleServices(PlayerLifecycleServices());
        SetPlayerLifecycleServices(services);
        // Clean-up must withdraw this callback too; a later pause would otherwise call into a
        // director that no longer exists.
        EXPECT_EQ(nullptr, services.setDirectorPaused);
    }
}
} // namespace DirectorManagerTestsFile
