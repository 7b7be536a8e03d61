/*
 * Carries a mesh's vertex and index bytes to the graphics device through the upload manager, with
 * one counted instruction as the state shared by all stages. A caller allocates and fills the
 * instruction, queues it and later waits on it. In between, ReadComplete points it at the bytes
 * read, ProcessRawVertexJob converts them when the layouts differ, and ProcessingComplete makes
 * the buffers. Both ways a request ends publish the status through Complete and then drop the
 * reference that queueing took, so the instruction outlives whichever side finishes first.
 */
#include "Runtime/Graphics/Mesh/MeshAsyncUpload.h"

#include "Runtime/GfxDevice/AsyncUploadFreeList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace MeshAsyncUpload
{
namespace
{
    AsyncUploadFreeList<UploadInstruction>& Instructions()
    {
        // Made on first use and never destroyed: instructions may be released
        // by device callbacks after static destruction has begun.
        alignas(AsyncUploadFreeList<UploadInstruction>) static unsigned char storage[sizeof(AsyncUploadFreeList<UploadInstruction>)];
        // The initialiser of a function-local static runs once even when several threads arrive
        // together, so the list cannot be constructed twice in the same storage.
        static AsyncUploadFreeList<UploadInstruction>* list = new (storage) AsyncUploadFreeList<UploadInstruction>(32, kMemGfxDevice);
        return *list;
    }

    // Where main-thread waiters sleep; every request that leaves the pending
    // status notifies under the mutex, and waiters test the status under it.
    std::mutex& CompletionMutex()
    {
        static std::mutex s_Mutex;
        return s_Mutex;
    }
    std::condition_variable& CompletionSignal()
    {
        static std::condition_variable s_Signal;
        return s_Signal;
    }

    // The store happens under the mutex so that a waiter which has tested the status but is not
    // yet asleep cannot miss the notification. The release order pairs with the acquire loads in
    // SyncForMainThread: a thread that sees ready also sees the buffer pointers written before it.
    void Complete(UploadInstruction& instruction, Status status)
    {
        {
            std::lock_guard<std::mutex> lock(CompletionMutex());
            instruction.status.store(status, std::memory_order_release);
        }
        // One signal serves all requests, so everyone is woken; waking a single waiter could pick
        // one that waits for another instruction. The lock is already dropped, so the woken thread
        // does not block on it at once.
        CompletionSignal().notify_all();
    }

    // Handles both forms of index ownership, the moved array and the counted record. indexData
    // points into one of them and is cleared with it, so this may run only when the device needs
    // the index bytes no more.
    void DropIndexData(UploadInstruction& instruction)
    {
        instruction.indexBytes.clear_dealloc();
        if (instruction.keptIndices != nullptr)
        {
            ReleaseSharedMeshData(instruction.keptIndices);
            instruction.keptIndices = nullptr;
        }
        instruction.indexData = nullptr;
    }

    void ProcessRawVertexJob(void* userData)
    {
        UploadInstruction& instruction = *static_cast<UploadInstruction*>(userData);
        if (!instruction.needsConversion)
            return;
        // Only channels present in both layouts are copied; one that only the file has is dropped.
        const ShaderChannelMask both = instruction.source.GetChannelMask() & instruction.target.GetChannelMask();
        VertexUtility::CopyChannels(instruction.target.GetVertexCount(), both, instruction.source, instruction.sourceData, instruction.target,
                                    instruction.targetData);
    }

    // The returned fence tells the manager what to wait for before the device stage: an empty
    // fence when there is nothing to convert or the conversion already ran here, the job's fence
    // otherwise.
    JobFence ReadComplete(bool success, const AsyncUploadCallbackInfo& info)
    {
        UploadInstruction* instruction = static_cast<UploadInstruction*>(info.userData);
        if (!success)
        {
            ErrorStringMsg("Mesh '%s': its vertex data could not be read from %s", instruction->name.c_str(), instruction->path.c_str());
            DropIndexData(*instruction);
            Complete(*instruction, kStatusFailed);
            // Comes last because it may return the instruction to the pool, after which another
            // request can own it.
            ReleaseUploadInstruction(instruction);
            return JobFence();
        }
        instruction->sourceData = info.buffer;
        // Without a conversion both pointers name the same bytes, so ProcessingComplete can read
        // targetData in either case.
        instruction->targetData = instruction->needsConversion ? info.extraBuffer : info.buffer;
        JobFence fence;
        if (!instruction->needsConversion)
            return fence;
        // With no worker to pick the job up, the conversion runs on this thread before the
        // callback returns.
        if (GetJobQueue() == nullptr || JobSystem::GetJobQueueWorkerThreadCount() == 0)
            ProcessRawVertexJob(instruction);
        else
            ScheduleJobInternal(fence, &ProcessRawVertexJob, instruction);
        return fence;
    }

    // Returns null when the device cannot allocate the buffer. ProcessingComplete frees the index
    // bytes soon afterwards, so the fill must be done with data by the time this returns.
    GfxBuffer* MakeBuffer(GfxDevice& device, const UploadInstruction& instruction, uint64_t size, uint32_t stride, GfxBufferTarget target,
                          const void* data)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        desc.mode = instruction.usageMode;
        desc.flags = instruction.usageFlags;
        GfxBuffer* buffer = device.AllocateBufferInternal(desc);
        if (buffer == nullptr)
            return nullptr;
        device.InitializeBufferInternal(buffer, data, kGfxUpdateBufferConsumeNow);
        device.SetBufferName(buffer, instruction.name.c_str());
        return buffer;
    }

    // Device thread: the buffers are made and filled here, and only then is
    // the request ready.
    int32_t ProcessingComplete(GfxDevice& device, const AsyncUploadCallbackInfo& info)
    {
        UploadInstruction& instruction = *static_cast<UploadInstruction*>(info.userData);
        // The manager runs this once the conversion job's fence is seen
        // complete, which makes the job's writes visible here.
        bool ok = true;
        // Stops at the first buffer that cannot be made. A stream without channels keeps its null
        // pointer and does not count as a failure.
        for (int s = 0; s < kMaxVertexStreams && ok; ++s)
        {
            const VertexStreamInfo& stream = instruction.target.GetStream(s);
            if (stream.channelMask == 0)
                continue;
            // The count is widened before multiplying: 200,000,000 vertices of 32 bytes are
            // 6,400,000,000 bytes, more than 32 bits hold.
            instruction.vertexBuffers[s] = MakeBuffer(device, instruction, uint64_t(instruction.target.GetVertexCount()) * stream.stride, stream.stride,
                                                      kGfxBufferTargetVertex, instruction.targetData + stream.offset);
            ok = instruction.vertexBuffers[s] != nullptr;
        }
        if (ok && instruction.indexCount > 0)
        {
            instruction.indexBuffer = MakeBuffer(device, instruction, uint64_t(instruction.indexCount) * instruction.indexSize, instruction.indexSize,
                                                 kGfxBufferTargetIndex, instruction.indexData);
            ok = instruction.indexBuffer != nullptr;
        }
        if (!ok)
        {
            // The index buffer is made last, so when anything fails it is null itself and just the
            // vertex buffers need deleting.
            for (GfxBuffer*& buffer : instruction.vertexBuffers)
                if (buffer != nullptr)
                {
                    device.DeleteBuffer(buffer);
                    buffer = nullptr;
                }
        }
        DropIndexData(instruction);
        // Once the status is published the waiter may take the buffers, so they are final by now.
        // The return value comes from the local flag, since the instruction may be reused after
        // the release.
        Complete(instruction, ok ? kStatusReady : kStatusFailed);
        ReleaseUploadInstruction(&instruction);
        return ok ? kAsyncUploadFinished : kAsyncUploadFailed;
    }
}

