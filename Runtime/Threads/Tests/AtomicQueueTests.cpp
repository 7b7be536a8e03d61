/*
 * Exercises a lock-free queue of caller-allocated nodes, first on one thread and then with
 * producers and consumers racing. The queue keeps one dummy node of its own, so Dequeue returns a
 * different node from the one that carried the payload in, and ownership of nodes rotates between
 * queue and caller. The tests therefore free what Dequeue returned, not what they enqueued, and
 * leave the last dummy to DestroyAtomicQueue. The stress test closes the loop by handing dequeued
 * nodes back to the producers through an AtomicStack.
 */
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AtomicQueueTestsFile
{

namespace
{
    // Uses the same label that the tests later pass to ZELTO_FREE and DestroyAtomicQueue, because
    // a node made here may end up being freed by the queue. The memory is raw and no constructor
    // runs, so Reset has to come before any other use.
    AtomicNode* NewNode(MemLabelId label)
    {
        AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC(label, sizeof(AtomicNode)));
        node->Reset();
        return node;
    }

    // Payload slots hold pointers, so the tests carry integers through them by casting: Word(11)
    // comes back from Value as 11.
    void* Word(uintptr_t value) { return reinterpret_cast<void*>(value); }
    uintptr_t Value(void* word) { return reinterpret_cast<uintptr_t>(word); }
}

TEST(AtomicQueue, DequeueHandsBackTheOldDummyWithThePayload)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    ASSERT_NE(nullptr, queue);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(queue) % 64);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(nullptr, queue->Dequeue());

    AtomicNode* node = NewNode(kMemThread);
    node->SetData(0, Word(11));
    node->SetData(1, Word(22));
    node->SetData(2, Word(33));
    queue->Enqueue(node);
    EXPECT_FALSE(queue->IsEmpty());

    AtomicNode* out = queue->Dequeue();
    ASSERT_NE(nullptr, out);
    // The payload has moved into the old dummy, so the pointer differs while all three words
    // match.
    EXPECT_NE(node, out);
    EXPECT_EQ(11u, Value(out->GetData(0)));
    EXPECT_EQ(22u, Value(out->GetData(1)));
    EXPECT_EQ(33u, Value(out->GetData(2)));
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(nullptr, queue->Dequeue());

    // The enqueued node is now the dummy: the queue frees it, the caller
    // frees the node it got back.
    ZELTO_FREE(kMemThread, out);
    DestroyAtomicQueue(queue, kMemThread);
    DestroyAtomicQueue(nullptr, kMemThread);
}

TEST(AtomicQueue, EnqueueAllKeepsTheChainsOrder)
{
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    AtomicNode* nodes[4];
    for (int i = 0; i < 4; ++i)
    {
        nodes[i] = NewNode(kMemThread);
        nodes[i]->SetData(0, Word(i));
    }
    // One node goes in singly first, so the chain below is appended to a queue that already holds
    // something.
    queue->Enqueue(nodes[0]);
    nodes[1]->Link(nodes[2]);
    nodes[2]->Link(nodes[3]);
    // Takes the first and last node of a chain the caller has already linked; only the links
    // inside the chain are set here.
    queue->EnqueueAll(nodes[1], nodes[3]);

    // The four returned nodes are the queue's first dummy and then nodes[0] to nodes[2], while
    // nodes[3] stays behind as the new dummy. Freeing the nodes array instead would free nodes[3]
    // twice and leak the first dummy.
    std::vector<AtomicNode*> returned;
    for (uintptr_t expected = 0; expected < 4; ++expected)
    {
        AtomicNode* out = queue->Dequeue();
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(expected, Value(out->GetData(0)));
        returned.push_back(out);
    }
    EXPECT_EQ(nullptr, queue->Dequeue());
    for (AtomicNode* node : returned)
        ZELTO_FREE(kMemThread, node);
    DestroyAtomicQueue(queue, kMemThread);
}

TEST(AtomicQueue, DestroyingANonEmptyQueueFreesOnlyItsDummy)
{
    // The queued nodes still belong to their owner, who frees them; the
    // queue must not free one of them as well.
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    AtomicNode* first = NewNode(kMemThread);
    AtomicNode* second = NewNode(kMemThread);
    queue->Enqueue(first);
    queue->Enqueue(second);
    // No Dequeue has run, so the dummy is still the one the queue was created with.
    DestroyAtomicQueue(queue, kMemThread);
    ZELTO_FREE(kMemThread, first);
    ZELTO_FREE(kMemThread, second);
}

