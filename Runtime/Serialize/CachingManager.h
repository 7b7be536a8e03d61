#pragma once
// A registry of file caches and the process-wide managers that hold them.
// Nothing in the system fills a cache; the managers are released at engine
// clean-up, together with every file a cache still holds locked.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <map>

class FileSystemEntry;

// One cache: reference counted (1 for its creator); whoever releases the last
// reference destroys it, which unlocks and deletes every file it holds.
class Cache
{
public:
    Cache(MemLabelId label, const core::string& name, const core::string& path);
    // Only through Release.
    ~Cache();
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Locks the file exclusively and keeps it until the cache is destroyed;
    // false when it cannot be locked.
    bool HoldLocked(const core::string& path);

    const core::string& GetName() const { return m_Name; }
    const core::string& GetPath() const { return m_Path; }

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    core::string m_Name;
    core::string m_Path;
    Mutex m_Mutex;
    std::map<core::string, FileSystemEntry*> m_LockedFiles;
};

class GlobalCachingManager
{
public:
    GlobalCachingManager() : m_Caches(nullptr) {}
    ~GlobalCachingManager() { Dispose(); }
    void AddCache(Cache* cache);
    // Releases every cache and frees the array.
    void Dispose();
    size_t GetCacheCount() const { return m_Caches != nullptr ? m_Caches->size() : 0; }

private:
    dynamic_array<Cache*>* m_Caches;
};

class CachingManager
{
public:
    CachingManager() : m_Caches(kMemFile) {}
    ~CachingManager() { Dispose(); }
    void AddCache(Cache* cache) { m_Caches.push_back(cache); }
    // Disposes the global manager first, then releases its own caches.
    void Dispose();

private:
    dynamic_array<Cache*> m_Caches;
};

// Created empty on first use.
GlobalCachingManager& GetGlobalCachingManager();
// Created on first use.
CachingManager& GetCachingManager();
// Destroys both managers, if they exist (a runtime clean-up step).
void CleanupCachingManagers();
