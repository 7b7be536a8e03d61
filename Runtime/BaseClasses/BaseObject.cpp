/*
 * Creates, registers, finds and destroys engine objects, and starts and stops the registry that
 * tracks them. The shared state is a map from instance ID to object plus an array of object sets
 * indexed by runtime type; a null map pointer means there is no registry. Creation goes from
 * factory to instance ID to cached type index to insertion, and the index must be cached before
 * insertion because it selects the set. Destruction undoes this: listeners, registry entries and
 * the script wrapper go first, the memory last. ID lookups consult the map and, depending on the
 * function, fall back to the persistent manager.
 */
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EventManager.h"
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistryReserve.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>

namespace
{
    typedef core::hash_map<int32_t, Object*> IDToPointerMap;
    typedef core::hash_set<Object*> ObjectSet;

    IDToPointerMap* ms_IDToPointer = nullptr;
    // Raw array with one set per possible runtime type index. An object sits in the set of its
    // exact class, not in those of its base classes, so a search by base type has to visit several
    // sets.
    ObjectSet* ms_TypeToObjectSet = nullptr;

    // The counter starts at -10 so that the first ID handed out is -12.
    constexpr int64_t kLowestInstanceIDStart = -10;
    // Holds the last ID handed out. It is 64 bits wide so that it can pass below INT32_MIN without
    // wrapping, which lets the allocator detect exhaustion.
    std::atomic<int64_t> gLowestInstanceID{kLowestInstanceIDStart};

    Mutex& CreateObjectMutex()
    {
        static Mutex s_Mutex;
        return s_Mutex;
    }
    // Constructed at load, before anything can create objects.
    Mutex& gCreateObjectMutex = CreateObjectMutex();

    std::atomic<uint32_t> gExecutionRestrictions{kNoRestriction};

    // The pointer is kept, not a copy of the table, so the installed table must stay alive until
    // it is replaced or set to null.
    const ObjectScriptingHooks* s_ScriptingHooks = nullptr;

    // Runtime start creates the registries unless they exist already (a tool
    // or a test created them directly and destroys them itself); runtime
    // clean-up destroys only what runtime start created, so it never pulls
    // the registries from under the objects and classes of another creator.
    bool s_RegistriesCreatedAtRuntimeStart = false;

    void StartRegistriesAtRuntimeStart(void*)
    {
        // Must be read before StaticInitialize: afterwards a registry exists in either case and
        // its creator could no longer be told apart.
        s_RegistriesCreatedAtRuntimeStart = !Object::IsRegistryInitialized();
        BaseObjectManager::StaticInitialize();
    }

    void DestroyRegistriesAtRuntimeCleanup(void*)
    {
        if (s_RegistriesCreatedAtRuntimeStart)
            BaseObjectManager::StaticDestroy();
        // Cleared so that a second clean-up without a new start destroys nothing.
        s_RegistriesCreatedAtRuntimeStart = false;
    }

    RegisterRuntimeInitializeAndCleanup s_BaseObjectManagerRegistrar(StartRegistriesAtRuntimeStart,
                                                                      DestroyRegistriesAtRuntimeCleanup, 0);
}

void SetObjectScriptingHooks(const ObjectScriptingHooks* hooks)
{
    s_ScriptingHooks = hooks;
}

// --- Instance IDs -----------------------------------------------------------

int32_t AllocateNextLowestInstanceID()
{
    // fetch_add returns the value before the subtraction, so 2 is taken off again: with the
    // counter at -12 the call stores -14 and returns -14. Concurrent callers each get a different
    // value.
    const int64_t id = gLowestInstanceID.fetch_add(-2, std::memory_order_seq_cst) - 2;
    // INT32_MIN is even and is the last usable ID. The next call computes -2147483650 and fails,
    // and since the counter keeps falling, later calls fail too.
    if (id < int64_t(INT32_MIN))
    {
        // Cutting to 32 bits would wrap into the positive range that belongs
        // to file objects.
        ErrorStringMsg("Run-time instance IDs are exhausted; no further objects can be registered.");
        return 0;
    }
    return int32_t(id);
}

