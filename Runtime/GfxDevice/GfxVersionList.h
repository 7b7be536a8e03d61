#pragma once
// Per-frame versions of one GPU resource that the CPU rewrites while earlier
// frames may still be executing. Each version (an `Entry`) is valid from a
// frame version on; the GPU work recorded for frame v uses the newest entry
// whose version is not greater than v.
//
// Ownership: the resource owns the `GfxVersionList` handle; the handle's
// `Impl` is reference counted and outlives the handle until the version
// manager (GfxVersionManager.h) has collected it. The list owns every entry
// added to it and gives each back through `Entry::Dispose` when it drops it.
//
// Threads: `AddVersion`, `GarbageCollect` and release run under the list's
// mutex from any thread. `GetVersion` takes no lock and may run concurrently
// with them: every link is read and written atomically, and an entry is
// only disposed once it is unreachable for every version a caller may still
// ask for (callers ask only for versions at or above the safe version last
// given to `GarbageCollect`). A replacement of the newest entry by one of the
// same version keeps the replaced entry behind the new one until the version
// manager collects it, because a lock-free reader may be holding it.
#include "Runtime/Threads/Mutex.h"
#include <atomic>
#include <cstdint>

class GfxVersionManager;

class GfxVersionList
{
public:
    // Base of a resource version; the resource derives its version type from
    // it and allocates it under kMemGfxDevice (the default Dispose frees it
    // there).
    class Entry
    {
    public:
        explicit Entry(uint64_t version) : m_Version(version) {}
        virtual ~Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // The list dropped the entry; the default destroys it and frees it
        // under kMemGfxDevice.
        virtual void Dispose();
        // The list's owner released the list while the entry was still in it.
        virtual void OnListShutDown() {}

        uint64_t GetVersion() const { return m_Version; }
        Entry* GetNext() const { return m_Next.load(std::memory_order_acquire); }

    private:
        friend class GfxVersionList;
        const uint64_t m_Version;
        std::atomic<Entry*> m_Next{nullptr};
    };

    class Impl
    {
    public:
        // Makes the entry the newest version; the list takes ownership. Null
        // is ignored. An entry older than the newest one is refused (logged
        // and disposed): versions must be added in increasing order.
        void AddVersion(Entry* entry);
        // The newest entry whose version is not greater than `version` (a
        // single entry is returned whatever the argument); null when empty
        // or when every kept entry is newer. Lock-free.
        Entry* GetVersion(unsigned long long version) const;
        // Drops every entry older than the newest one whose version is not
        // greater than `safeVersion`. True when at most one entry is left.
        bool GarbageCollect(unsigned long long safeVersion);
        // The owning handle lets go: entries are told, the list is handed
        // to the version manager, which frees it.
        void ReleaseFromGfxVersionList();

        // Drops every entry; only the version manager destroys a list, once
        // its last reference is gone.
        ~Impl();

        bool IsReleased() const { return m_Released.load(std::memory_order_acquire); }
        int32_t GetReferenceCount() const { return m_RefCount.load(std::memory_order_acquire); }

    private:
        friend class GfxVersionList;
        friend class GfxVersionManager;
        Impl() = default;
        Impl(const Impl&) = delete;
        Impl& operator=(const Impl&) = delete;

        static Entry* EntryOf(uintptr_t word) { return reinterpret_cast<Entry*>(word & ~uintptr_t(1)); }
        // Cuts and disposes the entries older than the one kept; caller holds
        // the mutex.
        bool GarbageCollectLocked(unsigned long long safeVersion);

        // The newest entry; bit 0 set when it has an older one.
        std::atomic<uintptr_t> m_Head{0};
        std::atomic<int32_t> m_RefCount{1};
        std::atomic<bool> m_Released{false};
        Mutex m_Mutex;
    };

    GfxVersionList();
    ~GfxVersionList();
    GfxVersionList(const GfxVersionList&) = delete;
    GfxVersionList& operator=(const GfxVersionList&) = delete;

    Impl* GetImpl() const { return m_Impl; }
    void AddVersion(Entry* entry) { m_Impl->AddVersion(entry); }
    Entry* GetVersion(unsigned long long version) const { return m_Impl->GetVersion(version); }

private:
    Impl* m_Impl;
};
