/*
 * Tests one graph's evaluation from start to end: preparing its playables, checking for cycles,
 * running the process callbacks stage by stage and delivering notifications. Most tests build a
 * small tree with the helpers, call Evaluate and compare counters, flags and the recorded
 * callbacks. A cycle is remembered as a flag on the graph, so the outcome of one Evaluate affects
 * the next until a connection changes.
 */
#include "Runtime/Director/Core/GraphCycleValidator.h"
#include "Runtime/Director/Core/Tests/PlayableTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace GraphEvaluationTestsFile
{
using namespace playabletest;

// Which callback got which outputs, in call order.
std::vector<std::pair<int, std::vector<PlayableOutput*>>>& Calls()
{
    static std::vector<std::pair<int, std::vector<PlayableOutput*>>> s_Calls;
    return s_Calls;
}
template<int Id>
void Record(const dynamic_array<PlayableOutput*>& outputs)
{
    // Copies the outputs, because the array is only lent for the duration of the call and the test
    // compares it later.
    Calls().emplace_back(Id, std::vector<PlayableOutput*>(outputs.begin(), outputs.end()));
}

class GraphEvaluationTest : public ::testing::Test
{
protected:
    void SetUp() override { Calls().clear(); }
    void TearDown() override { Calls().clear(); }

    // Outlives the director, whose destruction the journal records.
    Journal journal;
    DirectorManager m_Director;
    // Declared after m_Director, since members are initialised in declaration order and this one
    // calls into the manager.
    PlayableGraph* m_Graph = m_Director.CreateGraph();
};

TEST_F(GraphEvaluationTest, EachCallbackOfAStageRunsOnceWithItsOutputsInOrder)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p");
    TestOutput* first = MakeOutput(*m_Graph, p);
    TestOutput* other = MakeOutput(*m_Graph, p);
    TestOutput* second = MakeOutput(*m_Graph, p);
    first->stages = {{&Record<1>, kDirectorStageUpdate}, {&Record<3>, kDirectorStageRenderImage}};
    other->stages = {{&Record<2>, kDirectorStageUpdate}};
    second->stages = {{&Record<1>, kDirectorStageUpdate}, {&Record<4>, kDirectorStageFixedUpdate}};
    m_Graph->Evaluate(0.1, 0, 0);
    // Stages run in ascending order whatever order the outputs listed them in. Within a stage,
    // callbacks follow their first appearance, so Record<1> gathers second before Record<2> runs
    // for other.
    const std::vector<std::pair<int, std::vector<PlayableOutput*>>> expected = {
        {4, {second}},               // stage 0 first
        {1, {first, second}},        // stage 2: the first callback with both its outputs
        {2, {other}},                // then the other one
        {3, {first}},                // stage 6
    };
    EXPECT_EQ(expected, Calls());
    // Three outputs share this playable as their source, yet it is prepared once per evaluation.
    EXPECT_EQ(1, p->prepareCount);
    EXPECT_EQ(1, first->prepareCount);
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kDeferredEvaluate));
}

TEST_F(GraphEvaluationTest, EvaluationBracketsItsPreparationWithFrameIdsAndDestroysPendingPlayables)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p", &journal);
    TestPlayable* gone = MakePlayable(*m_Graph, "gone", &journal);
    MakeOutput(*m_Graph, p);
    m_Graph->SchedulePlayableDestruction(gone->Handle());
    m_Graph->SetFlags(m_Graph->GetFlags() | PlayableGraph::kDeferredEvaluate);
    const uint64_t before = m_Graph->GetFrameId();
    m_Graph->Evaluate(0.25, 0, 0);
    // The id moves once before the preparation and once after it. A playable prepared in between
    // therefore holds before + 1, which no longer equals the graph's current id.
    EXPECT_EQ(before + 2, m_Graph->GetFrameId());
    EXPECT_EQ(before + 1, p->GetLastFrameId());
    EXPECT_DOUBLE_EQ(0.25, p->advanced);
    EXPECT_EQ(1, m_Graph->GetPlayableCount());
    EXPECT_EQ("destroy gone", journal.events.back());
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kDeferredEvaluate));
}

TEST_F(GraphEvaluationTest, ACycleIsReportedOnceAndClearsAfterTheConnectionIsRemoved)
{
    TestPlayable* a = MakePlayable(*m_Graph, "a");
    TestPlayable* b = MakePlayable(*m_Graph, "b");
    TestOutput* output = MakeOutput(*m_Graph, a);
    output->stages = {{&Record<1>, kDirectorStageUpdate}};
    Connect(*a, *b);
    // The first argument of Connect is the consumer and the second its input, so the output
    // reaches a, then b, then a again.
    Connect(*b, *a);
    {
        ScopedLogCapture capture;
        m_Graph->Evaluate(0.1, 0, 0);
        EXPECT_TRUE(capture.Contains("A cycle has been detected in an unnamed PlayableGraph; cycles are not supported."));
        EXPECT_TRUE(m_Graph->HasFlag(PlayableGraph::kCycleFound));
        EXPECT_TRUE(Calls().empty()) << "a graph with a cycle is not processed";
        EXPECT_EQ(1, a->prepareCount) << "but it is prepared, each playable once";
        EXPECT_EQ(1, b->prepareCount);
    }
    {
        ScopedLogCapture capture;
        m_Graph->Evaluate(0.1, 0, 0);
        EXPECT_FALSE(capture.Contains("cycle")) << "no new check without a connection change";
        EXPECT_TRUE(Calls().empty());
    }
    // Takes a away from input 0 of b. The changed connection makes a new cycle check due, and that
    // check is what clears kCycleFound and lets the callbacks run again.
    Playable::Disconnect(b, 0);
    {
        ScopedLogCapture capture;
        m_Graph->Evaluate(0.1, 0, 0);
        EXPECT_FALSE(capture.Contains("cycle"));
        EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kCycleFound));
        EXPECT_EQ(1u, Calls().size());
    }
}