int64_t GetLowestInstanceIDCounter()
{
    return gLowestInstanceID.load();
}

void SetLowestInstanceIDCounter(int64_t value)
{
    // The value counts as already handed out: after storing -100 the next ID is -102.
    gLowestInstanceID.store(value);
}

void LockObjectCreation()
{
    gCreateObjectMutex.Lock();
}

void UnlockObjectCreation()
{
    gCreateObjectMutex.Unlock();
}

uint32_t GetExecutionRestrictions()
{
    return gExecutionRestrictions.load(std::memory_order_relaxed);
}

uint32_t SetExecutionRestrictions(uint32_t restrictions)
{
    // Replaces the whole set instead of adding to it. To add one restriction for a while, pass the
    // current set combined with the new bit, then pass the returned value to restore what was
    // there before.
    return gExecutionRestrictions.exchange(restrictions, std::memory_order_relaxed);
}

// --- Object -----------------------------------------------------------------

Object::Object(MemLabelId label, ObjectCreationMode)
    : m_InstanceID(0),
      m_Flags((uint32_t(label.identifier) & kMemLabelMask) | (kUnregisteredTypeIndex << kTypeIndexShift)),
      m_EventIndex(nullptr)
{
}

Object::~Object() = default;

size_t Object::GetOffsetOfInstanceIdMember()
{
    // Object has a virtual table and single inheritance only; both compilers
    // lay it out the same way, and the script side depends on this offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Object, m_InstanceID);
#pragma GCC diagnostic pop
}

void Object::SetHideFlags(HideFlags flags)
{
    // Hide flags occupy bits 13 to 19, between the label bits below and the persistent bit and
    // type index above, so only those seven bits are cleared and rewritten. For example,
    // kDontSaveInEditor with kNotEditable is 12 and is stored as 12 << 13, or 0x18000.
    m_Flags = (m_Flags & ~(kHideFlagsMask << kHideFlagsShift)) | ((uint32_t(flags) & kHideFlagsMask) << kHideFlagsShift);
}

const Zelto::Type* Object::GetType() const
{
    // The cached index gives the record by a table read. Before registration the index is 0x7ff,
    // and when that finds no record in the table, the virtual call answers instead.
    const uint32_t index = GetCachedTypeIndex();
    if (index < uint32_t(RTTI::ms_runtimeTypes.count) && RTTI::ms_runtimeTypes.types[index] != nullptr)
        return static_cast<const Zelto::Type*>(RTTI::ms_runtimeTypes.types[index]);
    return GetTypeVirtualInternal();
}

bool Object::Is(const Zelto::Type* type) const
{
    if (type == nullptr)
        return false;
    // A registered object is tested by index without a virtual call; one not yet registered asks
    // its class, so the test also works on a freshly constructed object.
    const uint32_t index = GetCachedTypeIndex();
    if (index != kUnregisteredTypeIndex)
        return Zelto::Type::IsDerivedFromRuntimeTypeIndex(index, *type);
    return GetTypeVirtualInternal()->IsDerivedFrom(type);
}

void Object::CacheTypeIndexFromClass()
{
    // Relies on a virtual call, so it must run on a fully constructed object: inside the Object
    // constructor it would see Object and not the derived class. That is why registration does
    // this and the constructor stores 0x7ff.
    const uint32_t index = GetTypeVirtualInternal()->GetRuntimeTypeIndex();
    // The flag word has 11 bits for the index. An oversized value stored directly, say 2049, would
    // be cut to 1 and name a different type, so anything past the limit becomes the unregistered
    // mark.
    SetCachedTypeIndex(index < RTTI::kMaxRuntimeTypeCount ? index : kUnregisteredTypeIndex);
}

