#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include <array>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

namespace small_block
{
    constinit std::atomic<uintptr_t> g_ArenaBase{uintptr_t(0) - kArenaBytes};
    constinit thread_local ThreadCache t_Cache __attribute__((tls_model("initial-exec"))) = {};

    namespace
    {
        // Blocks a thread keeps per class: about 32 KiB, between 8 and 64.
        constexpr uint32_t BinLimit(int cls)
        {
            const uint32_t byBytes = 32768 / kStrides[cls];
            return byBytes < 8 ? 8 : byBytes > 64 ? 64 : byBytes;
        }

        constexpr size_t kCommitChunk = 4 * 1024 * 1024;

        // The arena: reserved without access at the first span request,
        // made accessible in chunks as spans are cut. Free spans are linked
        // through their first word (span indices).
        struct Arena
        {
            SpinLock lock;
            char* base = nullptr;
            size_t usedSpans = kFirstSpan;
            size_t committedSpans = kFirstSpan;
            bool failed = false;
            uint32_t freeSpans = 0;
        };
        constinit Arena g_Arena;

        // Keys of the live heaps by slot, and the heaps.
        constinit SpinLock g_SlotLock;
        // Slot 0 is the system-heap kind's for good.
        constinit SmallBlockHeap* g_Heaps[kMaxHeaps] = {&g_SystemSmallBlocks.heap};
        constinit uint32_t g_Generation = 0;

        constexpr uint8_t kFresh = 0, kInUse = 1, kEnded = 2;

        SpanInfo* Table() { return reinterpret_cast<SpanInfo*>(g_Arena.base); }
        SpanFreeList* FreeLists() { return reinterpret_cast<SpanFreeList*>(g_Arena.base + kSpanCount * sizeof(SpanInfo)); }
        uint64_t* BitmapOf(uint32_t index) { return reinterpret_cast<uint64_t*>(g_Arena.base + kRecordBytes + size_t(index) * kBitmapBytes); }
        char* SpanStart(uint32_t index) { return g_Arena.base + size_t(index) * kSpanBytes; }
        uint32_t SpanIndexOf(const void* p) { return uint32_t((AsAddress(p) - AsAddress(g_Arena.base)) >> kSpanShift); }
        uint32_t SlotCount(const SpanInfo& info) { return uint32_t((kSpanBytes - (FirstBlockOffset(info) - 8)) / (size_t(info.units) * 16)); }

        void LockAllForFork();
        void UnlockAllAfterFork();

        bool ReserveArena()
        {
            // A child of fork() must not inherit a lock some other thread
            // held at that moment: fork waits until every lock is free.
            pthread_atfork(&LockAllForFork, &UnlockAllAfterFork, &UnlockAllAfterFork);
            // Over-reserved by a span so that the arena can start on a span
            // boundary.
            void* raw = mmap(nullptr, kArenaBytes + kSpanBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (raw == MAP_FAILED)
                return false;
            char* base = reinterpret_cast<char*>(AlignUp(AsAddress(raw), kSpanBytes));
            if (mprotect(base, kRecordBytes, PROT_READ | PROT_WRITE) != 0)
            {
                munmap(raw, kArenaBytes + kSpanBytes);
                return false;
            }
            g_Arena.base = base;
            g_ArenaBase.store(AsAddress(base), std::memory_order_release);
            return true;
        }

        uint32_t CutSpan()
        {
            std::lock_guard<SpinLock> lock(g_Arena.lock);
            if (const uint32_t index = g_Arena.freeSpans)
            {
                g_Arena.freeSpans = *reinterpret_cast<uint32_t*>(SpanStart(index));
                *reinterpret_cast<uint32_t*>(SpanStart(index)) = 0;
                return index;
            }
            if (g_Arena.failed)
                return 0;
            if (!g_Arena.base && !ReserveArena())
            {
                g_Arena.failed = true;
                return 0;
            }
            if (g_Arena.usedSpans >= kSpanCount)
                return 0;
            if (g_Arena.usedSpans >= g_Arena.committedSpans)
            {
                // The chunk's spans and their bitmaps.
                const size_t chunk = kCommitChunk / kSpanBytes;
                const uint32_t first = uint32_t(g_Arena.committedSpans);
                if (mprotect(BitmapOf(first), chunk * kBitmapBytes, PROT_READ | PROT_WRITE) != 0 ||
                    mprotect(SpanStart(first), kCommitChunk, PROT_READ | PROT_WRITE) != 0)
                    return 0;
                g_Arena.committedSpans += chunk;
            }
            return uint32_t(g_Arena.usedSpans++);
        }

        // The span's pages go back to the system (and read as zero again).
        void ReturnSpan(uint32_t index)
        {
            madvise(SpanStart(index), kSpanBytes, MADV_DONTNEED);
            std::lock_guard<SpinLock> lock(g_Arena.lock);
            *reinterpret_cast<uint32_t*>(SpanStart(index)) = g_Arena.freeSpans;
            g_Arena.freeSpans = index;
        }
    }

