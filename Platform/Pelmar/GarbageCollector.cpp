// The heap and its collector: a non-moving mark-and-sweep over every
// allocated object. It traces reference slots from class metadata only, so
// it never looks at native stacks. Instead it runs only when no thread is
// inside script code or an allocation, and it treats as roots every object
// a thread allocated since that thread's last safe point, whichever code
// allocated it: what a thread just received or made and has not stored yet
// survives collections started by any thread.
//
// Each thread keeps its own records (the objects it allocated, its young
// list, its finalizable objects), so an allocation takes no lock. Small
// objects come from the thread's pages, one size class per page, and the
// sweep returns their slots to the thread's free list of that class (it
// runs while no thread is busy, so it may write every thread's lists);
// larger objects are single system blocks. A thread
// publishes that it is busy (inside script code or an allocation) with a
// plain store; the collector, the rare side, makes those stores visible
// with a process-wide memory barrier (membarrier) before it reads them, so
// the frequent side pays no fence. Where the kernel lacks that barrier both
// sides use ordinary sequentially consistent fences.
#include "Platform/Pelmar/Metadata.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelmar
{
constinit thread_local ThreadState t_State;
std::atomic<bool> g_Collecting{false};
std::atomic<uint64_t> g_HeapState{0};
bool g_HeavyBarrier = false;

namespace
{
constexpr uintptr_t kMarkBit = 1;
constexpr uintptr_t kFinalizedBit = 4; // finalizer queued, run or suppressed
constexpr uintptr_t kLivenessBit = 8;
constexpr uintptr_t kPermanentBit = 16;

void SetCollectionPending(bool pending)
{
    if (pending)
        g_HeapState.fetch_or(kCollectionPendingBit);
    else
        g_HeapState.fetch_and(~kCollectionPendingBit);
}

// A new heap: records of the old one stop counting, nothing is pending.
void NextHeapGeneration()
{
    const uint64_t state = g_HeapState.load();
    g_HeapState.store((state & ~kCollectionPendingBit) + kHeapGenerationStep);
}

// The allocation budget: once a thread has allocated this many bytes since
// the last collection, a collection is due. Allocation itself only marks it
// pending (it may be deep inside script code); it runs at the next safe
// point that can take it: a return to native code, or the frame loop's step
// (pelmar_gc_collect_a_little). Small enough that a long run's heap stays
// within a few megabytes of what it keeps, large enough that a frame which
// allocates a few kilobytes sees a collection only every few hundred frames.
constexpr size_t kAllocationTrigger = 4u << 20;

enum HandleKind : uint32_t
{
    kHandleWeak = 0,
    kHandleWeakTrackResurrection = 1,
    kHandleStrong = 2,
    kHandlePinned = 3
};

struct HandleEntry
{
    PelmarObject* target;
    uint32_t kind;
    bool used;
};

// Small objects: 16-byte size classes up to kMaxSmallObject bytes, each
// served from pages of kPageBytes that hold slots of one class only. A page
// hands its slots out in address order from a cursor until it has given
// them all once; after that, and after every sweep that left an object on
// it, its free slots are on the class's free list: a free slot there has a
// null class pointer (what the sweep tells it by) and the next free slot of
// the list in the word after it. A sweep that leaves a page without any
// object puts it back to the cursor's kind, so a program that drops all it
// made takes fresh slots in order (no pointer to chase, no link to write).
constexpr size_t kSlotGranule = 16;
constexpr size_t kMaxSmallObject = 512;
constexpr size_t kSizeClasses = kMaxSmallObject / kSlotGranule;
constexpr size_t kPageBytes = 64 * 1024;
// A page that held no object at all, live or dead, at this many collections
// in a row goes back to the system; one that a program refills between
// collections stays.
constexpr uint32_t kEmptySweepsBeforeRelease = 2;

inline size_t SizeClassOf(size_t size)
{
    return (size + kSlotGranule - 1) / kSlotGranule - 1;
}

struct FreeSlot
{
    PelmarClass* klass; // null: free
    FreeSlot* next;
};
static_assert(sizeof(FreeSlot) <= kSlotGranule && sizeof(PelmarObject) == sizeof(FreeSlot));

struct alignas(16) SmallPage
{
    SmallPage* next = nullptr;      // the next page of the class
    SmallPage* nextEmpty = nullptr; // the next page without objects, while on that list
    uint32_t slotBytes = 0;
    uint32_t slotCount = 0;
    uint32_t emptySweeps = 0;
    // Slots from the first that may hold an object; the ones after them are
    // free whatever their bytes say. Up to date except on the page the
    // cursor is on, where the cursor tells.
    uint32_t handedOut = 0;

    char* Slots() { return reinterpret_cast<char*>(this) + sizeof(SmallPage); }
};

struct SizeClass
{
    SmallPage* pages = nullptr; // every page of the class
    FreeSlot* free = nullptr;   // free slots of pages that hold objects
    SmallPage* empty = nullptr; // pages without objects, for the cursor
    SmallPage* cursorPage = nullptr;
    char* cursor = nullptr; // the cursor page's next slot never handed out
    char* cursorEnd = nullptr;
};

// What one thread allocated. Written only by its thread while it is busy,
// read and compacted only by the collector while no thread is busy.
struct ThreadRecord
{
    ~ThreadRecord();

    std::atomic<int> busy{0};
    bool exited = false;
    SizeClass classes[kSizeClasses];        // its small objects
    size_t smallObjects = 0;                // live (or not yet swept) small objects
    std::vector<PelmarObject*> objects;     // every live large object it allocated
    std::vector<PelmarObject*> young;       // allocated since its last safe point: roots
    std::vector<size_t> scopes;             // young.size() when each open scope began
    std::vector<PelmarObject*> finalizable; // finalizer neither run nor suppressed yet
    std::atomic<size_t> bytesSinceCollection{0};

    // The young list may not shrink below the innermost open scope's start.
    size_t Floor() const { return scopes.empty() ? 0 : scopes.back(); }
};

struct Heap
{
    // Held by a collection or a liveness calculation from start to end; a
    // thread that finds the world stopping waits on it.
    std::recursive_mutex collectMutex;
    // Guards the thread list (a thread registers on its first allocation).
    std::mutex threadsMutex;
    std::vector<std::unique_ptr<ThreadRecord>> threads;
    // Guards the handle table.
    std::mutex handleMutex;
    std::vector<HandleEntry> handles;
    std::vector<uint32_t> freeHandles;
    // Under collectMutex.
    std::vector<PelmarObject*> finalizeQueue; // unreachable, finalizer still to run
    std::vector<PelmarObject*> permanent;     // System.Type objects
    int disableCount = 0;
    bool inCollection = false;
};

Heap* g_Heap = nullptr;
std::atomic<uint64_t> g_MaxTimeSlice{3000000};

// Forgets the thread's young objects when the thread ends; made on the
// thread's first allocation, since a thread-local object with a destructor
// costs a registration check on every access.
struct ThreadExit
{
    ThreadRecord* record = nullptr;
    const Heap* heap = nullptr;
    uint64_t generation = 0;
    ~ThreadExit();
};
bool RegisterHeavyBarrier()
{
#ifdef SYS_membarrier
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0;
#else
    return false;
#endif
}

void HeavyFence()
{
#ifdef SYS_membarrier
    if (g_HeavyBarrier && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) == 0)
        return;
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

ThreadRecord& NewRecord(uint64_t generation)
{
    static thread_local ThreadExit exit;
    std::lock_guard<std::mutex> lock(g_Heap->threadsMutex);
    g_Heap->threads.push_back(std::make_unique<ThreadRecord>());
    ThreadRecord* record = g_Heap->threads.back().get();
    t_State.record = record;
    t_State.busy = &record->busy;
    t_State.recordGeneration = generation;
    exit.record = record;
    exit.heap = g_Heap;
    exit.generation = generation;
    return *record;
}

inline ThreadRecord& CurrentRecord()
{
    const uint64_t generation = HeapGeneration();
    if (t_State.record && t_State.recordGeneration == generation) [[likely]]
        return *static_cast<ThreadRecord*>(t_State.record);
    return NewRecord(generation);
}

// Marks the thread busy; waits while a collection holds the world. A thread
// inside script code is busy already.
inline void BeginBusy(ThreadRecord& record)
{
    for (;;)
    {
        record.busy.store(1, std::memory_order_relaxed);
        LightFence();
        if (!g_Collecting.load(std::memory_order_relaxed) || t_State.ownsWorld) [[likely]]
            return;
        record.busy.store(0, std::memory_order_release);
        std::lock_guard<std::recursive_mutex> wait(g_Heap->collectMutex);
    }
}

void EndBusy(ThreadRecord& record)
{
    record.busy.store(0, std::memory_order_release);
}

// Runs body with the calling thread's record, kept from the collector.
template<class Body>
void WithOwnRecord(Body&& body)
{
    ThreadRecord& record = CurrentRecord();
    if (t_State.depth > 0)
    {
        body(record);
        return;
    }
    BeginBusy(record);
    body(record);
    EndBusy(record);
}

ThreadExit::~ThreadExit()
{
    // A thread that ended holds nothing: its young objects stop being roots.
    if (!record || heap != g_Heap || generation != HeapGeneration(std::memory_order_seq_cst))
        return;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    record->young.clear();
    record->scopes.clear();
    record->exited = true;
}

// Shrinks the calling thread's young list to its innermost scope's start.
void ReleaseYoung()
{
    WithOwnRecord([](ThreadRecord& record) { record.young.resize(record.Floor()); });
}
class Marker
{
public:
    explicit Marker(uintptr_t bit) : m_Bit(bit) {}

    void Push(PelmarObject* obj)
    {
        if (obj && (obj->gcBits & m_Bit) == 0)
        {
            obj->gcBits |= m_Bit;
            m_Stack.push_back(obj);
            if (m_Visited)
                m_Visited->push_back(obj);
        }
    }

    void PushStatics()
    {
        for (PelmarClass& klass : g_Runtime->classes)
        {
            if (!klass.staticData)
                continue;
            SealClass(&klass);
            for (int32_t offset : klass.staticReferenceOffsets)
                Push(*reinterpret_cast<PelmarObject**>(klass.staticData + offset));
        }
    }

    // Marks everything reachable from what was pushed; onVisit sees each
    // object as it is traced.
    template<class Visit>
    void Drain(Visit&& onVisit)
    {
        while (!m_Stack.empty())
        {
            PelmarObject* obj = m_Stack.back();
            m_Stack.pop_back();
            onVisit(obj);
            const PelmarClass* klass = obj->klass;
            char* base = reinterpret_cast<char*>(obj);
            if (klass->isArray)
            {
                const PelmarClass* element = klass->elementClass;
                const uintptr_t length = reinterpret_cast<PelmarArray*>(obj)->length;
                char* data = base + PELMAR_ARRAY_HEADER_SIZE;
                if (!element->IsValueType())
                {
                    PelmarObject** slots = reinterpret_cast<PelmarObject**>(data);
                    for (uintptr_t i = 0; i < length; ++i)
                        Push(slots[i]);
                }
                else if (!element->referenceOffsets.empty())
                {
                    for (uintptr_t i = 0; i < length; ++i)
                        for (int32_t offset : element->referenceOffsets)
                            Push(*reinterpret_cast<PelmarObject**>(data + i * klass->elementSize + offset -
                                                                   PELMAR_OBJECT_HEADER_SIZE));
                }
                continue;
            }
            for (int32_t offset : klass->referenceOffsets)
                Push(*reinterpret_cast<PelmarObject**>(base + offset));
        }
    }

    void Drain()
    {
        Drain([](PelmarObject*) {});
    }

    void TrackVisited(std::vector<PelmarObject*>* visited) { m_Visited = visited; }

private:
    uintptr_t m_Bit;
    std::vector<PelmarObject*> m_Stack;
    std::vector<PelmarObject*>* m_Visited = nullptr;
};

void ClearWeakHandles(uint32_t kind)
{
    for (HandleEntry& entry : g_Heap->handles)
        if (entry.used && entry.kind == kind && entry.target && (entry.target->gcBits & kMarkBit) == 0)
            entry.target = nullptr;
}

ThreadRecord::~ThreadRecord()
{
    for (SizeClass& sizeClass : classes)
        for (SmallPage* page = sizeClass.pages; page;)
        {
            SmallPage* next = page->next;
            std::free(page);
            page = next;
        }
}

// A page of the class, first on its page list; null when the system has no
// memory. Its slots are left as they come: none is read before the cursor
// hands it out, and the sweep reads only those handed out.
SmallPage* NewPage(SizeClass& sizeClass, size_t slotBytes)
{
    void* memory = std::malloc(kPageBytes);
    if (!memory)
        return nullptr;
    auto* page = new (memory) SmallPage();
    page->slotBytes = static_cast<uint32_t>(slotBytes);
    page->slotCount = static_cast<uint32_t>((kPageBytes - sizeof(SmallPage)) / slotBytes);
    page->next = sizeClass.pages;
    sizeClass.pages = page;
    return page;
}

// Moves the cursor to a page without objects (a new one when there is
// none) and takes its first slot; null when the system has no memory.
FreeSlot* SlotFromNextPage(SizeClass& sizeClass, size_t slotBytes)
{
    SmallPage* page = sizeClass.empty;
    if (page)
        sizeClass.empty = page->nextEmpty;
    else if (!(page = NewPage(sizeClass, slotBytes)))
        return nullptr;
    page->nextEmpty = nullptr;
    // Given out whole as far as anyone but the cursor knows; the sweep
    // reads the true count off the cursor.
    page->handedOut = page->slotCount;
    char* const slots = page->Slots();
    sizeClass.cursorPage = page;
    sizeClass.cursor = slots + slotBytes;
    sizeClass.cursorEnd = slots + page->slotCount * slotBytes;
    return reinterpret_cast<FreeSlot*>(slots);
}

// A slot of the size class for `size` bytes: from the free list, else the
// cursor, else a page without objects; its bytes zeroed when asked. Null
// when the system has no memory.
PelmarObject* AllocateSmall(ThreadRecord& record, size_t size, bool zeroed)
{
    SizeClass& sizeClass = record.classes[SizeClassOf(size)];
    const size_t slotBytes = (SizeClassOf(size) + 1) * kSlotGranule;
    FreeSlot* slot = sizeClass.free;
    if (slot)
        sizeClass.free = slot->next;
    else if (sizeClass.cursor != sizeClass.cursorEnd)
    {
        slot = reinterpret_cast<FreeSlot*>(sizeClass.cursor);
        sizeClass.cursor += slotBytes;
    }
    else if (!(slot = SlotFromNextPage(sizeClass, slotBytes))) [[unlikely]]
        return nullptr;
    if (zeroed)
    {
        // A few aligned 16-byte stores: a call to memset, or the string
        // store the compiler makes of a plain loop, costs more than the
        // clearing. The empty asm hides the pointer's step from the
        // compiler, so that the loop stays a loop.
        auto* granule = reinterpret_cast<__m128i*>(slot);
        auto* const end = granule + slotBytes / kSlotGranule;
        const __m128i zero = _mm_setzero_si128();
        do
        {
            _mm_store_si128(granule, zero);
            asm("" : "+r"(granule));
        } while (++granule != end);
    }
    ++record.smallObjects;
    return reinterpret_cast<PelmarObject*>(slot);
}

// Sweeps one size class of a thread: unmarked objects become free slots and
// marked ones lose their mark. A page left with objects puts all its free
// slots on the rebuilt free list; a page left without any goes to the
// cursor's list untouched, or back to the system when it held no object at
// all for kEmptySweepsBeforeRelease collections in a row. Returns the
// objects freed.
size_t SweepSizeClass(SizeClass& sizeClass)
{
    if (SmallPage* page = sizeClass.cursorPage)
        page->handedOut = static_cast<uint32_t>((sizeClass.cursor - page->Slots()) / page->slotBytes);
    sizeClass.cursorPage = nullptr;
    sizeClass.cursor = sizeClass.cursorEnd = nullptr;
    size_t freed = 0;
    FreeSlot* freeList = nullptr;
    SmallPage* empty = nullptr;
    SmallPage** link = &sizeClass.pages;
    while (SmallPage* page = *link)
    {
        char* const slots = page->Slots();
        const size_t slotBytes = page->slotBytes;
        // Counting only reads: a page whose objects all died is not written.
        uint32_t live = 0;
        uint32_t dead = 0;
        for (uint32_t i = 0; i < page->handedOut; ++i)
        {
            const auto* obj = reinterpret_cast<const PelmarObject*>(slots + i * slotBytes);
            if (obj->klass)
                ++(obj->gcBits & kMarkBit ? live : dead);
        }
        freed += dead;
        if (live == 0)
        {
            // Idle only when nothing was allocated from the page since the
            // last sweep either: a page the program fills and drops
            // between collections is in use, and releasing it would make
            // the next round fault fresh memory in again.
            page->emptySweeps = dead ? 0 : page->emptySweeps + 1;
            if (page->emptySweeps >= kEmptySweepsBeforeRelease)
            {
                *link = page->next;
                std::free(page);
                continue;
            }
            page->handedOut = 0;
            page->nextEmpty = empty;
            empty = page;
            link = &page->next;
            continue;
        }
        page->emptySweeps = 0;
        // The page is hot from the count: every slot not live joins the
        // free list, the never handed out ones too.
        FreeSlot* pageFree = nullptr;
        FreeSlot* pageFreeTail = nullptr;
        for (uint32_t i = 0; i < page->slotCount; ++i)
        {
            auto* obj = reinterpret_cast<PelmarObject*>(slots + i * slotBytes);
            if (i < page->handedOut && obj->klass && (obj->gcBits & kMarkBit))
            {
                obj->gcBits &= ~kMarkBit;
                continue;
            }
            auto* slot = reinterpret_cast<FreeSlot*>(obj);
            slot->klass = nullptr;
            slot->next = pageFree;
            if (!pageFree)
                pageFreeTail = slot;
            pageFree = slot;
        }
        page->handedOut = page->slotCount;
        if (pageFree)
        {
            pageFreeTail->next = freeList;
            freeList = pageFree;
        }
        link = &page->next;
    }
    sizeClass.free = freeList;
    sizeClass.empty = empty;
    return freed;
}

// Frees the unmarked objects of one list (clearing the mark of the rest).
void Sweep(std::vector<PelmarObject*>& objects)
{
    // The objects are cold by now: ask for the headers a few steps ahead.
    constexpr size_t kPrefetchDistance = 8;
    PelmarObject** kept = objects.data();
    const size_t count = objects.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kPrefetchDistance < count)
            __builtin_prefetch(objects[i + kPrefetchDistance]);
        PelmarObject* obj = objects[i];
        if (obj->gcBits & kMarkBit)
        {
            obj->gcBits &= ~kMarkBit;
            *kept++ = obj;
        }
        else
        {
            std::free(obj);
        }
    }
    objects.resize(static_cast<size_t>(kept - objects.data()));
}

