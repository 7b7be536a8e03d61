#pragma once
// The unused-asset collection as an operation of the preload manager, so
// that it never runs while a load is half done: queued behind the loads
// already queued, its loading-thread half releases the serialized files that
// have no destroyed objects, and the loading thread then stays blocked until
// the main thread has run the collection (the operation forbids parallel
// execution), so no load starts while objects are being marked and deleted.
//
// Ownership: reference counted like every preload operation; the queue holds
// its own reference.
// Threads: Perform on the loading thread, everything else on the main
// thread.
#include "Runtime/PreloadManager/AsyncOperation.h"

class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    UnloadUnusedAssetsOperation(bool followScriptReferences, bool nonPersistentAreRoots);

    void Perform() override;
    void IntegrateMainThread() override;
    bool GetAllowParallelExecution() override { return false; }
    const char* GetDebugName() override { return "UnloadUnusedAssets"; }

private:
    bool m_FollowScriptReferences;
    bool m_NonPersistentAreRoots;
};

// A queued collection; the caller holds the creation reference and releases
// it when done with the operation.
UnloadUnusedAssetsOperation* CreateUnloadUnusedAssetsOperation(bool followScriptReferences, bool nonPersistentAreRoots);
// Queues a collection and waits for it and every load queued before or
// after it.
void UnloadUnusedAssetsImmediate(bool followScriptReferences, bool nonPersistentAreRoots);
