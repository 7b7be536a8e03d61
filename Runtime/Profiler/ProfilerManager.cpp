/*
 * Keeps a registry of profiling markers by name, passes marker events to listeners and sums time
 * per frame in recorders. Static markers chain themselves together before a manager exists;
 * Initialize numbers that chain and then publishes the manager, while later markers register
 * directly. A marker event walks the marker's callback chain without a lock, and a recorder is one
 * node in such a chain. StartNewFrame closes the frame of the enabled recorders, frees recorders
 * disposed earlier and then tells the frame listeners.
 */
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Platform/Dodozar.h"

#include <cstring>

namespace profiling
{
    struct Marker::MetadataDescription
    {
        core::string text;
        MetadataDescription* next;
    };

namespace
{
    std::atomic<ProfilerManager*> g_Manager{nullptr};

    struct CategoryInfo
    {
        const char* name;
        uint8_t r, g, b, a;
    };

    // Indexed by category number, so row order matters: row 0 is Render, row 16 is Other. Missing
    // rows would be zero-filled and give a null name.
    const CategoryInfo kCategories[kBuiltinCategoryCount] = {
        { "Render", 0x7B, 0x9E, 0x05, 0xFF }, { "Scripts", 0x34, 0x88, 0xA7, 0xFF },
        { "Managed Jobs", 0x34, 0x88, 0xA7, 0xFF }, { "Frelk Jobs", 0x34, 0x88, 0xA7, 0xFF },
        { "GUI", 0x7A, 0x7B, 0x1E, 0xFF }, { "Physics", 0xCC, 0x70, 0x00, 0xFF },
        { "Animation", 0x5A, 0xB2, 0xBC, 0xFF }, { "AI", 0x7A, 0x7B, 0x1E, 0xFF },
        { "Audio", 0x50, 0xA0, 0x5D, 0xFF }, { "Audio Job", 0x71, 0x42, 0xB7, 0xFF },
        { "Audio Update Job", 0xA2, 0x42, 0xB7, 0xFF }, { "Video", 0x7A, 0x7B, 0x1E, 0xFF },
        { "Particles", 0x7A, 0x7B, 0x1E, 0xFF }, { "Gi", 0x88, 0x28, 0x07, 0xFF },
        { "Network", 0x7A, 0x7B, 0x1E, 0xFF }, { "Loading", 0x7A, 0x7B, 0x1E, 0xFF },
        { "Other", 0x7A, 0x7B, 0x1E, 0xFF }, { "GC", 0x72, 0x68, 0x0C, 0xFF },
        { "VSync", 0xC5, 0xA2, 0x06, 0xFF }, { "Overhead", 0x7A, 0x7B, 0x1E, 0xFF },
        { "PlayerLoop", 0x7A, 0x7B, 0x1E, 0xFF }, { "Director", 0x7A, 0x7B, 0x1E, 0xFF },
        { "VR", 0x7A, 0x7B, 0x1E, 0xFF }, { "NativeMem", 0xB2, 0x19, 0x4C, 0xFF },
        { "Internal", 0x64, 0x64, 0x64, 0xBF }, { "FileIO", 0x7A, 0x7B, 0x1E, 0xFF },
        { "UI Layout", 0x61, 0x49, 0x85, 0xFF }, { "UI Render", 0x61, 0x49, 0x85, 0xFF },
        { "VFX", 0x7A, 0x7B, 0x1E, 0xFF }, { "Build Interface", 0x4E, 0xC9, 0xB0, 0xFF },
        { "Input", 0x4E, 0xC9, 0xF0, 0xFF },
    };

    void InitializeManager(void*) { ProfilerManager::Initialize(); }
    void CleanupManager(void*) { ProfilerManager::Shutdown(); }
    RegisterRuntimeInitializeAndCleanup s_ManagerRegistrar(InitializeManager, CleanupManager, -200);

    int64_t NowTicks() { return int64_t(Dodozar_Timer_GetHighPrecisionTimerTicks()); }