// Called with the world stopped and every lock held.
void Collect(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    Heap& heap = *g_Heap;
    Marker marker(kMarkBit);
    for (const HandleEntry& entry : heap.handles)
        if (entry.used && (entry.kind == kHandleStrong || entry.kind == kHandlePinned))
            marker.Push(entry.target);
    marker.PushStatics();
    for (const std::unique_ptr<ThreadRecord>& thread : heap.threads)
        for (PelmarObject* obj : thread->young)
            marker.Push(obj);
    for (PelmarObject* obj : heap.permanent)
        marker.Push(obj);
    for (PelmarObject* obj : heap.finalizeQueue)
        marker.Push(obj);
    for (size_t i = 0; i < extraRootCount; ++i)
        marker.Push(extraRoots[i]);
    marker.Drain();

    ClearWeakHandles(kHandleWeak);

    // Unreachable objects with a finalizer live on until it has run.
    const size_t firstDue = heap.finalizeQueue.size();
    for (const std::unique_ptr<ThreadRecord>& thread : heap.threads)
    {
        size_t pending = 0;
        for (PelmarObject* obj : thread->finalizable)
        {
            if (obj->gcBits & kFinalizedBit)
                continue; // suppressed
            if ((obj->gcBits & kMarkBit) == 0)
            {
                obj->gcBits |= kFinalizedBit;
                heap.finalizeQueue.push_back(obj);
            }
            else
            {
                thread->finalizable[pending++] = obj;
            }
        }
        thread->finalizable.resize(pending);
    }
    for (size_t i = firstDue; i < heap.finalizeQueue.size(); ++i)
        marker.Push(heap.finalizeQueue[i]);
    marker.Drain();

    ClearWeakHandles(kHandleWeakTrackResurrection);

    // A thread that ended, once it has no object left, is forgotten.
    size_t keptThreads = 0;
    for (std::unique_ptr<ThreadRecord>& thread : heap.threads)
    {
        Sweep(thread->objects);
        for (SizeClass& sizeClass : thread->classes)
            thread->smallObjects -= SweepSizeClass(sizeClass);
        thread->bytesSinceCollection.store(0, std::memory_order_relaxed);
        if (!thread->exited || !thread->objects.empty() || thread->smallObjects != 0 || !thread->finalizable.empty())
            heap.threads[keptThreads++] = std::move(thread);
    }
    heap.threads.resize(keptThreads);
}

