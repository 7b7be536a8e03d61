// The threaded client's buffers: the real device's buffers allocated on the
// calling thread where the device allows it, substitutes otherwise (their
// real buffers are allocated by the thread that drives the real device),
// staged writes, range checks, and the draws and compute operations that
// name buffers.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/GfxDevice/threaded/ResolvedBufferList.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

GfxBuffer* GfxDeviceClient::RealBuffer(GfxBuffer* buffer) { return ResolveClientGfxBuffer(buffer, *m_Real); }

GfxBuffer* GfxDeviceClient::AllocateBufferInternal(const GfxBufferDesc& desc)
{
    // A device that makes buffers on any thread makes this one now: what
    // the caller draws with (jobs on the real device's threads included) is
    // then the real buffer. Its initialisation and writes are written like
    // any others, so they reach the device in order.
    if (m_RealResources)
        return m_Real->AllocateBufferInternal(desc);
    // The substitute now; the real buffer when the thread driving the real
    // device first meets it (at once when passing through).
    ClientGfxBuffer* buffer = ZELTO_NEW(ClientGfxBuffer, kMemGfxThread)(desc);
    if (!m_Serialize)
        buffer->GetOrCreateReal(*m_Real);
    return buffer;
}

void GfxDeviceClient::InitializeBufferInternal(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    if (m_Serialize)
        m_Writer->InitializeBufferInternal(buffer, data, buffer != nullptr ? buffer->GetDesc().size : 0, flags);
    else
        m_Real->InitializeBufferInternal(RealBuffer(buffer), data, flags);
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, const void* data, GfxUpdateBufferFlags flags)
{
    if (m_Serialize)
        m_Writer->UpdateBuffer(buffer, data, buffer != nullptr ? buffer->GetDesc().size : 0, flags);
    else
        m_Real->UpdateBuffer(RealBuffer(buffer), data, flags);
}

GfxDeviceClient::StagedBufferWrite* GfxDeviceClient::FindStagedWrite(const GfxBuffer* buffer)
{
    for (StagedBufferWrite& write : m_StagedWrites)
        if (write.buffer == buffer)
            return &write;
    return nullptr;
}

void* GfxDeviceClient::BeginStagedWrite(const GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    EndStagedWrite(buffer);
    if (size == 0)
        return nullptr;
    void* memory = ZELTO_MALLOC_ALIGNED_NULL(kMemGfxThread, static_cast<size_t>(size), 32);
    if (memory == nullptr)
        return nullptr;
    m_StagedWrites.push_back(StagedBufferWrite{ buffer, memory, offset, size });
    return memory;
}

void GfxDeviceClient::EndStagedWrite(const GfxBuffer* buffer)
{
    for (size_t i = 0; i < m_StagedWrites.size(); ++i)
    {
        if (m_StagedWrites[i].buffer != buffer)
            continue;
        ZELTO_FREE(kMemGfxThread, m_StagedWrites[i].memory);
        m_StagedWrites[i] = m_StagedWrites.back();
        m_StagedWrites.pop_back();
        return;
    }
}

void GfxDeviceClient::DropStagedWrites()
{
    for (StagedBufferWrite& write : m_StagedWrites)
        ZELTO_FREE(kMemGfxThread, write.memory);
    m_StagedWrites.clear();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (!m_Serialize)
        return m_Real->BeginBufferWrite(RealBuffer(buffer), offset, size);
    if (buffer == nullptr)
        return nullptr;
    // Substitutes are all this client's buffers then: any other one was made
    // elsewhere and cannot be written through this client's queue.
    if (!m_RealResources && dynamic_cast<ClientGfxBuffer*>(buffer) == nullptr)
    {
        ErrorString("BeginBufferWrite: the buffer was not made by this device");
        return nullptr;
    }
    // Staged on the client; the bytes travel with EndBufferWrite. Offset and
    // size 0 stage the whole buffer.
    const uint64_t bufferSize = buffer->GetBufferSize();
    if (offset == 0 && size == 0)
        size = static_cast<size_t>(bufferSize);
    if (bufferSize < offset || bufferSize < size || bufferSize < uint64_t(offset) + size)
    {
        ErrorString("Illegal offset/size in BeginBufferWrite()");
        return nullptr;
    }
    return BeginStagedWrite(buffer, offset, size);
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    StagedBufferWrite* staged = buffer != nullptr ? FindStagedWrite(buffer) : nullptr;
    if (staged == nullptr)
    {
        // A direct write (or none open).
        if (!m_Serialize)
            m_Real->EndBufferWrite(RealBuffer(buffer), bytesWritten);
        return;
    }
    // Never more than was staged: the command would carry bytes from
    // beyond the staging memory.
    if (bytesWritten > staged->size)
    {
        ErrorString("EndBufferWrite: more bytes written than BeginBufferWrite reserved; the write is cut to the reservation");
        bytesWritten = static_cast<size_t>(staged->size);
    }
    const size_t offset = static_cast<size_t>(staged->offset);
    if (bytesWritten != 0)
    {
        if (m_Serialize)
        {
            m_Writer->EndBufferWrite(buffer, offset, staged->memory, bytesWritten);
            m_Writer->Publish();
        }
        else if (void* p = m_Real->BeginBufferWrite(RealBuffer(buffer), offset, bytesWritten))
        {
            // Staged while the worker drove the device, ended while this
            // thread holds it.
            std::memcpy(p, staged->memory, bytesWritten);
            m_Real->EndBufferWrite(RealBuffer(buffer), bytesWritten);
        }
    }
    EndStagedWrite(buffer);
}

