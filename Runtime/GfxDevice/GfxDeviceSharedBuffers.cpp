// The buffers every renderer of a device shares: procedural quad indices,
// the default vertex streams, the device's dynamic vertex memory, the ring
// of live buffers, and the device side of geometry jobs.
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/CurrentThread.h"

#include <algorithm>
#include <cstring>

namespace
{
    // 16384 quads are the most that 16-bit indices can address: the last quad's last corner is 4 *
    // 16383 + 3 = 65535, the largest uint16_t. Raising this number would make the indices wrap.
    constexpr int kQuadIndexBuffer16Quads = 16384;
    constexpr uint64_t kMaxBufferBytes = 0xFFFFFFFFu;

    // Every vertex of the type 0 stream.
    const uint8_t kDefaultVertex0[20] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    // Every vertex of the type 1 stream: normal (0, 0, -1), tangent (1, 0, 0, -1).
    const float kDefaultVertex1[7] = {0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f};

    // These sizes must match the patterns above, seven floats (28 bytes) and 20 bytes, because
    // CreateDefaultVertexBuffer copies this many bytes from them for every vertex.
    uint32_t DefaultVertexSize(GfxDefaultVertexBufferType type) { return type == kGfxDefaultVertexBufferWhite ? 28 : 20; }

    // The indices of `quads` quad shapes: (4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3).
    template<class Index>
    void FillQuadIndices(Index* out, uint64_t quads)
    {
        for (uint64_t q = 0; q < quads; ++q)
        {
            // Quad 1 gives 4, 5, 6, 4, 6, 7: two triangles that share the edge between the quad's
            // first and third corners.
            const Index base = static_cast<Index>(4 * q);
            out[0] = base;
            out[1] = static_cast<Index>(base + 1);
            out[2] = static_cast<Index>(base + 2);
            out[3] = base;
            out[4] = static_cast<Index>(base + 2);
            out[5] = static_cast<Index>(base + 3);
            out += 6;
        }
    }
}

// ---- procedural quad indices ------------------------------------------------------

