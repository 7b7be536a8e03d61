/*
 * Hands out short-lived chunks of vertex and index memory from buffers that each thread shares
 * among its draws, and draws them. GetChunk asks AcquireShared, which goes through the device and
 * its hook to AcquireSharedInternal; that places the chunk and records it in the calling thread's
 * TargetState. A handle carries no position: GetRealBuffer and GetBufferOffset look up that
 * thread's latest chunk, so GetChunk, ReleaseChunk and DrawChunk must run in this order on one
 * thread, before another chunk of the same target is acquired. The thread records hang on a global
 * list so that clean-up can reach them.
 */
#include "Runtime/Graphics/Mesh/DynamicVBO.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    // One target's shared buffer and chunk positions on one thread.
    struct TargetState
    {
        DynamicVBOBuffer shared;
        GfxDevice* device = nullptr; // the device that made `shared.buffer`
        // Byte range of the latest chunk; in circular mode the next one is placed after chunkEnd.
        uint64_t chunkStart = 0;
        uint64_t chunkEnd = 0;
        // Circular mode: where this frame's first chunk started, whether the
        // frame has chunks and whether it already went back to byte 0.
        uint64_t frameStart = 0;
        // The frame index this state last saw, compared with the global one to notice a new frame.
        uint64_t frame = 0;
        bool frameHasChunks = false;
        bool wrapped = false;
        // Carries the outcome from AcquireSharedInternal to AcquireShared, because the hook
        // between them returns nothing.
        bool failed = false;
    };

    struct ThreadLocalData
    {
        // Links the records of all threads. Records are added at the head and freed all together,
        // never one at a time.
        ThreadLocalData* next = nullptr;
        TargetState targets[2]; // vertex, index
    };

    std::atomic<ThreadLocalData*> s_ThreadLocalDataList{nullptr};
    // Bumped when the records are freed, so a thread's slot from before is
    // not used again.
    std::atomic<uint64_t> s_ListGeneration{1};
    std::atomic<int32_t> s_SharedBufferMode{DynamicVBOBufferManager::kModeUndecided};
    std::atomic<uint64_t> s_FrameIndex{1};

    // A thread's shortcut to its record, valid while its generation equals the global one.
    struct ThreadSlot
    {
        ThreadLocalData* data = nullptr;
        uint64_t generation = 0;
    };
    thread_local ThreadSlot t_Slot;

    ThreadLocalData& GetThreadLocalData()
    {
        const uint64_t generation = s_ListGeneration.load(std::memory_order_acquire);
        // After CleanupThreadLocalDataList the pointer is still set but its record is freed. The
        // generation test is what keeps it from being used.
        if (t_Slot.data != nullptr && t_Slot.generation == generation)
            return *t_Slot.data;
        ThreadLocalData* data = ZELTO_NEW(ThreadLocalData, kMemDynamicGeometry)();
        ThreadLocalData* head = s_ThreadLocalDataList.load(std::memory_order_relaxed);
        // When another thread gets in first, compare_exchange_weak reloads head, so the link is
        // set again on each try. The release order publishes the finished record to a reader that
        // loads the list with acquire.
        do
            data->next = head;
        while (!s_ThreadLocalDataList.compare_exchange_weak(head, data, std::memory_order_release, std::memory_order_relaxed));
        t_Slot.data = data;
        t_Slot.generation = generation;
        return *data;
    }

    // Gives -1 for targets other than vertices and indices, which have no shared buffer.
    int TargetIndex(GfxBufferTarget target)
    {
        return target == kGfxBufferTargetVertex ? 0 : target == kGfxBufferTargetIndex ? 1 : -1;
    }

    uint64_t RoundUp(uint64_t value, uint64_t multiple)
    {
        // With value 100 and multiple 12 this gives 111 / 12 * 12 = 108. A multiple of 0, from a
        // stride of 0, returns the value as it is instead of dividing by it.
        return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
    }

    void DecideSharedBufferMode(GfxDevice& device)
    {
        int32_t expected = DynamicVBOBufferManager::kModeUndecided;
        // The caller that replaces undecided goes on to look at the renderer; later callers keep
        // the stored mode. Circular is the starting choice, and the renderers listed below change
        // it to dynamic.
        if (!s_SharedBufferMode.compare_exchange_strong(expected, DynamicVBOBufferManager::kModeCircular))
            return;
        const GfxDeviceRenderer renderer = device.GetRenderer();
        const bool gl = renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
        if ((gl && !GetGraphicsCaps().hasDynamicVBOSubAllocation) || renderer == kGfxRendererMetal || renderer == kGfxRendererPS4 ||
            renderer == kGfxRendererD3D12 || renderer == kGfxRendererVulkan || renderer == kGfxRendererSwitch || renderer == kGfxRendererXboxOneD3D12)
            s_SharedBufferMode.store(DynamicVBOBufferManager::kModeDynamic);
    }

    bool AllocateSharedBuffer(GfxDevice& device, TargetState& state, GfxBufferTarget target, uint64_t bytes)
    {
        const bool vertex = target == kGfxBufferTargetVertex;
        const uint64_t minimum = vertex ? DynamicVBOBufferManager::kMinVertexBufferSize : DynamicVBOBufferManager::kMinIndexBufferSize;
        // Vertex buffers grow in steps of 65536 bytes and index buffers in steps of 2048. A vertex
        // request of 70000 bytes, when above the minimum, gets 131072.
        const uint64_t size = RoundUp(std::max(bytes, minimum), vertex ? 0x10000 : 0x800);
        DynamicVBOScratchMemory* scratch = nullptr;
        GfxBuffer* buffer = device.CreateDynamicVBOBuffer(scratch, static_cast<size_t>(size), target,
                                                          static_cast<GfxBufferMode>(s_SharedBufferMode.load()));
        if (buffer == nullptr)
        {
            ErrorStringMsg("Could not create a shared dynamic %s buffer of %llu bytes", vertex ? "vertex" : "index", static_cast<unsigned long long>(size));
            // Scratch memory may have been handed out even though the buffer failed, and no record
            // owns it yet. The state is left as it was on this path.
            if (scratch != nullptr)
                ZELTO_DELETE(scratch, device.GetMemoryLabel());
            return false;
        }
        // Without scratch memory the buffer gets its storage here, with no initial contents.
        if (scratch == nullptr)
            device.InitializeBufferInternal(buffer, nullptr, kGfxUpdateBufferConsumeNow);
        state.shared.buffer = buffer;
        state.shared.exclusive = 0;
        state.shared.target = target;
        state.shared.scratch = scratch;
        state.shared.reserved = 0;
        // Remembered so that a later acquisition with another device can tell that the buffer
        // isn't its own.
        state.device = &device;
        state.chunkStart = state.chunkEnd = 0;
        return true;
    }

    bool ReplaceSharedBuffer(GfxDevice& device, TargetState& state, GfxBufferTarget target, uint64_t bytes)
    {
        // Deleted before the new one is made. If that fails, the buffer pointer is null and the
        // next acquisition starts with a fresh allocation.
        DeleteDynamicVBOBuffer(device, state.shared);
        return AllocateSharedBuffer(device, state, target, bytes);
    }

    void ResetTarget(TargetState& state)
    {
        // Forgets the buffers without deleting them, so they must be gone already or be deleted
        // first.
        state = TargetState();
    }
}