    // Bit 0 is free for the tag because a Marker holds pointers and so lies at an even address; it
    // must be cleared before the pointer is used.
    Marker* Untag(uintptr_t tagged) { return reinterpret_cast<Marker*>(tagged & ~uintptr_t(1)); }
}

// ---- Marker ----------------------------------------------------------------

Marker*& Marker::GetLastStaticMarker()
{
    // Null by constant initialization, which comes before the constructors of static markers, so
    // the chain can grow in whatever order those run.
    static Marker* s_Last = nullptr;
    return s_Last;
}

Marker::Marker(uint16_t category_, const char* name_, uint16_t flags_)
    : flags(flags_), category(category_), name(name_)
{
    Marker*& head = GetLastStaticMarker();
    nextStatic = head;
    head = this;
    if (ProfilerManager* manager = GetProfilerManagerPtr())
        manager->RegisterExternalMarker(this);
}

// For GetOrCreateMarker: neither chained nor registered here, because the manager may still
// discard this marker for an existing one, and the chain would then hold a dangling pointer.
Marker::Marker(uint16_t category_, const char* name_, uint16_t flags_, ManagerOwned)
    : flags(flags_), category(category_), name(name_)
{
}

Marker::~Marker()
{
    while (metadata != nullptr)
    {
        MetadataDescription* next = metadata->next;
        ZELTO_DELETE(metadata, kMemProfiler);
        metadata = next;
    }
}

void Marker::AddMetadataDescription(const char* text)
{
    MetadataDescription* d = ZELTO_NEW(MetadataDescription, kMemProfiler)();
    d->text = core::string(text ? text : "", kMemProfiler);
    d->next = metadata;
    metadata = d;
}

int Marker::GetMetadataDescriptionCount() const
{
    int n = 0;
    for (MetadataDescription* d = metadata; d != nullptr; d = d->next)
        ++n;
    return n;
}

void InvokeMarkerCallbacksWithData(const Marker* marker, uint16_t eventType, uint16_t metadataCount, const void* metadata)
{
    // The acquire load pairs with the release store in RegisterMarkerCallback. The next pointer is
    // read after the callback returns, so a node has to stay allocated for a while after it is
    // unlinked.
    for (Marker::Callback* node = marker->callbacks.load(std::memory_order_acquire); node != nullptr; node = node->next)
        node->function(marker, eventType, metadataCount, metadata, node->userData);
}

const char* GetBuiltinCategoryName(int index)
{
    return (index >= 0 && index < kBuiltinCategoryCount) ? kCategories[index].name : "";
}

uint32_t GetBuiltinCategoryRgbaColor(int index)
{
    if (index < 0 || index >= kBuiltinCategoryCount)
        return 0;
    const CategoryInfo& c = kCategories[index];
    // Bytes in memory: red, green, blue, alpha.
    uint8_t bytes[4] = { c.r, c.g, c.b, c.a };
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// ---- Recorder --------------------------------------------------------------

Recorder::Recorder(Marker* marker)
    : m_Marker(marker)
{
    // The node lives inside the recorder and points back at it, so linking allocates nothing, but
    // the recorder must neither move nor be freed while a thread can still reach the node.
    m_Node.function = SampleCallback;
    m_Node.userData = this;
    m_Node.next = nullptr;
}

void Recorder::SampleCallback(const Marker*, uint16_t eventType, uint16_t, const void*, void* userData)
{
    Recorder* self = static_cast<Recorder*>(userData);
    if (!self->m_Enabled)
        return;
    if (self->m_HasThreadFilter && !CurrentThread::EqualsID(self->m_ThreadFilter, CurrentThread::GetID()))
        return;
    self->Record(NowTicks(), eventType);
}

// A begin subtracts its time and an end adds its own, so no start time is stored per sample.
// Nested samples both count: begins at 100 and 110 with ends at 120 and 150 sum to 60.
void Recorder::Record(int64_t ticks, uint16_t eventType)
{
    m_CurrentLock.WriteLock();
    if (eventType == kMarkerEventBegin)
    {
        m_Elapsed -= ticks;
        ++m_Count;
        ++m_Depth;
    }
    else if (eventType == kMarkerEventEnd && m_Depth > 0)
    {
        // The depth test skips an end whose begin was not counted, as when the recorder was
        // enabled in the middle of a sample; otherwise its whole tick value would be added.
        m_Elapsed += ticks;
        --m_Depth;
    }
    m_CurrentLock.WriteUnlock();
}

// Closes the frame as if the open samples ended at ticks and began again there. A sample begun at
// 100 and flipped at 130 reports 30 with count 1 and leaves m_Elapsed at -130; its end at 150
// gives the new frame 20, again with count 1.
void Recorder::FlipData(int64_t ticks)
{
    m_CurrentLock.WriteLock();
    int64_t elapsed = m_Elapsed + ticks * int64_t(m_Depth);
    int64_t count = m_Count;
    // Samples still open continue in the new frame from this instant.
    m_Count = int64_t(m_Depth);
    m_Elapsed = -ticks * int64_t(m_Depth);
    m_CurrentLock.WriteUnlock();

    m_ResultLock.WriteLock();
    m_LastElapsed = elapsed;
    m_LastCount = count;
    m_ResultLock.WriteUnlock();
}

void Recorder::SetEnabled(bool enabled)
{
    if (m_Enabled && !enabled)
    {
        // Publishes the partial frame first, then drops the open samples: their ends are not
        // recorded while disabled, and a leftover depth would keep adding time to later frames
        // once enabled again.
        FlipData(NowTicks());
        m_CurrentLock.WriteLock();
        m_Depth = 0;
        m_Elapsed = 0;
        m_Count = 0;
        m_CurrentLock.WriteUnlock();
    }
    m_Enabled = enabled;
}

void Recorder::GetLastFrame(int64_t& elapsedTicks, int64_t& sampleCount)
{
    m_ResultLock.ReadLock();
    elapsedTicks = m_LastElapsed;
    sampleCount = m_LastCount;
    m_ResultLock.ReadUnlock();
}

// ---- ProfilerManager -------------------------------------------------------

ProfilerManager* GetProfilerManagerPtr()
{
    return g_Manager.load(std::memory_order_acquire);
}

ProfilerManager::ProfilerManager() = default;

ProfilerManager::~ProfilerManager()
{
    Destroy();
}

void ProfilerManager::Initialize()
{
    if (g_Manager.load(std::memory_order_acquire) != nullptr)
        return;
    ProfilerManager* manager = ZELTO_NEW_ALIGNED(ProfilerManager, kMemProfiler, 64)();
    // Done before the release store, so a thread that gets the pointer through
    // GetProfilerManagerPtr also sees the static markers registered.
    manager->RegisterBuiltins();
    g_Manager.store(manager, std::memory_order_release);
}

void ProfilerManager::Shutdown()
{
    // Taking the pointer out before deleting makes later lookups return null and lets a second
    // Shutdown do nothing.
    ProfilerManager* manager = g_Manager.exchange(nullptr, std::memory_order_acq_rel);
    if (manager != nullptr)
        ZELTO_DELETE(manager, kMemProfiler);
}

void ProfilerManager::RegisterBuiltins()
{
    AutoWriteLockT<ReadWriteLock> lock(m_RegistryLock);
    // Walks from the newest marker to the oldest, numbering from 0. Markers with the same name
    // share the id of the first one met, yet each gets its own m_Markers entry, so Destroy resets
    // them all.
    for (Marker* m = Marker::GetLastStaticMarker(); m != nullptr; m = m->nextStatic)
    {
        core::string key(m->name ? m->name : "", kMemProfiler);
        auto inserted = m_Registry.insert(key, m);
        if (inserted.second)
            m->id = ++m_IdCounter;
        else
            m->id = inserted.first->second->id;
        m_Markers.push_back(reinterpret_cast<uintptr_t>(m) | 1);
    }
}

Marker* ProfilerManager::RegisterMarker(Marker* marker, bool ownedElsewhere, bool reuseExisting)
{
    if (marker == nullptr)
        return nullptr;
    // Held until the listeners have been told. RegisterNewMarkerCallback holds it too while
    // walking the existing markers, so a new listener cannot miss a marker registered at the same
    // time.
    Mutex::AutoLock callbacksLock(m_NewMarker.mutex);
    {
        AutoWriteLockT<ReadWriteLock> lock(m_RegistryLock);
        core::string key(marker->name ? marker->name : "", kMemProfiler);
        auto inserted = m_Registry.insert(key, marker);
        Marker* registered = inserted.first->second;
        // Same name and category: the caller's marker takes the registered id, and listeners are
        // not told again. With another category it gets its own id, but the name still finds the
        // first marker.
        if (reuseExisting && !inserted.second && registered->category == marker->category)
        {
            marker->id = registered->id;
            return registered;
        }
        marker->id = ++m_IdCounter;
        m_Markers.push_back(reinterpret_cast<uintptr_t>(marker) | (ownedElsewhere ? 1 : 0));
    }
    for (const auto& e : m_NewMarker.entries)
        e.function(marker, e.userData);
    return marker;
}

Marker* ProfilerManager::FindMarker(const char* name)
{
    if (name == nullptr)
        return nullptr;
    AutoReadLockT<ReadWriteLock> lock(m_RegistryLock);
    auto it = m_Registry.find(core::string(name, kMemTempAlloc));
    return it == m_Registry.end() ? nullptr : it->second;
}

Marker* ProfilerManager::GetOrCreateMarker(uint16_t category, const char* name, uint16_t flags)
{
    // A first look under the read lock only. Another thread may register the name before
    // RegisterMarker takes the write lock, so that call checks again and returns the winner.
    if (Marker* existing = FindMarker(name))
        if (existing->category == category)
            return existing;
    size_t length = std::strlen(name ? name : "");
    char* ownName = static_cast<char*>(ZELTO_MALLOC(kMemProfiler, length + 1));
    std::memcpy(ownName, name ? name : "", length + 1);
    Marker* marker = ZELTO_NEW(Marker, kMemProfiler)(category, ownName, flags, Marker::ManagerOwned());
    Marker* result = RegisterMarker(marker, false, true);
    if (result != marker)
    {
        ZELTO_FREE(kMemProfiler, ownName);
        ZELTO_DELETE(marker, kMemProfiler);
    }
    return result;
}

void ProfilerManager::RegisterMarkerCallback(Marker::Callback* node, Marker* marker)
{
    if (node == nullptr || marker == nullptr)
        return;
    m_CallbackChainLock.WriteLock();
    // Relaxed is enough, since writers hold the chain lock. The node's next must be set before the
    // release store, or a reader could reach the node and miss the older ones behind it.
    node->next = marker->callbacks.load(std::memory_order_relaxed);
    marker->callbacks.store(node, std::memory_order_release);
    m_CallbackChainLock.WriteUnlock();
}

void ProfilerManager::UnregisterMarkerCallback(Marker::Callback* node, Marker* marker)
{
    if (node == nullptr || marker == nullptr)
        return;
    m_CallbackChainLock.WriteLock();
    Marker::Callback* prev = nullptr;
    for (Marker::Callback* n = marker->callbacks.load(std::memory_order_relaxed); n != nullptr; prev = n, n = n->next)
    {
        if (n != node)
            continue;
        // The node keeps its next pointer, so a reader standing on it still
        // finds the rest of the chain.
        if (prev == nullptr)
            marker->callbacks.store(n->next, std::memory_order_release);
        else
            prev->next = n->next;
        break;
    }
    m_CallbackChainLock.WriteUnlock();
}

void ProfilerManager::RegisterNewCategoryCallback(NewCategoryCallback function, void* userData)
{
    Mutex::AutoLock lock(m_NewCategory.mutex);
    m_NewCategory.entries.push_back({ function, userData });
    for (uint16_t c = 0; c < kBuiltinCategoryCount; ++c)
        for (const auto& e : m_NewCategory.entries)
            e.function(c, e.userData);
}

void ProfilerManager::RegisterNewMarkerCallback(NewMarkerCallback function, void* userData)
{
    Mutex::AutoLock lock(m_NewMarker.mutex);
    m_NewMarker.entries.push_back({ function, userData });
    // Taken after the listener mutex, the same order as in RegisterMarker; the reverse order could
    // deadlock with it.
    AutoReadLockT<ReadWriteLock> registry(m_RegistryLock);
    for (size_t i = 0; i < m_Markers.size(); ++i)
        for (const auto& e : m_NewMarker.entries)
            e.function(Untag(m_Markers[i]), e.userData);
}

void ProfilerManager::RegisterNewFrameCallback(NewFrameCallback function, void* userData)
{
    Mutex::AutoLock lock(m_NewFrame.mutex);
    m_NewFrame.entries.push_back({ function, userData });
}

namespace
{
    // Matches function and userData together, so a pair registered twice needs two removals and an
    // unknown pair is ignored. Listeners run under this same mutex, so removal waits for a call in
    // progress on another thread.
    template<class Holder, class F>
    void RemoveFirst(Holder& holder, F function, void* userData)
    {
        Mutex::AutoLock lock(holder.mutex);
        for (size_t i = 0; i < holder.entries.size(); ++i)
        {
            if (holder.entries[i].function == function && holder.entries[i].userData == userData)
            {
                holder.entries.erase(holder.entries.begin() + i);
                return;
            }
        }
    }
}

void ProfilerManager::UnregisterNewCategoryCallback(NewCategoryCallback function, void* userData) { RemoveFirst(m_NewCategory, function, userData); }
void ProfilerManager::UnregisterNewMarkerCallback(NewMarkerCallback function, void* userData) { RemoveFirst(m_NewMarker, function, userData); }
void ProfilerManager::UnregisterNewFrameCallback(NewFrameCallback function, void* userData) { RemoveFirst(m_NewFrame, function, userData); }

Recorder* ProfilerManager::CreateRecorder(Marker* marker)
{
    if (marker == nullptr)
        return nullptr;
    Recorder* recorder = ZELTO_NEW_ALIGNED(Recorder, kMemProfiler, 64)(marker);
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        m_Recorders.push_back(recorder);
    }
    RegisterMarkerCallback(&recorder->m_Node, marker);
    recorder->SetEnabled(true);
    return recorder;
}

void ProfilerManager::DisposeRecorder(Recorder* recorder)
{
    if (recorder == nullptr || --recorder->m_RefCount > 0)
        return;
    recorder->SetEnabled(false);
    UnregisterMarkerCallback(&recorder->m_Node, recorder->m_Marker);
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        for (size_t i = 0; i < m_Recorders.size(); ++i)
        {
            if (m_Recorders[i] == recorder)
            {
                m_Recorders[i] = m_Recorders.back();
                m_Recorders.pop_back();
                break;
            }
        }
    }
    // Freed by the second frame start from now: a thread may still be inside
    // its callback.
    Mutex::AutoLock lock(m_DisposedMutex);
    m_Disposed[m_CollectingIndex].push_back(recorder);
}

