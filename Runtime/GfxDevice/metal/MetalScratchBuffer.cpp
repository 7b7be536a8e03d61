// Per-frame scratch blocks, their pool and its slow shrinking.
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
    // Metal keeps the storage mode from bit 4 of the resource options upwards, and private is mode
    // 2, hence 2 << 4 = 0x20.
    constexpr uint64_t kPrivateStorageOption = 0x20;


    // Blocks are compared with this strictly: at safe frame 5 a block stamped 4 may be reused, one
    // stamped 5 may not.
    uint32_t SafeFrame() { return metal::g_SafeFrame.load(std::memory_order_acquire); }
    uint32_t CurrentFrame() { return metal::g_FrameCounter.load(std::memory_order_acquire); }
} // namespace

// ---- areas ----------------------------------------------------------------------------

void MetalScratchBufferArea::SetResource(std::shared_ptr<mtl::Buffer> resource, uint8_t* cpuContents)
{
    // Read before the move on the next line, which leaves `resource` null.
    storageMode = resource != nullptr ? uint64_t(resource->storageMode()) : 0;
    buffer = std::move(resource);
    contents = cpuContents;
}

void MetalScratchBufferArea::CopyScratchArea(const MetalScratchBufferArea& source, bool unused)
{
    (void)unused;
    uint8_t* to = GetCPUAddress();
    const uint8_t* from = source.GetCPUAddress();
    if (to == nullptr || from == nullptr)
        return;
    // Both areas may lie in the same block, so the copy has to tolerate overlap. A 256-byte area
    // filled from a 64-byte one gets 64 bytes.
    std::memmove(to, from, std::min(size, source.size));
}

std::shared_ptr<mtl::Buffer> metal::CreateBuffer(const void* data, size_t length, uint32_t options)
{
    if (g_Device == nullptr)
        return nullptr;
    // The CPU cannot fill private memory, so initial data is passed on only for the other modes.
    if (data == nullptr || (options & kPrivateStorageOption) != 0)
        return g_Device->NewBuffer(length, options);
    return g_Device->NewBuffer(data, length, options);
}

// ---- the scratch buffer --------------------------------------------------------------------

MetalScratchBuffer::MetalScratchBuffer(MetalScratchBufferType type, uint32_t minimumBlockSize, uint32_t maximumPoolSize, uint32_t minimumKept,
                                       uint64_t options, MetalScratchBufferManager* manager)
    : m_Type(type), m_Options(options), m_Label("ScratchBuffer" + std::to_string(int(type))), m_MinimumBlockSize(minimumBlockSize),
      m_MaximumPoolSize(std::max<uint32_t>(maximumPoolSize, 1)), m_MinimumKept(minimumKept), m_Manager(manager), m_Clock(&GetTimeSinceStartup)
{
    // Set in the body because m_Clock is declared after this member and would still be unset in
    // the initialiser list.
    m_StatisticsResetTime = m_Clock();
    Clear();
    // The first window cannot release anything: no idle count was seen yet.
    m_MinimumFreeSeen = 1;
}

MetalScratchBuffer::~MetalScratchBuffer()
{
    Clear();
}

void MetalScratchBuffer::FreeEntry(PoolEntry* entry)
{
    if (entry != nullptr)
        ZELTO_DELETE(entry, kMemGfxDevice);
}

uint8_t* MetalScratchBuffer::Reserve(uint32_t length, MetalScratchBufferArea* area, uint32_t alignment)
{
    Mutex::AutoLock lock(m_Lock);
    // Rounds up by division, so the alignment need not be a power of two: 100 bytes used at
    // alignment 64 gives (100 + 63) / 64 * 64 = 128. It is a lambda because Resize changes
    // m_Current and the start must then be worked out again.
    auto alignedStart = [&]() -> uint64_t {
        const uint64_t used = m_Current != nullptr ? m_Current->used : 0;
        return alignment != 0 ? (used + alignment - 1) / alignment * alignment : used;
    };
    uint64_t start = alignedStart();
    const uint32_t frame = CurrentFrame();
    // A block from an earlier frame is left even when it has room. The sum is taken in 64 bits so
    // that a large length cannot wrap and appear to fit.
    if (m_Current == nullptr || m_Current->frame != frame || uint64_t(m_Current->capacity) < start + length)
    {
        Resize(length);
        start = alignedStart();
    }
    // After a failed allocation the current block exists with capacity 0, so this test catches it
    // as well.
    if (m_Current == nullptr || uint64_t(m_Current->capacity) < start + length)
        return nullptr;
    if (area != nullptr)
    {
        area->offset = uint32_t(start);
        area->size = length;
        area->SetResource(m_Current->buffer, m_Current->contents);
        area->frame = frame;
    }
    m_Current->used = uint32_t(start + length);
    // Without a CPU pointer the result is null although the area was filled and the space taken.
    return m_Current->contents != nullptr ? m_Current->contents + start : nullptr;
}

