#pragma once
// Small blocks (up to kMaxSize bytes, 16-byte aligned) served from per-thread
// free lists, in front of the system heap for the default-kind allocators.
//
// Memory: one process-wide arena of address space, reserved at the first
// span request and never given back to the system as a whole. It is cut
// into spans of kSpanBytes; a span belongs to one heap and one size class
// and holds equal slots; a table at the arena's start holds each span's
// record (owner, class), so the records of the spans in use share a few
// cache lines. A slot is an 8-byte header word and the block: the
// word holds the block's size × 2 with bit 63 set while the block is live,
// and 0 while it is free (the block's first word then links the free list).
//
// Ownership is exact and reads nothing outside the arena: a pointer belongs
// to a heap when it lies in the arena, its span carries the heap's key, it
// is a slot's block start, and the slot's header word says live.
//
// Threads: each thread keeps, per heap and size class, a short free list
// (a bin) that it pops and pushes without locks. A bin that runs empty
// takes a batch from the heap's shared blocks of that class (under that
// class's lock), else carves fresh slots from the class's current span; a
// bin that grows past its limit gives half back. Any thread may free any
// block of the heap: the block joins the freeing thread's bin. A thread's
// bins go back to their heaps when the thread ends (or when an engine
// thread calls ThreadCleanup); frees and allocations after that go to the
// shared blocks directly.
//
// Reuse order: a block given back to the heap is marked in a bitmap of its
// span, and batches are served from one span at a time, lowest address
// first, so that the blocks of one class a thread allocates in a row lie
// side by side whatever order they were freed in (objects freed by one
// thread and allocated again by another, a scene unloaded and loaded again,
// stay as compact as fresh slots instead of scattering further with every
// round). The spans with blocks back wait in a list, the most recently
// refilled first.
//
// A heap is one of at most kMaxHeaps at once (beyond that IsUsable() is
// false and the owner serves every size from the system heap). Each heap
// instance has a key no earlier instance had, so thread bins and spans left
// by a destroyed heap are never taken for a later one's: bins of an old key
// are dropped unread, spans of an old key are owned by nobody. A heap
// destroyed with no live block returns its spans to the arena's free list
// (their pages are given back to the system); otherwise they stay as they
// are, so that late frees of its blocks find nothing to corrupt.
//
// fork() waits until no thread holds a lock of the heaps or the arena, so a
// child never inherits a held lock.
//
// The caller (the owning allocator) keeps statistics; a heap of a
// default-kind allocator counts the spans it holds in the process-wide
// low-level byte counter (the system-heap kind's never did).
#include "Runtime/Allocator/AllocatorUtility.h"
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace small_block
{
    constexpr size_t kSpanBytes = 256 * 1024;
    constexpr unsigned kSpanShift = 18;
    constexpr size_t kArenaBytes = size_t(32) << 30;
    constexpr size_t kSpanCount = kArenaBytes / kSpanBytes;
    constexpr size_t kMaxSize = 8192 - 8;
    constexpr int kClassCount = 36;
    constexpr int kMaxHeaps = 8;
    constexpr uint64_t kLiveBit = uint64_t(1) << 63;

    // 16-byte steps up to 256, then four classes per doubling (slot bytes,
    // header word included).
    inline constexpr uint32_t kStrides[kClassCount] = {
        16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256,
        320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048,
        2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};
    static_assert(kStrides[kClassCount - 1] == kMaxSize + 8);

    // Class by (n + 8 + 15) / 16.
    inline constexpr auto kClassByUnits = [] {
        std::array<uint8_t, (kMaxSize + 8) / 16 + 1> table{};
        int cls = 0;
        for (size_t units = 0; units < table.size(); ++units)
        {
            while (kStrides[cls] < units * 16)
                ++cls;
            table[units] = uint8_t(cls);
        }
        return table;
    }();

    // Size class of a request of n <= kMaxSize bytes.
    inline int ClassOf(size_t n) { return kClassByUnits[(n + 8 + 15) >> 4]; }

    // The arena starts with a table of one record per span (spans whose
    // records would lie in the table are never used). Until the arena
    // exists the base holds a value no user pointer lies above by less than
    // kArenaBytes.
    struct SpanInfo
    {
        std::atomic<uint32_t> ownerKey;  // 0: no heap
        uint16_t units;                  // stride / 16
        uint8_t cls;
        uint8_t colour;                  // slot 0 starts colour × 64 + 8 bytes into the span
        // ceil(2^64 / stride): an offset n < 2^32 is a multiple of the
        // stride exactly when n × divisor (mod 2^64) < divisor.
        uint64_t divisor;
    };
    static_assert(sizeof(SpanInfo) == 16);

    // The blocks of a span given back to its heap and not handed out again,
    // kept for the heap under the class's lock: their count here, each
    // marked by its slot's bit in the span's bitmap (one bit per slot of
    // the smallest stride, in a table after the records, made accessible
    // with its spans).
    struct SpanFreeList
    {
        uint32_t count;
        // The next span of the class's list of spans with blocks back (0:
        // none).
        uint32_t nextPartial;
    };
    static_assert(sizeof(SpanFreeList) == 8);
    constexpr size_t kBitmapBytes = kSpanBytes / 16 / 8;
    // The records and free lists, accessible from the start; then the
    // bitmaps.
    constexpr size_t kRecordBytes = kSpanCount * (sizeof(SpanInfo) + sizeof(SpanFreeList));
    constexpr size_t kTableBytes = kRecordBytes + kSpanCount * kBitmapBytes;
    static_assert(kTableBytes % kSpanBytes == 0);
    constexpr size_t kFirstSpan = kTableBytes / kSpanBytes;

    extern constinit std::atomic<uintptr_t> g_ArenaBase;

    inline bool InArena(const void* p)
    {
        return AsAddress(p) - g_ArenaBase.load(std::memory_order_relaxed) < kArenaBytes;
    }

    // The record of the span holding p (p in the arena).
    inline SpanInfo& InfoOf(const void* p)
    {
        const uintptr_t base = g_ArenaBase.load(std::memory_order_relaxed);
        return reinterpret_cast<SpanInfo*>(base)[(AsAddress(p) - base) >> kSpanShift];
    }

    // Offset of a span's slot 0 block: spans of neighbouring indices start
    // their slots on different cache sets, so the first blocks of many
    // spans do not evict each other.
    inline size_t FirstBlockOffset(const SpanInfo& info) { return size_t(info.colour) * 64 + 16; }

    // A block's header word (size × 2 | kLiveBit while live, 0 while free).
    inline uint64_t& HeaderWord(const void* user) { return *reinterpret_cast<uint64_t*>(const_cast<char*>(static_cast<const char*>(user)) - 8); }

    struct Bin
    {
        void* head;
        uint32_t count;
        uint32_t limit;
    };

    // One per thread (static TLS: the library is linked, never loaded late).
    struct ThreadCache
    {
        uint32_t keys[kMaxHeaps];
        Bin bins[kMaxHeaps][kClassCount];
        // 0 fresh, 1 bins in use (flushed at thread end), 2 ended.
        uint8_t state;
    };
    extern constinit thread_local ThreadCache t_Cache __attribute__((tls_model("initial-exec")));

    class SpinLock
    {
    public:
        void lock()
        {
            if (!m_Locked.exchange(true, std::memory_order_acquire))
                return;
            LockSlow();
        }
        void unlock() { m_Locked.store(false, std::memory_order_release); }

    private:
        void LockSlow();
        std::atomic<bool> m_Locked{false};
    };
}

