#pragma once
// Object: the base of every engine object (game objects, components, assets,
// managers), and the process-wide object registry that maps instance IDs to
// live objects and keeps one set of objects per type.
//
// Instance IDs: 0 is "no object"; objects made at run time get negative even
// IDs from a 64-bit counter (-12, -14, ...); objects of serialized files get
// positive even IDs from the persistent manager. An ID maps to at most one
// live object: registering a taken ID is refused and logged, and destroying an
// object removes its registry entry only when the entry is that object.
//
// Ownership: the registry holds pointers, not ownership. Objects are created
// through the type registry (Object::Produce) or by their constructor followed
// by Object::AllocateAndAssignInstanceID, and destroyed only through
// DestroySingleObject / UnloadObject (or the batch deleter), in two steps:
// step 1 on the main thread under the object-creation mutex unregisters the
// object; step 2 (destructor and free under the object's own label) may run
// on another thread, so destructors must not touch the registry, the event
// manager or the script side.
//
// Threads: the object-creation mutex guards every change of the registry and
// the lookups of threads other than the main thread
// (InstanceIDToObjectPartiallyLoadedThreadSafe). Main-thread lookups
// (persistent-reference resolution, FindObjectsOfType) read without it; only
// the main thread changes the registry while they may run. Where both are
// held, the persistent manager's lock is taken before this mutex.
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class StreamedBinaryWrite;
class StreamedBinaryRead;
class SafeBinaryRead;
class GenerateTypeTreeTransfer;
class RemapPPtrTransfer;
struct EventEntry;
typedef void EventCallback(void* userData, void* sender, int eventType);

// The flag word passed to AwakeFromLoad.
enum AwakeFromLoadMode
{
    kDefaultAwakeFromLoad = 0,
    kDidLoadFromDisk = 1 << 0,
    kDidLoadThreaded = 1 << 1,
    kInstantiateOrCreateFromCodeAwakeFromLoad = 1 << 2,
    kActivateAwakeFromLoad = 1 << 3,
    // What the persistent manager passes for the objects it loaded.
    kPersistentManagerAwakeFromLoadMode = kDidLoadFromDisk | kDidLoadThreaded,
};

enum ExecutionRestrictions : uint32_t
{
    kNoRestriction = 0,
    kDisableImmediateDestruction = 1 << 0,
    kDisableSendMessage = 1 << 1,
    kDisableRendering = 1 << 2,
};

// Event types objects raise to their listeners.
enum ObjectEventType
{
    kBecameVisibleEvent = 0,
    kBecameInvisibleEvent = 1,
    kWillDestroyEvent = 2,
};

// A file-local reference: the file's index local to the file being read or
// written, and the object's local ID in that file.
struct LocalSerializedObjectIdentifier
{
    int32_t localSerializedFileIndex = 0;
    int64_t localIdentifierInFile = 0;
};

// The object's collector handle on its script-side wrapper.
struct ObjectScriptingHandle
{
    enum Weakness { kNone = 0, kWeak = 1, kStrong = 2 };

    uint64_t handle = ScriptingGCHandle::kInvalid;
    Weakness weakness = kNone;
    // The wrapper of a non-weak handle.
    ScriptingObjectPtr object = nullptr;

    bool HasTarget() const { return handle != ScriptingGCHandle::kInvalid; }
};

// What the object model needs of the scripting back end beyond the generic
// handle functions; the back end installs them when the script runtime
// starts. Until then objects never acquire wrappers.
struct ObjectScriptingHooks
{
    // A strong collector handle on the wrapper.
    uint64_t (*acquireStrongHandle)(ScriptingObjectPtr wrapper);
    // Stores the native object in the wrapper; null marks it destroyed.
    void (*setCachedPtrOnWrapper)(ScriptingObjectPtr wrapper, Object* native);
};
// Null restores "no script runtime".
void SetObjectScriptingHooks(const ObjectScriptingHooks* hooks);

class Object
{
public:
    enum HideFlags
    {
        kHideNone = 0,
        kHideInHierarchy = 1,
        kHideInInspector = 2,
        kDontSaveInEditor = 4,
        kNotEditable = 8,
        kDontSaveInBuild = 16,
        kDontUnloadUnusedAsset = 32,
        kHideFlagsMask = 0x7f,
    };

    // Flags-word layout.
    static constexpr uint32_t kMemLabelBits = 12;
    static constexpr uint32_t kMemLabelMask = (1u << kMemLabelBits) - 1;
    static constexpr uint32_t kHideFlagsShift = 13;
    static constexpr uint32_t kPersistentBit = 1u << 20;
    static constexpr uint32_t kTypeIndexShift = 21;
    static constexpr uint32_t kUnregisteredTypeIndex = 0x7ff;