// Looks at the front only: retired blocks join at the back, so the front is the oldest, and if it
// is still in use the others are too. The caller holds m_Lock.
MetalScratchBuffer::PoolEntry* MetalScratchBuffer::GetPool()
{
    if (m_Pool.empty() || !(m_Pool.front()->frame < SafeFrame()))
        return nullptr;
    PoolEntry* entry = m_Pool.front();
    m_Pool.pop_front();
    // The frame stamp is left alone, so a block that Resize puts back still counts as free.
    entry->used = 0;
    return entry;
}

void MetalScratchBuffer::Resize(uint32_t length)
{
    // The retired block keeps its stamp, so one filled earlier in this same frame cannot be handed
    // out again until the safe frame passes it.
    if (m_Current != nullptr)
        m_Pool.push_back(m_Current);
    m_Current = nullptr;

    // While the pool is below the measured need, grow it rather than reuse.
    PoolEntry* taken = nullptr;
    // With a target of 6 and 4 pooled blocks, reuse is skipped; a target of 0 means nothing has
    // been measured yet.
    if (!(m_TargetPoolSize != 0 && uint32_t(m_TargetPoolSize) > m_Pool.size()))
        taken = GetPool();
    if (taken != nullptr && taken->capacity >= length)
        m_Current = taken;
    else if (m_Pool.size() < m_MaximumPoolSize)
    {
        // Too small for this request, it returns to the front it came from, which keeps the pool
        // in frame order.
        if (taken != nullptr)
            m_Pool.push_front(taken);
        PoolEntry* entry = ZELTO_NEW(PoolEntry, kMemGfxDevice)();
        entry->type = m_Type;
        entry->options = m_Options;
        AllocateBuffer(*entry, length);
        m_Current = entry;
    }
    else
    {
        // The pool is full: the oldest block gets a new native buffer; the
        // old one lives on in the command buffers that still use it.
        if (taken == nullptr)
        {
            // The pool cannot be empty here, as the constructor raises the maximum size to at
            // least 1.
            taken = m_Pool.front();
            m_Pool.pop_front();
        }
        AllocateBuffer(*taken, length);
        m_Current = taken;
    }
    // Needed for a block taken straight from the front, which did not pass through GetPool's
    // reset.
    m_Current->used = 0;
    m_Current->frame = CurrentFrame();
    ++m_SwitchesThisFrame;
}

void MetalScratchBuffer::AllocateBuffer(PoolEntry& entry, uint32_t length)
{
    uint64_t size = m_MinimumBlockSize;
    // Longer requests get the next power of two: 100000 bytes over a 65536 minimum gives 131072.
    // `size` is 64-bit so that a length above 2^31 reaches 2^32 and is refused below instead of
    // wrapping to 0 and looping forever.
    if (size < length)
    {
        size = 1;
        while (size < length)
            size <<= 1;
    }
    entry.buffer = size <= 0xFFFFFFFFull ? metal::CreateBuffer(nullptr, size_t(size), uint32_t(m_Options)) : nullptr;
    if (entry.buffer != nullptr)
    {
        if (m_MaximumPoolSize >= 2 && m_Type != kTypeGpuOnly)
            entry.buffer->label = m_Label + "_" + std::to_string(++m_LabelCounter);
        else
            entry.buffer->label = m_Label;
    }
    // A failed allocation leaves capacity 0, which Reserve reads as no room.
    entry.capacity = entry.buffer != nullptr ? uint32_t(entry.buffer->length()) : 0;
    entry.contents = entry.buffer != nullptr ? static_cast<uint8_t*>(entry.buffer->contents()) : nullptr;
}

// Takes m_Lock itself, so ProcessUnusedBufferStats calls it before locking.
uint32_t MetalScratchBuffer::GetFreeBuffersNum()
{
    Mutex::AutoLock lock(m_Lock);
    const uint32_t safe = SafeFrame();
    return uint32_t(std::count_if(m_Pool.begin(), m_Pool.end(), [safe](const PoolEntry* e) { return e->frame < safe; }));
}

uint32_t MetalScratchBuffer::GetPoolSize()
{
    Mutex::AutoLock lock(m_Lock);
    return uint32_t(m_Pool.size());
}

