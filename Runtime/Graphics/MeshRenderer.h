#pragma once
// MeshRenderer: the renderer component (class "MeshRenderer", persistent
// type ID 23, renderer type 1) that draws the mesh of its game object's
// mesh filter with its materials. Material slot i draws sub-mesh i (for a
// statically batched renderer sub-mesh firstSubMesh + i of the combined
// mesh); slots past the last sub-mesh draw the last sub-mesh again.
//
// The mesh: the filter hands it over (SetSharedMesh, through the filter's
// renderer link, which the class initialisation installs). The renderer
// keeps the resolved mesh and additional-streams mesh and sits in their
// users lists, so a change of the mesh's bounds or contents refreshes the
// local bounds (and marks the renderer for the next update pass), and
// deleting the mesh leaves the renderer with no mesh, zero bounds and no
// render nodes.
//
// Render nodes: AddAsRenderNode (main thread) and PrepareMeshRenderNodes
// (the extraction's callbacks, main-thread and job variants) fill nodes
// whose customData is a MeshRenderingData taken from the queue's pages. A
// node holds one reference on each shared mesh data it names, dropped by
// the node's cleanup callback when the queue is reset, so the mesh may
// change or go while a queue drawn by jobs still uses the old data.
//
// Updates: the renderer update manager runs this type's own update: world
// matrix, transform type, previous matrix and world bounds of each changed
// transform on job workers; a statically batched renderer whose root lives
// in another transform hierarchy is deferred to the main-thread finalize.
//
// Threads: main thread, except the update's dispatch and the job variant of
// node preparation, which run on workers while the main thread waits.
// Serialized form: the Renderer fields, then "m_AdditionalVertexStreams".
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshUsers.h"
#include "Runtime/Graphics/RenderNodePreparation.h"
#include "Runtime/Graphics/Renderer.h"

#include <cstdint>

class GfxDevice;
class SharedMeshReferenceBatch;
class VertexDeclaration;
struct BoundsJobData;

class MeshRenderer : public Renderer
{
    ZELTO_DECLARE_OBJECT(MeshRenderer, Renderer)
public:
    MeshRenderer(MemLabelId label, ObjectCreationMode mode);
    ~MeshRenderer() override;

    static void InitializeClass();
    static void CleanupClass();
    // Registers this type's update with the global update manager when it
    // exists and has none yet (renderers made before the manager register
    // it themselves). Main thread.
    static void EnsureUpdateRegistered();

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;
    void RendererAddedToScene() override;
    void RendererRemovedFromScene() override;
    uint32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) override;
    // The instance ID of the drawn mesh for a statically batched renderer,
    // else 0.
    int GetStaticBatchIndex() const override;

    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_SharedMesh; }
    void SetAdditionalVertexStreams(PPtr<Mesh> mesh);
    PPtr<Mesh> GetAdditionalVertexStreams() const { return m_AdditionalVertexStreams; }
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetCachedAdditionalVertexStreams() const { return m_CachedAdditionalVertexStreams; }

    void UpdateCachedMesh();
    void UpdateLocalAABB();
    // The local bounds the renderer draws with: the mesh's, or for a
    // statically batched renderer those of its sub-mesh range.
    static void CalculateLocalAABB(AABB& aabb, const Renderer& renderer, const Mesh& mesh);

    // How many mesh renderers are in the scene.
    static int32_t GetInSceneCount();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void OnMeshBoundsOrContentChanged(MessageData&) { UpdateLocalAABB(); }
    void OnMeshDeleted(MessageData&);

    Mesh* m_CachedMesh = nullptr;
    Mesh* m_CachedAdditionalVertexStreams = nullptr;
    MeshObjectUserNode m_MeshNode;
    MeshObjectUserNode m_AdditionalStreamsNode;
    PPtr<Mesh> m_SharedMesh;
    PPtr<Mesh> m_AdditionalVertexStreams;
};

template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_AdditionalVertexStreams, "m_AdditionalVertexStreams", 1);
}

// The customData of every mesh render node.
struct MeshRenderingData
{
    SharedMeshData* sharedMeshData = nullptr;           // one reference held
    SharedMeshData* additionalSharedMeshData = nullptr; // one reference held, or null
    MeshVertexFormat* vertexFormat = nullptr;
    MeshVertexFormat* additionalVertexFormat = nullptr;
    MeshBuffers buffers;
    // Vertex strides of the streams in `buffers` (the mesh's, then the
    // additional mesh's).
    uint32_t strides[MeshBuffers::kMaxStreams] = {};
    uint32_t indexSize = 2;

    // Fills from the mesh (uploaded when stale) and the optional additional
    // streams mesh; takes the references. Main thread, or a job when
    // neither mesh has pending changes.
    void Init(Mesh& mesh, Mesh* additional);
    // The same, with the references handed out by `references` (a job
    // making many nodes of the same meshes; see SharedMeshReferenceBatch).
    void Init(Mesh& mesh, Mesh* additional, SharedMeshReferenceBatch& references);
    // The draw of one sub-mesh (index clamped to the last): false, nothing
    // written that matters, for a mesh without sub-meshes or vertices.
    bool PrepareDraw(GfxDevice& device, VertexInputMasks masks, VertexDeclaration*& declaration, MeshBuffers& outBuffers,
                     DrawBuffersRange& range, int subMeshIndex) const;
};

namespace DrawUtil
{
    // The node callbacks of mesh render nodes: draw one sub-mesh with the
    // current device state (the caller set the pass and the world matrix),
    // and drop the node's mesh data references.
    void DrawMeshRawFromNodeQueue(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex);
    void CleanupDrawMeshRawFromNodeQueue(RenderNodeQueue& queue, uint32_t nodeIndex);
}

// The multi-draw callback of mesh nodes: the batch drawn by the batching
// paths (RenderMultipleMeshes.h): static batches of one combined mesh in
// one call, small meshes merged into dynamic batches when the settings
// allow, the others one by one with their own world matrix.
void RenderMultipleMeshNodes(const RenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks);

// The extraction callbacks of type 1.
template<bool FromJob>
void PrepareMeshRenderNodes(RenderNodeQueuePrepareThreadContext& threadContext);