void Object::SetCachedScriptingObject(ScriptingObjectPtr wrapper)
{
    if (wrapper != nullptr)
    {
        // Without a way to acquire a handle the call changes nothing, and a wrapper set earlier
        // stays in place.
        if (s_ScriptingHooks == nullptr || s_ScriptingHooks->acquireStrongHandle == nullptr)
            return;
        // A second wrapper replaces the first; its handle must not leak.
        ScriptingGCHandle::ReleaseAndClear(m_ScriptingHandle.handle);
        m_ScriptingHandle.handle = s_ScriptingHooks->acquireStrongHandle(wrapper);
        m_ScriptingHandle.weakness = ObjectScriptingHandle::kStrong;
        m_ScriptingHandle.object = wrapper;
        return;
    }
    if (!m_ScriptingHandle.HasTarget())
        return;
    // A weak handle does not keep its wrapper alive, so the wrapper is looked up through the
    // handle and may be gone; otherwise the stored pointer is used. This has to happen before the
    // handle is released below, as a released handle can no longer be resolved.
    ScriptingObjectPtr cached = m_ScriptingHandle.weakness == ObjectScriptingHandle::kWeak
        ? ScriptingGCHandle::ResolveBackendNativeGCHandle(m_ScriptingHandle.handle)
        : m_ScriptingHandle.object;
    // Clearing the native pointer tells script code that still holds the wrapper that the object
    // is gone; otherwise the wrapper would keep pointing at freed memory.
    if (cached != nullptr && s_ScriptingHooks != nullptr && s_ScriptingHooks->setCachedPtrOnWrapper != nullptr)
        s_ScriptingHooks->setCachedPtrOnWrapper(cached, nullptr);
    ScriptingGCHandle::ReleaseAndClear(m_ScriptingHandle.handle);
    m_ScriptingHandle.weakness = ObjectScriptingHandle::kNone;
    m_ScriptingHandle.object = nullptr;
}

ScriptingObjectPtr Object::GetCachedScriptingObject() const
{
    if (!m_ScriptingHandle.HasTarget())
        return nullptr;
    if (m_ScriptingHandle.weakness == ObjectScriptingHandle::kWeak)
        return ScriptingGCHandle::ResolveBackendNativeGCHandle(m_ScriptingHandle.handle);
    return m_ScriptingHandle.object;
}

void Object::AddEvent(EventCallback* callback, void* userData)
{
    EventManager::Get().AddEvent(m_EventIndex, callback, userData);
}

void Object::RemoveEvent(EventCallback* callback, void* userData)
{
    if (m_EventIndex != nullptr)
        EventManager::Get().RemoveEvent(m_EventIndex, callback, userData);
}

bool Object::HasEvent(EventCallback* callback, const void* userData) const
{
    return m_EventIndex != nullptr && EventManager::Get().HasEvent(m_EventIndex, callback, userData);
}

void Object::InvokeEvent(int eventType)
{
    if (m_EventIndex != nullptr)
        EventManager::Get().InvokeEvent(m_EventIndex, this, eventType);
}

// --- Registry ---------------------------------------------------------------

void Object::StaticInitialize()
{
    if (ms_IDToPointer != nullptr)
        return;
    ms_IDToPointer = ZELTO_NEW(IDToPointerMap, kMemBaseObject)(kMemBaseObject);
    // 65,536 buckets up front: large scenes load without repeated rehashing.
    ms_IDToPointer->reserve(kInitialIDMapBuckets * 2 / 3);
    // The memory is uninitialised, so each set is constructed in place below, and StaticDestroy
    // has to run each destructor by hand before freeing the block.
    ms_TypeToObjectSet = static_cast<ObjectSet*>(
        ZELTO_MALLOC_ALIGNED(kMemBaseObject, sizeof(ObjectSet) * RTTI::kMaxRuntimeTypeCount, alignof(ObjectSet)));
    for (uint32_t i = 0; i < RTTI::kMaxRuntimeTypeCount; ++i)
        new (&ms_TypeToObjectSet[i]) ObjectSet(kMemBaseObject);

    // Needs the type manager to exist already. No factory is set in the description.
    TypeRegistrationDesc desc;
    desc.className = "Object";
    desc.classNamespace = "";
    desc.module = "Core";
    desc.persistentTypeID = 0;
    desc.size = int32_t(sizeof(Object));
    desc.isAbstract = true;
    desc.type = &TypeContainer<Object>::rtti;
    TypeManager::Get().RegisterType(desc);
}

