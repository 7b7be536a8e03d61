/*
 * Mark and sweep over the engine's loaded objects. A collection copies the registered objects into
 * one array and from then on names them by array index; a hash map leads from instance ID to index
 * for those not yet marked. Roots found before marking go onto a shared root stack, what is
 * reached later goes onto the thread's local stack, and both are emptied by scanning the
 * references of one object at a time. Array order, mapping and root count must be final, in that
 * order, before the first scan. What is still unmarked at the end is deleted in one batch.
 */
#include "Runtime/Misc/GarbageCollectSharedAssets.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingLiveness.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <atomic>

// One live object during a collection.
struct ObjectState
{
    // The low 29 bits hold the runtime type index and the top three the flags, so an index must
    // stay below 536870912. Type index 37 on a persistent root gives 37 + 0x40000000 + 0x80000000
    // = 0xC0000025.
    static constexpr uint32_t kTypeIndexMask = (1u << 29) - 1;
    static constexpr uint32_t kMarkedBit = 1u << 29;
    static constexpr uint32_t kPersistentBit = 1u << 30;
    static constexpr uint32_t kRootBit = 1u << 31;

    Object* object;
    uint32_t bits;

    uint32_t TypeIndex() const { return bits & kTypeIndexMask; }
    bool IsMarked() const { return (bits & kMarkedBit) != 0; }
    bool IsPersistent() const { return (bits & kPersistentBit) != 0; }
    bool IsRoot() const { return (bits & kRootBit) != 0; }
};
static_assert(sizeof(ObjectState) == 16, "one object state is a pointer and a packed word");

class GarbageCollectorState
{
public:
    GarbageCollectorState()
        : m_Objects(kMemGarbageCollector), m_RootStack(kMemGarbageCollector), m_Mapping(kMemGarbageCollector)
    {
    }

    // Both stacks and the mapping hold indices into this array, so no entry may move once the
    // mapping is built.
    dynamic_array<ObjectState> m_Objects;
    dynamic_array<uint32_t> m_RootStack;
    // Number of root stack entries not yet taken. It is set once from the stack's size, so a root
    // pushed after that is not counted.
    std::atomic<int32_t> m_RemainingRoots{0};
    // Holds just the objects that were unmarked when it was built: a miss means an object already
    // kept, a scene game object or transform, or an ID the collection does not know.
    core::hash_map<int32_t, uint32_t> m_Mapping;
    int m_ObjectCountAtStart = 0;

    // Index of the collected, still unmarked object of the ID; -1 otherwise.
    int64_t FindUnmarked(int32_t instanceID) const
    {
        if (instanceID == 0)
            return -1;
        auto it = m_Mapping.find(instanceID);
        if (it == m_Mapping.end() || m_Objects[it->second].IsMarked())
            return -1;
        return it->second;
    }

    // Sets the marked bit; true when the object's own references need a scan.
    bool MarkIndex(uint32_t index)
    {
        ObjectState& entry = m_Objects[index];
        // Marking happens when an object is found, not when it is scanned. With A and B referring
        // to each other, the scan of B finds A marked and stops, so cycles end and no index is
        // pushed twice.
        entry.bits |= ObjectState::kMarkedBit;
        const Zelto::Type* type = Zelto::Type::FindTypeByRuntimeTypeIndex(entry.TypeIndex());
        return !HasAttribute<HasNoReferencesAttribute>(type);
    }

    // Valid until m_RemainingRoots is stored; later finds must go through MarkInstanceIDAsRoot and
    // the local stack.
    void MarkIndexAsRoot(uint32_t index)
    {
        if (MarkIndex(index))
            m_RootStack.push_back(index);
    }
};

