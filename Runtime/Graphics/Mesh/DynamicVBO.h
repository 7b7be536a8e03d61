#pragma once
// Per-frame dynamic vertex memory: geometry generated on the CPU for one draw
// is written into large per-thread shared vertex and index buffers, one chunk
// after the other, instead of into buffers of its own.
//
// - DynamicVBOBufferManager owns the shared buffers (one vertex and one index
//   buffer per drawing thread), hands out chunks and resolves chunk handles
//   to real buffers and byte offsets.
// - DynamicVBO is a device's one-draw-at-a-time front end: GetChunk (CPU
//   pointers), fill, ReleaseChunk, DrawChunk (repeatable). Where the device
//   cannot draw quadrilaterals it turns them into triangle lists.
//
// Buffer modes: 2 (circular) carves consecutive stride-aligned chunks from
// one buffer; 1 (dynamic) starts every chunk at the front of the buffer; a
// device that returns scratch memory reserves each chunk itself. The mode is
// decided once per process from the first device that asks.
// In mode 2 a chunk that does not fit in the rest of the buffer goes back to
// byte 0 only when that does not cover a chunk of the current frame (chunks
// since the last NextFrame: the GPU may not have drawn them yet); otherwise
// the buffer is orphaned: the device deletes it once its pending draws are
// done (DeleteBuffer) and a fresh buffer of the same size takes its place.
//
// Threads: every thread that draws has its own shared buffers and chunk
// positions, reached through a thread-specific slot; no lock is taken on the
// chunk path. A handle recorded on one thread is resolved on another with
// GetRealBuffer/GetBufferOffset against that thread's own records, so both
// threads must take their chunks in the same order. Cleanup runs when no
// thread draws.
//
// Failures: GetChunk logs and returns false with null pointers when the
// device gives no buffer or no CPU pointer, when a chunk would be larger
// than 4 GiB - 1 bytes (count x stride is computed in 64 bits), or when
// quadrilaterals with 32-bit indices are asked of a device without native
// quadrilaterals. No allocation happens per chunk once the buffers exist.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBOBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class GfxBuffer;
class GfxDevice;
class VertexDeclaration;
struct DynamicVBOScratchMemory;


class DynamicVBOBufferManager
{
public:
    enum SharedBufferMode : int32_t
    {
        kModeDynamic = 1,   // every chunk at the front of the buffer
        kModeCircular = 2,  // consecutive chunks
        kModeUndecided = 5,
    };

    static constexpr uint64_t kMinVertexBufferSize = 0x100000; // 1 MiB
    static constexpr uint64_t kMinIndexBufferSize = 0x20000;   // 128 KiB
    static constexpr uint64_t kMaxChunkBytes = 0xFFFFFFFFu;

    // Asks the device for a shared chunk (GfxDevice::AcquireSharedDynamicVBOChunk,
    // which runs AcquireSharedInternal on the executing thread) and returns
    // the handle {calling thread's shared buffer, 0, target, null, 0}; its
    // buffer is null when the chunk could not be had.
    static DynamicVBOBuffer AcquireShared(GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride);
    // The chunk acquisition proper, on the calling thread's record. Returns
    // the buffer the chunk lives in, or null after logging the failure.
    static GfxBuffer* AcquireSharedInternal(GfxDevice& device, GfxBufferTarget target, size_t count, unsigned int stride);

    // An exclusive or target-less handle as is; otherwise the calling
    // thread's shared buffer of the handle's target.
    static DynamicVBOBuffer GetRealBuffer(const DynamicVBOBuffer& handle);
    // 0 for an exclusive or target-less handle, else the calling thread's
    // current chunk start for the target.
    static uint64_t GetBufferOffset(const DynamicVBOBuffer& handle);

    // End of a frame: later chunks may reuse the space of this frame's chunks.
    static void NextFrame();
    // Deletes every shared buffer `device` made, on every thread's record.
    static void CleanupPerThreadBuffers(GfxDevice& device);
    // NextFrame, then the device's DynamicVBO::CleanupBufferManager.
    static void CleanupClass(GfxDevice& device);
    // Runtime clean-up: frees every per-thread record.
    static void CleanupThreadLocalDataList();

    static SharedBufferMode GetSharedBufferMode();
    // Forgets the process's mode decision (tests that need the other mode).
    static void ResetSharedBufferModeForTests();
    // Installs the device's dynamic-buffer hooks (done at load; idempotent).
    static void InstallDeviceHooks();
};

// Destroys and frees the record's scratch memory (null afterwards), then
// deletes its buffer through the device.
void DeleteDynamicVBOBuffer(GfxDevice& device, DynamicVBOBuffer& record);

// CPU pointers of a chunk.
struct DynamicVBOMemory
{
    void* vertices = nullptr;
    uint16_t* indices = nullptr;
};

class DynamicVBO
{
public:
    static constexpr uint32_t kMaxUnindexedQuadVerticesPerDraw = 16384;

    explicit DynamicVBO(GfxDevice& device);
    virtual ~DynamicVBO() = default;
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    virtual bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount, GfxPrimitiveType primitive,
                          DynamicVBOMemory& memory);
    // Actual counts written (at most the requested ones).
    virtual void ReleaseChunk(uint32_t vertexCount, uint32_t indexCount);
    // `readsDefaultStream`: whether the declaration reads the device's
    // default vertex stream (then it is bound as a second stream).
    virtual void DrawChunk(VertexDeclaration* declaration, bool readsDefaultStream = false);
    virtual void CleanupBufferManager();

    // 16-bit indices.
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexCount, GfxPrimitiveType primitive, DynamicVBOMemory& memory)
    {
        return GetChunk(vertexStride, vertexCount, 2, indexCount, primitive, memory);
    }

    int GetPrimitive() const { return m_Primitive; }

private:
    void ClearChunk();
    void FillQuadIndexBuffer();

    DynamicVBOBuffer m_VertexChunk;
    DynamicVBOBuffer m_IndexChunk;
    uint32_t m_VertexStride = 0;
    uint32_t m_IndexStride = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_IndexCount = 0;
    int32_t m_Primitive = -1;
    bool m_Indexed = false;
    bool m_StagedQuads = false;
    bool m_VertexWriteOpen = false;
    bool m_IndexWriteOpen = false;
    GfxDevice& m_Device;
    // Quad indices handed out while a chunk is open; keeps its capacity so
    // chunks allocate nothing once warm.
    dynamic_array<uint16_t> m_QuadIndices{kMemDynamicGeometry};
};

// Writes (a, b, c, a, c, d) for each quad (a, b, c, d) of `quads`, or of
// 4k..4k+3 when quads is null; count is rounded down to a multiple of 4.
// Returns the position after the last index written.
uint16_t* TranslateQuadIndexBufferToTriangleList(uint16_t* out, const uint16_t* quads, size_t count);
