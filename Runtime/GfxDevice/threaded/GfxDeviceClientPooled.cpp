// The threaded client's GPU program creation and its pooled clients.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/threaded/GfxCreateGpuProgramQueue.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <type_traits>

GpuProgram* GfxDeviceClient::CreateGpuProgram(ShaderGpuProgramType type, const dynamic_array<uint8_t>& source, CreateGpuProgramOutput& output)
{
    if (!m_Threaded || m_OwnershipCount > 0)
        return m_Real->CreateGpuProgram(type, source, output);

    GfxCreateGpuProgramQueue::Command command(type, source, output);
    m_Worker->GetProgramQueue().Enqueue(command);
    // Into this client's queue even while a list is being recorded: the
    // request is served now, not when the list plays.
    m_Writer->SetStream(*m_Contexts[0].stream);
    m_Writer->PutCommand(kGfxCmd_DequeueGpuPrograms);
    m_Writer->Publish();
    m_Writer->SetStream(*m_CurrentContext->stream);
    // The worker may be reading another stream (a pooled client's that its
    // job has not written yet): it drains the queue while it waits.
    m_Worker->RequestGpuProgramsDequeue();
    command.done.WaitForSignal();
    return command.result;
}

void GfxDeviceClient::DestroyGpuProgram(const GpuProgram* program)
{
    if (!m_Threaded || m_OwnershipCount > 0)
    {
        m_Real->DestroyGpuProgram(program);
        return;
    }
    MarkNotReusable();
    m_Writer->DestroyGpuProgram(program);
    m_Writer->Publish();
}

GfxDevice* GfxDeviceClient::GetPreparedThreadedDeviceClient()
{
    if (!CanGetPreparedThreadedDeviceClient())
        return GfxDevice::GetPreparedThreadedDeviceClient();
    GfxDeviceClient* pooled = GetGfxDeviceClientPool().ReserveClientDevice(*m_Worker);
    pooled->CopyContextDataFrom(this);
    m_Writer->PutCommand(kGfxCmd_ExecuteCommandStream);
    m_Writer->PutPointer(pooled->m_PooledStream.get());
    RestoreCommandQueueValues();
    m_Writer->Publish();
    return pooled;
}

void GfxDeviceClient::BeginPooledStream()
{
    if (!m_Pooled)
        return;
    m_PooledStream->SetReadOnly(false);
    RestoreCommandQueueValues();
}

void GfxDeviceClient::EndPooledStream()
{
    if (!m_Pooled)
        return;
    m_Writer->PutCommand(kGfxCmd_ReleasePooledClient);
    m_Writer->PutPointer(this);
    // Read-only before the last publish: once the worker has seen the
    // release it resets the stream, and this thread must not touch it then.
    m_PooledStream->SetReadOnly(true);
    m_Writer->Publish();
}

void GfxDeviceClient::RestoreCommandQueueValues()
{
    float factor = 0.0f;
    float units = 0.0f;
    GetGlobalDepthBias(factor, units);
    m_Writer->SetInvertProjectionMatrix(GetInvertProjectionMatrix());
    m_Writer->SetUserBackfaceMode(GetUserBackfaceMode());
    m_Writer->SetForceCullMode(GetForceCullMode());
    m_Writer->SetGlobalDepthBias(factor, units);
    m_Writer->SetSRGBWrite(m_SRGBWrite);
}

void GfxDeviceClient::ResetPooledStream()
{
    if (!m_Pooled)
        return;
    m_PooledStream->ResetBlockAllocating();
    m_PooledStream->SetReadOnly(true);
    m_PooledStream->SetConsumerInterruptCallback(nullptr);
}

void GfxDeviceClient::ExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches,
                                   const GfxDeviceAsyncCommand::Arg* arg, const JobFence& dependency)
{
    if (m_Serialize && !m_Pooled && m_RecordingDepth == 0 && g_GfxThreadingMode == kGfxThreadingModeNativeJobs && HandsNativeJobsOver() && func != nullptr &&
        scratches != nullptr && count > 0)
    {
        SendExecuteAsync(count, func, scratches, arg, dependency);
        return;
    }
    if (!m_Serialize || m_Pooled || g_GfxThreadingMode != kGfxThreadingModeLegacyJobs || func == nullptr || scratches == nullptr)
    {
        GfxDevice::ExecuteAsync(count, func, scratches, arg, dependency);
        return;
    }
    {
        // Kicks the scheduled jobs when it goes, after every stream is in
        // the queue.
        JobBatchDispatcher dispatcher;
        for (int i = 0; i < count; ++i)
        {
            GfxDeviceAsyncCommand::ArgScratch* scratch = scratches[i];
            if (scratch == nullptr)
                continue;
            GfxDeviceAsyncCommand* command = ZELTO_NEW(GfxDeviceAsyncCommand, kMemTempJobAlloc)();
            command->func = func;
            command->scratch = scratch;
            command->arg = arg;
            GfxDeviceClient* pooled = GetGfxDeviceClientPool().ReserveClientDevice(*m_Worker);
            pooled->CopyContextDataFrom(this);
            // The job's references, dropped when it ends.
            if (arg != nullptr)
                arg->AddRef();
            scratch->AddRef();
            scratch->device = pooled;
            m_Writer->PutCommand(kGfxCmd_ExecuteCommandStream);
            m_Writer->PutPointer(pooled->m_PooledStream.get());
            ScheduleAsyncJob(&GfxDeviceClient::ExecuteAsyncSetup, command, dependency, dispatcher);
        }
        RestoreCommandQueueValues();
    }
    m_Writer->Publish();
}

