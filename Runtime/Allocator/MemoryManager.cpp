/*
 * Routes labelled allocations, resizes and frees to the allocator behind each label. The manager
 * builds itself on first use with a system-heap fallback behind the labels; the default allocators
 * follow at the first default-kind request or at main-thread start-up, which also sets the final
 * routes. Requests enter through the functions at the end, which try the label's default-kind
 * route and otherwise call the manager. It walks the label's fallback chain, and a free that finds
 * no taker there ends in a search for the owner. The creation mutex guards set-up and teardown,
 * the other mutex the custom slots.
 */
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/TLSAllocator.h"
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include "Runtime/Allocator/ZeltoDefaultAllocator.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Threads/CurrentThread.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace
{
    constexpr MemLabelIdentifier kNoLabel = kMemInvalidLabelId;
    // Fallback chains are short; a longer walk means custom fallbacks form a
    // cycle, which then ends as if there were no fallback.
    constexpr int kMaxFallbackHops = 32;
    constexpr size_t kOutOfMemoryBufferSize = 32 * 1024;

    // Filled by position, so MemoryLabels.def has to list its ids in ascending order from 0
    // without gaps for an id to find its own name.
    const char* const kLabelNames[kMemLabelCount] = {
#define MEM_LABEL(id, name) #name,
#include "Runtime/Allocator/MemoryLabels.def"
    };

    // The manager and every allocator it creates live here: the manager
    // works before any heap or static constructor, and nothing here is ever
    // freed. The virtual-memory allocator's block table takes most of it.
    constexpr size_t kStaticRegionSize = 384 * 1024;
    alignas(64) unsigned char g_StaticRegion[kStaticRegionSize];
    constinit std::atomic<size_t> g_StaticRegionUsed{0};

    // Bump allocation without a lock: a thread owns the range that its compare-exchange claimed.
    // Single objects are never given back; ThreadCleanupInternal rewinds the whole counter to a
    // mark instead.
    void* AllocateInStaticRegion(size_t size, size_t align)
    {
        size_t used = g_StaticRegionUsed.load(std::memory_order_relaxed);
        size_t start;
        do
        {
            // Alignment is applied to the offset, so it holds for the address only up to the
            // region's own 64 bytes. With 100 bytes used, a 200-byte object aligned to 64 starts
            // at 128 and leaves 328 used.
            start = AlignUp(used, align);
            if (start + size > kStaticRegionSize)
                __builtin_trap();
        } while (!g_StaticRegionUsed.compare_exchange_weak(used, start + size, std::memory_order_relaxed));
        return g_StaticRegion + start;
    }

    template<class T, class... Args>
    T* CreateInStaticRegion(Args&&... args)
    {
        return new (AllocateInStaticRegion(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // Null until InitializeMemory has finished. The release store there pairs with the acquire
    // loads here, so a thread that sees the pointer also sees the completed manager.
    constinit std::atomic<MemoryManager*> g_Manager{nullptr};
    // Set while the manager is being built, under the creation mutex: the
    // fallback allocator's registration re-enters InitializeMemory.
    MemoryManager* g_ConstructingManager = nullptr;

    // Built in place on first use and never destroyed, so it can be locked before static
    // constructors have run and still during process exit.
    Mutex& GetCreationMutex()
    {
        alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
        static Mutex* const mutex = new (storage) Mutex();
        return *mutex;
    }

    // The null case covers both a first use and a call made while the manager is still under
    // construction; InitializeMemory tells the two apart.
    inline MemoryManager& Manager()
    {
        MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
        return manager ? *manager : MemoryManager::InitializeMemory();
    }

    inline bool IsStaticLabel(MemLabelIdentifier id) { return id >= 0 && id < kMemLabelCount; }
    // Ids 159 to 670. Ids above or below both ranges, negative ones included, are neither static
    // nor custom and so index no table.
    inline bool IsCustomSlotLabel(MemLabelIdentifier id) { return id >= kFirstCustomMemLabel && id < kFirstCustomMemLabel + kCustomMemLabelCount; }
    // Regular labels that start-up routes to a default-kind allocator.
    inline bool IsDefaultKindLabel(MemLabelIdentifier id)
    {
        return id >= kMemRegularLabelsId && id < kMemLabelCount && id != kMemNewDeleteId && id != kMemBootstrapId;
    }
    // These labels share the graphics allocator when PublishDefaultKindRoutes fills the routes.
    inline bool IsGfxLabel(MemLabelIdentifier id)
    {
        return id == kMemDynamicGeometryId || id == kMemVertexDataId || id == kMemImmediateGeometryId || id == kMemGeometryId ||
            id == kMemBatchedGeometryId || id == kMemTextureId;
    }

    // size + (align - 1) + 65537 must fit in 64 bits.
    inline bool SizeOverflows(size_t size, size_t align) { return size > SIZE_MAX - (align - 1) - 65537; }
    // Rounds up to a multiple of 16, with 16 as the floor: 24 gives (23 | 15) + 1 = 32. It has to
    // run before SizeOverflows, which subtracts 1 from the alignment and would wrap on zero.
    inline size_t EffectiveAlignment(size_t align) { return align <= 16 ? 16 : ((align - 1) | 15) + 1; }

    void ReportOverflow(AllocateOptions options, const char* file, int line)
    {
        // A caller that accepts failure gets a warning, any other the fatal flags. Both callers
        // return null afterwards.
        AllocatorMessage((options & kAllocateMayFail) ? kAllocatorWarningFlags : kAllocatorFatalFlags, file ? file : "", line, "Overflow in memory allocator.");
    }
}

// False only while the debug allocator is in charge: InitializeDebugAllocator clears it and
// ThreadCleanupInternal sets it again.
constinit std::atomic<bool> MemoryManager::s_NewDeleteOnSystemHeap{true};

// Accepts any id: one outside the static table, even a negative one, yields "Custom" and does not
// index the array.
const char* GetMemLabelName(MemLabelId label)
{
    return IsStaticLabel(label.identifier) ? kLabelNames[label.identifier] : "Custom";
}

// ---------------------------------------------------------------------------
// Creation and lifecycle

MemoryManager::MemoryManager()
    : m_MainThreadAllocatorsInitialized(false)
    , m_LabelledAllocatorsActive(false)
    , m_DefaultKindRoutesReady(false)
    , m_DebugAllocatorMode(false)
    , m_TLSAllocator(nullptr)
    , m_FallbackAllocator(nullptr)
    , m_DebugAllocator(nullptr)
    , m_Created{}
    , m_Allocators{}
    , m_NumAllocators(0)
    , m_FirstFreeCustomSlot(0)
    , m_StaticRegionMark(0)
{
    // Free custom slots form a linked list inside the array itself. A value up to 512 is the index
    // of the next free slot, and a larger one is an allocator's address. Slot 0 starts with 1,
    // slot 1 with 2, and slot 511 with 512, which marks the end.
    for (uintptr_t i = 0; i < kCustomMemLabelCount; ++i)
    {
        m_CustomAllocators[i] = i + 1;
        m_CustomFallbackLabels[i] = kNoLabel;
    }
    for (LabelRoute& route : m_Routes)
        route = LabelRoute{nullptr, kNoLabel, kNoLabel, kNoLabel};
    for (auto*& route : m_DefaultKindRoutes)
        route = nullptr;
    // The fallback allocator takes a reference to this one, so it has to exist before
    // InitializeFallback runs.
    m_VirtualAllocator = CreateInStaticRegion<VirtualAllocator>();
}

MemoryManager& MemoryManager::InitializeMemory()
{
    if (MemoryManager* manager = g_Manager.load(std::memory_order_acquire))
        return *manager;
    // The manager pointer is tested again under the lock, because another thread may have finished
    // the construction while this one waited.
    Mutex::AutoLock lock(GetCreationMutex());
    if (MemoryManager* manager = g_Manager.load(std::memory_order_acquire))
        return *manager;
    // Reached when building the fallback calls back into this function. The same thread already
    // holds the mutex at that point, so this relies on Mutex allowing its holder to lock it again.
    if (g_ConstructingManager)
        return *g_ConstructingManager;
    MemoryManager* manager = new (AllocateInStaticRegion(sizeof(MemoryManager), alignof(MemoryManager))) MemoryManager();
    // Set only after the constructor has returned. Nothing the constructor calls may come back
    // here, or it would start building a second manager.
    g_ConstructingManager = manager;
    manager->InitializeFallback();
    // Everything below this mark, namely the manager, the virtual-memory allocator and the
    // fallback, survives a shutdown. Allocators created later lie above it and are dropped
    // together.
    manager->m_StaticRegionMark = g_StaticRegionUsed.load(std::memory_order_relaxed);
    g_Manager.store(manager, std::memory_order_release);
    g_ConstructingManager = nullptr;
    return *manager;
}

MemoryManager& GetMemoryManager()
{
    return Manager();
}

// The fallback is not put in the allocator list, so the shutdown loop never destroys it and
// FindOwner has to ask it separately. Blocks from before start-up therefore keep a live owner.
void MemoryManager::InitializeFallback()
{
    m_FallbackAllocator = CreateInStaticRegion<IphoneNewLabelAllocator>(*m_VirtualAllocator, "IOS new_delete");
    RouteAllLabels(m_FallbackAllocator);
}

BaseAllocator* MemoryManager::GetFallbackAllocator() const
{
    return m_FallbackAllocator;
}

// Replaces only the allocator of each route. Thread labels and fallback labels stay as they were,
// and any special route has to be set after this call.
void MemoryManager::RouteAllLabels(BaseAllocator* allocator)
{
    for (LabelRoute& route : m_Routes)
        route.allocator = allocator;
}

void MemoryManager::AddAllocator(BaseAllocator* allocator)
{
    // A relaxed load is enough because the callers hold the creation mutex, so nobody else changes
    // the count.
    const int count = m_NumAllocators.load(std::memory_order_relaxed);
    if (count >= kMaxAllocators)
        __builtin_trap();
    // The entry is written before the count is raised with release order. A reader that loads the
    // count with acquire order therefore never meets an empty entry below it.
    m_Allocators[count] = allocator;
    m_NumAllocators.store(count + 1, std::memory_order_release);
}

// May be called again: once the main-thread allocators are up, the call does nothing.
void MemoryManager::StaticInitialize()
{
    MemoryManager& manager = InitializeMemory();
    if (!manager.m_MainThreadAllocatorsInitialized.load(std::memory_order_acquire))
        manager.ThreadInitializeInternal(kMainThreadTempAllocatorSize);
}

void MemoryManager::StaticDestroy()
{
    // Reads the pointer directly, not through Manager(), so that a shutdown without any earlier
    // use does not build a manager just to clean it up.
    if (MemoryManager* manager = g_Manager.load(std::memory_order_acquire))
        manager->ThreadCleanupInternal();
}

void MemoryManager::ThreadInitialize(size_t tempSize) { Manager().ThreadInitializeInternal(tempSize); }
void MemoryManager::ThreadCleanup() { Manager().ThreadCleanupInternal(); }
void MemoryManager::FrameMaintenance(bool cleanup) { Manager().FrameMaintenanceInternal(cleanup); }

void MemoryManager::ThreadTempAllocFrameMaintenance()
{
    if (TLSAllocator* tls = Manager().m_TLSAllocator)
        tls->FrameMaintenance(false);
}

void MemoryManager::ThreadInitializeInternal(size_t tempSize)
{
    // Only the main thread triggers start-up. Another thread that arrives earlier finds
    // m_TLSAllocator null and gets no temp allocator from this call.
    if (CurrentThread::IsMainThread() && !m_MainThreadAllocatorsInitialized.load(std::memory_order_acquire))
        InitializeMainThreadAllocators();
    // In debug mode the temp allocator exists but no thread is initialised in it.
    if (!m_DebugAllocatorMode && m_TLSAllocator)
        m_TLSAllocator->ThreadInitialize(tempSize);
}

void MemoryManager::InitializeMainThreadAllocators()
{
    // An early labelled allocation on another thread may be setting the
    // default allocators up right now.
    Mutex::AutoLock lock(GetCreationMutex());
    if (m_MainThreadAllocatorsInitialized.load(std::memory_order_acquire))
        return;
    if (HasARGV("debugallocator"))
    {
        // Every label goes to the guard-page allocator from now on. Default
        // allocators that an early allocation set up stay in the list, so
        // the owner search still finds and frees their blocks.
        PublishDefaultKindRoutes(false);
        // Comes after the default-kind routes are withdrawn, because the entry points try those
        // routes first and would otherwise bypass the debug allocator.
        InitializeDebugAllocator(GetFirstValueForARGV("debugallocator").c_str());
        m_DebugAllocatorMode = true;
        if (!m_Created.tls)
        {
            m_Created.tls = CreateInStaticRegion<TLSAllocator>(*m_VirtualAllocator, "ALLOC_TEMP_THREAD");
            AddAllocator(m_Created.tls);
        }
    }
    else
    {
        // Does nothing when an early allocation has already created the allocators; the routes
        // still have to be set for them.
        CreateDefaultAllocators();
        RouteDefaultAllocators();
    }
    m_TLSAllocator = m_Created.tls;
    // Set after both branches, since each of them calls RouteAllLabels and that overwrites the
    // allocator of this label too.
    m_Routes[kMemTempAllocId] = LabelRoute{m_TLSAllocator, kMemTempJobAllocId, kMemTempJob1FrameId, kMemTempJobAsyncId};
    m_MainThreadAllocatorsInitialized.store(true, std::memory_order_release);
    // Stored last and with release order: a thread that sees the flag set also sees the finished
    // routes. Until then, requests take the path for the time before start-up.
    m_LabelledAllocatorsActive.store(true, std::memory_order_release);
}

void MemoryManager::InitializeDebugAllocator(const char* mode)
{
    DebugAllocator* debug = CreateInStaticRegion<DebugAllocator>(*m_VirtualAllocator, "ALLOC_DEBUG");
    // Only the first character counts: '0' keeps the guard writable, '1' makes it read-only, and
    // anything else gives no access at all.
    debug->SetBufferOverrunProtectionMode(mode[0] == '0' ? DebugAllocator::kGuardWritable : mode[0] == '1' ? DebugAllocator::kGuardReadOnly : DebugAllocator::kGuardNoAccess);
    AddAllocator(debug);
    m_DebugAllocator = debug;
    RouteAllLabels(debug);
    s_NewDeleteOnSystemHeap.store(false, std::memory_order_relaxed);
}

void MemoryManager::EnsureDefaultAllocators()
{
    // The test without a lock keeps the usual case cheap. It is repeated under the mutex since
    // another thread may have published the routes meanwhile, or start-up may have chosen debug
    // mode, where the default allocators must not be created.
    if (m_DefaultKindRoutesReady.load(std::memory_order_acquire))
        return;
    Mutex::AutoLock lock(GetCreationMutex());
    if (m_DebugAllocatorMode || m_DefaultKindRoutesReady.load(std::memory_order_acquire))
        return;
    CreateDefaultAllocators();
}

// Runs with the creation mutex held, either from an early allocation or from start-up, whichever
// comes first. The check on m_Created.defaults makes the second call return at once, so each
// allocator is built and listed once per start-up.
void MemoryManager::CreateDefaultAllocators()
{
    if (m_Created.defaults)
        return;
    // The per-thread temp allocator comes first, as at start-up, so that the
    // list has one order however the allocators came to be; it serves
    // nothing until start-up publishes it.
    if (!m_Created.tls)
    {
        m_Created.tls = CreateInStaticRegion<TLSAllocator>(*m_VirtualAllocator, "ALLOC_TEMP_THREAD");
        AddAllocator(m_Created.tls);
    }
    // Devices reporting less than 2048 MB get 256 KiB blocks, others 1 MiB. Sixty-four such blocks
    // come to 16 MiB or 64 MiB for each of the four linear allocators.
    const size_t blockSize = systeminfo::GetPhysicalMemoryMB() < 2048 ? 256 * 1024 : 1024 * 1024;
    const int kMaxBlocks = 64;
    m_Created.job1 = CreateInStaticRegion<ThreadsafeLinearAllocator>(blockSize, kMaxBlocks, 1, true, "ALLOC_TEMP_JOB_1_FRAME", *m_VirtualAllocator);
    m_Created.job2 = CreateInStaticRegion<ThreadsafeLinearAllocator>(blockSize, kMaxBlocks, 2, true, "ALLOC_TEMP_JOB_2_FRAMES", *m_VirtualAllocator);
    m_Created.job4 = CreateInStaticRegion<ThreadsafeLinearAllocator>(blockSize, kMaxBlocks, 4, true, "ALLOC_TEMP_JOB_4_FRAMES", *m_VirtualAllocator);
    m_Created.async = CreateInStaticRegion<ThreadsafeLinearAllocator>(blockSize, kMaxBlocks, 15, false, "ALLOC_TEMP_JOB_ASYNC", *m_VirtualAllocator);
    AddAllocator(m_Created.job1);
    AddAllocator(m_Created.job2);
    AddAllocator(m_Created.job4);
    AddAllocator(m_Created.async);
    m_Created.defaults = CreateInStaticRegion<ZeltoDefaultAllocator<LowLevelAllocator>>("ALLOC_DEFAULT");
    AddAllocator(m_Created.defaults);
    // A second instance of the fallback's class. The two recognise each other's blocks, so a block
    // served by the fallback before start-up can be freed under the NewDelete label later.
    m_Created.newDelete = CreateInStaticRegion<IphoneNewLabelAllocator>(*m_VirtualAllocator, "IOS new_delete");
    AddAllocator(m_Created.newDelete);
    m_Created.gameObject = CreateInStaticRegion<ZeltoDefaultAllocator<LowLevelAllocator>>("ALLOC_GAMEOBJECT");
    AddAllocator(m_Created.gameObject);
    m_Created.gfx = CreateInStaticRegion<ZeltoDefaultAllocator<LowLevelAllocator>>("ALLOC_GFX");
    AddAllocator(m_Created.gfx);
    // Has to come last, because the published routes point to the general, game-object and
    // graphics allocators created above.
    PublishDefaultKindRoutes(true);
}

// Fills or clears the table that the entry points use to skip the full routing. The ready flag
// drops before any route is cleared and rises only after all are filled, so a thread that sees it
// set can rely on the table.
void MemoryManager::PublishDefaultKindRoutes(bool ready)
{
    if (!ready)
        m_DefaultKindRoutesReady.store(false, std::memory_order_release);
    for (MemLabelIdentifier id = 0; id < kMemLabelCount; ++id)
    {
        ZeltoDefaultAllocator<LowLevelAllocator>* route = nullptr;
        // Labels that are not of the default kind keep a null route, which sends their requests to
        // the manager's full path.
        if (ready && IsDefaultKindLabel(id))
            route = id == kMemBaseObjectId ? m_Created.gameObject : IsGfxLabel(id) ? m_Created.gfx : m_Created.defaults;
        m_DefaultKindRoutes[id] = route;
    }
    if (ready)
        m_DefaultKindRoutesReady.store(true, std::memory_order_release);
}

// Sets the routes for normal running. The order matters: all labels first get the general
// allocator, then the temp, NewDelete, default-kind and bootstrap labels are overwritten one after
// another.
void MemoryManager::RouteDefaultAllocators()
{
    RouteAllLabels(m_Created.defaults);
    auto routeTemp = [this](MemLabelIdentifier id, BaseAllocator* allocator) {
        // Each of these temp labels falls back to the overflow label when its linear allocator
        // cannot serve a request.
        m_Routes[id] = LabelRoute{allocator, kNoLabel, kMemTempOverflowId, kMemTempOverflowId};
    };
    routeTemp(kMemTempJob1FrameId, m_Created.job1);
    routeTemp(kMemTempJob2FrameId, m_Created.job2);
    routeTemp(kMemTempJobAllocId, m_Created.job4);
    routeTemp(kMemTempJob4FrameId, m_Created.job4);
    routeTemp(kMemTempBackgroundJobAllocId, m_Created.async);
    routeTemp(kMemTempJobAsyncId, m_Created.async);
    m_Routes[kMemNewDeleteId].allocator = m_Created.newDelete;
    for (MemLabelIdentifier id = kMemRegularLabelsId; id < kMemLabelCount; ++id)
        if (IsDefaultKindLabel(id))
            m_Routes[id].allocator = m_DefaultKindRoutes[id];

    // Guards the table against a regular label that was given a fallback. GetFallbackLabel answers
    // for the calling thread, so this checks the main thread's column when start-up runs there.
    for (MemLabelIdentifier id = kMemRegularLabelsId; id < kMemLabelCount; ++id)
        if (GetFallbackLabel(MemLabelId(id)) != kNoLabel)
            ALLOCATOR_MESSAGE(kAllocatorFatalFlags, "Only Temp Allocators can have fallback labels");

    // The fallback is never torn down, so bootstrap blocks keep their owner across a shutdown and
    // a new start-up.
    m_Routes[kMemBootstrapId].allocator = m_FallbackAllocator;
}

void MemoryManager::ThreadCleanupInternal()
{
    const int count = m_NumAllocators.load(std::memory_order_acquire);
    // Any thread that ends gives each allocator the chance to drop its per-thread state. The
    // teardown below is for the main thread alone.
    for (int i = 0; i < count; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (!CurrentThread::IsMainThread())
        return;
    Mutex::AutoLock lock(GetCreationMutex());
    // From here on requests take the path for the time before start-up. The flag, routes and
    // pointers are all reset before the destructors run, so that none of them still leads to a
    // destroyed allocator.
    m_LabelledAllocatorsActive.store(false, std::memory_order_release);
    PublishDefaultKindRoutes(false);
    // Without this reset the next start-up would find m_Created.defaults set and reuse destroyed
    // objects.
    m_Created = DefaultAllocators{};
    m_TLSAllocator = nullptr;
    m_DebugAllocator = nullptr;
    m_DebugAllocatorMode = false;
    m_MainThreadAllocatorsInitialized.store(false, std::memory_order_release);
    for (LabelRoute& route : m_Routes)
        route = LabelRoute{m_FallbackAllocator, kNoLabel, kNoLabel, kNoLabel};
    s_NewDeleteOnSystemHeap.store(true, std::memory_order_relaxed);
    // Only the allocators' destructors run (they return their address
    // space); their memory in the static region is reused by the next
    // start-up.
    m_NumAllocators.store(0, std::memory_order_release);
    // Uses the count read at the top, since the shared one is already zero and owner searches no
    // longer walk these entries.
    for (int i = 0; i < count; ++i)
    {
        m_Allocators[i]->~BaseAllocator();
        m_Allocators[i] = nullptr;
    }
    // Rewinds to the state just after the manager was built. It must follow the destructors, as a
    // later creation may overwrite the same bytes.
    g_StaticRegionUsed.store(m_StaticRegionMark, std::memory_order_relaxed);
}

void MemoryManager::FrameMaintenanceInternal(bool cleanup)
{
    const int count = m_NumAllocators.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

// ---------------------------------------------------------------------------
// Routing

MemLabelIdentifier MemoryManager::GetFallbackLabel(MemLabelId label) const
{
    const MemLabelIdentifier id = label.identifier;
    // The answer depends on the calling thread. A block freed on another thread than it was
    // allocated on may thus walk a different chain, and Deallocate then relies on the owner search
    // to find it.
    if (IsStaticLabel(id))
        return CurrentThread::IsMainThread() ? m_Routes[id].mainThreadFallback : m_Routes[id].otherThreadFallback;
    if (IsCustomSlotLabel(id))
        return m_CustomFallbackLabels[id - kFirstCustomMemLabel];
    return kNoLabel;
}

// Returns the label unchanged when its route names no thread label, so the result can be used
// without a check.
MemLabelId MemoryManager::GetCorrespondingThreadLabel(MemLabelId label) const
{
    if (IsStaticLabel(label.identifier) && m_Routes[label.identifier].threadLabel != kNoLabel)
        return MemLabelId(m_Routes[label.identifier].threadLabel);
    return label;
}

// The label must be a temp label, because its id indexes the route table unchecked. The result is
// null for the per-thread label when no temp allocator is set up.
BaseAllocator* MemoryManager::GetTempAllocator(MemLabelId label)
{
    return label.identifier == kMemTempAllocId ? m_TLSAllocator : m_Routes[label.identifier].allocator;
}

BaseAllocator* MemoryManager::GetCustomAllocator(MemLabelId label)
{
    if (!IsCustomSlotLabel(label.identifier))
        return nullptr;
    Mutex::AutoLock lock(m_CustomLabelMutex);
    const uintptr_t value = m_CustomAllocators[label.identifier - kFirstCustomMemLabel];
    // Values up to 512 are links of the free list, so such a slot has no allocator.
    return value > kCustomMemLabelCount ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

BaseAllocator* MemoryManager::GetAllocator(MemLabelId label)
{
    if (IsStaticLabel(label.identifier))
    {
        // Debug mode is tested before the routes and takes all static labels, even those whose
        // route names another allocator.
        if (m_DebugAllocatorMode)
            return m_DebugAllocator;
        if (!m_LabelledAllocatorsActive.load(std::memory_order_acquire))
            return GetAllocatorBeforeStartUp(label);
        return m_Routes[label.identifier].allocator;
    }
    return GetCustomAllocator(label);
}

// Default-kind labels may already have their allocator at this stage, set up by an earlier
// request; the others are still served by the fallback.
BaseAllocator* MemoryManager::GetAllocatorBeforeStartUp(MemLabelId label)
{
    if (BaseAllocator* route = GetDefaultKindRoute(label))
        return route;
    return m_FallbackAllocator;
}

// Takes the first slot of the free list. On a fresh manager that is slot 0: the list head moves to
// 1 and the caller gets label 159. The manager keeps only the pointer, so the allocator has to
// live until RemoveCustomAllocator.
MemLabelId MemoryManager::AddCustomAllocator(BaseAllocator* allocator, MemLabelId fallback)
{
    if (!allocator)
        return kMemInvalidLabel;
    Mutex::AutoLock lock(m_CustomLabelMutex);
    const uintptr_t slot = m_FirstFreeCustomSlot;
    // A head of 512 means that all slots are taken.
    if (slot >= kCustomMemLabelCount)
        return kMemInvalidLabel;
    m_FirstFreeCustomSlot = m_CustomAllocators[slot];
    m_CustomAllocators[slot] = reinterpret_cast<uintptr_t>(allocator);
    m_CustomFallbackLabels[slot] = fallback.identifier;
    return MemLabelId(MemLabelIdentifier(kFirstCustomMemLabel + slot));
}

void MemoryManager::RemoveCustomAllocator(MemLabelId label)
{
    if (!IsCustomSlotLabel(label.identifier))
        return;
    Mutex::AutoLock lock(m_CustomLabelMutex);
    const uintptr_t slot = uintptr_t(label.identifier - kFirstCustomMemLabel);
    // The slot is already free, for example on a second removal. Linking it in again would make
    // the free list point to itself.
    if (m_CustomAllocators[slot] <= kCustomMemLabelCount)
        return;
    // The freed slot becomes the new head, so the next AddCustomAllocator hands out the same label
    // again. A stale copy of the label then reaches the new allocator.
    m_CustomAllocators[slot] = m_FirstFreeCustomSlot;
    m_CustomFallbackLabels[slot] = kNoLabel;
    m_FirstFreeCustomSlot = slot;
}

// Numbers the listed allocators first and the custom slots after them. With 9 in the list, index 9
// is custom slot 0 and index 521 is past the end. Null can also mean a free slot in the middle, so
// a caller that walks the indices has to go on after it.
BaseAllocator* MemoryManager::GetAllocatorAtIndex(int index)
{
    if (index < 0)
        return nullptr;
    const int count = m_NumAllocators.load(std::memory_order_acquire);
    if (index < count)
        return m_Allocators[index];
    index -= count;
    if (index >= kCustomMemLabelCount)
        return nullptr;
    Mutex::AutoLock lock(m_CustomLabelMutex);
    const uintptr_t value = m_CustomAllocators[index];
    return value > kCustomMemLabelCount ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* ptr)
{
    bool checked;
    return FindOwner(ptr, checked);
}

// Finds the owner of a pointer without a label. On return, checked tells whether the owner's
// Contains has confirmed the pointer; it is false for an answer from the block table and when no
// owner is found.
BaseAllocator* MemoryManager::FindOwner(const void* ptr, bool& checked)
{
    checked = false;
    if (ptr == nullptr)
        return nullptr;
    // The table lookup costs the same however many allocators exist, so it goes first. It knows
    // only reserved address space; blocks from the system heap need the search below.
    const BlockInfo info = m_VirtualAllocator->GetBlockInfoFromPointer(ptr);
    if (BaseAllocator* owner = m_VirtualAllocator->GetRegisteredAllocator(GetBlockInfoOwner(info)))
        return owner;
    checked = true;
    const int count = m_NumAllocators.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (m_Allocators[i]->IsAssigned() && m_Allocators[i]->Contains(ptr))
            return m_Allocators[i];
    if (m_FallbackAllocator->Contains(ptr))
        return m_FallbackAllocator;
    {
        // Held during the walk so that no slot changes between reading its value and calling the
        // allocator. Contains of a custom allocator therefore runs under this mutex.
        Mutex::AutoLock lock(m_CustomLabelMutex);
        for (uintptr_t value : m_CustomAllocators)
        {
            if (value <= kCustomMemLabelCount)
                continue;
            BaseAllocator* allocator = reinterpret_cast<BaseAllocator*>(value);
            if (allocator->Contains(ptr))
                return allocator;
        }
    }
    // The loop above passes over allocators that are not assigned; this asks the temp allocator
    // regardless of that.
    if (m_TLSAllocator && m_TLSAllocator->Contains(ptr))
        return m_TLSAllocator;
    checked = false;
    return nullptr;
}

uint16_t MemoryManager::RegisterAllocator(BaseAllocator* allocator) { return m_VirtualAllocator->RegisterAllocator(allocator); }
void MemoryManager::UnregisterAllocator(uint16_t index) { m_VirtualAllocator->UnregisterAllocator(index); }

// ---------------------------------------------------------------------------
// Allocation

void* MemoryManager::Allocate(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    // A zero-byte request is served as one byte, so it goes through the same allocators and checks
    // as any other.
    if (size == 0)
        size = 1;
    align = EffectiveAlignment(align);
    if (SizeOverflows(size, align))
    {
        ReportOverflow(options, file, line);
        return nullptr;
    }
    // Each pass tries the allocator of one label and then moves to the next label. The start-up
    // flag is read again in each pass, so the walk follows a start-up that happens meanwhile.
    for (int hops = 0;; ++hops)
    {
        if (!m_LabelledAllocatorsActive.load(std::memory_order_acquire))
        {
            // The first request under a default-kind label sets those
            // allocators up; every other label stays on the system heap
            // until start-up.
            if (IsDefaultKindLabel(label.identifier))
            {
                // Start-up may have chosen debug mode, in which case nothing is created here. The
                // route is therefore read afterwards and may still be null.
                EnsureDefaultAllocators();
                if (BaseAllocator* allocator = GetDefaultKindRoute(label))
                    if (void* ptr = allocator->Allocate(size, align))
                        return ptr;
            }
            return m_FallbackAllocator->Allocate(size, align);
        }
        if (IsTempLabel(label))
        {
            if (BaseAllocator* allocator = GetTempAllocator(label))
                if (void* ptr = allocator->Allocate(size, align))
                    return ptr;
            // Even "no fallback" goes on: label 149 is served like any
            // regular label.
            label = MemLabelId(GetFallbackLabel(label));
            continue;
        }
        BaseAllocator* allocator = GetAllocator(label);
        if (!allocator && !IsStaticLabel(label.identifier))
        {
            // A custom label without an allocator is served as "Default".
            label = kMemDefault;
            continue;
        }
        if (allocator)
            if (void* ptr = allocator->Allocate(size, align))
                return ptr;
        const MemLabelIdentifier fallback = GetFallbackLabel(label);
        // Two custom labels that name each other as fallback would alternate forever. Here the
        // walk ends in the pass where hops is 32, after 33 attempts.
        if (fallback == kNoLabel || hops >= kMaxFallbackHops)
        {
            if (!(options & kAllocateMayFail))
                OutOfMemoryError(size, align, label, line, file);
            return nullptr;
        }
        label = MemLabelId(fallback);
    }
}

void MemoryManager::Deallocate(void* ptr, MemLabelId label, const char*, int)
{
    if (ptr == nullptr)
        return;
    // Follows the same chain as Allocate, because a block may have come from any fallback of its
    // label. TryDeallocate refuses a foreign block without a message, so the walk can go on to the
    // next label.
    for (int hops = 0;; ++hops)
    {
        if (!m_LabelledAllocatorsActive.load(std::memory_order_acquire))
        {
            if (BaseAllocator* allocator = GetDefaultKindRoute(label))
                if (allocator->TryDeallocate(ptr))
                    return;
            // A block that its label's route does not claim may still belong to the fallback, a
            // custom allocator or one set up early, so all of them are searched.
            return DeallocateWithoutLabel(ptr);
        }
        if (IsTempLabel(label))
        {
            if (BaseAllocator* allocator = GetTempAllocator(label))
                if (allocator->TryDeallocate(ptr))
                    return;
            label = MemLabelId(GetFallbackLabel(label));
            continue;
        }
        BaseAllocator* allocator = GetAllocator(label);
        if (allocator && allocator->TryDeallocate(ptr))
            return;
        // When a custom label has lost its allocator, its blocks can be found only through the
        // search.
        const MemLabelIdentifier fallback = allocator ? GetFallbackLabel(label) : kNoLabel;
        if (fallback == kNoLabel || hops >= kMaxFallbackHops)
            return DeallocateWithoutLabel(ptr);
        label = MemLabelId(fallback);
    }
}

void MemoryManager::Deallocate(void* ptr, const char*, int)
{
    if (ptr)
        DeallocateWithoutLabel(ptr);
}

// Last resort of both Deallocate forms: it trusts no label and asks the allocators themselves. The
// checked flag from FindOwner decides whether the owner's Deallocate must still verify the
// pointer.
void MemoryManager::DeallocateWithoutLabel(void* ptr)
{
    bool checked;
    if (BaseAllocator* owner = FindOwner(ptr, checked))
    {
        // The search has asked the owner already; the free need not again.
        if (checked)
            owner->DeallocateOwned(ptr);
        else
            owner->Deallocate(ptr);
        return;
    }
    // Handing an unknown pointer to the system heap would free a block of
    // another allocator (a sanitizer's, another library's) with the wrong
    // function; it is reported and left alone.
    ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Calling Deallocate on a pointer that no allocator owns (%p); it is left alone", ptr);
}

void* MemoryManager::Reallocate(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    // Tested before the size, so a null pointer with size zero ends up as a one-byte allocation,
    // not as a free.
    if (ptr == nullptr)
        return Allocate(size, align, label, options, file, line);
    if (size == 0)
    {
        Deallocate(ptr, label, file, line);
        return nullptr;
    }
    align = EffectiveAlignment(align);
    if (SizeOverflows(size, align))
    {
        ReportOverflow(options, file, line);
        return nullptr;
    }
    if (m_LabelledAllocatorsActive.load(std::memory_order_acquire))
    {
        if (IsTempLabel(label))
        {
            // The pointer is passed on without a Contains check, so a temp allocator's Reallocate
            // has to return null for a block that is not its own. The copying path below then
            // takes over.
            if (BaseAllocator* allocator = GetTempAllocator(label))
                if (void* fresh = allocator->Reallocate(ptr, size, align))
                    return fresh;
        }
        else if (BaseAllocator* allocator = GetAllocator(label); allocator && allocator->Contains(ptr))
        {
            // A null result is not final: the copy below can still find memory through the label's
            // fallbacks. This requires that a failed Reallocate leaves the old block intact.
            if (void* fresh = allocator->Reallocate(ptr, size, align))
                return fresh;
        }
    }
    else
    {
        // Before start-up the block's own allocator resizes it (in place
        // when it can) as long as the label would allocate there too.
        BaseAllocator* allocator = IsStaticLabel(label.identifier) ? GetAllocatorBeforeStartUp(label) : m_FallbackAllocator;
        // Without this check a block from another allocator, such as one allocated under a
        // different label, would be resized by the wrong one.
        if (allocator->Contains(ptr))
            if (void* fresh = allocator->Reallocate(ptr, size, align))
                return fresh;
    }
    return ReallocateFallbackToAllocateDeallocate(ptr, size, align, label, options, file, line);
}

void* MemoryManager::ReallocateFallbackToAllocateDeallocate(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    // The new block is obtained before the old one is touched, so on failure the caller still has
    // the old data. Both exist for a moment, which needs memory for the two together.
    void* fresh = Allocate(size, align, label, options, file, line);
    if (!fresh)
        return nullptr;
    // Asks the label's own allocator first, as it is the likely owner, and searches all others
    // only when it denies the block.
    BaseAllocator* owner = IsTempLabel(label) && m_LabelledAllocatorsActive.load(std::memory_order_acquire) ? GetTempAllocator(label) : GetAllocator(label);
    if (!owner || !owner->Contains(ptr))
        owner = GetAllocatorContainingPtr(ptr);
    // With no owner the old size is unknown. Zero then copies nothing, and the Deallocate below
    // reports the pointer.
    const size_t oldSize = owner ? owner->GetPtrSize(ptr) : 0;
    // Copies the smaller of both sizes: 100 bytes when growing from 100 to 300 and also when
    // shrinking from 300 to 100.
    std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr, label, file, line);
    return fresh;
}

// ---------------------------------------------------------------------------
// Out of memory and low-level memory

void MemoryManager::OutOfMemoryError(size_t size, size_t align, MemLabelId label, int line, const char* file)
{
    static const char kPlainMessage[] = "Could not allocate memory: System out of memory!\n";
    char local[512];
    // The report needs memory just when memory has run out. kAllocateMayFail keeps a failure here
    // from calling this function again, and the buffer on the stack then holds a shorter report.
    char* buffer = static_cast<char*>(Allocate(kOutOfMemoryBufferSize, 16, kMemTempAlloc, kAllocateMayFail, __FILE__, __LINE__));
    char* text = buffer ? buffer : local;
    const size_t capacity = buffer ? kOutOfMemoryBufferSize : sizeof(local);
    const int written = std::snprintf(text, capacity,
        "Could not allocate memory: System out of memory!\nTrying to allocate: %zuB with %zu alignment. MemoryLabel: %s\nAllocation happened at: Line:%d in %s\n",
        size, align, GetMemLabelName(label), line, file ? file : "");
    // snprintf returns the length the full text would have had, so a value at or above the
    // capacity means it was cut off. The plain message is sent in that case.
    if (written < 0 || size_t(written) >= capacity)
    {
        AllocatorConsoleText(kPlainMessage);
        AllocatorMessageText(kAllocatorOutOfMemoryFlags, file ? file : "", line, kPlainMessage);
    }
    else
    {
        size_t length = size_t(written);
        static const char kOverview[] = "Memory overview\n\n";
        // The list of allocators is written only into the large buffer. sizeof includes the
        // terminator, so 18 bytes are copied and the length grows by 17; the next entry overwrites
        // the terminator.
        if (buffer && capacity - length > sizeof(kOverview))
        {
            std::memcpy(text + length, kOverview, sizeof(kOverview));
            length += sizeof(kOverview) - 1;
            for (int i = 0; i < GetAllocatorCount() + kCustomMemLabelCount; ++i)
            {
                BaseAllocator* allocator = GetAllocatorAtIndex(i);
                if (!allocator)
                    continue;
                char entry[256];
                const int n = std::snprintf(entry, sizeof(entry), "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n",
                    allocator->GetName(), allocator->GetAllocatedMemorySize(), allocator->GetPeakAllocatedMemorySize(), allocator->GetReservedMemorySize());
                // An entry that does not fit its own 256 bytes is left out, and the list goes on
                // with the next allocator.
                if (n < 0 || size_t(n) >= sizeof(entry))
                    continue;
                // Stops before the first entry that would not fit with its terminator, so the
                // report ends on a whole line.
                if (length + size_t(n) >= capacity)
                    break;
                std::memcpy(text + length, entry, size_t(n) + 1);
                length += size_t(n);
            }
        }
        AllocatorConsoleText(text);
        AllocatorMessageText(kAllocatorOutOfMemoryFlags, file ? file : "", line, text);
    }
    if (buffer)
        Deallocate(buffer, kMemTempAlloc);
}

void* MemoryManager::LowLevelCAllocate(size_t count, size_t size)
{
    // The division finds an overflow without causing one. CAllocate multiplies the two values
    // again for the byte count, so the product must be known to fit.
    if (size != 0 && count > SIZE_MAX / size)
    {
        ALLOCATOR_MESSAGE(kAllocatorFatalFlags, "Overflow in memory allocator.");
        return nullptr;
    }
    return LowLevelAllocator::CAllocate(count, size);
}

// oldSize has to be the size the block was last counted with, since only the difference is booked:
// from 100 to 300 bytes adds 200.
void* MemoryManager::LowLevelReallocate(void* ptr, size_t size, size_t oldSize)
{
    return LowLevelAllocator::Realloc(ptr, size, oldSize);
}

// The size is subtracted as given, so it must match the allocation or the total drifts. A null
// pointer changes nothing.
void MemoryManager::LowLevelFree(void* ptr, size_t size)
{
    LowLevelAllocator::Free(ptr, size);
}

// ---------------------------------------------------------------------------
// Entry points

// The common requests (a regular label of a default-kind allocator, the
// default alignment, a size well below any overflow) go straight to that
// allocator; a request it cannot serve, and every other one, takes the full
// path with its fallbacks and reports.
namespace
{
    // Kept out of line so that malloc_internal stays small where it is called.
    __attribute__((noinline)) void* AllocateFullPath(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
    {
        MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
        // Subtracting 1 makes a size of zero wrap to the largest value, so one comparison rejects
        // both zero and sizes above 2^40. Those cases go to the manager, which turns zero into one
        // and checks for overflow.
        if (manager && size - 1 < (size_t(1) << 40) && align <= kDefaultMemoryAlignment)
            if (ZeltoDefaultAllocator<LowLevelAllocator>* allocator = manager->GetDefaultKindRoute(label))
            {
                if (void* ptr = allocator->AllocateSmall(size))
                    return ptr;
                // Naming the class in the call bypasses virtual dispatch. A failure here is not
                // reported; the manager tries again, with fallbacks and the out-of-memory report.
                if (void* ptr = allocator->ZeltoDefaultAllocator<LowLevelAllocator>::Allocate(size, kDefaultMemoryAlignment))
                    return ptr;
            }
        return Manager().Allocate(size, align, label, options, file, line);
    }

    // A pointer that the label's allocator does not claim is no error yet: the manager still
    // searches for its owner. A null pointer goes there too and is ignored.
    __attribute__((noinline)) void FreeFullPath(void* ptr, MemLabelId label, const char* file, int line)
    {
        MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
        if (manager && ptr)
            if (ZeltoDefaultAllocator<LowLevelAllocator>* allocator = manager->GetDefaultKindRoute(label))
                if (allocator->FreeSmall(ptr) || allocator->ZeltoDefaultAllocator<LowLevelAllocator>::TryDeallocate(ptr))
                    return;
        Manager().Deallocate(ptr, label, file, line);
    }
}

void* malloc_internal(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    // Counted before any attempt, so a request that fails is included.
    allocation_counts::Count(label.identifier);
    MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
    // Accepts sizes from 1 to small_block::kMaxSize. Any miss, be it a missing manager, a label
    // without a default-kind route or an empty cache, ends in AllocateFullPath, so null is never
    // returned from here directly.
    if (manager && size - 1 < small_block::kMaxSize && align <= kDefaultMemoryAlignment)
        if (ZeltoDefaultAllocator<LowLevelAllocator>* allocator = manager->GetDefaultKindRoute(label))
            if (void* ptr = allocator->AllocateSmallCached(size))
                return ptr;
    return AllocateFullPath(size, align, label, options, file, line);
}

void free_alloc_internal(void* ptr, MemLabelId label, const char* file, int line)
{
    // Read without creating the manager; when there is none yet, FreeFullPath leads to Manager(),
    // which builds it.
    MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
    if (manager)
        if (ZeltoDefaultAllocator<LowLevelAllocator>* allocator = manager->GetDefaultKindRoute(label))
            if (allocator->FreeSmallCached(ptr))
                return;
    FreeFullPath(ptr, label, file, line);
}

// A block of a default-kind label's allocator is resized by that allocator
// directly: a small block stays in its slot while the new size fits, a
// larger one goes through the system's realloc, which grows it in place when
// the memory after it is free. Only a block of another allocator is copied.
void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    allocation_counts::Count(label.identifier);
    MemoryManager* manager = g_Manager.load(std::memory_order_acquire);
    // A null pointer, a size of zero and larger alignments are left to the manager, where they
    // mean allocating, freeing or an aligned resize.
    if (manager && ptr && size - 1 < (size_t(1) << 40) && align <= kDefaultMemoryAlignment)
        if (ZeltoDefaultAllocator<LowLevelAllocator>* allocator = manager->GetDefaultKindRoute(label))
            if (allocator->ZeltoDefaultAllocator<LowLevelAllocator>::Contains(ptr))
                if (void* fresh = allocator->ZeltoDefaultAllocator<LowLevelAllocator>::Reallocate(ptr, size, kDefaultMemoryAlignment))
                    return fresh;
    // Also reached when the direct resize failed. The old block is still valid then, and the
    // manager can move the data to another allocator.
    return Manager().Reallocate(ptr, size, align, label, options, file, line);
}
