#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectRegistryReserve.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    // The custom group of each runtime type index; written at start-up only.
    uint8_t s_CustomQueues[RTTI::kMaxRuntimeTypeCount];
    bool s_CustomQueuesInitialized = false;

    // Bases found by name: their classes arrive with their own modules.
    const Zelto::Type* s_TextureType = nullptr;
    const Zelto::Type* s_ColliderType = nullptr;
    const Zelto::Type* s_Collider2DType = nullptr;

    AwakeFromLoadQueue::ScriptExecutionOrderFunction s_ScriptExecutionOrder = nullptr;

    struct CustomQueueEntry
    {
        const char* className;
        int queue;
    };
    // In registration order.
    const CustomQueueEntry kCustomQueues[] = {
        { "Animator", 17 },
        { "GameObject", 1 },
        { "Material", 5 },
        { "Rigidbody", 11 },
        { "Shader", 4 },
        { "SortingGroup", 18 },
        { "Canvas", 8 },
        { "CompositeCollider2D", 12 },
        { "Grid", 9 },
        { "ParticleSystem", 15 },
        { "ParticleSystemForceField", 14 },
        { "Rigidbody2D", 11 },
        { "TerrainData", 6 },
        { "Tilemap", 10 },
        { "WindZone", 14 },
    };

    void ResetCustomQueues()
    {
        std::memset(s_CustomQueues, AwakeFromLoadQueue::kNoCustomQueue, sizeof(s_CustomQueues));
    }

    int ExecutionOrderOf(const AwakeFromLoadQueue::Item& item)
    {
        return s_ScriptExecutionOrder != nullptr ? s_ScriptExecutionOrder(item.instanceID, item.type) : 0;
    }

    bool SortItemByInstanceID(const AwakeFromLoadQueue::Item& a, const AwakeFromLoadQueue::Item& b)
    {
        return a.instanceID < b.instanceID;
    }

    bool SortBehaviourItemByExecutionOrderAndReverseInstanceID(const AwakeFromLoadQueue::Item& a,
        const AwakeFromLoadQueue::Item& b)
    {
        const int orderA = ExecutionOrderOf(a);
        const int orderB = ExecutionOrderOf(b);
        if (orderA != orderB)
            return orderA < orderB;
        return a.instanceID > b.instanceID;
    }

    // How far ahead a walk over the queued objects starts loading them: far
    // enough to cover a miss, near enough to stay in the cache.
    constexpr size_t kPrefetchDistance = 8;
}

Object* AwakeFromLoadQueue::Resolve(const Item& item) const
{
    if (item.object == nullptr)
        return nullptr;
    // Every item was registered under its ID and nothing has left the
    // registry since: the object is still the one the ID names.
    if (m_AllRegistered && Object::GetUnregisterCount() == m_UnregisterCountAtRegistration)
        return item.object;
    Object* object = Object::IDToPointer(item.instanceID);
    return object == item.object ? object : nullptr;
}

void AwakeFromLoadQueue::SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction function)
{
    s_ScriptExecutionOrder = function;
}

AwakeFromLoadQueue::AwakeFromLoadQueue(MemLabelId label)
{
    for (dynamic_array<Item>& items : m_ItemArrays)
        items.set_memory_label(label);
}

void AwakeFromLoadQueue::InitializeClass()
{
    ResetCustomQueues();
    for (const CustomQueueEntry& entry : kCustomQueues)
    {
        const Zelto::Type* type = Zelto::Type::FindTypeByName(entry.className);
        if (type != nullptr && type->GetRuntimeTypeIndex() < RTTI::kMaxRuntimeTypeCount)
            s_CustomQueues[type->GetRuntimeTypeIndex()] = uint8_t(entry.queue);
    }
    s_TextureType = Zelto::Type::FindTypeByName("Texture");
    s_ColliderType = Zelto::Type::FindTypeByName("Collider");
    s_Collider2DType = Zelto::Type::FindTypeByName("Collider2D");
    s_CustomQueuesInitialized = true;
}

void AwakeFromLoadQueue::CleanupClass()
{
    ResetCustomQueues();
    s_TextureType = s_ColliderType = s_Collider2DType = nullptr;
    s_CustomQueuesInitialized = false;
}

int AwakeFromLoadQueue::GetCustomQueue(const Zelto::Type* type)
{
    if (!s_CustomQueuesInitialized || type == nullptr || type->GetRuntimeTypeIndex() >= RTTI::kMaxRuntimeTypeCount)
        return kNoCustomQueue;
    return s_CustomQueues[type->GetRuntimeTypeIndex()];
}

