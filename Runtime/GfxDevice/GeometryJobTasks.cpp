/*
 * Hands out fence ids, opens device buffers for writing, queues the jobs that fill them and closes
 * the writes once those jobs are done. A scheduling call turns its fence into a slot of m_Tasks
 * (PrepareSlot), opens the buffers, then either queues the job and records it in the slot or runs
 * it on the spot. PutGeometryJobFence finds the slot again, waits and ends the writes;
 * EndGeometryJobFrame does the same for what was left pending. Slots are reused each frame, so a
 * task's owner is compared with the whole fence, generation included, before its writes are
 * touched. Where both locks are needed, m_ArrayLock is taken before m_PutLock, and neither is held
 * while waiting for a job.
 */
#include "Runtime/GfxDevice/GeometryJobTasks.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/CurrentThread.h"

#include <algorithm>
#include <optional>

namespace
{
    // A read or write hold of a ReadWriteSpinLock for one scope.
    class ReadHold
    {
    public:
        explicit ReadHold(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.ReadLock(); }
        ~ReadHold() { m_Lock.ReadUnlock(); }
        ReadHold(const ReadHold&) = delete;
        ReadHold& operator=(const ReadHold&) = delete;

    private:
        ReadWriteSpinLock& m_Lock;
    };

    class WriteHold
    {
    public:
        explicit WriteHold(ReadWriteSpinLock& lock) : m_Lock(lock) { m_Lock.WriteLock(); }
        ~WriteHold() { m_Lock.WriteUnlock(); }
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        ReadWriteSpinLock& m_Lock;
    };

    bool IsMainThreadFence(GeometryJobFence fence) { return (fence & GeometryJobTasks::kMainThreadFenceBit) != 0; }
    uint32_t FenceNumber(GeometryJobFence fence) { return fence & GeometryJobTasks::kNumberMask; }
    // The mask drops bit 31, so this works on both kinds of fence and on the raw counters:
    // 0x80030005 and 0x00030005 both give 3.
    uint32_t FenceGeneration(uint32_t value) { return (value >> GeometryJobTasks::kNumberBits) & GeometryJobTasks::kGenerationMask; }
    // Adds one to the generation and restarts the number at 0: 0x00030005 becomes 0x00040000.
    // Generation 0x7FFF wraps to 0, which keeps bit 31 of the counters clear.
    uint32_t NextGeneration(uint32_t value) { return ((FenceGeneration(value) + 1) & GeometryJobTasks::kGenerationMask) << GeometryJobTasks::kNumberBits; }

    // Works for strides that are not powers of two: 20 aligned to 12 gives 31 / 12 * 12 = 24. A
    // multiple of 0 returns the value unchanged and so avoids a division by zero.
    uint64_t AlignUp(uint64_t value, uint32_t multiple)
    {
        return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
    }

    // A job's function and argument travel together; the job frees its record.
    struct SingleJobRecord
    {
        GeometryJobTasks::JobFunction function;
        GeometryJobData* data;
    };

    void RunSingleJob(void* userData)
    {
        SingleJobRecord* record = static_cast<SingleJobRecord*>(userData);
        // Copied first because the record is freed before the job function runs.
        const SingleJobRecord copy = *record;
        ZELTO_FREE(kMemTempJobAlloc, record);
        copy.function(copy.data);
    }

    struct SharedJobRecord
    {
        GeometryJobTasks::SharedJobFunction function;
        GeometryJobTasks::CombineFunction combine;
        SharedGeometryJobData* data;
    };

    // The indices of a group share one record, so a single index must not change or free it;
    // CompleteSharedJobs does that for the group.
    void RunSharedJob(void* userData, unsigned index)
    {
        const SharedJobRecord* record = static_cast<const SharedJobRecord*>(userData);
        record->function(record->data, index);
    }

    // Frees the record that the indices read, so it has to run after the last of them. The combine
    // function may be null.
    void CompleteSharedJobs(void* userData)
    {
        SharedJobRecord* record = static_cast<SharedJobRecord*>(userData);
        if (record->combine != nullptr)
            record->combine(record->data);
        ZELTO_FREE(kMemTempJobAlloc, record);
    }
}