void RunFinalizers()
{
    for (;;)
    {
        EnterScript();
        PelmarObject* obj = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
            if (!g_Heap->finalizeQueue.empty())
            {
                obj = g_Heap->finalizeQueue.front();
                g_Heap->finalizeQueue.erase(g_Heap->finalizeQueue.begin());
            }
        }
        if (!obj)
        {
            LeaveScript(nullptr, 0);
            return;
        }
        try
        {
            obj->klass->finalizer(obj);
        }
        catch (...)
        {
            LogError("Pelmar: a finalizer of %s threw; the exception is dropped", obj->klass->name.c_str());
        }
        // Not a root of the collection that leaving may run: the object is
        // in no list of this thread, so another thread's collection may
        // free it as soon as this thread stops being busy, before that
        // collection starts. A finalizer that resurrected it stored it
        // where the collector finds it anyway.
        LeaveScript(nullptr, 0);
    }
}

// True when no thread is busy; the caller has set g_Collecting, so none
// becomes busy until it is cleared.
bool WorldStopped()
{
    HeavyFence();
    for (const std::unique_ptr<ThreadRecord>& thread : g_Heap->threads)
        if (thread->busy.load(std::memory_order_acquire))
            return false;
    return true;
}

// Collects when this is a safe point; otherwise leaves the request pending.
// Answers whether the collection ran.
bool TryCollect(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    if (!g_Heap || t_State.depth > 0 || t_State.ownsWorld)
    {
        SetCollectionPending(true);
        return false;
    }
    bool finalize = false;
    {
        std::lock_guard<std::recursive_mutex> metadataLock(g_Runtime->metadataMutex);
        std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
        std::lock_guard<std::mutex> threadsLock(g_Heap->threadsMutex);
        std::lock_guard<std::mutex> handlesLock(g_Heap->handleMutex);
        if (g_Heap->disableCount > 0 || g_Heap->inCollection)
        {
            SetCollectionPending(true);
            return false;
        }
        g_Collecting.store(true, std::memory_order_seq_cst);
        if (!WorldStopped())
        {
            g_Collecting.store(false, std::memory_order_seq_cst);
            SetCollectionPending(true);
            return false;
        }
        g_Heap->inCollection = true;
        SetCollectionPending(false);
        Collect(extraRoots, extraRootCount);
        finalize = !g_Heap->finalizeQueue.empty();
        g_Heap->inCollection = false;
        g_Collecting.store(false, std::memory_order_seq_cst);
    }
    if (finalize)
        RunFinalizers();
    return true;
}