    void SpinLock::LockSlow()
    {
        for (int spins = 0;; ++spins)
        {
            if (!m_Locked.load(std::memory_order_relaxed) && !m_Locked.exchange(true, std::memory_order_acquire))
                return;
            if (spins < 64)
                __builtin_ia32_pause();
            else
                sched_yield();
        }
    }
}

using namespace small_block;

constinit SystemSmallBlockStorage g_SystemSmallBlocks;

namespace small_block
{
    namespace
    {
        // Lock order everywhere: slot table, a heap's class locks, arena.
        void LockAllForFork()
        {
            g_SlotLock.lock();
            for (SmallBlockHeap* heap : g_Heaps)
                if (heap)
                    heap->LockForFork();
            g_Arena.lock.lock();
        }

        void UnlockAllAfterFork()
        {
            g_Arena.lock.unlock();
            for (SmallBlockHeap* heap : g_Heaps)
                if (heap)
                    heap->UnlockAfterFork();
            g_SlotLock.unlock();
        }
    }
}

void SmallBlockHeap::LockForFork()
{
    for (Central& central : m_Central)
        central.lock.lock();
}

void SmallBlockHeap::UnlockAfterFork()
{
    for (Central& central : m_Central)
        central.lock.unlock();
}

// Returns the thread's bins to their heaps when the thread ends.
struct SmallBlockThreadFlush
{
    ~SmallBlockThreadFlush()
    {
        ThreadCache& tc = t_Cache;
        std::lock_guard<SpinLock> lock(g_SlotLock);
        for (int slot = 0; slot < kMaxHeaps; ++slot)
            if (SmallBlockHeap* heap = g_Heaps[slot]; heap && tc.keys[slot] == heap->m_Key)
                heap->FlushBins(tc);
        for (int slot = 0; slot < kMaxHeaps; ++slot)
            tc.keys[slot] = 0;
        tc.state = kEnded;
    }
    void Arm() {}
};

namespace
{
    thread_local SmallBlockThreadFlush t_Flush;
}

SmallBlockHeap::SmallBlockHeap(bool enabled)
    : m_Key(0)
    , m_Slot(0)
    , m_SpanCount(0)
    , m_Destroyed(false)
{
    if (!enabled)
        return;
    std::lock_guard<SpinLock> lock(g_SlotLock);
    for (int slot = 0; slot < kMaxHeaps; ++slot)
    {
        if (g_Heaps[slot])
            continue;
        // Slot + 1 in the low byte keeps every key non-zero.
        g_Generation = (g_Generation + 1) & 0xFFFFFF;
        m_Key = uint32_t(slot + 1) | (g_Generation << 8);
        m_Slot = slot;
        g_Heaps[slot] = this;
        return;
    }
}

SmallBlockHeap::~SmallBlockHeap()
{
    if (!m_Destroyed)
        Destroy(true);
}

void SmallBlockHeap::Destroy(bool liveBlocks)
{
    if (m_Destroyed)
        return;
    m_Destroyed = true;
    if (!IsUsable())
        return;
    {
        std::lock_guard<SpinLock> lock(g_SlotLock);
        g_Heaps[m_Slot] = nullptr;
    }
    // The calling thread's bins are dropped now; other threads drop theirs
    // when they next meet this slot with a newer key.
    ThreadCache& tc = t_Cache;
    if (tc.keys[m_Slot] == m_Key)
    {
        tc.keys[m_Slot] = 0;
        for (Bin& bin : tc.bins[m_Slot])
            bin = Bin{nullptr, 0, 0};
    }
    if (liveBlocks || m_SpanCount.load(std::memory_order_relaxed) == 0)
        return;
    size_t used;
    {
        std::lock_guard<SpinLock> lock(g_Arena.lock);
        used = g_Arena.usedSpans;
    }
    for (size_t index = kFirstSpan; index < used; ++index)
    {
        SpanInfo& info = Table()[index];
        if (info.ownerKey.load(std::memory_order_relaxed) != m_Key)
            continue;
        info.ownerKey.store(0, std::memory_order_relaxed);
        ReturnSpan(uint32_t(index));
        LowLevelAllocator::CountExternal(-int64_t(kSpanBytes));
    }
    m_SpanCount.store(0, std::memory_order_relaxed);
}

bool SmallBlockHeap::AdoptThreadBins()
{
    ThreadCache& tc = t_Cache;
    if (tc.state == kEnded)
        return false;
    if (tc.state == kFresh)
    {
        // Registers the thread-end flush (may itself allocate: the state
        // is set first so that such an allocation does not come back here).
        tc.state = kInUse;
        t_Flush.Arm();
    }
    tc.keys[m_Slot] = m_Key;
    for (int cls = 0; cls < kClassCount; ++cls)
        tc.bins[m_Slot][cls] = Bin{nullptr, 0, BinLimit(cls)};
    return true;
}

void* SmallBlockHeap::AllocateSlow(size_t size, int cls)
{
    if (!IsUsable())
        return nullptr;
    ThreadCache& tc = t_Cache;
    if (tc.keys[m_Slot] != m_Key && !AdoptThreadBins())
    {
        // The thread has ended: one block straight from the shared list.
        uint32_t got = 0;
        void* p = TakeBatch(cls, 1, got);
        if (p)
            HeaderWord(p) = kLiveBit | (uint64_t(size) << 1);
        return p;
    }
    Bin& bin = tc.bins[m_Slot][cls];
    uint32_t got = 0;
    void* chain = TakeBatch(cls, bin.limit / 2 + 1, got);
    if (!chain)
        return nullptr;
    bin.head = *static_cast<void**>(chain);
    bin.count = got - 1;
    HeaderWord(chain) = kLiveBit | (uint64_t(size) << 1);
    return chain;
}

void SmallBlockHeap::FreeSlow(void* p, int cls)
{
    HeaderWord(p) = 0;
    ThreadCache& tc = t_Cache;
    if (tc.keys[m_Slot] == m_Key || AdoptThreadBins())
    {
        Bin& bin = tc.bins[m_Slot][cls];
        *static_cast<void**>(p) = bin.head;
        bin.head = p;
        if (++bin.count > bin.limit)
            Trim(bin, cls);
        return;
    }
    *static_cast<void**>(p) = nullptr;
    GiveChain(cls, p);
}

// Keeps the newest half of the bin, gives the rest back.
void SmallBlockHeap::Trim(Bin& bin, int cls)
{
    const uint32_t keep = bin.limit / 2;
    void* last = bin.head;
    for (uint32_t i = 1; i < keep; ++i)
        last = *static_cast<void**>(last);
    void* head = *static_cast<void**>(last);
    *static_cast<void**>(last) = nullptr;
    bin.count = keep;
    GiveChain(cls, head);
}

void SmallBlockHeap::GiveChain(int cls, void* head)
{
    Central& central = m_Central[cls];
    SpanFreeList* lists = FreeLists();
    std::lock_guard<SpinLock> lock(central.lock);
    for (void* p = head; p != nullptr;)
    {
        void* next = *static_cast<void**>(p);
        const uint32_t index = SpanIndexOf(p);
        const SpanInfo& info = Table()[index];
        // The slot: the block's offset from slot 0 over the stride, by the
        // record's multiply-shift divisor (exact below 2^32).
        const uint64_t offset = uint64_t(static_cast<char*>(p) - SpanStart(index)) - FirstBlockOffset(info);
        const uint32_t slot = uint32_t((unsigned __int128)offset * info.divisor >> 64);
        BitmapOf(index)[slot >> 6] |= uint64_t(1) << (slot & 63);
        SpanFreeList& list = lists[index];
        // A span getting its first block back joins the spans to serve.
        if (list.count++ == 0 && index != central.serving)
        {
            list.nextPartial = central.partialSpans;
            central.partialSpans = index;
        }
        p = next;
    }
}

void* SmallBlockHeap::TakeBatch(int cls, uint32_t want, uint32_t& got)
{
    Central& central = m_Central[cls];
    std::lock_guard<SpinLock> lock(central.lock);
    got = 0;
    void* head = nullptr;
    void* tail = nullptr;
    // Blocks given back first: the span being served, then the next span
    // with blocks back, each from its lowest marked slot up (blocks given
    // back behind the point reached are found when the scan wraps).
    while (got < want)
    {
        if (!central.serving)
        {
            if (!central.partialSpans)
                break;
            central.serving = central.partialSpans;
            central.partialSpans = FreeLists()[central.serving].nextPartial;
            central.servingWord = 0;
        }
        const uint32_t index = central.serving;
        SpanFreeList& list = FreeLists()[index];
        uint64_t* bitmap = BitmapOf(index);
        const SpanInfo& info = Table()[index];
        char* first = SpanStart(index) + FirstBlockOffset(info);
        const size_t stride = size_t(info.units) * 16;
        const uint32_t words = (SlotCount(info) + 63) / 64;
        while (got < want && list.count > 0)
        {
            uint64_t bits = bitmap[central.servingWord];
            for (; bits != 0 && got < want; bits &= bits - 1)
            {
                void* p = first + (size_t(central.servingWord) * 64 + size_t(__builtin_ctzll(bits))) * stride;
                *static_cast<void**>(p) = nullptr;
                if (tail)
                    *static_cast<void**>(tail) = p;
                else
                    head = p;
                tail = p;
                ++got;
                --list.count;
            }
            bitmap[central.servingWord] = bits;
            if (bits == 0 && ++central.servingWord == words)
                central.servingWord = 0;
        }
        if (list.count == 0)
            central.serving = 0;
    }
    while (got < want)
    {
        if (!central.carving || central.carved == central.slotCount)
        {
            const uint32_t fresh = NewSpan(cls);
            if (!fresh)
                break;
            central.carving = fresh;
            central.carved = 0;
            central.slotCount = SlotCount(Table()[fresh]);
        }
        const SpanInfo& info = Table()[central.carving];
        char* first = SpanStart(central.carving) + FirstBlockOffset(info);
        const size_t stride = size_t(info.units) * 16;
        while (got < want && central.carved < central.slotCount)
        {
            void* p = first + size_t(central.carved++) * stride;
            *static_cast<void**>(p) = nullptr;
            if (tail)
                *static_cast<void**>(tail) = p;
            else
                head = p;
            tail = p;
            ++got;
        }
    }
    return head;
}

uint32_t SmallBlockHeap::NewSpan(int cls)
{
    const uint32_t index = CutSpan();
    if (!index)
        return 0;
    SpanInfo& info = Table()[index];
    const uint32_t units = kStrides[cls] / 16;
    info.units = uint16_t(units);
    info.cls = uint8_t(cls);
    info.colour = uint8_t((index * 17) & 63);
    info.divisor = ~uint64_t(0) / kStrides[cls] + 1;
    FreeLists()[index] = SpanFreeList{0, 0};
    std::memset(BitmapOf(index), 0, kBitmapBytes);
    m_SpanCount.fetch_add(1, std::memory_order_relaxed);
    // The system-heap kind's blocks were never counted as low-level memory.
    if (m_Key != kSystemHeapKey)
        LowLevelAllocator::CountExternal(int64_t(kSpanBytes));
    // Published last: Owns reads the key without a lock.
    info.ownerKey.store(m_Key, std::memory_order_release);
    return index;
}

void SmallBlockHeap::FlushBins(ThreadCache& tc)
{
    for (int cls = 0; cls < kClassCount; ++cls)
    {
        Bin& bin = tc.bins[m_Slot][cls];
        if (bin.head)
            GiveChain(cls, bin.head);
        bin = Bin{nullptr, 0, BinLimit(cls)};
    }
}

void SmallBlockHeap::ThreadCleanup()
{
    if (!IsUsable())
        return;
    ThreadCache& tc = t_Cache;
    if (tc.keys[m_Slot] != m_Key)
        return;
    FlushBins(tc);
}
