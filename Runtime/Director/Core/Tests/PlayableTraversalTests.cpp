/*
 * Checks the walk that prepares a graph: from each output down through the inputs, passing on
 * weight, speed, delay and play state. Most cases build a small tree, attach an output, prepare
 * one frame and read what the test playables recorded. A walk depends on a new frame id, which
 * PrepareRegular supplies; cases that call PrepareFrame directly do so to repeat an id, to choose
 * another frame type or thread, or to enter the graph again. The later cases cover start and stop
 * delivery, the data handed to scripts and the retreat from a job thread.
 */
#include "Runtime/Director/Core/PlayableTraverser.h"
#include "Runtime/Director/Core/Tests/PlayableTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace PlayableTraversalTestsFile
{
using namespace playabletest;

class PlayableTraversalTest : public ::testing::Test
{
protected:
    // Outlives the director, whose destruction the journal records.
    Journal m_Journal;
    DirectorManager m_Director;
    PlayableGraph* m_Graph = m_Director.CreateGraph();
};

TEST_F(PlayableTraversalTest, TheWalkIsPreOrderAndVisitsASharedPlayableOnce)
{
    //      root
    //     /    \.
    //    a      b
    //     \    /
    //     shared
    TestPlayable* root = MakePlayable(*m_Graph, "root", &m_Journal);
    TestPlayable* a = MakePlayable(*m_Graph, "a", &m_Journal);
    TestPlayable* b = MakePlayable(*m_Graph, "b", &m_Journal);
    TestPlayable* shared = MakePlayable(*m_Graph, "shared", &m_Journal);
    // The path through a gives shared 0.5 * 0.5 = 0.25; b gets its 0.25 straight from root.
    Connect(*root, *a, 0.5f);
    Connect(*root, *b, 0.25f);
    Connect(*a, *shared, 0.5f);
    Connect(*b, *shared, 1.0f);
    MakeOutput(*m_Graph, root);
    m_Journal.events.clear();

    PrepareRegular(*m_Graph, 0.1);
    std::vector<std::string> prepares;
    // The journal also holds state lines, so the ones that start with "prepare" are picked out;
    // rfind with position 0 is a prefix test.
    for (const std::string& e : m_Journal.events)
        if (e.rfind("prepare", 0) == 0)
            prepares.push_back(e);
    // shared comes before b: the walk goes all the way down through a before it takes root's next
    // input, and does not prepare shared again through b.
    EXPECT_EQ((std::vector<std::string>{"prepare root", "prepare a", "prepare shared", "prepare b"}), prepares);
    // Two consumers must not make time run twice as fast for the playable they share.
    EXPECT_EQ(1, shared->advanceCount);
    EXPECT_DOUBLE_EQ(0.1, shared->advanced);
    EXPECT_FLOAT_EQ(0.25f, shared->lastEffectiveWeight) << "weights multiply along the first path";
    EXPECT_FLOAT_EQ(0.25f, b->lastEffectiveWeight);

    // The same frame id again: nothing is visited.
    m_Graph->PrepareFrame(kPrepareFrameRegular, 0.1, 0, 0, kDirectorMainThread);
    EXPECT_EQ(1, root->prepareCount);
    PrepareRegular(*m_Graph, 0.1);
    EXPECT_EQ(2, root->prepareCount);
    EXPECT_EQ(2, shared->prepareCount);
}

TEST_F(PlayableTraversalTest, DelayRunsOutMidFrameAndTheRestOfTheFrameIsPlayed)
{
    // Parent at speed 2, frame delta 0.1 s: the child's delay shrinks by 0.2 s.
    struct Case
    {
        double delay;
        double remainingDelay;
        PlayState lastState;
        double advanced;  // by the child, at its own speed 1
    };
    // In the first row 0.5 - 0.1 * 2 = 0.3 s of delay remain, so the child does not move. In the
    // second the time left over is 0.025 * 2 = 0.05 s.
    const Case cases[] = {
        {0.5, 0.3, kPlayStateDelayed, 0.0},
        // 0.15 s of delay ends after 0.075 s of frame: 0.025 s left, at speed 2.
        {0.15, 0.0, kPlayStatePlaying, 0.05},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.delay);
        // A new director for each row, so that states and times of one row do not carry over into
        // the next.
        DirectorManager director;
        PlayableGraph* graph = director.CreateGraph();
        TestPlayable* parent = MakePlayable(*graph, "parent");
        TestPlayable* child = MakePlayable(*graph, "child");
        parent->SetSpeed(2.0);
        child->SetDelay(c.delay);
        Connect(*parent, *child);
        MakeOutput(*graph, parent);
        PrepareRegular(*graph, 0.1);
        EXPECT_NEAR(c.remainingDelay, child->GetDelay(), 1e-12);
        // Calling back() on an empty vector is undefined, so the test must stop here if no state
        // was reported.
        ASSERT_FALSE(child->states.empty());
        EXPECT_EQ(c.lastState, child->states.back());
        EXPECT_NEAR(c.advanced, child->advanced, 1e-12);
        // The parent has no delay of its own and gets the full 0.1 * 2 = 0.2 s in both rows.
        EXPECT_NEAR(0.2, parent->advanced, 1e-12);
    }
}

