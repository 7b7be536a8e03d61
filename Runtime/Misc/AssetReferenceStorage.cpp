/*
 * Keeps a use count per instance ID and reports the IDs as roots when the unused-asset collection
 * calls back. The callback is a static function, so it reaches the store through the process-wide
 * static rather than through an instance.
 */
#include "Runtime/Misc/AssetReferenceStorage.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"

namespace
{
RuntimeStatic<AssetReferenceStorage> gAssetReferenceStorage(kMemManager, kDefaultMemoryAlignment, "Managers",
                                                            "AssetReferenceStorage");
}

AssetReferenceStorage::AssetReferenceStorage() : m_References(kMemManager)
{
    GlobalCallbacks::Get().garbageCollectSharedAssets.Register(&AssetReferenceStorage::GarbageCollectCallback);
}

AssetReferenceStorage::~AssetReferenceStorage()
{
    GlobalCallbacks::Get().garbageCollectSharedAssets.Unregister(&AssetReferenceStorage::GarbageCollectCallback);
}

void AssetReferenceStorage::Track(int32_t instanceID)
{
    if (instanceID == 0)
        return;
    auto it = m_References.find(instanceID);
    if (it == m_References.end())
        m_References.insert(instanceID, 1);
    else
        ++it->second;
}

void AssetReferenceStorage::Release(int32_t instanceID)
{
    // An ID that is not tracked is ignored. Erasing at zero keeps each stored count at 1 or more,
    // so presence in the map alone means tracked.
    auto it = m_References.find(instanceID);
    if (it != m_References.end() && --it->second == 0)
        m_References.erase(it);
}

void AssetReferenceStorage::MarkTrackedAssetsAsUsed(GarbageCollectorThreadState& thread) const
{
    for (const auto& entry : m_References)
        MarkInstanceIDAsRoot(entry.first, thread);
}

void AssetReferenceStorage::GarbageCollectCallback(GarbageCollectorThreadState& thread)
{
    // Looks the store up without creating it, so a collection that finds none has nothing to mark.
    if (AssetReferenceStorage* storage = gAssetReferenceStorage.GetIfInitialized())
        storage->MarkTrackedAssetsAsUsed(thread);
}

AssetReferenceStorage& GetAssetReferenceStorage()
{
    return *gAssetReferenceStorage;
}
