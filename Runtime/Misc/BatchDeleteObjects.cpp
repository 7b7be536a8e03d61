/*
 * Splits deletion in two: the commit runs step one on the calling thread, then step two runs on
 * the deletion thread or, without it, right there. A batch is created, filled and committed in
 * that order. With the thread running, its slots point straight into the ring, so filling a batch
 * writes the record the thread will read, and submitting publishes it. Where the slots live
 * decides which path the commit takes.
 */
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Threads/Thread.h"

#include <algorithm>

namespace
{
    constexpr ThreadPriority kBatchDeleteThreadPriority = 1;
    constexpr size_t kSmallRingSize = 262144;
    constexpr size_t kLargeRingSize = 1048576;
    constexpr int32_t kLargeRingMinimumMemoryMB = 2048;

    class alignas(64) BatchDeleteManager
    {
    public:
        BatchDeleteManager() : m_Stream(kMemGarbageCollector) {}
        BatchDeleteManager(const BatchDeleteManager&) = delete;
        BatchDeleteManager& operator=(const BatchDeleteManager&) = delete;

        bool Start()
        {
            // With 8-byte pointers a full batch takes 8 + 256 * 8 = 2056 bytes, so the small ring
            // has room for about 127 of them.
            const size_t size = systeminfo::GetPhysicalMemoryMB() >= kLargeRingMinimumMemoryMB ? kLargeRingSize : kSmallRingSize;
            m_Stream.Create(ThreadedStreamBuffer::kModeThreaded, size);
            m_Thread.SetName("BatchDeleteObjects");
            m_Thread.SetPriority(kBatchDeleteThreadPriority);
            return m_Thread.Run(&ThreadEntry, this);
        }

        void Stop()
        {
            // The end marker queues behind the batches already submitted, so the thread deletes
            // those before it sees the 0 and exits.
            m_Stream.WriteValueType<int32_t>(0);
            m_Stream.WriteSubmitData();
            m_Thread.WaitForExit();
        }

        ThreadedStreamBuffer& GetStream() { return m_Stream; }

    private:
        static void* ThreadEntry(void* self)
        {
            static_cast<BatchDeleteManager*>(self)->DeleteUntilEnd();
            return nullptr;
        }

        void DeleteUntilEnd()
        {
            for (;;)
            {
                const int32_t count = m_Stream.ReadValueType<int32_t>();
                if (count <= 0)
                    break;
                // Size and alignment must match those used in CreateBatchDelete, or reader and
                // writer would disagree on where the record lies.
                Object* const* slots = static_cast<Object* const*>(m_Stream.GetReadDataPointer(uint32_t(count) * sizeof(Object*), alignof(Object*)));
                if (slots == nullptr)
                    break;
                for (int32_t i = 0; i < count; ++i)
                    if (slots[i] != nullptr)
                        delete_object_internal_step2(slots[i]);
                // The slots are read in place, so their space goes back to the writer only after
                // the last one has been handled.
                m_Stream.ReadReleaseData();
            }
            // Releases the record that ended the loop.
            m_Stream.ReadReleaseData();
        }

        ThreadedStreamBuffer m_Stream;
        Thread m_Thread;
    };

    BatchDeleteManager* s_Manager = nullptr;
}

void InitializeBatchDelete()
{
    if (s_Manager != nullptr)
        return;
    BatchDeleteManager* manager = ZELTO_NEW_ALIGNED(BatchDeleteManager, kMemGarbageCollector, 64)();
    if (!manager->Start())
    {
        // Without the thread the batches delete on the main thread.
        ZELTO_DELETE(manager, kMemGarbageCollector);
        return;
    }
    // Published only once the thread runs, because a non-null manager makes CreateBatchDelete
    // place slots in the ring.
    s_Manager = manager;
}

void CleanupBatchDelete()
{
    if (s_Manager == nullptr)
        return;
    s_Manager->Stop();
    ZELTO_DELETE(s_Manager, kMemGarbageCollector);
}