namespace
{
Mutex g_CollectionMutex;
GarbageCollectSharedAssetsStats g_LastStats;
ManagedObjectHostWillBeDestroyed g_ManagedObjectHostCallback = nullptr;
// Set from the script world stopping until it starts again; allocation on
// this thread must not reach the script heap meanwhile.
std::atomic<bool> g_ScriptWorldStopped{false};

// The transfer flags of the reference scan: references only, no data, and
// the references of script fields too.
constexpr TransferInstructionFlags kMarkTransferFlags = TransferInstructionFlags(0x2002000);

// The functor the reference scan calls for every reference an object holds.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(GarbageCollectorThreadState& thread) : m_Thread(&thread) {}
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags) override
    {
        MarkInstanceIDAsRoot(instanceID, *m_Thread);
        // Handing back the same ID leaves the reference as it was: the remapping pass is used here
        // just to visit references.
        return instanceID;
    }

private:
    GarbageCollectorThreadState* m_Thread;
};

void MarkInstanceIDAsRootBeforeMarking(int32_t instanceID, GarbageCollectorState& state)
{
    // The lookup needs the finished mapping. The result lands on the root stack because no thread
    // state exists yet at this stage.
    const int64_t index = state.FindUnmarked(instanceID);
    if (index >= 0)
        state.MarkIndexAsRoot(uint32_t(index));
}

void OnWorldStopped()
{
    g_ScriptWorldStopped.store(true);
}

void OnWorldStarted()
{
    g_ScriptWorldStopped.store(false);
}

// Receives the wrappers the liveness calculation found: their engine objects
// are in use.
void RegisterFilteredObjectCallback(ScriptingObjectPtr* wrappers, int count, void* userData)
{
    auto& thread = *static_cast<GarbageCollectorThreadState*>(userData);
    for (int i = 0; i < count; ++i)
        if (Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrappers[i]))
            MarkInstanceIDAsRoot(object->GetInstanceID(), thread);
}

// The script class every engine object's wrapper derives from.
ScriptingClassPtr EngineObjectScriptingClass()
{
    // The collection takes a null result as "no liveness calculation possible" and falls back to
    // treating live wrappers as roots.
    if (CoreScriptingClasses* classes = GetCoreScriptingClassesPtr())
        if (classes->object)
            return classes->object;
    return Scripting::ScriptingWrapperClassForNativeType(TypeOf<Object>());
}

const Zelto::Type* ScriptBehaviourType()
{
    return TypeOf<RediZizudezor>();
}

void MarkComponentGameObject(const ObjectState& entry, GarbageCollectorThreadState& thread)
{
    if (GameObject* go = static_cast<Zelto::Component*>(entry.object)->GetGameObjectPtr())
        MarkObjectAsRoot(*go, thread);
}

void MarkDependencies(GarbageCollectorThreadState& thread, uint32_t index)
{
    const ObjectState entry = thread.GetState().m_Objects[index];
    Object& object = *entry.object;
    const Zelto::Type* type = Zelto::Type::FindTypeByRuntimeTypeIndex(entry.TypeIndex());
    // The comparison is exact, so a class derived from Transform takes the general scan below.
    if (type == TypeOf<Transform>())
    {
        // Direct access: transforms are the most common objects of a scene.
        const Transform& transform = static_cast<const Transform&>(object);
        if (entry.IsPersistent())
            MarkComponentGameObject(entry, thread);
        // Children and parent are both marked, so one reached transform keeps its whole hierarchy:
        // a child two levels down leads up to the top and from there down to the other branches.
        for (Transform* child : transform.GetChildren())
            if (child)
                MarkObjectAsRoot(*child, thread);
        if (Transform* parent = transform.GetParent())
            MarkObjectAsRoot(*parent, thread);
        return;
    }
    if (thread.FollowsScriptReferences() && thread.GetLivenessHandle() && object.IsAScriptedObject())
    {
        // What the script instance refers to is found by the script
        // runtime; its serialized references (its script among them) by the
        // scan below.
        if (ScriptingObjectPtr instance = object.GetCachedScriptingObject())
            scripting_liveness_calculation_from_root(instance, thread.GetLivenessHandle());
    }
    RemapPPtrTransfer transfer(kMarkTransferFlags, false);
    GenericSlowGarbageCollector functor(thread);
    transfer.SetGenerateIDFunctor(&functor);
    object.VirtualRedirectTransfer(transfer);
}