TEST_F(GraphEvaluationTest, SharedInputsAndMeetingPathsAreNoCycle)
{
    struct Case
    {
        const char* name;
        bool cycle;
        void (*build)(PlayableGraph&, TestPlayable* p[4]);
    };
    const Case cases[] = {
        {"one source at two inputs", false, [](PlayableGraph&, TestPlayable* p[4]) { Connect(*p[0], *p[1]); Connect(*p[0], *p[1]); }},
        {"one source at two inputs through one port", false,
         [](PlayableGraph&, TestPlayable* p[4]) { Connect(*p[0], *p[1], 1.0f, 0); Connect(*p[0], *p[1], 1.0f, 0); }},
        {"two paths meeting on one port", false,
         [](PlayableGraph&, TestPlayable* p[4]) {
             Connect(*p[0], *p[1]);
             Connect(*p[0], *p[2]);
             Connect(*p[1], *p[3], 1.0f, 0);
             Connect(*p[2], *p[3], 1.0f, 0);
         }},
        {"diamond", false,
         [](PlayableGraph&, TestPlayable* p[4]) {
             Connect(*p[0], *p[1]);
             Connect(*p[0], *p[2]);
             Connect(*p[1], *p[3]);
             Connect(*p[2], *p[3]);
         }},
        {"self loop", true, [](PlayableGraph&, TestPlayable* p[4]) { Connect(*p[0], *p[0]); }},
        {"three-step loop", true,
         [](PlayableGraph&, TestPlayable* p[4]) {
             Connect(*p[0], *p[1]);
             Connect(*p[1], *p[2]);
             Connect(*p[2], *p[3]);
             Connect(*p[3], *p[1]);
         }},
        // Reached again on another port: the pair differs, and the walk
        // goes on until a pair repeats.
        {"loop through two ports", true,
         [](PlayableGraph&, TestPlayable* p[4]) {
             Connect(*p[0], *p[1], 1.0f, 1);
             Connect(*p[1], *p[0], 1.0f, 0);
         }},
        // A passthrough only follows the input its port chooses: the loop
        // on its other input is never walked.
        {"loop behind an unused passthrough input", false,
         [](PlayableGraph&, TestPlayable* p[4]) {
             // p[1] is reached on port 0 and so follows its first input, p[2]. Its second input,
             // p[0], would close the loop.
             p[1]->SetFlags(Playable::kPassthrough);
             Connect(*p[0], *p[1], 1.0f, 0);
             Connect(*p[1], *p[2]);
             Connect(*p[1], *p[0]);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DirectorManager director;
        PlayableGraph* graph = director.CreateGraph();
        TestPlayable* p[4] = {MakePlayable(*graph, "0"), MakePlayable(*graph, "1"), MakePlayable(*graph, "2"), MakePlayable(*graph, "3")};
        MakeOutput(*graph, p[0]);
        c.build(*graph, p);
        // Check only reports the result; CheckCycleInGraph below stores it as a flag and marks the
        // due check as done.
        EXPECT_EQ(c.cycle, GraphCycleValidator::Check(*graph));
        ScopedLogCapture quiet;
        graph->CheckCycleInGraph();
        EXPECT_EQ(c.cycle, graph->HasFlag(PlayableGraph::kCycleFound));
        EXPECT_FALSE(graph->HasFlag(PlayableGraph::kCycleCheckDue));
    }
}

TEST_F(GraphEvaluationTest, TheCycleSetHashIsThePointerProductXorThePort)
{
    // The address is made up and is only hashed, never dereferenced.
    const Playable* p = reinterpret_cast<const Playable*>(uintptr_t(0x1000));
    GraphCycleValidator::PlayableOutputPortPairHashFunc hash;
    // The product wraps to 32 bits: 0x1000 times the factor leaves 0x7FDB5000, and the port turns
    // that into 0x7FDB5003.
    EXPECT_EQ(uint32_t(0x1000u * 0x5497FDB5u) ^ 3u, hash({p, 3}));
}

TEST_F(GraphEvaluationTest, ReceiversThatAreGoneArePrunedFromBothLists)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p");
    TestOutput* output = MakeOutput(*m_Graph, p);
    // Handles with no object: the receivers' objects were collected.
    output->GetReceivers().resize_initialized(3);
    // Receivers and their methods are parallel arrays matched by index, so an entry pruned from
    // one has to leave the other as well.
    output->GetReceiverMethods().resize_initialized(3, nullptr);
    output->GetNotifications().resize_initialized(2);
    m_Graph->SetFlags(m_Graph->GetFlags() | PlayableGraph::kNotificationsPending);
    m_Graph->DispatchOutputNotifications();
    EXPECT_TRUE(output->GetReceivers().empty());
    EXPECT_TRUE(output->GetReceiverMethods().empty());
    EXPECT_TRUE(output->GetNotifications().empty()) << "the dispatch clears what it delivered";
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kNotificationsPending));

    // Without the pending flag nothing is dispatched or cleared.
    output->GetNotifications().resize_initialized(1);
    // The previous dispatch cleared the pending flag, so this call returns with the new
    // notification still in the list.
    m_Graph->DispatchOutputNotifications();
    EXPECT_EQ(1u, output->GetNotifications().size());
    output->ClearNotifications();
}
} // namespace GraphEvaluationTestsFile
