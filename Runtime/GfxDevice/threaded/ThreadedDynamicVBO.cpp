/*
 * Carries chunks of dynamic geometry from the client thread to the real device's vertex buffer.
 * While the client serializes, GetChunk hands out plain memory, ReleaseChunk queues a record
 * followed by the bytes used, and DrawChunk queues a draw of that chunk;
 * PlayThreadedDynamicVBOCommand repeats these steps on the real buffer. The calls must come in
 * that order, because the chunk record, the reserved counts and the sent flag pass from one to the
 * next.
 */
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBOCommands.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    // Handed to both the streaming writes and the matching reads, so the two sides cut the data
    // into the same pieces.
    constexpr uint32_t kPieceSize = 4096;
}

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client)
    : DynamicVBO(client)
    , m_Client(client)
{
}

DynamicVBO& ThreadedDynamicVBO::Real() const
{
    return *m_Client.GetRealDevice().GetDynamicVBO();
}

bool ThreadedDynamicVBO::GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, GfxPrimitiveType primitive,
                                  DynamicVBOMemory& memory)
{
    memory.vertices = nullptr;
    memory.indices = nullptr;
    if (!m_Client.IsSerializing())
        return Real().GetChunk(vertexStride, vertexCount, indexStride, indexCount, primitive, memory);

    // The counts stay 0 here because the caller may use less than it asks for; ReleaseChunk fills
    // in the real ones.
    m_Chunk = ChunkRecord{ vertexStride, indexStride, 0, 0, int32_t(primitive), 0 };
    m_ReservedVertices = m_ReservedIndices = 0;
    bool ok = true;
    // Multiplied in 64 bits so that an oversized request is seen instead of wrapping: 70000
    // vertices of 65536 bytes make 4587520000, above the 32-bit limit, and the chunk is refused.
    const uint64_t vertexBytes = uint64_t(vertexCount) * vertexStride;
    const uint64_t indexBytes = uint64_t(indexCount) * indexStride;
    // A chunk travels as one streamed block of at most 4 GiB.
    if (vertexBytes > 0xFFFFFFFFu || indexBytes > 0xFFFFFFFFu)
        ok = false;
    // Asking for no vertices or no indices is not a failure; the matching pointer simply stays
    // null.
    if (ok && vertexCount != 0)
    {
        m_Vertices.resize_uninitialized(size_t(vertexBytes));
        memory.vertices = m_Vertices.data();
        m_ReservedVertices = vertexCount;
        ok = memory.vertices != nullptr;
    }
    if (ok && indexCount != 0)
    {
        m_Indices.resize_uninitialized(size_t(indexBytes));
        memory.indices = reinterpret_cast<uint16_t*>(m_Indices.data());
        m_ReservedIndices = indexCount;
        ok = memory.indices != nullptr;
    }
    if (!ok)
    {
        // A failure takes back both pointers, even if the vertices had succeeded. Primitive -1 and
        // zero reserved counts then keep ReleaseChunk from sending anything.
        memory.vertices = nullptr;
        memory.indices = nullptr;
        m_Chunk = ChunkRecord{ 0, 0, 0, 0, -1, 0 };
        m_ReservedVertices = m_ReservedIndices = 0;
    }
    return ok;
}

void ThreadedDynamicVBO::ReleaseChunk(uint32_t vertexCount, uint32_t indexCount)
{
    if (!m_Client.IsSerializing())
    {
        Real().ReleaseChunk(vertexCount, indexCount);
        return;
    }
    // Cleared before the checks, so that a dropped or empty chunk cannot leave DrawChunk drawing
    // the one before it.
    m_Sent = false;
    if (vertexCount > m_ReservedVertices || indexCount > m_ReservedIndices)
    {
        ErrorStringMsg("DynamicVBO::ReleaseChunk: %u vertices and %u indices released from a chunk of %u and %u; the chunk is dropped", vertexCount, indexCount,
                       m_ReservedVertices, m_ReservedIndices);
    }
    else if (vertexCount != 0 && m_Chunk.primitive >= 0 && (indexCount != 0 || m_ReservedIndices == 0))
    {
        // The counts used replace the zeros. With 100 vertices and 150 indices reserved but 80 and
        // 120 released, just those 80 and 120 travel.
        m_Chunk.vertexCount = vertexCount;
        m_Chunk.indexCount = indexCount;
        GfxCommandWriter& w = m_Client.GetWriter();
        ThreadedStreamBuffer& stream = w.GetStream();
        w.PutCommand(kGfxCmd_DynamicVBOReleaseChunk);
        w.PutRecord(m_Chunk, 8);
        // The 32-bit product cannot overflow: the count is at most the reserved one, whose byte
        // size GetChunk has already limited. Vertices go before indices, the order in which the
        // worker reads them.
        stream.WriteStreamingData(m_Vertices.data(), vertexCount * m_Chunk.vertexStride, ThreadedStreamBuffer::kSignalIfWaiting, 4, kPieceSize);
        if (indexCount != 0)
            stream.WriteStreamingData(m_Indices.data(), indexCount * m_Chunk.indexStride, ThreadedStreamBuffer::kSignalIfWaiting, 4, kPieceSize);
        w.Publish();
        m_Sent = true;
    }
    // Pointers handed out by GetChunk end here. With the reserved counts back at 0, a second
    // release with nonzero counts is reported as an error.
    m_Vertices.clear_dealloc();
    m_Indices.clear_dealloc();
    m_ReservedVertices = m_ReservedIndices = 0;
}

