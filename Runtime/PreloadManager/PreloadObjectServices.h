#pragma once
// What loading needs of the object model and of the persistent manager, as
// one small interface. The object registry, type registry and persistent
// manager implement it once they exist and install it at engine start-up;
// until one is installed, no instance ID resolves to a live object and loads
// find nothing to read.
//
// Threads: the Threaded calls and GetInstanceID / IsTimeSlicable… run on the
// loading thread, the rest on the main thread; implementations take their
// own locks. Install before loading starts and uninstall after it stopped.
#include <cstdint>

class Object;
class TimeSliceAwakeFromLoadQueue;
struct LoadProgress;

class PreloadObjectServices
{
public:
    virtual ~PreloadObjectServices() = default;

    // Object model.
    virtual int32_t GetInstanceID(const Object& object) = 0;
    // The live object of an ID, resolved as a persistent reference would;
    // null for 0 or a destroyed object.
    virtual Object* ResolveInstanceID(int32_t instanceID) = 0;
    // The object's class is, or derives from, AnimationClip, Texture,
    // AudioClip or Mesh: assets that can be awoken alone, in any order.
    virtual bool IsTimeSlicableAssetAndHasNoDependencies(const Object& object) = 0;

    // Persistent manager.
    // Reads the listed objects not yet in memory on the calling thread and
    // holds them for activation, advancing progress and calling its
    // callbacks for each object read.
    virtual void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LoadProgress& progress, bool flag, int lockFlags) = 0;
    // Appends the ID of every object still held for activation to the
    // queue's sync ring, in awake order.
    virtual void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceAwakeFromLoadQueue& queue, int lockFlags) = 0;
    // Takes the integration mutex without waiting.
    virtual bool TryLockIntegrationMutex() = 0;
    // Registers and awakens the object if it still waits for activation,
    // then unlocks the integration mutex.
    virtual void IntegrateObjectAndUnlockIntegrationMutex(int32_t instanceID) = 0;
};

// The installed services, or null.
PreloadObjectServices* GetPreloadObjectServices();
// Installs services the caller keeps alive while installed; null uninstalls.
void SetPreloadObjectServices(PreloadObjectServices* services);
