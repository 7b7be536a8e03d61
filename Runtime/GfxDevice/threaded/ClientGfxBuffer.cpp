/*
 * Allocates the real buffer behind a substitute on first request and reuses it from then on; after
 * DeleteReal the pointer is null, so another request would allocate afresh.
 */
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"

#include "Runtime/GfxDevice/GfxDevice.h"

GfxBuffer* ClientGfxBuffer::GetOrCreateReal(GfxDevice& device)
{
    if (m_Real == nullptr)
        m_Real = device.AllocateBufferInternal(m_Desc);
    return m_Real;
}

void ClientGfxBuffer::DeleteReal(GfxDevice& device)
{
    if (m_Real != nullptr)
        device.DeleteBuffer(m_Real);
    m_Real = nullptr;
}

GfxBuffer* ResolveClientGfxBuffer(GfxBuffer* buffer, GfxDevice& device)
{
    if (ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer))
        return mirror->GetOrCreateReal(device);
    return buffer;
}