void ThreadedDynamicVBO::DrawChunk(VertexDeclaration* declaration, bool readsDefaultStream)
{
    if (!m_Client.IsSerializing())
    {
        Real().DrawChunk(declaration, readsDefaultStream);
        return;
    }
    // Runs even when there is no chunk to draw, since the test of m_Sent comes after it.
    m_Client.BeforeDrawCall();
    if (!m_Sent)
        return;
    GfxCommandWriter& w = m_Client.GetWriter();
    // The command names no chunk: the worker draws the one its real buffer released last. m_Sent
    // stays set, so a chunk can be drawn several times.
    w.PutCommand(kGfxCmd_DynamicVBODrawChunk);
    w.PutPointer(declaration);
    w.PutBool(readsDefaultStream);
    w.Publish();
}

void ThreadedDynamicVBO::CleanupBufferManager()
{
    if (!m_Client.IsSerializing())
    {
        Real().CleanupBufferManager();
        return;
    }
    GfxCommandWriter& w = m_Client.GetWriter();
    w.PutCommand(kGfxCmd_DynamicVBOCleanupBufferManager);
    w.Publish();
}

DynamicVBO* CreateThreadedDynamicVBO(GfxDeviceClient& client)
{
    return ZELTO_NEW(ThreadedDynamicVBO, kMemDynamicGeometry)(client);
}

// For an id it does not handle it returns false without having read anything from the stream.
bool PlayThreadedDynamicVBOCommand(uint32_t id, GfxStreamReader& reader, GfxDevice& real)
{
    switch (id)
    {
    case kGfxCmd_DynamicVBOReleaseChunk:
    {
        const ThreadedDynamicVBO::ChunkRecord chunk = reader.GetRecord<ThreadedDynamicVBO::ChunkRecord>(8);
        DynamicVBO* vbo = real.IsValidState() ? real.GetDynamicVBO() : nullptr;
        DynamicVBOMemory memory;
        const bool got = vbo != nullptr &&
                         vbo->GetChunk(chunk.vertexStride, chunk.vertexCount, chunk.indexStride, chunk.indexCount, GfxPrimitiveType(chunk.primitive), memory);
        if (!got)
            memory = DynamicVBOMemory();
        // Bytes are consumed even when there is nowhere to put them, so the
        // queue stays in step.
        ThreadedStreamBuffer& stream = reader.GetStream();
        // The chunk's bytes are read from the stream itself rather than through the reader, so the
        // reader lets go of its position first.
        reader.Release();
        stream.ReadStreamingData(memory.vertices, chunk.vertexCount * chunk.vertexStride, ThreadedStreamBuffer::kSignalIfWaiting, 4, kPieceSize);
        if (chunk.indexCount != 0)
            stream.ReadStreamingData(memory.indices, chunk.indexCount * chunk.indexStride, ThreadedStreamBuffer::kSignalIfWaiting, 4, kPieceSize);
        if (got)
            vbo->ReleaseChunk(chunk.vertexCount, chunk.indexCount);
        return true;
    }
    case kGfxCmd_DynamicVBODrawChunk:
    {
        // Both arguments are read before the device is tested, so a draw that is skipped still
        // consumes its part of the queue.
        VertexDeclaration* declaration = reader.GetPointer<VertexDeclaration>();
        const bool readsDefault = reader.GetBool();
        if (real.IsValidState())
            if (DynamicVBO* vbo = real.GetDynamicVBO())
                vbo->DrawChunk(declaration, readsDefault);
        return true;
    }
    case kGfxCmd_DynamicVBOCleanupBufferManager:
        DynamicVBOBufferManager::CleanupPerThreadBuffers(real);
        return true;
    default:
        return false;
    }
}
