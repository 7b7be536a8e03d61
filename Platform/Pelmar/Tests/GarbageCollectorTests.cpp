// The collector: what it frees, what keeps objects alive, weak handles,
// finalizers, disabling, safe points and the liveness calculation.
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/Tests/PelmarTestFixture.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>


namespace pelmartest
{
namespace
{
class PelmarGarbageCollectorTest : public PelmarTest
{
protected:
    // Whether the object behind a weak handle still exists.
    static bool Alive(uint32_t weak) { return pelmar_gchandle_get_target(weak) != nullptr; }
    uint32_t Watch(void* obj) const { return pelmar_gchandle_new_weakref(static_cast<PelmarObject*>(obj), 0); }
    int32_t Finalized() const
    {
        return static_cast<TrackedStatics*>(pelmar_class_get_static_data(TestClass("Tracked")))->finalized;
    }
    // `count` new nodes, their addresses added to `addresses`; each one not
    // handed out cleared counts in `dirty`. Then each is stamped: a value
    // unique to its round and place, a link to itself and mode 7.
    std::vector<Node*> FillRound(int round, int count, std::set<const void*>& addresses, int& dirty) const
    {
        std::vector<Node*> nodes;
        for (int i = 0; i < count; ++i)
        {
            Node* node = NewNode();
            addresses.insert(node);
            if (node->value != 0 || node->next != nullptr || node->name != nullptr || node->mode != 0)
                ++dirty;
            node->value = round * count + i + 1;
            node->next = node;
            node->mode = 7;
            nodes.push_back(node);
        }
        return nodes;
    }
};

TEST_F(PelmarGarbageCollectorTest, UnreachableObjectsAreFreedAndWeakHandlesCleared)
{
    Node* node = NewNode();
    node->name = pelmar_string_new_wrapper("garbage");
    const uint32_t weakNode = Watch(node);
    const uint32_t weakName = Watch(node->name);
    const uint32_t weakArray = Watch(pelmar_array_new(TestClass("Vector3"), 4));
    EXPECT_TRUE(Alive(weakNode));
    pelmar_gc_safe_point(); // this thread holds none of them any more
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(weakNode));
    EXPECT_FALSE(Alive(weakName));
    EXPECT_FALSE(Alive(weakArray));
    pelmar_gchandle_free(weakNode);
    pelmar_gchandle_free(weakName);
    pelmar_gchandle_free(weakArray);
}

// Small objects live in pages of their size class, and a collection
// returns the slots of the dead ones to a free list: round after round of
// the same garbage reuses the same memory, each object comes back cleared,
// and the survivors sharing the pages with the dead (one in twenty, kept
// by handles, so that no page ever empties) keep their contents.
TEST_F(PelmarGarbageCollectorTest, FreedSlotsAreReusedClearedRoundAfterRound)
{
    constexpr int kRounds = 40;
    constexpr int kPerRound = 1000;
    constexpr int kKeptEvery = 20;
    std::vector<std::pair<Node*, uint32_t>> kept;
    std::set<const void*> addresses;
    int dirty = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        const std::vector<Node*> nodes = FillRound(round, kPerRound, addresses, dirty);
        for (size_t i = 0; i < nodes.size(); i += kKeptEvery)
            kept.emplace_back(nodes[i], pelmar_gchandle_new(&nodes[i]->header, 0));
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
    }
    EXPECT_EQ(dirty, 0) << "reused slots must come back zeroed";
    // Live at the end: kRounds * kPerRound / kKeptEvery; without reuse every
    // object would have had an address of its own.
    EXPECT_LT(addresses.size(), size_t(6 * kPerRound));
    int changed = 0;
    for (const auto& [node, handle] : kept)
    {
        changed += node->mode != 7 || node->next != node;
        pelmar_gchandle_free(handle);
    }
    EXPECT_EQ(changed, 0);
}