void ProfilerManager::StartNewFrame()
{
    int64_t now = NowTicks();
    {
        Mutex::AutoLock lock(m_RecordersMutex);
        for (Recorder* r : m_Recorders)
            if (r->IsEnabled())
                r->FlipData(now);
    }
    {
        Mutex::AutoLock lock(m_DisposedMutex);
        // Two lists give the delay: with index 0, a disposed recorder goes to list 0; the next
        // frame start frees list 1 and switches to it, and the one after frees list 0.
        int other = 1 - m_CollectingIndex;
        for (Recorder* r : m_Disposed[other])
            ZELTO_DELETE(r, kMemProfiler);
        m_Disposed[other].clear();
        m_CollectingIndex = other;
    }
    // Listeners come last, so GetLastFrame already gives them the frame that just ended.
    Mutex::AutoLock lock(m_NewFrame.mutex);
    for (const auto& e : m_NewFrame.entries)
        e.function(e.userData);
}

// Recorders go before markers because unlinking one writes to its marker. Those in the disposed
// lists are already unlinked and only need freeing.
void ProfilerManager::Destroy()
{
    for (auto& list : m_Disposed)
    {
        for (Recorder* r : list)
            ZELTO_DELETE(r, kMemProfiler);
        list.clear();
    }
    for (Recorder* r : m_Recorders)
    {
        UnregisterMarkerCallback(&r->m_Node, r->m_Marker);
        ZELTO_DELETE(r, kMemProfiler);
    }
    m_Recorders.clear();

    AutoWriteLockT<ReadWriteLock> lock(m_RegistryLock);
    for (size_t i = 0; i < m_Markers.size(); ++i)
    {
        uintptr_t tagged = m_Markers[i];
        Marker* m = Untag(tagged);
        // Frees only markers the manager created, the name first because it is read through the
        // marker. The others outlive the manager, so their id is reset, and a later Initialize
        // numbers the static ones afresh.
        if ((tagged & 1) == 0)
        {
            ZELTO_FREE(kMemProfiler, const_cast<char*>(m->name));
            ZELTO_DELETE(m, kMemProfiler);
        }
        else
        {
            m->id = -1;
        }
    }
    m_Markers.clear_dealloc();
    m_Registry.clear();
}

}  // namespace profiling

void profiler_start_new_frame()
{
    if (profiling::ProfilerManager* manager = profiling::GetProfilerManagerPtr())
        manager->StartNewFrame();
}

namespace
{
    struct StartupClock
    {
        // Read when the clock object is constructed, which becomes the zero point: if the platform
        // time was 3.5 then and is 5.0 now, GetTimeSinceStartup returns 1.5.
        double start = Dodozar_Timer_GetTimeSinceStartupInSeconds();
    };
    RuntimeStatic<StartupClock> s_StartupClock(kMemPermanent, 16, "Profiler", "StartupClock");
}

double GetTimeSinceStartup()
{
    // Create the clock before reading the time, so the first call gives 0.
    double start = s_StartupClock->start;
    return Dodozar_Timer_GetTimeSinceStartupInSeconds() - start;
}
