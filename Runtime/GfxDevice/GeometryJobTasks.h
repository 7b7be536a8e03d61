#pragma once
// GeometryJobTasks: CPU jobs that write vertices and indices straight into
// device buffers while the frame goes on, and the fences that let the draw
// consuming them wait for exactly that work. It hands out fence ids, maps
// the buffers for writing, schedules the jobs (or runs them at once), and,
// when a fence is put, waits for its jobs and ends the buffer writes so the
// data can be drawn. One process-wide instance: GfxDevice::s_GeometryJobs.
//
// Fences (GeometryJobFence, 32 bits): bit 31 marks a main-thread fence,
// numbered per frame on the main thread and mapped to a task slot when its
// jobs are scheduled; without it the fence names a task slot, taken from a
// shared counter that restarts each frame. The low 31 bits are
// (generation << 16) | number: the generation (15 bits) counts frame ends,
// so a fence kept from an earlier frame no longer matches the task that now
// uses its number and putting it does nothing; it cannot end another task's
// writes. Low 31 bits all ones is no fence. At most 65535 fences of each
// kind are handed out per frame; past that CreateFence logs and returns no
// fence, and jobs scheduled under no fence run at once on the caller.
//
// Threads: CreateFence(true) only on the main thread (lock-free); every
// other fence from any thread. Scheduling, putting and ending the frame run
// on the thread that drives the device (the render worker behind a threaded
// client, in command order). The two arrays are read under the array lock
// in read mode; only growth takes it in write mode. Task records are read
// and changed under the put lock, so two threads putting the same fence end
// its writes once. Waiting for jobs happens outside every lock.
//
// Failures: a buffer whose BeginBufferWrite fails gives the job a null
// write pointer (jobs check their pointers) and its write is not ended.
// Putting a fence whose task is not pending does nothing. Without a job
// queue the jobs run at once on the caller.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class GfxDevice;
struct DynamicVBOBuffer;

// The argument of a ScheduleGeometryJobs job, owned by the caller; callers
// derive from it. The module fills the four fields before the job runs.
struct GeometryJobData
{
    void* vertexWrite = nullptr;
    void* indexWrite = nullptr;
    uint32_t vertexSize = 0;
    uint32_t indexSize = 0;
};

// One job of ScheduleGeometryJobs: the fence it runs under, its data and the
// buffer ranges it writes (either buffer may be null).
struct GeometryJobInstruction
{
    GeometryJobFence fence = kGeometryJobFenceNone;
    GeometryJobData* data = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    uint32_t vertexOffset = 0;
    uint32_t vertexSize = 0;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexOffset = 0;
    uint32_t indexSize = 0;
};
static_assert(sizeof(GeometryJobInstruction) == 48, "instructions are copied whole into command streams");

// Where one job of a shared group writes: the caller fills counts and
// strides, the module the two pointers.
struct SharedGeometryJobOutput
{
    void* vertexWrite = nullptr;
    void* indexWrite = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
};

// The shared argument of a group of jobs, owned by the caller; callers
// derive from it. `outputs` has one record per job index.
struct SharedGeometryJobData
{
    SharedGeometryJobOutput* outputs = nullptr;
};

class GeometryJobTasks
{
public:
    static constexpr GeometryJobFence kMainThreadFenceBit = 0x80000000u;
    static constexpr uint32_t kNumberBits = 16;
    static constexpr uint32_t kNumberMask = (1u << kNumberBits) - 1;
    static constexpr uint32_t kMaxFencesPerFrame = kNumberMask; // numbers 0..65534
    static constexpr uint32_t kGenerationMask = 0x7FFFu;
    static constexpr uint32_t kTaskArrayStep = 128;

    typedef void (*JobFunction)(GeometryJobData* data);
    typedef void (*SharedJobFunction)(SharedGeometryJobData* data, unsigned int index);
    typedef void (*CombineFunction)(SharedGeometryJobData* data);
    typedef void (*FenceCallback)(const JobFence& fence);

    explicit GeometryJobTasks(MemLabelId label);
    ~GeometryJobTasks();
    GeometryJobTasks(const GeometryJobTasks&) = delete;
    GeometryJobTasks& operator=(const GeometryJobTasks&) = delete;

    // A main-thread fence when asked for one on the main thread, otherwise a
    // task slot. No fence when the frame's numbers are used up (logged).
    GeometryJobFence CreateFence(bool mainThreadFence);

    // One job per instruction, each writing the ranges its instruction names.
    void ScheduleGeometryJobs(GfxDevice& device, JobFunction function, const GeometryJobInstruction* instructions, unsigned int count, bool jobsAllowed);
    // `count` jobs over one shared record, writing back to back (each output
    // aligned to its own stride) into one vertex and one index chunk, then
    // `combine` once; `fenceCallback` gets the group's job fence.
    void ScheduleSharedGeometryJobs(GfxDevice& device, GeometryJobFence fence, SharedJobFunction function, CombineFunction combine,
                                    FenceCallback fenceCallback, SharedGeometryJobData* data, unsigned int count, const DynamicVBOBuffer* vertexChunk,
                                    const DynamicVBOBuffer* indexChunk, bool jobsAllowed);
    // Waits for the fence's jobs and ends their buffer writes.
    void PutGeometryJobFence(GfxDevice& device, GeometryJobFence fence);
    // Finishes every task of the frame, whether put or not, and restarts
    // task numbering under a new generation.
    void EndGeometryJobFrame(GfxDevice& device);
    // Restarts main-thread fence numbering under a new generation.
    void InsertEndOfFrameMarker(GfxDevice& device);

    // Task slots the array holds (it grows in steps of 128).
    size_t GetTaskCapacity();
    // Whether the fence's task has writes open (tests).
    bool IsPending(GeometryJobFence fence);

private:
    struct Task
    {
        JobFence jobFence;
        bool pending = false;
        GfxBuffer* vertexBuffer = nullptr;
        GfxBuffer* indexBuffer = nullptr;
        uint32_t vertexBytes = 0;
        uint32_t indexBytes = 0;
        GeometryJobFence owner = kGeometryJobFenceNone; // the fence scheduled under
    };

    // A fresh task slot fence from the shared counter (or none when used up).
    GeometryJobFence TakeTaskSlot();
    void EnsureTaskArraySize(uint32_t count);
    void EnsureFenceMapSize(uint32_t count);
    // The task slot of a fence, or -1 (no fence, or a main-thread fence
    // never mapped).
    int64_t ResolveSlot(GeometryJobFence fence);
    // Gives the fence of a scheduling call its task slot (mapping a
    // main-thread fence); -1 for no fence.
    int64_t PrepareSlot(GeometryJobFence fence);
    void PrepareInstructions(const GeometryJobInstruction* instructions, unsigned int count);
    static void EndTaskWrites(GfxDevice& device, Task& task);

    MemLabelId m_Label;
    dynamic_array<Task> m_Tasks;
    dynamic_array<uint32_t> m_FenceMap;
    // Main-thread fences: (generation << 16) | next number; main thread only.
    std::atomic<uint32_t> m_MainThreadCounter;
    // Task slots: (generation << 16) | next slot.
    std::atomic<uint32_t> m_TaskCounter;
    alignas(64) ReadWriteSpinLock m_ArrayLock;
    alignas(64) ReadWriteSpinLock m_PutLock;
};
