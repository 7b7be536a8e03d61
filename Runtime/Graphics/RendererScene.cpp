#include "Runtime/Graphics/RendererScene.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    RendererScene* s_Scene = nullptr;

    void DestroySceneAtCleanup(void*) { DestroyRendererScene(); }
    RegisterRuntimeInitializeAndCleanup s_SceneCleanup(nullptr, &DestroySceneAtCleanup);
}

RendererScene& GetRendererScene()
{
    if (s_Scene == nullptr)
        s_Scene = ZELTO_NEW(RendererScene, kMemRenderer)();
    return *s_Scene;
}

RendererScene* GetRendererScenePtr() { return s_Scene; }

void DestroyRendererScene()
{
    RendererScene* scene = s_Scene;
    s_Scene = nullptr;
    if (scene != nullptr)
        ZELTO_DELETE(scene, kMemRenderer);
}

RendererScene::RendererScene()
    : m_PendingAdds(kMemDynamicArray), m_PendingRemovals(kMemDynamicArray), m_SceneNodes(kMemDynamicArray),
      m_BoundingBoxes(kMemDynamicArray), m_VisibilityStates(kMemDynamicArray), m_NewlyVisible(kMemDynamicArray)
{
    GlobalCallbacks::Get().sceneCullingResults.Register(&RendererScene::SceneAfterCullingOutputReady);
}

RendererScene::~RendererScene()
{
    m_IntermediateRenderers.Clear(0);
    CleanupUmbra();
    GlobalCallbacks::Get().sceneCullingResults.Unregister(&RendererScene::SceneAfterCullingOutputReady);
}

int RendererScene::AddRendererInternal(Renderer* renderer, uint32_t layer)
{
    const int handle = int(m_SceneNodes.size());
    SceneNode node;
    node.renderer = renderer;
    node.layer = layer;
    m_SceneNodes.push_back(node);
    m_BoundingBoxes.push_back(AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    m_VisibilityStates.push_back(0);
    return handle;
}

int RendererScene::AddRenderer(Renderer* renderer)
{
    if (!IsAddRemoveLocked())
        return AddRendererInternal(renderer, renderer->GetLayer());

    PendingAddInfo* entry = nullptr;
    for (size_t i = m_PendingAdds.size(); i-- > 0;)
    {
        if (m_PendingAdds[i].renderer == renderer)
        {
            entry = &m_PendingAdds[i];
            break;
        }
    }
    if (entry == nullptr)
    {
        m_PendingAdds.push_back(PendingAddInfo{renderer, true});
        entry = &m_PendingAdds.back();
    }
    entry->renderer = renderer;
    entry->plainAddition = true;
    for (int32_t handle : m_PendingRemovals)
    {
        if (m_SceneNodes[handle].renderer == renderer)
        {
            entry->plainAddition = false;
            break;
        }
    }
    return -1;
}

Renderer* RendererScene::RemoveRenderer(int handle)
{
    if (handle < 0 || size_t(handle) >= m_SceneNodes.size())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    SceneNode& node = m_SceneNodes[handle];
    // A node already waiting for removal may point at a renderer destroyed
    // since: its pointer is never followed again.
    Renderer* owner = node.IsRemoved() || node.renderer == nullptr ? nullptr : static_cast<Renderer*>(node.renderer);
    if (IsAddRemoveLocked())
    {
        for (PendingAddInfo& pending : m_PendingAdds)
        {
            if (owner != nullptr && pending.renderer == owner && owner->GetSceneHandle() == handle)
            {
                pending.renderer = nullptr;
                break;
            }
        }
        node.nodeFlags |= SceneNode::kRemoved;
        if (std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle) == m_PendingRemovals.end())
            m_PendingRemovals.push_back(handle);
        return owner;
    }
    // A node removed outright no longer waits: its entry would later name
    // whichever node took its place.
    auto waiting = std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), handle);
    if (waiting != m_PendingRemovals.end())
        m_PendingRemovals.erase(waiting);
    RemoveNodeNow(handle);
    return owner;
}

void RendererScene::RemoveNodeNow(int handle)
{
    // No occlusion kit, so no static part: every node is dynamic and the
    // last one fills the gap.
    const int last = int(m_SceneNodes.size()) - 1;
    if (handle != last)
    {
        SceneNode& moved = m_SceneNodes[handle];
        moved = m_SceneNodes[last];
        m_BoundingBoxes[handle] = m_BoundingBoxes[last];
        m_VisibilityStates[handle] = m_VisibilityStates[last];
        if (moved.IsRemoved())
        {
            // A node waiting for removal may point at a renderer destroyed
            // since, so its pointer is never followed; only its pending
            // entry follows it to its new place.
            for (int32_t& pending : m_PendingRemovals)
                if (pending == last)
                    pending = handle;
        }
        else if (moved.renderer != nullptr)
        {
            static_cast<Renderer*>(moved.renderer)->m_SceneHandle = handle;
        }
    }
    m_SceneNodes.pop_back();
    m_BoundingBoxes.pop_back();
    m_VisibilityStates.pop_back();
}