void DeleteDynamicVBOBuffer(GfxDevice& device, DynamicVBOBuffer& record)
{
    // Uses the same device label as the failure path of AllocateSharedBuffer. Of the record's
    // fields the buffer pointer alone is cleared, so callers overwrite or reset the rest.
    if (record.scratch != nullptr)
        ZELTO_DELETE(record.scratch, device.GetMemoryLabel());
    if (record.buffer != nullptr)
        device.DeleteBuffer(record.buffer);
    record.buffer = nullptr;
}

DynamicVBOBuffer DynamicVBOBufferManager::AcquireShared(GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride)
{
    // The hook writes its result to the calling thread's state, which is read back just below.
    device.AcquireSharedDynamicVBOChunk(target, count, stride);
    DynamicVBOBuffer handle;
    const int index = TargetIndex(target);
    if (index < 0)
        return handle;
    const TargetState& state = GetThreadLocalData().targets[index];
    // After a failure the state may still hold the buffer of an earlier chunk. A null buffer keeps
    // the caller from writing into that one.
    handle.buffer = state.failed ? nullptr : state.shared.buffer;
    handle.target = target;
    return handle;
}

GfxBuffer* DynamicVBOBufferManager::AcquireSharedInternal(GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride)
{
    const int index = TargetIndex(target);
    if (index < 0)
    {
        ErrorStringMsg("Shared dynamic buffers hold vertices or indices, not target %u", static_cast<unsigned>(target));
        return nullptr;
    }
    TargetState& state = GetThreadLocalData().targets[index];
    // Set before the checks, so that each early return counts as a failure; the paths that succeed
    // clear it.
    state.failed = true;
    // count x stride in 64 bits; a chunk must stay addressable by the 32-bit
    // offsets and sizes of draws and reservations.
    if (stride != 0 && static_cast<uint64_t>(count) > kMaxChunkBytes / stride)
    {
        ErrorStringMsg("Dynamic chunk of %llu x %u bytes is too large", static_cast<unsigned long long>(count), stride);
        return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * stride;

    if (state.shared.buffer != nullptr && state.device != &device)
        ResetTarget(state); // made by a device that is gone; its buffers went with it
    const uint64_t frame = s_FrameIndex.load(std::memory_order_relaxed);
    if (state.shared.buffer == nullptr)
    {
        DecideSharedBufferMode(device);
        if (!AllocateSharedBuffer(device, state, target, bytes))
            return nullptr;
        // A new buffer starts a clean round: no chunk of this frame lies in it yet.
        state.frame = frame;
        state.frameHasChunks = false;
        state.wrapped = false;
    }
    GfxBuffer* buffer = state.shared.buffer;
    const int32_t mode = s_SharedBufferMode.load(std::memory_order_relaxed);

    // With scratch memory the device is asked to reserve the bytes for each chunk, and the chunk's
    // offset is 0.
    if (state.shared.scratch != nullptr)
    {
        device.ReserveDynamicVBOBuffer(state.shared.scratch, buffer, static_cast<unsigned int>(bytes));
        state.chunkStart = 0;
        state.chunkEnd = bytes;
        state.failed = false;
        return buffer;
    }

    if (mode == kModeCircular)
    {
        // Frame changes are noticed here, at a thread's first acquisition afterwards; NextFrame
        // itself touches no thread's state.
        if (state.frame != frame)
        {
            state.frame = frame;
            state.frameHasChunks = false;
            state.wrapped = false;
        }
        // Chunks start at a multiple of their stride, so that DrawChunk can name the start as a
        // vertex number. After a chunk ending at byte 100, a stride of 12 starts the next at 108,
        // which is vertex 9.
        const uint64_t start = RoundUp(state.chunkEnd, stride);
        // Before wrapping, the buffer's end is the limit; afterwards it is the frame's first
        // chunk. In a buffer of 1000 bytes with the frame begun at 600 and filled to 950, a
        // request for 100 bytes goes back to 0, and later chunks may then reach up to 600.
        const uint64_t limit = state.wrapped ? state.frameStart : buffer->GetBufferSize();
        if (start + bytes <= limit)
        {
            if (!state.frameHasChunks)
            {
                // Set by the frame's first chunk alone, as it marks where a wrapped round has to
                // stop.
                state.frameStart = start;
                state.frameHasChunks = true;
            }
            state.chunkStart = start;
            state.chunkEnd = start + bytes;
            state.failed = false;
            return state.shared.buffer;
        }
        // Back to byte 0 only over space no chunk of this frame uses; else a
        // fresh buffer (the old one is deleted once its pending draws are done).
        if (bytes > buffer->GetBufferSize() || (state.frameHasChunks && (state.wrapped || bytes > state.frameStart)))
        {
            // The new buffer is at least as large as the old. Its first chunk lies at 0, so this
            // frame can't wrap in it, and running out again brings another buffer.
            const uint64_t size = std::max<uint64_t>(bytes, buffer->GetBufferSize());
            if (!ReplaceSharedBuffer(device, state, target, size))
                return nullptr;
            state.frameStart = 0;
            state.wrapped = false;
        }
        else if (state.frameHasChunks)
            state.wrapped = true;
        else
        {
            // This frame has placed nothing yet, so its first chunk may start at byte 0 and counts
            // as not wrapped.
            state.frameStart = 0;
            state.wrapped = false;
        }
        state.frameHasChunks = true;
        state.chunkStart = 0;
        state.chunkEnd = bytes;
        state.failed = false;
        return state.shared.buffer;
    }

    // Every chunk at the front of the buffer; the device's dynamic mode keeps
    // earlier contents for the draws that use them.
    if (buffer->GetBufferSize() < bytes && !ReplaceSharedBuffer(device, state, target, bytes))
        return nullptr;
    state.chunkStart = 0;
    state.chunkEnd = bytes;
    state.failed = false;
    return state.shared.buffer;
}

DynamicVBOBuffer DynamicVBOBufferManager::GetRealBuffer(const DynamicVBOBuffer& handle)
{
    const int index = TargetIndex(handle.target);
    // An exclusive buffer stands for itself. A shared handle resolves to whatever buffer the
    // calling thread's state holds now, which another acquisition may have replaced.
    if (handle.exclusive != 0 || index < 0)
        return handle;
    DynamicVBOBuffer real;
    real.buffer = GetThreadLocalData().targets[index].shared.buffer;
    real.target = handle.target;
    return real;
}

uint64_t DynamicVBOBufferManager::GetBufferOffset(const DynamicVBOBuffer& handle)
{
    const int index = TargetIndex(handle.target);
    if (handle.exclusive != 0 || index < 0)
        return 0;
    // The start of this thread's latest chunk, whichever handle is passed, so an older handle of
    // the same target gives the newer offset.
    return GetThreadLocalData().targets[index].chunkStart;
}

void DynamicVBOBufferManager::NextFrame()
{
    // Relaxed order is enough, because the number is just compared for a change and guards no
    // other data.
    s_FrameIndex.fetch_add(1, std::memory_order_relaxed);
}

void DynamicVBOBufferManager::CleanupPerThreadBuffers(GfxDevice& device)
{
    // Visits the records of all threads and changes them without a lock, so no other thread may
    // acquire chunks meanwhile. The records themselves stay on the list for reuse.
    for (ThreadLocalData* data = s_ThreadLocalDataList.load(std::memory_order_acquire); data != nullptr; data = data->next)
        for (TargetState& state : data->targets)
            if (state.device == &device)
            {
                DeleteDynamicVBOBuffer(device, state.shared);
                ResetTarget(state);
            }
}

void DynamicVBOBufferManager::CleanupClass(GfxDevice& device)
{
    // Both branches end in CleanupPerThreadBuffers; the first merely goes through the device's own
    // DynamicVBO.
    NextFrame();
    if (DynamicVBO* vbo = device.GetDynamicVBO())
        vbo->CleanupBufferManager();
    else
        CleanupPerThreadBuffers(device);
}

void DynamicVBOBufferManager::CleanupThreadLocalDataList()
{
    // Takes the whole list off in one step, then raises the generation so that threads make new
    // records. Device buffers are not deleted here: CleanupPerThreadBuffers has to do that
    // earlier, while the list still leads to them.
    ThreadLocalData* data = s_ThreadLocalDataList.exchange(nullptr, std::memory_order_acq_rel);
    s_ListGeneration.fetch_add(1, std::memory_order_acq_rel);
    while (data != nullptr)
    {
        ThreadLocalData* next = data->next;
        ZELTO_DELETE(data, kMemDynamicGeometry);
        data = next;
    }
}

DynamicVBOBufferManager::SharedBufferMode DynamicVBOBufferManager::GetSharedBufferMode()
{
    return static_cast<SharedBufferMode>(s_SharedBufferMode.load());
}

void DynamicVBOBufferManager::ResetSharedBufferModeForTests()
{
    // The next allocation of a shared buffer decides the mode again; buffers that exist already
    // are not touched.
    s_SharedBufferMode.store(kModeUndecided);
}

void DynamicVBOBufferManager::InstallDeviceHooks()
{
    GfxDevice::DynamicVBOHooks hooks;
    hooks.create = [](GfxDevice& device) -> DynamicVBO* { return ZELTO_NEW(DynamicVBO, kMemDynamicGeometry)(device); };
    hooks.destroy = [](DynamicVBO* vbo) { ZELTO_DELETE(vbo, kMemDynamicGeometry); };
    hooks.acquireShared = [](GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride) {
        // The returned buffer is dropped here; AcquireShared picks up the result from the thread's
        // state.
        AcquireSharedInternal(device, target, count, stride);
    };
    hooks.nextFrame = NextFrame;
    hooks.cleanupDevice = CleanupClass;
    GfxDevice::SetDynamicVBOHooks(hooks);
}

namespace
{
    // The device reaches the dynamic buffers only through its hooks; they are
    // in place as soon as the library is loaded.
    const bool s_HooksInstalled = (DynamicVBOBufferManager::InstallDeviceHooks(), true);

    // Runtime shutdown frees the per-thread records.
    RegisterRuntimeInitializeAndCleanup s_ThreadLocalDataRegistrar(
        nullptr, [](void*) { DynamicVBOBufferManager::CleanupThreadLocalDataList(); }, 0);
}

// ---- DynamicVBO ----------------------------------------------------------------------------

DynamicVBO::DynamicVBO(GfxDevice& device) : m_Device(device)
{
    (void)s_HooksInstalled;
}

void DynamicVBO::ClearChunk()
{
    // Forgets the chunks without ending their writes, so an open write has to go through
    // ReleaseChunk first.
    m_VertexChunk = DynamicVBOBuffer();
    m_IndexChunk = DynamicVBOBuffer();
    m_VertexWriteOpen = false;
    m_IndexWriteOpen = false;
}

// Opens memory for the vertices and, if asked for, the indices of one draw. The caller fills it,
// closes it with ReleaseChunk and draws it with DrawChunk. On failure no write stays open and both
// pointers come back as memory's defaults.
bool DynamicVBO::GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, GfxPrimitiveType primitive,
                          DynamicVBOMemory& memory)
{
    ClearChunk();
    memory = DynamicVBOMemory();
    m_VertexStride = vertexStride;
    m_VertexCount = vertexCount;
    m_IndexStride = indexStride;
    m_IndexCount = indexCount;
    m_Primitive = primitive;
    // Records whether the caller supplied indices. DrawChunk needs this later, since unindexed
    // quads also end up with an index chunk.
    m_Indexed = indexCount != 0;
    m_StagedQuads = primitive == kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuads;

    bool ok = true;
    if (m_StagedQuads)
    {
        // Staged quad indices are held and translated as 16-bit values, so another index size
        // can't go this way.
        if (indexCount != 0 && indexStride != 2)
        {
            ErrorString("Quads with 32-bit indices cannot be drawn on this device");
            ok = false;
        }
        else
        {
            // The caller writes its quad indices to ordinary memory here; ReleaseChunk turns them
            // into triangles in the real index buffer.
            m_QuadIndices.resize_uninitialized(indexCount);
            memory.indices = indexCount != 0 ? m_QuadIndices.data() : nullptr;
        }
    }

    // Widened before multiplying, so that large counts don't wrap in 32 bits. With zero bytes no
    // chunk is acquired.
    const uint64_t vertexBytes = static_cast<uint64_t>(vertexStride) * vertexCount;
    if (ok && vertexBytes != 0)
    {
        const DynamicVBOBuffer handle = DynamicVBOBufferManager::AcquireShared(m_Device, kGfxBufferTargetVertex, vertexCount, vertexStride);
        void* pointer = handle.buffer != nullptr ? m_Device.BeginBufferWrite(handle.buffer, DynamicVBOBufferManager::GetBufferOffset(handle), vertexBytes)
                                                 : nullptr;
        m_VertexChunk = handle;
        m_VertexWriteOpen = pointer != nullptr;
        memory.vertices = pointer;
        ok = pointer != nullptr;
    }
    const uint64_t indexBytes = static_cast<uint64_t>(indexStride) * indexCount;
    if (ok && !m_StagedQuads && indexBytes != 0)
    {
        const DynamicVBOBuffer handle = DynamicVBOBufferManager::AcquireShared(m_Device, kGfxBufferTargetIndex, indexCount, indexStride);
        void* pointer = handle.buffer != nullptr ? m_Device.BeginBufferWrite(handle.buffer, DynamicVBOBufferManager::GetBufferOffset(handle), indexBytes)
                                                 : nullptr;
        m_IndexChunk = handle;
        m_IndexWriteOpen = pointer != nullptr;
        // Typed as 16-bit whatever the stride, so a caller with 32-bit indices has to cast the
        // pointer.
        memory.indices = static_cast<uint16_t*>(pointer);
        ok = pointer != nullptr;
    }
    if (ok)
        return true;

    // Cleared first, or ReleaseChunk would try to build quad indices. The call then ends a vertex
    // write that was opened before the index part failed, with 0 bytes written, and the primitive
    // of -1 makes DrawChunk return at once.
    m_StagedQuads = false;
    ReleaseChunk(0, 0);
    ClearChunk();
    m_Primitive = -1;
    m_Indexed = false;
    m_VertexCount = m_IndexCount = 0;
    memory = DynamicVBOMemory();
    return false;
}