bool GfxDeviceClient::HandsNativeJobsOver() const
{
    // The caps flag keeps native jobs on the client's base paths. The jobs
    // draw on the real device's threads with the buffers this client handed
    // out: substitutes would reach the real device unresolved.
    return m_RealResources && !GetGraphicsCaps().limitNativeGraphicsJobsToOne;
}

void GfxDeviceClient::SendExecuteAsync(int count, GfxDeviceAsyncCommand::Func func, GfxDeviceAsyncCommand::ArgScratch** scratches,
                                       const GfxDeviceAsyncCommand::Arg* arg, const JobFence& dependency)
{
    static_assert(std::is_trivially_copyable<JobFence>::value, "the fence is copied through the command stream");
    // The worker drops these once the real device has taken the jobs: until
    // then nothing on this side may free the records.
    if (arg != nullptr)
        arg->AddRef();
    for (int i = 0; i < count; ++i)
        if (scratches[i] != nullptr)
            scratches[i]->AddRef();
    // The snapshot goes by pointer (the worker frees it): its built-in block
    // has an identity of its own that a byte copy would duplicate.
    GfxContextData* context = ZELTO_NEW(GfxContextData, kMemGfxThread)();
    StoreContextData(context);
    m_Writer->PutCommand(kGfxCmd_ExecuteAsync);
    m_Writer->PutI32(count);
    m_Writer->PutPointer(reinterpret_cast<const void*>(func));
    m_Writer->PutPointer(arg);
    m_Writer->PutRecord(dependency, 8);
    m_Writer->PutPointer(context);
    m_Writer->PutBool(m_SRGBWrite);
    for (int i = 0; i < count; ++i)
        m_Writer->PutPointer(scratches[i]);
    m_Writer->Publish();
}

void GfxDeviceClient::EndAsyncJobFrame()
{
    const bool nativeJobs = g_GfxThreadingMode == kGfxThreadingModeNativeJobs || g_GfxThreadingMode == kGfxThreadingModeNativeJobsWithoutRenderThread;
    if (!nativeJobs || m_Pooled || !HandsNativeJobsOver())
    {
        GfxDevice::EndAsyncJobFrame();
        return;
    }
    if (m_Serialize)
    {
        // Into the played queue even while a list is being recorded: the
        // jobs end now, not when the list plays.
        m_Writer->SetStream(*m_Contexts[0].stream);
        m_Writer->EndAsyncJobFrame();
        const uint32_t fence = InsertCPUFence();
        m_Writer->SetStream(*m_CurrentContext->stream);
        WaitOnCPUFence(fence);
        return;
    }
    if (!m_Serialize)
        m_Real->EndAsyncJobFrame();
}

void GfxDeviceClient::ExecuteAsyncSetup(GfxDeviceAsyncCommand* command)
{
    ExecuteAsyncScopedDispatcher dispatcher(command != nullptr && command->scratch != nullptr ? command->scratch->device : nullptr, command);
}

ExecuteAsyncScopedDispatcher::ExecuteAsyncScopedDispatcher(GfxDevice* device, GfxDeviceAsyncCommand* command)
    : m_Command(command)
{
    GfxDeviceClient* client = device != nullptr && device->IsThreadedClient() ? static_cast<GfxDeviceClient*>(device) : nullptr;
    if (client != nullptr && client->IsSerializing())
    {
        m_Client = client;
        m_PreviousDevice = GetThreadedGfxDevice();
        SetThreadedGfxDevice(client);
        client->BeginPooledStream();
    }
    if (command != nullptr && command->func != nullptr)
    {
        command->func(command->scratch, command->arg);
        if (m_Client != nullptr && command->scratch != nullptr)
            command->scratch->ThreadedCleanup();
    }
}

ExecuteAsyncScopedDispatcher::~ExecuteAsyncScopedDispatcher()
{
    if (m_Client == nullptr)
        return;
    if (m_Command != nullptr)
    {
        if (m_Command->scratch != nullptr)
        {
            m_Command->scratch->device = nullptr;
            m_Client->GfxDevice::ReleaseAsyncCommandHeader(m_Command->scratch);
        }
        m_Client->GfxDevice::ReleaseAsyncCommandHeader(const_cast<GfxDeviceAsyncCommand::Arg*>(m_Command->arg));
    }
    m_Client->EndPooledStream();
    SetThreadedGfxDevice(m_PreviousDevice);
    if (m_Command != nullptr)
        ZELTO_DELETE(m_Command, kMemTempJobAlloc);
}
