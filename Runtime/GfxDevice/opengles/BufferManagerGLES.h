#pragma once
// GL buffer storage and its pool. A DataBufferGLES owns one GL buffer
// object; a BufferManagerGLES hands data buffers out and takes them back,
// recycling a GL buffer of the same kind and a fitting size, but only once
// the GPU can no longer be reading it.
//
// Every data buffer remembers the frame it was last drawn from
// (RecordRender); the manager knows which frames the GPU has finished: with
// fence sync (from OpenGL ES 3.0) by a fence per frame, without it by a fixed
// lag of four frames. A buffer still in flight when released waits in a
// pending list until its frame is done. Free buffers idle for long are
// deleted (larger ones sooner) every tenth frame.
//
// At most four frames are in flight: when the GPU falls that far behind,
// AdvanceFrame waits for the oldest fence, as presenting a frame would, so
// the pool stays bounded with or without a present.
//
// Frames. AdvanceFrame is the manager's clock: the device calls it at the end
// of every on-screen frame and at the end of every off-screen batch (a
// renderer that never presents still ends its batches), so buffers are
// recycled and pruned with or without EndFrame. A call per batch only makes
// the clock finer: with fences, a frame counts as done only when its fence
// has signalled.
//
// Ownership: a data buffer belongs to exactly one of its user (a device
// buffer, a constant buffer), the pending list or a free set. The manager
// deletes what it holds when it is cleared or destroyed; a user gives a
// buffer back with Release (never deletes it).
//
// Threads: only on the thread that owns the GL context; no locks.
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

class ApiGLES;
class BufferManagerGLES;
struct GraphicsCapsGLES;

class DataBufferGLES
{
public:
    // What the buffer holds and how often it changes; one free set each.
    enum BufferUsage : int32_t
    {
        kVertexStatic = 0,
        kVertexDynamic = 1,
        kVertexStream = 2,
        kVertexCopy = 3,
        kIndexStatic = 4,
        kIndexDynamic = 5,
        kIndexStream = 6,
        kConstantStatic = 7,
        kConstantDynamic = 8,
        kCompute = 9,
        kOther = 10,
        kBufferUsageCount = 11,
    };

    // The GL usage hint of a usage; GL_DYNAMIC_DRAW, with a console line,
    // for a value outside the enumeration.
    static uint32_t MapBufferUsageToGLUsage(int32_t usage);
    // The target the buffer is bound to for its storage operations; the
    // invalid target 0xDEADDEAD for a value outside the enumeration.
    static gl::BufferTarget TranslateToBufferTarget(int32_t usage, const GraphicsCapsGLES& caps);

    // Use BufferManagerGLES::AcquireBuffer; this is the manager's.
    DataBufferGLES(BufferManagerGLES& manager, size_t size, BufferUsage usage, bool clear);
    // Deletes the GL buffer, if there is one.
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    // Gives the buffer back to its manager; the caller must forget it.
    void Release();

    // (Re)specifies the storage with size bytes of data (null: undefined).
    void RecreateWithData(size_t size, const void* data);
    // Storage of at least size bytes (contents lost when it grows).
    void EnsureStorage(size_t size);
    // Writes size bytes at offset; an upload of the whole buffer into a
    // buffer without storage specifies it with the data at once.
    void Upload(size_t offset, size_t size, const void* data);
    // Maps a range with GL access bits; null where mapping is not available.
    void* Map(size_t offset, size_t size, uint32_t access);
    void FlushMappedRange(size_t offset, size_t size);
    void Unmap();
    void CopySubData(DataBufferGLES& source, size_t sourceOffset, size_t destinationOffset, size_t size);
    // Stamps the manager's current frame as the last update / render.
    void RecordUpdate();
    void RecordRender();

    uint32_t GetBuffer() const { return m_Buffer; }
    size_t GetSize() const { return m_Size; }
    BufferUsage GetUsage() const { return m_Usage; }
    uint32_t GetGLUsage() const { return m_GLUsage; }
    bool HasStorage() const { return m_StorageAllocated; }
    uint32_t GetCreatedFrame() const { return m_CreatedFrame; }
    uint32_t GetLastUpdateFrame() const { return m_LastUpdateFrame; }
    uint32_t GetLastRenderFrame() const { return m_LastRenderFrame; }
    BufferManagerGLES& GetManager() const { return m_Manager; }

private:
    friend class BufferManagerGLES;
    gl::BufferTarget GetTarget() const;
    // After the context and its buffers were lost: nothing left to delete.
    void ForgetGLBuffer()
    {
        m_Buffer = 0;
        m_StorageAllocated = false;
    }

