#pragma once
// Batch deletion: destroying many objects while the main thread pays only for
// the first deletion step. The main thread fills a batch of at most 256
// object slots, runs the first step (unregistering, main-thread clean-up) for
// all of them under the object-creation lock and hands the batch to the
// thread "BatchDeleteObjects", which runs the second step (destructor and
// free) on each.
//
// A batch lives in a ring shared with the deletion thread: its record is an
// int32 count (1..256; 0 ends the thread), padding to 8 bytes and the count
// object pointers; null slots are skipped by both steps. Without the
// deletion thread (before InitializeBatchDelete or after CleanupBatchDelete)
// a batch keeps its slots itself and both steps run on the main thread at
// the commit.
//
// Threads: everything here is main-thread only, except the deletion thread
// itself. The main thread is the ring's only writer and may wait for room
// when the deletion thread falls behind; it never holds the object-creation
// lock while it waits.
#include <cstdint>

class Object;

class BatchDelete
{
public:
    enum { kMaxObjectsPerBatch = 256 };

    BatchDelete() = default;
    BatchDelete(const BatchDelete&) = delete;
    BatchDelete& operator=(const BatchDelete&) = delete;

    uint32_t GetReservedCount() const { return m_Reserved; }
    uint32_t GetUsedCount() const { return m_Used; }

private:
    friend void CreateBatchDelete(BatchDelete& batch, uint32_t count);
    friend void CommitBatchDelete(BatchDelete& batch);
    friend void AddToBatchDelete(Object* object, BatchDelete& batch);
    friend void BatchDeleteObjectInternal(const int32_t* instanceIDs, int count);

    uint32_t m_Reserved = 0;
    uint32_t m_Used = 0;
    Object** m_Slots = nullptr;
    // The slots of a batch committed without the deletion thread.
    Object* m_LocalSlots[kMaxObjectsPerBatch];
};

// Starts the deletion thread (engine start-up without graphics); a second
// call does nothing. The ring holds 256 KiB, or 1 MiB on a device with at
// least 2048 MB of physical memory.
void InitializeBatchDelete();
// Ends the thread once it has deleted everything handed to it, and frees the
// ring (engine clean-up). Does nothing when not initialised.
void CleanupBatchDelete();
bool IsBatchDeleteThreadRunning();

// Reserves a batch for `count` objects, at most 256 slots. A count of 0
// reserves nothing.
void CreateBatchDelete(BatchDelete& batch, uint32_t count);
// Queues an object (null is queued as an empty slot). A full (or never
// reserved) batch is committed first and replaced by a batch of 256 slots,
// so no slot is ever written beyond the reserved count and a hierarchy
// larger than announced still goes in batches of 256.
void AddToBatchDelete(Object* object, BatchDelete& batch);
// The same, making a persistent object unpersistent first (it is destroyed
// for good, also in its file); the unpersisting comes before the commit of
// a full batch, and the object goes into the new batch.
void AddToBatchDeleteAndMakeUnpersistent(Object* object, BatchDelete& batch);
// Runs the first deletion step on the queued objects under the
// object-creation lock, clears the unused slots and hands the batch over.
// The batch is empty afterwards.
void CommitBatchDelete(BatchDelete& batch);
// Deletes the objects of the instance IDs (those still loaded) in batches of
// at most 256.
void BatchDeleteObjectInternal(const int32_t* instanceIDs, int count);