// A collection native code asked for: the calling thread's allocations
// survive it, and from then on need a reference from a root.
void CollectAtSafePoint()
{
    if (TryCollect(nullptr, 0))
        ReleaseYoung();
}
} // namespace

void InitializeCollector()
{
    g_Heap = new Heap();
    NextHeapGeneration();
    g_Collecting.store(false);
    static const bool heavyBarrier = RegisterHeavyBarrier();
    g_HeavyBarrier = heavyBarrier;
}

void ShutdownCollector()
{
    for (const std::unique_ptr<ThreadRecord>& thread : g_Heap->threads)
        for (PelmarObject* obj : thread->objects)
            std::free(obj);
    delete g_Heap;
    g_Heap = nullptr;
    NextHeapGeneration();
}

PelmarObject* AllocateObject(PelmarClass* klass, size_t size, bool zeroed)
{
    SealClass(klass);
    PelmarObject* obj = nullptr;
    // The free lists are the thread's own, but the sweep rebuilds them:
    // taking a slot happens while the thread is busy, like its records.
    WithOwnRecord([&](ThreadRecord& record) {
        if (size <= kMaxSmallObject)
            obj = AllocateSmall(record, size < sizeof(PelmarObject) ? sizeof(PelmarObject) : size, zeroed);
        else
        {
            obj = static_cast<PelmarObject*>(zeroed ? std::calloc(1, size) : std::malloc(size));
            if (obj)
                record.objects.push_back(obj);
        }
        if (!obj) [[unlikely]]
            return;
        obj->klass = klass;
        obj->gcBits = 0;
        record.young.push_back(obj);
        if (klass->finalizer) [[unlikely]]
            record.finalizable.push_back(obj);
        const size_t before = record.bytesSinceCollection.load(std::memory_order_relaxed);
        record.bytesSinceCollection.store(before + size, std::memory_order_relaxed);
        // Only the allocation that crosses the budget asks: the request then
        // stays pending until a collection runs and resets the count.
        if (before < kAllocationTrigger && before + size >= kAllocationTrigger) [[unlikely]]
            SetCollectionPending(true);
    });
    if (!obj) [[unlikely]]
        LogError("Pelmar: out of memory allocating %zu bytes for %s", size, klass->name.c_str());
    return obj;
}

