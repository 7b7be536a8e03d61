/*
 * Keeps the callbacks that native code adds through the profiler tables and passes the profiler
 * manager's notifications on to them. One handler object holds the category slots, the marker
 * slots and a list of nodes attached to single markers; the plain functions in the tables change
 * that state under its locks and call the manager outside them. Detached nodes go into one of two
 * lists, which the handler's own frame callback frees in turn. Plug-in frame callbacks bypass the
 * handler and go straight to the manager. The manager must exist before the handler is built, or
 * the handler gets no frame calls.
 */
#include "Runtime/PluginInterface/ProfilerCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
    using profiling::Marker;
    using profiling::ProfilerManager;

    // Each kind of creation callback has its own four slots, so a fifth registration of one kind
    // fails until a slot is given back.
    enum { kSlotCount = 4, kSuccess = 0, kFailure = -1 };

    // Owns the slots and nodes whose addresses the manager holds. The slots sit in fixed arrays
    // inside the object, so it must stay at one address while anything is registered.
    class ProfilerCallbacksHandler
    {
    public:
        struct CategorySlot { ZeltoProfilerCreateCategoryCallback callback; void* userData; };
        struct MarkerSlot { ZeltoProfilerCreateMarkerCallback callback; void* userData; };
        // The marker is kept beside its node because the manager needs both to detach the
        // callback.
        struct EventEntry { Marker* marker; Marker::Callback* node; };

        ProfilerCallbacksHandler()
        {
            for (int i = 0; i < kSlotCount; ++i)
            {
                m_CategorySlots[i] = CategorySlot{ nullptr, nullptr };
                m_MarkerSlots[i] = MarkerSlot{ nullptr, nullptr };
            }
            // The manager is remembered so that the destructor removes the frame callback only
            // from the one that received it.
            if (ProfilerManager* manager = profiling::GetProfilerManagerPtr())
            {
                manager->RegisterNewFrameCallback(FrameCallback, this);
                m_FrameCallbackManager = manager;
            }
        }

        // Detaches first and frees afterwards, so that an existing manager no longer holds a node
        // when its memory goes. With no manager left there is nothing to detach from, and only the
        // memory is released.
        ~ProfilerCallbacksHandler()
        {
            ProfilerManager* manager = profiling::GetProfilerManagerPtr();
            if (manager != nullptr)
            {
                for (int i = 0; i < kSlotCount; ++i)
                {
                    // The function and slot address must be the same pair that was registered; the
                    // shared function alone would not tell the slots apart.
                    if (m_CategorySlots[i].callback)
                        manager->UnregisterNewCategoryCallback(OnCategory, &m_CategorySlots[i]);
                    if (m_MarkerSlots[i].callback)
                        manager->UnregisterNewMarkerCallback(OnMarker, &m_MarkerSlots[i]);
                }
                AutoWriteLockT<ReadWriteLock> lock(m_EventLock);
                for (EventEntry& e : m_Events)
                    manager->UnregisterMarkerCallback(e.node, e.marker);
                // Frames may go on after this handler is gone.
                if (manager == m_FrameCallbackManager)
                    manager->UnregisterNewFrameCallback(FrameCallback, this);
            }
            // These nodes left m_Events when they were unregistered, so this loop and the one over
            // m_Events do not free the same node twice.
            Mutex::AutoLock lock(m_DisposalMutex);
            for (auto& list : m_Disposal)
            {
                for (Marker::Callback* node : list)
                    ZELTO_FREE(kMemProfiler, node);
                list.clear();
            }
            for (EventEntry& e : m_Events)
                ZELTO_FREE(kMemProfiler, e.node);
            m_Events.clear();
        }

        // Serves all category slots: the manager hands back the slot's address as user data, and
        // the slot leads to the plug-in's callback. The descriptor is on the stack, so a plug-in
        // may use it only during the call and must copy what it wants to keep.
        static void OnCategory(uint16_t category, void* slotPtr)
        {
            CategorySlot* slot = static_cast<CategorySlot*>(slotPtr);
            ZeltoProfilerCategoryDesc desc{ category, 0, profiling::GetBuiltinCategoryRgbaColor(category), profiling::GetBuiltinCategoryName(category) };
            if (slot->callback)
                slot->callback(&desc, slot->userData);
        }

        static void OnMarker(const Marker* marker, void* slotPtr)
        {
            MarkerSlot* slot = static_cast<MarkerSlot*>(slotPtr);
            // Unregistering empties the slot before the manager drops it, so a call that falls
            // between the two steps can find null here.
            if (slot->callback)
                slot->callback(marker, slot->userData);
        }

        static void FrameCallback(void* self) { static_cast<ProfilerCallbacksHandler*>(self)->OnFrame(); }

        // Frees detached nodes with a delay of two frames. With m_Collecting at 0, a node goes
        // into list 0; the next frame frees list 1 and makes it the collecting one, and the frame
        // after that frees list 0 with the node in it. Code that picked up a node just before it
        // was detached therefore does not lose it at once.
        void OnFrame()
        {
            Mutex::AutoLock lock(m_DisposalMutex);
            if (m_Disposal[0].empty() && m_Disposal[1].empty())
                return;
            int other = 1 - m_Collecting;
            for (Marker::Callback* node : m_Disposal[other])
                ZELTO_FREE(kMemProfiler, node);
            m_Disposal[other].clear();
            m_Collecting = other;
        }

        // Guards the choice and filling of a category slot, so two threads cannot claim the same
        // one.
        ReadWriteSpinLock m_CategoryLock;
        CategorySlot m_CategorySlots[kSlotCount];
        ReadWriteSpinLock m_MarkerLock;
        MarkerSlot m_MarkerSlots[kSlotCount];
        // Guards m_Events only; the table functions release it before they call the manager.
        ReadWriteLock m_EventLock;
        dynamic_array<EventEntry> m_Events{ kMemProfiler };
        Mutex m_DisposalMutex;
        dynamic_array<Marker::Callback*> m_Disposal[2] = { dynamic_array<Marker::Callback*>(kMemProfiler), dynamic_array<Marker::Callback*>(kMemProfiler) };
        // Index of the list that takes newly detached nodes; the other list is the next to be
        // freed. It is read and flipped under m_DisposalMutex.
        int m_Collecting = 0;
        ProfilerManager* m_FrameCallbackManager = nullptr;
    };

    ProfilerCallbacksHandler* g_Handler = nullptr;
    // The registry receives the addresses of these tables, so they have static storage and outlive
    // the handler.
    IZeltoProfilerCallbacks g_Table;
    IZeltoProfilerCallbacksV2 g_TableV2;

    // Claims the first empty slot and then registers that slot with the manager. A null callback
    // is refused because null is what marks a slot as empty.
    int RegisterCreateCategoryCallback(ZeltoProfilerCreateCategoryCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr || callback == nullptr)
            return kFailure;
        ProfilerCallbacksHandler::CategorySlot* slot = nullptr;
        g_Handler->m_CategoryLock.WriteLock();
        for (auto& s : g_Handler->m_CategorySlots)
            if (s.callback == nullptr) { slot = &s; break; }
        if (slot != nullptr)
            *slot = { callback, userData };
        g_Handler->m_CategoryLock.WriteUnlock();
        if (slot == nullptr)
            return kFailure;
        // The slot is already filled and the lock released here, because the manager reports
        // existing categories during registration. A plug-in callback that registers another one
        // from there would otherwise wait for a lock its own thread holds.
        manager->RegisterNewCategoryCallback(ProfilerCallbacksHandler::OnCategory, slot);
        return kSuccess;
    }

    // Finds the slot by callback and user data together, so one function registered with two user
    // data pointers takes two slots that are removed separately. An unknown pair is a failure.
    int UnregisterCreateCategoryCallback(ZeltoProfilerCreateCategoryCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr)
            return kFailure;
        ProfilerCallbacksHandler::CategorySlot* slot = nullptr;
        g_Handler->m_CategoryLock.WriteLock();
        for (auto& s : g_Handler->m_CategorySlots)
            if (s.callback == callback && s.userData == userData) { slot = &s; break; }
        if (slot != nullptr)
            *slot = { nullptr, nullptr };
        g_Handler->m_CategoryLock.WriteUnlock();
        if (slot == nullptr)
            return kFailure;
        manager->UnregisterNewCategoryCallback(ProfilerCallbacksHandler::OnCategory, slot);
        return kSuccess;
    }

    // Works as the category version does, but on the marker slots and their own lock, so the two
    // kinds do not use up each other's room.
    int RegisterCreateEventCallback(ZeltoProfilerCreateMarkerCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr || callback == nullptr)
            return kFailure;
        ProfilerCallbacksHandler::MarkerSlot* slot = nullptr;
        g_Handler->m_MarkerLock.WriteLock();
        for (auto& s : g_Handler->m_MarkerSlots)
            if (s.callback == nullptr) { slot = &s; break; }
        if (slot != nullptr)
            *slot = { callback, userData };
        g_Handler->m_MarkerLock.WriteUnlock();
        if (slot == nullptr)
            return kFailure;
        manager->RegisterNewMarkerCallback(ProfilerCallbacksHandler::OnMarker, slot);
        return kSuccess;
    }

    int UnregisterCreateEventCallback(ZeltoProfilerCreateMarkerCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr)
            return kFailure;
        ProfilerCallbacksHandler::MarkerSlot* slot = nullptr;
        g_Handler->m_MarkerLock.WriteLock();
        for (auto& s : g_Handler->m_MarkerSlots)
            if (s.callback == callback && s.userData == userData) { slot = &s; break; }
        if (slot != nullptr)
            *slot = { nullptr, nullptr };
        g_Handler->m_MarkerLock.WriteUnlock();
        if (slot != nullptr)
            manager->UnregisterNewMarkerCallback(ProfilerCallbacksHandler::OnMarker, slot);
        return kSuccess;  // an unknown pair still reports success
    }

    // Attaches a callback to one marker. The descriptor is the marker itself, so its address goes
    // to the manager without a lookup. There is no check for duplicates: registering the same
    // triple twice makes two nodes, and each has to be removed.
    int RegisterEventCallback(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr || desc == nullptr || callback == nullptr)
            return kFailure;
        Marker* marker = const_cast<Marker*>(desc);
        Marker::Callback* node = static_cast<Marker::Callback*>(ZELTO_MALLOC_ALIGNED(kMemProfiler, sizeof(Marker::Callback), 16));
        node->function = reinterpret_cast<profiling::MarkerCallbackFunction>(callback);
        node->userData = userData;
        node->next = nullptr;
        {
            // The handler records the node as its own before the manager can start calling it.
            AutoWriteLockT<ReadWriteLock> lock(g_Handler->m_EventLock);
            g_Handler->m_Events.push_back({ marker, node });
        }
        manager->RegisterMarkerCallback(node, marker);
        return kSuccess;
    }

    // Detaches callbacks in three steps: take the matching entries out of m_Events, detach them
    // from their markers, then queue the nodes for delayed freeing. With a descriptor at most one
    // entry goes per call; with a null descriptor the matching entries of all markers go.
    int UnregisterEventCallback(const ZeltoProfilerMarkerDesc* desc, ZeltoProfilerMarkerEventCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr || g_Handler == nullptr)
            return kFailure;
        auto function = reinterpret_cast<profiling::MarkerCallbackFunction>(callback);
        dynamic_array<ProfilerCallbacksHandler::EventEntry> removed(kMemTempAlloc);
        {
            AutoWriteLockT<ReadWriteLock> lock(g_Handler->m_EventLock);
            auto& events = g_Handler->m_Events;
            for (size_t i = 0; i < events.size();)
            {
                const auto& e = events[i];
                // Null user data matches any user data, while the function always has to match.
                bool match = (desc == nullptr || e.marker == desc) && e.node->function == function && (userData == nullptr || e.node->userData == userData);
                if (!match)
                {
                    ++i;
                    continue;
                }
                removed.push_back(e);
                // The last entry fills the gap and i stays put, so the moved entry is tested too.
                // Removing A from A, B, C leaves C, B, and C is looked at next.
                events[i] = events.back();
                events.pop_back();
                if (desc != nullptr)
                    break;
            }
        }
        if (removed.empty())
            return kFailure;
        for (const auto& e : removed)
            manager->UnregisterMarkerCallback(e.node, e.marker);
        // Queued only after the manager has let go of the nodes, since the frame callback frees
        // what it finds in these lists.
        Mutex::AutoLock lock(g_Handler->m_DisposalMutex);
        for (const auto& e : removed)
            g_Handler->m_Disposal[g_Handler->m_Collecting].push_back(e.node);
        return kSuccess;
    }

    // Needs a manager but no handler. The pair is not recorded here, so destroying the handler
    // does not remove it; the plug-in has to unregister it with the same pair.
    int RegisterFrameCallback(ZeltoProfilerFrameCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr)
            return kFailure;
        manager->RegisterNewFrameCallback(callback, userData);
        return kSuccess;
    }

    int UnregisterFrameCallback(ZeltoProfilerFrameCallback callback, void* userData)
    {
        ProfilerManager* manager = profiling::GetProfilerManagerPtr();
        if (manager == nullptr)
            return kFailure;
        manager->UnregisterNewFrameCallback(callback, userData);
        return kSuccess;
    }

    // The sampling profiler that tracks threads is not part of this system.
    int RegisterCreateThreadCallback(ZeltoProfilerThreadCallback, void*) { return kFailure; }
    int UnregisterCreateThreadCallback(ZeltoProfilerThreadCallback, void*) { return kFailure; }
    // Flow callbacks are accepted without being stored, so success here does not mean that calls
    // will follow.
    int RegisterFlowEventCallback(ZeltoProfilerFlowEventCallback, void*) { return kSuccess; }
    int UnregisterFlowEventCallback(ZeltoProfilerFlowEventCallback, void*) { return kSuccess; }

    void InitProfilerInterface(void*) { StaticInitializeIZeltoProfiler(); }
    void CleanupProfilerInterface(void*) { StaticCleanupIZeltoProfiler(); }
    RegisterRuntimeInitializeAndCleanup s_ProfilerInterfaceRegistrar(InitProfilerInterface, CleanupProfilerInterface, -9);
}

