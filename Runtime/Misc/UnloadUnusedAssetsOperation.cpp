/*
 * Puts the unused-asset collection on the preload queue: the creating function enqueues an
 * operation whose Perform releases file streams first, and whose IntegrateMainThread then runs the
 * collection with the two flags stored at construction.
 */
#include "Runtime/Misc/UnloadUnusedAssetsOperation.h"

#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"

UnloadUnusedAssetsOperation::UnloadUnusedAssetsOperation(bool followScriptReferences, bool nonPersistentAreRoots)
    : PreloadManagerOperation(kMemDefault), m_FollowScriptReferences(followScriptReferences),
      m_NonPersistentAreRoots(nonPersistentAreRoots)
{
}

void UnloadUnusedAssetsOperation::Perform()
{
    // Without a persistent manager this half does nothing; the collection still follows.
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->UnloadNonDirtyStreams();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    GarbageCollectSharedAssets(m_FollowScriptReferences, m_NonPersistentAreRoots);
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool followScriptReferences, bool nonPersistentAreRoots)
{
    auto* operation = ZELTO_NEW(UnloadUnusedAssetsOperation, kMemDefault)(followScriptReferences, nonPersistentAreRoots);
    GetPreloadManager()->AddToQueue(operation);
    return operation;
}

void UnloadUnusedAssetsImmediate(bool followScriptReferences, bool nonPersistentAreRoots)
{
    // The creation reference is dropped at once; the queue's own keeps the operation alive through
    // the wait.
    CreateUnloadUnusedAssetsOperation(followScriptReferences, nonPersistentAreRoots)->Release();
    GetPreloadManager()->WaitForAllAsyncOperationsToComplete();
}