void DynamicVBO::ReleaseChunk(uint32_t vertexCount, uint32_t indexCount)
{
    // More than was asked for would draw bytes nobody wrote.
    m_VertexCount = std::min(vertexCount, m_VertexCount);
    m_IndexCount = std::min(indexCount, m_IndexCount);
    if (m_StagedQuads)
    {
        // Runs before the writes are ended, because it can set the vertex count to 0 and opens an
        // index write of its own, which is closed below.
        FillQuadIndexBuffer();
        m_StagedQuads = false;
    }
    if (m_VertexWriteOpen)
        m_Device.EndBufferWrite(m_VertexChunk.buffer, static_cast<size_t>(m_VertexCount) * m_VertexStride);
    if (m_IndexWriteOpen)
        m_Device.EndBufferWrite(m_IndexChunk.buffer, static_cast<size_t>(m_IndexCount) * m_IndexStride);
    m_VertexWriteOpen = false;
    m_IndexWriteOpen = false;
}

void DynamicVBO::FillQuadIndexBuffer()
{
    // Generated indices are capped like staged ones: unindexed quads are
    // drawn in pieces that all reuse the indices of the first piece.
    const bool staged = m_Indexed;
    const uint32_t count = std::min(staged ? m_IndexCount : m_VertexCount, kMaxUnindexedQuadVerticesPerDraw);
    // Vertices beyond the last whole quad are dropped: 10 give 2 quads and 12 indices.
    const uint32_t quads = count / 4;
    if (quads == 0)
    {
        // A vertex count of 0 makes DrawChunk return early.
        m_VertexCount = 0; // nothing drawable
        m_QuadIndices.clear();
        return;
    }
    // Six 16-bit indices per quad make the 12 bytes per quad of the write below.
    const DynamicVBOBuffer handle = DynamicVBOBufferManager::AcquireShared(m_Device, kGfxBufferTargetIndex, 6 * quads, 2);
    uint16_t* out = handle.buffer != nullptr
                        ? static_cast<uint16_t*>(m_Device.BeginBufferWrite(handle.buffer, DynamicVBOBufferManager::GetBufferOffset(handle), 12 * quads))
                        : nullptr;
    if (out == nullptr)
    {
        ErrorString("Could not write the triangle indices of a quad chunk");
        m_VertexCount = 0;
        m_QuadIndices.clear();
        return;
    }
    TranslateQuadIndexBufferToTriangleList(out, staged ? m_QuadIndices.data() : nullptr, 4 * quads);
    m_QuadIndices.clear(); // keeps its capacity for the next chunk
    // From here on the chunk is an indexed triangle list with 16-bit indices. m_Indexed keeps its
    // old value, which tells DrawChunk whether these indices were generated.
    m_IndexChunk = handle;
    m_IndexWriteOpen = true;
    m_IndexStride = 2;
    m_IndexCount = 6 * quads;
    m_Primitive = kPrimitiveTriangles;
}