void GfxDeviceClient::UpdateBufferRanges(GfxBuffer* buffer, const GfxUpdateBufferRange* ranges, int rangeCount, size_t writeStart, size_t writeEnd,
                                         GfxUpdateBufferFlags flags)
{
    // Ranges outside the buffer (or a write window outside it) would write
    // past its storage on the worker: refused here, where the caller is.
    const uint64_t size = buffer != nullptr ? uint64_t(buffer->GetDesc().size) : 0;
    bool ok = buffer != nullptr && rangeCount >= 0 && (rangeCount == 0 || ranges != nullptr) && writeStart <= writeEnd && writeEnd <= size;
    for (int i = 0; ok && i < rangeCount; ++i)
        ok = uint64_t(ranges[i].offset) + ranges[i].size <= size && (ranges[i].size == 0 || ranges[i].data != nullptr);
    if (!ok)
    {
        ErrorString("UpdateBufferRanges: a range lies outside the buffer; nothing is updated");
        return;
    }
    if (m_Serialize)
        m_Writer->UpdateBufferRanges(buffer, ranges, rangeCount, writeStart, writeEnd, flags);
    else
        m_Real->UpdateBufferRanges(RealBuffer(buffer), ranges, rangeCount, writeStart, writeEnd, flags);
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // A recording that deletes a buffer plays once only.
    MarkNotReusable();
    // A write begun and never ended goes with the buffer.
    EndStagedWrite(buffer);
    ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer);
    if (m_Serialize)
    {
        // The worker deletes the real buffer (and then the substitute) after
        // every command before this one that names it; a real device with
        // jobs of its own keeps it until they are done with it.
        m_Writer->DeleteBuffer(buffer);
        return;
    }
    if (mirror == nullptr)
    {
        m_Real->DeleteBuffer(buffer);
        return;
    }
    mirror->DeleteReal(*m_Real);
    ZELTO_DELETE(mirror, kMemGfxThread);
}

void GfxDeviceClient::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                  int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    BeforeDrawCall();
    if (m_Serialize)
    {
        m_Writer->DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
        return;
    }
    ResolvedBufferList real(vertexBufs, vertexStreamCount, [this](GfxBuffer* b) { return RealBuffer(b); });
    m_Real->DrawBuffers(RealBuffer(indexBuf), indexStride, real.Get(), vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
}

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                          int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                          unsigned int argsOffset)
{
    BeforeDrawCall();
    if (m_Serialize)
    {
        m_Writer->DrawBuffersIndirect(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, vertexDecl, topology, argsBuffer, argsOffset);
        return;
    }
    ResolvedBufferList real(vertexBufs, vertexStreamCount, [this](GfxBuffer* b) { return RealBuffer(b); });
    m_Real->DrawBuffersIndirect(RealBuffer(indexBuf), indexStride, real.Get(), vertexStrides, vertexStreamCount, vertexDecl, topology, argsBuffer, argsOffset);
}

void GfxDeviceClient::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int baseVertex)
{
    BeforeDrawCall();
    if (m_Serialize)
        m_Writer->DrawIndexedNullGeometry(topology, indexBuffer, indexCount, instanceCount, baseVertex);
    else
        m_Real->DrawIndexedNullGeometry(topology, RealBuffer(indexBuffer), indexCount, instanceCount, baseVertex);
}

void GfxDeviceClient::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    BeforeDrawCall();
    if (m_Serialize)
        m_Writer->DrawIndexedNullGeometryIndirect(topology, indexBuffer, argsBuffer, argsOffset);
    else
        m_Real->DrawIndexedNullGeometryIndirect(topology, RealBuffer(indexBuffer), argsBuffer, argsOffset);
}

void GfxDeviceClient::SetComputeBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset)
{
    MarkNotReusable();
    if (m_Serialize)
        m_Writer->SetComputeBufferData(buffer, data, size, offset);
    else
        m_Real->SetComputeBufferData(RealBuffer(buffer), data, size, offset);
}

void GfxDeviceClient::GetComputeBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset)
{
    if (!m_Serialize)
    {
        m_Real->GetComputeBufferData(RealBuffer(buffer), destination, size, offset);
        return;
    }
    // The worker copies into the caller's memory and then replies; the
    // wait keeps that memory in use until it has.
    if (!CanWaitForWorker("GetComputeBufferData"))
        return;
    m_Writer->GetComputeBufferData(buffer, destination, size, offset);
    m_Worker->WaitForSignal();
}

void GfxDeviceClient::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    if (m_Serialize)
        m_Writer->CopyBuffer(source, destination);
    else
        m_Real->CopyBuffer(RealBuffer(source), RealBuffer(destination));
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    MarkNotReusable();
    if (m_Serialize)
        m_Writer->SetBufferName(buffer, name);
    else
        m_Real->SetBufferName(RealBuffer(buffer), name);
}

void* GfxDeviceClient::GetNativeBufferPointer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    // Reached through a hand-over of the device, which a pooled stream or a
    // recording cannot make.
    if (m_Threaded && m_OwnershipCount == 0 && !CanWaitForWorker("GetNativeBufferPointer"))
        return nullptr;
    AcquireThreadOwnership();
    void* native = m_Real->GetNativeBufferPointer(RealBuffer(buffer));
    ReleaseThreadOwnership();
    return native;
}