// A page whose objects all died is handed out again from its first slot:
// the next round takes exactly the memory of the last, each object comes
// back cleared although the dead left their bytes behind, and an object
// kept from the middle of a refilled page survives the rounds after it.
TEST_F(PelmarGarbageCollectorTest, PagesWhoseObjectsAllDiedAreRefilledInOrderAndTheirSurvivorsKept)
{
    constexpr int kPerRound = 3000;
    std::set<const void*> first;
    int dirty = 0;
    FillRound(0, kPerRound, first, dirty);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);

    std::set<const void*> second;
    const std::vector<Node*> nodes = FillRound(1, kPerRound, second, dirty);
    EXPECT_EQ(dirty, 0) << "slots of dead objects must come back zeroed";
    EXPECT_EQ(second, first) << "the emptied pages must be refilled before new ones are taken";
    // Kept from the middle of the round: on a page the next round refills
    // around it.
    Node* survivor = nodes[kPerRound / 2 + 1];
    const int32_t value = survivor->value;
    const uint32_t handle = pelmar_gchandle_new(&survivor->header, 0);
    for (int round = 2; round < 5; ++round)
    {
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        std::set<const void*> addresses;
        FillRound(round, kPerRound, addresses, dirty);
        EXPECT_EQ(addresses.count(survivor), 0u) << "round " << round << " was handed a live object";
    }
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(survivor->value, value);
    EXPECT_EQ(survivor->next, survivor);
    pelmar_gchandle_free(handle);
}

// Pages that the program fills with garbage and drops between collections
// stay with the heap, even though every collection finds them empty:
// giving them back would make each round fault fresh memory in. Pages that
// hold nothing for collections in a row go back to the system.
TEST_F(PelmarGarbageCollectorTest, PagesRefilledBetweenCollectionsStayAndIdlePagesGoBack)
{
#ifdef TAVRIN_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' allocator keeps accounts of its own";
#else
    constexpr int kPerRound = 10000;
    constexpr int64_t kRoundBytes = kPerRound * int64_t(sizeof(Node));
    const auto held = [] { return static_cast<int64_t>(mallinfo2().uordblks); };
    const int64_t before = held();
    for (int round = 0; round < 6; ++round)
    {
        for (int i = 0; i < kPerRound; ++i)
            NewNode()->value = i + 1;
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        EXPECT_GE(held() - before, kRoundBytes) << "round " << round << ": the pages in use were given back";
    }
    for (int idle = 0; idle < 3; ++idle)
        pelmar_gc_collect(0);
    EXPECT_LT(held() - before, kRoundBytes / 2) << "idle pages were kept";
#endif
}

TEST_F(PelmarGarbageCollectorTest, StrongAndPinnedHandlesKeepTheirGraphAlive)
{
    Node* root = NewNode();
    Node* child = NewNode();
    root->next = child;
    child->name = pelmar_string_new_wrapper("kept");
    child->pose.label = pelmar_string_new_wrapper("inline value reference");
    PelmarArray* array = pelmar_array_new(TestClass("Node"), 2);
    reinterpret_cast<Node**>(reinterpret_cast<char*>(array) + 32)[1] = NewNode();
    PelmarArray* poses = pelmar_array_new(TestClass("Pose"), 3);
    reinterpret_cast<Pose*>(reinterpret_cast<char*>(poses) + 32)[2].label = pelmar_string_new_wrapper("in an array");

    const uint32_t strong = pelmar_gchandle_new(&root->header, 0);
    const uint32_t pinned = pelmar_gchandle_new(&array->object, 1);
    const uint32_t pinnedPoses = pelmar_gchandle_new(&poses->object, 1);
    const uint32_t weakChild = Watch(child);
    const uint32_t weakLabel = Watch(child->pose.label);
    const uint32_t weakElement = Watch(reinterpret_cast<Node**>(reinterpret_cast<char*>(array) + 32)[1]);
    const uint32_t weakPoseLabel = Watch(reinterpret_cast<Pose*>(reinterpret_cast<char*>(poses) + 32)[2].label);
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(strong), &root->header);
    EXPECT_TRUE(Alive(weakChild));
    EXPECT_TRUE(Alive(weakLabel));
    EXPECT_TRUE(Alive(weakElement));
    EXPECT_TRUE(Alive(weakPoseLabel));
    EXPECT_EQ(Utf8(child->name), "kept");

    pelmar_gchandle_free(strong);
    pelmar_gchandle_free(pinned);
    pelmar_gchandle_free(pinnedPoses);
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(weakChild));
    EXPECT_FALSE(Alive(weakLabel));
    EXPECT_FALSE(Alive(weakElement));
    EXPECT_FALSE(Alive(weakPoseLabel));
}

TEST_F(PelmarGarbageCollectorTest, StaticFieldsAreRoots)
{
    Node* node = NewNode();
    auto* statics = static_cast<NodeStatics*>(pelmar_class_get_static_data(TestClass("Node")));
    pelmar_gc_wbarrier_set_field(nullptr, &statics->root, &node->header);
    const uint32_t weak = Watch(node);
    pelmar_gc_collect(0);
    EXPECT_TRUE(Alive(weak));
    statics->root = nullptr;
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(weak));
}