// Both counters start at generation 0, number 0, so the first task slot fence has the value 0 and
// the first main-thread fence 0x80000000. Zero is therefore a real fence and must not be used to
// mean none.
GeometryJobTasks::GeometryJobTasks(MemLabelId label)
    : m_Label(label), m_Tasks(label), m_FenceMap(label), m_MainThreadCounter(0), m_TaskCounter(0)
{
}

GeometryJobTasks::~GeometryJobTasks() = default;

// A main-thread fence requested from another thread silently becomes a task slot fence. With the
// main-thread counter at 0x00020007 the caller gets 0x80020007 and the counter moves to
// 0x00020008.
GeometryJobFence GeometryJobTasks::CreateFence(bool mainThreadFence)
{
    if (mainThreadFence && CurrentThread::IsMainThread())
    {
        // A plain load and store instead of an exchange loop; this is correct only while a single
        // thread changes the counter.
        const uint32_t value = m_MainThreadCounter.load(std::memory_order_relaxed);
        // Number 65535 is not handed out, so the increment cannot carry into the generation, and
        // no fence can come out with its low 31 bits all ones, which would read as no fence.
        if (FenceNumber(value) >= kMaxFencesPerFrame)
        {
            ErrorString("Too many geometry job fences in one frame");
            return kGeometryJobFenceNone;
        }
        m_MainThreadCounter.store(value + 1, std::memory_order_relaxed);
        return value | kMainThreadFenceBit;
    }
    ReadHold hold(m_ArrayLock);
    const GeometryJobFence fence = TakeTaskSlot();
    if (IsGeometryJobFenceNone(fence))
        ErrorString("Too many geometry job fences in one frame");
    return fence;
}

