#pragma once
// The renderer of one batch of a batch renderer group (renderer type 13):
// one mesh drawn once per visible instance, each instance placed by its own
// world matrix from the batch's instance property sheet
// ("zelto_ObjectToWorldArray", the array the instancing batcher fills its
// per-instance matrices from). It is no component: the group owns it and
// takes it from a fixed-size pool.
//
// Render nodes of this type come from extraction (RenderNodeQueueExtraction.h)
// through the callbacks registered at runtime start-up: the per-extraction
// init takes a reference on the culling pass's BatchRendererCullingOutputs
// (dropped when the queue is reset) and makes the preparation jobs wait for
// every group's instance culling; preparation writes a node for each visible
// batch that has at least one visible instance; the draw callbacks draw only
// the instances the group's culling reported, one draw per instance or
// instanced; the node clean-up drops the node's references.
//
// Ownership: the pool exists between the runtime's initialise and clean-up
// (Create returns null outside it). A renderer holds one reference on its
// instance property sheet; the mesh and material must outlive it (the group
// owner keeps them).
// Threads: renderers are made, changed and destroyed on the main thread;
// the pool itself is thread safe. Preparation reads renderers from jobs
// while the main thread waits for the extraction.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/FastPropertyName.h"

#include <cstdint>

class Mesh;
class Material;
class ShaderPropertySheet;
class RenderNodeQueue;
struct MeshRenderingData;
struct RenderNodeQueuePrepareContext;
struct RenderNodeQueuePrepareThreadContext;

class InstancedMeshRenderer final : public BaseRenderer
{
public:
    // From the pool; null when the pool does not exist (outside the
    // runtime's life).
    static InstancedMeshRenderer* Create(int32_t groupIndex, uint32_t layer);
    // Drops the sheet reference and gives the memory back to the pool.
    void Destroy();

    // Type 13 has registered preparation: never asked for a node this way.
    uint32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) override;
    uint32_t GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return m_Material.GetInstanceID() != 0 ? 1 : 0; }
    PPtr<Material> GetMaterial(int index) const override { return index == 0 ? m_Material : PPtr<Material>(); }

    void SetMesh(Mesh* mesh) { m_Mesh = mesh; }
    Mesh* GetMesh() const { return m_Mesh; }
    void SetMaterial(PPtr<Material> material) { m_Material = material; }
    // Takes one reference on `sheet` (null allowed), dropping the previous one.
    void SetInstanceProperties(ShaderPropertySheet* sheet);
    ShaderPropertySheet* GetInstanceProperties() const { return m_InstanceProperties; }
    // Values shared by all instances of the batch (one reference taken).
    void SetCustomProperties(ShaderPropertySheet* sheet);
    int32_t GetGroupIndex() const { return m_GroupIndex; }
    // The batch has no transform of its own (each instance has its
    // matrix): its local frame is the world, so tests on the renderer's
    // oriented box (spot shadow casters) see the same box as its bounds.
    void SetWorldBounds(const AABB& bounds)
    {
        m_RendererData.worldAABB = bounds;
        m_RendererData.localAABB = bounds;
    }

    // Pool and type-13 callbacks; registered to run at runtime start and
    // shutdown. Public for tests that run them in isolation.
    static void StaticInitialize(void*);
    static void StaticDestroy(void*);
    static bool IsPoolCreated();

    // The shader property that holds a batch's per-instance world matrices.
    static ZezadoDad::FastPropertyName GetMatrixArrayName();

private:
    InstancedMeshRenderer(int32_t groupIndex, uint32_t layer);
    ~InstancedMeshRenderer() override;

    Mesh* m_Mesh = nullptr;
    PPtr<Material> m_Material;
    ShaderPropertySheet* m_InstanceProperties = nullptr;
    int32_t m_GroupIndex = -1;
    uint32_t m_Layer = 0;
};

// The customData of a type-13 render node, carved from the preparing
// thread's pages.
struct InstancedMeshRenderingData;

// ---- the type-13 extraction and node callbacks ----
void* PrepareRenderNodeQueueExtractionCullingContext(RenderNodeQueuePrepareContext& context);
template<bool FromJob>
void PrepareBatchRendererGroupNodes(RenderNodeQueuePrepareThreadContext& threadContext);
void DrawSingleMeshIntermediateRendererWithCulling(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex);
void DrawInstancedMeshIntermediateRendererWithInstancingAndCulling(const RenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks);
void CleanupMeshInstancedMeshIntermediateRenderer(RenderNodeQueue& queue, uint32_t nodeIndex);

// What a type-13 node draws: its visible count and indices (tests).
struct InstancedNodeVisibility
{
    int32_t visibleCount = 0;
    const int32_t* indices = nullptr;
    int32_t groupIndex = -1;
    int32_t batchIndex = -1;
};
bool GetInstancedNodeVisibility(const RenderNode& node, InstancedNodeVisibility& out);