TEST_F(PelmarGarbageCollectorTest, HandleMisuseIsReportedNotFatal)
{
    EXPECT_EQ(pelmar_gchandle_get_target(0), nullptr);
    EXPECT_EQ(pelmar_gchandle_get_target(12345), nullptr);
    const uint32_t handle = pelmar_gchandle_new(&NewNode()->header, 0);
    pelmar_gchandle_free(handle);
    EXPECT_EQ(pelmar_gchandle_get_target(handle), nullptr);
    pelmar_gchandle_free(handle);
    EXPECT_NE(pelmar_gchandle_new(nullptr, 0), 0u);
}

TEST_F(PelmarGarbageCollectorTest, FinalizersRunOnceAndNotWhenSuppressed)
{
    PelmarClass* tracked = TestClass("Tracked");
    for (int i = 0; i < 3; ++i)
        pelmar_object_new(tracked);
    PelmarObject* suppressed = pelmar_object_new(tracked);
    pelmar_gc_suppress_finalize(suppressed);
    const uint32_t weakSuppressed = Watch(suppressed);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_EQ(Finalized(), 3);
    EXPECT_FALSE(Alive(weakSuppressed));
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_EQ(Finalized(), 3);
}

TEST_F(PelmarGarbageCollectorTest, SubclassesInheritTheFinalizer)
{
    PelmarClassDesc desc{};
    desc.nameSpace = kNamespace;
    desc.name = "TrackedChild";
    desc.parent = TestClass("Tracked");
    desc.instanceSize = sizeof(Tracked);
    PelmarClass* child = pelmar_register_class(m_Image, &desc);
    ASSERT_NE(child, nullptr);
    pelmar_object_new(child);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_EQ(Finalized(), 1);
}

TEST_F(PelmarGarbageCollectorTest, ResurrectionTrackingHandlesOutliveTheFinalizer)
{
    PelmarObject* obj = pelmar_object_new(TestClass("Tracked"));
    const uint32_t shortWeak = pelmar_gchandle_new_weakref(obj, 0);
    const uint32_t longWeak = pelmar_gchandle_new_weakref(obj, 1);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_EQ(Finalized(), 1);
    EXPECT_EQ(pelmar_gchandle_get_target(shortWeak), nullptr);
    EXPECT_EQ(pelmar_gchandle_get_target(longWeak), obj); // kept for its finalizer
    pelmar_gc_collect(0);
    EXPECT_EQ(pelmar_gchandle_get_target(longWeak), nullptr);
    EXPECT_EQ(Finalized(), 1);
}

// Threads that collect at once, each running the finalizers its own
// collection queued: an object whose finalizer has run is left to the next
// collection, whichever thread runs it, and never read again once freed.
TEST_F(PelmarGarbageCollectorTest, ConcurrentCollectionsRunEachFinalizerOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    constexpr int kObjects = 16;
    PelmarClass* tracked = TestClass("Tracked");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            pelmar_thread_attach(pelmar_domain_get());
            for (int round = 0; round < kRounds; ++round)
            {
                for (int i = 0; i < kObjects; ++i)
                    pelmar_object_new(tracked);
                pelmar_gc_safe_point();
                pelmar_gc_collect(0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_EQ(Finalized(), kThreads * kRounds * kObjects);
}

TEST_F(PelmarGarbageCollectorTest, DisableIsCountedAcrossThreads)
{
    constexpr int kThreads = 4;
    std::atomic<int> disabled{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            pelmar_gc_disable();
            disabled++;
            while (!release.load())
                std::this_thread::yield();
            pelmar_gc_enable();
        });
    while (disabled.load() < kThreads)
        std::this_thread::yield();
    EXPECT_TRUE(pelmar_gc_is_disabled());

    const uint32_t weak = Watch(NewNode());
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_TRUE(Alive(weak)); // the request waits
    pelmar_gc_enable();       // an unmatched enable changes nothing
    EXPECT_TRUE(pelmar_gc_is_disabled());

    release = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(pelmar_gc_is_disabled());
    pelmar_gc_collect_a_little(); // carries out the pending request
    EXPECT_FALSE(Alive(weak));
}

TEST_F(PelmarGarbageCollectorTest, CollectionRequestedInsideScriptCodeWaitsForItsReturn)
{
    const uint32_t weak = Watch(NewNode());
    pelmar_gc_safe_point();
    uint32_t handle = weak;
    void* args[] = {&handle};
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(TestMethod("Node", "CollectInside"), nullptr, args, &exc);
    ASSERT_EQ(exc, nullptr);
    EXPECT_TRUE(*static_cast<bool*>(pelmar_object_unbox(result))); // nothing collected within the call
    EXPECT_FALSE(Alive(weak));                                     // collected when it returned
}

TEST_F(PelmarGarbageCollectorTest, ScriptCodeRunningOnAnotherThreadHoldsCollectionsBack)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> aliveInside{false};
    const uint32_t weak = Watch(NewNode());
    pelmar_gc_safe_point();
    std::thread worker([&] {
        pelmar_thread_attach(m_Domain);
        pelmar::CallScript([&] {
            entered = true;
            while (!release.load())
                std::this_thread::yield();
            aliveInside = Alive(weak);
        });
    });
    while (!entered.load())
        std::this_thread::yield();
    pelmar_gc_collect(0); // not a safe point: the worker runs script code
    EXPECT_TRUE(Alive(weak));
    release = true;
    worker.join(); // the worker's return to native code carries the collection out
    EXPECT_TRUE(aliveInside.load());
    EXPECT_FALSE(Alive(weak));
}