GfxBuffer* GfxDevice::GetProceduralQuadIndexBuffer(int quadCount)
{
    // The count decides the index format, so callers must bind accordingly: 0 to 16384 quads give
    // 16-bit indices, more give 32-bit ones. A null result is possible on either path.
    if (quadCount < 0)
        return nullptr;
    if (quadCount <= kQuadIndexBuffer16Quads)
    {
        // Built once at full size whatever count was asked for, 16384 * 6 * 2 = 196608 bytes, so
        // it never has to grow. If the allocation fails the member stays null and the next call
        // tries again.
        if (m_QuadIndexBuffer16 == nullptr)
        {
            const uint64_t bytes = static_cast<uint64_t>(kQuadIndexBuffer16Quads) * 6 * sizeof(uint16_t);
            uint16_t* indices = static_cast<uint16_t*>(ZELTO_MALLOC(kMemTempAlloc, bytes));
            FillQuadIndices(indices, kQuadIndexBuffer16Quads);
            GfxBufferDesc desc;
            desc.size = bytes;
            desc.stride = 2;
            desc.target = kGfxBufferTargetIndex;
            desc.mode = kGfxBufferModeImmutable;
            m_QuadIndexBuffer16 = AllocateBufferInternal(desc);
            if (m_QuadIndexBuffer16 != nullptr)
                InitializeBufferInternal(m_QuadIndexBuffer16, indices, kGfxUpdateBufferConsumeNow);
            // The indices go away right after the upload, so the upload has to be finished with
            // them when it returns; hence the consume-now mode.
            ZELTO_FREE(kMemTempAlloc, indices);
        }
        return m_QuadIndexBuffer16;
    }
    if (!GetGraphicsCaps().has32BitIndexBuffer)
        return nullptr;
    // This buffer only grows, and to exactly the count asked for: after 20000 quads (480000 bytes)
    // a request for 30000 rebuilds it, and a later one for 20000 reuses the larger one. A rebuild
    // deletes the buffer that earlier calls returned, so callers should ask again for each use
    // instead of keeping the pointer.
    if (m_QuadIndexBuffer32 == nullptr || m_QuadIndexBuffer32Capacity < quadCount)
    {
        if (m_QuadIndexBuffer32 != nullptr)
            DeleteBuffer(m_QuadIndexBuffer32);
        // Cleared before anything below can fail, so an early return leaves neither a pointer to
        // the deleted buffer nor a capacity that would make the next call skip the rebuild.
        m_QuadIndexBuffer32 = nullptr;
        m_QuadIndexBuffer32Capacity = 0;
        // At most 2^31 - 1 quads: 24 bytes each stay below 48 GiB, computed
        // in 64 bits; a device refuses what it cannot hold (null buffer).
        const uint64_t bytes = static_cast<uint64_t>(quadCount) * 6 * sizeof(uint32_t);
        // The size follows the caller's count and can be huge, so this allocation may return null
        // and is checked, unlike the fixed-size one above.
        uint32_t* indices = static_cast<uint32_t*>(ZELTO_MALLOC_NULL(kMemTempAlloc, bytes));
        if (indices == nullptr)
        {
            ErrorStringMsg("GetProceduralQuadIndexBuffer: no memory for the indices of %d quads", quadCount);
            return nullptr;
        }
        FillQuadIndices(indices, static_cast<uint64_t>(quadCount));
        GfxBufferDesc desc;
        desc.size = bytes;
        desc.stride = 4;
        desc.target = kGfxBufferTargetIndex;
        desc.mode = kGfxBufferModeImmutable;
        m_QuadIndexBuffer32 = AllocateBufferInternal(desc);
        if (m_QuadIndexBuffer32 != nullptr)
        {
            InitializeBufferInternal(m_QuadIndexBuffer32, indices, kGfxUpdateBufferConsumeNow);
            // Recorded only once the buffer exists, which keeps the capacity at 0 whenever the
            // pointer is null.
            m_QuadIndexBuffer32Capacity = quadCount;
        }
        ZELTO_FREE(kMemTempAlloc, indices);
    }
    return m_QuadIndexBuffer32;
}

// ---- default vertex streams ----------------------------------------------------------

GfxBuffer* GfxDevice::GetDefaultVertexBuffer(GfxDefaultVertexBufferType type, size_t vertexCount)
{
    if (type < 0 || type >= kGfxDefaultVertexBufferCount)
        return nullptr;
    // Devices that read constant attributes without a buffer the size of
    // the draw keep the one they have.
    if ((GetGraphicsCaps().vertexBufferFeatures & 1u) != 0)
        return m_DefaultVertexBuffers[type];
    // Example for the 28-byte type: 100 vertices need 2800 bytes; if the present buffer is
    // smaller, the count is rounded to 128 and 3584 bytes are made, which then serve every draw of
    // up to 128 vertices. The one-vertex buffer from CreateDefaultVertexBuffers already satisfies
    // counts 0 and 1.
    const uint64_t needed = static_cast<uint64_t>(vertexCount) * DefaultVertexSize(type);
    GfxBuffer* existing = m_DefaultVertexBuffers[type];
    if (existing != nullptr && existing->GetBufferSize() >= needed)
        return existing;
    // The next power of two, in 64 bits: a count past 2^31 does not wrap to
    // a tiny buffer (CreateDefaultVertexBuffer refuses what no buffer holds).
    uint64_t rounded = 1;
    while (rounded < vertexCount)
        rounded <<= 1;
    return CreateDefaultVertexBuffer(type, static_cast<size_t>(rounded));
}