void MakePermanent(PelmarObject* obj)
{
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    obj->gcBits |= kPermanentBit;
    g_Heap->permanent.push_back(obj);
}

void EnterScriptSlow()
{
    // The depth is counted already; a first entry registers the thread.
    if (g_Heap)
        BeginBusy(CurrentRecord());
}

void LeaveScriptSlow(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    if (t_State.depth <= 0)
    {
        LogError("Pelmar: a script entry ended that never began");
        return;
    }
    if (--t_State.depth > 0 || !g_Heap)
        return;
    EndBusy(CurrentRecord());
    if (CollectionPending() && !t_State.ownsWorld)
        TryCollect(extraRoots, extraRootCount);
}

void CollectAfterLeave(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    TryCollect(extraRoots, extraRootCount);
}

} // namespace pelmar

using namespace pelmar;

namespace
{
constexpr uint32_t kHandleIndexShift = 2;

HandleEntry* FindHandle(uint32_t handle)
{
    if (!g_Heap || handle == 0)
        return nullptr;
    const uint32_t index = (handle >> kHandleIndexShift) - 1;
    if (index >= g_Heap->handles.size())
        return nullptr;
    HandleEntry& entry = g_Heap->handles[index];
    if (!entry.used || entry.kind != (handle & 3u))
        return nullptr;
    return &entry;
}

uint32_t NewHandle(PelmarObject* obj, uint32_t kind)
{
    if (!g_Heap)
    {
        LogError("Pelmar: no handle without a running runtime");
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_Heap->handleMutex);
    uint32_t index;
    if (!g_Heap->freeHandles.empty())
    {
        index = g_Heap->freeHandles.back();
        g_Heap->freeHandles.pop_back();
    }
    else
    {
        if (g_Heap->handles.size() >= (1u << 29))
        {
            LogError("Pelmar: out of handles");
            return 0;
        }
        index = static_cast<uint32_t>(g_Heap->handles.size());
        g_Heap->handles.push_back({});
    }
    g_Heap->handles[index] = {obj, kind, true};
    return ((index + 1) << kHandleIndexShift) | kind;
}
} // namespace

