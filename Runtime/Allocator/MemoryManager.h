#pragma once
// The process-wide memory manager: every labelled allocation, and every
// allocation through the replaced global operators, goes through it. It
// creates itself at the first allocation (from any thread, before any static
// constructor if need be) and serves from the system heap. The first
// allocation under a label of a default-kind allocator ("Default" and every
// other regular label but "NewDelete" and "Bootstrap") sets those
// allocators up, from whichever thread makes it, so that such labels are
// served as fast before start-up as after it; temp labels and "NewDelete"
// stay on the system heap until the main thread calls StaticInitialize,
// which routes every label to its allocator. Clean-up (StaticDestroy) goes
// back to that first state.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"
#include <atomic>

class BaseAllocator;
class TLSAllocator;
class IphoneNewLabelAllocator;
class LowLevelAllocator;
template<class LLAllocator> class ZeltoDefaultAllocator;

class MemoryManager
{
public:
    class VirtualAllocator;

    enum
    {
        kMaxAllocators = 16,
        kMainThreadTempAllocatorSize = 1024 * 1024,
    };

    // Creates the manager in its static region if there is none yet.
    static MemoryManager& InitializeMemory();

    // Engine start-up on the main thread: creates the labelled allocators and
    // the main thread's temp stack (1 MiB). Idempotent.
    static void StaticInitialize();
    // Process end on the main thread: back to system-heap-only serving.
    static void StaticDestroy();

    // Gives the calling thread its "TempAlloc" stack of tempSize bytes; the
    // first call on the main thread also creates the labelled allocators.
    // Every engine thread calls it at start and ThreadCleanup at its end.
    static void ThreadInitialize(size_t tempSize);
    static void ThreadCleanup();
    // Once per frame (cleanup false); engine clean-up passes true.
    static void FrameMaintenance(bool cleanup);
    // Frame maintenance of the calling thread's temp stack only.
    static void ThreadTempAllocFrameMaintenance();

    void* Allocate(size_t size, size_t align, MemLabelId label, AllocateOptions options = kAllocateOptionNone, const char* file = nullptr, int line = 0);
    void Deallocate(void* ptr, MemLabelId label, const char* file = nullptr, int line = 0);
    // Frees a block whose label is unknown: the owner is searched.
    void Deallocate(void* ptr, const char* file = nullptr, int line = 0);
    void* Reallocate(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options = kAllocateOptionNone, const char* file = nullptr, int line = 0);

    // "TempAlloc" maps to "TempJobAlloc"; labels without a thread label map to
    // themselves.
    MemLabelId GetCorrespondingThreadLabel(MemLabelId label) const;
    BaseAllocator* GetAllocator(MemLabelId label);
    BaseAllocator* GetAllocatorContainingPtr(const void* ptr);
    // Indices below GetAllocatorCount() are the manager's own allocators; the
    // next 512 are the custom-label slots (null when a slot is empty).
    BaseAllocator* GetAllocatorAtIndex(int index);
    int GetAllocatorCount() const { return m_NumAllocators.load(std::memory_order_acquire); }
    BaseAllocator* GetFallbackAllocator() const;
    TLSAllocator* GetTLSAllocator() const { return m_TLSAllocator; }
    VirtualAllocator& GetVirtualAllocator() const { return *m_VirtualAllocator; }

    // Custom labels: claims a free slot for an allocator the caller owns and
    // returns its label (kMemInvalidLabel when all 512 slots are taken). A
    // request the allocator refuses follows `fallback` (kMemInvalidLabel: none).
    MemLabelId AddCustomAllocator(BaseAllocator* allocator, MemLabelId fallback = kMemInvalidLabel);
    void RemoveCustomAllocator(MemLabelId label);

    uint16_t RegisterAllocator(BaseAllocator* allocator);
    void UnregisterAllocator(uint16_t index);

    // Zero-filled system memory; these keep the process-wide low-level byte
    // counter. LowLevelCAllocate returns null on overflow or failure.
    static void* LowLevelCAllocate(size_t count, size_t size);
    static void* LowLevelReallocate(void* ptr, size_t size, size_t oldSize);
    static void LowLevelFree(void* ptr, size_t size);

    static void DisallowAllocationsOnThisThread() {}
    static void ReallowAllocationsOnThisThread() {}

    // True unless debug-allocator mode routes "NewDelete" elsewhere. While
    // it is, the global operators serve 16-byte-aligned requests on an
    // inlined path in the system-heap allocator's block layout, exactly as
    // the "NewDelete" route (or the fallback before start-up) would.
    static bool IsNewDeleteOnSystemHeap() { return s_NewDeleteOnSystemHeap.load(std::memory_order_relaxed); }

    // The default-kind allocator a regular static label is routed to once
    // the default allocators are set up (at the first allocation under such
    // a label, or at start-up); null for every other route and before that.
    // The allocation entry points call it directly (no virtual call, no
    // routing loop); whatever it refuses takes the full path.
    ZeltoDefaultAllocator<LowLevelAllocator>* GetDefaultKindRoute(MemLabelId label) const
    {
        const MemLabelIdentifier id = label.identifier;
        if (id < kMemRegularLabelsId || id >= kMemLabelCount || !m_DefaultKindRoutesReady.load(std::memory_order_acquire))
            return nullptr;
        return m_DefaultKindRoutes[id];
    }