// Replaces the buffer of the type. The old one is deleted before the new one is attempted, so any
// failure after that leaves the slot null, and pointers handed out earlier are no longer valid.
GfxBuffer* GfxDevice::CreateDefaultVertexBuffer(GfxDefaultVertexBufferType type, size_t vertexCount)
{
    if (type < 0 || type >= kGfxDefaultVertexBufferCount)
        return nullptr;
    if (m_DefaultVertexBuffers[type] != nullptr)
    {
        DeleteBuffer(m_DefaultVertexBuffers[type]);
        m_DefaultVertexBuffers[type] = nullptr;
    }
    const uint32_t vertexSize = DefaultVertexSize(type);
    // A count of 0 still makes a buffer of one vertex; the stride below tells the two cases apart.
    const uint64_t vertices = std::max<uint64_t>(vertexCount, 1);
    // Dividing the limit avoids a product that could wrap. With 28-byte vertices the limit is
    // 153391689, so the rounded count 2^27 passes and 2^28 is refused.
    if (vertices > kMaxBufferBytes / vertexSize)
    {
        ErrorStringMsg("Default vertex buffer for %llu vertices is too large", static_cast<unsigned long long>(vertexCount));
        return nullptr;
    }
    const uint64_t bytes = vertices * vertexSize;
    uint8_t* data = static_cast<uint8_t*>(ZELTO_MALLOC_NULL(kMemTempAlloc, bytes));
    if (data == nullptr)
        return nullptr;
    const void* pattern = type == kGfxDefaultVertexBufferWhite ? static_cast<const void*>(kDefaultVertex1) : static_cast<const void*>(kDefaultVertex0);
    for (uint64_t v = 0; v < vertices; ++v)
        std::memcpy(data + v * vertexSize, pattern, vertexSize);
    GfxBufferDesc desc;
    desc.size = bytes;
    // Stride 0 makes every vertex of a draw read the same single element, so the one-vertex buffer
    // serves draws of any length.
    desc.stride = vertexCount == 0 ? 0 : vertexSize;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeImmutable;
    desc.flags = 1;
    GfxBuffer* buffer = AllocateBufferInternal(desc);
    if (buffer != nullptr)
        InitializeBufferInternal(buffer, data, kGfxUpdateBufferConsumeNow);
    ZELTO_FREE(kMemTempAlloc, data);
    m_DefaultVertexBuffers[type] = buffer;
    return buffer;
}

// Gives both types their one-vertex, stride 0 buffer, so that GetDefaultVertexBuffer has something
// to return on devices that never enlarge it.
void GfxDevice::CreateDefaultVertexBuffers()
{
    CreateDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, 0);
    CreateDefaultVertexBuffer(kGfxDefaultVertexBufferWhite, 0);
}

// ---- live buffers ------------------------------------------------------------------------

void GfxDevice::OnCreateBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Unlinking first makes a second registration of the same buffer move it within the ring
    // instead of corrupting the links.
    OnDeleteBuffer(buffer);
    if (m_LiveBuffers == nullptr)
    {
        // A lone buffer links to itself. Links in the ring are therefore never null, and a null
        // m_NextLive means that the buffer is not in the ring; OnDeleteBuffer relies on this.
        buffer->m_PrevLive = buffer;
        buffer->m_NextLive = buffer;
        m_LiveBuffers = buffer;
        return;
    }
    // Right after the head.
    GfxBuffer* next = m_LiveBuffers->m_NextLive;
    // With the ring A, B and head A, adding C gives A, C, B. If A is alone, next is A itself, and
    // the same four assignments close a ring of two.
    buffer->m_PrevLive = m_LiveBuffers;
    buffer->m_NextLive = next;
    next->m_PrevLive = buffer;
    m_LiveBuffers->m_NextLive = buffer;
}

void GfxDevice::OnDeleteBuffer(GfxBuffer* buffer)
{
    // A buffer that was never registered, or was already removed, has a null link and is left
    // alone, so repeated calls do no harm.
    if (buffer == nullptr || buffer->m_NextLive == nullptr)
        return;
    if (buffer->m_NextLive == buffer)
    {
        if (m_LiveBuffers == buffer)
            m_LiveBuffers = nullptr;
    }
    else
    {
        buffer->m_PrevLive->m_NextLive = buffer->m_NextLive;
        buffer->m_NextLive->m_PrevLive = buffer->m_PrevLive;
        // The head must not stay on a removed buffer; any remaining member can take its place
        // since the ring has no end.
        if (m_LiveBuffers == buffer)
            m_LiveBuffers = buffer->m_NextLive;
    }
    // Null links mark the buffer as outside the ring, which the check at the top and a later
    // OnCreateBuffer depend on.
    buffer->m_PrevLive = nullptr;
    buffer->m_NextLive = nullptr;
}

