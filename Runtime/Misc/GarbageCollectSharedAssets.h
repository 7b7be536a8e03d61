#pragma once
// Unused-asset collection: frees the loaded objects nothing refers to any
// more.
//
// A collection takes every registered object, marks what is reachable from
// the roots and deletes the rest through the batch deleter (the first
// deletion step on the calling thread, the second on "BatchDeleteObjects").
// Roots are: every non-persistent component (scene objects), the global
// game managers, objects whose hide flags hold kDontUnloadUnusedAsset,
// whatever the registered marking callbacks mark (the scene manager's level
// managers, tracked assets), and, when script references are followed,
// every engine object script memory refers to. Non-persistent game objects
// and transforms are never collected.
//
// Script references: the script runtime's liveness calculation reports the
// wrappers reachable from static fields, from the collector's own roots
// (handles held by native code, fresh allocations of running script code)
// and from the script instances of marked scripted objects; the engine
// object behind each reported wrapper is marked. The handles by which engine
// objects keep their own wrappers are left out, or every object script code
// ever touched would stay loaded. When no liveness calculation can run
// (script runtime down, no engine-object script class) yet wrappers exist,
// every object with a live wrapper counts as a root instead, so nothing
// script code still holds is ever freed.
//
// Threads: main thread only. A process-wide mutex serialises collections.
// A collection never loads an object: references are resolved through the
// collection's own mapping of the objects registered when it began.
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;
class GarbageCollectorState;

// Collects. followScriptReferences: keep what script memory refers to;
// nonPersistentAreRoots: every object that belongs to no file is a root.
void GarbageCollectSharedAssets(bool followScriptReferences, bool nonPersistentAreRoots);

// What one collection did, for tests and the console line.
struct GarbageCollectSharedAssetsStats
{
    int objectsAtStart = 0;
    int objectsAtEnd = 0;
    int deleteListLength = 0;
    int rootsProcessed = 0;
    bool scriptLivenessRan = false;
    // Script references were followed by treating every object with a live
    // wrapper as a root (no liveness calculation was possible).
    bool wrappersWereRoots = false;
    double totalMs = 0, findLiveObjectsMs = 0, createObjectMappingMs = 0, markObjectsMs = 0, deleteObjectsMs = 0;
};
const GarbageCollectSharedAssetsStats& GetLastGarbageCollectSharedAssetsStats();

// The marking state one marking thread works with; dependency markers (the
// objects' own MarkDependencies functions, the global marking callbacks)
// receive it and report references through MarkInstanceIDAsRoot or
// MarkObjectAsRoot.
class GarbageCollectorThreadState
{
public:
    GarbageCollectorThreadState(GarbageCollectorState& state, bool followScriptReferences);
    ~GarbageCollectorThreadState();
    GarbageCollectorThreadState(const GarbageCollectorThreadState&) = delete;
    GarbageCollectorThreadState& operator=(const GarbageCollectorThreadState&) = delete;

    GarbageCollectorState& GetState() const { return *m_State; }
    // The script runtime's liveness calculation; null when none runs.
    void* GetLivenessHandle() const { return m_LivenessHandle; }
    void SetLivenessHandle(void* handle) { m_LivenessHandle = handle; }
    bool FollowsScriptReferences() const { return m_FollowScriptReferences; }

    // Marking state, used by the collection itself.
    dynamic_array<uint32_t>& GetLocalStack() { return m_LocalStack; }
    int m_RootsProcessed = 0;

private:
    void* m_LivenessHandle = nullptr;
    GarbageCollectorState* m_State;
    dynamic_array<uint32_t> m_LocalStack;
    bool m_FollowScriptReferences;
};

// Marks the object of the ID (0, unknown and already marked IDs are
// ignored); its own references are scanned later.
void MarkInstanceIDAsRoot(int32_t instanceID, GarbageCollectorThreadState& thread);
void MarkObjectAsRoot(const Object& object, GarbageCollectorThreadState& thread);

// Tells the script-side host of an object, whose type has the
// managed-object-host attribute, that the collection is about to destroy it.
// Installed by the system that gives such objects their script hosts; null
// (the default) tells nobody.
using ManagedObjectHostWillBeDestroyed = void (*)(Object& object);
void SetManagedObjectHostWillBeDestroyedCallback(ManagedObjectHostWillBeDestroyed callback);
