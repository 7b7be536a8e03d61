/*
 * Keeps each scene's reference count, root transforms and level managers. Root links for all
 * scenes share one static table keyed by transform ID, while a scene stores just the first ID, the
 * last ID and a count, so linking and unlinking must update both sides together. Objects are held
 * as instance IDs and looked up when needed, and the root walks use that lookup to drop stale
 * entries. Level managers are taken from a load queue or produced here, then registered with the
 * manager context by a separate call.
 */
#include "Runtime/SceneManager/ZeltoScene.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Transform/Transform.h"

namespace
{
    // One root entry: its scene and its neighbours in that scene's list.
    struct RootNode
    {
        // Not a counted reference. The scene's destructor unlinks its roots so that no entry keeps
        // a pointer to a freed scene.
        ZeltoScene* scene;
        // ID 0 marks the end of the list in either direction.
        int32_t previous;
        int32_t next;
    };

    core::hash_map<int32_t, RootNode>& RootTable()
    {
        static core::hash_map<int32_t, RootNode> s_Table(kMemSceneManager);
        return s_Table;
    }

    core::string NameFromPath(const core::string& path)
    {
        size_t start = path.rfind('/');
        start = start == core::string::npos ? 0 : start + 1;
        size_t end = path.rfind('.');
        // A dot inside a folder name is not an extension: for "v1.2/Main" the dot is at 2 and
        // start is 5, so the name runs to the end and gives "Main". "Levels/Main.scene" has start
        // 7 and end 11, also "Main".
        if (end == core::string::npos || end < start)
            end = path.size();
        return core::string(path.c_str() + start, end - start);
    }
}

ZeltoScene::ZeltoScene(MemLabelId label, const core::string& path, const core::string& sharedAssetsPath, const ZeltoGUID& guid,
    int buildIndex)
    : m_Label(label)
    , m_RefCount(1)
    , m_Handle(AllocateNextLowestInstanceID())
    , m_Path(kMemSceneManager)
    , m_Name(kMemSceneManager)
    , m_SharedAssetsPath(sharedAssetsPath)
    , m_BuildIndex(buildIndex)
    , m_LoadingState(kNotLoaded)
    , m_LevelGameManagers{ 0, 0, 0, 0 }
    , m_FirstRoot(0)
    , m_LastRoot(0)
    , m_RootCount(0)
    , m_SceneCullingMask(kDefaultSceneCullingMask)
    , m_PhysicsSceneHandle(0)
    , m_PhysicsScene2DHandle(0)
    , m_NonHierarchyObjects(kMemSceneManager)
{
    SetPathAndGUID(path, guid);
}

ZeltoScene::~ZeltoScene()
{
    ClearRoots();
}

void ZeltoScene::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
    // reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Everything other holders wrote before their release is visible here.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Copied first because the member is gone once the destructor has run, and the free still
    // needs the label.
    const MemLabelId label = m_Label;
    this->~ZeltoScene();
    free_alloc_internal(this, label, __FILE__, __LINE__);
}

void ZeltoScene::SetPathAndGUID(const core::string& path, const ZeltoGUID& guid)
{
    m_Path = path;
    m_Name = NameFromPath(path);
    m_GUID = guid;
}

// --- roots -------------------------------------------------------------------

void ZeltoScene::AddRootToScene(ZeltoScene& scene, Transform& transform)
{
    const int32_t id = transform.GetInstanceID();
    // A transform linked in another scene is also left where it is, so moving one means unlinking
    // it first.
    if (id == 0 || RootTable().find(id) != RootTable().end())
        return;
    RootTable().insert(id, RootNode{ &scene, scene.m_LastRoot, 0 });
    if (scene.m_LastRoot != 0)
        RootTable().find(scene.m_LastRoot)->second.next = id;
    else
        scene.m_FirstRoot = id;
    scene.m_LastRoot = id;
    ++scene.m_RootCount;
}

void ZeltoScene::UnlinkRoot(int32_t id)
{
    auto found = RootTable().find(id);
    if (found == RootTable().end())
        return;
    // Copied because erasing the entry ends its lifetime. Unlinking 9 from 5, 9, 12 sets the next
    // of 5 to 12 and the previous of 12 to 5; the scene's ends change only if 9 was one of them.
    const RootNode node = found->second;
    RootTable().erase(found);
    if (node.previous != 0)
        RootTable().find(node.previous)->second.next = node.next;
    if (node.next != 0)
        RootTable().find(node.next)->second.previous = node.previous;
    ZeltoScene& scene = *node.scene;
    if (scene.m_FirstRoot == id)
        scene.m_FirstRoot = node.next;
    if (scene.m_LastRoot == id)
        scene.m_LastRoot = node.previous;
    --scene.m_RootCount;
}

void ZeltoScene::RemoveRootFromScene(Transform& transform, bool)
{
    UnlinkRoot(transform.GetInstanceID());
}

ZeltoScene* ZeltoScene::GetSceneOfTransform(const Transform& transform)
{
    // Only top-level transforms have table entries, so a child is looked up through its topmost
    // parent.
    const Transform* node = &transform;
    while (node->GetParent() != nullptr)
        node = node->GetParent();
    auto found = RootTable().find(node->GetInstanceID());
    return found != RootTable().end() ? found->second.scene : nullptr;
}

void ZeltoScene::ClearRoots()
{
    // Each unlink moves m_FirstRoot on to the following entry.
    while (m_FirstRoot != 0)
        UnlinkRoot(m_FirstRoot);
}

