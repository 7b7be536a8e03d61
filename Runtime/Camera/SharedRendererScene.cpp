#include "Runtime/Camera/SharedRendererScene.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/BaseRenderer.h"

SharedRendererScene::SharedRendererScene(MemLabelId label)
    : m_Label(label), m_RenderNodes(label), m_CommandBufferNodes(label), m_SortingGroups(label)
{
}

SharedRendererScene* SharedRendererScene::Create(MemLabelId label)
{
    return ZELTO_NEW(SharedRendererScene, label)(label);
}

void SharedRendererScene::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    std::atomic_thread_fence(std::memory_order_acquire);
    SharedRendererScene* self = this;
    const MemLabelId label = m_Label;
    ZELTO_DELETE(self, label);
}

uint32_t SharedRendererScene::AddSortingGroup(const SortingGroup& group)
{
    m_SortingGroups.push_back(group);
    return uint32_t(m_SortingGroups.size() - 1);
}

void SharedRendererScene::ExtractVisibleRenderers(const RendererCullData* sets, int setCount, const CullingOutput& output)
{
    const int lists = sets != nullptr ? std::min(setCount, int(output.totalVisibleLists)) : 0;
    uint32_t total = 0;
    for (int i = 0; i < lists; ++i)
        total += uint32_t(std::max(0, output.visible[i].size));
    m_RenderNodes.Resize(total);
    if (total == 0)
        return;
    PerThreadPageAllocator allocator(m_RenderNodes.GetPageAllocator());
    uint32_t next = 0;
    for (int i = 0; i < lists; ++i)
    {
        const IndexList& visible = output.visible[i];
        for (int k = 0; k < visible.size; ++k)
        {
            const int32_t index = visible.indices[k];
            if (index < 0 || uint64_t(index) >= sets[i].count)
                continue;
            const SceneNode& sceneNode = sets[i].nodes[index];
            if (sceneNode.renderer == nullptr || sceneNode.IsRemoved())
                continue;
            DeprecatedSourceData source;
            source.nodeIndex = next;
            source.allocator = &allocator;
            // A renderer that produces no node leaves its slot empty (no
            // material slots); the next renderer reuses it.
            if (sceneNode.renderer->AddAsRenderNode(m_RenderNodes, source) != 0xFFFFFFFFu)
                ++next;
        }
    }
}