bool IsBatchDeleteThreadRunning()
{
    return s_Manager != nullptr;
}

void CreateBatchDelete(BatchDelete& batch, uint32_t count)
{
    const uint32_t reserved = std::min<uint32_t>(count, BatchDelete::kMaxObjectsPerBatch);
    batch.m_Reserved = reserved;
    batch.m_Used = 0;
    batch.m_Slots = nullptr;
    if (reserved == 0)
        return;
    if (s_Manager == nullptr)
    {
        batch.m_Slots = batch.m_LocalSlots;
        return;
    }
    ThreadedStreamBuffer& stream = s_Manager->GetStream();
    // The count goes out before the slots are filled, so it is the reserved number, not the used
    // one; CommitBatchDelete nulls the difference.
    stream.WriteValueType<int32_t>(int32_t(reserved));
    batch.m_Slots = static_cast<Object**>(stream.GetWriteDataPointer(reserved * uint32_t(sizeof(Object*)), alignof(Object*)));
}

void AddToBatchDelete(Object* object, BatchDelete& batch)
{
    if (batch.m_Used == batch.m_Reserved)
    {
        // A full (or never reserved) batch goes first; its successor takes
        // the most a batch holds.
        CommitBatchDelete(batch);
        CreateBatchDelete(batch, BatchDelete::kMaxObjectsPerBatch);
    }
    batch.m_Slots[batch.m_Used++] = object;
}

void AddToBatchDeleteAndMakeUnpersistent(Object* object, BatchDelete& batch)
{
    // Null skips the unpersisting but is still queued. The flag is cleared even when there is no
    // persistent manager.
    if (object != nullptr && object->IsPersistent())
    {
        if (IPersistentManager* manager = GetPersistentManagerPtr())
            manager->MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
        object->SetIsPersistent(false);
    }
    AddToBatchDelete(object, batch);
}

void CommitBatchDelete(BatchDelete& batch)
{
    if (batch.m_Reserved == 0)
        return;
    {
        // The lock's scope ends before the batch is submitted or step two runs, so it covers step
        // one alone.
        ObjectCreationLock lock;
        for (uint32_t i = 0; i < batch.m_Used; ++i)
            if (batch.m_Slots[i] != nullptr)
                delete_object_internal_step1(batch.m_Slots[i]);
    }
    // The thread walks all reserved slots, and unfilled ones hold leftover data. With 10 reserved
    // and 7 used, slots 7 to 9 become null.
    for (uint32_t i = batch.m_Used; i < batch.m_Reserved; ++i)
        batch.m_Slots[i] = nullptr;
    // Step one has finished for the whole batch before step two starts on any of it. In the ring
    // case submitting must come last, as the thread may free the objects at once.
    if (batch.m_Slots == batch.m_LocalSlots)
    {
        for (uint32_t i = 0; i < batch.m_Used; ++i)
            if (batch.m_Slots[i] != nullptr)
                delete_object_internal_step2(batch.m_Slots[i]);
    }
    else
        s_Manager->GetStream().WriteSubmitData();
    batch.m_Reserved = batch.m_Used = 0;
    batch.m_Slots = nullptr;
}

void BatchDeleteObjectInternal(const int32_t* instanceIDs, int count)
{
    // 600 IDs go as batches of 256, 256 and 88. A count of 0 or less never enters the loop, so the
    // unsigned cast sees positive values.
    for (int done = 0; done < count;)
    {
        BatchDelete batch;
        CreateBatchDelete(batch, uint32_t(count - done));
        const int n = int(batch.m_Reserved);
        // An ID that resolves to null still takes up its slot, so used equals reserved and both
        // steps skip it.
        for (int i = 0; i < n; ++i)
            batch.m_Slots[i] = Object::IDToPointer(instanceIDs[done + i]);
        batch.m_Used = uint32_t(n);
        CommitBatchDelete(batch);
        done += n;
    }
}