void Object::StaticDestroy()
{
    if (ms_IDToPointer == nullptr)
        return;
    // Only the containers go. Objects still registered are not destroyed, because the map and the
    // sets hold plain pointers.
    ZELTO_DELETE(ms_IDToPointer, kMemBaseObject);
    for (uint32_t i = 0; i < RTTI::kMaxRuntimeTypeCount; ++i)
        ms_TypeToObjectSet[i].~ObjectSet();
    ZELTO_FREE(kMemBaseObject, ms_TypeToObjectSet);
    ms_TypeToObjectSet = nullptr;
}

bool Object::IsRegistryInitialized()
{
    return ms_IDToPointer != nullptr;
}

// The caller must have set the instance ID and cached the type index, since both are used as keys
// here. Takes no lock itself.
bool Object::InsertObjectInMap(Object* object)
{
    if (ms_IDToPointer == nullptr)
    {
        ErrorStringMsg("Object registry is not initialised; object %d cannot be registered.", object->m_InstanceID);
        return false;
    }
    auto inserted = ms_IDToPointer->insert(object->m_InstanceID, object);
    // An existing entry makes insert report false and return that entry. If A holds -12, inserting
    // B under -12 is refused, while inserting A again passes and counts as success.
    if (!inserted.second && inserted.first->second != object)
    {
        // The first object keeps the ID: replacing it would leave a live
        // object unresolvable, and a loader would read the object twice.
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object->m_InstanceID,
                                   "Instance ID %d is already registered to another object; the new object is not registered.",
                                   object->m_InstanceID);
        return false;
    }
    const uint32_t index = object->GetCachedTypeIndex();
    // An object whose index is past the limit can be found by ID but does not turn up in searches
    // by type.
    if (index < RTTI::kMaxRuntimeTypeCount)
        ms_TypeToObjectSet[index].insert(object);
    return true;
}

void Object::PrefetchRegistration(const Object* object, int32_t instanceID, const Zelto::Type* type)
{
    if (ms_IDToPointer == nullptr || object == nullptr)
        return;
    __builtin_prefetch(object, 1);
    ms_IDToPointer->prefetch(instanceID);
    // The index is taken from the type and not from the object: reading the object here would wait
    // for the very memory that was just requested, and its index may not be cached yet.
    const uint32_t index = type != nullptr ? type->GetRuntimeTypeIndex() : kUnregisteredTypeIndex;
    if (index < RTTI::kMaxRuntimeTypeCount)
        ms_TypeToObjectSet[index].prefetch(object);
}

void ReserveObjectRegistryNoLock(size_t count)
{
    if (ms_IDToPointer == nullptr)
        return;
    // The count is of objects still to come, so the present size is added. A total beyond 32 bits
    // would be cut to a smaller number, so the reservation is then skipped and the map grows as
    // objects arrive.
    const size_t wanted = ms_IDToPointer->size() + count;
    if (wanted <= UINT32_MAX)
        ms_IDToPointer->reserve(uint32_t(wanted));
}

bool Object::RegisterInstanceIDNoLock(Object* object)
{
    object->CacheTypeIndexFromClass();
    return InsertObjectInMap(object);
}

bool Object::RegisterInstanceID(Object* object)
{
    ObjectCreationLock lock;
    return RegisterInstanceIDNoLock(object);
}

