// The threaded client's buffers: substitutes handed out at once (the real
// buffers are allocated by the thread that drives the real device), staged
// writes, range checks, and the draws and compute operations that name
// buffers.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/ClientGfxBuffer.h"
#include "Runtime/GfxDevice/threaded/ResolvedBufferList.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

GfxBuffer* GfxDeviceClient::RealBuffer(GfxBuffer* buffer) { return ResolveClientGfxBuffer(buffer, *m_Real); }

GfxBuffer* GfxDeviceClient::AllocateBufferInternal(const GfxBufferDesc& desc)
{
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

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer);
    if (!m_Serialize || mirror == nullptr)
    {
        if (m_Serialize)
        {
            ErrorString("BeginBufferWrite: the buffer was not made by this device");
            return nullptr;
        }
        return m_Real->BeginBufferWrite(RealBuffer(buffer), offset, size);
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
    return mirror->BeginStaging(offset, size);
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer);
    if (mirror == nullptr || mirror->GetStaging() == nullptr)
    {
        // A direct write (or none open).
        if (!m_Serialize)
            m_Real->EndBufferWrite(RealBuffer(buffer), bytesWritten);
        return;
    }
    // Never more than was staged: the command would carry bytes from
    // beyond the staging memory.
    if (bytesWritten > mirror->GetStagingSize())
    {
        ErrorString("EndBufferWrite: more bytes written than BeginBufferWrite reserved; the write is cut to the reservation");
        bytesWritten = static_cast<size_t>(mirror->GetStagingSize());
    }
    const size_t offset = static_cast<size_t>(mirror->GetStagingOffset());
    if (bytesWritten != 0)
    {
        if (m_Serialize)
        {
            m_Writer->EndBufferWrite(buffer, offset, mirror->GetStaging(), bytesWritten);
            m_Writer->Publish();
        }
        else if (void* p = m_Real->BeginBufferWrite(RealBuffer(buffer), offset, bytesWritten))
        {
            // Staged while the worker drove the device, ended while this
            // thread holds it.
            std::memcpy(p, mirror->GetStaging(), bytesWritten);
            m_Real->EndBufferWrite(RealBuffer(buffer), bytesWritten);
        }
    }
    mirror->EndStaging();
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
    ClientGfxBuffer* mirror = dynamic_cast<ClientGfxBuffer*>(buffer);
    if (m_Serialize)
    {
        // The worker deletes the real buffer and then the substitute.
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
