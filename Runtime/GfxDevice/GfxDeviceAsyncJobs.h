#pragma once
// The records of asynchronous device work and readback.
//
// - GfxDeviceAsyncCommand::Arg: shared by the jobs of one ExecuteAsync call;
//   ArgScratch: one job's own record, which also names the device the job
//   records into. Both are reference counted and carry the label they were
//   allocated under; the last ReleaseAsyncCommandHeader destroys them
//   through their virtual destructor and frees them with that label.
// - GfxAsyncReadbackData (AsyncReadbackTypes.h): the readback object; a
//   device without readback leaves it at kGfxAsyncReadbackFailed.
//
// Threads: reference counts are atomic (release on the decrement, acquire
// before destruction), so every holder's writes are visible to the thread
// that frees a record.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>
#include <cstdint>

struct GfxDeviceAsyncCommand::Arg
{
    explicit Arg(MemLabelId memoryLabel) : label(memoryLabel) {}
    virtual ~Arg() = default;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;

    void AddRef() const { refCount.fetch_add(1, std::memory_order_relaxed); }
    int GetRefCount() const { return refCount.load(std::memory_order_acquire); }

    MemLabelId label;
    mutable std::atomic<int32_t> refCount{ 1 };
};

struct GfxDeviceAsyncCommand::ArgScratch : GfxDeviceAsyncCommand::Arg
{
    explicit ArgScratch(MemLabelId memoryLabel) : Arg(memoryLabel) {}
    // Called after the job function, on the job's thread.
    virtual void ThreadedCleanup() {}

    GfxDevice* device = nullptr;
    // Read from a batch's first scratch by devices that draw a batch's jobs
    // into one parallel render pass: the batch asks to draw without one.
    bool noParallelPass = false;
};