Object* Object::AllocateAndAssignInstanceIDNoLock(Object* object)
{
    // Zero means the IDs are used up. The object is still returned, with its ID unchanged, so
    // callers must check the ID and not the pointer to learn whether it was registered.
    const int32_t id = AllocateNextLowestInstanceID();
    if (id == 0)
        return object;
    object->m_InstanceID = id;
    object->CacheTypeIndexFromClass();
    InsertObjectInMap(object);
    return object;
}

Object* Object::AllocateAndAssignInstanceID(Object* object)
{
    ObjectCreationLock lock;
    return AllocateAndAssignInstanceIDNoLock(object);
}

// Builds an object with the factory, gives it the requested ID or a new one, registers it as the
// mode demands, and checks the target type last. An object that fails after construction is
// destroyed here, so a null result leaves the caller nothing to free.
Object* Object::Produce(const Zelto::Type* targetType, const Zelto::Type* type, int32_t instanceID, MemLabelId label,
                        ObjectCreationMode mode)
{
    if (type == nullptr || type->GetFactory() == nullptr)
        return nullptr;
    Object* object = type->GetFactory()(label, mode);
    if (object == nullptr)
        return nullptr;

    // Stays true for an object with a given ID in a mode other than the two tested below. Such an
    // object has its ID and type index but is not in the registry yet, so it must be registered
    // later before lookups can find it.
    bool registered = true;
    if (instanceID != 0)
    {
        object->m_InstanceID = instanceID;
        object->CacheTypeIndexFromClass();
        if (mode == kObjectCreationDefault)
        {
            ObjectCreationLock lock;
            registered = InsertObjectInMap(object);
        }
        else if (mode == kObjectCreationNoLock)
            registered = InsertObjectInMap(object);
    }
    else
    {
        if (mode == kObjectCreationNoLock)
            AllocateAndAssignInstanceIDNoLock(object);
        else
            AllocateAndAssignInstanceID(object);
        // Allocation reports failure only through the ID: zero here means no ID was left.
        registered = object->m_InstanceID != 0;
    }

    if (!registered)
    {
        // Leaves the owner of a taken ID in place (step 1 removes only its
        // own entry).
        DestroySingleObject(object);
        return nullptr;
    }
    // The index was cached on both paths above, so the check works for objects that are not yet in
    // the registry as well.
    if (targetType != nullptr && !Zelto::Type::IsDerivedFromRuntimeTypeIndex(object->GetCachedTypeIndex(), *targetType))
    {
        object->Reset();
        DestroySingleObject(object);
        return nullptr;
    }
    return object;
}

Object* Object::IDToPointer(int32_t instanceID)
{
    if (ms_IDToPointer == nullptr)
        return nullptr;
    auto it = ms_IDToPointer->find(instanceID);
    return it != ms_IDToPointer->end() ? it->second : nullptr;
}

void Object::CheckInstanceIDsLoaded(int32_t* instanceIDs, int count)
{
    // What stays non-zero still needs loading: with only 6 registered, the array 4, 6, 8 becomes
    // 4, 0, 8. Positions are kept, so the array can be matched with a parallel one.
    for (int i = 0; i < count; ++i)
        if (IDToPointer(instanceIDs[i]) != nullptr)
            instanceIDs[i] = 0;
}

size_t Object::GetLoadedObjectCount()
{
    return ms_IDToPointer != nullptr ? ms_IDToPointer->size() : 0;
}

namespace
{
    // Walks the sets of the matching types and hands each object to the output. The live sets are
    // being iterated, so the output must not create or destroy objects; both callers below only
    // append to an array.
    template<class Output>
    void CollectObjectsOfType(const Zelto::Type* type, Output&& output)
    {
        if (type == nullptr || ms_TypeToObjectSet == nullptr)
            return;
        dynamic_array<const Zelto::Type*> types(kMemBaseObject);
        type->FindAllDerivedClasses(types, Zelto::Type::kAllTypes);
        for (const Zelto::Type* t : types)
        {
            const uint32_t index = t->GetRuntimeTypeIndex();
            if (index >= RTTI::kMaxRuntimeTypeCount)
                continue;
            for (Object* object : ms_TypeToObjectSet[index])
                output(object);
        }
    }
}