void MetalScratchBuffer::SwapBuffers()
{
    const uint32_t frame = CurrentFrame();
    // The stored frame is signed and 64-bit, so its initial -1 matches no frame number, 0
    // included.
    if (m_LastSwapFrame == int64_t(frame))
        return;
    m_LastSwapFrame = frame;
    const double now = m_Clock();
    if (now - m_StatisticsResetTime >= 10.0)
    {
        m_StatisticsResetTime = now;
        m_FramesMeasured = 0;
        m_SwitchesTotal = 0;
    }
    // Frames without a block switch are left out of the average, so idle periods do not lower the
    // target.
    if (m_SwitchesThisFrame != 0)
    {
        m_SwitchesTotal += m_SwitchesThisFrame;
        ++m_FramesMeasured;
        m_SwitchesThisFrame = 0;
        // Rounds to nearest: 7 switches over 3 frames average 2.33, giving 2 and a target of 6
        // blocks.
        m_AverageSwitches = uint32_t(std::floor(float(m_SwitchesTotal) / float(m_FramesMeasured) + 0.5f));
        m_TargetPoolSize = int32_t(3 * m_AverageSwitches);
    }
    ProcessUnusedBufferStats();
}

void MetalScratchBuffer::ProcessUnusedBufferStats()
{
    // The idle count is sampled every frame, so only blocks that stayed
    // idle through the whole 60-frame window count as surplus.
    ++m_WindowFrames;
    m_MinimumFreeSeen = std::min<int32_t>(m_MinimumFreeSeen, int32_t(GetFreeBuffersNum()));
    if (m_WindowFrames < 60)
        return;
    if (m_MinimumFreeSeen >= 2)
    {
        // Returns about a third of the surplus per window: a minimum of 8 idle blocks releases 2,
        // a minimum of 2 releases 1.
        int32_t release = std::max(1, (m_MinimumFreeSeen - 1) / 3);
        Mutex::AutoLock lock(m_Lock);
        const uint32_t safe = SafeFrame();
        // Both lower limits are tested again before each release, so the pool stops shrinking on
        // reaching either one. The index stays put after an erase because the next block moves
        // into its place.
        for (size_t i = 0; i < m_Pool.size() && m_Pool.size() > m_MinimumKept &&
                           (m_TargetPoolSize == 0 || m_Pool.size() > uint32_t(m_TargetPoolSize));)
        {
            if (release > 0 && m_Pool[i]->frame < safe)
            {
                FreeEntry(m_Pool[i]);
                m_Pool.erase(m_Pool.begin() + std::ptrdiff_t(i));
                --release;
            }
            else
                ++i;
        }
    }
    // Starts the new window at the pool maximum, so that samples can only lower it.
    m_MinimumFreeSeen = int32_t(m_MaximumPoolSize);
    m_WindowFrames = 0;
}

void MetalScratchBuffer::Clear()
{
    Mutex::AutoLock lock(m_Lock);
    for (PoolEntry* entry : m_Pool)
        FreeEntry(entry);
    m_Pool.clear();
    if (m_Current != nullptr)
    {
        // A block the GPU may still be reading goes to the manager, which then owns it and frees
        // it later.
        if (m_Current->frame < SafeFrame() || m_Manager == nullptr)
            FreeEntry(m_Current);
        else
            m_Manager->Push(m_Current);
        m_Current = nullptr;
    }
    m_MinimumFreeSeen = int32_t(m_MaximumPoolSize);
    m_WindowFrames = 0;
}

// ---- the manager -------------------------------------------------------------------------

void MetalScratchBufferManager::Push(MetalScratchBuffer::PoolEntry* entry)
{
    if (entry != nullptr)
        m_Queue.push_back(entry);
}

void MetalScratchBufferManager::PruneFreeBuffers(bool force)
{
    if (!force && CurrentFrame() % 10 != 0)
        return;
    const uint32_t safe = SafeFrame();
    for (auto it = m_Queue.begin(); it != m_Queue.end();)
    {
        // The walk goes on past blocks still in use, so the queue need not be in frame order.
        if (force || (*it)->frame < safe)
        {
            MetalScratchBuffer::FreeEntry(*it);
            it = m_Queue.erase(it);
        }
        else
            ++it;
    }
}

// ---- dynamic vertex memory -------------------------------------------------------------------

void MetalDynamicVBOScratchMemory::Allocate(uint32_t length)
{
    m_Length = length;
    m_Retained.Reset();
    // A failed placement leaves no area rather than last frame's, which the
    // GPU may still be reading.
    MetalScratchBufferArea area;
    // A null result can also come with a filled area, when the block has no CPU pointer; the reset
    // covers that case too.
    if (m_Scratch->Reserve(length, &area, 64) == nullptr)
        area.Reset();
    m_Area = area;
    m_Retained = m_Area;
}

void MetalDynamicVBOScratchMemory::Reserve(GfxBuffer* buffer, uint32_t length)
{
    Allocate(length);
    if (buffer == nullptr)
        return;
    // The cast is unchecked. After a failed placement the buffer is given an empty area.
    static_cast<BufferMetal*>(buffer)->SetFixedStorage(m_Area);
}