void DrainLocalStack(GarbageCollectorThreadState& thread)
{
    dynamic_array<uint32_t>& stack = thread.GetLocalStack();
    while (!stack.empty())
    {
        // The index is taken off before the scan, since the scan pushes new finds on top of the
        // stack.
        const uint32_t index = stack.back();
        stack.pop_back();
        MarkDependencies(thread, index);
    }
}

// Processes the root stack from the last pushed root to the first, draining
// the local stack after each, and once more at the end.
void DrainRoots(GarbageCollectorThreadState& thread)
{
    GarbageCollectorState& state = thread.GetState();
    for (;;)
    {
        // With three roots the counter gives positions 2, 1 and 0; the fourth call gives -1 and
        // ends the loop.
        const int32_t position = state.m_RemainingRoots.fetch_sub(1) - 1;
        if (position < 0)
            break;
        MarkDependencies(thread, state.m_RootStack[position]);
        ++thread.m_RootsProcessed;
        DrainLocalStack(thread);
    }
    DrainLocalStack(thread);
}

// The handles by which engine objects keep their own wrappers, sorted.
dynamic_array<uint32_t> CollectWrapperLinkHandles(const GarbageCollectorState& state)
{
    dynamic_array<uint32_t> handles(kMemTempAlloc);
    for (const ObjectState& entry : state.m_Objects)
    {
        const ObjectScriptingHandle& link = entry.object->GetScriptingHandle();
        // A link with no target or a weak one is skipped, so the list holds just the handles that
        // keep a wrapper alive by themselves.
        if (link.HasTarget() && link.weakness != ObjectScriptingHandle::kWeak)
            handles.push_back(uint32_t(link.handle));
    }
    std::sort(handles.begin(), handles.end());
    return handles;
}

bool HasLiveWrapper(const Object& object)
{
    // Weak links count here, unlike in CollectWrapperLinkHandles: a wrapper that still exists may
    // be held by script code.
    return object.GetScriptingHandle().HasTarget();
}

double MillisecondsSince(double startSeconds)
{
    return (GetTimeSinceStartup() - startSeconds) * 1000.0;
}
} // namespace

GarbageCollectorThreadState::GarbageCollectorThreadState(GarbageCollectorState& state, bool followScriptReferences)
    : m_State(&state), m_LocalStack(kMemGarbageCollector), m_FollowScriptReferences(followScriptReferences)
{
    // An object is pushed at most once in a collection, so this capacity suffices and the stack
    // never grows while marking. It also means the state's object array must be complete before
    // the thread state is made.
    m_LocalStack.reserve(state.m_Objects.size());
}

GarbageCollectorThreadState::~GarbageCollectorThreadState() = default;

void MarkInstanceIDAsRoot(int32_t instanceID, GarbageCollectorThreadState& thread)
{
    GarbageCollectorState& state = thread.GetState();
    const int64_t index = state.FindUnmarked(instanceID);
    // MarkIndex runs for its effect as well as its answer: an object without references is marked
    // here too, it is just not pushed.
    if (index >= 0 && state.MarkIndex(uint32_t(index)))
        thread.GetLocalStack().push_back(uint32_t(index));
}

void MarkObjectAsRoot(const Object& object, GarbageCollectorThreadState& thread)
{
    MarkInstanceIDAsRoot(object.GetInstanceID(), thread);
}

void SetManagedObjectHostWillBeDestroyedCallback(ManagedObjectHostWillBeDestroyed callback)
{
    g_ManagedObjectHostCallback = callback;
}

const GarbageCollectSharedAssetsStats& GetLastGarbageCollectSharedAssetsStats()
{
    return g_LastStats;
}