// Builds the handler once; a repeated call keeps it along with its registrations and only refills
// and offers the tables again.
void StaticInitializeIZeltoProfiler()
{
    if (g_Handler == nullptr)
        g_Handler = ZELTO_NEW_ALIGNED(ProfilerCallbacksHandler, kMemProfiler, 64)();
    // The functions are matched to the table's fields by position. Several share a signature, so a
    // swapped pair would still compile.
    g_Table = IZeltoProfilerCallbacks{ RegisterCreateCategoryCallback, UnregisterCreateCategoryCallback, RegisterCreateEventCallback,
                                       UnregisterCreateEventCallback, RegisterEventCallback, UnregisterEventCallback, RegisterFrameCallback,
                                       UnregisterFrameCallback, RegisterCreateThreadCallback, UnregisterCreateThreadCallback };
    g_TableV2 = IZeltoProfilerCallbacksV2{ RegisterCreateCategoryCallback, UnregisterCreateCategoryCallback, RegisterCreateEventCallback,
                                           UnregisterCreateEventCallback, RegisterEventCallback, UnregisterEventCallback, RegisterFrameCallback,
                                           UnregisterFrameCallback, RegisterCreateThreadCallback, UnregisterCreateThreadCallback,
                                           RegisterFlowEventCallback, UnregisterFlowEventCallback };
    IZeltoInterfaces* interfaces = GetZeltoInterfaces();
    if (interfaces->RegisterInterface != nullptr)
    {
        interfaces->RegisterInterface(kIZeltoProfilerCallbacksGUID, reinterpret_cast<IZeltoInterface*>(&g_Table));
        interfaces->RegisterInterface(kIZeltoProfilerCallbacksV2GUID, reinterpret_cast<IZeltoInterface*>(&g_TableV2));
    }
}

// Runs the handler's destructor, which detaches from the manager if there still is one. The tables
// are not withdrawn from the registry here.
void StaticCleanupIZeltoProfiler()
{
    ZELTO_DELETE(g_Handler, kMemProfiler);
}
