/*
 * Recycles connection records of playables through one stack of free records per capacity bucket.
 * Acquire pops a record or creates one, and Release empties it and pushes it back. Acquire also
 * asks for growth when it finds nothing free, and GrowEmptyBuckets later acts on that request. Two
 * counters per bucket follow the records that exist and those handed out, and every path that
 * moves a record has to keep both in step.
 */
#include "Runtime/Director/Core/ConnectionPool.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicStack.h"

#include <cmath>

namespace
{
    // A record's stack node carries the record in its first payload word.
    PlayableConnections* RecordOf(AtomicNode* node) { return static_cast<PlayableConnections*>(node->GetData(0)); }
}

// Picks the first bucket whose capacity is large enough. The last one takes everything bigger, so
// the result is a valid index for any size.
int DirectorConnectionPool::BucketForCapacity(size_t connections)
{
    for (int bucket = 0; bucket < kBucketCount - 1; ++bucket)
        if (connections <= BucketCapacity(bucket))
            return bucket;
    return kBucketCount - 1;
}

void DirectorConnectionPool::InitializePool(int /*count*/, float growth)
{
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
    {
        if (m_Free[bucket] == nullptr)
            m_Free[bucket] = CreateAtomicStack();
        m_Created[bucket].store(0, std::memory_order_release);
        m_InUse[bucket].store(0, std::memory_order_release);
    }
    m_GrowRequested.store(0, std::memory_order_release);
    m_Growth = growth;
}

PlayableConnections* DirectorConnectionPool::CreateItem(int bucket)
{
    if (bucket < 0 || bucket >= kBucketCount)
    {
        ErrorStringMsg("Playable connection pool: no bucket %d", bucket);
        return nullptr;
    }
    PlayableConnections* record = ZELTO_NEW(PlayableConnections, kMemDirector)();
    record->link.Reset();
    // Lets RecordOf get from a popped stack node back to the record that contains it.
    record->link.SetData(0, record);
    // Release reads the bucket from here, as its caller passes only the record.
    record->bucket = bucket;
    record->inputs.reserve(BucketCapacity(bucket));
    record->outputs.reserve(BucketCapacity(bucket));
    m_Created[bucket].fetch_add(1, std::memory_order_acq_rel);
    m_InUse[bucket].fetch_add(1, std::memory_order_acq_rel);
    return record;
}

// An index out of range goes to CreateItem, which logs the error and returns null, so callers with
// an unchecked bucket must expect null.
PlayableConnections* DirectorConnectionPool::Acquire(int bucket)
{
    if (bucket < 0 || bucket >= kBucketCount)
        return CreateItem(bucket);
    if (m_Free[bucket] != nullptr)
        if (AtomicNode* node = m_Free[bucket]->Pop())
        {
            m_InUse[bucket].fetch_add(1, std::memory_order_acq_rel);
            return RecordOf(node);
        }
    RequestGrow();
    return CreateItem(bucket);
}

void DirectorConnectionPool::Release(PlayableConnections* record)
{
    if (record == nullptr)
        return;
    // Emptied before the push, because another thread may pop the record as soon as it is on the
    // stack.
    record->inputs.clear();
    record->outputs.clear();
    const int bucket = record->bucket;
    if (m_Free[bucket] == nullptr)
    {
        // A pool that was never set up (or already destructed) keeps nothing.
        m_Created[bucket].fetch_sub(1, std::memory_order_acq_rel);
        m_InUse[bucket].fetch_sub(1, std::memory_order_acq_rel);
        ZELTO_DELETE(record, kMemDirector);
        return;
    }
    m_InUse[bucket].fetch_sub(1, std::memory_order_acq_rel);
    m_Free[bucket]->Push(&record->link);
}

void DirectorConnectionPool::GrowEmptyBuckets()
{
    if (m_GrowRequested.load(std::memory_order_acquire) == 0)
        return;
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
    {
        const int created = m_Created[bucket].load(std::memory_order_acquire);
        // Buckets that never created a record, have no stack or still have free records are left
        // alone.
        if (created < 1 || m_Free[bucket] == nullptr || !m_Free[bucket]->IsEmpty())
            continue;
        // Growth is proportional and rounded down: with a factor of 0.5, three created records add
        // one more, and a single one adds none.
        const int count = int(std::floor(double(m_Growth) * created));
        for (int i = 0; i < count; ++i)
        {
            PlayableConnections* record = CreateItem(bucket);
            // CreateItem counts its record as handed out, but this one goes straight to the free
            // stack.
            m_InUse[bucket].fetch_sub(1, std::memory_order_acq_rel);
            m_Free[bucket]->Push(&record->link);
        }
    }
    m_GrowRequested.store(0, std::memory_order_release);
}

// Deletes the free records only; those handed out stay valid and counted. Nothing here keeps other
// threads away, so the caller must ensure that none is using the pool.
void DirectorConnectionPool::ClearUnsafe()
{
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
    {
        if (m_Free[bucket] == nullptr)
            continue;
        while (AtomicNode* node = m_Free[bucket]->Pop())
        {
            PlayableConnections* record = RecordOf(node);
            ZELTO_DELETE(record, kMemDirector);
            m_Created[bucket].fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

void DirectorConnectionPool::Destruct()
{
    ClearUnsafe();
    for (int bucket = 0; bucket < kBucketCount; ++bucket)
    {
        if (m_Free[bucket] != nullptr)
            DestroyAtomicStack(m_Free[bucket]);
        // The null pointer makes Release delete records that come back after this point, and keeps
        // a second Destruct from touching the stack again.
        m_Free[bucket] = nullptr;
    }
}
