#pragma once
// Short-lived GPU memory of the Metal device. A MetalScratchBuffer cuts
// placements from one native block per frame (a bump allocator) and keeps
// retired blocks in a pool until the GPU has finished the frame that used
// them; MetalScratchBufferManager frees blocks that could not be freed when
// their scratch buffer was cleared; MetalDynamicVBOScratchMemory places the
// per-frame data of shared dynamic vertex and index buffers. metal::CreateBuffer
// is the one place native buffers are made.
//
// Recycling is driven by the two frame numbers of the device core
// (GfxDeviceMetal.h): a block stamped with frame F is reused only when
// F < metal::g_SafeFrame, so the first placement of every frame moves to
// another block and no block is rewritten while the GPU may still read it.
//
// Ownership: a scratch buffer owns its current block and its pool; an area
// holds its native buffer by strong reference (releasing the last CPU-side
// reference of a block the GPU still reads is safe: recorded command buffers
// keep their buffers alive). The device core owns its three scratch buffers
// and the manager.
// Threads: Reserve (and the block change inside it) and the pruning walk run
// under the scratch buffer's mutex, so graphics-job worker devices may place
// memory concurrently; SwapBuffers, Clear and the manager run on the device's
// thread.
// Failures: Reserve returns null only when even a new block cannot hold the
// length (no Metal device, or a length beyond 32 bits); blocks without CPU
// memory (private storage) return a pointer their callers must not use.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace mtl { class Buffer; }

class MetalScratchBufferManager;

// One placement inside a native buffer.
struct MetalScratchBufferArea
{
    std::shared_ptr<mtl::Buffer> buffer;
    uint64_t storageMode = 0;
    uint8_t* contents = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t frame = 0;

    // Takes the buffer (and its storage mode) with its CPU address.
    void SetResource(std::shared_ptr<mtl::Buffer> resource, uint8_t* cpuContents);
    // Null for private storage or a buffer without CPU memory; contents + offset otherwise.
    // Inline: the per-draw constant writes ask for it every time.
    uint8_t* GetCPUAddress() const
    {
        if ((buffer != nullptr && (storageMode == mtl::kStoragePrivate || storageMode == mtl::kStorageMemoryless)) || contents == nullptr)
            return nullptr;
        return contents + offset;
    }
    // Copies min(this size, source size) bytes; nothing when either side has
    // no CPU address. The flag is kept for the callers' form and unused.
    void CopyScratchArea(const MetalScratchBufferArea& source, bool unused);
    void Reset() { *this = MetalScratchBufferArea(); }
};

namespace metal
{
// A new native buffer on metal::g_Device: uninitialised without data or with
// private storage (option 0x20; the data is then ignored), else a copy of
// the data. Null without a device.
std::shared_ptr<mtl::Buffer> CreateBuffer(const void* data, size_t length, uint32_t options);
} // namespace metal

class MetalScratchBuffer
{
public:
    // 0 for the CPU-visible scratch buffers, 3 for the GPU-only one (labels only).
    enum MetalScratchBufferType : int32_t
    {
        kTypeShared = 0,
        kTypeGpuOnly = 3,
    };

    // One native block (allocated under kMemGfxDevice).
    struct PoolEntry
    {
        int32_t type = 0;
        uint64_t options = 0;
        std::shared_ptr<mtl::Buffer> buffer;
        uint32_t frame = 0;
        uint32_t used = 0;
        uint32_t capacity = 0;
        uint8_t* contents = nullptr;
    };

    // `manager` receives, at Clear, a current block the GPU may still use
    // (null: such a block is released at once, which the reference counts
    // of recorded command buffers make safe).
    MetalScratchBuffer(MetalScratchBufferType type, uint32_t minimumBlockSize, uint32_t maximumPoolSize, uint32_t minimumKept, uint64_t options,
                       MetalScratchBufferManager* manager = nullptr);
    ~MetalScratchBuffer();
    MetalScratchBuffer(const MetalScratchBuffer&) = delete;
    MetalScratchBuffer& operator=(const MetalScratchBuffer&) = delete;