// Uses a compare-exchange loop so that the limit is tested against the very value being replaced;
// a bare atomic add could push the number past the limit into the generation. A failed exchange
// reloads the value and the test is repeated. The result is the counter before the increment, with
// bit 31 clear.
GeometryJobFence GeometryJobTasks::TakeTaskSlot()
{
    uint32_t value = m_TaskCounter.load(std::memory_order_relaxed);
    do
    {
        if (FenceNumber(value) >= kMaxFencesPerFrame)
            return kGeometryJobFenceNone;
    } while (!m_TaskCounter.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    return value;
}

// Rounds up to whole steps: a count of 1 gives 128 slots, 129 gives 256. The size is tested again
// under the write hold because another thread may have grown the array between the two holds. Call
// it without holding m_ArrayLock, since the write hold has to wait for readers to leave.
void GeometryJobTasks::EnsureTaskArraySize(uint32_t count)
{
    const size_t rounded = (static_cast<size_t>(count) + kTaskArrayStep - 1) / kTaskArrayStep * kTaskArrayStep;
    {
        ReadHold hold(m_ArrayLock);
        if (m_Tasks.size() >= rounded)
            return;
    }
    WriteHold hold(m_ArrayLock);
    if (m_Tasks.size() < rounded)
        m_Tasks.resize_initialized(rounded, Task());
}

void GeometryJobTasks::EnsureFenceMapSize(uint32_t count)
{
    {
        ReadHold hold(m_ArrayLock);
        if (m_FenceMap.size() >= count)
            return;
    }
    WriteHold hold(m_ArrayLock);
    // All ones marks a number that has no slot yet; ResolveSlot tests for it.
    if (m_FenceMap.size() < count)
        m_FenceMap.resize_initialized(count, 0xFFFFFFFFu);
}

// Makes sure the returned slot exists in m_Tasks, growing the array if needed, so callers may
// index it directly. It does not reject a task slot fence of an older generation; the scheduling
// methods check that themselves. Because it may take m_ArrayLock in write mode, call it with no
// lock held.
int64_t GeometryJobTasks::PrepareSlot(GeometryJobFence fence)
{
    if (IsGeometryJobFenceNone(fence))
        return -1;
    if (!IsMainThreadFence(fence))
    {
        EnsureTaskArraySize(FenceNumber(fence) + 1);
        return FenceNumber(fence);
    }
    const uint32_t number = FenceNumber(fence);
    EnsureFenceMapSize(number + 1);
    {
        // Already mapped for this very fence (an earlier instruction).
        ReadHold hold(m_ArrayLock);
        WriteHold put(m_PutLock);
        const uint32_t slot = m_FenceMap[number];
        // The bounds test also turns away the unmapped value. The owner test turns away a mapping
        // left from an earlier frame: when number 2 still maps to slot 5 but task 5 belongs to
        // another fence, a new slot is taken.
        if (slot < m_Tasks.size() && m_Tasks[slot].owner == fence)
            return slot;
    }
    uint32_t slot;
    {
        ReadHold hold(m_ArrayLock);
        const GeometryJobFence taken = TakeTaskSlot();
        if (IsGeometryJobFenceNone(taken))
            return -1;
        slot = FenceNumber(taken);
    }
    // Growing needs the write hold, so it happens between the two read holds. The array does not
    // shrink, so the slot is still in range afterwards.
    EnsureTaskArraySize(slot + 1);
    ReadHold hold(m_ArrayLock);
    WriteHold put(m_PutLock);
    m_FenceMap[number] = slot;
    // Claims the slot before any job is queued, so a later instruction with the same fence finds
    // it again instead of taking another.
    m_Tasks[slot].owner = fence;
    return slot;
}

// The result is a candidate only. A task slot fence may name a slot beyond the array when nothing
// was scheduled under it, and a map entry may date from an earlier frame, so callers must check
// the size and the task's owner.
int64_t GeometryJobTasks::ResolveSlot(GeometryJobFence fence)
{
    if (IsGeometryJobFenceNone(fence))
        return -1;
    const uint32_t number = FenceNumber(fence);
    if (!IsMainThreadFence(fence))
        return number;
    ReadHold hold(m_ArrayLock);
    WriteHold put(m_PutLock);
    return number < m_FenceMap.size() && m_FenceMap[number] != 0xFFFFFFFFu ? static_cast<int64_t>(m_FenceMap[number]) : -1;
}

// Call it once the job has finished, as the job writes through the mapped memory. A null buffer
// means no write was opened for it. The fields are cleared, so a second call on the same task ends
// nothing.
void GeometryJobTasks::EndTaskWrites(GfxDevice& device, Task& task)
{
    if (task.vertexBuffer != nullptr)
        device.EndBufferWrite(task.vertexBuffer, task.vertexBytes);
    if (task.indexBuffer != nullptr)
        device.EndBufferWrite(task.indexBuffer, task.indexBytes);
    task.vertexBuffer = nullptr;
    task.indexBuffer = nullptr;
    task.vertexBytes = 0;
    task.indexBytes = 0;
    task.pending = false;
}

// The instruction array is needed just for the call, but each data record must live until its job
// has run, because the queued job keeps the pointer.
void GeometryJobTasks::ScheduleGeometryJobs(GfxDevice& device, JobFunction function, const GeometryJobInstruction* instructions, unsigned int count,
                                            bool jobsAllowed)
{
    if (function == nullptr || (instructions == nullptr && count != 0))
        return;
    jobsAllowed = jobsAllowed && GetJobQueue() != nullptr;
    // Jobs are kicked in batches of 64; the rest when the dispatcher goes.
    std::optional<JobBatchDispatcher> dispatcher;
    // The dispatcher exists only when jobs are allowed; the queueing branch below relies on that
    // when it dereferences it.
    if (jobsAllowed)
        dispatcher.emplace(kJobPriorityNormal, 64);
    if (count == 0)
        EnsureTaskArraySize(1);

    for (unsigned int i = 0; i < count; ++i)
    {
        const GeometryJobInstruction& instruction = instructions[i];
        // Done before any hold is taken, since it may have to grow the arrays.
        const int64_t slot = PrepareSlot(instruction.fence);

        Task local;
        GeometryJobData* data = instruction.data;
        if (instruction.vertexBuffer != nullptr)
        {
            void* memory = device.BeginBufferWrite(instruction.vertexBuffer, instruction.vertexOffset, instruction.vertexSize);
            if (memory != nullptr)
            {
                // Recorded only when mapping succeeded, so EndTaskWrites will not end a write that
                // was never begun.
                local.vertexBuffer = instruction.vertexBuffer;
                local.vertexBytes = instruction.vertexSize;
            }
            // An instruction without a vertex buffer leaves the vertex fields of its data as the
            // caller set them; the index fields below behave the same way.
            if (data != nullptr)
            {
                data->vertexWrite = memory;
                data->vertexSize = instruction.vertexSize;
            }
        }
        if (instruction.indexBuffer != nullptr)
        {
            void* memory = device.BeginBufferWrite(instruction.indexBuffer, instruction.indexOffset, instruction.indexSize);
            if (memory != nullptr)
            {
                local.indexBuffer = instruction.indexBuffer;
                local.indexBytes = instruction.indexSize;
            }
            if (data != nullptr)
            {
                data->indexWrite = memory;
                data->indexSize = instruction.indexSize;
            }
        }

        // A task tracks one job: an instruction whose fence already has a
        // job running (a second instruction under the same fence), a stale
        // fence or no fence runs at once, so its writes are complete before
        // any draw that puts the fence.
        bool queued = false;
        if (jobsAllowed && slot >= 0)
        {
            ReadHold hold(m_ArrayLock);
            WriteHold put(m_PutLock);
            Task& task = m_Tasks[static_cast<size_t>(slot)];
            // Only task slot fences are compared with m_TaskCounter; main-thread generations come
            // from a separate counter. The test is needed because EndGeometryJobFrame resets
            // owners to none, so an old fence such as 0x00030005 would otherwise be accepted for
            // slot 5 in generation 4.
            const bool stale = !IsMainThreadFence(instruction.fence) &&
                               FenceGeneration(instruction.fence) != FenceGeneration(m_TaskCounter.load(std::memory_order_relaxed));
            // The owner is already this fence when PrepareSlot mapped a main-thread fence, and
            // none when a task slot fence is used for the first time.
            if (!stale && !task.pending && (task.owner == instruction.fence || task.owner == kGeometryJobFenceNone))
            {
                SingleJobRecord* record = static_cast<SingleJobRecord*>(ZELTO_MALLOC(kMemTempJobAlloc, sizeof(SingleJobRecord)));
                record->function = function;
                record->data = data;
                JobFence jobFence;
                dispatcher->ScheduleJobDependsInternal(jobFence, RunSingleJob, record, JobFence());
                // The slot is filled in under the put lock, so a thread putting this fence sees
                // either no pending task or a complete one.
                task.owner = instruction.fence;
                task.pending = true;
                task.jobFence = jobFence;
                task.vertexBuffer = local.vertexBuffer;
                task.vertexBytes = local.vertexBytes;
                task.indexBuffer = local.indexBuffer;
                task.indexBytes = local.indexBytes;
                queued = true;
            }
        }
        if (!queued)
        {
            // The slot is left untouched here: the writes opened for this instruction are held in
            // the local task and end right after the function returns.
            function(data);
            EndTaskWrites(device, local);
        }
    }
}

// The data and its outputs must stay alive until the group has finished, as the jobs and the
// combine function read them later. An empty group queues nothing but still runs its callback and
// combine on the caller.
void GeometryJobTasks::ScheduleSharedGeometryJobs(GfxDevice& device, GeometryJobFence fence, SharedJobFunction function, CombineFunction combine,
                                                  FenceCallback fenceCallback, SharedGeometryJobData* data, unsigned int count,
                                                  const DynamicVBOBuffer* vertexChunk, const DynamicVBOBuffer* indexChunk, bool jobsAllowed)
{
    if (function == nullptr || data == nullptr || (count != 0 && data->outputs == nullptr))
    {
        ErrorString("ScheduleSharedGeometryJobs: no job function or no output records");
        return;
    }
    SharedGeometryJobOutput* outputs = data->outputs;

    // Bytes needed, each output aligned to its own stride.
    uint64_t vertexTotal = 0, indexTotal = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        // With 3 vertices of 20 bytes followed by 2 of 32, the first output ends at 60, the second
        // starts at 64 and the total is 128. The 64-bit product keeps large counts from wrapping
        // at 32 bits.
        vertexTotal = AlignUp(vertexTotal, outputs[i].vertexStride) + static_cast<uint64_t>(outputs[i].vertexCount) * outputs[i].vertexStride;
        indexTotal = AlignUp(indexTotal, outputs[i].indexStride) + static_cast<uint64_t>(outputs[i].indexCount) * outputs[i].indexStride;
    }

    // One mapped range per chunk for the whole group. A range no buffer can
    // hold maps nothing: every job then sees null pointers.
    Task local;
    uint8_t* vertexMemory = nullptr;
    uint8_t* indexMemory = nullptr;
    if (vertexChunk != nullptr && vertexTotal != 0 && vertexTotal <= 0xFFFFFFFFu)
    {
        const DynamicVBOBuffer real = DynamicVBOBufferManager::GetRealBuffer(*vertexChunk);
        if (real.buffer != nullptr)
        {
            vertexMemory = static_cast<uint8_t*>(device.BeginBufferWrite(real.buffer, DynamicVBOBufferManager::GetBufferOffset(*vertexChunk), vertexTotal));
            if (vertexMemory != nullptr)
                local.vertexBuffer = real.buffer;
        }
    }
    if (indexChunk != nullptr && indexTotal != 0 && indexTotal <= 0xFFFFFFFFu)
    {
        const DynamicVBOBuffer real = DynamicVBOBufferManager::GetRealBuffer(*indexChunk);
        if (real.buffer != nullptr)
        {
            indexMemory = static_cast<uint8_t*>(device.BeginBufferWrite(real.buffer, DynamicVBOBufferManager::GetBufferOffset(*indexChunk), indexTotal));
            if (indexMemory != nullptr)
                local.indexBuffer = real.buffer;
        }
    }

    uint64_t vertexOffset = 0, indexOffset = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        SharedGeometryJobOutput& out = outputs[i];
        // Cleared first so that an output with a zero count, or one whose chunk was not mapped,
        // does not keep a pointer from earlier use.
        out.vertexWrite = nullptr;
        out.indexWrite = nullptr;
        if (out.vertexCount != 0 && vertexMemory != nullptr)
        {
            vertexOffset = AlignUp(vertexOffset, out.vertexStride);
            out.vertexWrite = vertexMemory + vertexOffset;
            vertexOffset += static_cast<uint64_t>(out.vertexCount) * out.vertexStride;
        }
        if (out.indexCount != 0 && indexMemory != nullptr)
        {
            indexOffset = AlignUp(indexOffset, out.indexStride);
            out.indexWrite = indexMemory + indexOffset;
            indexOffset += static_cast<uint64_t>(out.indexCount) * out.indexStride;
        }
    }
    // The bytes laid out can be fewer than the bytes mapped, because the sizing loop also aligns
    // for outputs with a zero count and this one skips them. For one vertex of 12 bytes, none of
    // 32 and one of 4, 36 bytes are mapped but 16 are used, and 16 is what EndBufferWrite
    // receives.
    local.vertexBytes = static_cast<uint32_t>(vertexOffset);
    local.indexBytes = static_cast<uint32_t>(indexOffset);

    const int64_t slot = PrepareSlot(fence);
    if (jobsAllowed && count != 0 && slot >= 0 && GetJobQueue() != nullptr)
    {
        ReadHold hold(m_ArrayLock);
        WriteHold put(m_PutLock);
        Task& task = m_Tasks[static_cast<size_t>(slot)];
        const bool stale = !IsMainThreadFence(fence) && FenceGeneration(fence) != FenceGeneration(m_TaskCounter.load(std::memory_order_relaxed));
        if (!stale && !task.pending && (task.owner == fence || task.owner == kGeometryJobFenceNone))
        {
            SharedJobRecord* record = static_cast<SharedJobRecord*>(ZELTO_MALLOC(kMemTempJobAlloc, sizeof(SharedJobRecord)));
            record->function = function;
            record->combine = combine;
            record->data = data;
            JobFence jobFence;
            ScheduleJobForEachInternal(jobFence, RunSharedJob, record, static_cast<int>(count), CompleteSharedJobs, kJobPriorityNormal);
            task.owner = fence;
            task.pending = true;
            task.jobFence = jobFence;
            task.vertexBuffer = local.vertexBuffer;
            task.vertexBytes = local.vertexBytes;
            task.indexBuffer = local.indexBuffer;
            task.indexBytes = local.indexBytes;
            // Runs with m_ArrayLock and m_PutLock held, so the callback must be brief and must not
            // call methods of this object that take them.
            if (fenceCallback != nullptr)
                fenceCallback(jobFence);
            return;
        }
    }
    // On the immediate path the callback gets a default fence, and gets it before the functions
    // have run.
    if (fenceCallback != nullptr)
        fenceCallback(JobFence());
    for (unsigned int i = 0; i < count; ++i)
        function(data, i);
    if (combine != nullptr)
        combine(data);
    // Comes after combine, which may still write through the outputs' pointers.
    EndTaskWrites(device, local);
}