    // Sizes of the registry.
    static constexpr uint32_t kInitialIDMapBuckets = 65536;

    Object(MemLabelId label, ObjectCreationMode mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual interface, in slot order.
    virtual ~Object();
    virtual void MainThreadCleanup() {}
    virtual void AwakeFromLoad(AwakeFromLoadMode) {}
    virtual void AwakeFromLoadThreaded() {}
    virtual void CheckConsistency() {}
    virtual void Reset() {}
    virtual void SmartReset() {}
    virtual bool IsAScriptedObject() { return false; }
    virtual const Zelto::Type* GetTypeVirtualInternal() const { return TypeOf<Object>(); }
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char*) {}
    virtual bool ShouldIgnoreInGarbageDependencyTracking() { return false; }
    virtual void SetHideFlags(HideFlags flags);
    virtual int64_t GetRuntimeMemorySize() const { return 0; }
    virtual void SetCachedScriptingObject(ScriptingObjectPtr wrapper);
    virtual bool GetNeedsPerObjectTypeTree() const { return false; }
    virtual void VirtualRedirectTransfer(StreamedBinaryWrite&) {}
    virtual void VirtualRedirectTransfer(StreamedBinaryRead&) {}
    virtual void VirtualRedirectTransfer(SafeBinaryRead&) {}
    virtual void VirtualRedirectTransfer(GenerateTypeTreeTransfer&) {}
    // Visits the object's references (reference collection and remapping).
    virtual void VirtualRedirectTransfer(RemapPPtrTransfer&) {}

    // Object itself serializes no field.
    template<class TransferFunction>
    void Transfer(TransferFunction&) {}
    static const char* GetTypeString() { return "Object"; }

    int32_t GetInstanceID() const { return m_InstanceID; }
    static size_t GetOffsetOfInstanceIdMember();

    MemLabelId GetMemoryLabel() const { return MemLabelId(MemLabelIdentifier(m_Flags & kMemLabelMask)); }
    HideFlags GetHideFlags() const { return HideFlags((m_Flags >> kHideFlagsShift) & kHideFlagsMask); }
    bool IsEditorOnlyObject() const { return (GetHideFlags() & kDontSaveInEditor) != 0; }
    bool IsPersistent() const { return (m_Flags & kPersistentBit) != 0; }
    void SetIsPersistent(bool persistent) { m_Flags = persistent ? (m_Flags | kPersistentBit) : (m_Flags & ~kPersistentBit); }
    // The runtime type index cached at registration; 0x7ff before.
    uint32_t GetCachedTypeIndex() const { return m_Flags >> kTypeIndexShift; }

    // The record of the object's exact class.
    const Zelto::Type* GetType() const;
    bool Is(const Zelto::Type* type) const;
    template<class T> bool Is() const { return Is(TypeOf<T>()); }

    // The collector handle on the script-side wrapper.
    const ObjectScriptingHandle& GetScriptingHandle() const { return m_ScriptingHandle; }
    ScriptingObjectPtr GetCachedScriptingObject() const;

    // Event listeners (kept by the event manager).
    void AddEvent(EventCallback* callback, void* userData);
    void RemoveEvent(EventCallback* callback, void* userData);
    bool HasEvent(EventCallback* callback, const void* userData) const;
    bool HasAnyEvent() const { return m_EventIndex != nullptr; }
    // Calls every listener with this object as sender.
    void InvokeEvent(int eventType);

    // Creation through the type registry: an object of `type` (null for an
    // abstract type, a failed factory, a taken instance ID, exhausted IDs, or
    // a result that is not a `targetType`). Not awake: the caller resets or
    // loads it and calls AwakeFromLoad.
    static Object* Produce(const Zelto::Type* targetType, const Zelto::Type* type, int32_t instanceID, MemLabelId label,
                           ObjectCreationMode mode);
    template<class T>
    static T* Produce(int32_t instanceID = 0, MemLabelId label = kMemBaseObject, ObjectCreationMode mode = kObjectCreationDefault)
    {
        return static_cast<T*>(Produce(TypeOf<T>(), TypeOf<T>(), instanceID, label, mode));
    }

    // A new run-time ID, the cached type index and registration (with and
    // without the creation mutex). When IDs are exhausted the object stays
    // unregistered with ID 0 (reported).
    static Object* AllocateAndAssignInstanceID(Object* object);
    static Object* AllocateAndAssignInstanceIDNoLock(Object* object);
    // Registration of an object whose ID is set; false when the ID is taken
    // by another object (logged; the object stays out of the registry).
    static bool RegisterInstanceID(Object* object);
    static bool RegisterInstanceIDNoLock(Object* object);
    static bool InsertObjectInMap(Object* object);
    // A hint that `object` (of `type`, under `instanceID`) is about to be
    // registered: starts loading the object and the registry buckets its
    // registration writes, so a batch registered in one go waits on memory
    // once, not three times per object. Changes nothing.
    static void PrefetchRegistration(const Object* object, int32_t instanceID, const Zelto::Type* type);

