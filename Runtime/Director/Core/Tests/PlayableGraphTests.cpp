/*
 * Checks how a playable graph keeps its nodes, connections and playables consistent as they are
 * made, cut and destroyed, and how the pool behind the connection records grows. The graph cases
 * run on a fixture with one director and one graph; the raw pointers a test gets back are not
 * deleted by it. Several cases set the flag words to 0 right before the call under test, so that
 * flags read afterwards come from that call. Destruction has two steps, scheduling and a destroy
 * pass, and the checks in between depend on that order. The pool cases use a bare pool and give
 * back the records they took.
 */
#include "Runtime/Director/Core/Tests/PlayableTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace PlayableGraphTestsFile
{
using namespace playabletest;

class PlayableGraphTest : public ::testing::Test
{
protected:
    // Outlives the director, whose destruction the journal records.
    Journal journal;
    DirectorManager m_Director;
    // Initialised by a call on m_Director, so it must stay declared after it: members are
    // constructed in declaration order.
    PlayableGraph* m_Graph = m_Director.CreateGraph();
};

TEST_F(PlayableGraphTest, AReleasedNodeInvalidatesEveryEarlierHandleEvenWhenReused)
{
    // A handle pairs the node with the version it had when the handle was made. Since bit 0 is
    // left out of the comparison, a release must change a higher bit of the version, or old
    // handles would still match.
    HPlayableNode* node = m_Director.AcquireOutputNode();
    int target = 0;
    node->target = &target;
    const HDirectorHandle<int> before{node, node->version};
    EXPECT_TRUE(before.IsValid());
    EXPECT_EQ(&target, before.Resolve());
    // Bit 0 is the script side's; it is never compared.
    EXPECT_TRUE((HDirectorHandle<int>{node, node->version | 1u}).IsValid());

    m_Director.FreeOutputNode(node);
    EXPECT_FALSE(before.IsValid());
    // The target is cleared as well, so the free node does not keep a pointer to an object that
    // may be gone.
    EXPECT_EQ(nullptr, node->target);

    HPlayableNode* again = m_Director.AcquireOutputNode();
    // Has to be the same node, or the checks below would not test reuse; hence ASSERT and not
    // EXPECT.
    ASSERT_EQ(node, again) << "the free stack hands the node back";
    again->target = &target;
    // Node address and target are the same as when the handle was made. The version alone tells
    // the old use from the new one.
    EXPECT_FALSE(before.IsValid()) << "a reused node keeps old handles stale";
    EXPECT_EQ(nullptr, before.Resolve());
    EXPECT_TRUE((HDirectorHandle<int>{again, again->version}).IsValid());
    m_Director.FreeOutputNode(again);

    // The null handle can be asked and resolved without a check by the caller; it gives nullptr.
    EXPECT_FALSE(HPlayable::Null.IsValid());
    EXPECT_EQ(nullptr, HPlayable::Null.Resolve());
}

TEST_F(PlayableGraphTest, PlayablesTakeTheNodesPreallocatedAtVersionTwo)
{
    TestPlayable* p = MakePlayable(*m_Graph, "p");
    const HPlayable h = p->Handle();
    EXPECT_EQ(2u, h.version);
    EXPECT_EQ(p, h.Resolve());
    EXPECT_EQ(h, p->Handle()) << "one node per playable, kept";
    // From the destroy pass on, p points to a deleted playable. The checks after it go through the
    // handle copy and the graph.
    m_Graph->SchedulePlayableDestruction(h);
    m_Graph->DestroyPendingPlayables();
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(0, m_Graph->GetPlayableCount());
}

TEST_F(PlayableGraphTest, DisconnectingAnInvalidInputIsLoggedAndChangesNothing)
{
    TestPlayable* a = MakePlayable(*m_Graph, "a");
    TestPlayable* b = MakePlayable(*m_Graph, "b");
    TestPlayable* c = MakePlayable(*m_Graph, "c");
    Connect(*a, *b, 0.5f, 3);
    Connect(*a, *c, 0.25f, 1);
    // The valid inputs are 0 and 1. Tried are one index below the range, the first one past it,
    // and one far beyond.
    for (int index : {-1, 2, 7})
    {
        SCOPED_TRACE(index);
        ScopedLogCapture capture;
        m_Graph->SetFlags(0);
        Playable::Disconnect(a, index);
        EXPECT_TRUE(capture.Contains(("Attempt to disconnect invalid input (" + std::to_string(index) + ")").c_str()));
        // A second capture, so the message logged by Disconnect cannot satisfy the check on
        // ClearInputConnection.
        ScopedLogCapture direct;
        a->ClearInputConnection(index);
        EXPECT_TRUE(direct.Contains(("Attempt to disconnect invalid input (" + std::to_string(index) + ")").c_str()));
        // The flags were zeroed before both calls, so 0 here means a refused disconnect does not
        // mark the graph dirty either.
        EXPECT_EQ(0, m_Graph->GetFlags());
        EXPECT_EQ(b, a->GetInput(0).source);
        EXPECT_EQ(c, a->GetInput(1).source);
    }
    Playable::Disconnect(nullptr, 0);  // nothing for no playable
}

TEST_F(PlayableGraphTest, DisconnectFreesTheInputAndTellsTheSourceItsPort)
{
    TestPlayable* a = MakePlayable(*m_Graph, "a");
    TestPlayable* b = MakePlayable(*m_Graph, "b");
    // Port 3 is given although b lists a single consumer, at index 0. The source must be told the
    // port stored in the input, not a position in its list.
    Connect(*a, *b, 0.5f, 3);
    // Connect has already marked the graph and the consumer as changed. Both are reset so that the
    // marks below come from the disconnect.
    m_Graph->SetFlags(0);
    a->SetFlags(0);
    Playable::Disconnect(a, 0);
    EXPECT_EQ(nullptr, a->GetInput(0).source);
    // The input stays in the list and goes back to its defaults, so the indices of the inputs
    // behind it do not shift.
    EXPECT_EQ(1.0f, a->GetInput(0).weight);
    EXPECT_EQ(-1, a->GetInput(0).sourceOutputPort);
    EXPECT_TRUE(a->HasFlag(Playable::kInputChanged));
    // Compares the whole word: these three flags and no others.
    EXPECT_EQ(PlayableGraph::kProcessJobsDirty | PlayableGraph::kConnectionsChanged | PlayableGraph::kCycleCheckDue, m_Graph->GetFlags());
    EXPECT_EQ(std::vector<int>{3}, b->clearedPorts);
    // A free input, or one without a port, does not bother a source.
    Playable::Disconnect(a, 0);
    EXPECT_EQ(std::vector<int>{3}, b->clearedPorts);
}

TEST_F(PlayableGraphTest, AConsumerReadingOneSourceTwiceLosesOneInputPerListEntry)
{
    // The consumer ends up with other at input 0 and source at inputs 1 and 2, while source lists
    // the consumer once. Putting other first shows that inputs are matched by source and not just
    // taken from the front.
    TestPlayable* consumer = MakePlayable(*m_Graph, "consumer");
    TestPlayable* source = MakePlayable(*m_Graph, "source");
    TestPlayable* other = MakePlayable(*m_Graph, "other");
    Connect(*consumer, *other);
    Connect(*consumer, *source, 1.0f, 0);
    consumer->GetConnections().inputs.push_back(InputConnection{source, 1.0f, 1});  // second input, one list entry
    // One list entry frees one input, the first that reads source: input 1 is cleared and input 2
    // stays connected.
    Playable::DisconnectFromOutputs(source);
    EXPECT_EQ(other, consumer->GetInput(0).source);
    EXPECT_EQ(nullptr, consumer->GetInput(1).source);
    EXPECT_EQ(source, consumer->GetInput(2).source);

    // Works from the consumer's own inputs, so input 2 is freed too, although source had listed
    // the consumer once.
    Playable::DisconnectInputs(consumer);
    for (size_t i = 0; i < consumer->GetInputCount(); ++i)
        EXPECT_EQ(nullptr, consumer->GetInput(i).source) << i;
}

TEST_F(PlayableGraphTest, ScheduledPlayablesVanishFromOutputsAndGoAtTheNextDestroyPass)
{
    TestPlayable* root = MakePlayable(*m_Graph, "root", &journal);
    TestPlayable* leaf = MakePlayable(*m_Graph, "leaf", &journal);
    Connect(*root, *leaf);
    TestOutput* output = MakeOutput(*m_Graph, root, 2);
    // Taken while root is alive; after the destroy pass the handle is the one way left to ask
    // about it.
    const HPlayable rootHandle = root->Handle();

    m_Graph->SetFlags(0);
    m_Graph->SchedulePlayableDestruction(rootHandle);
    m_Graph->SchedulePlayableDestruction(rootHandle);  // twice: destroyed once
    m_Graph->SchedulePlayableDestruction(HPlayable::Null);
    EXPECT_TRUE(root->HasFlag(Playable::kScheduledForDestruction));
    EXPECT_EQ(nullptr, root->GetInput(0).source) << "its inputs were disconnected";
    // Outputs lose the playable when it is scheduled, not when it is deleted, so they do not point
    // to it in the time between.
    EXPECT_EQ(nullptr, output->GetSourcePlayable());
    EXPECT_EQ(PlayableGraph::kProcessJobsDirty | PlayableGraph::kConnectionsChanged | PlayableGraph::kCycleCheckDue, m_Graph->GetFlags());
    // Scheduling does not delete: both playables still count and the journal is empty until the
    // destroy pass.
    EXPECT_EQ(2, m_Graph->GetPlayableCount());
    EXPECT_TRUE(journal.events.empty());

    m_Graph->DestroyPendingPlayables();
    // Cleanup runs before the destructor, once for root despite the double scheduling. The leaf
    // was only disconnected and lives on.
    EXPECT_EQ((std::vector<std::string>{"cleanup root", "destroy root"}), journal.events);
    EXPECT_EQ(1, m_Graph->GetPlayableCount());
    EXPECT_EQ(1u, m_Graph->GetPlayables().size());
    EXPECT_FALSE(rootHandle.IsValid());
    EXPECT_TRUE(m_Graph->GetPendingDestruction().empty());
    EXPECT_EQ(2, output->GetSourcePort()) << "the cleared source keeps its port";
}

TEST_F(PlayableGraphTest, DestroyTakesEveryPlayableAndOutputAndReleasesTheirNodes)
{
    TestPlayable* a = MakePlayable(*m_Graph, "a", &journal);
    TestPlayable* b = MakePlayable(*m_Graph, "b", &journal);
    Connect(*a, *b);
    TestOutput* output = MakeOutput(*m_Graph, a);
    const HPlayableOutput outputHandle = output->Handle();
    const HPlayable bHandle = b->Handle();
    // Works at once, without scheduling or a destroy pass. The pointers a, b and output are dead
    // afterwards, so the handles were copied first.
    m_Graph->Destroy();
    EXPECT_EQ(0, m_Graph->GetPlayableCount());
    EXPECT_TRUE(m_Graph->GetPlayables().empty());
    EXPECT_TRUE(m_Graph->GetOutputs().empty());
    EXPECT_FALSE(outputHandle.IsValid());
    EXPECT_FALSE(bHandle.IsValid());
    // Two playables with one cleanup and one destroy line each make 4. The order between them is
    // left open.
    EXPECT_EQ(4u, journal.events.size());
}

TEST_F(PlayableGraphTest, MultithreadNeedsEveryPlayableThreadSafeAndNoScriptMethods)
{
    TestPlayable* a = MakePlayable(*m_Graph, "a");
    TestPlayable* b = MakePlayable(*m_Graph, "b");
    a->SetFlags(Playable::kThreadSafe);
    b->SetFlags(Playable::kThreadSafe);
    m_Graph->EvaluateMultithread();
    EXPECT_TRUE(m_Graph->HasFlag(PlayableGraph::kPreparedOnJobs));
    // Both playables are still flagged thread-safe here, so the script method entry alone keeps
    // the graph off the jobs.
    b->SetScriptMethodEntry(-1);
    m_Graph->EvaluateMultithread();
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kPreparedOnJobs));
    // Puts the entry back, so that in the last round the missing flag on a is the one reason for
    // the refusal.
    b->SetScriptMethodEntry(0);
    a->SetFlags(0);
    m_Graph->EvaluateMultithread();
    EXPECT_FALSE(m_Graph->HasFlag(PlayableGraph::kPreparedOnJobs));
}