TEST_F(PlayableTraversalTest, AChildOfADelayedParentIsDelayedAndItsDelayAddsUp)
{
    TestPlayable* root = MakePlayable(*m_Graph, "root");
    TestPlayable* child = MakePlayable(*m_Graph, "child");
    TestPlayable* grandchild = MakePlayable(*m_Graph, "grandchild");
    root->SetSpeed(2.0);
    // Only child has a delay. After this frame about 1.0 - 0.1 * 2 = 0.8 s of it are left, so it
    // is still delayed when its input is reached.
    child->SetDelay(1.0);
    Connect(*root, *child);
    Connect(*child, *grandchild);
    MakeOutput(*m_Graph, root);
    PrepareRegular(*m_Graph, 0.1);
    ASSERT_FALSE(grandchild->states.empty());
    // grandchild has no delay set; the state comes down from its parent.
    EXPECT_EQ(kPlayStateDelayed, grandchild->states.back()) << "a delayed parent's inputs are delayed";
    EXPECT_EQ(0, grandchild->advanceCount);
    EXPECT_EQ(0, child->advanceCount);
}

TEST_F(PlayableTraversalTest, APausedPlayableDoesNotAdvanceAndPausesItsInputs)
{
    TestPlayable* root = MakePlayable(*m_Graph, "root");
    TestPlayable* child = MakePlayable(*m_Graph, "child");
    root->SetPlayState(kPlayStatePaused);
    Connect(*root, *child);
    MakeOutput(*m_Graph, root);
    PrepareRegular(*m_Graph, 0.1);
    EXPECT_EQ(0, root->advanceCount);
    // A paused root is not prepared either, but the walk goes on below it, or child would not hear
    // of the pause.
    EXPECT_EQ(0, root->prepareCount);
    EXPECT_EQ(0, child->advanceCount);
    EXPECT_EQ(std::vector<PlayState>{kPlayStatePaused}, child->states);

    // A state change is reported once, not every frame.
    PrepareRegular(*m_Graph, 0.1);
    EXPECT_EQ(std::vector<PlayState>{kPlayStatePaused}, child->states);
    root->SetPlayState(kPlayStatePlaying);
    PrepareRegular(*m_Graph, 0.1);
    // The resume is reported once as well, and in the same frame child advances for the first
    // time.
    EXPECT_EQ((std::vector<PlayState>{kPlayStatePaused, kPlayStatePlaying}), child->states);
    EXPECT_EQ(1, child->advanceCount);
}

TEST_F(PlayableTraversalTest, APassthroughPlayableFollowsThePortItWasReachedThrough)
{
    // At the root the port is the output's index in the graph: output 1
    // follows input 1, whatever the output's own source port.
    {
        DirectorManager director;
        PlayableGraph* graph = director.CreateGraph();
        TestPlayable* pass = MakePlayable(*graph, "pass");
        pass->SetFlags(Playable::kPassthrough);
        TestPlayable* inputs[3] = {MakePlayable(*graph, "i0"), MakePlayable(*graph, "i1"), MakePlayable(*graph, "i2")};
        for (TestPlayable* input : inputs)
            Connect(*pass, *input);
        // An output without a source still takes index 0, which makes the next one output 1. Its
        // source port 2 differs from that index on purpose, to show which of the two decides.
        MakeOutput(*graph, nullptr);
        MakeOutput(*graph, pass, 2);
        PrepareRegular(*graph, 0.1);
        EXPECT_EQ(0, inputs[0]->prepareCount);
        EXPECT_EQ(1, inputs[1]->prepareCount);
        EXPECT_EQ(0, inputs[2]->prepareCount);
    }
    // Reached through a connection, the connection's port chooses.
    DirectorManager director;
    PlayableGraph* graph = director.CreateGraph();
    TestPlayable* root = MakePlayable(*graph, "root");
    TestPlayable* pass = MakePlayable(*graph, "pass");
    pass->SetFlags(Playable::kPassthrough);
    TestPlayable* inputs[3] = {MakePlayable(*graph, "i0"), MakePlayable(*graph, "i1"), MakePlayable(*graph, "i2")};
    for (TestPlayable* input : inputs)
        Connect(*pass, *input);
    // root reads pass twice, with ports 5 and 2. The inputs of pass are 0 to 2, so port 5 is out
    // of range and falls back to input 0, while port 2 picks input 2.
    Connect(*root, *pass, 1.0f, 5);
    Connect(*root, *pass, 1.0f, 2);
    MakeOutput(*graph, root);
    PrepareRegular(*graph, 0.1);
    EXPECT_EQ(1, inputs[0]->prepareCount) << "port 5 of three inputs follows input 0";
    EXPECT_EQ(0, inputs[1]->prepareCount);
    EXPECT_EQ(1, inputs[2]->prepareCount) << "a passthrough reached again still forwards";
    // Forwarding happens for each way in, but pass itself is prepared once per frame like other
    // shared playables.
    EXPECT_EQ(1, pass->prepareCount);
}