void GarbageCollectSharedAssets(bool followScriptReferences, bool nonPersistentAreRoots)
{
    // Held until the function returns, so deletion and the publishing of the stats are covered
    // too.
    Mutex::AutoLock collectionLock(g_CollectionMutex);
    GarbageCollectSharedAssetsStats stats;
    const double start = GetTimeSinceStartup();
    stats.objectsAtStart = int(Object::GetLoadedObjectCount());

    GarbageCollectorState state;
    state.m_ObjectCountAtStart = stats.objectsAtStart;

    // Live objects.
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        state.m_Objects.resize_uninitialized(objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
        {
            Object* object = objects[i];
            const bool persistent = object->IsPersistent();
            uint32_t bits = object->GetType()->GetRuntimeTypeIndex() & ObjectState::kTypeIndexMask;
            if (persistent)
                bits |= ObjectState::kPersistentBit;
            if ((object->GetHideFlags() & Object::kDontUnloadUnusedAsset) != 0 || (nonPersistentAreRoots && !persistent))
                bits |= ObjectState::kRootBit;
            state.m_Objects[i] = ObjectState{object, bits};
        }
    }
    // Seeds. Scene hierarchies are neither collected nor scanned as such;
    // scene components are roots.
    {
        const Zelto::Type* behaviourType = ScriptBehaviourType();
        size_t j = 0;
        while (j < state.m_Objects.size())
        {
            ObjectState& entry = state.m_Objects[j];
            const Zelto::Type* type = entry.object->GetType();
            if (!entry.IsPersistent() && (type == TypeOf<GameObject>() || type == TypeOf<Transform>()))
            {
                // The last entry fills the gap and j stays, so the moved entry is examined next.
                // With five entries and a game object at 1, entry 4 moves to 1 and four remain.
                // Entries before j do not move, which keeps the root indices already pushed valid.
                entry = state.m_Objects.back();
                state.m_Objects.pop_back();
                continue;
            }
            // A script behaviour without a game object is not part of a scene, so it is no root by
            // this rule and needs a reference or the root bit to survive.
            const bool sceneComponent =
                !entry.IsPersistent() && type->IsDerivedFrom(TypeOf<Zelto::Component>()) &&
                (type != behaviourType || static_cast<Zelto::Component*>(entry.object)->GetGameObjectPtr() != nullptr);
            if (sceneComponent || entry.IsRoot())
                state.MarkIndexAsRoot(uint32_t(j));
            ++j;
        }
    }
    stats.findLiveObjectsMs = MillisecondsSince(start);

    // Mapping of the objects still to be decided.
    double phase = GetTimeSinceStartup();
    state.m_Mapping.reserve(uint32_t(state.m_Objects.size() * 2));
    // Runs after the seeding loop because the indices are final now; seeds are marked already and
    // need no entry.
    for (size_t i = 0; i < state.m_Objects.size(); ++i)
        if (!state.m_Objects[i].IsMarked())
            state.m_Mapping.insert(state.m_Objects[i].object->GetInstanceID(), uint32_t(i));
    stats.createObjectMappingMs = MillisecondsSince(phase);

    // Marking.
    phase = GetTimeSinceStartup();
    // Managers are looked up through the mapping, so this cannot come earlier; an empty slot is
    // passed over.
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        if (Object* manager = GetManagerPtrFromContext(slot))
            MarkInstanceIDAsRootBeforeMarking(manager->GetInstanceID(), state);

    GarbageCollectorThreadState thread(state, followScriptReferences);
    if (followScriptReferences)
    {
        if (ScriptingClassPtr filter = EngineObjectScriptingClass())
            thread.SetLivenessHandle(scripting_liveness_calculation_begin(filter, int(std::max<size_t>(state.m_Objects.size(), 1)),
                                                                          RegisterFilteredObjectCallback, &thread,
                                                                          OnWorldStarted, OnWorldStopped));
        // The handle is still null when there is no filter class or the calculation could not
        // begin; the wrappers then decide.
        stats.scriptLivenessRan = thread.GetLivenessHandle() != nullptr;
        if (!stats.scriptLivenessRan)
        {
            // Nothing can tell which wrappers script memory still uses:
            // every object script code may hold is kept.
            for (size_t i = 0; i < state.m_Objects.size(); ++i)
                if (!state.m_Objects[i].IsMarked() && HasLiveWrapper(*state.m_Objects[i].object))
                {
                    state.MarkIndexAsRoot(uint32_t(i));
                    stats.wrappersWereRoots = true;
                }
        }
    }
    // Closes the root stack: with the count taken, whatever the callbacks and scans below mark
    // goes onto the local stack.
    state.m_RemainingRoots.store(int32_t(state.m_RootStack.size()));
    if (thread.GetLivenessHandle())
        OnWorldStopped();

    // The callbacks come before the first scan and report through the thread state. They must not
    // load objects, which the count check after marking would report.
    GlobalCallbacks::Get().garbageCollectSharedAssets.Invoke(thread);

    if (void* liveness = thread.GetLivenessHandle())
    {
        scripting_liveness_calculation_from_statics(liveness);
        const dynamic_array<uint32_t> links = CollectWrapperLinkHandles(state);
        scripting_liveness_calculation_from_handles(liveness, links.data(), int(links.size()));
    }
    // What the callbacks and the script statics marked went onto the local
    // stack; the root stack's roots follow.
    DrainLocalStack(thread);
    DrainRoots(thread);
    if (void* liveness = thread.GetLivenessHandle())
    {
        // The calculation reports its last batch when it ends: what that
        // batch marks still needs its own references scanned.
        OnWorldStarted();
        scripting_liveness_calculation_end(liveness);
        // Cleared before the drain, so that MarkDependencies scans serialized references and no
        // longer calls into the ended calculation.
        thread.SetLivenessHandle(nullptr);
        DrainLocalStack(thread);
    }
    stats.markObjectsMs = MillisecondsSince(phase);
    stats.rootsProcessed = thread.m_RootsProcessed;

    // An object loaded during marking is missing from the array, so it can neither be marked nor
    // deleted by this collection. The mismatch is logged and the collection goes on.
    if (int(Object::GetLoadedObjectCount()) != state.m_ObjectCountAtStart)
        ErrorString("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes.");

    // Deletion.
    phase = GetTimeSinceStartup();
    {
        dynamic_array<int32_t> doomed(kMemTempAlloc);
        for (const ObjectState& entry : state.m_Objects)
            if (!entry.IsMarked())
                doomed.push_back(entry.object->GetInstanceID());
        if (g_ManagedObjectHostCallback)
            for (int32_t id : doomed)
            {
                // Looked up afresh for each ID, so an object that is gone by now is skipped. The
                // hosts are told before the batch deletion starts, while the doomed objects can
                // still be read.
                Object* object = Object::IDToPointer(id);
                if (object && HasAttribute<ManagedObjectHostAttribute>(object->GetType()))
                    g_ManagedObjectHostCallback(*object);
            }
        stats.deleteListLength = int(doomed.size());
        BatchDeleteObjectInternal(doomed.data(), int(doomed.size()));
    }
    stats.deleteObjectsMs = MillisecondsSince(phase);
    stats.objectsAtEnd = int(Object::GetLoadedObjectCount());
    stats.totalMs = MillisecondsSince(start);
    g_LastStats = stats;

    // The count printed is the drop in loaded objects, which need not equal deleteListLength: 500
    // at the start and 460 at the end prints 40.
    printf_console("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n",
                   stats.objectsAtStart - stats.objectsAtEnd, stats.objectsAtEnd);
    printf_console("Total: %f ms (FindLiveObjects: %f ms CreateObjectMapping: %f ms MarkObjects: %f ms  DeleteObjects: %f ms)\n\n",
                   stats.totalMs, stats.findLiveObjectsMs, stats.createObjectMappingMs, stats.markObjectsMs,
                   stats.deleteObjectsMs);
}