class ConnectionPoolTest : public ::testing::Test
{
protected:
    DirectorConnectionPool m_Pool;
    // No records exist at the start, so the counts below begin at 0. The growth of 1.0 doubles a
    // bucket when it is refilled.
    void SetUp() override { m_Pool.InitializePool(0, 1.0f); }
};

TEST_F(ConnectionPoolTest, BucketsServeFourToSixtyFourConnections)
{
    // Bucket n serves 4 << n connections, upper bound included: 16 fits bucket 2, 17 needs bucket
    // 3 with its 32. Sizes above 64 also get bucket 4, so their vectors must grow past the
    // reserved capacity.
    const struct { size_t connections; int bucket; } cases[] = {
        {0, 0}, {4, 0}, {5, 1}, {8, 1}, {16, 2}, {17, 3}, {64, 4}, {65, 4}, {100000, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bucket, DirectorConnectionPool::BucketForCapacity(c.connections)) << c.connections;
    // Bucket 3 reserves 4 << 3 = 32 entries on both sides. The record counts as in use from its
    // creation, without an Acquire.
    PlayableConnections* record = m_Pool.CreateItem(3);
    ASSERT_NE(nullptr, record);
    EXPECT_GE(record->inputs.capacity(), 32u);
    EXPECT_GE(record->outputs.capacity(), 32u);
    EXPECT_EQ(3, record->bucket);
    EXPECT_EQ(1, m_Pool.GetCreatedCount(3));
    EXPECT_EQ(1, m_Pool.GetInUseCount(3));
    m_Pool.Release(record);
    EXPECT_EQ(0, m_Pool.GetInUseCount(3));

    ScopedLogCapture capture;
    // Valid buckets are 0 to 4. An index on either side of that gives nullptr and not a record of
    // the nearest bucket.
    EXPECT_EQ(nullptr, m_Pool.CreateItem(5));
    EXPECT_EQ(nullptr, m_Pool.CreateItem(-1));
    EXPECT_TRUE(capture.Contains("no bucket 5"));
}

TEST_F(ConnectionPoolTest, AnEmptiedBucketIsRefilledByItsGrowthOnlyWhenAsked)
{
    PlayableConnections* records[8];
    // The bucket starts empty, so each of the eight calls creates a record and still succeeds; the
    // refill is merely requested.
    for (PlayableConnections*& r : records)
        r = m_Pool.Acquire(1);
    EXPECT_TRUE(m_Pool.IsGrowRequested()) << "taking from an empty bucket asks for a refill";
    EXPECT_EQ(8, m_Pool.GetCreatedCount(1));
    EXPECT_EQ(8, m_Pool.GetInUseCount(1));

    m_Pool.GrowEmptyBuckets();
    EXPECT_EQ(16, m_Pool.GetCreatedCount(1)) << "8 created, growth 1.0: 8 more";
    EXPECT_EQ(8, m_Pool.GetInUseCount(1));
    EXPECT_EQ(0, m_Pool.GetCreatedCount(0)) << "a bucket that never created gets none";
    EXPECT_FALSE(m_Pool.IsGrowRequested());

    // Without a request nothing is created, even for an empty bucket.
    PlayableConnections* more[8];
    // These calls use up the eight spare records. The request comes from a take that finds the
    // bucket empty, not from the one that empties it, so none is raised.
    for (PlayableConnections*& r : more)
        r = m_Pool.Acquire(1);
    EXPECT_EQ(16, m_Pool.GetCreatedCount(1));
    EXPECT_EQ(16, m_Pool.GetInUseCount(1));
    EXPECT_FALSE(m_Pool.IsGrowRequested());
    m_Pool.GrowEmptyBuckets();
    EXPECT_EQ(16, m_Pool.GetCreatedCount(1));

    for (PlayableConnections* r : records)
        m_Pool.Release(r);
    for (PlayableConnections* r : more)
        m_Pool.Release(r);
    EXPECT_EQ(0, m_Pool.GetInUseCount(1));
    // All 16 records were released above, so no caller holds one when the pool drops them.
    m_Pool.ClearUnsafe();
    EXPECT_EQ(0, m_Pool.GetCreatedCount(1));
}

TEST_F(ConnectionPoolTest, AReleasedRecordComesBackEmpty)
{
    // One record is created and released in this bucket, so the second Acquire gets that same one,
    // and its lists must have been emptied on the way.
    PlayableConnections* record = m_Pool.Acquire(0);
    record->inputs.push_back(InputConnection{});
    record->outputs.push_back(OutputConnection{});
    m_Pool.Release(record);
    PlayableConnections* again = m_Pool.Acquire(0);
    EXPECT_EQ(record, again);
    EXPECT_TRUE(again->inputs.empty());
    EXPECT_TRUE(again->outputs.empty());
    m_Pool.Release(again);
}
} // namespace PlayableGraphTestsFile
