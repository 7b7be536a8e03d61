#pragma once
// Integer resource ids and the table from an id to a device object.
//
// GfxResourceIDGenerator hands out ids from a base upward and reuses a freed
// id only after `reuseDelay` others are waiting, so a stale id rarely names a
// new resource. Any thread may create and free ids (one lock). Freeing 0, an
// id never handed out, or an id already freed is refused with an error: a
// double free would otherwise give the same id to two resources.
//
// GfxResourceIDMap maps an id below 1048576 to a pointer-sized value through
// 1024 pages of 1024 slots, each page made on first use. Reads and writes
// take no lock: page pointers and slots are atomics, a page is zeroed before
// it is published, so a reader on another thread sees either no page (0), a
// zeroed slot or a written value, never a torn one. Page creation is
// serialised so two threads meeting on a missing page make it once. Ids out
// of range log "Resource ID out of range in %s: %u (max is %u)" and store
// nothing / read 0.
#include "Runtime/Pools/HandleManager.h"
#include "Runtime/Threads/SimpleLock.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

class GfxResourceIDGenerator
{
public:
    GfxResourceIDGenerator(uint32_t base, uint32_t reuseDelay);
    ~GfxResourceIDGenerator();
    GfxResourceIDGenerator(const GfxResourceIDGenerator&) = delete;
    GfxResourceIDGenerator& operator=(const GfxResourceIDGenerator&) = delete;

    uint32_t CreateID();
    // False (after logging) when the id is 0 or not currently handed out.
    bool FreeID(uint32_t id);
    // Forgets every id: the next CreateID starts again at the base.
    void ClearHandles();

    uint32_t GetBase() const { return m_Base; }

private:
    bool IsLive(uint32_t handle) const;

    uint32_t m_Base;
    HandleManager m_Handles;
    uint32_t* m_LiveBits;
    uint32_t m_LiveCount;
    mutable SimpleLock m_Lock;
};

class GfxResourceIDMap
{
public:
    enum : uint32_t
    {
        kPageBits = 10,
        kSlotsPerPage = 1u << kPageBits,
        kPageCount = 1024,
        kMaxID = kPageCount * kSlotsPerPage - 1, // 1048575
    };
    typedef std::atomic<intptr_t> Slot;

    // `freePagesOnDestroy` false for maps whose pages a runtime clean-up
    // frees (the process-wide maps).
    explicit GfxResourceIDMap(bool freePagesOnDestroy = true);
    ~GfxResourceIDMap();
    GfxResourceIDMap(const GfxResourceIDMap&) = delete;
    GfxResourceIDMap& operator=(const GfxResourceIDMap&) = delete;

    // Stores the value, creating the id's page when missing.
    void SetResource(uint32_t id, intptr_t value);
    // The slot's value; 0 when the page is missing (no page is created).
    intptr_t GetResource(uint32_t id) const;
    // Exchanges the values of two ids (both in range; pages created as needed).
    // Not atomic as a pair: callers own both ids on one thread.
    void SwapResources(uint32_t a, uint32_t b);
    // The page, made (zeroed) and published when missing.
    Slot* CreatePageIfNeeded(uint32_t pageIndex);
    bool HasPage(uint32_t pageIndex) const;
    size_t GetPageCountInUse() const;
    // Frees every page and clears the page pointers; callers make sure no
    // other thread reads the map meanwhile.
    void FreePages();

private:
    static bool CheckRange(uint32_t id, const char* operation);

    std::atomic<Slot*> m_Pages[kPageCount];
    bool m_FreePagesOnDestroy;
    SimpleLock m_PageLock;
};

// The process-wide texture id generator: ids from 11 upward, reuse after
// 1024 waiting. GfxDevice::CreateTextureID and FreeTextureID use it; a
// runtime clean-up clears it.
GfxResourceIDGenerator& GetTextureIDGenerator();
