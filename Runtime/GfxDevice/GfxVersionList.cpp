/*
 * Keeps the versions of one resource as a linked list from newest to oldest, with the newest
 * entry's pointer and a "has an older one" flag packed into one atomic head word. Writers and
 * collection change the links under the mutex, while GetVersion walks them without it. A list that
 * gains a second entry is queued at the version manager, whose collections cut the tail until a
 * single entry remains. Releasing the handle queues the list a last time, and the destructor
 * disposes what is left.
 */
#include "Runtime/GfxDevice/GfxVersionList.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/Logging/LogAssert.h"

#include <limits>

void GfxVersionList::Entry::Dispose()
{
    Entry* self = this;
    ZELTO_DELETE(self, kMemGfxDevice);
}

GfxVersionList::GfxVersionList()
    : m_Impl(ZELTO_NEW(Impl, kMemGfxDevice)())
{
}

GfxVersionList::~GfxVersionList()
{
    // From this call on the manager may destroy the Impl at any moment, so the handle must not
    // touch it again.
    m_Impl->ReleaseFromGfxVersionList();
    m_Impl = nullptr;
}

void GfxVersionList::Impl::AddVersion(Entry* entry)
{
    if (entry == nullptr)
        return;
    // Set just when the list grows from one entry to two. A longer list is already queued, since a
    // collection that leaves several entries returns false and the manager keeps it.
    bool mustQueue = false;
    {
        Mutex::AutoLock lock(m_Mutex);
        Entry* newest = EntryOf(m_Head.load(std::memory_order_relaxed));
        if (newest != nullptr && entry->m_Version < newest->m_Version)
        {
            // An out-of-order version would break the newest-to-oldest order
            // every lookup and collection relies on.
            ErrorString("GfxVersionList: a version older than the newest one was added; it is dropped.");
            entry->Dispose();
            return;
        }
        if (newest == nullptr)
        {
            entry->m_Next.store(nullptr, std::memory_order_relaxed);
        }
        else
        {
            // A same-version replacement keeps the replaced entry behind the
            // new one: a lock-free reader may still hold it, so it is left
            // for the collection that runs once the GPU finished the frame.
            mustQueue = newest->m_Next.load(std::memory_order_relaxed) == nullptr;
            entry->m_Next.store(newest, std::memory_order_relaxed);
        }
        // Pointer and flag share a word so that a reader gets a matching pair from one load. The
        // link was set above, before this store makes the entry reachable.
        const uintptr_t word = reinterpret_cast<uintptr_t>(entry) | (newest != nullptr ? uintptr_t(1) : uintptr_t(0));
        m_Head.store(word, std::memory_order_seq_cst);
    }
    if (mustQueue)
        GfxVersionManager::Instance()->AddToGCQueue(this, false);
}

GfxVersionList::Entry* GfxVersionList::Impl::GetVersion(unsigned long long version) const
{
    const uintptr_t word = m_Head.load(std::memory_order_acquire);
    Entry* entry = EntryOf(word);
    // With the flag clear the only entry is returned even if its version is greater than the one
    // asked for.
    if (entry == nullptr || (word & 1) == 0)
        return entry;
    while (entry != nullptr && entry->m_Version > version)
        entry = entry->m_Next.load(std::memory_order_acquire);
    return entry;
}

bool GfxVersionList::Impl::GarbageCollect(unsigned long long safeVersion)
{
    Mutex::AutoLock lock(m_Mutex);
    return GarbageCollectLocked(safeVersion);
}

bool GfxVersionList::Impl::GarbageCollectLocked(unsigned long long safeVersion)
{
    Entry* kept = EntryOf(m_Head.load(std::memory_order_relaxed));
    if (kept == nullptr)
        return true;
    Entry* newest = kept;
    // With versions 9, 7, 5, 3 and safeVersion 7 the walk stops at 7: 5 and 3 are dropped, 9 and 7
    // stay, and the result is false. With safeVersion 2 it ends at 3 and drops nothing.
    for (Entry* older = kept->m_Next.load(std::memory_order_relaxed); kept->m_Version > safeVersion && older != nullptr;
         older = kept->m_Next.load(std::memory_order_relaxed))
        kept = older;
    // The tail is cut off before its entries are disposed, so a walk that starts later cannot
    // reach them.
    Entry* dropped = kept->m_Next.exchange(nullptr, std::memory_order_seq_cst);
    while (dropped != nullptr)
    {
        Entry* next = dropped->m_Next.exchange(nullptr, std::memory_order_relaxed);
        dropped->Dispose();
        dropped = next;
    }
    if (newest->m_Next.load(std::memory_order_relaxed) != nullptr)
        return false;
    // A single entry answers every frame again, as it did before it had an
    // older one.
    m_Head.store(reinterpret_cast<uintptr_t>(newest), std::memory_order_seq_cst);
    return true;
}

void GfxVersionList::Impl::ReleaseFromGfxVersionList()
{
    // Set before the list is queued, so the collection that takes the node sees it. The mutex is
    // released before queueing too, because the list may be destroyed right after.
    m_Released.store(true, std::memory_order_seq_cst);
    {
        Mutex::AutoLock lock(m_Mutex);
        for (Entry* entry = EntryOf(m_Head.load(std::memory_order_relaxed)); entry != nullptr;
             entry = entry->m_Next.load(std::memory_order_relaxed))
            entry->OnListShutDown();
    }
    // The queue takes over the handle's reference.
    GfxVersionManager::Instance()->AddToGCQueue(this, true);
}

GfxVersionList::Impl::~Impl()
{
    Mutex::AutoLock lock(m_Mutex);
    // The largest version leaves just the newest entry, which is then disposed separately.
    GarbageCollectLocked(std::numeric_limits<unsigned long long>::max());
    if (Entry* newest = EntryOf(m_Head.exchange(0, std::memory_order_seq_cst)))
        newest->Dispose();
}