extern "C" uint32_t pelmar_gchandle_new(PelmarObject* obj, int pinned)
{
    return NewHandle(obj, pinned ? kHandlePinned : kHandleStrong);
}

extern "C" uint32_t pelmar_gchandle_new_weakref(PelmarObject* obj, int trackResurrection)
{
    return NewHandle(obj, trackResurrection ? kHandleWeakTrackResurrection : kHandleWeak);
}

extern "C" PelmarObject* pelmar_gchandle_get_target(uint32_t handle)
{
    if (!g_Heap)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_Heap->handleMutex);
    HandleEntry* entry = FindHandle(handle);
    if (!entry)
    {
        LogError("Pelmar: unknown handle %u", handle);
        return nullptr;
    }
    return entry->target;
}

extern "C" void pelmar_gchandle_free(uint32_t handle)
{
    if (!g_Heap)
        return;
    std::lock_guard<std::mutex> lock(g_Heap->handleMutex);
    HandleEntry* entry = FindHandle(handle);
    if (!entry)
    {
        LogError("Pelmar: freeing unknown handle %u", handle);
        return;
    }
    *entry = {nullptr, 0, false};
    g_Heap->freeHandles.push_back((handle >> kHandleIndexShift) - 1);
}

extern "C" void pelmar_gc_collect(int)
{
    if (!g_Heap)
        return;
    CollectAtSafePoint();
}

