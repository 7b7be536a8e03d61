/*
 * Turns culled intermediate sprite renderers into render nodes and later gives back what those
 * nodes hold. Preparation acquires one mesh reference per node and places the node's record in the
 * caller's pages. Cleanup releases that reference but leaves the record memory alone, so the page
 * allocator must outlive the nodes.
 */
#include "Runtime/2D/Renderer/SpriteRendererGroup.h"

#include <new>

SharedMeshData* SpriteIntermediateRenderer::GetSharedMeshData() const
{
    return sprite != nullptr ? sprite->GetRenderData().AcquireReadOnlyData() : nullptr;
}

SpriteRendererGroup& SpriteRendererGroup::GetInstance()
{
    static SpriteRendererGroup* s_Group = new SpriteRendererGroup();
    return *s_Group;
}

void SpriteRendererGroup::Add(SpriteIntermediateRenderer& renderer, const AABB& bounds)
{
    // Both vectors grow together, so index i names a renderer and its bounds.
    m_Renderers.push_back(&renderer);
    m_Bounds.push_back(bounds);
}

void SpriteRendererGroup::Clear()
{
    m_Renderers.clear();
    m_Bounds.clear();
}

void* SpriteNodePageAllocator::Allocate()
{
    // m_Used starts at kPageSize, so the very first call opens a page. A page holds 512 records:
    // after the last one m_Used is 32768, and 32768 + 64 no longer fits.
    if (m_Used + kRecordSize > kPageSize)
    {
        m_Pages.emplace_back(new uint8_t[kPageSize]);
        m_Used = 0;
    }
    void* record = m_Pages.back().get() + m_Used;
    m_Used += kRecordSize;
    return record;
}

void PrepareSpriteGroupRenderNodes(SpriteIntermediateRenderer* const* renderers, size_t count, bool onJob, SpriteNodePageAllocator& pages,
                                   SpritePreparedNodes& out)
{
    for (size_t i = 0; i < count; ++i)
    {
        SpriteIntermediateRenderer* renderer = renderers[i];
        if (renderer == nullptr || renderer->rendererType != kRendererSpriteGroup)
            break;
        if (renderer->skip)
            continue;
        // Tested before the mesh is acquired, so a renderer handed back holds no reference from
        // this pass.
        if (onJob && !renderer->canFlattenOffMainThread)
        {
            out.QueuedToMainThread().push_back(renderer);
            continue;
        }
        SharedMeshData* mesh = renderer->GetSharedMeshData();
        if (mesh == nullptr)
            continue;
        SpriteNodeData* data = new (pages.Allocate()) SpriteNodeData();
        data->mesh = mesh;
        data->color = renderer->color;
        data->maskInteraction = renderer->maskInteraction;
        SpriteRenderNode node;
        node.worldMatrix = renderer->worldMatrix;
        node.nodeData = data;
        out.Nodes().push_back(node);
    }
}

void CleanupSpriteNodes(SpritePreparedNodes& nodes)
{
    for (SpriteRenderNode& node : nodes.Nodes())
    {
        const SpriteNodeData* data = static_cast<const SpriteNodeData*>(node.nodeData);
        if (data != nullptr && data->mesh != nullptr)
            ReleaseSharedMeshData(data->mesh);
        node.nodeData = nullptr;
    }
    nodes.Nodes().clear();
}
