#pragma once
// Objects loaded together are awoken in a fixed class order: managers before
// game objects, game objects before transforms, assets before components,
// script-hosting objects last; within a group in a deterministic order. The
// queue sorts loaded objects into 21 ordered groups and runs the awake
// calls:
//
//   0 game managers, 1 game objects, 2 transforms, 3 textures, 4 shaders,
//   5 materials, 6 terrain data, 7 other assets, 8 canvases, 9 grids,
//   10 tilemaps, 11 rigid bodies, 12 composite colliders, 13 colliders,
//   14 force fields and wind zones, 15 particle systems, 16 other
//   components, 17 animators, 18 sorting groups, 19 unused,
//   20 script-hosting objects.
//
// A few classes have a custom group, registered once by InitializeClass for
// that exact class (not its descendants); classes this build lacks are
// skipped. Everything else falls into a group by what it derives from.
//
// Every call into a queued object goes through its instance ID: an item
// whose ID no longer resolves to that object when it is awoken is skipped.
//
// Threads: main thread, except that the persistent manager fills a queue
// under its integration lock. RegisterObjectInstanceIDs takes the
// object-creation mutex. The queue owns only its arrays, not the objects.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class TypeTree;

class AwakeFromLoadQueue
{
public:
    enum : int
    {
        kMaxQueues = 21,
        // In the custom-queue table: the type has no custom group.
        kNoCustomQueue = 21,
        kManagersQueue = 0,
        kGameObjectQueue = 1,
        kTransformQueue = 2,
        kTextureQueue = 3,
        kAssetQueue = 7,
        kColliderQueue = 13,
        kComponentQueue = 16,
        kManagedObjectHostQueue = 20,
    };

    struct Item
    {
        Object* object;
        int32_t instanceID;
        const Zelto::Type* type;
    };

    // The script side's execution order of a script-hosting object (for any
    // other object, the type's default order). Until one is installed every
    // order is the default, 0.
    typedef int (*ScriptExecutionOrderFunction)(int32_t instanceID, const Zelto::Type* type);
    static void SetScriptExecutionOrderFunction(ScriptExecutionOrderFunction function);

    explicit AwakeFromLoadQueue(MemLabelId label);
    AwakeFromLoadQueue(const AwakeFromLoadQueue&) = delete;
    AwakeFromLoadQueue& operator=(const AwakeFromLoadQueue&) = delete;

    // Registers the custom groups (engine start-up, after the classes are
    // numbered); CleanupClass forgets them.
    static void InitializeClass();
    static void CleanupClass();
    // The custom group of exactly this type, or kNoCustomQueue.
    static int GetCustomQueue(const Zelto::Type* type);
    static int DetermineQueueIndex(const Zelto::Type* type, const Object* object);

    // Room for n items in each of the groups 1 ... 20.
    void Reserve(size_t n);
    // Files the object (its ID and type now) into its group; the layout,
    // flag and mode are not kept.
    void Add(Object& object, const TypeTree* oldType = nullptr, bool threaded = false,
        AwakeFromLoadMode mode = kDefaultAwakeFromLoad);
    // Under the object-creation mutex, enters every item's object into the
    // object registry, group by group. An object whose ID is taken by
    // another object stays unregistered and, never having been reachable,
    // is freed and dropped from the queue: first every queued object that
    // names it (a transform's father or child, a game object's component, a
    // component's owner) lets go of it.
    void RegisterObjectInstanceIDs();
    // The item's object when its ID still resolves to it, else null. After
    // RegisterObjectInstanceIDs, and as long as no object has left the
    // registry since, that needs no registry look-up.
    Object* Resolve(const Item& item) const;

    // The load-time repair of every queued object that is still alive, with
    // messages forbidden: father cycles among the queued transforms broken
    // and their links made to agree, then each object's CheckConsistency (a
    // plain transform's component part only: its own is that link repair) in
    // group order, game objects last (after their components have been put
    // back on them). Whatever links a damaged file held, the hierarchies the
    // awake calls then build are trees.
    void CheckConsistency();
    // The transform part of that repair done ahead, before registration, by
    // the queue's owner while no other code can reach the queued objects (a
    // scene load's objects between its read and its completion): then
    // CheckConsistency skips it. Only when every father and child of a
    // queued transform is queued itself: mending a link to any other
    // transform would change an object others can see before the load
    // completes, so such a queue is left to CheckConsistency whole. Returns
    // whether the part was done; adding an item undoes it.
    bool CheckTransformLinksBeforeRegistration();