class SmallBlockHeap
{
public:
    // A disabled heap is never usable and takes no slot.
    explicit SmallBlockHeap(bool enabled = true);
    // The one heap of the system-heap kind (SystemSmallBlocks()): slot 0,
    // usable from the first allocation of the process, never destroyed.
    struct SystemHeapTag {};
    constexpr explicit SmallBlockHeap(SystemHeapTag)
        : m_Key(kSystemHeapKey)
        , m_Slot(0)
        , m_Central{}
        , m_SpanCount(0)
        , m_Destroyed(false)
    {
    }
    // `liveBlocks`: the owner's count of blocks still allocated from it.
    void Destroy(bool liveBlocks);
    ~SmallBlockHeap();
    SmallBlockHeap(const SmallBlockHeap&) = delete;
    SmallBlockHeap& operator=(const SmallBlockHeap&) = delete;

    bool IsUsable() const { return m_Key != 0; }

    // A 16-byte-aligned block of at least `size` (<= kMaxSize) bytes whose
    // header word records `size`; null when the heap is unusable or no span
    // can be had.
    void* Allocate(size_t size)
    {
        if (void* p = TryAllocateCached(size))
            return p;
        return AllocateSlow(size, small_block::ClassOf(size));
    }

    // The same from the calling thread's bin alone (no call, no lock);
    // null when the bin is empty or not set up for this heap.
    void* TryAllocateCached(size_t size)
    {
        using namespace small_block;
        const int cls = ClassOf(size);
        ThreadCache& tc = t_Cache;
        Bin& bin = tc.bins[m_Slot][cls];
        void* p = bin.head;
        if (tc.keys[m_Slot] != m_Key || p == nullptr)
            return nullptr;
        bin.head = *static_cast<void**>(p);
        --bin.count;
        HeaderWord(p) = kLiveBit | (uint64_t(size) << 1);
        return p;
    }

    // p is a live block of this heap (Owns(p)).
    void Free(void* p) { Free(p, small_block::InfoOf(p).cls); }
    // The same with the block's class (OwnerInfo(p)->cls).
    void Free(void* p, int cls)
    {
        if (!TryFreeCached(p, cls))
            FreeSlow(p, cls);
    }

