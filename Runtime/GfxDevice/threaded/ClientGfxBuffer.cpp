#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"

ClientGfxBuffer::~ClientGfxBuffer() { EndStaging(); }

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

void* ClientGfxBuffer::BeginStaging(uint64_t offset, uint64_t size)
{
    EndStaging();
    if (size == 0)
        return nullptr;
    m_Staging = ZELTO_MALLOC_ALIGNED_NULL(kMemGfxThread, static_cast<size_t>(size), 32);
    if (m_Staging == nullptr)
        return nullptr;
    m_StagingOffset = offset;
    m_StagingSize = size;
    return m_Staging;
}

void ClientGfxBuffer::EndStaging()
{
    if (m_Staging != nullptr)
        ZELTO_FREE(kMemGfxThread, m_Staging);
    m_Staging = nullptr;
    m_StagingOffset = 0;
    m_StagingSize = 0;
}

GfxBuffer* ResolveClientGfxBuffer(GfxBuffer* buffer, GfxDevice& device)
{
    if (ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer))
        return mirror->GetOrCreateReal(device);
    return buffer;
}
