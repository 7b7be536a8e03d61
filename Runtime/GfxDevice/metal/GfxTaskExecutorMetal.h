#pragma once
// Hands finished command buffers to the GPU in the order of the device's
// calls, whichever thread recorded them. With native graphics jobs the
// executor owns "Metal Submission Thread", fed by a one-writer one-reader
// command stream (commit this buffer, wait for these jobs, commit this
// list, end this parallel pass, publish a safe resource version, delete
// this buffer, synchronise);
// the thread carries the commands out in the order they were written.
// Without native jobs (the direct form) every operation acts at once on the
// caller's thread.
//
// Ownership: the device owns one executor; buffers, lists and GfxBuffers
// handed over are not touched by the caller afterwards (the stream keeps
// its own reference to each command buffer). A CommandBufferList and a
// GfxBuffer passed in are freed by the executor.
// Threads: exactly one writer, the thread that drives the Metal device
// (Startup, Shutdown and every command); exactly one reader, the thread.
// GfxCountedSemaphore and CommandBufferList are also used from job threads.
// Nothing here throws.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mtl { class CommandBuffer; class ParallelRenderCommandEncoder; class Texture; }
class GfxBuffer;
class Thread;
class ThreadedStreamBuffer;

// A semaphore a batch of jobs signals once its last job has finished.
// Wait takes one signal, sleeping while there is none.
class GfxCountedSemaphore
{
public:
    // Forgets banked signals and sets how many jobs have to finish.
    void Reset(int32_t pending);
    // A job finished: the last one (pending count reaching 0) signals once.
    void FinishOne();
    void Signal(int32_t count = 1);
    void Wait();
    int32_t GetPending() const { return m_Pending.load(std::memory_order_acquire); }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    int32_t m_Count = 0;
    std::atomic<int32_t> m_Pending{0};
};

// The command buffers a batch of jobs produced, in the order the jobs
// finished. Filled from job threads (lock-free), committed by the executor.
class CommandBufferList
{
public:
    explicit CommandBufferList(uint32_t capacity) : m_Buffers(capacity) {}
    // Beyond the capacity the buffer is refused with an error (a job batch
    // never makes more buffers than it has jobs).
    bool AddCommandBuffer(const std::shared_ptr<mtl::CommandBuffer>& buffer);
    uint32_t GetCount() const { return m_Count.load(std::memory_order_acquire); }
    uint32_t GetCapacity() const { return uint32_t(m_Buffers.size()); }
    const std::shared_ptr<mtl::CommandBuffer>& Get(uint32_t index) const { return m_Buffers[index]; }
    void Release(uint32_t index) { m_Buffers[index].reset(); }

private:
    std::vector<std::shared_ptr<mtl::CommandBuffer>> m_Buffers;
    std::atomic<uint32_t> m_Count{0};
};

class GfxTaskExecutorMetal
{
public:
    // The command ids of the stream.
    enum Command : uint32_t
    {
        kCommandQuit = 0,
        kCommandSync = 1,
        kCommandSyncSemaphore = 2,
        kCommandExecute = 3,
        kCommandExecuteCommandBufferList = 4,
        kCommandEndParallelEncoding = 5,
        kCommandSetSafeResourceVersion = 6,
        kCommandDeleteGfxBuffer = 7,
    };
    static constexpr size_t kStreamSize = 65536;

    // The one rule for a submission thread: threading modes 4 and 5, unless
    // the capabilities keep native graphics jobs on the legacy path. The
    // device core, the executor and graphics jobs all ask this.
    static bool WantsSubmissionThread(GfxThreadingMode mode);

    explicit GfxTaskExecutorMetal(bool threaded = false);
    // Joins a thread that was started and not shut down.
    ~GfxTaskExecutorMetal();
    GfxTaskExecutorMetal(const GfxTaskExecutorMetal&) = delete;
    GfxTaskExecutorMetal& operator=(const GfxTaskExecutorMetal&) = delete;

    // Threaded: starts the thread. When the system refuses a thread the
    // executor falls back to the direct form (an error is logged) rather
    // than write into a stream nobody reads.
    void Startup();
    // Threaded: the thread carries out what was written, then ends.
    void Shutdown();
    void AcquireThreadOwnership() {}
    // Whether a submission thread runs.
    bool HasThread() const { return m_Running; }

    // Returns once every command written before has been carried out.
    void Sync();
    // Commands written later wait until the jobs of the semaphore finished;
    // the caller does not wait (the direct form waits here).
    void SyncSemaphore(GfxCountedSemaphore* semaphore);
    // Commits after every earlier command; types 1 and 2 return only after
    // the buffer was scheduled or completed.
    void Execute(const std::shared_ptr<mtl::CommandBuffer>& buffer, MetalContext::CommandBufferCommitType type);
    // Commits the list's buffers in list order and frees the list.
    void ExecuteCommandBufferList(CommandBufferList* list);
    // After every earlier command (the jobs drawing into the pass among
    // them): ends the parallel encoder and generates the mip maps of
    // `mipmapped` on a blit encoder of the command buffer. The caller has
    // decided the pass's store actions already: the render surfaces they
    // come from belong to the device thread and may be gone by the time the
    // thread gets here, so only Metal objects travel.
    void EndParallelEncoding(const std::shared_ptr<mtl::ParallelRenderCommandEncoder>& encoder,
                             std::vector<std::shared_ptr<mtl::Texture>> mipmapped, const std::shared_ptr<mtl::CommandBuffer>& buffer);
    void SetSafeResourceVersion(uint64_t version);
    uint64_t GetSafeResourceVersion() const { return m_SafeVersion.load(std::memory_order_acquire); }
    // Destroys the buffer (allocated under kMemGfxDevice) after the earlier
    // submissions; null is ignored.
    void DeleteGfxBuffer(GfxBuffer* buffer);

private:
    static void* ThreadEntry(void* self);
    void HandleTaskStream();
    void WriteCommand(Command command);
    void Submit();
    static void DoExecute(mtl::CommandBuffer& buffer, MetalContext::CommandBufferCommitType type);
    static void DoExecuteCommandBufferList(CommandBufferList* list);
    static void DoDeleteGfxBuffer(GfxBuffer* buffer);
    static void DoEndParallelEncoding(mtl::ParallelRenderCommandEncoder& encoder, const std::vector<std::shared_ptr<mtl::Texture>>& mipmapped,
                                      mtl::CommandBuffer* buffer);

    ThreadedStreamBuffer* m_Stream = nullptr;
    Thread* m_Thread = nullptr;
    GfxCountedSemaphore m_SyncSemaphore;
    std::atomic<uint64_t> m_SafeVersion{0};
    bool m_Threaded = false;
    bool m_Running = false;
};