size_t GfxDevice::GetLiveBufferRingSize() const
{
    if (m_LiveBuffers == nullptr)
        return 0;
    size_t count = 1;
    // Starts behind the head, which is already counted, and stops on coming back to it. The cost
    // grows with the number of live buffers.
    for (const GfxBuffer* b = m_LiveBuffers->m_NextLive; b != m_LiveBuffers; b = b->m_NextLive)
        ++count;
    return count;
}

void GfxDevice::CleanupSharedBuffers()
{
    if (m_ImmediateDrawer != nullptr)
        ZELTO_DELETE(m_ImmediateDrawer, m_MemoryLabel);
    // Iterates by reference so that the member slots themselves become null; a repeated clean-up
    // then finds nothing to delete.
    for (GfxBuffer*& buffer : m_DefaultVertexBuffers)
    {
        if (buffer != nullptr)
            DeleteBuffer(buffer);
        buffer = nullptr;
    }
    if (m_QuadIndexBuffer16 != nullptr)
        DeleteBuffer(m_QuadIndexBuffer16);
    m_QuadIndexBuffer16 = nullptr;
    if (m_QuadIndexBuffer32 != nullptr)
        DeleteBuffer(m_QuadIndexBuffer32);
    m_QuadIndexBuffer32 = nullptr;
    m_QuadIndexBuffer32Capacity = 0;
}

// ---- geometry jobs ------------------------------------------------------------------------------

namespace
{
    // Jobs may run on workers unless a graphics job (a thread rendering
    // through a device of its own) schedules in a native-jobs mode on a
    // device that does not limit native jobs to one.
    bool GeometryJobsAllowed()
    {
        // The main thread is excluded by name because SetGfxDevice fills its slot too; the slot
        // test alone would take it for a graphics job.
        const bool ownDevice = !CurrentThread::IsMainThread() && GetThreadedGfxDevice() != nullptr;
        const bool nativeJobs = g_GfxThreadingMode == kGfxThreadingModeNativeJobs || g_GfxThreadingMode == kGfxThreadingModeNativeJobsWithoutRenderThread;
        return !ownDevice || !nativeJobs || GetGraphicsCaps().limitNativeGraphicsJobsToOne;
    }
}

// Since the returned fence is the none value, passing it to PutGeometryJobFence returns at once.
GeometryJobFence GfxDevice::ScheduleGeometryJobsInternal(void (*jobFunc)(GeometryJobData*), const GeometryJobInstruction* instructions, unsigned int count)
{
    s_GeometryJobs.ScheduleGeometryJobs(*this, jobFunc, instructions, count, GeometryJobsAllowed());
    // The instructions carry their own fences.
    return kGeometryJobFenceNone;
}

void GfxDevice::ScheduleSharedGeometryJobsInternal(GeometryJobFence fence, void (*jobFunc)(SharedGeometryJobData*, unsigned int), void (*releaseFunc)(SharedGeometryJobData*),
                                                   void (*dependencyFunc)(const JobFence&), SharedGeometryJobData* data, unsigned int jobCount,
                                                   const DynamicVBOBuffer* vertexBuffer, const DynamicVBOBuffer* indexBuffer)
{
    s_GeometryJobs.ScheduleSharedGeometryJobs(*this, fence, jobFunc, releaseFunc, dependencyFunc, data, jobCount, vertexBuffer, indexBuffer, GeometryJobsAllowed());
}

// Takes the fence by reference because it marks the caller's variable as handed over; a fence that
// is already none is ignored.
void GfxDevice::PutGeometryJobFence(GeometryJobFence& fence)
{
    if (IsGeometryJobFenceNone(fence))
        return;
    s_GeometryJobs.PutGeometryJobFence(*this, fence);
    fence |= kGeometryJobFenceNone; // handed over: a second put does nothing
}

