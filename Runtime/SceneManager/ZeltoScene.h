#pragma once
// ZeltoScene: one scene of the running engine: where it was loaded from, its
// loading state, its four level game managers, its root transforms and the
// objects of its file that are not in its hierarchy. Scripts see a scene as
// its handle, a number drawn from the object registry's run-time ID counter,
// so it never equals an instance ID.
//
// Ownership: reference counted. A scene starts with one reference, its
// creator's; the scene list, each load operation of the scene and the
// waiting-for-loading list each hold one. Whoever drops the count to 0
// destroys the scene and frees it under its memory label (Release). The
// scene owns none of its objects: roots, managers and non-hierarchy objects
// are kept as instance IDs and resolved when used, so a destroyed object
// never leaves a dangling pointer behind.
//
// Root list: the roots of every scene live in one side table keyed by the
// transform's instance ID (a doubly linked list per scene, oldest root
// first). A transform is in at most one root list. Transform::SetParent
// keeps the lists right (a scene object moved to the top level joins the
// scene it was in, one given a parent leaves its list) and a destroyed
// transform leaves its list; entries whose transform has died or gained a
// parent some other way are skipped and dropped when the list is walked.
//
// Threads: main thread, except that the loading thread replaces the
// non-hierarchy list while the scene is loading (the main thread reads it
// only after the load is done) and that references may be released on
// either thread.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class AwakeFromLoadQueue;
class GameObject;
class Transform;

class ZeltoScene
{
public:
    enum LoadingState : int32_t
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
        kUnloading = 3,
    };

    enum : int
    {
        kFirstLevelManagerSlot = 20,
        kLevelManagerCount = 4,
    };

    // Culling mask of a new scene, and of "no scene".
    static constexpr uint64_t kDefaultSceneCullingMask = 1ull << 63;

    // A new scene with a fresh handle (0 when the ID range is used up) and
    // one reference. Create with ZELTO_NEW(ZeltoScene, label)(label, ...).
    ZeltoScene(MemLabelId label, const core::string& path, const core::string& sharedAssetsPath, const ZeltoGUID& guid,
        int buildIndex);
    ZeltoScene(const ZeltoScene&) = delete;
    ZeltoScene& operator=(const ZeltoScene&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release unlinks the roots, destroys and frees the scene.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    int32_t GetHandle() const { return m_Handle; }
    const core::string& GetPath() const { return m_Path; }
    const core::string& GetName() const { return m_Name; }
    const core::string& GetSharedAssetsPath() const { return m_SharedAssetsPath; }
    const ZeltoGUID& GetGUID() const { return m_GUID; }
    int GetBuildIndex() const { return m_BuildIndex; }
    // The name is the last path component without its extension.
    void SetPathAndGUID(const core::string& path, const ZeltoGUID& guid);

    LoadingState GetLoadingState() const { return m_LoadingState; }
    void SetLoadingState(LoadingState state) { m_LoadingState = state; }
    bool IsLoaded() const { return m_LoadingState == kLoaded; }

    uint64_t GetSceneCullingMask() const { return m_SceneCullingMask; }
    void SetSceneCullingMask(uint64_t mask) { m_SceneCullingMask = mask; }
    int32_t GetPhysicsSceneHandle() const { return m_PhysicsSceneHandle; }
    int32_t GetPhysicsScene2DHandle() const { return m_PhysicsScene2DHandle; }

    // --- roots ---------------------------------------------------------------
    // Links the transform as the newest root of `scene`; nothing when it is
    // already in a root list.
    static void AddRootToScene(ZeltoScene& scene, Transform& transform);
    // Unlinks the transform if linked (the bool is not used).
    static void RemoveRootFromScene(Transform& transform, bool unused = false);
    // The same by instance ID, for a transform that may be gone.
    static void RemoveRootFromScene(int32_t transformID) { UnlinkRoot(transformID); }
    // The scene whose root list holds this transform or its root; null.
    static ZeltoScene* GetSceneOfTransform(const Transform& transform);
    // Unlinks every root; the transforms stay alive.
    void ClearRoots();
    // The live roots, oldest first (dead or parented entries are dropped).
    void GetRoots(dynamic_array<Transform*>& roots);
    // The oldest live root, or null.
    Transform* GetOldestRoot();
    size_t GetRootCount();
    // Moves every root of `source` to the end of this scene's list.
    void TakeRootsFrom(ZeltoScene& source);
    // Forgets every root entry of every scene (engine shutdown, tests).
    static void ResetRootTable();

    // --- level managers ------------------------------------------------------
    // The manager's instance ID for a slot 20-23 (0 when absent).
    int32_t GetLevelGameManagerID(int slot) const;
    // The manager of a slot, resolved; null when absent or gone.
    Object* GetLevelGameManager(int slot) const;
    // Takes the managers from the first group of the awake queue: per slot
    // the first object of exactly the slot's class; creates the missing ones.
    void ExtractLevelGameManagers(AwakeFromLoadQueue& queue);
    // All four created new.
    void CreateLevelGameManagers();
    void RegisterLevelGameManagersWithManagerContext();
    void UnloadLevelGameManagers();

    // --- objects outside the hierarchy --------------------------------------
    dynamic_array<int32_t>& GetNonHierarchyObjects() { return m_NonHierarchyObjects; }
    // Destroys each listed object that still resolves.
    void UnloadNonHierarchyObjects();

private:
    ~ZeltoScene();
    static void UnlinkRoot(int32_t transformID);

    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    int32_t m_Handle;
    core::string m_Path;
    core::string m_Name;
    core::string m_SharedAssetsPath;
    ZeltoGUID m_GUID;
    int32_t m_BuildIndex;
    LoadingState m_LoadingState;
    int32_t m_LevelGameManagers[kLevelManagerCount];
    // Root list: instance IDs of the oldest and newest root (0: empty).
    int32_t m_FirstRoot;
    int32_t m_LastRoot;
    size_t m_RootCount;
    uint64_t m_SceneCullingMask;
    int32_t m_PhysicsSceneHandle;
    int32_t m_PhysicsScene2DHandle;
    dynamic_array<int32_t> m_NonHierarchyObjects;
};