int AwakeFromLoadQueue::DetermineQueueIndex(const Zelto::Type* type, const Object*)
{
    if (type == nullptr)
        return kAssetQueue;
    const int custom = GetCustomQueue(type);
    if (custom != kNoCustomQueue)
        return custom;
    if (type->IsDerivedFrom(TypeOf<Transform>()))
        return kTransformQueue;
    if (HasAttribute<ManagedObjectHostAttribute>(type))
        return kManagedObjectHostQueue;
    if (type->IsDerivedFrom(s_Collider2DType) || type->IsDerivedFrom(s_ColliderType))
        return kColliderQueue;
    if (type->IsDerivedFrom(TypeOf<Zelto::Component>()))
        return kComponentQueue;
    if (type->IsDerivedFrom(TypeOf<GameManager>()))
        return kManagersQueue;
    if (type->IsDerivedFrom(s_TextureType))
        return kTextureQueue;
    return kAssetQueue;
}

void AwakeFromLoadQueue::Reserve(size_t n)
{
    for (int i = 1; i < kMaxQueues; ++i)
        m_ItemArrays[i].reserve(n);
}

void AwakeFromLoadQueue::Add(Object& object, const TypeTree*, bool, AwakeFromLoadMode)
{
    const Zelto::Type* type = object.GetType();
    m_ItemArrays[DetermineQueueIndex(type, &object)].push_back(Item{ &object, object.GetInstanceID(), type });
    m_TransformLinksChecked = false;
    m_AllRegistered = false;
    ++m_ChangeCount;
}

size_t AwakeFromLoadQueue::GetItemCount() const
{
    size_t count = 0;
    for (const dynamic_array<Item>& items : m_ItemArrays)
        count += items.size();
    return count;
}

void AwakeFromLoadQueue::ForgetLinksTo(const Object& gone)
{
    for (dynamic_array<Item>& items : m_ItemArrays)
        for (const Item& item : items)
        {
            Object* object = item.object;
            if (object == nullptr || object == &gone)
                continue;
            if (object->Is<Transform>())
                static_cast<Transform*>(object)->ForgetLinksTo(gone);
            if (object->Is<GameObject>())
                static_cast<GameObject*>(object)->ForgetComponentEntriesTo(gone);
            else if (object->Is<Zelto::Component>())
                GameObject::ForgetOwnerLinkTo(*static_cast<Zelto::Component*>(object), gone);
        }
}

void AwakeFromLoadQueue::RegisterObjectInstanceIDs()
{
    ObjectCreationLock lock;
    ReserveObjectRegistryNoLock(GetItemCount());
    // Objects refused registration, freed once no queued object names them.
    dynamic_array<Object*> refused(kMemTempAlloc);
    bool allRegistered = true;
    for (dynamic_array<Item>& items : m_ItemArrays)
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (i + kPrefetchDistance < items.size())
            {
                const Item& ahead = items[i + kPrefetchDistance];
                Object::PrefetchRegistration(ahead.object, ahead.instanceID, ahead.type);
            }
            // An object registered already under its ID registers again as a
            // no-op; one whose ID another object holds is refused.
            Item& item = items[i];
            if (item.object == nullptr)
                continue;
            if (!Object::RegisterInstanceIDNoLock(item.object))
            {
                refused.push_back(item.object);
                item.object = nullptr;
                continue;
            }
            allRegistered = allRegistered && item.object->GetInstanceID() == item.instanceID;
        }
    // A refused object was read with the others: their links (a transform's
    // father and children, a game object's components, a component's owner)
    // may name it. They let go of it before it is freed.
    for (Object* gone : refused)
        ForgetLinksTo(*gone);
    for (Object* gone : refused)
        delete_object_internal_step2(gone);
    m_AllRegistered = allRegistered;
    m_UnregisterCountAtRegistration = Object::GetUnregisterCount();
}

void AwakeFromLoadQueue::InvokePersistentManagerAwake(Item* items, size_t count, AwakeFromLoadMode mode) const
{
    if (mode == kPersistentManagerAwakeFromLoadMode)
    {
        // The group's activity is known only once all of it is loaded.
        for (size_t i = 0; i < count; ++i)
        {
            if (i + kPrefetchDistance < count)
                __builtin_prefetch(items[i + kPrefetchDistance].object, 1);
            if (Object* object = Resolve(items[i]))
                if (object->Is<GameObject>())
                    static_cast<GameObject*>(object)->MarkActiveStateUnknown();
        }
    }
    InvokeAwakeFromLoad(items, count, mode);
}