extern "C" int pelmar_gc_collect_a_little(void)
{
    if (!g_Heap)
        return 0;
    size_t allocated = 0;
    {
        std::lock_guard<std::mutex> lock(g_Heap->threadsMutex);
        for (const std::unique_ptr<ThreadRecord>& thread : g_Heap->threads)
            allocated += thread->bytesSinceCollection.load(std::memory_order_relaxed);
    }
    if (CollectionPending() || allocated >= kAllocationTrigger)
        CollectAtSafePoint();
    else
        ReleaseYoung();
    return 0;
}

extern "C" void pelmar_gc_safe_point(void)
{
    if (g_Heap)
        ReleaseYoung();
}

extern "C" void pelmar_gc_scope_begin(void)
{
    if (g_Heap)
        WithOwnRecord([](ThreadRecord& record) { record.scopes.push_back(record.young.size()); });
}

extern "C" void pelmar_gc_scope_end(void)
{
    if (!g_Heap)
        return;
    bool matched = true;
    WithOwnRecord([&](ThreadRecord& record) {
        if (record.scopes.empty())
        {
            matched = false;
            return;
        }
        record.young.resize(record.scopes.back());
        record.scopes.pop_back();
    });
    if (!matched)
        LogError("Pelmar: pelmar_gc_scope_end without a matching pelmar_gc_scope_begin");
}

extern "C" void pelmar_gc_disable(void)
{
    if (!g_Heap)
        return;
    // Taking the heap waits for a collection in progress to finish.
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    ++g_Heap->disableCount;
}

extern "C" void pelmar_gc_enable(void)
{
    if (!g_Heap)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    if (g_Heap->disableCount == 0)
    {
        LogError("Pelmar: pelmar_gc_enable without a matching pelmar_gc_disable");
        return;
    }
    --g_Heap->disableCount;
}

extern "C" int pelmar_gc_is_disabled(void)
{
    if (!g_Heap)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    return g_Heap->disableCount > 0;
}

extern "C" int pelmar_gc_is_incremental(void)
{
    // The work comes in steps a frame loop drives (pelmar_gc_collect_a_little):
    // each is a safe point of the caller and collects only when the budget
    // is passed or a request is pending, so the loop asks for it every frame.
    return 1;
}

extern "C" uint64_t pelmar_gc_get_max_time_slice_ns(void)
{
    return g_MaxTimeSlice.load();
}

extern "C" void pelmar_gc_set_max_time_slice_ns(uint64_t nanoseconds)
{
    g_MaxTimeSlice.store(nanoseconds);
}

extern "C" void pelmar_gc_wbarrier_set_field(PelmarObject*, void* fieldAddress, PelmarObject* value)
{
    if (!fieldAddress)
    {
        LogError("Pelmar: store through a null address");
        return;
    }
    *static_cast<PelmarObject**>(fieldAddress) = value;
}

extern "C" void pelmar_gc_suppress_finalize(PelmarObject* obj)
{
    if (!obj || !g_Heap)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->collectMutex);
    obj->gcBits |= kFinalizedBit;
}

// ---- Liveness -------------------------------------------------------------

