// The threaded client's GPU program creation and its pooled clients.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/threaded/GfxCreateGpuProgramQueue.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"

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