TEST_F(PelmarGarbageCollectorTest, ObjectsScriptCodeAllocatedSurviveTheNextCollection)
{
    int32_t count = 3;
    void* args[] = {&count};
    PelmarObject* exc = nullptr;
    auto* last = reinterpret_cast<Node*>(pelmar_runtime_invoke(TestMethod("Node", "Allocate"), nullptr, args, &exc));
    ASSERT_NE(last, nullptr);
    const uint32_t weakLast = Watch(last);
    const uint32_t weakFirst = Watch(last->next->next);
    pelmar_gc_collect(0);
    EXPECT_TRUE(Alive(weakLast));
    EXPECT_TRUE(Alive(weakFirst));
    EXPECT_EQ(last->next->next->next, nullptr);
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(weakLast));
    EXPECT_FALSE(Alive(weakFirst));
}

TEST_F(PelmarGarbageCollectorTest, WhatAThreadAllocatedSurvivesOtherThreadsCollectionsUntilItsSafePoint)
{
    // A loading thread fills an array natively while the main thread collects.
    std::atomic<int> step{0};
    uint32_t weakArray = 0;
    uint32_t weakElement = 0;
    bool intact = false;
    std::thread loader([&] {
        PelmarArray* array = pelmar_array_new(TestClass("Node"), 8);
        auto** slots = reinterpret_cast<Node**>(reinterpret_cast<char*>(array) + PELMAR_ARRAY_HEADER_SIZE);
        slots[3] = NewNode();
        slots[3]->name = pelmar_string_new_wrapper("loaded");
        weakArray = Watch(array);
        weakElement = Watch(slots[3]);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        intact = Utf8(slots[3]->name) == "loaded";
        pelmar_gc_safe_point(); // the loader lets go of the array
        step = 3;
    });
    while (step.load() != 1)
        std::this_thread::yield();
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    pelmar_gc_collect(0);
    EXPECT_TRUE(Alive(weakArray));
    EXPECT_TRUE(Alive(weakElement));
    step = 2;
    while (step.load() != 3)
        std::this_thread::yield();
    pelmar_gc_collect(0);
    loader.join();
    EXPECT_TRUE(intact);
    EXPECT_FALSE(Alive(weakArray));
    EXPECT_FALSE(Alive(weakElement));
}

TEST_F(PelmarGarbageCollectorTest, ScopesReleaseOnlyTheirOwnAllocationsAndAThreadsEndReleasesAll)
{
    pelmar_gc_safe_point();
    const uint32_t before = Watch(NewNode());
    pelmar_gc_scope_begin();
    const uint32_t inner = Watch(NewNode());
    pelmar_gc_scope_begin();
    const uint32_t innermost = Watch(NewNode());
    pelmar_gc_safe_point(); // releases the innermost scope's allocations only
    pelmar_gc_scope_end();
    const uint32_t afterInner = Watch(NewNode());
    pelmar_gc_scope_end();
    uint32_t ended = 0;
    std::thread([&] { ended = Watch(NewNode()); }).join();

    std::thread([] { pelmar_gc_collect(0); }).join(); // a collection this thread did not ask for
    EXPECT_TRUE(Alive(before));
    EXPECT_FALSE(Alive(inner));
    EXPECT_FALSE(Alive(innermost));
    EXPECT_FALSE(Alive(afterInner));
    EXPECT_FALSE(Alive(ended));
    pelmar_gc_collect(0); // survived by what this thread allocated, then released
    EXPECT_TRUE(Alive(before));
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(before));
}