    // Frees into the calling thread's bin alone (no call, no lock); false,
    // with nothing done, when the bin is full or not set up for this heap.
    bool TryFreeCached(void* p, int cls)
    {
        using namespace small_block;
        ThreadCache& tc = t_Cache;
        Bin& bin = tc.bins[m_Slot][cls];
        if (tc.keys[m_Slot] != m_Key || bin.count >= bin.limit)
            return false;
        HeaderWord(p) = 0;
        *static_cast<void**>(p) = bin.head;
        bin.head = p;
        ++bin.count;
        return true;
    }

    bool Owns(const void* p) const { return OwnerInfo(p) != nullptr; }
    // The record of p's span when p is the start of a live block of this
    // heap; null otherwise.
    const small_block::SpanInfo* OwnerInfo(const void* p) const
    {
        using namespace small_block;
        const uintptr_t base = g_ArenaBase.load(std::memory_order_relaxed);
        const uintptr_t offset = AsAddress(p) - base;
        if (offset >= kArenaBytes || (offset & 15) != 0)
            return nullptr;
        const SpanInfo& info = reinterpret_cast<const SpanInfo*>(base)[offset >> kSpanShift];
        if (info.ownerKey.load(std::memory_order_acquire) != m_Key || m_Key == 0)
            return nullptr;
        const size_t inSpan = offset & (kSpanBytes - 1);
        const size_t first = FirstBlockOffset(info);
        if (inSpan < first)
            return nullptr;
        // A multiple of the stride past the last slot lies in the span's
        // unused tail, whose would-be header word is never written.
        if ((inSpan - first) * info.divisor >= info.divisor)
            return nullptr;
        return (HeaderWord(p) & kLiveBit) != 0 ? &info : nullptr;
    }

    // The recorded size of a live block.
    static size_t SizeOf(const void* p) { return size_t((small_block::HeaderWord(p) & ~small_block::kLiveBit) >> 1); }
    // Bytes the block's slot can hold.
    static size_t CapacityOf(const void* p) { return small_block::InfoOf(p).units * size_t(16) - 8; }
    // Records a new size for a live block that still fits its slot.
    static void Resize(void* p, size_t size) { small_block::HeaderWord(p) = small_block::kLiveBit | (uint64_t(size) << 1); }

    // Gives the calling thread's bins of this heap back to it.
    void ThreadCleanup();

    // Around fork(): every class lock of the heap.
    void LockForFork();
    void UnlockAfterFork();

    // Spans this heap holds (for tests and statistics).
    size_t GetSpanCount() const { return m_SpanCount.load(std::memory_order_relaxed); }

private:
    struct alignas(64) Central
    {
        small_block::SpinLock lock;
        // The span whose blocks back are being handed out, lowest address
        // first (0: none), and the bitmap word reached.
        uint32_t serving = 0;
        uint32_t servingWord = 0;
        // The first other span with blocks back (0: none), linked through
        // the spans' free lists.
        uint32_t partialSpans = 0;
        // The span slots are cut from (0: none yet) and how many were cut.
        uint32_t carving = 0;
        uint32_t carved = 0;
        uint32_t slotCount = 0;
    };

    void* AllocateSlow(size_t size, int cls);
    void FreeSlow(void* p, int cls);
    void Trim(small_block::Bin& bin, int cls);
    // Moves up to `want` blocks of the class into a chain; returns its head
    // (null when no memory) and the count through `got`.
    void* TakeBatch(int cls, uint32_t want, uint32_t& got);
    // Gives a null-terminated chain of the class's free blocks back, each
    // to its span's bitmap.
    void GiveChain(int cls, void* head);
    // Claims the calling thread's bins for this heap (dropping any of an
    // older key) and arranges their return at thread end; false when the
    // thread has ended.
    bool AdoptThreadBins();
    void FlushBins(small_block::ThreadCache& tc);
    // A fresh span for the class, or 0.
    uint32_t NewSpan(int cls);

    friend struct SmallBlockThreadFlush;
    // Slot 0 with generation 0: no other heap's key.
    static constexpr uint32_t kSystemHeapKey = 1;

    uint32_t m_Key;
    int m_Slot;
    Central m_Central[small_block::kClassCount];
    std::atomic<size_t> m_SpanCount;
    bool m_Destroyed;
};

// The small-block heap of the system-heap allocators ("NewDelete", the
// manager's fallback) and of the global operators' inlined path: one for the
// process, so that every system-heap allocator instance recognises its
// blocks. Constant-initialised; it lives as long as the process.
union SystemSmallBlockStorage
{
    constexpr SystemSmallBlockStorage() : heap(SmallBlockHeap::SystemHeapTag{}) {}
    ~SystemSmallBlockStorage() {}
    SmallBlockHeap heap;
};
extern constinit SystemSmallBlockStorage g_SystemSmallBlocks;
inline SmallBlockHeap& SystemSmallBlocks() { return g_SystemSmallBlocks.heap; }
