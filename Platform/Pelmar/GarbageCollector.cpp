// The heap and its collector: a non-moving mark-and-sweep over every
// allocated object. It traces reference slots from class metadata only, so
// it never looks at native stacks; instead it runs only at safe points,
// when no thread is inside script code, and treats the objects script code
// allocated since the last collection as roots, so that results a native
// caller received from script code survive the collection that follows.
#include "Platform/Pelmar/Metadata.h"

#include <cstdlib>
#include <cstring>

namespace pelmar
{
namespace
{
constexpr uintptr_t kMarkBit = 1;
constexpr uintptr_t kYoungBit = 2;
constexpr uintptr_t kFinalizedBit = 4; // finalizer queued, run or suppressed
constexpr uintptr_t kLivenessBit = 8;
constexpr uintptr_t kPermanentBit = 16;

// Collections that pelmar_gc_collect_a_little starts on its own.
constexpr size_t kAllocationTrigger = 16u << 20;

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

struct Heap
{
    // Guards the object list, the handle table and every collection.
    std::recursive_mutex mutex;
    std::vector<PelmarObject*> objects;
    std::vector<HandleEntry> handles;
    std::vector<uint32_t> freeHandles;
    std::vector<PelmarObject*> finalizeQueue; // unreachable, finalizer still to run
    // Kept apart so that a collection visits only these, not the whole heap.
    std::vector<PelmarObject*> young;       // allocated by script code since the last collection
    std::vector<PelmarObject*> permanent;   // System.Type objects
    std::vector<PelmarObject*> finalizable; // finalizer neither run nor suppressed yet
    size_t bytesSinceCollection = 0;
    int disableCount = 0;
    bool inCollection = false;
};

Heap* g_Heap = nullptr;
std::atomic<int> g_ActiveEntries{0};
std::atomic<bool> g_Collecting{false};
std::atomic<bool> g_Pending{false};
std::atomic<uint64_t> g_MaxTimeSlice{3000000};
thread_local int t_Depth = 0;
thread_local bool t_OwnsWorld = false;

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

// Called with the heap locked; returns the objects whose finalizers are due.
std::vector<PelmarObject*> Collect(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    Heap& heap = *g_Heap;
    Marker marker(kMarkBit);
    for (const HandleEntry& entry : heap.handles)
        if (entry.used && (entry.kind == kHandleStrong || entry.kind == kHandlePinned))
            marker.Push(entry.target);
    marker.PushStatics();
    for (PelmarObject* obj : heap.young)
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
    std::vector<PelmarObject*> due;
    size_t pending = 0;
    for (PelmarObject* obj : heap.finalizable)
    {
        if (obj->gcBits & kFinalizedBit)
            continue; // suppressed
        if ((obj->gcBits & kMarkBit) == 0)
        {
            obj->gcBits |= kFinalizedBit;
            due.push_back(obj);
        }
        else
        {
            heap.finalizable[pending++] = obj;
        }
    }
    heap.finalizable.resize(pending);
    for (PelmarObject* obj : due)
    {
        heap.finalizeQueue.push_back(obj);
        marker.Push(obj);
    }
    marker.Drain();

    ClearWeakHandles(kHandleWeakTrackResurrection);

    size_t kept = 0;
    for (PelmarObject* obj : heap.objects)
    {
        if (obj->gcBits & kMarkBit)
        {
            obj->gcBits &= ~(kMarkBit | kYoungBit);
            heap.objects[kept++] = obj;
        }
        else
        {
            std::free(obj);
        }
    }
    heap.objects.resize(kept);
    heap.young.clear();
    heap.bytesSinceCollection = 0;
    return due;
}

void RunFinalizers()
{
    for (;;)
    {
        EnterScript();
        PelmarObject* obj = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
        LeaveScript(&obj, 1);
    }
}

// Collects when this is a safe point; otherwise leaves the request pending.
void TryCollect(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    if (!g_Heap || t_Depth > 0 || t_OwnsWorld)
    {
        g_Pending.store(true);
        return;
    }
    bool collected = false;
    {
        std::lock_guard<std::recursive_mutex> metadataLock(g_Runtime->metadataMutex);
        std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
        if (g_Heap->disableCount > 0 || g_Heap->inCollection)
        {
            g_Pending.store(true);
            return;
        }
        g_Collecting.store(true, std::memory_order_seq_cst);
        if (g_ActiveEntries.load(std::memory_order_seq_cst) != 0)
        {
            g_Collecting.store(false, std::memory_order_seq_cst);
            g_Pending.store(true);
            return;
        }
        g_Heap->inCollection = true;
        g_Pending.store(false);
        Collect(extraRoots, extraRootCount);
        collected = !g_Heap->finalizeQueue.empty();
        g_Heap->inCollection = false;
        g_Collecting.store(false, std::memory_order_seq_cst);
    }
    if (collected)
        RunFinalizers();
}
} // namespace

void InitializeCollector()
{
    g_Heap = new Heap();
    g_Pending.store(false);
    g_Collecting.store(false);
}

void ShutdownCollector()
{
    for (PelmarObject* obj : g_Heap->objects)
        std::free(obj);
    delete g_Heap;
    g_Heap = nullptr;
    g_Pending.store(false);
}

PelmarObject* AllocateObject(PelmarClass* klass, size_t size)
{
    PelmarObject* obj = static_cast<PelmarObject*>(std::calloc(1, size));
    if (!obj)
    {
        LogError("Pelmar: out of memory allocating %zu bytes for %s", size, klass->name.c_str());
        return nullptr;
    }
    SealClass(klass);
    obj->klass = klass;
    obj->gcBits = t_Depth > 0 ? kYoungBit : 0;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
    g_Heap->objects.push_back(obj);
    if (t_Depth > 0)
        g_Heap->young.push_back(obj);
    if (klass->finalizer)
        g_Heap->finalizable.push_back(obj);
    g_Heap->bytesSinceCollection += size;
    return obj;
}

void MakePermanent(PelmarObject* obj)
{
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
    obj->gcBits |= kPermanentBit;
    g_Heap->permanent.push_back(obj);
}

void EnterScript()
{
    if (t_Depth++ > 0)
        return;
    for (;;)
    {
        g_ActiveEntries.fetch_add(1, std::memory_order_seq_cst);
        if (!g_Collecting.load(std::memory_order_seq_cst) || t_OwnsWorld)
            return;
        g_ActiveEntries.fetch_sub(1, std::memory_order_seq_cst);
        // A collection is running and holds the heap: wait for its end.
        if (g_Heap)
        {
            std::lock_guard<std::recursive_mutex> wait(g_Heap->mutex);
        }
    }
}

void LeaveScript(PelmarObject* const* extraRoots, size_t extraRootCount)
{
    if (t_Depth <= 0)
    {
        LogError("Pelmar: a script entry ended that never began");
        return;
    }
    if (--t_Depth > 0)
        return;
    const int remaining = g_ActiveEntries.fetch_sub(1, std::memory_order_seq_cst) - 1;
    if (remaining == 0 && g_Pending.load() && g_Heap && !t_OwnsWorld)
        TryCollect(extraRoots, extraRootCount);
}

bool CollectionPending()
{
    return g_Pending.load(std::memory_order_relaxed);
}

int ScriptDepth()
{
    return t_Depth;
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
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
    TryCollect(nullptr, 0);
}

extern "C" int pelmar_gc_collect_a_little(void)
{
    if (!g_Heap)
        return 0;
    size_t allocated;
    {
        std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
        allocated = g_Heap->bytesSinceCollection;
    }
    if (g_Pending.load() || allocated >= kAllocationTrigger)
        TryCollect(nullptr, 0);
    return 0;
}

extern "C" void pelmar_gc_disable(void)
{
    if (!g_Heap)
        return;
    // Taking the heap waits for a collection in progress to finish.
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
    ++g_Heap->disableCount;
}

extern "C" void pelmar_gc_enable(void)
{
    if (!g_Heap)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
    return g_Heap->disableCount > 0;
}

extern "C" int pelmar_gc_is_incremental(void)
{
    return 0;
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
    std::lock_guard<std::recursive_mutex> lock(g_Heap->mutex);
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
void Trace(PelmarLivenessState* state, PelmarObject* root, bool statics)
{
    Marker marker(kLivenessBit);
    marker.TrackVisited(&state->visited);
    if (statics)
        marker.PushStatics();
    else
        marker.Push(root);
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
    if (!g_Heap || maxObjectCount <= 0 || t_OwnsWorld)
    {
        LogError("Pelmar: liveness calculation needs a running runtime, a positive batch size and no other "
                 "calculation on this thread");
        return nullptr;
    }
    // The world stays stopped until the end: no collection and no other
    // thread entering script code or allocating.
    g_Runtime->metadataMutex.lock();
    g_Heap->mutex.lock();
    g_Collecting.store(true, std::memory_order_seq_cst);
    t_OwnsWorld = true;
    if (onWorldStopped)
        onWorldStopped();
    auto* state = new PelmarLivenessState{filter, maxObjectCount, callback, userData, onWorldStarted, {}, {}};
    return state;
}

extern "C" void pelmar_zelto_liveness_calculation_from_root(PelmarObject* root, PelmarLivenessState* state)
{
    if (!state || !root)
        return;
    Trace(state, root, false);
}

extern "C" void pelmar_zelto_liveness_calculation_from_statics(PelmarLivenessState* state)
{
    if (!state)
        return;
    Trace(state, nullptr, true);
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
    t_OwnsWorld = false;
    g_Collecting.store(false, std::memory_order_seq_cst);
    g_Heap->mutex.unlock();
    g_Runtime->metadataMutex.unlock();
    if (onWorldStarted)
        onWorldStarted();
}