struct PelmarLivenessState
{
    PelmarClass* filter;
    int maxObjectCount;
    PelmarLivenessCallback callback;
    void* userData;
    PelmarWorldCallback onWorldStarted;
    std::vector<PelmarObject*> found;
    std::vector<PelmarObject*> visited;
};

namespace
{
// Traces from the pushed roots: statics when asked, and every given root.
void Trace(PelmarLivenessState* state, PelmarObject* const* roots, size_t rootCount, bool statics)
{
    Marker marker(kLivenessBit);
    marker.TrackVisited(&state->visited);
    if (statics)
        marker.PushStatics();
    for (size_t i = 0; i < rootCount; ++i)
        marker.Push(roots[i]);
    marker.Drain([state](PelmarObject* obj) {
        if (state->filter && !IsSubclassOf(obj->klass, state->filter, false))
            return;
        state->found.push_back(obj);
        if (static_cast<int>(state->found.size()) >= state->maxObjectCount)
        {
            if (state->callback)
                state->callback(state->found.data(), static_cast<int>(state->found.size()), state->userData);
            state->found.clear();
        }
    });
}
} // namespace

extern "C" PelmarLivenessState* pelmar_zelto_liveness_calculation_begin(PelmarClass* filter, int maxObjectCount,
                                                                        PelmarLivenessCallback callback, void* userData,
                                                                        PelmarWorldCallback onWorldStarted,
                                                                        PelmarWorldCallback onWorldStopped)
{
    if (!g_Heap || maxObjectCount <= 0 || t_State.ownsWorld)
    {
        LogError("Pelmar: liveness calculation needs a running runtime, a positive batch size and no other "
                 "calculation on this thread");
        return nullptr;
    }
    // The world stays stopped until the end: no collection and no other
    // thread entering script code or allocating.
    g_Runtime->metadataMutex.lock();
    g_Heap->collectMutex.lock();
    g_Collecting.store(true, std::memory_order_seq_cst);
    t_State.ownsWorld = true;
    if (onWorldStopped)
        onWorldStopped();
    auto* state = new PelmarLivenessState{filter, maxObjectCount, callback, userData, onWorldStarted, {}, {}};
    return state;
}

extern "C" void pelmar_zelto_liveness_calculation_from_root(PelmarObject* root, PelmarLivenessState* state)
{
    if (!state || !root)
        return;
    Trace(state, &root, 1, false);
}

extern "C" void pelmar_zelto_liveness_calculation_from_statics(PelmarLivenessState* state)
{
    if (!state)
        return;
    Trace(state, nullptr, 0, true);
}

extern "C" void pelmar_zelto_liveness_calculation_from_handles(PelmarLivenessState* state, const uint32_t* excludedHandles,
                                                               int excludedCount)
{
    if (!state || excludedCount < 0 || (excludedCount > 0 && !excludedHandles))
        return;
    const uint32_t* excludedEnd = excludedHandles + excludedCount;
    std::vector<PelmarObject*> roots;
    {
        std::lock_guard<std::mutex> threadsLock(g_Heap->threadsMutex);
        std::lock_guard<std::mutex> handlesLock(g_Heap->handleMutex);
        for (size_t index = 0; index < g_Heap->handles.size(); ++index)
        {
            const HandleEntry& entry = g_Heap->handles[index];
            if (!entry.used || !entry.target || (entry.kind != kHandleStrong && entry.kind != kHandlePinned))
                continue;
            const uint32_t handle = static_cast<uint32_t>(((index + 1) << kHandleIndexShift) | entry.kind);
            if (excludedCount > 0 && std::binary_search(excludedHandles, excludedEnd, handle))
                continue;
            roots.push_back(entry.target);
        }
        for (const std::unique_ptr<ThreadRecord>& thread : g_Heap->threads)
            roots.insert(roots.end(), thread->young.begin(), thread->young.end());
        roots.insert(roots.end(), g_Heap->permanent.begin(), g_Heap->permanent.end());
        roots.insert(roots.end(), g_Heap->finalizeQueue.begin(), g_Heap->finalizeQueue.end());
    }
    Trace(state, roots.data(), roots.size(), false);
}

extern "C" void pelmar_zelto_liveness_calculation_end(PelmarLivenessState* state)
{
    if (!state)
        return;
    if (!state->found.empty() && state->callback)
        state->callback(state->found.data(), static_cast<int>(state->found.size()), state->userData);
    for (PelmarObject* obj : state->visited)
        obj->gcBits &= ~kLivenessBit;
    PelmarWorldCallback onWorldStarted = state->onWorldStarted;
    delete state;
    t_State.ownsWorld = false;
    g_Collecting.store(false, std::memory_order_seq_cst);
    g_Heap->collectMutex.unlock();
    g_Runtime->metadataMutex.unlock();
    if (onWorldStarted)
        onWorldStarted();
}