    // Sets the default allocators up unless they are (or debug-allocator
    // mode routes every label elsewhere); any thread. The allocation path
    // calls it at the first request under a default-kind label.
    void EnsureDefaultAllocators();

    bool AreLabelledAllocatorsActive() const { return m_LabelledAllocatorsActive.load(std::memory_order_acquire); }
    bool AreDefaultAllocatorsReady() const { return m_DefaultKindRoutesReady.load(std::memory_order_acquire); }
    bool IsDebugAllocatorMode() const { return m_DebugAllocatorMode; }
    bool AreMainThreadAllocatorsInitialized() const { return m_MainThreadAllocatorsInitialized; }

    // Writes the out-of-memory report (with the debug-trap flag) for a
    // request no allocator could serve.
    void OutOfMemoryError(size_t size, size_t align, MemLabelId label, int line, const char* file);

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

private:
    friend struct MemoryManagerAccess;
    MemoryManager();
    ~MemoryManager() = delete;

    struct LabelRoute
    {
        BaseAllocator* allocator;
        MemLabelIdentifier threadLabel;
        MemLabelIdentifier mainThreadFallback;
        MemLabelIdentifier otherThreadFallback;
    };

    void InitializeFallback();
    void InitializeMainThreadAllocators();
    void InitializeDebugAllocator(const char* mode);
    // Creates the allocators of start-up (the per-thread temp allocator
    // first, then the default ones) in their list order, without routing any
    // label to them; publishes the default-kind routes. Under the creation
    // mutex; does nothing when they exist.
    void CreateDefaultAllocators();
    // The routing table of start-up over the allocators CreateDefaultAllocators made.
    void RouteDefaultAllocators();
    void PublishDefaultKindRoutes(bool ready);
    void ThreadInitializeInternal(size_t tempSize);
    void ThreadCleanupInternal();
    void FrameMaintenanceInternal(bool cleanup);
    void AddAllocator(BaseAllocator* allocator);
    void RouteAllLabels(BaseAllocator* allocator);
    MemLabelIdentifier GetFallbackLabel(MemLabelId label) const;
    BaseAllocator* GetTempAllocator(MemLabelId label);
    BaseAllocator* GetCustomAllocator(MemLabelId label);
    void DeallocateWithoutLabel(void* ptr);
    // The allocator that serves a regular label while the labelled
    // allocators are not active: its default-kind allocator once set up,
    // else the fallback.
    BaseAllocator* GetAllocatorBeforeStartUp(MemLabelId label);
    // GetAllocatorContainingPtr; `checked` tells whether the owner's
    // Contains confirmed the block (the block-table step does not ask).
    BaseAllocator* FindOwner(const void* ptr, bool& checked);
    void* ReallocateFallbackToAllocateDeallocate(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line);

    static std::atomic<bool> s_NewDeleteOnSystemHeap;
    std::atomic<bool> m_MainThreadAllocatorsInitialized;
    std::atomic<bool> m_LabelledAllocatorsActive;
    std::atomic<bool> m_DefaultKindRoutesReady;
    bool m_DebugAllocatorMode;
    TLSAllocator* m_TLSAllocator;
    IphoneNewLabelAllocator* m_FallbackAllocator;
    BaseAllocator* m_DebugAllocator;
    // What CreateDefaultAllocators made; null until then.
    struct DefaultAllocators
    {
        TLSAllocator* tls;
        BaseAllocator* job1;
        BaseAllocator* job2;
        BaseAllocator* job4;
        BaseAllocator* async;
        ZeltoDefaultAllocator<LowLevelAllocator>* defaults;
        IphoneNewLabelAllocator* newDelete;
        ZeltoDefaultAllocator<LowLevelAllocator>* gameObject;
        ZeltoDefaultAllocator<LowLevelAllocator>* gfx;
    } m_Created;
    BaseAllocator* m_Allocators[kMaxAllocators];
    // Readers on other threads may walk the list while it grows: an entry is
    // written before the count that covers it is published.
    std::atomic<int> m_NumAllocators;
    Mutex m_CustomLabelMutex;
    uintptr_t m_CustomAllocators[kCustomMemLabelCount];
    uintptr_t m_FirstFreeCustomSlot;
    MemLabelIdentifier m_CustomFallbackLabels[kCustomMemLabelCount];
    LabelRoute m_Routes[kMemLabelCount];
    ZeltoDefaultAllocator<LowLevelAllocator>* m_DefaultKindRoutes[kMemLabelCount];
    VirtualAllocator* m_VirtualAllocator;
    // Where the labelled allocators start in the static region: clean-up
    // rewinds to it, so that start-up after clean-up reuses the space.
    size_t m_StaticRegionMark;
};

// The manager, created on first use.
MemoryManager& GetMemoryManager();
