/*
 * Gives object tests a running registry, small classes to create, and two scope objects that put
 * global state back when they end. After EnsureObjectSystemInitialized, a test builds a
 * FakePersistentManager, which installs itself as the current persistent manager. AddObject says
 * which type lies at a path and local file ID, and GetInstanceIDFromPathAndFileID turns that pair
 * into an instance ID. That step must come before ReadObject or PreallocateObjectThreaded, since
 * both find the type through the ID's recorded location.
 */
#pragma once
// Test helpers for the object model: start-up of the registries (once per
// process, as engine start-up does it), a few concrete test classes, and an
// in-memory persistent manager that "loads" objects of files it was told about.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/TypeManager.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Registers every class and numbers the types, once per process.
void EnsureObjectSystemInitialized();

// A concrete named asset, a class derived from it, and two concrete global
// managers (the engine's own manager classes arrive with their subsystems).
class TestAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(TestAsset, NamedObject)
public:
    // The counters are shared by the whole process and nothing here zeroes them, so a test should
    // compare with the count it read beforehand.
    TestAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) { ++s_Constructed; }
    ~TestAsset() override { ++s_Destroyed; }
    void Reset() override { ++s_Resets; }
    void MainThreadCleanup() override { ++m_MainThreadCleanups; }
    void AwakeFromLoad(AwakeFromLoadMode mode) override { m_AwakeMode = int(mode); }

    int32_t m_Value = 0;
    int m_MainThreadCleanups = 0;
    // -1 means AwakeFromLoad has not run; afterwards this holds the latest mode.
    int m_AwakeMode = -1;
    // Objects are also produced on loading threads.
    static inline std::atomic<int> s_Constructed{0};
    static inline std::atomic<int> s_Destroyed{0};
    static inline std::atomic<int> s_Resets{0};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Base fields go first and m_Value follows. Reading and writing share this function, so a
        // new order here is a new serialized layout.
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
    }
};

// Registered without the attribute that TestAsset is registered with, which lets a test see that
// attributes are not inherited.
class TestDerivedAsset : public TestAsset
{
    ZELTO_DECLARE_OBJECT(TestDerivedAsset, TestAsset)
public:
    TestDerivedAsset(MemLabelId label, ObjectCreationMode mode) : TestAsset(label, mode) {}
};

class TestSettingsManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(TestSettingsManager, GlobalGameManager)
public:
    TestSettingsManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

class TestOtherManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(TestOtherManager, GlobalGameManager)
public:
    TestOtherManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// An abstract class: the registry gives it no factory.
class TestAbstractAsset : public NamedObject
{
    ZELTO_DECLARE_OBJECT(TestAbstractAsset, NamedObject)
public:
    // No pure virtual function is declared here; the class is abstract because its registration
    // passes kTypeIsAbstract.
    TestAbstractAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

// The persistent manager of the tests: files are maps from local file ID to
// the type of the object stored there. IDs are handed out as the real one
// does (positive even numbers from 2, one per (file, local ID) pair); reading
// produces the object in mode 1, registers it under the creation mutex and
// awakens it with the persistent manager's mode.
class FakePersistentManager : public IPersistentManager
{
public:
    // SetPersistentManager hands back the manager installed until now, and the destructor
    // reinstalls it, so nested fakes must end in reverse order of creation.
    FakePersistentManager() { m_Previous = SetPersistentManager(this); }
    ~FakePersistentManager() override { SetPersistentManager(m_Previous); }

    void AddObject(const std::string& path, int64_t localFileID, const Zelto::Type* type)
    {
        m_Files[path][localFileID] = type;
    }
    void SetLoadFileResult(int result) { m_LoadFileResult = result; }

    void Lock() override { m_Mutex.lock(); }
    void Unlock() override { m_Mutex.unlock(); }

    int32_t GetInstanceIDFromPathAndFileID(const core::string& path, int64_t localFileID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const std::pair<std::string, int64_t> key(path.c_str(), localFileID);
        auto it = m_IDs.find(key);
        if (it != m_IDs.end())
            return it->second;
        // The counter moves before it is used: the first pair gets 2, the second 4, and asking for
        // the first again returns 2 from m_IDs. A pair that was not added gets an ID too, but
        // reading it yields null until AddObject supplies a type.
        m_NextID += 2;
        m_IDs[key] = m_NextID;
        // The inverse of m_IDs; both must change together, because type lookup starts from the ID.
        m_Locations[m_NextID] = key;
        return m_NextID;
    }

    Object* ReadObject(int32_t instanceID, AwakeFromLoadMode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        ++m_ReadCount;
        Object* object = Produce(instanceID);
        if (object == nullptr)
            return nullptr;
        bool registered;
        {
            // This scope ends before the object is awakened or deleted, so the creation lock
            // covers just the registration, while m_Mutex is held throughout.
            ObjectCreationLock creation;
            registered = Object::RegisterInstanceIDNoLock(object);
        }
        if (!registered)
        {
            // The object cannot be reached by its ID and the caller gets null, so without this it
            // would leak.
            delete_object_internal_step2(object);
            return nullptr;
        }
        object->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        return object;
    }

