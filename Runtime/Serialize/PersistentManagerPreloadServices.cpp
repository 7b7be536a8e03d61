/*
 * Forwards load, extract and integration calls to whichever persistent manager is installed,
 * looked up anew on each call, while ID and type queries are answered from the object itself or
 * through PPtr. With no manager the forwarded calls do nothing and the lock attempt fails.
 */
#include "Runtime/Serialize/PersistentManagerPreloadServices.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PersistentManager.h"

int32_t PersistentManagerPreloadServices::GetInstanceID(const Object& object)
{
    return object.GetInstanceID();
}

Object* PersistentManagerPreloadServices::ResolveInstanceID(int32_t instanceID)
{
    return PPtr<Object>::FromInstanceID(instanceID);
}

bool PersistentManagerPreloadServices::IsTimeSlicableAssetAndHasNoDependencies(const Object& object)
{
    // The classes may be absent from this build: a missing one matches
    // nothing.
    static const char* const kTimeSlicable[] = { "AnimationClip", "Texture", "AudioClip", "Mesh" };
    const Zelto::Type* type = object.GetType();
    // The type alone decides, and derived classes match too: a class derived from Texture passes.
    for (const char* name : kTimeSlicable)
        if (type->IsDerivedFrom(Zelto::Type::FindTypeByName(name)))
            return true;
    return false;
}

void PersistentManagerPreloadServices::LoadObjectsThreaded(const int32_t* instanceIDs, int count,
    LoadProgress& progress, bool sort, int lockFlags)
{
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->LoadObjectsThreaded(instanceIDs, count, progress, sort, lockFlags);
}

void PersistentManagerPreloadServices::ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue,
    int lockFlags)
{
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->ExtractTimeSliceAwakeFromLoadQueue(queue, lockFlags);
}

bool PersistentManagerPreloadServices::TryLockIntegrationMutex()
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    // False means either a lock held elsewhere or no manager. In both cases the caller holds
    // nothing and must not go on to IntegrateObjectAndUnlockIntegrationMutex, which releases the
    // lock.
    return manager != nullptr && manager->TryLockIntegrationMutex();
}

void PersistentManagerPreloadServices::IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID)
{
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->IntegrateObjectAndUnlockIntegrationMutex(instanceID);
}
