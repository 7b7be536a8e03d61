// Push/pop throughput of the lock-free queue against a mutex-guarded
// std::queue, with the same access pattern: every thread enqueues one of its
// nodes and dequeues one, over and over, so producers and consumers contend
// on both ends at once.
#include "Runtime/Threads/AtomicQueue.h"
#include <benchmark/benchmark.h>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace
{
    const int kNodesPerThread = 64;

    std::vector<AtomicNode*> MakeNodes()
    {
        std::vector<AtomicNode*> nodes;
        nodes.reserve(kNodesPerThread * 2);
        for (int i = 0; i < kNodesPerThread; ++i)
        {
            AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC(kMemThread, sizeof(AtomicNode)));
            node->Link(nullptr);
            nodes.push_back(node);
        }
        return nodes;
    }

    void FreeNodes(std::vector<AtomicNode*>& nodes)
    {
        for (AtomicNode* node : nodes)
            ZELTO_FREE(kMemThread, node);
        nodes.clear();
    }

    AtomicQueue& SharedAtomicQueue()
    {
        // Lives for the whole run: threads of one benchmark drain it when
        // they finish, so it always ends with only its dummy node.
        static AtomicQueue* s_Queue = CreateAtomicQueue(kMemThread);
        return *s_Queue;
    }

    struct LockedQueue
    {
        std::mutex mutex;
        std::queue<AtomicNode*> queue;

        void Enqueue(AtomicNode* node)
        {
            std::lock_guard<std::mutex> guard(mutex);
            queue.push(node);
        }
        AtomicNode* Dequeue()
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (queue.empty())
                return nullptr;
            AtomicNode* node = queue.front();
            queue.pop();
            return node;
        }
    };

    LockedQueue& SharedLockedQueue()
    {
        static LockedQueue* s_Queue = new LockedQueue;
        return *s_Queue;
    }

    template<class Queue>
    void PushPop(benchmark::State& state, Queue& queue)
    {
        std::vector<AtomicNode*> nodes = MakeNodes();
        int64_t operations = 0;
        for (auto _ : state)
        {
            const bool enqueued = !nodes.empty();
            if (enqueued)
            {
                AtomicNode* node = nodes.back();
                nodes.pop_back();
                node->SetData(0, node);
                queue.Enqueue(node);
                ++operations;
            }
            if (AtomicNode* node = queue.Dequeue())
            {
                benchmark::DoNotOptimize(node->GetData(0));
                nodes.push_back(node);
                ++operations;
            }
            else if (!enqueued)
            {
                // Nothing to give and nothing to take: another thread holds
                // the nodes (a producer preempted between taking the tail and
                // linking its node hides everything behind it). Back off as
                // a real consumer would instead of burning its time slice.
                std::this_thread::yield();
            }
        }
        // Take back whatever is still queued; nodes change hands between
        // threads, so each frees what it ends up holding.
        while (AtomicNode* node = queue.Dequeue())
            nodes.push_back(node);
        FreeNodes(nodes);
        state.SetItemsProcessed(operations);
    }

    void BM_AtomicQueue_PushPop(benchmark::State& state) { PushPop(state, SharedAtomicQueue()); }
    void BM_MutexStdQueue_PushPop(benchmark::State& state) { PushPop(state, SharedLockedQueue()); }
}

BENCHMARK(BM_AtomicQueue_PushPop)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_MutexStdQueue_PushPop)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();
