/*
 * Keeps reference-counted caches in two managers created on demand, and unlocks and deletes a
 * cache's held files when its last reference goes. A manager takes over one reference with each
 * cache added: it releases that reference on `Dispose` but never retains one itself. At clean-up
 * `CachingManager` is destroyed first, and its `Dispose` also empties the global manager.
 */
#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
    CachingManager* g_CachingManager = nullptr;
    GlobalCachingManager* g_GlobalCachingManager = nullptr;

    void CleanupCachingManagersCallback(void*) { CleanupCachingManagers(); }
    RegisterRuntimeInitializeAndCleanup s_CachingManagersRegistrar(nullptr, CleanupCachingManagersCallback);
}

Cache::Cache(MemLabelId label, const core::string& name, const core::string& path)
    : m_Label(label), m_RefCount(1), m_Name(name), m_Path(path)
{
}

void Cache::Release()
{
    // The release order here and the fence below make the other threads' earlier writes visible to
    // the thread that destroys the cache.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        Cache* self = this;
        // Copied out because the member dies with the object, while the label is still needed to
        // free its memory.
        MemLabelId label = m_Label;
        ZELTO_DELETE(self, label);
    }
}

bool Cache::HoldLocked(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    // A file already held counts as success, without a second lock attempt.
    if (m_LockedFiles.count(path) != 0)
        return true;
    FileSystemEntry* entry = ZELTO_NEW(FileSystemEntry, m_Label)(path);
    if (!entry->Lock(kFileLockExclusive, nullptr))
    {
        ZELTO_DELETE(entry, m_Label);
        return false;
    }
    // From here on the destructor unlocks, deletes and frees the entry.
    m_LockedFiles[path] = entry;
    return true;
}

Cache::~Cache()
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto& locked : m_LockedFiles)
    {
        FileSystemEntry* entry = locked.second;
        entry->Lock(kFileLockRelease, nullptr);
        entry->Delete(false);
        ZELTO_DELETE(entry, m_Label);
    }
    m_LockedFiles.clear();
}

void GlobalCachingManager::AddCache(Cache* cache)
{
    if (m_Caches == nullptr)
        m_Caches = ZELTO_NEW(dynamic_array<Cache*>, kMemFile)(kMemFile);
    m_Caches->push_back(cache);
}

void GlobalCachingManager::Dispose()
{
    if (m_Caches == nullptr)
        return;
    for (Cache* cache : *m_Caches)
        cache->Release();
    ZELTO_DELETE(m_Caches, kMemFile);
}

void CachingManager::Dispose()
{
    if (g_GlobalCachingManager != nullptr)
        g_GlobalCachingManager->Dispose();
    for (Cache* cache : m_Caches)
        cache->Release();
    // Emptied so that the `Dispose` run by the destructor releases nothing twice.
    m_Caches.clear_dealloc();
}

GlobalCachingManager& GetGlobalCachingManager()
{
    if (g_GlobalCachingManager == nullptr)
        g_GlobalCachingManager = ZELTO_NEW(GlobalCachingManager, kMemFile)();
    return *g_GlobalCachingManager;
}

CachingManager& GetCachingManager()
{
    if (g_CachingManager == nullptr)
        g_CachingManager = ZELTO_NEW(CachingManager, kMemFile)();
    return *g_CachingManager;
}

void CleanupCachingManagers()
{
    // Goes first because its destructor reaches the global manager through
    // `g_GlobalCachingManager`.
    ZELTO_DELETE(g_CachingManager, kMemFile);
    ZELTO_DELETE(g_GlobalCachingManager, kMemFile);
}