void AwakeFromLoadQueue::InvokeAwakeFromLoad(Item* items, size_t count, AwakeFromLoadMode mode) const
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kPrefetchDistance < count)
            __builtin_prefetch(items[i + kPrefetchDistance].object, 1);
        if (Object* object = Resolve(items[i]))
            object->AwakeFromLoad(mode);
    }
}

namespace
{
    // Cycles broken, then every father and children list made to agree.
    void RepairTransformLinks(dynamic_array<Transform*>& transforms)
    {
        Transform::BreakParentCycles(transforms.data(), transforms.size());
        for (Transform* transform : transforms)
            transform->RepairSerializedValuesAndLinks();
    }
}

bool AwakeFromLoadQueue::CheckTransformLinksBeforeRegistration()
{
    TransformLinkCheck check(*this, kMemTempAlloc);
    while (!check.Step())
    {
    }
    return check.Succeeded();
}

AwakeFromLoadQueue::TransformLinkCheck::TransformLinkCheck(AwakeFromLoadQueue& queue, MemLabelId label)
    : m_Queue(queue)
    , m_QueueChangeCount(queue.m_ChangeCount)
    , m_Transforms(label)
    , m_Queued(label)
    , m_Cycles(label)
{
    const size_t count = queue.m_ItemArrays[kTransformQueue].size();
    m_Transforms.reserve(count);
    if (count <= UINT32_MAX)
    {
        m_Queued.reserve(uint32_t(count));
        m_Cycles.Reserve(count);
    }
}

bool AwakeFromLoadQueue::TransformLinkCheck::LinksStayInQueue(const Transform& transform) const
{
    if (transform.GetParent() != nullptr && m_Queued.find(transform.GetParent()) == m_Queued.end())
        return false;
    for (const Transform* child : transform.GetChildren())
        if (child != nullptr && m_Queued.find(child) == m_Queued.end())
            return false;
    return true;
}

void AwakeFromLoadQueue::TransformLinkCheck::Finish(bool succeeded)
{
    m_Stage = kFinished;
    m_Succeeded = succeeded;
    if (succeeded)
        m_Queue.m_TransformLinksChecked = true;
    m_Transforms.clear_dealloc();
    m_Queued.clear_dealloc();
}

bool AwakeFromLoadQueue::TransformLinkCheck::Step()
{
    if (m_Stage == kFinished)
        return true;
    if (m_Queue.m_ChangeCount != m_QueueChangeCount)
    {
        Finish(false);
        return true;
    }
    // Until one transform's share is done (an empty stage moves on).
    for (;;)
    {
        switch (m_Stage)
        {
            case kGather:
            {
                const dynamic_array<Item>& items = m_Queue.m_ItemArrays[kTransformQueue];
                if (m_Next == items.size())
                    break;
                if (Transform* transform = static_cast<Transform*>(items[m_Next++].object))
                {
                    m_Transforms.push_back(transform);
                    m_Queued.insert(transform);
                }
                return false;
            }
            case kTestLinks:
                if (m_Next == m_Transforms.size())
                    break;
                if (!LinksStayInQueue(*m_Transforms[m_Next++]))
                {
                    Finish(false);
                    return true;
                }
                return false;
            case kBreakCycles:
            case kRepair:
            {
                if (m_Next == m_Transforms.size())
                    break;
                // Messages are forbidden while links are mended, as in
                // CheckConsistency.
                const uint32_t previous = SetExecutionRestrictions(kDisableSendMessage);
                Transform& transform = *m_Transforms[m_Next++];
                if (m_Stage == kBreakCycles)
                    m_Cycles.Walk(transform);
                else
                    transform.RepairSerializedValuesAndLinks();
                SetExecutionRestrictions(previous);
                return false;
            }
            case kFinished:
                return true;
        }
        // The stage is over: the next one starts from its first transform.
        m_Next = 0;
        m_Stage = Stage(m_Stage + 1);
        if (m_Stage == kFinished)
        {
            Finish(true);
            return true;
        }
    }
}