TEST_F(PelmarGarbageCollectorTest, ThreadsAllocatingWhileAnotherCollectsLoseNothingTheyHold)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> running{kThreads};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
                // Half the threads allocate as native code, half inside script code.
                std::vector<Node*> held;
                const auto fill = [&] {
                    for (int i = 0; i < 8; ++i)
                    {
                        Node* node = NewNode();
                        node->name = pelmar_string_new_wrapper("held");
                        held.push_back(node);
                    }
                };
                if (t % 2 == 0)
                    fill();
                else
                    pelmar::CallScript(fill);
                std::this_thread::yield();
                for (Node* node : held)
                    if (Utf8(node->name) != "held")
                        damaged++;
                pelmar_gc_safe_point();
            }
            running--;
        });
    while (running.load() > 0)
        pelmar_gc_collect(0);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(damaged.load(), 0);
}

TEST_F(PelmarGarbageCollectorTest, CollectorSettings)
{
    // Driven in steps, so a frame loop asks for one every frame.
    EXPECT_TRUE(pelmar_gc_is_incremental());
    pelmar_gc_set_max_time_slice_ns(5000000);
    EXPECT_EQ(pelmar_gc_get_max_time_slice_ns(), 5000000u);
    pelmar_gc_wbarrier_set_field(nullptr, nullptr, nullptr);
}

TEST_F(PelmarGarbageCollectorTest, CollectALittleCollectsOnceEnoughWasAllocated)
{
    const uint32_t small = Watch(NewNode());
    EXPECT_EQ(pelmar_gc_collect_a_little(), 0);
    EXPECT_TRUE(Alive(small)); // too little allocated to be worth a collection
    const uint32_t large = Watch(pelmar_array_new(CoreClass("System", "Byte"), 17u << 20));
    pelmar_gc_safe_point();
    EXPECT_EQ(pelmar_gc_collect_a_little(), 0);
    EXPECT_FALSE(Alive(small));
    EXPECT_FALSE(Alive(large));
}

