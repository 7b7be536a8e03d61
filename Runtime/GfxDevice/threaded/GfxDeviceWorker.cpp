#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/threaded/ClientDeviceStates.h"
#include "Runtime/Threads/CurrentThread.h"

std::atomic<uint64_t> GfxDeviceWorker::s_WakeUps{ 0 };

// The player of the worker thread: creates and resolves substitute states.
class GfxDeviceWorker::Player : public GfxCommandPlayer
{
public:
    explicit Player(GfxDevice& device) : GfxCommandPlayer(device) {}

protected:
    GfxPlayResult HandleUnknownCommand(uint32_t id, GfxStreamReader& reader) override
    {
        GfxDevice& d = GetDevice();
        switch (id)
        {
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
        default:
            return GfxCommandPlayer::HandleUnknownCommand(id, reader);
        }
    }
    // Commands name the client's substitutes; null stays null.
    const DeviceBlendState* RealBlendState(const DeviceBlendState* s) override { return s ? reinterpret_cast<const ClientDeviceBlendState*>(s)->real : nullptr; }
    const DeviceDepthState* RealDepthState(const DeviceDepthState* s) override { return s ? reinterpret_cast<const ClientDeviceDepthState*>(s)->real : nullptr; }
    const DeviceStencilState* RealStencilState(const DeviceStencilState* s) override { return s ? reinterpret_cast<const ClientDeviceStencilState*>(s)->real : nullptr; }
    const DeviceRasterState* RealRasterState(const DeviceRasterState* s) override { return s ? reinterpret_cast<const ClientDeviceRasterState*>(s)->real : nullptr; }
};

GfxDeviceWorker::GfxDeviceWorker(GfxDevice& realDevice, size_t queueSize)
    : m_Device(&realDevice)
    , m_Queue(ThreadedStreamBuffer::kModeThreaded, queueSize, kMemGfxThread)
{
    m_Queue.SetReaderWaitCallback(&GfxDeviceWorker::OnReaderWait);
    // Event 1 is created signalled once and not used otherwise.
    m_Events[kEventUnused].Signal();
}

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
    m_Device->ReleaseThreadOwnership();
    if (!thread->Run(&GfxDeviceWorker::ThreadMain, this))
    {
        m_Device->AcquireThreadOwnership();
        return false;
    }
    m_Thread = std::move(thread);
    return true;
}

void GfxDeviceWorker::Shutdown()
{
    if (m_Thread != nullptr)
    {
        m_Thread->WaitForExit(true);
        m_Thread.reset();
    }
    m_Device->UpdateDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
}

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
        uint32_t next = self.m_PassedCPUFence.load(std::memory_order_relaxed) + 1;
        if (next == 0)
            next = 1;
        self.m_PassedCPUFence.store(next, std::memory_order_release);
    }
    if (event >= 0 && event < kEventCount)
        self.m_Events[event].Signal();
}

void GfxDeviceWorker::OnReaderWait(bool waiting)
{
    if (!waiting)
        s_WakeUps.fetch_add(1, std::memory_order_relaxed);
}

void GfxDeviceWorker::Run()
{
    m_Device->AcquireThreadOwnership();
    GfxStreamReader reader(m_Queue);
    Player player(*m_Device);
    player.SetReplyHandler(&GfxDeviceWorker::OnSignal, this);
    // An end-of-stream command in the main queue ends only an inner run.
    while (player.PlayUntilEnd(reader) != kGfxPlayQuit)
    {
    }
}