void GfxDevice::EndGeometryJobFrame()
{
    s_GeometryJobs.EndGeometryJobFrame(*this);
}

void GfxDevice::DrawSharedGeometryJobs(const DynamicVBOBuffer& vertexBuffer, unsigned int vertexStride, const DynamicVBOBuffer& indexBuffer, unsigned int indexStride,
                                       GeometryJobFence fence, const DrawBuffersRange* ranges, size_t rangeCount, VertexDeclaration* vertexDecl)
{
    // Comes before the early returns, so the fence is put even when there turns out to be nothing
    // to draw. The parameter is a copy, so only that copy is marked as handed over.
    PutGeometryJobFence(fence);
    // The upper bound keeps the later casts of rangeCount to int from overflowing.
    if (ranges == nullptr || rangeCount == 0 || rangeCount > 0x7FFFFFFF)
        return;
    const DynamicVBOBuffer vertexReal = DynamicVBOBufferManager::GetRealBuffer(vertexBuffer);
    if (vertexReal.buffer == nullptr)
        return;
    // A null index buffer is allowed, unlike a null vertex buffer: the draw is then a non-indexed
    // one.
    const DynamicVBOBuffer indexReal = DynamicVBOBufferManager::GetRealBuffer(indexBuffer);

    GfxBuffer* streams[2] = {vertexReal.buffer, nullptr};
    unsigned int strides[2] = {vertexStride, 0};
    int streamCount = 1;
    if (vertexDecl != nullptr && vertexDecl->ReadsDefaultStream())
    {
        uint64_t vertices = 0;
        // Finds the end of the furthest range, which the default stream must cover: base vertex
        // 100, first vertex 20 and 30 vertices ask for 150. The sum is widened to 64 bits so that
        // it cannot wrap.
        for (size_t i = 0; i < rangeCount; ++i)
            vertices = std::max<uint64_t>(vertices, static_cast<uint64_t>(ranges[i].baseVertex) + ranges[i].firstVertex + ranges[i].vertexCount);
        if (GfxBuffer* defaults = GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, static_cast<size_t>(vertices)))
        {
            streams[1] = defaults;
            // The stride comes from the buffer because it may be 0, for the one-vertex buffer, or
            // the full vertex size. Without a default buffer the draw goes on with one stream.
            strides[1] = defaults->GetStride();
            streamCount = 2;
        }
    }

    const uint64_t vertexOffset = DynamicVBOBufferManager::GetBufferOffset(vertexBuffer);
    const uint64_t indexOffset = indexReal.buffer != nullptr ? DynamicVBOBufferManager::GetBufferOffset(indexBuffer) : 0;
    if (vertexOffset == 0 && indexOffset == 0)
    {
        DrawBuffers(indexReal.buffer, indexStride, streams, strides, streamCount, ranges, static_cast<int>(rangeCount), vertexDecl);
        return;
    }
    // The chunks sit inside the shared buffers: move every range by them.
    dynamic_array<DrawBuffersRange> moved(kMemTempAlloc);
    moved.assign(ranges, ranges + rangeCount);
    // Converts the byte offset to whole vertices: 4800 bytes at stride 32 shift by 150. Stride 0
    // is caught to avoid dividing by zero.
    const uint32_t vertexShift = vertexStride != 0 ? static_cast<uint32_t>(vertexOffset / vertexStride) : 0;
    for (DrawBuffersRange& range : moved)
    {
        // Stored indices count from the start of their own chunk, so an indexed draw moves the
        // base added to each index; without indices the first vertex moves instead. The index
        // offset stays in bytes and is 0 when there is no index buffer.
        if (indexReal.buffer != nullptr)
            range.baseVertex += vertexShift;
        else
            range.firstVertex += vertexShift;
        range.firstIndexByte += static_cast<uint32_t>(indexOffset);
    }
    DrawBuffers(indexReal.buffer, indexStride, streams, strides, streamCount, moved.data(), static_cast<int>(rangeCount), vertexDecl);
}