void AwakeFromLoadQueue::CheckConsistency()
{
    const uint32_t previous = SetExecutionRestrictions(kDisableSendMessage);
    // The links between transforms first, all of them, so that no other
    // repair (a component put back on its game object is awoken at once)
    // builds a hierarchy over links still damaged.
    if (!m_TransformLinksChecked)
    {
        dynamic_array<Transform*> transforms(kMemTempAlloc);
        transforms.reserve(m_ItemArrays[kTransformQueue].size());
        for (const Item& item : m_ItemArrays[kTransformQueue])
            if (Object* object = Resolve(item))
                transforms.push_back(static_cast<Transform*>(object));
        RepairTransformLinks(transforms);
    }
    // Then every object's own check, group by group, game objects last: a
    // component their lists dropped but that still names its game object
    // is put back on it first, so that a game object's own repair sees every
    // transform it ends up with (and merges two into one) instead of adding
    // one of its own beside a transform that comes back later.
    // A plain transform's own repair is the link repair just done (nothing
    // in between touches transform links): only its component part is left.
    const Zelto::Type* plainTransform = TypeOf<Transform>();
    for (int i = 0; i < kMaxQueues; ++i)
    {
        if (i == kGameObjectQueue)
            continue;
        const dynamic_array<Item>& items = m_ItemArrays[i];
        for (size_t k = 0; k < items.size(); ++k)
        {
            if (k + kPrefetchDistance < items.size())
                __builtin_prefetch(items[k + kPrefetchDistance].object);
            if (Object* object = Resolve(items[k]))
            {
                if (items[k].type == plainTransform)
                    static_cast<Transform*>(object)->Zelto::Component::CheckConsistency();
                else
                    object->CheckConsistency();
            }
        }
    }
    const dynamic_array<Item>& gameObjects = m_ItemArrays[kGameObjectQueue];
    for (size_t k = 0; k < gameObjects.size(); ++k)
    {
        if (k + kPrefetchDistance < gameObjects.size())
            __builtin_prefetch(gameObjects[k + kPrefetchDistance].object);
        if (Object* object = Resolve(gameObjects[k]))
            object->CheckConsistency();
    }
    SetExecutionRestrictions(previous);
}

void AwakeFromLoadQueue::PersistentManagerAwakeFromLoad()
{
    CheckConsistency();
    for (int i = 0; i < kMaxQueues; ++i)
    {
        if (i != kManagedObjectHostQueue)
        {
            PersistentManagerAwakeFromLoad(i, kPersistentManagerAwakeFromLoadMode);
            continue;
        }
        // Freshly loaded behaviours wake as they will update: by execution
        // order, higher instance IDs first among equals.
        dynamic_array<Item>& items = m_ItemArrays[i];
        std::sort(items.begin(), items.end(), SortBehaviourItemByExecutionOrderAndReverseInstanceID);
        InvokePersistentManagerAwake(items.data(), items.size(), kPersistentManagerAwakeFromLoadMode);
    }
}

void AwakeFromLoadQueue::PersistentManagerAwakeFromLoad(int queueIndex, AwakeFromLoadMode mode)
{
    if (queueIndex < 0 || queueIndex >= kMaxQueues)
        return;
    dynamic_array<Item>& items = m_ItemArrays[queueIndex];
    std::sort(items.begin(), items.end(), SortItemByInstanceID);
    uint32_t previous = 0;
    if (queueIndex == kGameObjectQueue)
        previous = SetExecutionRestrictions(kDisableSendMessage);
    InvokePersistentManagerAwake(items.data(), items.size(), mode);
    if (queueIndex == kGameObjectQueue)
        SetExecutionRestrictions(previous);
}

void AwakeFromLoadQueue::AwakeFromLoad(AwakeFromLoadMode mode, bool)
{
    for (int i = 0; i < kMaxQueues; ++i)
    {
        dynamic_array<Item>& items = m_ItemArrays[i];
        if (i == kManagedObjectHostQueue)
            std::sort(items.begin(), items.end(), SortBehaviourItemByExecutionOrderAndReverseInstanceID);
        InvokeAwakeFromLoad(items.data(), items.size(), mode);
    }
}

void AwakeFromLoadQueue::PersistentManagerAwakeSingleObject(Object& object, AwakeFromLoadMode mode)
{
    object.AwakeFromLoad(mode);
}

void AwakeFromLoadQueue::EnsureTransformHierarchiesExist()
{
    for (const Item& item : m_ItemArrays[kTransformQueue])
        if (Object* object = Resolve(item))
        {
            Transform* transform = static_cast<Transform*>(object);
            if (!transform->HasHierarchy())
                transform->RebuildTransformHierarchy();
        }
}

void AwakeFromLoadQueue::Clear()
{
    ++m_ChangeCount;
    m_TransformLinksChecked = false;
    m_AllRegistered = false;
    for (dynamic_array<Item>& items : m_ItemArrays)
        items.clear_dealloc();
}