// Works in two steps: copy the job fence under the locks, then wait with no lock held and take the
// locks again to end the writes. Putting the same fence again finds the task no longer pending and
// returns.
void GeometryJobTasks::PutGeometryJobFence(GfxDevice& device, GeometryJobFence fence)
{
    const int64_t slot = ResolveSlot(fence);
    if (slot < 0)
        return;
    JobFence jobFence;
    {
        ReadHold hold(m_ArrayLock);
        if (static_cast<size_t>(slot) >= m_Tasks.size())
            return;
        WriteHold put(m_PutLock);
        const Task& task = m_Tasks[static_cast<size_t>(slot)];
        // Only the fence the task was scheduled under may end its writes.
        if (!task.pending || task.owner != fence)
            return;
        jobFence = task.jobFence;
    }
    if (!jobFence.IsNull())
        CompleteFenceInternal(jobFence);
    ReadHold hold(m_ArrayLock);
    WriteHold put(m_PutLock);
    // Looked up again because the array may have grown and moved its elements during the wait. The
    // condition is tested again too, since another put or the end of the frame may have finished
    // this task meanwhile.
    Task& task = m_Tasks[static_cast<size_t>(slot)];
    if (task.pending && task.owner == fence)
    {
        task.jobFence = JobFence();
        EndTaskWrites(device, task);
    }
}