void Object::FindObjectsOfType(const Zelto::Type* type, dynamic_array<Object*>& result, bool sorted)
{
    // Results are appended, but sorting covers the whole array, including entries the caller had
    // put there before. IDs -12, 4 and -14 come out as -14, -12, 4, so newer run-time objects
    // precede older ones and file objects follow.
    CollectObjectsOfType(type, [&result](Object* o) { result.push_back(o); });
    if (sorted)
        std::sort(result.begin(), result.end(), [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void Object::FindInstanceIDsOfType(const Zelto::Type* type, dynamic_array<int32_t>& result, bool sorted)
{
    CollectObjectsOfType(type, [&result](Object* o) { result.push_back(o->GetInstanceID()); });
    if (sorted)
        std::sort(result.begin(), result.end());
}

// --- Destruction ------------------------------------------------------------

void delete_object_internal_step1(Object* object)
{
    // Listeners run first, while the object still has its ID and its registry entries, so a
    // callback can still identify it and look it up. The list is dropped afterwards.
    if (object->m_EventIndex != nullptr)
    {
        EventManager& events = EventManager::Get();
        events.InvokeEvent(object->m_EventIndex, object, kWillDestroyEvent);
        events.RemoveEvent(object->m_EventIndex);
        object->m_EventIndex = nullptr;
    }

    if (ms_IDToPointer != nullptr)
    {
        // Only this object's own entry: an object refused a taken ID must
        // not unregister the ID's owner.
        auto it = ms_IDToPointer->find(object->m_InstanceID);
        if (it != ms_IDToPointer->end() && it->second == object)
            ms_IDToPointer->erase(it);
        const uint32_t index = object->GetCachedTypeIndex();
        if (index < RTTI::kMaxRuntimeTypeCount)
            ms_TypeToObjectSet[index].erase(object);
    }

    // Runs after unregistration but before the ID is cleared: an override can still read its own
    // ID, yet a registry lookup of that ID no longer returns this object.
    object->MainThreadCleanup();
    object->m_InstanceID = 0;
    ++Object::ms_UnregisterCount;

    // The wrapper is detached here and not in the destructor, because step 2 may run on another
    // thread. With no such manager in the context the script side is left alone.
    if (GetManagerPtrFromContext(ManagerContext::kMonoManager) != nullptr && object->m_ScriptingHandle.HasTarget())
        object->SetCachedScriptingObject(nullptr);
}

void delete_object_internal_step2(Object* object)
{
    // The label lives in the object's flag word and the cast below needs its virtual table, so
    // both are read before the destructor ends the object's lifetime.
    const MemLabelId label = object->GetMemoryLabel();
    // The storage begins at the most derived object.
    void* storage = dynamic_cast<void*>(object);
    object->~Object();
    ZELTO_FREE(label, storage);
}

void delete_object_internal(Object* object)
{
    if (object == nullptr)
        return;
    delete_object_internal_step1(object);
    delete_object_internal_step2(object);
}

void DestroySingleObject(Object* object)
{
    if (object == nullptr)
        return;
    // The file association is removed first because the persistent manager is addressed by
    // instance ID, which step 1 sets to zero. It also happens before the creation mutex is taken,
    // which keeps the order of the persistent manager's lock before this mutex.
    if (object->IsPersistent())
    {
        if (IPersistentManager* manager = GetPersistentManagerPtr())
            manager->MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
        object->SetIsPersistent(false);
    }
    ObjectCreationLock lock;
    delete_object_internal(object);
}

void UnloadObject(Object* object)
{
    if (object == nullptr)
        return;
    // Unlike DestroySingleObject, this tells the persistent manager nothing, so the file's record
    // of the object stays as it was.
    ObjectCreationLock lock;
    delete_object_internal(object);
}

// --- Lookup -----------------------------------------------------------------

Object* ReadObjectFromPersistentManager(int32_t instanceID)
{
    // Run-time objects have negative IDs and exist in no file, so once such an object is destroyed
    // its ID resolves to null without asking the manager.
    if (instanceID <= 0)
        return nullptr;
    IPersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->ReadObject(instanceID, kDefaultAwakeFromLoad) : nullptr;
}

Object* InstanceIDToObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // The registry comes first, so an object already in memory is returned as it is and not read a
    // second time.
    if (Object* object = Object::IDToPointer(instanceID))
        return object;
    return ReadObjectFromPersistentManager(instanceID);
}

Object* PreallocateObjectFromPersistentManager(int32_t instanceID, bool threaded)
{
    if (!threaded)
        return InstanceIDToObject(instanceID);
    // The threaded path does not consult the registry; it leaves the whole request to the
    // persistent manager.
    if (instanceID == 0)
        return nullptr;
    IPersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->PreallocateObjectThreaded(instanceID, kLockFlagNone) : nullptr;
}

Object* InstanceIDToObjectPartiallyLoadedThreadSafe(int32_t instanceID, bool threadSafe)
{
    if (!threadSafe)
        return InstanceIDToObject(instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        // The inner block releases the mutex before the persistent manager is called. Holding it
        // across that call would take the two locks in the opposite order to the rest of the
        // program and could deadlock.
        ObjectCreationLock lock;
        if (Object* object = Object::IDToPointer(instanceID))
            return object;
    }
    IPersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->GetPartiallyLoadedObject(instanceID) : nullptr;
}

bool IsObjectAvailable(int32_t instanceID)
{
    if (instanceID == 0)
        return false;
    if (Object::IDToPointer(instanceID) != nullptr)
        return true;
    IPersistentManager* manager = GetPersistentManagerPtr();
    // Answers without loading. The sign test confines a negative ID to the registry lookup above,
    // so -12 is available only while its object is alive.
    return instanceID > 0 && manager != nullptr && manager->IsObjectAvailable(instanceID);
}

void InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& identifier)
{
    // Reset first, so that without a persistent manager the caller gets file index 0 and local ID
    // 0 and not leftovers from an earlier use.
    identifier = LocalSerializedObjectIdentifier();
    if (IPersistentManager* manager = GetPersistentManagerPtr())
        manager->InstanceIDToLocalSerializedObjectIdentifier(instanceID, identifier);
}

int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier)
{
    IPersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr ? manager->LocalSerializedObjectIdentifierToInstanceID(identifier) : 0;
}

// --- Start-up ---------------------------------------------------------------

void BaseObjectManager::StaticInitialize(void*)
{
    // The type manager must come first, because setting up the registry registers the Object type
    // with it. Shutdown runs in the opposite order.
    TypeManager::InitializeGlobalInstance();
    Object::StaticInitialize();
}

void BaseObjectManager::StaticDestroy(void*)
{
    // Classes set up on this registry are cleaned up with it, last first, so
    // that registering them again (a later runtime start) sets them up over
    // what their first set-up found, not over what it left. The message
    // table goes too: it is built over this registry's type indices and
    // message numbering, and a stale entry would hand a renumbered message
    // to the wrong handler. A resolved table is the mark of that set-up
    // (registration resolves it last), and its clean-up here means a second
    // destruction cleans nothing up twice.
    if (TypeManager* types = TypeManager::GetPtr(); types != nullptr && MessageHandler::Get().GetClassCount() != 0)
    {
        types->CleanupAllTypes();
        MessageHandler::Get().Cleanup();
    }
    Object::StaticDestroy();
    TypeManager::CleanupGlobalInstance();
}
