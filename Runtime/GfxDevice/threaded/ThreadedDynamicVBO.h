#pragma once
// The dynamic vertex buffer of the threaded client. The client cannot write
// into the real device's buffers, so a chunk is plain memory here; releasing
// it streams the used bytes through the command queue, and the worker copies
// them into a chunk of the real device's DynamicVBO and draws that.
//
// - Direct (the client passes calls through): every call goes to the real
//   device's DynamicVBO on the calling thread.
// - ReleaseChunk sends nothing for a chunk without vertices, or with
//   indices asked for and none used, and DrawChunk then draws nothing, as
//   the real buffer does. Counts above what GetChunk reserved are refused
//   with an error and the chunk is dropped (they would read past the chunk's
//   memory).
// - Chunk memory is freed after every ReleaseChunk, so an idle client holds
//   none.
//
// Threads: the client's thread only.
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Utilities/dynamic_array.h"

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);

    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, GfxPrimitiveType primitive,
                  DynamicVBOMemory& memory) override;
    void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount) override;
    void DrawChunk(VertexDeclaration* declaration, bool readsDefaultStream = false) override;
    void CleanupBufferManager() override;

    // The record that travels with a released chunk.
    struct ChunkRecord
    {
        uint32_t vertexStride;
        uint32_t indexStride;
        uint32_t vertexCount;
        uint32_t indexCount;
        int32_t primitive;
        uint32_t reserved;
    };

private:
    DynamicVBO& Real() const;

    GfxDeviceClient& m_Client;
    dynamic_array<uint8_t, 32> m_Vertices{ kMemTempAlloc };
    dynamic_array<uint8_t, 32> m_Indices{ kMemTempAlloc };
    ChunkRecord m_Chunk = { 0, 0, 0, 0, -1, 0 };
    uint32_t m_ReservedVertices = 0;
    uint32_t m_ReservedIndices = 0;
    bool m_Sent = false;
};
