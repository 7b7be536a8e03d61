#pragma once
// What the object model asks of the persistent manager (instance ID <-> file
// and local ID, loading on demand). The serialized-file side implements it
// (PersistentManager, Runtime/Serialize) and installs its one instance with
// SetPersistentManager at engine start-up; until then there is no persistent
// manager: positive IDs resolve to null and no file is read. Tests may
// install a stand-in of their own.
//
// Threads: every call may come from the main thread; GetPartiallyLoadedObject,
// PreallocateObjectThreaded and LoadObjectsThreaded also from the loading
// thread. An implementation takes its own lock before the object-creation
// mutex when it needs both.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

enum UnpersistMode
{
    kDontDestroyFromFile = 0,
    // The object is recorded as destroyed in its file and never loaded again.
    kDestroyFromFile = 1,
};

enum LockFlags
{
    kLockFlagNone = 0,
    // The caller already holds the persistent manager's lock (its file lock).
    kMutexLock = 1,
    // The caller already holds the persistent manager's integration lock.
    kIntegrationMutexLock = 2,
};

class IPersistentManager
{
public:
    virtual ~IPersistentManager() = default;

    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // The ID of an object of a file, created on first request without loading
    // the object; the same pair always gets the same ID.
    virtual int32_t GetInstanceIDFromPathAndFileID(const core::string& path, int64_t localFileID) = 0;
    // Reads, awakens and returns the object of a positive ID; null when its
    // file cannot supply it.
    virtual Object* ReadObject(int32_t instanceID, AwakeFromLoadMode mode) = 0;
    // Produces the object on the calling (loading) thread without awaking it.
    virtual Object* PreallocateObjectThreaded(int32_t instanceID, LockFlags flags) = 0;
    // An object the loading thread produced and the loader has not registered.
    virtual Object* GetPartiallyLoadedObject(int32_t instanceID) = 0;
    // Whether the ID's file is available and can create its object.
    virtual bool IsObjectAvailable(int32_t instanceID) = 0;
    virtual void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode) = 0;
    virtual void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier) = 0;
    virtual int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier) = 0;
    // Reads the listed objects that are not in memory and prepares them for
    // activation, on the calling thread.
    virtual void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LockFlags flags) = 0;
    // Loads and integrates every object of the file; 0 on success.
    virtual int LoadFileCompletely(const core::string& path) = 0;
};

// The installed persistent manager, or null.
IPersistentManager* GetPersistentManagerPtr();
// Installs (or with null removes) the persistent manager; returns the
// previous one. The caller keeps ownership.
IPersistentManager* SetPersistentManager(IPersistentManager* manager);