Transform* ZeltoScene::GetOldestRoot()
{
    while (m_FirstRoot != 0)
    {
        Transform* transform = dynamic_cast<Transform*>(Object::IDToPointer(m_FirstRoot));
        if (transform != nullptr && transform->GetParent() == nullptr)
            return transform;
        // Died or was parented without telling the scene.
        UnlinkRoot(m_FirstRoot);
    }
    return nullptr;
}

void ZeltoScene::GetRoots(dynamic_array<Transform*>& roots)
{
    int32_t id = m_FirstRoot;
    while (id != 0)
    {
        // Read before the entry can be unlinked, which erases it together with its link.
        const int32_t next = RootTable().find(id)->second.next;
        Transform* transform = dynamic_cast<Transform*>(Object::IDToPointer(id));
        if (transform != nullptr && transform->GetParent() == nullptr)
            roots.push_back(transform);
        else
            UnlinkRoot(id);
        id = next;
    }
}

size_t ZeltoScene::GetRootCount()
{
    dynamic_array<Transform*> roots(kMemTempAlloc);
    // Called for its side effect: stale entries are unlinked, which brings m_RootCount down to the
    // live roots.
    GetRoots(roots);
    return m_RootCount;
}

void ZeltoScene::TakeRootsFrom(ZeltoScene& source)
{
    if (&source == this)
        return;
    dynamic_array<Transform*> roots(kMemTempAlloc);
    source.GetRoots(roots);
    // Must come before the adds, since AddRootToScene ignores a transform that is still linked.
    // The collected array keeps the oldest-first order.
    source.ClearRoots();
    for (Transform* root : roots)
        AddRootToScene(*this, *root);
}

void ZeltoScene::ResetRootTable()
{
    RootTable().clear();
}

// --- level managers -----------------------------------------------------------

int32_t ZeltoScene::GetLevelGameManagerID(int slot) const
{
    // Slots 20 to 23 map to array indices 0 to 3; slot 22 reads index 2.
    if (slot < kFirstLevelManagerSlot || slot >= kFirstLevelManagerSlot + kLevelManagerCount)
        return 0;
    return m_LevelGameManagers[slot - kFirstLevelManagerSlot];
}

Object* ZeltoScene::GetLevelGameManager(int slot) const
{
    const int32_t id = GetLevelGameManagerID(slot);
    return id != 0 ? Object::IDToPointer(id) : nullptr;
}

void ZeltoScene::ExtractLevelGameManagers(AwakeFromLoadQueue& queue)
{
    // Only forgets the old IDs; the managers behind them are not destroyed here.
    for (int32_t& id : m_LevelGameManagers)
        id = 0;
    const ManagerContext& context = GetManagerContext();
    const dynamic_array<AwakeFromLoadQueue::Item>& managers = queue.GetItems(AwakeFromLoadQueue::kManagersQueue);
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        const Zelto::Type* type = context.m_ManagerClasses[kFirstLevelManagerSlot + i];
        if (type == nullptr)
            continue;
        for (const AwakeFromLoadQueue::Item& item : managers)
        {
            // Exact class match: an object of a derived class does not fill the slot.
            if (item.type != type)
                continue;
            // The first match stays in the slot. The check resolves the ID, so an entry whose
            // object is gone does not block a later one.
            if (GetLevelGameManager(kFirstLevelManagerSlot + i) != nullptr)
            {
                ErrorStringMsg("Multiple managers are loaded of type: %s", type->GetName());
                continue;
            }
            m_LevelGameManagers[i] = item.object != nullptr && item.object->Is<LevelGameManager>() ? item.instanceID : 0;
        }
        // Reached with an empty slot when the queue had no usable match. An abstract class cannot
        // be instantiated, so its slot stays 0.
        if (GetLevelGameManager(kFirstLevelManagerSlot + i) != nullptr || type->IsAbstract())
            continue;
        Object* manager = Object::Produce(type, type, 0, kMemBaseObject, kObjectCreationDefault);
        if (manager == nullptr)
            continue;
        manager->Reset();
        manager->AwakeFromLoad(kDefaultAwakeFromLoad);
        manager->SetName(type->GetName());
        m_LevelGameManagers[i] = manager->GetInstanceID();
    }
}

void ZeltoScene::CreateLevelGameManagers()
{
    // With no items to match, every slot goes straight to the creation step.
    AwakeFromLoadQueue empty(kMemTempAlloc);
    ExtractLevelGameManagers(empty);
}

void ZeltoScene::RegisterLevelGameManagersWithManagerContext()
{
    // A slot without a live manager is skipped, leaving the context's pointer for it as it was.
    for (int i = 0; i < kLevelManagerCount; ++i)
        if (Object* manager = GetLevelGameManager(kFirstLevelManagerSlot + i))
            SetManagerPtrInContext(kFirstLevelManagerSlot + i, manager);
}

void ZeltoScene::UnloadLevelGameManagers()
{
    for (int i = 0; i < kLevelManagerCount; ++i)
    {
        if (Object* manager = GetLevelGameManager(kFirstLevelManagerSlot + i))
            DestroySingleObject(manager);
        m_LevelGameManagers[i] = 0;
    }
}

void ZeltoScene::UnloadNonHierarchyObjects()
{
    // Resolving each ID just before use skips objects that are already gone, including any
    // destroyed earlier in this loop. The list itself keeps its IDs.
    for (int32_t id : m_NonHierarchyObjects)
        if (Object* object = Object::IDToPointer(id))
            DestroySingleObject(object);
}