// A pooled instruction still carries its last request's values, so every field except the pool's
// link is reset.
UploadInstruction* AllocateUploadInstruction()
{
    UploadInstruction* instruction = Instructions().Get();
    instruction->path.clear();
    instruction->name.clear();
    instruction->offset = instruction->size = 0;
    instruction->source = VertexDataInfo();
    instruction->target = VertexDataInfo();
    instruction->indexData = nullptr;
    instruction->indexSize = 2;
    instruction->indexCount = 0;
    instruction->usageMode = kGfxBufferModeImmutable;
    instruction->usageFlags = 0;
    instruction->releaseIndices = false;
    for (GfxBuffer*& buffer : instruction->vertexBuffers)
        buffer = nullptr;
    instruction->indexBuffer = nullptr;
    instruction->needsConversion = false;
    instruction->sourceData = instruction->targetData = nullptr;
    instruction->status.store(kStatusPending, std::memory_order_relaxed);
    instruction->fence = AsyncFence();
    instruction->indexBytes.clear_dealloc();
    // Overwritten, not released: the record must have been dropped before the instruction went
    // back to the pool, as DropIndexData does.
    instruction->keptIndices = nullptr;
    instruction->refCount.store(1, std::memory_order_release);
    return instruction;
}

void ReleaseUploadInstruction(UploadInstruction* instruction)
{
    if (instruction == nullptr)
        return;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' writes visible before the instruction is
    // reused.
    if (instruction->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Instructions().Put(instruction);
}

void QueueInstruction(UploadInstruction* instruction)
{
    // Taken before queueing, because the callbacks can run and drop this reference before
    // QueueUploadAsset returns. With the mesh's own reference the count goes from 1 to 2.
    instruction->refCount.fetch_add(1, std::memory_order_relaxed);
    instruction->status.store(kStatusPending, std::memory_order_relaxed);
    // A conversion is needed when any channel's description or any stream differs; equal layouts
    // upload the read bytes directly.
    instruction->needsConversion = instruction->source.GetChannels() != instruction->target.GetChannels();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if (instruction->source.GetStream(s) != instruction->target.GetStream(s))
            instruction->needsConversion = true;
    // Room for the converted vertices is requested only when needed and comes back as extraBuffer
    // in ReadComplete. It is passed on as 32 bits, so the target layout must stay below 4 GiB.
    const uint64_t extra = instruction->needsConversion ? instruction->target.GetDataSize() : 0;
    AsyncUploadHandler handler;
    handler.readCallback = &ReadComplete;
    handler.processingCallback = &ProcessingComplete;
    handler.userData = instruction;
    instruction->fence = GetAsyncUploadManager().QueueUploadAsset(instruction->path.c_str(), instruction->offset, instruction->size,
                                                                  uint32_t(extra), handler);
}

// Each round tests the status, drives the device if the fence is still open, then sleeps for at
// most 10 ms. It returns only ready or failed, never pending.
int32_t SyncForMainThread(UploadInstruction* instruction)
{
    for (;;)
    {
        const int32_t status = instruction->status.load(std::memory_order_acquire);
        if (status != kStatusPending)
            return status;
        // The status read above may be out of date by the time the fence is seen complete, so the
        // other branch reads it again before it treats the request as dropped.
        if (!GetAsyncUploadManager().HasCompleted(instruction->fence))
        {
            if (GfxDevice* device = GetGfxDevice())
                device->SyncAsyncResourceUpload(instruction->fence, GetAsyncUploadManager().GetQualitySettings());
        }
        else if (instruction->status.load(std::memory_order_acquire) == kStatusPending)
        {
            // Every path that completes the fence sets the status first; a
            // fence completed without it is a request the manager dropped.
            return kStatusFailed;
        }
        std::unique_lock<std::mutex> lock(CompletionMutex());
        // Checked before sleeping: a request that finished while the device
        // ran is not waited for. The timeout lets a request whose device
        // work runs elsewhere be driven again.
        CompletionSignal().wait_for(lock, std::chrono::milliseconds(10),
                                    [&] { return instruction->status.load(std::memory_order_acquire) != kStatusPending; });
    }
}

int GetCreatedInstructionCount()
{
    return Instructions().GetCreatedCount();
}
}
