/*
 * Replays the client's command stream on the real device from a thread of its own. Startup gives
 * up the device and starts the thread, whose Run takes it over and lets a Player read the main
 * queue until it reports a quit. Pooled clients' streams and display lists are played as nested
 * runs inside the same Player. Results return to the client through semaphores, an atomic fence
 * count and a statistics copy under a lock. Requests to drain the GPU program queue bypass the
 * stream: they are a bit in m_ActiveQueue, next to the address of the stream being read.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/threaded/ClientComputeHolders.h"
#include "Runtime/GfxDevice/threaded/ClientRayTracingHolders.h"
#include "Runtime/GfxDevice/threaded/ClientDeviceStates.h"
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/GfxDevice/threaded/ThreadedAsyncReadbackData.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBOCommands.h"
#include "Runtime/Threads/CurrentThread.h"

// Shared by all workers of the process, because the wait callback receives only a bool and cannot
// tell whose stream woke.
std::atomic<uint64_t> GfxDeviceWorker::s_WakeUps{ 0 };
std::atomic<GfxDeviceWorker*> GfxDeviceWorker::s_Running{ nullptr };

// The player of the worker thread: creates and resolves substitute states.
class GfxDeviceWorker::Player : public GfxCommandPlayer
{
public:
    Player(GfxDevice& device, GfxDeviceWorker& worker) : GfxCommandPlayer(device), m_Worker(worker) {}

protected:
    // Each case has to consume exactly the operands its command was written with, or the next
    // command would be read from the wrong place. An id without a case is offered to the compute
    // commands, then ray tracing, then the base player.
    GfxPlayResult HandleUnknownCommand(uint32_t id, GfxStreamReader& reader) override
    {
        GfxDevice& d = GetDevice();
        switch (id)
        {
        // The substitute's real state is filled in when this command plays. Stream order does the
        // rest: a command written later that names the substitute finds the state already created.
        case kGfxCmd_CreateBlendState:
            if (auto* s = reader.GetPointer<ClientDeviceBlendState>())
                s->real = d.CreateBlendState(s->desc);
            return kGfxPlayContinue;
        case kGfxCmd_CreateDepthState:
            if (auto* s = reader.GetPointer<ClientDeviceDepthState>())
                s->real = d.CreateDepthState(s->desc);
            return kGfxPlayContinue;
        case kGfxCmd_CreateStencilState:
            if (auto* s = reader.GetPointer<ClientDeviceStencilState>())
                s->real = d.CreateStencilState(s->desc);
            return kGfxPlayContinue;
        case kGfxCmd_CreateRasterState:
            if (auto* s = reader.GetPointer<ClientDeviceRasterState>())
                s->real = d.CreateRasterState(s->desc);
            return kGfxPlayContinue;
        case kGfxCmd_DynamicVBOReleaseChunk:
        case kGfxCmd_DynamicVBODrawChunk:
        case kGfxCmd_DynamicVBOCleanupBufferManager:
            PlayThreadedDynamicVBOCommand(id, reader, d);
            return kGfxPlayContinue;
        case kGfxCmd_CreateAsyncReadbackData:
            if (auto* data = reader.GetPointer<ThreadedAsyncReadbackData>())
                data->real = d.CreateAsyncReadbackData();
            return kGfxPlayContinue;
        case kGfxCmd_DeleteAsyncReadbackData:
            if (auto* data = reader.GetPointer<ThreadedAsyncReadbackData>())
            {
                // The real object is reachable through the substitute, so it goes first.
                if (data->real != nullptr)
                    d.DeleteAsyncReadbackData(data->real);
                ZELTO_DELETE(data, kMemGfxThread);
            }
            return kGfxPlayContinue;
        case kGfxCmd_RequestAsyncReadbackData:
        {
            auto* data = reader.GetPointer<ThreadedAsyncReadbackData>();
            const GfxAsyncReadbackRequestDesc desc = reader.GetRecord<GfxAsyncReadbackRequestDesc>(8);
            const int32_t request = reader.GetI32();
            // Tested only after all three operands have been read, so a null pointer still leaves
            // the reader at the next command.
            if (data == nullptr)
                return kGfxPlayContinue;
            if (data->real != nullptr)
                d.RequestAsyncReadbackData(data->real, desc);
            // Acknowledged even when there is no real object, so the request number does not stay
            // outstanding.
            data->Acknowledge(request);
            return kGfxPlayContinue;
        }
        case kGfxCmd_UpdateAsyncReadbackData:
        {
            auto* data = reader.GetPointer<ThreadedAsyncReadbackData>();
            const bool wait = reader.GetBool();
            const int32_t request = reader.GetI32();
            if (data != nullptr)
            {
                if (data->real != nullptr)
                    d.UpdateAsyncReadbackData(data->real, wait);
                data->Acknowledge(request);
            }
            // Signalled even for null data, since the client blocks on this event when it asked to
            // wait.
            if (wait)
                Signal(kEventReply);
            return kGfxPlayContinue;
        }
        case kGfxCmd_DequeueGpuPrograms:
            // Clears a pending request first, so it does not cause another drain later; the next
            // line drains whether or not there was a request. Null means that no stream's
            // interrupt is touched.
            m_Worker.ProcessGpuProgramsDequeue(nullptr);
            m_Worker.GetProgramQueue().DequeueAll(d);
            return kGfxPlayContinue;
        case kGfxCmd_ExecuteCommandStream:
        {
            ThreadedStreamBuffer* stream = reader.GetPointer<ThreadedStreamBuffer>();
            if (stream == nullptr)
                return kGfxPlayContinue;
            // Runs the pooled stream to its end; it ends with the release of
            // its client, done once nothing reads the stream any more.
            ThreadedStreamBuffer* previous = &reader.GetStream();
            // Requests to drain the program queue must wake the stream that is really being read.
            // The outer stream is put back right after the inner run.
            m_Worker.SetActiveCommandQueue(stream);
            GfxStreamReader inner(*stream);
            const GfxPlayResult result = PlayUntilEnd(inner);
            m_Worker.SetActiveCommandQueue(previous);
            if (GfxDeviceClient* client = m_PendingRelease)
            {
                // Cleared before the release, so a later pooled stream cannot release the same
                // client again. By now the active queue no longer names the client's stream.
                m_PendingRelease = nullptr;
                GetGfxDeviceClientPool().ReleaseClientDevice(client);
            }
            // A quit inside the pooled stream has to reach Run's loop; any other end concerns the
            // inner run only.
            return result == kGfxPlayQuit ? kGfxPlayQuit : kGfxPlayContinue;
        }
        case kGfxCmd_ExecuteAsync:
            PlayExecuteAsync(reader, d);
            return kGfxPlayContinue;
        case kGfxCmd_ReleasePooledClient:
            // Only noted here, because the inner reader still stands in this client's stream.
            // Ending the run leads back to the kGfxCmd_ExecuteCommandStream case, which does the
            // release.
            m_PendingRelease = reader.GetPointer<GfxDeviceClient>();
            return kGfxPlayEndOfStream;
        case kGfxCmd_SetShadersMainThread:
            PlaySetShaders(reader);
            return kGfxPlayContinue;
        case kGfxCmd_CallDisplayList:
        {
            ThreadedDisplayList* list = reader.GetPointer<ThreadedDisplayList>();
            if (list == nullptr)
                return kGfxPlayContinue;
            // Reads the values PlayDisplayList wrote behind the pointer and puts them into the
            // list. Patch and run follow each other directly, so two queued calls of one list each
            // run with their own values.
            list->GetData().Patch(reader);
            RunDisplayList(*list);
            // The reference the client took for this call.
            list->Release();
            return kGfxPlayContinue;
        }
        default:
        {
            // Set by the two helpers when the client waits for the command; the signal follows
            // once the command has run.
            bool reply = false;
            if (PlayClientComputeCommand(id, reader, d, reply) || PlayClientRayTracingCommand(id, reader, d, reply))
            {
                if (reply)
                    Signal(kEventReply);
                return kGfxPlayContinue;
            }
            return GfxCommandPlayer::HandleUnknownCommand(id, reader);
        }
        }
    }

public:
    // Plays the list's bytes through this player; the list's end command
    // ends the inner run only.
    void RunDisplayList(ThreadedDisplayList& list)
    {
        // The list's bytes get a reader of their own, so the caller's reader keeps its place
        // behind the call's parameters.
        ThreadedStreamBuffer view(list.GetData().GetBytes(), list.GetData().GetSize());
        GfxStreamReader inner(view);
        PlayUntilEnd(inner);
    }

private:
    // Mode 4's graphics jobs: the real device records them on its own job
    // path, starting from the client's context; then the references the
    // client took for the hand-over go.
    void PlayExecuteAsync(GfxStreamReader& reader, GfxDevice& d)
    {
        const int32_t written = reader.GetI32();
        const auto func = reinterpret_cast<GfxDeviceAsyncCommand::Func>(reader.GetRecord<uintptr_t>(8));
        auto* arg = reader.GetPointer<GfxDeviceAsyncCommand::Arg>();
        const JobFence dependency = reader.GetRecord<JobFence>(8);
        GfxContextData* context = reader.GetPointer<GfxContextData>();
        const bool sRGBWrite = reader.GetBool();
        // A negative count is taken as zero: with -3 no scratch pointers are read and the device
        // is called with 0.
        const int count = written > 0 ? written : 0;
        // Copied out of the stream: the device may keep reading the list
        // after the stream has moved on.
        dynamic_array<GfxDeviceAsyncCommand::ArgScratch*> scratches(kMemTempAlloc);
        scratches.resize_uninitialized(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            scratches[i] = reader.GetPointer<GfxDeviceAsyncCommand::ArgScratch>();
        d.ApplyContextData(context);
        // The worker owns the context block and frees it here, before the jobs are started, so
        // ApplyContextData must not keep the pointer.
        if (context != nullptr)
            ZELTO_DELETE(context, kMemGfxThread);
        // Comes after the context, so this value is the one in force when the jobs start.
        d.SetSRGBWrite(sRGBWrite);
        d.ExecuteAsync(count, func, scratches.data(), arg, dependency);
        // The headers are handed to ExecuteAsync before the client's references to them are
        // dropped.
        for (int i = 0; i < count; ++i)
            d.ReleaseAsyncCommandHeader(scratches[i]);
        d.ReleaseAsyncCommandHeader(const_cast<GfxDeviceAsyncCommand::Arg*>(arg));
    }

    // Counterpart of the client's SetShaders. All programs are read first, since they decide which
    // stages have a size and data further on.
    void PlaySetShaders(GfxStreamReader& reader)
    {
        GpuProgram* programs[kShaderTypeCount] = {};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        const uint8_t* buffers[kShaderTypeCount] = {};
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
            programs[stage] = reader.GetPointer<GpuProgram>();
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
            params[stage] = reader.GetPointer<const GpuProgramParameters>();
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            if (programs[stage] == nullptr)
                continue;
            const uint32_t size = reader.GetU32();
            // The pointer is passed on without a copy here, and stages without a program keep
            // null.
            buffers[stage] = static_cast<const uint8_t*>(reader.GetBytes(size, 4));
        }
        GfxDevice& d = GetDevice();
        // Guards the downcast. The operands are consumed by this point, so a device that is not
        // threadable still leaves the stream in step.
        if (d.IsThreadable())
            static_cast<GfxThreadableDevice&>(d).SetShadersThreadable(programs, params, buffers);
        // The transform-changed bits stay for the draw (see the client's
        // SetShaders).
    }

protected:
    GfxDeviceWorker& m_Worker;
    // Set while a pooled stream plays its release command and taken by the case that started that
    // stream; null the rest of the time.
    GfxDeviceClient* m_PendingRelease = nullptr;
    // Commands name the client's substitutes, or the real states where the
    // client hands those out; null stays null.
    template<class Mirror, class State>
    const State* RealState(const State* s) const
    {
        // The cast is unchecked: HasRealStates alone decides whether the pointer is a substitute,
        // so the flag must agree with what the client puts into its commands.
        return s == nullptr || m_Worker.HasRealStates() ? s : reinterpret_cast<const Mirror*>(s)->real;
    }
    const DeviceBlendState* RealBlendState(const DeviceBlendState* s) override { return RealState<ClientDeviceBlendState>(s); }
    const DeviceDepthState* RealDepthState(const DeviceDepthState* s) override { return RealState<ClientDeviceDepthState>(s); }
    const DeviceStencilState* RealStencilState(const DeviceStencilState* s) override { return RealState<ClientDeviceStencilState>(s); }
    const DeviceRasterState* RealRasterState(const DeviceRasterState* s) override { return RealState<ClientDeviceRasterState>(s); }
    // Buffer substitutes get their real buffer the first time a command
    // names them; a deletion frees the substitute after the real buffer.
    GfxBuffer* RealBuffer(GfxBuffer* buffer) override { return ResolveClientGfxBuffer(buffer, GetDevice()); }
    // Compute programs in commands are the client's holders.
    ComputeProgramHandle RealComputeProgram(uintptr_t word) override
    {
        // The word is the address of a holder; zero gives an empty handle.
        const ClientComputeProgramHolder* holder = reinterpret_cast<const ClientComputeProgramHolder*>(word);
        return holder != nullptr ? holder->real : ComputeProgramHandle();
    }
    void PlayDeleteBuffer(GfxBuffer* buffer) override
    {
        // The cast tells a substitute from a real buffer. Null fails it as well and is passed to
        // the device's DeleteBuffer.
        ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer);
        if (mirror == nullptr)
        {
            GetDevice().DeleteBuffer(buffer);
            return;
        }
        mirror->DeleteReal(GetDevice());
        ZELTO_DELETE(mirror, kMemGfxThread);
    }
    void PlaySynchronizeStats() override
    {
        GfxDeviceStats& live = GetDevice().GetFrameStats();
        // Done before taking the lock: the live block is kept by this thread, and only the copy in
        // m_LastFrameStats is shared with the client.
        live.AccumulateUsedTextureUsage();
        std::lock_guard<std::mutex> lock(m_Worker.m_StatsLock);
        m_Worker.m_LastFrameStats.CopyAllDrawStats(live);
    }
};

GfxDeviceWorker::GfxDeviceWorker(GfxDevice& realDevice, size_t queueSize)
    : m_Device(&realDevice)
    , m_Queue(ThreadedStreamBuffer::kModeThreaded, queueSize, kMemGfxThread)
{
    m_Queue.SetReaderWaitCallback(&GfxDeviceWorker::OnReaderWait);
    // Event 1 is created signalled once and not used otherwise.
    m_Events[kEventUnused].Signal();
}

// The join in Shutdown ends only when Run leaves its loop, so Quit must already be in the queue.
GfxDeviceWorker::~GfxDeviceWorker()
{
    if (m_Thread != nullptr)
        Shutdown();
}

bool GfxDeviceWorker::Startup()
{
    if (m_Thread != nullptr)
        return true;
    std::unique_ptr<Thread> thread(new Thread());
    thread->SetName("ZeltoGfxDeviceWorker");
    thread->SetPriority(kHighestThreadPriority);
    thread->SetTempAllocatorSize(256 * 1024);
    // Given up before the thread starts, because Run acquires it there. If the thread cannot be
    // started, the caller takes it back.
    m_Device->ReleaseThreadOwnership();
    if (!thread->Run(&GfxDeviceWorker::ThreadMain, this))
    {
        m_Device->AcquireThreadOwnership();
        return false;
    }
    m_Thread = std::move(thread);
    s_Running.store(this, std::memory_order_release);
    // Back only once the thread holds the device: until then the calling
    // thread would still count as its owner and might touch its context.
    m_Events[kEventReply].WaitForSignal();
    return true;
}

void GfxDeviceWorker::Shutdown()
{
    if (m_Thread != nullptr)
    {
        m_Thread->WaitForExit(true);
        m_Thread.reset();
        // The exchange clears s_Running only if it still names this worker, so the entry of
        // another worker started later survives. A local is needed because a failed exchange
        // overwrites it with the value found.
        GfxDeviceWorker* self = this;
        s_Running.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    // After the join, so the device changes threads only when the worker has stopped using it.
    m_Device->UpdateDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
    RecordRealGfxDeviceOwner(*m_Device);
}

void GfxDeviceWorker::GetLastFrameStats(GfxDeviceStats& out) const
{
    std::lock_guard<std::mutex> lock(m_StatsLock);
    out.CopyAllDrawStats(m_LastFrameStats);
}

// The fence test takes a signed difference, which survives the wrap. With 0xFFFFFFFF passed, fence
// 1 gives 2 and is still awaited; with 1 passed, fence 0xFFFFFFFF gives -2 and counts as passed. A
// wake-up may belong to an earlier fence, hence the loop.
void GfxDeviceWorker::WaitOnCPUFence(uint32_t fence)
{
    // Every passed fence signals event 2 once; re-check after each wake-up.
    while (!IsCPUFencePassed(fence))
        m_Events[kEventCPUFence].WaitForSignal();
}

void* GfxDeviceWorker::ThreadMain(void* worker)
{
    static_cast<GfxDeviceWorker*>(worker)->Run();
    return nullptr;
}

void GfxDeviceWorker::OnSignal(void* user, int event)
{
    GfxDeviceWorker& self = *static_cast<GfxDeviceWorker*>(user);
    if (event == kEventCPUFence)
    {
        // A plain load and store are enough because the worker is the one that advances the count.
        // After 0xFFFFFFFF the sum is 0, which is replaced by 1.
        uint32_t next = self.m_PassedCPUFence.load(std::memory_order_relaxed) + 1;
        if (next == 0)
            next = 1;
        // Stored before the semaphore is signalled. The other way round, a woken waiter could read
        // the old count and sleep again with no further signal to come.
        self.m_PassedCPUFence.store(next, std::memory_order_release);
    }
    if (event >= 0 && event < kEventCount)
        self.m_Events[event].Signal();
}

// Uses a player of its own, so nothing is shared with the one in Run. The list is finished when
// this returns.
void GfxDeviceWorker::CallImmediate(ThreadedDisplayList& list)
{
    Player player(*m_Device, *this);
    player.RunDisplayList(list);
}

void GfxDeviceWorker::RequestGpuProgramsDequeue()
{
    // Sets the request bit and fetches the active stream in one step. Bit 0 is free for this
    // because the address of a stream is aligned.
    const uintptr_t word = m_ActiveQueue.fetch_or(1, std::memory_order_acq_rel);
    // With no active stream yet, the bit simply stays set, and SetActiveCommandQueue acts on it
    // later.
    if (auto* queue = reinterpret_cast<ThreadedStreamBuffer*>(word & ~uintptr_t(1)))
    {
        // Installed before the wake-up, so the woken reader finds it.
        queue->SetConsumerInterruptCallback(&GfxDeviceWorker::GpuProgramsDequeueInterrupt);
        queue->WakeConsumerThread();
    }
}

void GfxDeviceWorker::ProcessGpuProgramsDequeue(ThreadedStreamBuffer* queue)
{
    // The bit is cleared before the drain, so a request arriving during it sets the bit anew
    // instead of being lost. Several requests made before this point lead to one drain.
    if ((m_ActiveQueue.fetch_and(~uintptr_t(1), std::memory_order_acq_rel) & 1) != 0)
        m_ProgramQueue.DequeueAll(*m_Device);
    if (queue != nullptr)
        queue->SetConsumerInterruptCallback(nullptr);
}

void GfxDeviceWorker::SetActiveCommandQueue(ThreadedStreamBuffer* queue)
{
    uintptr_t word = m_ActiveQueue.load(std::memory_order_acquire);
    if (auto* previous = reinterpret_cast<ThreadedStreamBuffer*>(word & ~uintptr_t(1)))
        previous->SetConsumerInterruptCallback(nullptr);
    // Swaps the address but carries bit 0 over. With 0x1001 stored and a new stream at 0x2000, the
    // word becomes 0x2001. A failed exchange reloads the word, so a request made since the first
    // load is kept too.
    while (!m_ActiveQueue.compare_exchange_weak(word, reinterpret_cast<uintptr_t>(queue) | (word & 1), std::memory_order_acq_rel))
    {
    }
    // A request made meanwhile must reach the stream now read.
    if ((word & 1) != 0)
        RequestGpuProgramsDequeue();
}

void GfxDeviceWorker::GpuProgramsDequeueInterrupt(ThreadedStreamBuffer& queue)
{
    if (GfxDeviceWorker* worker = s_Running.load(std::memory_order_acquire))
        worker->ProcessGpuProgramsDequeue(&queue);
}

void GfxDeviceWorker::OnReaderWait(bool waiting)
{
    // Counted at the end of a wait only, so one wait adds one. The count orders no other data, so
    // relaxed access is enough.
    if (!waiting)
        s_WakeUps.fetch_add(1, std::memory_order_relaxed);
}

void GfxDeviceWorker::Run()
{
    // Engine code the real device calls on this thread asks for the
    // thread's device: the real one.
    SetThreadedGfxDevice(m_Device);
    // Ownership must be taken before the reply is signalled, as that signal lets Startup return.
    m_Device->AcquireThreadOwnership();
    RecordRealGfxDeviceOwner(*m_Device);
    m_Events[kEventReply].Signal();
    GfxStreamReader reader(m_Queue);
    Player player(*m_Device, *this);
    // Also picks up a request that was made before the thread had a stream to read.
    SetActiveCommandQueue(&m_Queue);
    // Must be set before the first command is played, since fence counts and replies reach the
    // client through OnSignal.
    player.SetReplyHandler(&GfxDeviceWorker::OnSignal, this);
    // An end-of-stream command in the main queue ends only an inner run.
    while (player.PlayUntilEnd(reader) != kGfxPlayQuit)
    {
    }
    // The device goes back to whoever takes it next (the client's thread):
    // an API context still current on this ending thread could not be made
    // current anywhere else.
    if (!player.HasHandedDeviceOver())
        m_Device->ReleaseThreadOwnership();
    // Cleared last, since device code run by the release above may still ask for the thread's
    // device.
    SetThreadedGfxDevice(nullptr);
}
