#include "Runtime/Camera/SharedRendererScene.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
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

void SharedRendererScene::ExtractVisibleRenderers(const RendererCullData* sets, int setCount, const CullingOutput& output, const LODDataArray* lodData)
{
    // Renderer types with job preparation (mesh renderers) are flattened on
    // jobs, the others on the main thread (RenderNodeQueueExtraction.h); the
    // listed projectors add their nodes, and custom results get the
    // light-probe context.
    m_RenderNodes.Reset();
    if (sets != nullptr)
        ExtractSceneRenderNodeQueue(output, sets, setCount, lodData, kExtractionAddProjectors | kExtractionProvideLightProbes, m_RenderNodes);
}