// Advances the generation, moves the pending tasks into a local list while resetting their slots,
// then waits for them with the locks released. After the reset, putting one of the old fences
// finds nothing pending.
void GeometryJobTasks::EndGeometryJobFrame(GfxDevice& device)
{
    dynamic_array<Task> finishing(kMemTempAlloc);
    {
        ReadHold hold(m_ArrayLock);
        uint32_t value = m_TaskCounter.load(std::memory_order_relaxed);
        while (!m_TaskCounter.compare_exchange_weak(value, NextGeneration(value), std::memory_order_acq_rel, std::memory_order_relaxed))
        {
        }
        // After the exchange, value still holds the old counter, whose number tells how many slots
        // were handed out. It can exceed the array size when fences were created but nothing was
        // scheduled under them.
        const size_t used = std::min<size_t>(FenceNumber(value), m_Tasks.size());
        WriteHold put(m_PutLock);
        for (size_t i = 0; i < used; ++i)
        {
            if (m_Tasks[i].pending)
                finishing.push_back(m_Tasks[i]);
            m_Tasks[i] = Task();
        }
    }
    for (Task& task : finishing)
    {
        if (!task.jobFence.IsNull())
            CompleteFenceInternal(task.jobFence);
        // Must follow the wait, or the buffer write would end while the job is still filling it.
        EndTaskWrites(device, task);
    }
}

void GeometryJobTasks::InsertEndOfFrameMarker(GfxDevice& device)
{
    (void)device;
    // Leaves m_FenceMap as it is; entries of the previous generation are rejected later by the
    // owner comparison. This generation advances independently of the one in m_TaskCounter.
    m_MainThreadCounter.store(NextGeneration(m_MainThreadCounter.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

size_t GeometryJobTasks::GetTaskCapacity()
{
    ReadHold hold(m_ArrayLock);
    return m_Tasks.size();
}

// A task whose job has finished still counts as pending until it is put or the frame ends. An old
// fence gives false even if its slot is busy for another one.
bool GeometryJobTasks::IsPending(GeometryJobFence fence)
{
    const int64_t slot = ResolveSlot(fence);
    if (slot < 0)
        return false;
    ReadHold hold(m_ArrayLock);
    WriteHold put(m_PutLock);
    return static_cast<size_t>(slot) < m_Tasks.size() && m_Tasks[static_cast<size_t>(slot)].pending && m_Tasks[static_cast<size_t>(slot)].owner == fence;
}

// Starts with empty arrays; they grow when jobs are first scheduled.
GeometryJobTasks GfxDevice::s_GeometryJobs(kMemGfxDevice);
