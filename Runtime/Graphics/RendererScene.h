#pragma once
// RendererScene: the one registry of every renderer that may be drawn: a
// dense array of scene nodes with parallel arrays of world bounds and
// visibility states. A renderer knows its index as its scene handle.
// Culling reads the arrays directly; the renderer update writes the bounds.
//
// Locking: while the add/remove lock is raised (culling callbacks, the
// visibility notifications, SetPreventAddRemoveRenderer) additions and
// removals are deferred: a removed node stays in place with SceneNode::
// kRemoved set (culling and notifications skip it) and additions wait in a
// list; ApplyPendingAddRemoveNodes performs them once the lock is down.
// Removing a node moves the last node into its place (O(1)); a waiting node
// moved this way is never dereferenced (its renderer may be destroyed), and
// its pending removal follows it.
//
// Visibility: each culled view marks its visible nodes (UpdateVisibility)
// and the renderers seen for the first time this frame get
// "OnBecameVisible" once, however many views see them; the once-a-frame
// pass (NotifyInvisible) sends "OnBecameInvisible" to renderers no view saw
// this frame after being seen the frame before. UpdateVisibility visits only
// the view's visible nodes, never the whole scene.
//
// Occlusion: no occlusion kit is registered in this system, so the scene has
// no static part (GetStaticObjectCount is 0) and InitializeUmbra only clears.
//
// Threads: main thread. Jobs read the arrays while the main thread waits.
// Ownership: the scene points at renderers; it owns none.
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/Graphics/SceneNode.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Renderer;

class RendererScene
{
public:
    // Visibility state bits.
    enum : uint8_t
    {
        kVisibleThisFrame = 1,
        kVisibleLastFrame = 2,
        kBecameVisibleSent = 4,
    };

    struct PendingAddInfo
    {
        Renderer* renderer;  // null: cancelled
        bool plainAddition;  // false: its old node waits for removal
    };

    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // The new handle, or -1 when the addition was deferred.
    int AddRenderer(Renderer* renderer);
    int AddRendererInternal(Renderer* renderer, uint32_t layer);
    // Removes (or, locked, defers) the node; returns its renderer (null for
    // a node already waiting for removal, whose renderer may be gone, and
    // for an invalid handle, logged as "Invalid SceneHandle").
    Renderer* RemoveRenderer(int handle);
    void RemoveRendererFromPendingNodes(Renderer* renderer);
    void ApplyPendingAddRemoveNodes();

    // One view's visible node lists: lists[0] the static part, lists[1]
    // the dynamic part (indices counted from the first dynamic node).
    void UpdateVisibility(const IndexList* lists);
    // The once-a-frame pass, then the pending changes.
    void NotifyInvisible();
    static void SceneAfterCullingOutputReady(IndexList* lists, RendererCullData* sets);

    void InitializeUmbra();
    void CleanupUmbra();
    void SetOcclusionDirty() { m_OcclusionDirty = true; }
    bool HasOcclusionData() const { return m_OcclusionTome != nullptr; }

    void SetPreventAddRemoveRenderer(bool prevent)
    {
        m_PreventAddRemove += prevent ? 1 : -1;
        m_IntermediateRenderers.AddLock(prevent ? 1 : -1);
    }
    bool IsAddRemoveLocked() const { return m_PreventAddRemove > 0; }
    // Applies pending changes; re-initialises occlusion data when flagged.
    void BeginCameraRender();

    size_t GetNodeCount() const { return m_SceneNodes.size(); }
    const SceneNode& GetNode(int handle) const { return m_SceneNodes[handle]; }
    SceneNode& GetWritableNode(int handle) { return m_SceneNodes[handle]; }
    AABB* GetBoundingBoxes() { return m_BoundingBoxes.data(); }
    const AABB& GetBoundingBox(int handle) const { return m_BoundingBoxes[handle]; }
    uint8_t GetVisibilityState(int handle) const { return m_VisibilityStates[handle]; }
    size_t GetPendingAddCount() const { return m_PendingAdds.size(); }
    size_t GetPendingRemovalCount() const { return m_PendingRemovals.size(); }

    // The renderers of immediate draws every camera sees (set 2 of a cull);
    // emptied once a frame.
    IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
    const IntermediateRenderers& GetIntermediateRenderers() const { return m_IntermediateRenderers; }
    void ClearIntermediateRenderers() { m_IntermediateRenderers.Clear(0); }

    int GetStaticObjectCount() const { return 0; }
    int GetDynamicObjectCount() const { return int(m_SceneNodes.size()) - GetStaticObjectCount(); }
    const SceneNode* GetDynamicSceneNodes() const { return m_SceneNodes.data() + GetStaticObjectCount(); }
    const AABB* GetDynamicBoundingBoxes() const { return m_BoundingBoxes.data() + GetStaticObjectCount(); }

private:
    // Takes the node out now: the last node fills its place. A moved node
    // that waits for removal keeps its renderer pointer unread and its
    // pending entry is renamed to the new place.
    void RemoveNodeNow(int handle);
    void LockAll() { SetPreventAddRemoveRenderer(true); }
    void UnlockAll() { SetPreventAddRemoveRenderer(false); }

    IntermediateRenderers m_IntermediateRenderers;
    dynamic_array<PendingAddInfo> m_PendingAdds;
    dynamic_array<int32_t> m_PendingRemovals;
    dynamic_array<SceneNode> m_SceneNodes;
    dynamic_array<AABB> m_BoundingBoxes;
    dynamic_array<uint8_t> m_VisibilityStates;
    // The nodes one view marked for the first time this frame; kept between
    // views so marking never allocates once warm.
    dynamic_array<int32_t> m_NewlyVisible;
    void* m_OcclusionQueryData = nullptr;
    void* m_OcclusionTome = nullptr;
    int32_t m_PreventAddRemove = 0;
    bool m_OcclusionDirty = false;
};

// The global scene, constructed on first use.
RendererScene& GetRendererScene();
// The scene if it exists, else null.
RendererScene* GetRendererScenePtr();
// Destroys the global scene (shutdown); the next GetRendererScene makes a
// fresh one.
void DestroyRendererScene();
