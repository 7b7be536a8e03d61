#pragma once
// Assets that engine code outside the object graph keeps in use by instance
// ID. The process-wide store registers a marking callback with the
// unused-asset collection when it is created and unregisters it when it is
// destroyed; every tracked ID is marked in use by each collection.
//
// Threads: main thread only.
#include "Runtime/Containers/hash_map.h"

#include <cstdint>

class GarbageCollectorThreadState;

class AssetReferenceStorage
{
public:
    AssetReferenceStorage();
    ~AssetReferenceStorage();
    AssetReferenceStorage(const AssetReferenceStorage&) = delete;
    AssetReferenceStorage& operator=(const AssetReferenceStorage&) = delete;

    // Counted: an ID tracked twice is released after two releases. 0 is
    // ignored.
    void Track(int32_t instanceID);
    void Release(int32_t instanceID);
    bool IsTracked(int32_t instanceID) const { return m_References.find(instanceID) != m_References.end(); }

    void MarkTrackedAssetsAsUsed(GarbageCollectorThreadState& thread) const;
    static void GarbageCollectCallback(GarbageCollectorThreadState& thread);

private:
    core::hash_map<int32_t, int32_t> m_References;
};

// The process-wide store, created on first use (area "Managers", name
// "AssetReferenceStorage").
AssetReferenceStorage& GetAssetReferenceStorage();