    Object* PreallocateObjectThreaded(int32_t instanceID, LockFlags) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // A registered object is preferred, then one left by an earlier call, and a new one is
        // produced last. Skipping either check could make two objects for one ID.
        if (Object* object = Object::IDToPointer(instanceID))
            return object;
        auto pending = m_Partial.find(instanceID);
        if (pending != m_Partial.end())
            return pending->second;
        Object* object = Produce(instanceID);
        // The object is not registered here, so m_Partial is where later calls find it.
        if (object != nullptr)
            m_Partial[instanceID] = object;
        return object;
    }

    Object* GetPartiallyLoadedObject(int32_t instanceID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        auto it = m_Partial.find(instanceID);
        return it != m_Partial.end() ? it->second : nullptr;
    }

    bool IsObjectAvailable(int32_t instanceID) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return FindType(instanceID) != nullptr;
    }

    void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Noted before the mode is looked at, so requests that leave the file alone are listed
        // too.
        m_Unpersisted.push_back(instanceID);
        if (mode != kDestroyFromFile)
            return;
        auto location = m_Locations.find(instanceID);
        if (location == m_Locations.end())
            return;
        m_Files[location->second.first].erase(location->second.second);
        m_IDs.erase(location->second);
        // Erased last, because both erases above read the pair stored in this entry. m_NextID does
        // not go back, so with 2 and 4 handed out and 2 destroyed, asking for the same pair again
        // gives 6.
        m_Locations.erase(location);
    }

    void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier) override
    {
        auto location = m_Locations.find(instanceID);
        identifier = LocalSerializedObjectIdentifier();
        if (location != m_Locations.end())
            identifier.localIdentifierInFile = location->second.second;
    }

    int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier&) override { return 0; }

    void LoadObjectsThreaded(const int32_t* instanceIDs, int count, LockFlags) override
    {
        for (int i = 0; i < count; ++i)
        {
            // Noted before the object is resolved, so the ID is listed even if nothing loads. No
            // thread is started; the work runs on the caller's.
            m_ThreadedLoads.push_back(instanceIDs[i]);
            InstanceIDToObject(instanceIDs[i]);
        }
    }

    int LoadFileCompletely(const core::string& path) override
    {
        m_CompletelyLoaded.push_back(path.c_str());
        return m_LoadFileResult;
    }

    int m_ReadCount = 0;
    std::vector<int32_t> m_Unpersisted;
    std::vector<int32_t> m_ThreadedLoads;
    std::vector<std::string> m_CompletelyLoaded;
    std::map<int32_t, Object*> m_Partial;

private:
    const Zelto::Type* FindType(int32_t instanceID)
    {
        // Goes from ID to path and local ID, then to the type, with null at the first gap. find()
        // is used because operator[] would add empty entries for things merely asked about.
        // Callers hold m_Mutex.
        auto location = m_Locations.find(instanceID);
        if (location == m_Locations.end())
            return nullptr;
        auto file = m_Files.find(location->second.first);
        if (file == m_Files.end())
            return nullptr;
        auto object = file->second.find(location->second.second);
        return object != file->second.end() ? object->second : nullptr;
    }

    Object* Produce(int32_t instanceID)
    {
        const Zelto::Type* type = FindType(instanceID);
        if (type == nullptr)
            return nullptr;
        Object* object = Object::Produce(TypeOf<Object>(), type, instanceID, kMemBaseObject, kObjectCreationLoading);
        if (object != nullptr)
            object->SetIsPersistent(true);
        return object;
    }

    IPersistentManager* m_Previous = nullptr;
    std::recursive_mutex m_Mutex;
    std::map<std::string, std::map<int64_t, const Zelto::Type*> > m_Files;
    std::map<std::pair<std::string, int64_t>, int32_t> m_IDs;
    std::map<int32_t, std::pair<std::string, int64_t> > m_Locations;
    int32_t m_NextID = 0;
    int m_LoadFileResult = 0;
};

// Saves the manager context's slots and restores them at the end of a test.
class ScopedManagerContext
{
public:
    ScopedManagerContext()
    {
        for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        {
            // Pointer and class are separate entries of a slot, so both are saved. The managers
            // are not owned: they must outlive this object, or the destructor puts back dangling
            // pointers.
            m_Managers[slot] = GetManagerPtrFromContext(slot);
            m_Classes[slot] = GetManagerContext().m_ManagerClasses[slot];
        }
    }
    ~ScopedManagerContext()
    {
        for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        {
            SetManagerPtrInContext(slot, m_Managers[slot]);
            SetManagerClassInContext(slot, m_Classes[slot]);
        }
    }

private:
    Object* m_Managers[ManagerContext::kManagerCount];
    const Zelto::Type* m_Classes[ManagerContext::kManagerCount];
};