    BufferManagerGLES& m_Manager;
    uint32_t m_Buffer = 0;
    size_t m_Size;
    BufferUsage m_Usage;
    uint32_t m_GLUsage;
    bool m_StorageAllocated = false;
    bool m_ReadOnlyMapped = false;
    uint32_t m_CreatedFrame = 0;
    uint32_t m_LastUpdateFrame = 0;
    uint32_t m_LastRenderFrame = 0;
};

class BufferManagerGLES
{
public:
    // The frame counter starts here, so that "four frames ago" is never
    // before the first frame.
    static constexpr uint32_t kFirstFrame = 4;
    // Frames the GPU may lag behind without fences.
    static constexpr uint32_t kFrameLagWithoutFences = 4;

    // api must have been initialised (its capability records are read) and
    // outlive the manager.
    explicit BufferManagerGLES(ApiGLES& api);
    // Deletes every buffer it holds (Clear).
    ~BufferManagerGLES();
    BufferManagerGLES(const BufferManagerGLES&) = delete;
    BufferManagerGLES& operator=(const BufferManagerGLES&) = delete;

    // A data buffer of at least size bytes for usage: a recycled one of a
    // fitting size when there is one, else a new one. With clear its first
    // size bytes read as zero. Null for a usage outside the enumeration.
    DataBufferGLES* AcquireBuffer(size_t size, DataBufferGLES::BufferUsage usage, bool clear);
    // Takes a buffer back: free at once, or pending while the GPU may read it.
    void ReleaseBuffer(DataBufferGLES* buffer);
    // Ends a frame (see the file comment).
    void AdvanceFrame();
    // Moves pending buffers whose frame is done to the free sets.
    void UpdateLiveSetFromPending();
    // Deletes free buffers idle for long (see the file comment).
    void PruneFreeBuffers();
    // Deletes every pending and free buffer and its GL buffer.
    void Clear();
    // The same after the context was lost: the GL names are dropped, not
    // deleted (the objects went with the context).
    void InvalidateAll();

    // Whether writing the buffer now could stall on (or race with) the GPU.
    bool IsInFlight(const DataBufferGLES& buffer) const;

    uint32_t GetFrameCounter() const { return m_Frame; }
    uint32_t GetCompletedFrame() const { return m_CompletedFrame; }
    size_t GetFreeBufferCount() const;
    size_t GetFreeBufferBytes() const;
    size_t GetPendingBufferCount() const { return m_Pending.size(); }
    size_t GetFenceCount() const { return m_Fences.size(); }
    // Data buffers alive: handed out, pending or free.
    size_t GetLiveBufferCount() const { return m_LiveBuffers; }
    ApiGLES& GetApi() const { return *m_Api; }
    // The gateway the pool talks through, when the device that made it
    // goes while another device (on the same context) still uses the pool.
    void SetApi(ApiGLES& api) { m_Api = &api; }

private:
    friend class DataBufferGLES;
    typedef std::multimap<size_t, DataBufferGLES*, std::less<size_t>,
                          LabelledStlAllocator<std::pair<const size_t, DataBufferGLES*>, kMemGfxDeviceId>> FreeSet;
    struct Fence
    {
        void* sync;
        uint32_t frame;
    };

    void Destroy(DataBufferGLES* buffer);
    void DeleteFences();
    size_t MinimumBufferSize() const;
    bool HasFences() const;

    ApiGLES* m_Api;
    uint32_t m_Frame = kFirstFrame;
    uint32_t m_CompletedFrame = 0;
    size_t m_LiveBuffers = 0;
    dynamic_array<DataBufferGLES*> m_Pending{kMemGfxDevice};
    FreeSet m_Free[DataBufferGLES::kBufferUsageCount];
    dynamic_array<Fence> m_Fences{kMemGfxDevice};
};

// In line: every draw stamps the buffers it reads.
inline void DataBufferGLES::RecordRender()
{
    m_LastRenderFrame = m_Manager.GetFrameCounter();
}

// Whether writing a data buffer now could stall on the GPU.
bool BufferUpdateCausesStallGLES(const DataBufferGLES* buffer);

// The process-wide manager over gGL, made on first use (gGL must be set).
BufferManagerGLES* GetBufferManagerGLES();
// Destroys the process-wide manager (every GL buffer it holds deleted).
void ReleaseBufferManagerGLES();
