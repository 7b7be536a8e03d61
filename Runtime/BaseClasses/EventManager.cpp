/*
 * Keeps listener lists as singly linked chains whose heads belong to the callers, with entries
 * drawn from one shared pool. Removing a single listener only clears its callback; Sweep then
 * unlinks and frees such dead entries, but only while no invoke is running. One depth counter
 * serves all lists, so an invoke on one list also delays freeing on the others.
 */
#include "Runtime/BaseClasses/EventManager.h"
#include "Runtime/Core/RuntimeStatic.h"

namespace
{
    RuntimeStatic<EventManager> s_EventManagerInstance(kMemBaseObject, kDefaultMemoryAlignment, "BaseObject", "EventManager");
}

EventManager::EventManager()
    : m_Pool(kMemBaseObject, false, "EventManager", 32, 4096), m_InvokeDepth(0)
{
    // With 8-byte pointers an entry takes 3 * 8 + 4 = 28 bytes, padded to 32, so one more pointer
    // field would stop the build.
    static_assert(sizeof(EventEntry) <= 32, "event entries come from 32-byte blocks");
}

EventManager::~EventManager() = default;

EventManager& EventManager::Get()
{
    return *s_EventManagerInstance;
}

void EventManager::Free(EventEntry* entry)
{
    m_Pool.Deallocate(entry);
}

void EventManager::Sweep(EventEntry*& list)
{
    if (m_InvokeDepth > 0)
        return;
    // link points at whichever pointer leads to the current entry, the list head included, so
    // dropping the first entry needs no special case.
    for (EventEntry** link = &list; *link != nullptr;)
    {
        EventEntry* e = *link;
        if (e->callback == nullptr)
        {
            *link = e->next;
            Free(e);
        }
        else
            link = &e->next;
    }
}

void EventManager::AddEvent(EventEntry*& list, EventCallback* callback, void* userData)
{
    if (callback == nullptr || HasEvent(list, callback, userData))
        return;
    EventEntry* entry = static_cast<EventEntry*>(m_Pool.Allocate());
    entry->userData = userData;
    entry->next = nullptr;
    entry->callback = callback;
    entry->refCount = 1;
    // Appending at the tail makes calling order equal adding order; a listener added to the list
    // being walked is still reached by that walk.
    EventEntry** link = &list;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = entry;
}

void EventManager::RemoveEvent(EventEntry*& list, EventCallback* callback, void* userData)
{
    for (EventEntry* e = list; e != nullptr; e = e->next)
        if (e->callback == callback && e->userData == userData)
            e->callback = nullptr;
    Sweep(list);
}

bool EventManager::HasEvent(const EventEntry* list, EventCallback* callback, const void* userData) const
{
    for (const EventEntry* e = list; e != nullptr; e = e->next)
        if (e->callback == callback && e->userData == userData)
            return true;
    return false;
}

void EventManager::InvokeEvent(EventEntry*& list, void* sender, int eventType)
{
    ++m_InvokeDepth;
    // Entries are never unlinked while an invoke runs, so the walk's next
    // pointers stay valid whatever the listeners remove.
    for (EventEntry* e = list; e != nullptr; e = e->next)
        if (e->callback != nullptr)
            e->callback(e->userData, sender, eventType);
    --m_InvokeDepth;
    // Only the outermost invoke sweeps: a nested one could otherwise free an entry the outer walk
    // still stands on.
    if (m_InvokeDepth == 0)
        Sweep(list);
}

void EventManager::RemoveEvent(EventEntry*& list)
{
    EventEntry* head = list;
    list = nullptr;
    if (m_InvokeDepth > 0)
    {
        // A walk may be inside this chain: keep it linked, mark it dead and
        // let the walk finish over it. It is freed with the pool.
        for (EventEntry* e = head; e != nullptr; e = e->next)
            e->callback = nullptr;
        return;
    }
    while (head != nullptr)
    {
        EventEntry* next = head->next;
        Free(head);
        head = next;
    }
}