TEST_F(PlayableTraversalTest, AConnectionChangeSeenByTheWalkReachesTheOutput)
{
    TestPlayable* root = MakePlayable(*m_Graph, "root");
    TestPlayable* child = MakePlayable(*m_Graph, "child");
    Connect(*root, *child);  // marks root's input as changed
    TestOutput* output = MakeOutput(*m_Graph, root);
    // Connect has already marked the graph. Zeroed here, so that kCycleCheckDue further down must
    // come from the walk; the mark on root is kept.
    m_Graph->SetFlags(0);
    PrepareRegular(*m_Graph, 0.1);
    EXPECT_TRUE(output->IsConnectionHashChanged());
    // The walk uses up the mark on root as it passes it on to the output, so the next frame does
    // not report the same change again.
    EXPECT_FALSE(root->HasFlag(Playable::kInputChanged));
    EXPECT_TRUE(m_Graph->HasFlag(PlayableGraph::kCycleCheckDue));
    m_Graph->FireConnectionHashChanged();
    EXPECT_EQ(1, output->hashChanges);
    EXPECT_FALSE(output->IsConnectionHashChanged());
    // The first call took the output's mark away, so a second one has nothing to deliver.
    m_Graph->FireConnectionHashChanged();
    EXPECT_EQ(1, output->hashChanges);
}

TEST_F(PlayableTraversalTest, PlayWithoutOutputsWarnsAndRecursivePreparationIsRefused)
{
    {
        ScopedLogCapture capture;
        // The graph has no output yet at this point, so the walk has nowhere to start and a
        // warning is logged.
        m_Graph->PrepareFrame(kPrepareFramePlay, 0.0, 0, 0, kDirectorMainThread);
        EXPECT_TRUE(capture.Contains("PlayableGraph being evaluated with no outputs. Playables will not be updated"));
    }
    TestPlayable* root = MakePlayable(*m_Graph, "root");
    MakeOutput(*m_Graph, root);
    // Static, because the callback is a plain function pointer and cannot capture the graph.
    static PlayableGraph* s_Graph;
    s_Graph = m_Graph;
    root->onPrepare = [](TestPlayable&) {
        // Runs while the outer walk is still preparing. Both ways in, PrepareFrame and Evaluate,
        // must refuse and log one error each, which makes the 2 counted below.
        s_Graph->PrepareFrame(kPrepareFrameRegular, 0.1, 0, 0, kDirectorMainThread);
        s_Graph->Evaluate(0.1, 0, 0);
    };
    ScopedLogCapture capture;
    PrepareRegular(*m_Graph, 0.1);
    // A recursive walk let through would have prepared root again, and with it called this
    // callback again.
    EXPECT_EQ(1, root->prepareCount);
    int errors = 0;
    for (const std::string& line : capture.GetLines())
        errors += line.find("A PlayableGraph is being directly or indirectly evaluated recursively.") != std::string::npos;
    EXPECT_EQ(2, errors);
    // The refused inner calls must not leave the graph marked as preparing, or later frames would
    // be refused too.
    EXPECT_FALSE(m_Graph->IsPreparing());
}