    // CheckTransformLinksBeforeRegistration in pieces, for an owner that
    // spreads it over several main-thread steps. Each Step does one
    // transform's share of one stage (gathering the queued transforms,
    // testing that their links stay inside the queue, walking their father
    // links for cycles, repairing their links) and returns true once the
    // check is over; Succeeded then says whether the transform part was
    // done (a link leading out of the queue stops the check before anything
    // is changed). Between two steps the queued objects must stay out of
    // every other code's reach, as for the whole check. An item added to or
    // a Clear of the queue meanwhile ends the check unsucceeded, leaving
    // the transform part to CheckConsistency (whose repair is the same and
    // mends what a partial one left). Memory under `label`; the queue must
    // outlive the check.
    class TransformLinkCheck
    {
    public:
        TransformLinkCheck(AwakeFromLoadQueue& queue, MemLabelId label);
        TransformLinkCheck(const TransformLinkCheck&) = delete;
        TransformLinkCheck& operator=(const TransformLinkCheck&) = delete;

        bool Step();
        bool IsFinished() const { return m_Stage == kFinished; }
        bool Succeeded() const { return m_Succeeded; }

    private:
        enum Stage { kGather, kTestLinks, kBreakCycles, kRepair, kFinished };
        // Ends the check; a success marks the queue's transform part done.
        void Finish(bool succeeded);
        bool LinksStayInQueue(const Transform& transform) const;

        AwakeFromLoadQueue& m_Queue;
        uint32_t m_QueueChangeCount;
        Stage m_Stage = kGather;
        size_t m_Next = 0;
        bool m_Succeeded = false;
        dynamic_array<Transform*> m_Transforms;
        core::hash_set<const Transform*> m_Queued;
        Transform::ParentCycleBreaker m_Cycles;
    };
    // The repair above, then every group in order, awoken with the
    // persistent manager's mode: each sorted by ascending instance ID, except
    // the script-hosting group, which wakes by execution order (higher
    // instance IDs first on ties); game objects awake with messages
    // forbidden.
    void PersistentManagerAwakeFromLoad();
    void PersistentManagerAwakeFromLoad(int queueIndex, AwakeFromLoadMode mode);
    // Every group in insertion order, except the script-hosting group,
    // which runs by execution order, higher instance IDs first on ties.
    void AwakeFromLoad(AwakeFromLoadMode mode, bool flag = false);
    static void PersistentManagerAwakeSingleObject(Object& object, AwakeFromLoadMode mode);
    // Gives every queued transform that has no hierarchy record one.
    void EnsureTransformHierarchiesExist();

    void Clear();
    const dynamic_array<Item>& GetItems(int queueIndex) const { return m_ItemArrays[queueIndex]; }
    size_t GetItemCount() const;

private:
    // Every queued object's link to `gone` cleared.
    void ForgetLinksTo(const Object& gone);
    void InvokePersistentManagerAwake(Item* items, size_t count, AwakeFromLoadMode mode) const;
    void InvokeAwakeFromLoad(Item* items, size_t count, AwakeFromLoadMode mode) const;

    dynamic_array<Item> m_ItemArrays[kMaxQueues];
    // CheckTransformLinksBeforeRegistration did the transform part.
    bool m_TransformLinksChecked = false;
    // Advanced by every Add and Clear, so that a TransformLinkCheck spread
    // over several steps notices a queue changed under it.
    uint32_t m_ChangeCount = 0;
    // RegisterObjectInstanceIDs registered every remaining item under its
    // ID (nothing added since), when the registry had seen this many
    // unregistrations.
    bool m_AllRegistered = false;
    uint32_t m_UnregisterCountAtRegistration = 0;
};
