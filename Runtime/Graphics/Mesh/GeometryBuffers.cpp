/*
 * Fills, replaces and frees the device buffers of one geometry owner. Creation and update both run
 * through CreateOrUpdateBuffer, which either rewrites the buffer in a slot or frees it with
 * FreeGfxBuffer and allocates another. The draw side reads the slots through GetMeshBuffers, then
 * may add a second owner's streams with AppendVertexBuffers. Both stop at the first null slot, so
 * AdoptBuffers packs what it takes.
 */
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    bool AllowsInPlaceUpdate(GfxBufferMode mode)
    {
        return mode == kGfxBufferModeDynamic || mode == kGfxBufferModeCircular || mode == kGfxBufferModeSubUpdates;
    }
}

void FreeGfxBuffer(GfxBuffer*& slot)
{
    if (slot == nullptr)
        return;
    // The id is read before the deletion, since the buffer must not be touched afterwards; 0 means
    // there is no id to give back.
    const ComputeBufferID computeID = slot->GetComputeBufferID();
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteBuffer(slot);
    slot = nullptr;
    if (computeID != 0)
        if (GfxDevice* real = GetUncheckedRealGfxDevice())
            real->FreeComputeBufferID(computeID);
}

void CreateOrUpdateBuffer(GfxDevice& device, GfxBuffer*& slot, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags, const char* name)
{
    // The whole description must match, so a buffer that changes size is replaced even when its
    // mode permits updates.
    if (slot != nullptr && slot->GetDesc() == desc && AllowsInPlaceUpdate(desc.mode))
    {
        device.UpdateBuffer(slot, data, flags);
        return;
    }
    // The slot is null from here until the new buffer is initialized, so a failed allocation
    // leaves it empty rather than pointing at a deleted buffer.
    FreeGfxBuffer(slot);
    GfxBuffer* buffer = device.AllocateBufferInternal(desc);
    if (buffer == nullptr)
        return;
    device.InitializeBufferInternal(buffer, data, flags);
    slot = buffer;
    device.SetBufferName(buffer, name);
}

bool GeometryBuffers::GetMeshBuffers(MeshBuffers& buffers) const
{
    buffers.indexBuffer = m_IndexBuffer;
    // Restarting the count lets a record be reused; vertex entries past the new count are left as
    // they were.
    buffers.vertexBufferCount = 0;
    for (GfxBuffer* b : m_VertexBuffers)
    {
        if (b == nullptr)
            break;
        buffers.vertexBuffers[buffers.vertexBufferCount++] = b;
    }
    return true;
}

bool GeometryBuffers::AppendVertexBuffers(MeshBuffers& buffers) const
{
    for (GfxBuffer* b : m_VertexBuffers)
    {
        if (b == nullptr)
            break;
        // One owner adds at most 4 streams, so two full owners exactly fill the 8 entries and a
        // third is refused at its first buffer.
        if (buffers.vertexBufferCount >= MeshBuffers::kMaxStreams)
            return false;
        buffers.vertexBuffers[buffers.vertexBufferCount++] = b;
    }
    return true;
}

void GeometryBuffers::CreateOrUpdateIndexBuffer(GfxDevice& device, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags, const char* name)
{
    CreateOrUpdateBuffer(device, m_IndexBuffer, desc, data, flags, name);
}

bool GeometryBuffers::CreateOrUpdateVertexBuffer(GfxDevice& device, int stream, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags,
                                                 const char* name)
{
    if (stream < 0 || stream >= kMaxVertexStreams)
    {
        ErrorStringMsg("Vertex buffer stream %d is out of range (0..%d)", stream, kMaxVertexStreams - 1);
        return false;
    }
    CreateOrUpdateBuffer(device, m_VertexBuffers[stream], desc, data, flags, name);
    return true;
}

void GeometryBuffers::Free()
{
    FreeIndexBuffer();
    for (int s = 0; s < kMaxVertexStreams; ++s)
        FreeVertexBuffer(s);
}

void GeometryBuffers::FreeIndexBuffer()
{
    FreeGfxBuffer(m_IndexBuffer);
}

void GeometryBuffers::FreeVertexBuffer(int stream)
{
    if (stream >= 0 && stream < kMaxVertexStreams)
        FreeGfxBuffer(m_VertexBuffers[stream]);
}

uint64_t GeometryBuffers::GetRuntimeMemorySize() const
{
    uint64_t size = m_IndexBuffer != nullptr ? m_IndexBuffer->GetBufferSize() : 0;
    for (GfxBuffer* b : m_VertexBuffers)
        if (b != nullptr)
            size += b->GetBufferSize();
    return size;
}

void GeometryBuffers::AdoptBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexBuffers)
{
    Free();
    m_IndexBuffer = indexBuffer;
    // Used streams first: a null slot ends the list the draws read.
    int next = 0;
    // Slots {A, null, B, null} become {A, B, null, null}; copied as they stand, B would be lost to
    // the readers, which stop at the null.
    for (int s = 0; s < kMaxVertexStreams; ++s)
        if (vertexBuffers[s] != nullptr)
            m_VertexBuffers[next++] = vertexBuffers[s];
}
