// The threaded client's asynchronous readbacks (ThreadedAsyncReadbackData.h).
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/ThreadedAsyncReadbackData.h"

namespace
{
    // Valid only for objects made by CreateAsyncReadbackData below, which makes this type.
    ThreadedAsyncReadbackData* Mirror(GfxAsyncReadbackData* data) { return static_cast<ThreadedAsyncReadbackData*>(data); }
}

// Returns a mirror object at once. Its `real` part is the device's own readback, set here on the
// direct route and by the creation command otherwise.
GfxAsyncReadbackData* GfxDeviceClient::CreateAsyncReadbackData()
{
    // A recording that makes, requests or deletes readbacks plays once only.
    MarkNotReusable();
    ThreadedAsyncReadbackData* data = ZELTO_NEW(ThreadedAsyncReadbackData, kMemGfxThread)();
    if (m_Serialize)
    {
        m_Writer->PutCommand(kGfxCmd_CreateAsyncReadbackData);
        m_Writer->PutPointer(data);
        m_Writer->Publish();
    }
    else
        data->real = m_Real->CreateAsyncReadbackData();
    return data;
}

void GfxDeviceClient::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    if (data == nullptr)
        return;
    MarkNotReusable();
    if (m_Serialize)
    {
        // The worker deletes the real object and then this one.
        m_Writer->PutCommand(kGfxCmd_DeleteAsyncReadbackData);
        m_Writer->PutPointer(data);
        m_Writer->Publish();
        return;
    }
    // On the direct route the device's object goes first, as only the mirror knows it.
    ThreadedAsyncReadbackData* mirror = Mirror(data);
    if (mirror->real != nullptr)
        m_Real->DeleteAsyncReadbackData(mirror->real);
    ZELTO_DELETE(mirror, kMemGfxThread);
}

void GfxDeviceClient::RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc)
{
    if (data == nullptr)
        return;
    MarkNotReusable();
    ThreadedAsyncReadbackData* mirror = Mirror(data);
    mirror->request = desc;
    if (!m_Serialize)
    {
        // Without a device object there is nothing to ask, and the mirror's status stays
        // unchanged.
        if (mirror->real == nullptr)
            return;
        m_Real->RequestAsyncReadbackData(mirror->real, desc);
        mirror->status.store(mirror->real->status.load(std::memory_order_acquire), std::memory_order_release);
        return;
    }
    // The number goes with the request and with every update sent for it, so an update still in
    // the stream carries the number of the request it was meant for.
    ++mirror->requestCount;
    m_Writer->PutCommand(kGfxCmd_RequestAsyncReadbackData);
    m_Writer->PutPointer(mirror);
    m_Writer->PutRecord(desc, 8);
    m_Writer->PutI32(mirror->requestCount);
    m_Writer->Publish();
    // Set without waiting for the worker. UpdateAsyncReadbackData sends a command only while it
    // finds this state.
    mirror->status.store(kGfxAsyncReadbackInProgress, std::memory_order_release);
}

void GfxDeviceClient::UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait)
{
    if (data == nullptr)
        return;
    ThreadedAsyncReadbackData* mirror = Mirror(data);
    if (!m_Serialize)
    {
        if (mirror->real == nullptr)
            return;
        m_Real->UpdateAsyncReadbackData(mirror->real, wait);
        mirror->status.store(mirror->real->status.load(std::memory_order_acquire), std::memory_order_release);
        return;
    }
    // The worker's result is taken first, so a readback that has already ended costs no further
    // command.
    mirror->TakeWorkerStatus();
    if (mirror->status.load(std::memory_order_acquire) != kGfxAsyncReadbackInProgress)
        return;
    // A wait that is not possible here ends the call without sending even a plain update.
    if (wait && !CanWaitForWorker("UpdateAsyncReadbackData"))
        return;
    m_Writer->PutCommand(kGfxCmd_UpdateAsyncReadbackData);
    m_Writer->PutPointer(mirror);
    m_Writer->PutBool(wait);
    m_Writer->PutI32(mirror->requestCount);
    m_Writer->Publish();
    // Without a wait, the outcome of this command is picked up by a later call.
    if (!wait)
        return;
    m_Worker->WaitForSignal();
    // Taken again after the signal, so the caller sees the status the worker left while this
    // thread waited.
    mirror->TakeWorkerStatus();
}