TEST_F(PlayableTraversalTest, GraphStopIsDeliveredOnlyAfterAStart)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p");
    // No start came before, so the stop must not be recorded as delivered.
    p->CallOnGraphStop();
    EXPECT_EQ(0u, p->GetFlags() & (Playable::kGraphStartDelivered | Playable::kGraphStopDelivered));
    p->SetFlags(Playable::kGraphStartCleared);
    p->CallOnGraphStart();
    // The whole word is compared, so delivering the start must also have removed
    // kGraphStartCleared.
    EXPECT_EQ(uint32_t(Playable::kGraphStartDelivered), p->GetFlags());
    p->CallOnGraphStart();
    p->CallOnGraphStop();
    // Start and stop exclude each other: the stop flag takes the place of the start flag, and the
    // repeated start before it added nothing.
    EXPECT_EQ(uint32_t(Playable::kGraphStopDelivered), p->GetFlags());
    p->CallOnGraphStop();
    EXPECT_EQ(uint32_t(Playable::kGraphStopDelivered), p->GetFlags());
}

TEST_F(PlayableTraversalTest, ScriptFrameDataCarriesTheFlagsOfStateAndPlayable)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p");
    TestOutput* output = MakeOutput(*m_Graph, p);
    FrameData frame;
    frame.frameId = 7;
    frame.deltaTime = 0.5;
    frame.weight = 0.25f;
    frame.output = output;
    // Frame type, play state and playable flags all feed one flag word. It is compared whole, so a
    // missing bit fails the row just as an extra one does.
    const struct { PrepareFrameType type; PlayState state; uint32_t playableFlags; int32_t flags; } cases[] = {
        {kPrepareFrameRegular, kPlayStatePlaying, 0, 0x20 | 0x2},
        {kPrepareFrameEvaluate, kPlayStateDelayed, 0x80, 0x1 | 0x10},
        {kPrepareFrameRegular, kPlayStatePaused, 0x200 | 0x400 | 0x80, 0x4 | 0x8},
    };
    for (const auto& c : cases)
    {
        frame.prepareType = c.type;
        frame.effectivePlayState = c.state;
        // Replaces the flags of the previous row, so the rows do not build on each other.
        p->SetFlags(c.playableFlags);
        const ScriptingFrameData data = p->BuildScriptingFrameDataWithFrameData(frame);
        EXPECT_EQ(c.flags, data.flags);
        EXPECT_EQ(7u, data.frameId);
        EXPECT_EQ(0.25f, data.weight);
        // Scripts get the node of the output's handle, not the output's own address.
        EXPECT_EQ(output->Handle().node, data.output.handle);
    }
    // A frame without an output must give a null handle and not be dereferenced.
    frame.output = nullptr;
    EXPECT_EQ(nullptr, p->BuildScriptingFrameDataWithFrameData(frame).output.handle);
}

TEST_F(PlayableTraversalTest, OnAJobThreadTheWalkStopsAtTheFirstUnsafePlayable)
{
    TestPlayable* root = MakePlayable(*m_Graph, "root");
    TestPlayable* unsafe = MakePlayable(*m_Graph, "unsafe");
    TestPlayable* leaf = MakePlayable(*m_Graph, "leaf");
    root->SetFlags(Playable::kThreadSafe);
    // leaf is thread-safe itself, so it can be left out below for one reason: it lies behind
    // unsafe.
    leaf->SetFlags(Playable::kThreadSafe);
    Connect(*root, *unsafe);
    Connect(*unsafe, *leaf);
    MakeOutput(*m_Graph, root);
    // Set after connecting, as this replaces the change marks that Connect left on the graph.
    m_Graph->SetFlags(PlayableGraph::kMultithreadAllowed | PlayableGraph::kPreparedOnJobs);
    // Done by hand because PrepareRegular prepares as the main thread.
    m_Graph->BumpFrameId();
    m_Graph->PrepareFrame(kPrepareFrameRegular, 0.1, 0, 0, kDirectorJobThread);
    // root comes before the unsafe playable and is already prepared when the walk stops; that work
    // is not undone.
    EXPECT_EQ(1, root->prepareCount);
    EXPECT_EQ(0, unsafe->prepareCount);
    EXPECT_EQ(0, leaf->prepareCount);
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kPreparedOnJobs));
    // The director was asked (by command) to keep it on the main thread.
    m_Director.GetPlayingGraphs().push_back(*m_Graph);
    // The walk has already cleared the flag. It is set again so that its clearing below can be put
    // down to the director handling the queued command.
    m_Graph->SetFlags(m_Graph->GetFlags() | PlayableGraph::kPreparedOnJobs);
    m_Director.ProcessPlayStateChanges();
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kPreparedOnJobs));
}
} // namespace PlayableTraversalTestsFile