    // The registry entry of an ID, without loading; main thread.
    static Object* IDToPointer(int32_t instanceID);
    // Zeroes every ID of the array that the registry holds.
    static void CheckInstanceIDsLoaded(int32_t* instanceIDs, int count);
    // Objects of `type` and its derived types; appended, optionally sorted by
    // instance ID (as signed numbers). Main thread.
    static void FindObjectsOfType(const Zelto::Type* type, dynamic_array<Object*>& result, bool sorted = false);
    static void FindInstanceIDsOfType(const Zelto::Type* type, dynamic_array<int32_t>& result, bool sorted = false);
    // Number of registered objects.
    static size_t GetLoadedObjectCount();
    // Counts unregistrations (destruction step 1), so that a walk that calls
    // out can tell cheaply whether any object may have died meanwhile.
    static uint32_t GetUnregisterCount() { return ms_UnregisterCount; }

    // The registry's start-up and shutdown (BaseObjectManager calls them).
    static void StaticInitialize();
    static void StaticDestroy();
    static bool IsRegistryInitialized();

protected:
    // Used by destruction step 1 only.
    friend void delete_object_internal_step1(Object* object);
    void SetInstanceIDForRegistry(int32_t id) { m_InstanceID = id; }
    void SetCachedTypeIndex(uint32_t index) { m_Flags = (m_Flags & ~(0x7ffu << kTypeIndexShift)) | ((index & 0x7ffu) << kTypeIndexShift); }
    void CacheTypeIndexFromClass();

private:
    static inline uint32_t ms_UnregisterCount = 0;

    int32_t m_InstanceID;
    uint32_t m_Flags;
    EventEntry* m_EventIndex;
    ObjectScriptingHandle m_ScriptingHandle;
};

// The abstract base of named objects, game objects and components.
class EditorExtension : public Object
{
public:
    EditorExtension(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
    ~EditorExtension() override { ThreadedCleanup(); }
    const Zelto::Type* GetTypeVirtualInternal() const override { return TypeOf<EditorExtension>(); }
    typedef Object Super;
    static const char* GetTypeString() { return "EditorExtension"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void ThreadedCleanup() {}
};

// Instance IDs.
// The next run-time ID (atomic, full barrier); also numbers scene handles.
// Returns 0 and logs an error once the 32-bit ID range is used up.
int32_t AllocateNextLowestInstanceID();
// Tests only: where the counter stands, and moving it.
int64_t GetLowestInstanceIDCounter();
void SetLowestInstanceIDCounter(int64_t value);

void LockObjectCreation();
void UnlockObjectCreation();
class ObjectCreationLock
{
public:
    ObjectCreationLock() { LockObjectCreation(); }
    ~ObjectCreationLock() { UnlockObjectCreation(); }
    ObjectCreationLock(const ObjectCreationLock&) = delete;
    ObjectCreationLock& operator=(const ObjectCreationLock&) = delete;
};

uint32_t GetExecutionRestrictions();
// Returns the previous set.
uint32_t SetExecutionRestrictions(uint32_t restrictions);

// Destruction.
// Destroys for good (also recorded as destroyed in its file). Null is ignored.
void DestroySingleObject(Object* object);
// Frees a loaded object but keeps its file association: the same ID loads
// it again on the next dereference. Null is ignored.
void UnloadObject(Object* object);
void delete_object_internal(Object* object);
// Unregisters; the caller holds the creation mutex; main thread.
void delete_object_internal_step1(Object* object);
// Destructor and free under the object's label; any thread.
void delete_object_internal_step2(Object* object);

// Lookup.
// The resolution of every persistent reference: the live object of the ID,
// else the object the persistent manager loads for a positive ID, else null.
// Main thread.
Object* InstanceIDToObject(int32_t instanceID);
Object* ReadObjectFromPersistentManager(int32_t instanceID);
Object* PreallocateObjectFromPersistentManager(int32_t instanceID, bool threaded);
// From any thread with threadSafe set: never loads.
Object* InstanceIDToObjectPartiallyLoadedThreadSafe(int32_t instanceID, bool threadSafe);
bool IsObjectAvailable(int32_t instanceID);
void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier);
int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier);

// Creates the registry, the type registry and registers Object; and undoes it.
namespace BaseObjectManager
{
    void StaticInitialize(void* userData = nullptr);
    void StaticDestroy(void* userData = nullptr);
}
