#pragma once
// The director's pool of connection records: the input and output lists of
// playables, kept in five buckets by the capacity their lists were reserved
// for (4, 8, 16, 32 and 64 connections), so a playable gets lists sized for
// it without allocating on the hot path.
//
// Records travel through one lock-free stack per bucket; the created and
// in-use counts change with atomic adds. A record taken from an empty
// bucket is created on the spot and asks for the bucket to be refilled;
// the director refills every emptied bucket at the next frame start
// (GrowEmptyBuckets), growing it by the growth factor times what it has
// created so far.
//
// Ownership: the pool owns every record it created, including those held
// by playables; ClearUnsafe / Destruct free them all and must only run when
// no playable holds one (director clean-up).
// Threads: Acquire, Release and CreateItem from any thread;
// GrowEmptyBuckets, InitializePool, ClearUnsafe and Destruct on the main
// thread between frames.
#include "Runtime/Director/Core/DirectorTypes.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class AtomicStack;

// One item of the pool.
struct PlayableConnections
{
    AtomicNode link;
    dynamic_array<InputConnection> inputs{kMemDynamicArray};
    dynamic_array<OutputConnection> outputs{kMemDynamicArray};
    int32_t bucket = 0;
};

class DirectorConnectionPool
{
public:
    static constexpr int kBucketCount = 5;

    DirectorConnectionPool() = default;
    ~DirectorConnectionPool() { Destruct(); }
    DirectorConnectionPool(const DirectorConnectionPool&) = delete;
    DirectorConnectionPool& operator=(const DirectorConnectionPool&) = delete;

    // The smallest bucket whose lists hold `connections` entries (the last
    // bucket for more than 64: its lists then grow like any array).
    static int BucketForCapacity(size_t connections);
    static size_t BucketCapacity(int bucket) { return size_t(4) << bucket; }

    // Creates the stacks (once), zeroes the counts and the grow request and
    // keeps the growth factor; the count is not used.
    void InitializePool(int count, float growth);
    // A new record with lists reserved for the bucket, counted as created
    // and in use. Null for a bucket outside 0..4 (logged).
    PlayableConnections* CreateItem(int bucket);
    // A record of the bucket from its stack, or a new one when the stack is
    // empty (which requests a refill). Its lists are empty.
    PlayableConnections* Acquire(int bucket);
    // Empties the record's lists and puts it back on its bucket's stack.
    void Release(PlayableConnections* record);
    // With a refill requested: every bucket that created n >= 1 records and
    // has none left gets floor(growth * n) new ones; then the request is
    // cleared. Nothing without a request.
    void GrowEmptyBuckets();
    void RequestGrow() { m_GrowRequested.store(1, std::memory_order_release); }
    bool IsGrowRequested() const { return m_GrowRequested.load(std::memory_order_acquire) != 0; }

    // Frees every record on the stacks.
    void ClearUnsafe();
    // ClearUnsafe and destroys the stacks.
    void Destruct();

    int GetCreatedCount(int bucket) const { return m_Created[bucket].load(std::memory_order_acquire); }
    int GetInUseCount(int bucket) const { return m_InUse[bucket].load(std::memory_order_acquire); }
    float GetGrowthFactor() const { return m_Growth; }

private:
    float m_Growth = 1.0f;
    std::atomic<int32_t> m_GrowRequested{0};
    std::atomic<int32_t> m_Created[kBucketCount] = {};
    std::atomic<int32_t> m_InUse[kBucketCount] = {};
    AtomicStack* m_Free[kBucketCount] = {};
};