TEST(AtomicQueue, ManyProducersAndConsumersLoseAndDuplicateNothing)
{
    // Producers take nodes from a shared lock-free free list and enqueue
    // (producer, sequence) payloads; consumers dequeue, check that each
    // producer's sequence only ever increases, and recycle the node they get
    // back into the free list. Nodes therefore cycle through both containers
    // many times over.
    const int kProducers = 3, kConsumers = 3, kNodes = 8;
    AtomicQueue* queue = CreateAtomicQueue(kMemThread);
    AtomicStack freeList;
    for (int i = 0; i < kNodes; ++i)
        freeList.Push(NewNode(kMemThread));

    std::atomic<bool> stopProducing{false};
    std::atomic<int> producersDone{0};
    // Each thread writes only its own element or row and the main thread reads them after the
    // joins, so plain integers are enough.
    std::vector<uint64_t> produced(kProducers, 0);
    std::vector<std::vector<uint64_t>> consumedPerConsumer(kConsumers, std::vector<uint64_t>(kProducers, 0));
    std::vector<std::vector<uint64_t>> sumPerConsumer(kConsumers, std::vector<uint64_t>(kProducers, 0));
    std::atomic<bool> orderBroken{false};

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            uint64_t sequence = 0;
            while (!stopProducing.load(std::memory_order_relaxed))
            {
                AtomicNode* node = freeList.Pop();
                // The free list runs dry while the nodes sit in the queue or with consumers;
                // yielding lets a consumer give one back.
                if (node == nullptr)
                {
                    std::this_thread::yield();
                    continue;
                }
                node->SetData(0, Word(p));
                // Sequences start at 1, so a consumer's initial last value of 0 accepts the first
                // node it sees.
                node->SetData(1, Word(++sequence));
                queue->Enqueue(node);
            }
            produced[p] = sequence;
            // Comes after this producer's final Enqueue, so a consumer that reads a full count
            // knows no more nodes will be added.
            producersDone.fetch_add(1);
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            std::vector<uint64_t> last(kProducers, 0);
            for (;;)
            {
                // Must be read before Dequeue. If the producers were done by then, an empty result
                // is final; read afterwards, it could hide a node enqueued between the two steps,
                // and the consumer would leave too early.
                const bool finished = producersDone.load() == kProducers;
                AtomicNode* node = queue->Dequeue();
                if (node == nullptr)
                {
                    if (finished)
                        break;
                    std::this_thread::yield();
                    continue;
                }
                const uintptr_t producer = Value(node->GetData(0));
                const uint64_t sequence = Value(node->GetData(1));
                // The range test comes first because producer indexes last. A consumer sees only
                // some of a producer's nodes, so gaps are normal; a repeat or a step back is what
                // counts as broken order.
                if (producer >= uintptr_t(kProducers) || sequence <= last[producer])
                    orderBroken = true;
                else
                {
                    last[producer] = sequence;
                    ++consumedPerConsumer[c][producer];
                    sumPerConsumer[c][producer] += sequence;
                }
                // The payload must have been read by now, since a producer may pop the node at
                // once and overwrite it.
                freeList.Push(node);
            }
        });

    threadtest::StopAfterStressDuration(stopProducing, threads);

    EXPECT_FALSE(orderBroken.load());
    EXPECT_TRUE(queue->IsEmpty());
    for (int p = 0; p < kProducers; ++p)
    {
        uint64_t count = 0, sum = 0;
        for (int c = 0; c < kConsumers; ++c)
        {
            count += consumedPerConsumer[c][p];
            sum += sumPerConsumer[c][p];
        }
        // Every sequence 1..n arrived, and exactly once.
        EXPECT_EQ(produced[p], count) << "producer " << p;
        // The count alone would miss one loss paired with one duplicate. For n = 4 the sum must be
        // 4 * 5 / 2 = 10, while 1, 2, 2, 4 also counts four but sums to 9.
        EXPECT_EQ(produced[p] * (produced[p] + 1) / 2, sum) << "producer " << p;
    }

    // Every node is back: kNodes in the free list plus the queue's dummy.
    int freeCount = 0;
    for (AtomicNode* node = freeList.PopAll(); node != nullptr;)
    {
        // The link has to be read before the node that holds it is freed.
        AtomicNode* next = node->Next();
        ZELTO_FREE(kMemThread, node);
        node = next;
        ++freeCount;
    }
    EXPECT_EQ(kNodes, freeCount);
    DestroyAtomicQueue(queue, kMemThread);
}
} // namespace AtomicQueueTestsFile
