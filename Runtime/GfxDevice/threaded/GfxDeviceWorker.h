#pragma once
// The render worker: a thread that replays the threaded client's command
// queue on the real device.
//
// - The worker owns the command queue (a ring, 8 MiB unless told otherwise)
//   and four events: 0 present (signalled after a present that asks for it),
//   1 unused, 2 CPU fence passed, 3 reply (signalled once after each command
//   the client waits behind: ownership hand-overs, FinishRendering,
//   screenshots, readbacks, SetActiveContext, Quit).
// - The creating thread owns the real device until Startup; the worker thread
//   takes ownership when it starts and keeps it except between an
//   AcquireThreadOwnership command and the matching ReleaseThreadOwnership.
// - Substitute state objects (ClientDeviceStates.h) are created on the real
//   device when their creating command runs, and resolved to the real state
//   when a command sets them.
// - The count of passed CPU fences is atomic: the worker advances it (1, 2,
//   ..., skipping 0 on wrap) and the client reads it from its own thread.
//
// Ownership: the worker borrows the real device; the client that made it
// destroys the device after the worker has quit. Destroying a worker whose
// thread runs joins the thread; the client sends Quit first.
//
// Threads: Startup, Shutdown, the waits and the fence queries are called from
// the client's thread; everything else runs on the worker thread.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"
#include "Runtime/GfxDevice/threaded/GfxCreateGpuProgramQueue.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ThreadedDisplayList;

class GfxDeviceWorker
{
public:
    enum : size_t { kDefaultQueueSize = 8u * 1024u * 1024u };
    enum { kEventPresent = 0, kEventUnused = 1, kEventCPUFence = 2, kEventReply = 3, kEventCount = 4 };

    GfxDeviceWorker(GfxDevice& realDevice, size_t queueSize = kDefaultQueueSize);
    ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    ThreadedStreamBuffer& GetQueue() { return m_Queue; }
    GfxDevice& GetRealDevice() const { return *m_Device; }

    // Starts the thread "ZeltoGfxDeviceWorker" at the highest engine
    // priority and returns once that thread holds the device (and, for the
    // process's real device, is recorded as its owner). Returns false
    // (nothing started, the calling thread keeps the device) when the
    // system refuses the thread.
    bool Startup();
    // Joins the thread (it must have been sent Quit) and hands the real
    // device to the calling thread. Only the device thread id is updated when
    // no thread was started.
    void Shutdown();
    bool IsStarted() const { return m_Thread != nullptr; }

    // Blocks until the worker signals the event once.
    void WaitForSignal() { m_Events[kEventReply].WaitForSignal(); }
    void WaitForPresent() { m_Events[kEventPresent].WaitForSignal(); }

    // CPU fences: see the header comment.
    uint32_t GetPassedCPUFence() const { return m_PassedCPUFence.load(std::memory_order_acquire); }
    bool IsCPUFencePassed(uint32_t fence) const { return static_cast<int32_t>(fence - GetPassedCPUFence()) <= 0; }
    void WaitOnCPUFence(uint32_t fence);
    // For tests of the wrap: call only while the worker is idle.
    void SetPassedCPUFenceForTesting(uint32_t fence) { m_PassedCPUFence.store(fence, std::memory_order_release); }

    // Whether the state objects in commands are the real device's own (the
    // client hands them out when the device creates them on any thread)
    // rather than the client's substitutes. Set by the client before
    // Startup, fixed afterwards.
    void SetRealStates(bool real) { m_RealStates = real; }
    bool HasRealStates() const { return m_RealStates; }

    // Runs a display list's commands on the calling thread, which must own
    // the real device (the direct path; the worker runs queued calls itself).
    void CallImmediate(ThreadedDisplayList& list);

    // GPU programs created for other threads. RequestGpuProgramsDequeue
    // (any thread) makes the worker drain the queue soon: at its next
    // command, or at once while it waits for bytes of the stream it reads.
    GfxCreateGpuProgramQueue& GetProgramQueue() { return m_ProgramQueue; }
    void RequestGpuProgramsDequeue();
    // Worker thread: drains the queue when a request is pending; clears the
    // interrupt of `queue` (may be null) afterwards.
    void ProcessGpuProgramsDequeue(ThreadedStreamBuffer* queue);
    // Worker thread: the stream now being read (the main queue, or a pooled
    // client's stream while it is replayed).
    void SetActiveCommandQueue(ThreadedStreamBuffer* queue);

    // The draw statistics of the real device as the last SynchronizeStats
    // command left them, copied into `out` (any thread).
    void GetLastFrameStats(GfxDeviceStats& out) const;

    // Times the worker woke from waiting for commands (for benchmarks).
    uint64_t GetWakeUpCount() const { return s_WakeUps.load(std::memory_order_relaxed); }

private:
    class Player;
    static void* ThreadMain(void* worker);
    static void OnSignal(void* worker, int event);
    static void OnReaderWait(bool waiting);
    static void GpuProgramsDequeueInterrupt(ThreadedStreamBuffer& queue);
    void Run();

    GfxDevice* m_Device;
    ThreadedStreamBuffer m_Queue;
    Semaphore m_Events[kEventCount];
    std::atomic<uint32_t> m_PassedCPUFence{ 0 };
    std::unique_ptr<Thread> m_Thread;
    GfxCreateGpuProgramQueue m_ProgramQueue;
    bool m_RealStates = false;
    // The active stream, with bit 0 set while a dequeue is requested.
    std::atomic<uintptr_t> m_ActiveQueue{ 0 };
    // The last frame's statistics: written by the worker, read by the client.
    mutable std::mutex m_StatsLock;
    GfxDeviceStats m_LastFrameStats;
    static std::atomic<uint64_t> s_WakeUps;
    // The worker whose thread runs (stream interrupts carry no user data).
    static std::atomic<GfxDeviceWorker*> s_Running;
};
