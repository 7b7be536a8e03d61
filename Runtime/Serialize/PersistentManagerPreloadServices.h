#pragma once
// The preload manager's services as the object registry and the installed
// persistent manager provide them. One instance, owned by whoever installs
// it (SetPreloadObjectServices) and kept alive while installed; every call
// reaches the persistent manager installed at the time of the call, and
// finds nothing when none is.
//
// Threads: as PreloadObjectServices states; the persistent manager's locks
// do the guarding.
#include "Runtime/PreloadManager/PreloadObjectServices.h"

class PersistentManagerPreloadServices : public PreloadObjectServices
{
public:
    int32_t GetInstanceID(const Object& object) override;
    Object* ResolveInstanceID(int32_t instanceID) override;
    bool IsTimeSlicableAssetAndHasNoDependencies(const Object& object) override;
    void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LoadProgress& progress, bool sort,
        int lockFlags) override;
    void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue, int lockFlags) override;
    bool TryLockIntegrationMutex() override;
    void IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID) override;
};
