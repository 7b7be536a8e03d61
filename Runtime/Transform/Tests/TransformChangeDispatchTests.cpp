/*
 * Tests two ways of reporting transform changes. One dispatcher sets a bit per system in a mask
 * per node, queues the whole hierarchy record, and lets each system collect and clear its own bits
 * later, directly or through jobs. The other calls its systems back at once for structural events
 * such as a detached subtree. Most tests register systems, build a tree, mark nodes as
 * interesting, change something, and then inspect masks, queue and results. Both dispatchers are
 * process-wide, so handles are given back at teardown, and checks of the queue size rely on
 * nothing being left queued from before.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TransformChangeDispatchTestsFile
{

namespace
{
    typedef TransformChangeDispatch D;
    typedef TransformHierarchyChangeDispatch HD;

    // Runs each test with worker threads, as the engine does.
    class TransformDispatchTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A job system that already exists is used as it is. The flag records that this
            // fixture created one, so that teardown never destroys a job system it does not own.
            if (GetJobQueue() == nullptr)
            {
                JobSystem::CreateJobSystem();
                m_OwnsJobSystem = true;
            }
        }
        void TearDown() override
        {
            // Iterates by reference because unregistering also resets the handle it is given to
            // -1. Systems go before the job system is shut down.
            for (TransformChangeSystemHandle& h : m_Systems)
                D::Get().UnregisterSystem(h);
            for (TransformHierarchyChangeSystemHandle& h : m_HierarchySystems)
                HD::Get().UnregisterSystem(h);
            if (m_OwnsJobSystem)
            {
                // The threads are stopped first, so that none is still running when the job system
                // is destroyed.
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
        // Keeps the handle for teardown and returns a copy, so tests need not unregister what they
        // register here.
        TransformChangeSystemHandle Register(const char* name, uint32_t interest)
        {
            m_Systems.push_back(D::Get().RegisterSystem(name, interest));
            return m_Systems.back();
        }
        TransformHierarchyChangeSystemHandle RegisterHierarchy(const char* name, uint32_t interest, HD::Callback callback)
        {
            m_HierarchySystems.push_back(HD::Get().RegisterSystem(name, interest, callback));
            return m_HierarchySystems.back();
        }
        // Builds a tree and drains whatever building left queued.
        void Build(Transform* root) { root->RebuildTransformHierarchy(); }
        // Interest is set for one node only and is not inherited by children, so a test has to
        // mark each node it wants reported. Masks are stored in the hierarchy record, which is why
        // tests build the tree first.
        static void Interest(Transform* t, TransformChangeSystemHandle h)
        {
            D::Get().SetSystemInterested(t->GetTransformAccess(), h, true);
        }
        // Reads the node's mask straight from the record. Nothing is collected, so looking does
        // not clear a bit. The result can hold bits of systems the test did not register, so
        // callers mask it.
        static uint64_t Changed(const Transform* t)
        {
            const TransformAccess a = t->GetTransformAccessNoSync();
            return a.hierarchy->changedMasks[a.index];
        }
        // The queue holds whole records, so every node of a tree gives the same answer. A negative
        // index means the record is not queued.
        static bool Queued(const Transform* t) { return t->GetTransformAccessNoSync().hierarchy->queueIndex >= 0; }

        TransformFactory m_Factory;
        std::vector<TransformChangeSystemHandle> m_Systems;
        std::vector<TransformHierarchyChangeSystemHandle> m_HierarchySystems;
        bool m_OwnsJobSystem = false;
    };

    // Names a node by its record and its index there. The ordering exists so that two lists
    // gathered in different orders can be sorted and compared.
    struct Node
    {
        const TransformHierarchy* h;
        uint32_t index;
        bool operator<(const Node& o) const { return std::make_pair(h, index) < std::make_pair(o.h, o.index); }
        bool operator==(const Node& o) const { return h == o.h && index == o.index; }
    };
}

TEST_F(TransformDispatchTest, PositionSetMarksNodeAndDescendantsForInterestedSystems)
{
    const TransformChangeSystemHandle world = Register("world", D::kChangePosition);
    const TransformChangeSystemHandle local = Register("local", D::kChangeLocalPosition);
    Transform* node = m_Factory.Make();
    Transform* child = m_Factory.MakeChild(*node);
    Transform* grandChild = m_Factory.MakeChild(*child);
    Build(node);
    for (Transform* t : { node, child })
    {
        Interest(t, world);
        Interest(t, local);
    }
    // The write changes the node's own local and world position. The child's world position moves
    // with it while its local position stays, so the child gets only the world bit.
    node->SetLocalPosition(Vector3f(1, 2, 3));
    const uint64_t w = D::SystemBit(world), l = D::SystemBit(local);
    EXPECT_EQ(Changed(node) & (w | l), w | l);
    EXPECT_EQ(Changed(child) & (w | l), w);
    EXPECT_EQ(Changed(grandChild) & (w | l), 0u);  // not interested
    EXPECT_TRUE(Queued(node));
}

TEST_F(TransformDispatchTest, UnchangedValueMarksNothing)
{
    // Interest in all three kinds, so a false mark from any of the setters below would show.
    const TransformChangeSystemHandle s = Register("s", D::kChangePosition | D::kChangeRotation | D::kChangeScale);
    Transform* t = m_Factory.Make(Vector3f(1, 2, 3));
    Build(t);
    Interest(t, s);
    t->SetLocalPosition(Vector3f(1, 2, 3));
    t->SetLocalRotation(Quaternionf(0, 0, 0, 2));  // normalises to the stored identity
    t->SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_EQ(Changed(t) & D::SystemBit(s), 0u);
    EXPECT_FALSE(Queued(t));
    // NaN compares unequal to everything, so a write containing it must count as a change and not
    // slip through as an equal value.
    const float nan = std::nanf("");
    t->SetLocalPosition(Vector3f(nan, 0, 0));
    EXPECT_NE(Changed(t) & D::SystemBit(s), 0u);
}

// A setter compares every component before it decides nothing changed: a
// change in any one of them alone marks and queues.
TEST_F(TransformDispatchTest, AChangeInAnyOneComponentAloneMarks)
{
    const TransformChangeSystemHandle s = Register("s", D::kChangePosition | D::kChangeRotation | D::kChangeScale);
    // Four times 0.25 is 1, so this is already of unit length, and no component is zero, so
    // flipping any sign is a real change.
    const Quaternionf start = Quaternionf(0.5f, 0.5f, 0.5f, 0.5f);
    // Four passes cover the components of a quaternion. Position and scale have three, so the last
    // pass is skipped for them to keep the index in range.
    for (int component = 0; component < 4; ++component)
    {
        for (const char* value : { "position", "rotation", "scale" })
        {
            const std::string kind(value);
            if (component == 3 && kind != "rotation")
                continue;
            SCOPED_TRACE(kind + " component " + std::to_string(component));
            // Each case gets a new transform, so that neither a mark nor a queue entry from the
            // previous case can make it pass.
            Transform* t = m_Factory.Make(Vector3f(1, 2, 3), start, Vector3f(4, 5, 6));
            Build(t);
            Interest(t, s);
            // Without a clean start, the check after the setter would prove nothing.
            ASSERT_EQ(Changed(t) & D::SystemBit(s), 0u);
            if (kind == "position")
            {
                Vector3f p(1, 2, 3);
                p[component] += 1.0f;
                t->SetLocalPosition(p);
            }
            else if (kind == "scale")
            {
                Vector3f v(4, 5, 6);
                v[component] += 1.0f;
                t->SetLocalScale(v);
            }
            else
            {
                // Still a unit quaternion, so normalising keeps the change.
                Quaternionf q = start;
                // Flipping one sign keeps the length at 1 but gives a different rotation. Flipping
                // all four would describe the same one.
                q[component] = -q[component];
                t->SetLocalRotation(q);
            }
            EXPECT_NE(Changed(t) & D::SystemBit(s), 0u);
            EXPECT_TRUE(Queued(t));
            m_Factory.DestroySubtree(t);
        }
    }
}

// Being queued means that a registered system has something to collect. Bits of the always-present
// system do not count for that, neither after building nor after a later write.
TEST_F(TransformDispatchTest, DeprecatedSystemAloneNeverQueues)
{
    Transform* t = m_Factory.Make();
    Build(t);
    // Building sets the always-present system's bit; nothing else is
    // interested, so the record stays out of the queue.
    EXPECT_NE(t->GetTransformAccess().hierarchy->combinedChangedMask, 0u);
    EXPECT_FALSE(Queued(t));
    t->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_FALSE(Queued(t));
}

TEST_F(TransformDispatchTest, CollectionClearsOnlyTheCollectingSystem)
{
    const TransformChangeSystemHandle a = Register("a", D::kChangePosition);
    const TransformChangeSystemHandle b = Register("b", D::kChangePosition);
    dynamic_array<TransformAccessReadOnly> list(kMemTempAlloc);
    // Collecting with nothing queued is allowed and returns 0.
    EXPECT_EQ(D::Get().GetAndClearChangedTransforms(a, list), 0u);

    Transform* t = m_Factory.Make();
    Transform* child = m_Factory.MakeChild(*t);
    Build(t);
    for (Transform* n : { t, child })
    {
        Interest(n, a);
        Interest(n, b);
    }
    t->SetLocalPosition(Vector3f(0, 1, 0));
    // Only the parent was written, but the child's world position moved too, hence two nodes.
    EXPECT_EQ(D::Get().GetAndClearChangedTransforms(a, list), 2u);
    // The record has to stay queued while bits of the second system remain, or that system would
    // miss its changes.
    EXPECT_TRUE(Queued(t));
    // The first collection cleared this system's bits, so asking again yields nothing.
    EXPECT_EQ(D::Get().GetAndClearChangedTransforms(a, list), 0u);
    EXPECT_EQ(D::Get().GetAndClearChangedTransforms(b, list), 2u);
    // With the last system's bits gone, the record leaves the queue.
    EXPECT_FALSE(Queued(t));
    EXPECT_EQ(D::Get().GetQueueSize(), 0u);
}

TEST_F(TransformDispatchTest, RegistrationLimits)
{
    {
        // A private instance, so the process-wide one keeps its systems.
        TransformChangeDispatch local;
        // Handles are given out in order from 0 to 63, one for each bit of the 64-bit masks.
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(local.RegisterSystem("s", 1), i);
        ScopedLogCapture capture;
        EXPECT_EQ(local.RegisterSystem("one too many", 1), -1);
        EXPECT_TRUE(capture.Contains("Only up to 64 systems are supported in TransformChangeDispatch"));
        // Any handle in use would do; 5 shows that a slot in the middle can be freed. It is a
        // variable because unregistering writes -1 back to it.
        TransformChangeSystemHandle handle = 5;
        local.UnregisterSystem(handle);
        EXPECT_EQ(handle, -1);
        // The freed slot keeps its former name, marked as old, until it is taken again.
        EXPECT_STREQ(local.GetSystemName(5), "(old s)");
        // All other slots are still taken, so the new system must receive the freed one.
        EXPECT_EQ(local.RegisterSystem("again", 1), 5);
    }
    {
        TransformHierarchyChangeDispatch local;
        // This dispatcher stops at 31 systems, with handles 0 to 30. The callback may be null here
        // because nothing is dispatched.
        for (int i = 0; i < 31; ++i)
            ASSERT_EQ(local.RegisterSystem("h", 1, nullptr), i);
        ScopedLogCapture capture;
        EXPECT_EQ(local.RegisterSystem("one too many", 1, nullptr), -1);
        EXPECT_TRUE(capture.Contains("TransformHierarchyChangeDispatch only supports up to 31 systems"));
    }
}

// A full dispatcher hands out -1. Turning that into a bit would need a shift by a negative amount,
// which C++ leaves undefined, so each entry point has to treat -1 as no system at all.
TEST_F(TransformDispatchTest, FailedHandleIsNeverASystemBit)
{
    Transform* t = m_Factory.Make();
    Build(t);
    const TransformAccess a = t->GetTransformAccess();
    // Taken as a reference value because the mask need not be zero: other systems may already be
    // interested in the node.
    const uint64_t before = a.hierarchy->interestedMasks[a.index];
    const TransformChangeSystemHandle failed = -1;
    D::Get().SetSystemInterested(a, failed, true);
    EXPECT_EQ(a.hierarchy->interestedMasks[a.index], before);
    EXPECT_FALSE(D::Get().GetSystemInterested(a, failed));
    dynamic_array<TransformAccessReadOnly> list(kMemTempAlloc);
    EXPECT_EQ(D::Get().GetAndClearChangedTransforms(failed, list), 0u);
    HD::Get().SetSystemInterested(a, -1, true);
    EXPECT_EQ(a.hierarchy->hierarchyInterestMasks[a.index], 0u);
    // Unregistering takes the handle by reference, so this needs a variable that is not const.
    TransformChangeSystemHandle none = -1;
    D::Get().UnregisterSystem(none);
    EXPECT_EQ(none, -1);
}

// A permanent system is interested in every transform of its type, without a call for each node.
// It is registered before the transforms are made, and the child's bit shows that it covers more
// than roots.
TEST_F(TransformDispatchTest, PermanentInterestCoversEveryTransform)
{
    m_Systems.push_back(D::Get().RegisterPermanentInterestSystem("perm", TypeOf<Transform>(), D::kChangeScale));
    const TransformChangeSystemHandle perm = m_Systems.back();
    Transform* t = m_Factory.Make();
    Transform* child = m_Factory.MakeChild(*t);
    Build(t);
    EXPECT_TRUE(D::Get().GetSystemInterested(child->GetTransformAccess(), perm));
    t->SetLocalScale(Vector3f(2, 2, 2));
    // Only the parent was scaled. The child is marked because its world scale follows.
    EXPECT_NE(Changed(child) & D::SystemBit(perm), 0u);
}

namespace
{
    // Collects what the batch callback sees. Callbacks can run on several threads at once, so they
    // write under the mutex; the test reads the fields after the collection call has returned.
    // `systems` must be set beforehand, since with its default of 0 each reported bit would count
    // as foreign.
    struct BatchLog
    {
        std::mutex mutex;
        std::vector<Node> nodes;
        unsigned largestBatch = 0;
        bool bitsOutsideSystems = false;
        uint64_t systems = 0;
    };
    // Problems are recorded as flags instead of being asserted here, and the test checks them on
    // its own thread afterwards.
    void LogBatch(void* user, unsigned, const TransformAccessReadOnly* nodes, const uint64_t* changed, unsigned count)
    {
        BatchLog& log = *static_cast<BatchLog*>(user);
        std::lock_guard<std::mutex> lock(log.mutex);
        log.largestBatch = std::max(log.largestBatch, count);
        for (unsigned i = 0; i < count; ++i)
        {
            log.nodes.push_back(Node{nodes[i].hierarchy, nodes[i].index});
            // A node handed over must carry at least one bit, and no bit of a system that was not
            // asked for. Bits of the second system in the same mask must therefore be filtered
            // out.
            if (changed[i] == 0 || (changed[i] & ~log.systems))
                log.bitsOutsideSystems = true;
        }
    }
}

// Collection through the jobs gives exactly the nodes a sequential walk of
// every record finds, for many records and in batches of at most 32.
TEST_F(TransformDispatchTest, JobCollectionMatchesSequentialCollection)
{
    const TransformChangeSystemHandle s = Register("collect", D::kChangePosition);
    const TransformChangeSystemHandle other = Register("other", D::kChangeRotation);
    // The fixed seed makes every run use the same trees and changes, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<Transform*> all, roots;
    for (int tree = 0; tree < 60; ++tree)
    {
        Transform* root = m_Factory.Make();
        std::vector<Transform*> nodes{root};
        const int size = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int i = 1; i < size; ++i)
            nodes.push_back(m_Factory.MakeChild(*nodes[std::uniform_int_distribution<int>(0, i - 1)(rng)]));
        Build(root);
        for (Transform* n : nodes)
        {
            // About one node in four is left out, so the collection also has to skip nodes that
            // moved but are not of interest. Every node interests the second system, which leaves
            // foreign bits in the same records.
            if (rng() % 4 != 0)
                Interest(n, s);
            Interest(n, other);
        }
        roots.push_back(root);
        all.insert(all.end(), nodes.begin(), nodes.end());
    }
    // The first two rounds collect through the batch callback and the last through the list,
    // against the same kind of reference.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 300; ++i)
        {
            // A node can be picked twice or be given the value it already has. That does no harm,
            // because the expected set is read from the masks and not from the list of writes.
            Transform* t = all[rng() % all.size()];
            if (rng() % 2)
                t->SetLocalPosition(Vector3f(float(rng() % 100), 0, 0));
            else
                t->SetLocalRotation(Quaternionf(0, 0, float(rng() % 100) / 100.0f, 1));
        }
        // Sequential reference.
        std::vector<Node> expected;
        // The reference must be gathered before collecting, since collecting clears these bits.
        const uint64_t bit = D::SystemBit(s);
        for (Transform* t : all)
            if (Changed(t) & bit)
                expected.push_back(Node{t->GetTransformAccessNoSync().hierarchy, t->GetTransformAccessNoSync().index});
        std::sort(expected.begin(), expected.end());

        BatchLog log;
        log.systems = bit;
        if (round == 2)
        {
            dynamic_array<TransformAccessReadOnly> list(kMemTempAlloc);
            const size_t n = D::Get().GetAndClearChangedTransforms(s, list);
            ASSERT_EQ(n, list.size());
            for (const TransformAccessReadOnly& a : list)
                log.nodes.push_back(Node{a.hierarchy, a.index});
        }
        else
        {
            // The log is read right after this call without taking the lock, so all batches must
            // have finished when it returns.
            D::Get().GetAndClearChangedAsBatchedJobs_Internal(bit, LogBatch, &log);
            EXPECT_LE(log.largestBatch, unsigned(D::kBatchSize));
            EXPECT_FALSE(log.bitsOutsideSystems);
        }
        // Jobs deliver batches in no fixed order, so both lists are sorted. Comparing them then
        // also exposes a node that was delivered twice.
        std::sort(log.nodes.begin(), log.nodes.end());
        ASSERT_EQ(log.nodes.size(), expected.size()) << "round " << round;
        EXPECT_TRUE(log.nodes == expected) << "round " << round;
        for (Transform* t : all)
            ASSERT_EQ(Changed(t) & bit, 0u);
        // The queue stays consistent: every queued record knows its place,
        // and records with only the other system's changes remain queued.
        size_t queuedWithOther = 0;
        for (Transform* root : roots)
        {
            const TransformHierarchy& h = *root->GetTransformAccessNoSync().hierarchy;
            ASSERT_EQ(CheckHierarchyInvariants(h), "");
            // Collecting may only remove records with nothing left to report. A record outside the
            // queue must have no bit of the second system, and the number of queued roots must
            // match the queue's own size.
            if (h.queueIndex >= 0)
                ++queuedWithOther;
            else
                EXPECT_EQ(h.combinedChangedMask & D::SystemBit(other), 0u);
        }
        EXPECT_EQ(queuedWithOther, D::Get().GetQueueSize());
        // Empties the queue for the second system, so that the next round starts with no records
        // left over.
        dynamic_array<TransformAccessReadOnly> drain(kMemTempAlloc);
        D::Get().GetAndClearChangedTransforms(other, drain);
        EXPECT_EQ(D::Get().GetQueueSize(), 0u);
    }
}

namespace
{
    // The sets record which threads and which ranges took part, however often each one called. The
    // plain sum of nodes shows whether any were lost or repeated.
    struct ThreadLog
    {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::set<unsigned> ranges;
        size_t nodes = 0;
    };
    void LogThread(void* user, unsigned range, const TransformAccessReadOnly*, const uint64_t*, unsigned count)
    {
        ThreadLog& log = *static_cast<ThreadLog*>(user);
        std::lock_guard<std::mutex> lock(log.mutex);
        log.threads.insert(std::this_thread::get_id());
        log.ranges.insert(range);
        log.nodes += count;
    }
}

// A few queued transforms (what each camera of a frame finds) are walked on
// the asking thread as one range; a queue past the job threshold is split
// into ranges for the workers. Both hand every changed node over once.
TEST_F(TransformDispatchTest, SmallQueuesAreWalkedOnTheCallingThread)
{
    const TransformChangeSystemHandle s = Register("threads", D::kChangePosition);
    struct Case
    {
        int trees;
        int size;
        bool inPlace;
    };
    // The cases hold 1, 6 * 40 = 240 and 40 * 20 = 800 transforms. The first two must lie below
    // the job threshold and the last must reach it.
    const Case cases[] = {{1, 1, true}, {6, 40, true}, {40, 20, false}};
    for (const Case& c : cases)
    {
        std::vector<Transform*> all;
        for (int tree = 0; tree < c.trees; ++tree)
        {
            Transform* root = m_Factory.Make();
            all.push_back(root);
            for (int i = 1; i < c.size; ++i)
                all.push_back(m_Factory.MakeChild(*root));
            Build(root);
        }
        // Ties the table to the threshold constant: if that changes, the test stops here instead
        // of checking the wrong path.
        ASSERT_EQ(c.inPlace, int(all.size()) < int(D::kMinTransformsForJobs)) << c.trees << "x" << c.size;
        // Each node is written itself right after its interest is set. Its mark therefore does not
        // depend on its parent's earlier write, which came before the node was of interest.
        for (Transform* t : all)
        {
            Interest(t, s);
            t->SetLocalPosition(Vector3f(2, 0, 0));
        }
        ThreadLog log;
        D::Get().GetAndClearChangedAsBatchedJobs_Internal(D::SystemBit(s), LogThread, &log);
        EXPECT_EQ(log.nodes, all.size()) << c.trees << "x" << c.size;
        if (c.inPlace)
        {
            // In place means that the callback ran on this thread alone, with everything in range
            // 0.
            EXPECT_EQ(log.threads, std::set<std::thread::id>{std::this_thread::get_id()});
            EXPECT_EQ(log.ranges, std::set<unsigned>{0u});
        }
        else if (JobSystem::GetJobQueueWorkerThreadCount() > 0)
        {
            // How many ranges there are is left open. The check is made only if worker threads
            // exist, as there is nobody to split the work for otherwise.
            EXPECT_GT(log.ranges.size(), 1u) << "split into ranges for the workers";
        }
        EXPECT_EQ(D::Get().GetQueueSize(), 0u);
        for (Transform* t : all)
            EXPECT_EQ(Changed(t) & D::SystemBit(s), 0u);
    }
}

namespace
{
    // Lives on the test's stack while the job uses it, so the job must finish before the test
    // function ends. The flag is atomic because one thread sets it while another polls it.
    struct SlowWrite
    {
        TransformHierarchy* h;
        std::atomic<bool> started{false};
    };
    void SlowWriteJob(void* user)
    {
        SlowWrite& w = *static_cast<SlowWrite*>(user);
        w.started = true;
        // Keeps the job running long enough that a reader which does not wait would see the old
        // value.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Writes into the array directly and not through a setter, so the job itself marks no
        // change.
        w.h->localTransforms[0].t.x = 42.0f;
    }
}

// A job holding the record's fence has finished before any main-thread
// accessor reads the arrays.
TEST_F(TransformDispatchTest, MainThreadAccessWaitsForThePendingJob)
{
    Transform* t = m_Factory.Make();
    Build(t);
    SlowWrite write;
    write.h = t->GetTransformAccessNoSync().hierarchy;
    ScheduleJobInternal(write.h->fence, SlowWriteJob, &write);
    // Waits until the job is running, so the read below really happens in the middle of it.
    while (!write.started)
        std::this_thread::yield();
    // The value is there only if the getter waited for the fence. That wait also clears the fence,
    // as the next check shows.
    EXPECT_EQ(t->GetLocalPosition().x, 42.0f);
    EXPECT_TRUE(write.h->fence.IsNull());

    // The collection jobs take the fence as a dependency.
    const TransformChangeSystemHandle s = Register("s", D::kChangePosition);
    Interest(t, s);
    // The change is marked before the second job is scheduled, because the setter would otherwise
    // wait for that job and leave nothing pending for the collection.
    t->SetLocalPosition(Vector3f(1, 0, 0));
    SlowWrite second;
    second.h = write.h;
    ScheduleJobInternal(second.h->fence, SlowWriteJob, &second);
    BatchLog log;
    log.systems = D::SystemBit(s);
    // Runs while the second job may still be writing. The change marked above must be delivered
    // exactly once all the same.
    D::Get().GetAndClearChangedAsBatchedJobs_Internal(log.systems, LogBatch, &log);
    EXPECT_EQ(log.nodes.size(), 1u);
    // The job ran after the setter, so its 42 has replaced the 1 written there.
    EXPECT_EQ(t->GetLocalPosition().x, 42.0f);
}

namespace
{
    // The callback has no user pointer, so results go to a variable at file level. Each inner
    // vector is one call, which lets tests check both how many calls came and what each contained.
    // It outlives a test, so each user clears it first.
    std::vector<std::vector<TransformAccess> > s_Calls;
    void RecordCall(const TransformAccess* nodes, uint32_t count) { s_Calls.emplace_back(nodes, nodes + count); }
}

TEST_F(TransformDispatchTest, HierarchyDispatchOrderAndInterest)
{
    s_Calls.clear();
    const TransformHierarchyChangeSystemHandle h = RegisterHierarchy("parents", HD::kHierarchyChildrenChanged, RecordCall);
    Transform* root = m_Factory.Make();
    Transform* a = m_Factory.MakeChild(*root);
    Transform* b = m_Factory.MakeChild(*a);
    Transform* c = m_Factory.MakeChild(*b);
    Build(root);
    // `a` is left out on purpose: the walk must skip it and still go on to the root above.
    for (Transform* t : { root, b, c })
        HD::Get().SetSystemInterested(t->GetTransformAccess(), h, true);
    // The nodes arrive in one call, from the starting node upwards: c, b, root.
    HD::Get().DispatchSelfAndParents(c->GetTransformAccess(), HD::kHierarchyChildrenChanged);
    ASSERT_EQ(s_Calls.size(), 1u);
    ASSERT_EQ(s_Calls[0].size(), 3u);
    EXPECT_EQ(s_Calls[0][0], c->GetTransformAccess());
    EXPECT_EQ(s_Calls[0][1], b->GetTransformAccess());
    EXPECT_EQ(s_Calls[0][2], root->GetTransformAccess());
    // The system registered only for changed children, so an event of another kind must not reach
    // it, although its nodes are the same.
    HD::Get().DispatchSelfAndParents(c->GetTransformAccess(), HD::kHierarchyDestroyed);
    EXPECT_EQ(s_Calls.size(), 1u);  // interest does not meet
}

TEST_F(TransformDispatchTest, LargeSubtreeDispatchAndDestruction)
{
    s_Calls.clear();
    // Permanent interest covers all the nodes made below. The three event kinds are the ones that
    // building and detaching raise.
    m_HierarchySystems.push_back(HD::Get().RegisterPermanentInterestSystem("all", TypeOf<Transform>(), HD::kHierarchyDestroyed | HD::kHierarchyChildrenChanged | HD::kHierarchyAccessMoved, RecordCall));
    Transform* root = m_Factory.Make();
    Transform* big = m_Factory.MakeChild(*root);
    for (int i = 0; i < 200; ++i)
        m_Factory.MakeChild(*big);
    Build(root);
    ASSERT_EQ(s_Calls.size(), 1u);  // access moved, whole tree
    // The root, `big` and its 200 children make 202, delivered in a single call.
    EXPECT_EQ(s_Calls[0].size(), 202u);
    s_Calls.clear();
    // Detaching reports twice, and the order matters: first the 201 nodes of the leaving subtree,
    // then the parent that lost a child.
    big->RemoveFromParent(0);
    ASSERT_EQ(s_Calls.size(), 2u);
    EXPECT_EQ(s_Calls[0].size(), 201u);  // destroyed: the subtree
    EXPECT_EQ(s_Calls[1].size(), 1u);    // children changed: the old parent up
    // The count includes the node itself, so 1 means that the root has no descendants left.
    EXPECT_EQ(root->GetTransformAccess().hierarchy->deepChildCount[0], 1);
    EXPECT_FALSE(big->HasHierarchy());
    // The subtree no longer hangs below the root, so it is destroyed on its own.
    m_Factory.DestroySubtree(big);
}

// Waking only the root marks its local scale and the world scale of the whole tree, because the
// child's local values did not change. Two separate systems are used to tell the two marks apart.
TEST_F(TransformDispatchTest, DefaultAwakeMarksNodeLocallyAndDescendantsInWorld)
{
    m_Systems.push_back(D::Get().RegisterPermanentInterestSystem("local scale", TypeOf<Transform>(), D::kChangeLocalScale));
    const uint64_t localScale = D::SystemBit(m_Systems.back());
    m_Systems.push_back(D::Get().RegisterPermanentInterestSystem("world scale", TypeOf<Transform>(), D::kChangeScale));
    const uint64_t worldScale = D::SystemBit(m_Systems.back());
    Transform* root = m_Factory.Make();
    Transform* child = m_Factory.MakeChild(*root);
    root->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(Changed(root) & (localScale | worldScale), localScale | worldScale);
    EXPECT_EQ(Changed(child) & (localScale | worldScale), worldScale);
    EXPECT_TRUE(Queued(root));
    dynamic_array<TransformAccessReadOnly> drain(kMemTempAlloc);
    // Both systems have to collect before the record can leave the queue, because each call clears
    // only its own bits.
    for (TransformChangeSystemHandle h : m_Systems)
        D::Get().GetAndClearChangedTransforms(h, drain);
    EXPECT_FALSE(Queued(root));
}
} // namespace TransformChangeDispatchTestsFile