void DynamicVBO::DrawChunk(VertexDeclaration* declaration, bool readsDefaultStream)
{
    // Tests the target and not the buffer, so a chunk whose acquisition failed isn't mistaken for
    // a draw without indices.
    const bool hasIndexChunk = m_IndexChunk.target != kGfxBufferTargetNone;
    if (m_Primitive < 0 || m_VertexCount == 0 || (hasIndexChunk && m_IndexCount == 0))
        return;
    const DynamicVBOBuffer vertexBuffer = DynamicVBOBufferManager::GetRealBuffer(m_VertexChunk);
    if (vertexBuffer.buffer == nullptr)
        return;
    const uint64_t vertexStart = DynamicVBOBufferManager::GetBufferOffset(m_VertexChunk);
    // Turns the byte offset into a vertex number, rounded up. Circular chunks start on a multiple
    // of their stride, so byte 108 with stride 12 is exactly vertex 9.
    const uint32_t chunkVertex = static_cast<uint32_t>(m_VertexStride != 0 ? (vertexStart + m_VertexStride - 1) / m_VertexStride : 0);

    DrawBuffersRange range;
    range.topology = static_cast<GfxPrimitiveType>(m_Primitive);
    range.vertexCount = m_VertexCount;
    GfxBuffer* indexBuffer = nullptr;
    if (hasIndexChunk)
    {
        indexBuffer = DynamicVBOBufferManager::GetRealBuffer(m_IndexChunk).buffer;
        if (indexBuffer == nullptr)
            return;
        range.firstIndexByte = static_cast<uint32_t>(DynamicVBOBufferManager::GetBufferOffset(m_IndexChunk));
        range.indexCount = m_IndexCount;
        // Indices count from the chunk's own first vertex, so the shift goes into baseVertex; a
        // draw without indices uses firstVertex instead.
        range.baseVertex = chunkVertex;
    }
    else
        range.firstVertex = chunkVertex;

    GfxBuffer* streams[2] = {vertexBuffer.buffer, nullptr};
    unsigned int strides[2] = {m_VertexStride, 0};
    int streamCount = 1;
    if (readsDefaultStream)
    {
        // The extra stream is fetched with the same vertex numbers, so it must cover the chunk's
        // start as well as its length. One of the two starts is left at its default, which lets a
        // plain sum serve both cases.
        streams[1] = m_Device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, static_cast<size_t>(range.firstVertex) + range.baseVertex + m_VertexCount);
        strides[1] = 20;
        streamCount = streams[1] != nullptr ? 2 : 1;
    }

    if (hasIndexChunk && !m_Indexed)
    {
        // Generated quad indices cover the first piece; later pieces reuse
        // them with a base vertex moved on by the piece size.
        uint32_t remaining = m_VertexCount;
        // With a piece size P, a chunk of 2P + 6 vertices is drawn as P, P and then 6, where the
        // last piece makes one quad and leaves two vertices out.
        while (remaining != 0)
        {
            const uint32_t piece = std::min(remaining, kMaxUnindexedQuadVerticesPerDraw);
            range.indexCount = piece / 4 * 6;
            range.vertexCount = piece;
            // A last piece of fewer than four vertices has no indices to draw.
            if (range.indexCount != 0)
                m_Device.DrawBuffers(indexBuffer, m_IndexStride, streams, strides, streamCount, &range, 1, declaration);
            range.baseVertex += piece;
            remaining -= piece;
        }
        return;
    }
    m_Device.DrawBuffers(indexBuffer, indexBuffer != nullptr ? m_IndexStride : 0, streams, strides, streamCount, &range, 1, declaration);
}