    // `length` bytes at a multiple of `alignment` (any value; 0 none) in the
    // current frame's block; fills `area` when given. Any thread.
    uint8_t* Reserve(uint32_t length, MetalScratchBufferArea* area, uint32_t alignment);
    // Once per frame (a second call in the same frame does nothing): the
    // block-switch statistics and the slow return of idle blocks.
    void SwapBuffers();
    // Frees the pool; the current block is freed or handed to the manager.
    void Clear();
    // Pooled blocks whose frame is below the safe frame.
    uint32_t GetFreeBuffersNum();

    // ---- state, for the device and tests ----
    uint32_t GetPoolSize();
    int32_t GetTargetPoolSize() const { return m_TargetPoolSize; }
    uint32_t GetSwitchesThisFrame() const { return m_SwitchesThisFrame; }
    const std::string& GetLabel() const { return m_Label; }
    const PoolEntry* GetCurrentBlock() const { return m_Current; }
    // Seconds since start-up used for the statistics window; tests set their own.
    void SetClockForTests(double (*clock)())
    {
        m_Clock = clock;
        m_StatisticsResetTime = m_Clock();
    }

private:
    void Resize(uint32_t length);
    PoolEntry* GetPool();
    void AllocateBuffer(PoolEntry& entry, uint32_t length);
    void ProcessUnusedBufferStats();
    static void FreeEntry(PoolEntry* entry);

    MetalScratchBufferType m_Type;
    uint64_t m_Options;
    std::string m_Label;
    int32_t m_LabelCounter = -1;
    int64_t m_LastSwapFrame = -1;
    uint32_t m_MinimumBlockSize;
    uint32_t m_MaximumPoolSize;
    uint32_t m_MinimumKept;
    int32_t m_TargetPoolSize = 0;
    uint32_t m_FramesMeasured = 0;
    uint32_t m_SwitchesTotal = 0;
    uint32_t m_SwitchesThisFrame = 0;
    uint32_t m_AverageSwitches = 0;
    double m_StatisticsResetTime = 0;
    int32_t m_MinimumFreeSeen = 1;
    int32_t m_WindowFrames = 0;
    PoolEntry* m_Current = nullptr;
    std::deque<PoolEntry*> m_Pool;
    Mutex m_Lock;
    MetalScratchBufferManager* m_Manager;
    double (*m_Clock)();

    friend class MetalScratchBufferManager;
};

// Retired blocks whose frame the GPU had not finished when they were let go.
// Device thread only.
class MetalScratchBufferManager
{
public:
    MetalScratchBufferManager() = default;
    // Frees everything still queued.
    ~MetalScratchBufferManager() { PruneFreeBuffers(true); }
    MetalScratchBufferManager(const MetalScratchBufferManager&) = delete;
    MetalScratchBufferManager& operator=(const MetalScratchBufferManager&) = delete;

    // Takes the block (null ignored).
    void Push(MetalScratchBuffer::PoolEntry* entry);
    // Forced: frees every block. Otherwise, on frames that are a multiple of
    // 10 only, frees the blocks whose frame is below the safe frame.
    void PruneFreeBuffers(bool force);
    size_t GetQueuedCount() const { return m_Queue.size(); }

private:
    std::deque<MetalScratchBuffer::PoolEntry*> m_Queue;
};

// The placements of one shared dynamic vertex or index buffer: each Reserve
// takes a new 64-byte aligned placement from the dynamic-vertex scratch
// buffer and points the buffer's fixed storage at it. Device thread only.
// Destroyed through DynamicVBOScratchMemory's virtual destructor.

struct MetalDynamicVBOScratchMemory : DynamicVBOScratchMemory
{
    explicit MetalDynamicVBOScratchMemory(MetalScratchBuffer& scratch) : m_Scratch(&scratch) {}
    ~MetalDynamicVBOScratchMemory() override = default;

    // A new placement of `length` bytes; the previous one is let go.
    void Allocate(uint32_t length);
    // Allocate, then the placement becomes the unversioned buffer's storage
    // and its size (the buffer must be an unversioned BufferMetal).
    void Reserve(GfxBuffer* buffer, uint32_t length);
    const MetalScratchBufferArea& GetArea() const { return m_Area; }
    uint32_t GetLength() const { return m_Length; }

private:
    MetalScratchBuffer* m_Scratch;
    MetalScratchBufferArea m_Area;
    // Holds the placement's buffer until the next placement is made, so the
    // memory a caller is still filling cannot go away under it.
    MetalScratchBufferArea m_Retained;
    uint32_t m_Length = 0;
};