void RendererScene::RemoveRendererFromPendingNodes(Renderer* renderer)
{
    for (PendingAddInfo& pending : m_PendingAdds)
    {
        if (pending.renderer == renderer)
        {
            pending.renderer = nullptr;
            return;
        }
    }
}

void RendererScene::ApplyPendingAddRemoveNodes()
{
    if (IsAddRemoveLocked())
        return;
    // The lists are walked by index: an addition's script callbacks may
    // queue nothing (the scene is unlocked), but a renderer entering may
    // still cancel or append entries through nested membership changes.
    for (size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (m_PendingAdds[i].plainAddition && m_PendingAdds[i].renderer != nullptr)
            m_PendingAdds[i].renderer->PendingAddToScene();

    // Largest handle first, so moving the last node never disturbs a
    // handle still to be removed. Unlocked removal never adds to the list;
    // it keeps its storage for the next frame's churn.
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    for (size_t i = m_PendingRemovals.size(); i-- > 0;)
        if (size_t(m_PendingRemovals[i]) < m_SceneNodes.size())
            RemoveNodeNow(m_PendingRemovals[i]);
    m_PendingRemovals.clear();

    for (size_t i = 0; i < m_PendingAdds.size(); ++i)
        if (!m_PendingAdds[i].plainAddition && m_PendingAdds[i].renderer != nullptr)
            m_PendingAdds[i].renderer->PendingAddToScene();
    m_PendingAdds.clear();
}

void RendererScene::UpdateVisibility(const IndexList* lists)
{
    // Only the view's own visible nodes are visited: a node seen for the
    // first time this frame (state 0) is remembered as it is marked, and
    // only those are notified.
    m_NewlyVisible.resize_uninitialized(0);
    const int staticCount = GetStaticObjectCount();
    const int nodeCount = int(m_SceneNodes.size());
    for (int part = 0; part < 2; ++part)
    {
        const IndexList& list = lists[part];
        const int offset = part == 0 ? 0 : staticCount;
        const int limit = part == 0 ? staticCount : nodeCount;
        for (int32_t i = 0; i < list.size; ++i)
        {
            const int handle = list.indices[i] + offset;
            // An index outside its part names no node of this scene.
            if (handle < offset || handle >= limit)
                continue;
            uint8_t& state = m_VisibilityStates[handle];
            if (state == 0)
                m_NewlyVisible.push_back(handle);
            state |= kVisibleThisFrame;
        }
    }
    if (m_NewlyVisible.empty())
        return;

    LockAll();
    for (int32_t handle : m_NewlyVisible)
    {
        const SceneNode& node = m_SceneNodes[handle];
        if (m_VisibilityStates[handle] != kVisibleThisFrame || node.IsRemoved() || node.renderer == nullptr)
            continue;
        static_cast<Renderer*>(node.renderer)->RendererBecameVisible();
        m_VisibilityStates[handle] |= kBecameVisibleSent;
    }
    UnlockAll();
}

void RendererScene::SceneAfterCullingOutputReady(IndexList* lists, RendererCullData*)
{
    if (s_Scene != nullptr && lists != nullptr)
        s_Scene->UpdateVisibility(lists);
}

void RendererScene::NotifyInvisible()
{
    LockAll();
    for (size_t handle = 0; handle < m_SceneNodes.size(); ++handle)
    {
        uint8_t& state = m_VisibilityStates[handle];
        const SceneNode& node = m_SceneNodes[handle];
        // A node waiting for removal told its renderer when it left (and
        // the renderer may be gone since).
        if (state == kVisibleLastFrame && !node.IsRemoved() && node.renderer != nullptr)
            static_cast<Renderer*>(node.renderer)->RendererBecameInvisible();
        state = uint8_t((state & kVisibleThisFrame) << 1);
    }
    UnlockAll();
    ApplyPendingAddRemoveNodes();
}

void RendererScene::BeginCameraRender()
{
    ApplyPendingAddRemoveNodes();
    if (m_OcclusionDirty)
    {
        m_OcclusionDirty = false;
        InitializeUmbra();
    }
}

void RendererScene::InitializeUmbra()
{
    CleanupUmbra();
    // Without an occlusion kit there is no occlusion data to arrange the
    // scene for.
    if (GetIUmbra() == nullptr)
        return;
}

void RendererScene::CleanupUmbra()
{
    m_OcclusionTome = nullptr;
    if (m_OcclusionQueryData != nullptr)
        ZELTO_FREE(kMemCulling, m_OcclusionQueryData);
    m_OcclusionQueryData = nullptr;
    for (SceneNode& node : m_SceneNodes)
        node.umbraIndex = -1;
    // Placeholders kept the static order; without occlusion data they go.
    for (size_t i = 0; i < m_SceneNodes.size();)
    {
        if (m_SceneNodes[i].renderer == nullptr && !IsAddRemoveLocked())
            RemoveRenderer(int(i));
        else
            ++i;
    }
}
