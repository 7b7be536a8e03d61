// The threaded client's asynchronous upload passes: written for the render
// worker, which drives the real device, or passed through.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/AsyncUploadManager.h"

void GfxDeviceClient::AsyncResourceUpload(int timeSliceMS, const AsyncUploadManagerSettings& settings)
{
    // Uploads change resources: a recording is not played again.
    MarkNotReusable();
    if (!m_Serialize)
    {
        m_Real->AsyncResourceUpload(timeSliceMS, settings);
        return;
    }
    m_Writer->PutCommand(kGfxCmd_AsyncResourceUpload);
    m_Writer->PutI32(timeSliceMS);
    m_Writer->PutRecord(settings, 4);
    m_Writer->Publish();
}

void GfxDeviceClient::SyncAsyncResourceUpload(AsyncFence fence, const AsyncUploadManagerSettings& settings)
{
    MarkNotReusable();
    if (!m_Serialize)
    {
        m_Real->SyncAsyncResourceUpload(fence, settings);
        return;
    }
    // The caller relies on the fence having completed when this returns.
    if (!CanWaitForWorker("SyncAsyncResourceUpload"))
        return;
    m_Writer->PutCommand(kGfxCmd_SyncAsyncResourceUpload);
    m_Writer->PutRecord(fence, 8);
    m_Writer->PutRecord(settings, 4);
    WritePublishAndWait();
}