void DynamicVBO::CleanupBufferManager()
{
    DynamicVBOBufferManager::CleanupPerThreadBuffers(m_Device);
}

// Writes six indices for each whole quad and returns the position after the last one. The output
// must not overlap the input: it grows faster than the input is read and would overwrite quads
// still to come.
uint16_t* TranslateQuadIndexBufferToTriangleList(uint16_t* out, const uint16_t* quads, size_t count)
{
    const size_t quadCount = count / 4;
    for (size_t k = 0; k < quadCount; ++k)
    {
        uint16_t a, b, c, d;
        if (quads != nullptr)
        {
            a = quads[4 * k];
            b = quads[4 * k + 1];
            c = quads[4 * k + 2];
            d = quads[4 * k + 3];
        }
        else
        {
            // Without input the vertices are numbered in order. The cast keeps 16 bits, so the
            // numbers stay distinct up to 65536 vertices.
            a = static_cast<uint16_t>(4 * k);
            b = static_cast<uint16_t>(4 * k + 1);
            c = static_cast<uint16_t>(4 * k + 2);
            d = static_cast<uint16_t>(4 * k + 3);
        }
        // Splits the quad along the line from a to c and keeps its winding: 4, 5, 6, 7 becomes 4,
        // 5, 6 and 4, 6, 7.
        out[0] = a;
        out[1] = b;
        out[2] = c;
        out[3] = a;
        out[4] = c;
        out[5] = d;
        out += 6;
    }
    return out;
}