// Allocation past the budget starts a collection by itself: script code
// that allocates a chain larger than the budget frees, on its return to
// native code, garbage nothing asked to collect, and keeps what it made.
TEST_F(PelmarGarbageCollectorTest, AllocationPastTheBudgetCollectsOnTheReturnToNativeCode)
{
    const uint32_t garbage = Watch(NewNode());
    pelmar_gc_safe_point();
    // More nodes than fit in the allocation budget (4 MiB).
    int32_t count = int32_t((5u << 20) / sizeof(Node)) + 1;
    void* args[] = {&count};
    PelmarObject* exc = nullptr;
    auto* last = reinterpret_cast<Node*>(pelmar_runtime_invoke(TestMethod("Node", "Allocate"), nullptr, args, &exc));
    ASSERT_EQ(exc, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(Alive(garbage));
    const uint32_t kept = Watch(last->next->next);
    EXPECT_TRUE(Alive(kept));
    // The budget counts from that collection on: a small allocation after
    // it starts none.
    const uint32_t small = Watch(NewNode());
    pelmar_gc_safe_point();
    EXPECT_EQ(pelmar_gc_collect_a_little(), 0);
    EXPECT_TRUE(Alive(small));
    pelmar_gchandle_free(garbage);
    pelmar_gchandle_free(kept);
    pelmar_gchandle_free(small);
}

struct LivenessResult
{
    std::vector<PelmarObject*> found;
    int batches = 0;
    int maxBatch = 0;
};

int g_WorldStopped = 0;
int g_WorldStarted = 0;

void CollectFound(PelmarObject** objects, int count, void* userData)
{
    auto* result = static_cast<LivenessResult*>(userData);
    result->found.insert(result->found.end(), objects, objects + count);
    result->batches++;
    result->maxBatch = std::max(result->maxBatch, count);
}

TEST_F(PelmarGarbageCollectorTest, LivenessFindsReachableObjectsOfAClassOnce)
{
    Node* a = NewNode();
    Node* b = reinterpret_cast<Node*>(pelmar_object_new(TestClass("Leaf")));
    Node* c = NewNode();
    a->next = b;
    b->next = c;
    c->next = a; // a cycle
    b->name = pelmar_string_new_wrapper("not a node");
    Node* fromStatics = NewNode();
    static_cast<NodeStatics*>(pelmar_class_get_static_data(TestClass("Node")))->root = fromStatics;
    NewNode(); // unreachable

    g_WorldStopped = g_WorldStarted = 0;
    LivenessResult result;
    PelmarLivenessState* state = pelmar_zelto_liveness_calculation_begin(
        TestClass("Node"), 2, CollectFound, &result, [] { g_WorldStarted++; }, [] { g_WorldStopped++; });
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(g_WorldStopped, 1);
    pelmar_zelto_liveness_calculation_from_root(&a->header, state);
    pelmar_zelto_liveness_calculation_from_root(&c->header, state); // already seen
    pelmar_zelto_liveness_calculation_from_statics(state);
    EXPECT_EQ(g_WorldStarted, 0);
    pelmar_zelto_liveness_calculation_end(state);
    EXPECT_EQ(g_WorldStarted, 1);

    const std::set<PelmarObject*> found(result.found.begin(), result.found.end());
    EXPECT_EQ(result.found.size(), 4u);
    EXPECT_EQ(found, (std::set<PelmarObject*>{&a->header, &b->header, &c->header, &fromStatics->header}));
    EXPECT_LE(result.maxBatch, 2);
    EXPECT_EQ(result.batches, 2);

    // The calculation leaves the collector's state as it was.
    const uint32_t weak = Watch(a);
    pelmar_gc_safe_point();
    pelmar_gc_collect(0);
    EXPECT_FALSE(Alive(weak));
    EXPECT_EQ(pelmar_zelto_liveness_calculation_begin(TestClass("Node"), 0, CollectFound, &result, nullptr, nullptr),
              nullptr);
}

TEST_F(PelmarGarbageCollectorTest, LivenessFromHandlesPassesOverExcludedHandles)
{
    // Kept through handles the caller lists as excluded: not reported.
    Node* linkedA = NewNode();
    linkedA->next = NewNode();
    Node* linkedB = NewNode();
    // Kept through a handle nobody excluded, and through a pinned one.
    Node* held = NewNode();
    held->next = NewNode();
    Node* pinned = NewNode();
    uint32_t excluded[] = {pelmar_gchandle_new(&linkedA->header, 0), pelmar_gchandle_new(&linkedB->header, 1)};
    std::sort(std::begin(excluded), std::end(excluded));
    const uint32_t heldHandle = pelmar_gchandle_new(&held->header, 0);
    const uint32_t pinnedHandle = pelmar_gchandle_new(&pinned->header, 1);
    pelmar_gc_safe_point(); // nothing above is young any more
    Node* young = NewNode();  // a thread's fresh allocation is a root

    LivenessResult result;
    PelmarLivenessState* state = pelmar_zelto_liveness_calculation_begin(TestClass("Node"), 100, CollectFound, &result,
                                                                         nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    pelmar_zelto_liveness_calculation_from_handles(state, excluded, 2);
    pelmar_zelto_liveness_calculation_end(state);
    const std::set<PelmarObject*> found(result.found.begin(), result.found.end());
    EXPECT_EQ(found, (std::set<PelmarObject*>{&held->header, &held->next->header, &pinned->header, &young->header}));

    // Without exclusions every handle counts.
    result = {};
    state = pelmar_zelto_liveness_calculation_begin(TestClass("Node"), 100, CollectFound, &result, nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    pelmar_zelto_liveness_calculation_from_handles(state, nullptr, 0);
    pelmar_zelto_liveness_calculation_end(state);
    const std::set<PelmarObject*> all(result.found.begin(), result.found.end());
    EXPECT_TRUE(all.count(&linkedA->header) && all.count(&linkedA->next->header) && all.count(&linkedB->header));

    // A malformed exclusion list (a count without a list, a negative count)
    // or no state is refused: nothing is traced.
    result = {};
    state = pelmar_zelto_liveness_calculation_begin(TestClass("Node"), 100, CollectFound, &result, nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    pelmar_zelto_liveness_calculation_from_handles(state, nullptr, 2);
    pelmar_zelto_liveness_calculation_from_handles(state, excluded, -1);
    pelmar_zelto_liveness_calculation_from_handles(nullptr, excluded, 2);
    pelmar_zelto_liveness_calculation_end(state);
    EXPECT_TRUE(result.found.empty());
    for (uint32_t handle : {excluded[0], excluded[1], heldHandle, pinnedHandle})
        pelmar_gchandle_free(handle);
}
} // namespace
} // namespace pelmartest
