#pragma once
// Per-object lists of event listeners (became visible, became invisible, is
// about to be destroyed). An object's list head is its event index; entries
// come from one pool. Main thread only.
#include "Runtime/Pools/MemoryPool.h"

#include <cstdint>

typedef void EventCallback(void* userData, void* sender, int eventType);

struct EventEntry
{
    void* userData;
    EventEntry* next;
    EventCallback* callback;
    uint32_t refCount;
};

class EventManager
{
public:
    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // The engine-wide instance, created on first use.
    static EventManager& Get();

    // Appends a listener; a (callback, userData) pair already present is not
    // added twice.
    void AddEvent(EventEntry*& list, EventCallback* callback, void* userData);
    void RemoveEvent(EventEntry*& list, EventCallback* callback, void* userData);
    bool HasEvent(const EventEntry* list, EventCallback* callback, const void* userData) const;
    // Calls every listener in order. A listener may remove itself (or others)
    // while it runs: removed entries are skipped and freed after the walk.
    void InvokeEvent(EventEntry*& list, void* sender, int eventType);
    // Frees the whole list and sets it to null.
    void RemoveEvent(EventEntry*& list);

private:
    void Free(EventEntry* entry);
    void Sweep(EventEntry*& list);

    MemoryPool m_Pool;
    int m_InvokeDepth;
};
