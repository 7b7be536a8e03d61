#include "Runtime/Graphics/MeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Graphics/JobMaterialBatch.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshVertexDeclarationMemo.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/SharedMeshReferenceBatch.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <algorithm>
#include <atomic>
#include <limits>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(MeshRenderer)
ZELTO_REGISTER_CLASS(MeshRenderer, "MeshRenderer", "", 23, kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    std::atomic<int32_t> g_MeshRenderersInSceneCount{0};

    // The mesh a reference names, or null: a reference read from outside
    // bytes may name an object of another class, which must not be taken
    // for a mesh.
    Mesh* ResolveMesh(PPtr<Mesh> reference)
    {
        Object* object = InstanceIDToObject(reference.GetInstanceID());
        return object != nullptr && object->Is<Mesh>() ? static_cast<Mesh*>(object) : nullptr;
    }

    // ---- the mesh filter's link -------------------------------------------------

    Zelto::Component* FindMeshRenderer(GameObject& gameObject) { return gameObject.QueryComponent<MeshRenderer>(); }
    Mesh* GetLinkedMesh(Zelto::Component& renderer) { return ResolveMesh(static_cast<MeshRenderer&>(renderer).GetSharedMesh()); }
    void SetLinkedMesh(Zelto::Component& renderer, Mesh* mesh) { static_cast<MeshRenderer&>(renderer).SetSharedMesh(PPtr<Mesh>(mesh)); }
    void GetLinkedStaticBatch(Zelto::Component& renderer, uint32_t& first, uint32_t& count)
    {
        const StaticBatchInfo& info = static_cast<MeshRenderer&>(renderer).GetRendererData().staticBatchInfo;
        first = info.firstSubMesh;
        count = info.subMeshCount;
    }
    void SetLinkedStaticBatch(Zelto::Component& renderer, uint32_t first, uint32_t count)
    {
        static_cast<MeshRenderer&>(renderer).SetStaticBatchInfo(int(first), int(count));
    }
    const MeshRendererLink kLink = {&FindMeshRenderer, &GetLinkedMesh, &SetLinkedMesh, &GetLinkedStaticBatch, &SetLinkedStaticBatch};

    // ---- the transform update ------------------------------------------------------

    // The update's job data: the header, then the renderers whose matrix
    // needs another transform hierarchy (finished on the main thread).
    struct MeshBoundsJobData
    {
        BoundsJobData header;
        MeshRenderer** deferred = nullptr;
        uint32_t capacity = 0;
        std::atomic<uint32_t> deferredCount{0};
    };

    MeshBoundsJobData* AllocateJobData(RendererScene& scene, MemLabelId label, uint32_t capacity)
    {
        // One block: the record, then room for the deferred renderers.
        const size_t bytes = sizeof(MeshBoundsJobData) + sizeof(MeshRenderer*) * size_t(std::max<uint32_t>(capacity, 1));
        void* memory = ZELTO_MALLOC(label, bytes);
        MeshBoundsJobData* data = new (memory) MeshBoundsJobData();
        data->header.Initialize(scene);
        data->deferred = reinterpret_cast<MeshRenderer**>(static_cast<uint8_t*>(memory) + sizeof(MeshBoundsJobData));
        data->capacity = std::max<uint32_t>(capacity, 1);
        return data;
    }

    BoundsJobData* PrepareDispatchUpdate(RendererScene& scene, MemLabelId label)
    {
        return &AllocateJobData(scene, label, uint32_t(std::max<int32_t>(MeshRenderer::GetInSceneCount(), 1)))->header;
    }

    BoundsJobData* PrepareSingleRendererUpdate(RendererScene& scene, Renderer&, MemLabelId label)
    {
        return &AllocateJobData(scene, label, 1)->header;
    }

    void DispatchUpdate(BoundsJobData* header, uint32_t, const TransformAccessReadOnly* accesses, const uint64_t*, uint32_t count)
    {
        MeshBoundsJobData* data = reinterpret_cast<MeshBoundsJobData*>(header);
        for (uint32_t i = 0; i < count; ++i)
        {
            const Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            MeshRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<MeshRenderer>() : nullptr;
            if (renderer == nullptr)
                continue;
            if (renderer->IsPartOfStaticBatch())
            {
                // The root's matrix may live in another hierarchy, which a
                // job of this one must not read.
                Object* root = LookUpObjectFromJob(renderer->GetStaticBatchRoot().GetInstanceID());
                const Transform* rootTransform = root != nullptr && root->Is<Transform>() ? static_cast<const Transform*>(root) : nullptr;
                if (rootTransform != nullptr && rootTransform != Renderer::GetIdentityTransform() &&
                    rootTransform->GetTransformAccessNoSync().hierarchy != accesses[i].hierarchy)
                {
                    const uint32_t slot = data->deferredCount.fetch_add(1, std::memory_order_relaxed);
                    if (slot < data->capacity)
                        data->deferred[slot] = renderer;
                    continue;
                }
            }
            UpdateRendererTransformInfo(*renderer, accesses[i], data->header);
        }
    }

    void FinalizeUpdate(BoundsJobData* header, MemLabelId label)
    {
        MeshBoundsJobData* data = reinterpret_cast<MeshBoundsJobData*>(header);
        const uint32_t count = std::min(data->deferredCount.load(std::memory_order_acquire), data->capacity);
        for (uint32_t i = 0; i < count; ++i)
        {
            MeshRenderer* renderer = data->deferred[i];
            Transform* transform = renderer->GetTransform();
            if (transform != nullptr && transform->HasHierarchy())
                UpdateRendererTransformInfo(*renderer, TransformAccessReadOnly(transform->GetTransformAccess()), data->header);
        }
        data->~MeshBoundsJobData();
        ZELTO_FREE(label, data);
    }

    // ---- node filling ----------------------------------------------------------------

    constexpr uint32_t kNoNode = 0xFFFFFFFFu;

    bool HasPendingUpload(const Mesh* mesh) { return mesh != nullptr && (mesh->IsVerticesDirty() || mesh->IsIndicesDirty()); }

    // A MeshRenderingData from the node pages (a new page is 32 KiB); null
    // when no page could be had.
    MeshRenderingData* ReserveRenderingData(PerThreadPageAllocator& allocator)
    {
        void* memory = ReserveNodeScratch(allocator, (sizeof(MeshRenderingData) + 7) & ~size_t(7));
        return memory != nullptr ? new (memory) MeshRenderingData() : nullptr;
    }

    void SetMeshCallbacks(RenderNode& node)
    {
        node.drawCallback = &DrawUtil::DrawMeshRawFromNodeQueue;
        node.drawMultipleCallback = &RenderMultipleMeshNodes;
        node.cleanupCallback = &DrawUtil::CleanupDrawMeshRawFromNodeQueue;
    }

    // The node's probe fields when the extraction provides no probe data:
    // every one of them set, none left from whatever the slot held.
    void FlattenNoProbeData(RenderNode& node)
    {
        BaseRenderer::FlattenEmptyProbeData(node);
        node.anchorProbeIndex2 = -1;
        node.anchorBounds = node.worldAABB;
        node.lightProbeCoords = LightProbeSamplingCoordinates();
    }

    void AddRendererCustomProps(const MeshRenderer& renderer, PerThreadPageAllocator& allocator, RenderNode& node)
    {
        if (renderer.GetPerMaterialCustomPropertiesCount() != 0)
        {
            renderer.FlattenPerMaterialCustomProps(allocator, node);
            return;
        }
        ShaderPropertySheet* sheet = renderer.GetCustomProperties();
        BaseRenderer::FlattenCustomProps(&sheet, 1, allocator, node);
    }
}

// ---- the component -------------------------------------------------------------------

MeshRenderer::MeshRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererMesh, label, mode), m_MeshNode(this), m_AdditionalStreamsNode(this)
{
    m_RendererData.rendererFlags = RendererFlags::Set(m_RendererData.rendererFlags, RendererFlags::kRayTracingModeShift, 2, 2);
    EnsureUpdateRegistered();
    UpdateLocalAABB();
}

MeshRenderer::~MeshRenderer()
{
    m_MeshNode.Unlink();
    m_AdditionalStreamsNode.Unlink();
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageMethod<MeshRenderer, &MeshRenderer::OnMeshBoundsOrContentChanged>(kDidModifyBounds);
    RegisterMessageMethod<MeshRenderer, &MeshRenderer::OnMeshBoundsOrContentChanged>(kDidModifyMesh);
    RegisterMessageMethod<MeshRenderer, &MeshRenderer::OnMeshDeleted>(kDidDeleteMesh);
    RegisterPrepareRenderNodesCallback(kRendererMesh, &PrepareMeshRenderNodes<false>, &PrepareMeshRenderNodes<true>, nullptr, nullptr, nullptr);
    EnsureUpdateRegistered();
    SetMeshRendererLink(&kLink);
}

void MeshRenderer::CleanupClass()
{
    UnregisterPrepareRenderNodesCallback(kRendererMesh);
    if (GetRendererUpdateManagerPtr() != nullptr)
        GetRendererUpdateManagerPtr()->UnregisterDispatchUpdate_Internal(kRendererMesh);
    SetMeshRendererLink(nullptr);
}

void MeshRenderer::EnsureUpdateRegistered()
{
    RendererUpdateManager* manager = GetRendererUpdateManagerPtr();
    if (manager == nullptr || manager->GetEntry(kRendererMesh).registered)
        return;
    manager->RegisterDispatchUpdate_Internal(kRendererMesh, 0, &DispatchUpdate, &PrepareDispatchUpdate, &PrepareSingleRendererUpdate, &FinalizeUpdate);
}

int32_t MeshRenderer::GetInSceneCount() { return g_MeshRenderersInSceneCount.load(std::memory_order_relaxed); }

void MeshRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UpdateCachedMesh();
}

void MeshRenderer::MainThreadCleanup()
{
    m_MeshNode.Unlink();
    m_AdditionalStreamsNode.Unlink();
    Super::MainThreadCleanup();
}

void MeshRenderer::RendererAddedToScene()
{
    Super::RendererAddedToScene();
    g_MeshRenderersInSceneCount.fetch_add(1, std::memory_order_relaxed);
}

void MeshRenderer::RendererRemovedFromScene()
{
    g_MeshRenderersInSceneCount.fetch_sub(1, std::memory_order_relaxed);
    Super::RendererRemovedFromScene();
}

int MeshRenderer::GetStaticBatchIndex() const
{
    return m_CachedMesh != nullptr && IsPartOfStaticBatch() ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_SharedMesh = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::SetAdditionalVertexStreams(PPtr<Mesh> mesh)
{
    m_AdditionalVertexStreams = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = ResolveMesh(m_SharedMesh);
    if (mesh != m_CachedMesh)
    {
        // A new mesh ends static batching: the old sub-mesh range belonged
        // to the combined mesh.
        if (m_CachedMesh != nullptr)
            ResetStaticBatchInfo();
        m_CachedMesh = mesh;
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddObjectUser(m_MeshNode);
    }
    Mesh* additional = ResolveMesh(m_AdditionalVertexStreams);
    if (additional != m_CachedAdditionalVertexStreams)
    {
        m_CachedAdditionalVertexStreams = additional;
        m_AdditionalStreamsNode.Unlink();
        if (additional != nullptr)
            additional->AddObjectUser(m_AdditionalStreamsNode);
    }
    UpdateLocalAABB();
}

void MeshRenderer::OnMeshDeleted(MessageData&)
{
    m_CachedMesh = nullptr;
    m_CachedAdditionalVertexStreams = nullptr;
    m_MeshNode.Unlink();
    m_AdditionalStreamsNode.Unlink();
    UpdateLocalAABB();
}

void MeshRenderer::UpdateLocalAABB()
{
    AABB bounds(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (m_CachedMesh != nullptr)
        CalculateLocalAABB(bounds, *this, *m_CachedMesh);
    m_RendererData.localAABB = bounds;
    BoundsChanged();
}

void MeshRenderer::CalculateLocalAABB(AABB& aabb, const Renderer& renderer, const Mesh& mesh)
{
    const StaticBatchInfo& info = renderer.GetRendererData().staticBatchInfo;
    const uint32_t subMeshCount = mesh.GetSubMeshCount();
    if (info.subMeshCount == 0)
    {
        aabb = mesh.GetLocalAABB();
        return;
    }
    if (info.subMeshCount == 1)
    {
        aabb = info.firstSubMesh < subMeshCount ? mesh.GetSubMesh(info.firstSubMesh).localAABB : mesh.GetLocalAABB();
        return;
    }
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f lo(inf, inf, inf), hi(-inf, -inf, -inf);
    bool any = false;
    for (uint32_t s = info.firstSubMesh; s < uint32_t(info.firstSubMesh) + info.subMeshCount && s < subMeshCount; ++s)
    {
        const AABB& b = mesh.GetSubMesh(s).localAABB;
        const Vector3f bmin = b.GetCenter() - b.GetExtent();
        const Vector3f bmax = b.GetCenter() + b.GetExtent();
        lo = Vector3f(std::min(lo.x, bmin.x), std::min(lo.y, bmin.y), std::min(lo.z, bmin.z));
        hi = Vector3f(std::max(hi.x, bmax.x), std::max(hi.y, bmax.y), std::max(hi.z, bmax.z));
        any = true;
    }
    // A range past the combined mesh's sub-meshes has nothing to enclose.
    if (!any)
    {
        aabb = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    aabb = AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

uint32_t MeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source)
{
    if (m_CachedMesh == nullptr || source.allocator == nullptr)
        return kNoNode;
    if (HasPendingUpload(m_CachedMesh))
        m_CachedMesh->CreateMesh();
    const uint32_t index = Renderer::AddAsRenderNode(queue, source);
    if (index == kNoNode)
        return kNoNode;
    RenderNode& node = queue.GetNode(index);
    node.meshID = m_CachedMesh->GetMeshID();
    MeshRenderingData* data = ReserveRenderingData(*source.allocator);
    if (data == nullptr)
    {
        node.materialCount = 0;  // nothing to draw without the record
        return index;
    }
    Mesh* additional = IsPartOfStaticBatch() ? nullptr : m_CachedAdditionalVertexStreams;
    if (HasPendingUpload(additional))
        additional->CreateMesh();
    data->Init(*m_CachedMesh, additional);
    node.customData = data;
    node.batchingFlags = IsPartOfStaticBatch() ? 1u : 3u;
    SetMeshCallbacks(node);
    return index;
}

// ---- node preparation by the extraction ------------------------------------------------

namespace
{
    // One node of a run: everything but the material slots' decision and
    // filling, which the caller passes in as `materials` (called with the
    // node once its other fields are set).
    template<bool FromJob, class FlattenMaterials>
    void PrepareMeshNode(RenderNodeQueuePrepareThreadContext& threadContext, const SceneNode& sceneNode, MeshRenderer& renderer, Mesh& mesh,
                         Mesh* additional, bool withProbes, FlattenMaterials&& materials, SharedMeshReferenceBatch* references)
    {
        RenderNodeQueuePrepareContext& context = *threadContext.context;
        // The record comes first: without node memory the renderer makes
        // no node at all (rather than a node that draws nothing).
        MeshRenderingData* data = ReserveRenderingData(threadContext.allocator);
        if (data == nullptr)
            return;
        RenderNode& node = threadContext.nodes[threadContext.writeIndex];
        const uint32_t lodFade = CalculateExtractionLODFade(context, sceneNode);
        BaseRenderer::FlattenBasicData(renderer, lodFade, node);
        AddRendererCustomProps(renderer, threadContext.allocator, node);
        node.lodMask = sceneNode.lodMask;
        node.instanceID = renderer.GetInstanceID();
        node.lightProbeCoords = LightProbeSamplingCoordinates();
        if (withProbes)
        {
            int32_t hint = -1;
            BaseRenderer::FlattenProbeData(renderer.GetProbeAnchor(), hint, -1, GetExtractionLightProbeContext(context), node, FromJob);
        }
        else
        {
            FlattenNoProbeData(node);
        }
        materials(node);
        node.meshID = mesh.GetMeshID();
        if (references != nullptr)
            data->Init(mesh, additional, *references);
        else
            data->Init(mesh, additional);
        node.customData = data;
        node.batchingFlags = renderer.IsPartOfStaticBatch() ? 1u : 3u;
        node.batchingKey = 0;
        SetMeshCallbacks(node);
        ++threadContext.writeIndex;
    }

    bool IsMeshSceneNode(const SceneNode& sceneNode)
    {
        return sceneNode.renderer != nullptr && sceneNode.renderer->GetRendererType() == kRendererMesh;
    }

    MeshRenderer& MeshRendererOf(const SceneNode& sceneNode)
    {
        return static_cast<MeshRenderer&>(static_cast<Renderer&>(*sceneNode.renderer));
    }

    // The renderer of a mesh node and the meshes it draws; all null for a
    // removed node (its renderer is not read) or a renderer without a mesh,
    // which make no node.
    struct NodeMeshes
    {
        MeshRenderer* renderer = nullptr;
        Mesh* mesh = nullptr;
        Mesh* additional = nullptr;
    };
    NodeMeshes MeshesOf(const SceneNode& sceneNode)
    {
        if (sceneNode.IsRemoved())
            return {};
        MeshRenderer& renderer = MeshRendererOf(sceneNode);
        Mesh* const mesh = renderer.GetCachedMesh();
        if (mesh == nullptr)
            return {};
        return {&renderer, mesh, renderer.IsPartOfStaticBatch() ? nullptr : renderer.GetCachedAdditionalVertexStreams()};
    }

    void PrepareMeshRenderNodesOnMainThread(RenderNodeQueuePrepareThreadContext& threadContext)
    {
        const bool withProbes = (GetExtractionFlags(*threadContext.context) & kExtractionProvideLightProbes) != 0;
        for (; threadContext.position < threadContext.end; ++threadContext.position)
        {
            const SceneNode& sceneNode = threadContext.CurrentSceneNode();
            if (!IsMeshSceneNode(sceneNode))
                break;
            const NodeMeshes found = MeshesOf(sceneNode);
            if (found.renderer == nullptr)
                continue;
            MeshRenderer& renderer = *found.renderer;
            if (HasPendingUpload(found.mesh))
                found.mesh->CreateMesh();
            if (HasPendingUpload(found.additional))
                found.additional->CreateMesh();
            PrepareMeshNode<false>(threadContext, sceneNode, renderer, *found.mesh, found.additional, withProbes,
                [&](RenderNode& node) { BaseRenderer::FlattenSharedMaterialData<false>(renderer, threadContext.allocator, node); }, nullptr);
        }
    }

    // The job variant walks its range in runs of up to a batch of nodes: the
    // first pass reads the run's material references and looks them all up
    // under one take of the object-creation lock, the second makes the nodes.
    // Mesh references are handed out through one batch for the whole call,
    // so the shared records' counts are written once per run of a mesh, not
    // per node. The nodes are those a node-by-node walk makes.
    void PrepareMeshRenderNodesOnJob(RenderNodeQueuePrepareThreadContext& threadContext)
    {
        const bool withProbes = (GetExtractionFlags(*threadContext.context) & kExtractionProvideLightProbes) != 0;
        SharedMeshReferenceBatch references;
        JobMaterialBatch materials;
        while (threadContext.position < threadContext.end)
        {
            // First pass: one entry per node of the run (an empty one for a
            // node the second pass skips); the run stops at a node of another
            // type.
            materials.Clear();
            int32_t runEnd = threadContext.position;
            bool otherType = false;
            for (; runEnd < threadContext.end && !materials.IsFull(); ++runEnd)
            {
                const SceneNode& sceneNode = threadContext.rendererSet->nodes[threadContext.visibleIndices[runEnd]];
                if (!IsMeshSceneNode(sceneNode))
                {
                    otherType = true;
                    break;
                }
                if (sceneNode.IsRemoved() || MeshRendererOf(sceneNode).GetCachedMesh() == nullptr)
                    materials.AddEmpty();
                else if (!materials.Add(MeshRendererOf(sceneNode)))
                    break;  // the slots do not fit: the node starts the next run
            }
            materials.Resolve();

            for (int entry = 0; threadContext.position < runEnd; ++threadContext.position, ++entry)
            {
                const SceneNode& sceneNode = threadContext.CurrentSceneNode();
                const NodeMeshes found = MeshesOf(sceneNode);
                if (found.renderer == nullptr)
                    continue;
                MeshRenderer& renderer = *found.renderer;
                if (HasPendingUpload(found.mesh) || HasPendingUpload(found.additional) || !materials.CanFlatten(entry))
                {
                    QueuePrepareNodeToMainThread(threadContext);
                    continue;
                }
                PrepareMeshNode<true>(threadContext, sceneNode, renderer, *found.mesh, found.additional, withProbes,
                    [&](RenderNode& node) { materials.Flatten(entry, threadContext.allocator, node); }, &references);
            }
            if (otherType)
                return;
        }
    }
}

template<bool FromJob>
void PrepareMeshRenderNodes(RenderNodeQueuePrepareThreadContext& threadContext)
{
    if constexpr (FromJob)
        PrepareMeshRenderNodesOnJob(threadContext);
    else
        PrepareMeshRenderNodesOnMainThread(threadContext);
}

template void PrepareMeshRenderNodes<false>(RenderNodeQueuePrepareThreadContext&);
template void PrepareMeshRenderNodes<true>(RenderNodeQueuePrepareThreadContext&);

// ---- drawing -------------------------------------------------------------------------

namespace
{
    // Everything but the references, which the caller took.
    void FillRenderingData(MeshRenderingData& data, Mesh& mesh, Mesh* additional)
    {
        MeshBuffers& buffers = data.buffers;
        data.vertexFormat = mesh.GetMeshVertexFormat();
        data.additionalVertexFormat = additional != nullptr ? additional->GetMeshVertexFormat() : nullptr;
        data.indexSize = mesh.GetIndexSize();
        buffers = MeshBuffers();
        if (!mesh.GetMeshBuffers(buffers, additional))
            buffers = MeshBuffers();
        const int own = std::min<int>(buffers.vertexBufferCount, int(mesh.GetVertexData().GetStreamCount()));
        for (int s = 0; s < buffers.vertexBufferCount && s < MeshBuffers::kMaxStreams; ++s)
        {
            if (s < own)
                data.strides[s] = mesh.GetVertexData().GetStream(s).stride;
            else if (additional != nullptr)
                data.strides[s] = additional->GetVertexData().GetStream(s - own).stride;
        }
    }
}

void MeshRenderingData::Init(Mesh& mesh, Mesh* additional)
{
    sharedMeshData = mesh.AcquireSharedMeshData();
    additionalSharedMeshData = additional != nullptr ? additional->AcquireSharedMeshData() : nullptr;
    FillRenderingData(*this, mesh, additional);
}

void MeshRenderingData::Init(Mesh& mesh, Mesh* additional, SharedMeshReferenceBatch& references)
{
    sharedMeshData = references.Acquire(mesh);
    additionalSharedMeshData = additional != nullptr ? references.Acquire(*additional) : nullptr;
    FillRenderingData(*this, mesh, additional);
}

bool MeshRenderingData::PrepareDraw(GfxDevice& device, VertexInputMasks masks, VertexDeclaration*& declaration, MeshBuffers& outBuffers,
                                    DrawBuffersRange& range, int subMeshIndex) const
{
    if (sharedMeshData == nullptr || sharedMeshData->m_SubMeshes.empty() || sharedMeshData->GetVertexData().GetVertexCount() == 0)
        return false;
    const size_t last = sharedMeshData->m_SubMeshes.size() - 1;
    const SubMesh& sm = sharedMeshData->m_SubMeshes[subMeshIndex < 0 ? last : std::min<size_t>(size_t(subMeshIndex), last)];
    range = DrawBuffersRange();
    range.topology = sm.topology;
    range.firstIndexByte = sm.firstByte;
    range.indexCount = sm.indexCount;
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    const bool tessellating = device.IsShaderActive(kShaderHull) || device.IsShaderActive(kShaderDomain);
    if ((!tessellating && sm.topology == kPrimitiveQuads) || (tessellating && sm.topology == kPrimitiveTriangleStrip))
    {
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = sm.triangleFirstByte;
        range.indexCount = sm.triangleIndexCount;
    }
    range.reserved = 0;
    outBuffers = buffers;
    ShaderChannelMask available = sharedMeshData->GetVertexData().GetChannelMask();
    if (additionalSharedMeshData != nullptr)
        available |= additionalSharedMeshData->GetVertexData().GetChannelMask();
    AddDefaultStreamsToMeshBuffers(device, outBuffers, sharedMeshData->GetVertexData().GetVertexCount(), ShaderChannelMask(masks), available);
    declaration = nullptr;
    if (vertexFormat != nullptr)
    {
        // The device's own declaration (through the thread's memo, void once
        // any device goes): a declaration the interned format kept could
        // belong to an earlier device.
        declaration = GetMeshVertexDeclaration(device, *vertexFormat, ShaderChannelMask(masks), additionalVertexFormat);
    }
    return true;
}

void DrawUtil::DrawMeshRawFromNodeQueue(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || nodeIndex >= queue.GetNodeCount())
        return;
    const RenderNode& node = queue.GetNode(nodeIndex);
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(node.customData);
    if (data == nullptr)
        return;
    VertexDeclaration* declaration = nullptr;
    MeshBuffers buffers;
    DrawBuffersRange range;
    range.topology = GfxPrimitiveType(-1);
    if (!data->PrepareDraw(*device, masks, declaration, buffers, range, subMeshIndex))
        return;
    const ShaderPropertySheet* sheet = nullptr;
    if (const CustomPropsAndHash* list = node.customProps.GetList())
    {
        const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
        if (slot >= 0 && slot < node.materialCount)
            sheet = list[slot].GetSheet();
    }
    else
    {
        sheet = node.customProps.GetSheet();
    }
    if (sheet != nullptr)
        device->SetShaderPropertiesShared(*sheet);
    unsigned int strides[MeshBuffers::kMaxStreams];
    for (int s = 0; s < MeshBuffers::kMaxStreams; ++s)
        strides[s] = data->strides[s];
    device->DrawBuffers(buffers.indexBuffer, data->indexSize, buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1, declaration);
}

void DrawUtil::CleanupDrawMeshRawFromNodeQueue(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    MeshRenderingData* data = static_cast<MeshRenderingData*>(node.customData);
    if (data == nullptr)
        return;
    if (data->sharedMeshData != nullptr)
        ReleaseSharedMeshData(data->sharedMeshData);
    if (data->additionalSharedMeshData != nullptr)
        ReleaseSharedMeshData(data->additionalSharedMeshData);
    data->sharedMeshData = nullptr;
    data->additionalSharedMeshData = nullptr;
}

namespace
{
    // The instances of one batch seen as the batching paths read them: one
    // record per instance, numbered from 0, each pointing back at its node.
    // One per thread, reused, so steady batches allocate nothing.
    class MeshBatchView : public BatchRenderNodeQueue
    {
    public:
        MeshBatchView() : nodes(kMemRenderer), sourceIndices(kMemRenderer), instances(kMemRenderer), records(kMemRenderer) {}
        const BatchRenderNode& GetNode(uint32_t index) const override { return nodes[index]; }
        void ApplySharedNodeCustomProps(GfxDevice& device, uint32_t index, int subMeshIndex) const override
        {
            const RenderNode& node = source->GetNode(sourceIndices[index]);
            const ShaderPropertySheet* sheet = nullptr;
            if (const CustomPropsAndHash* list = node.customProps.GetList())
            {
                const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
                if (slot >= 0 && slot < node.materialCount)
                    sheet = list[slot].GetSheet();
            }
            else
            {
                sheet = node.customProps.GetSheet();
            }
            if (sheet != nullptr)
                device.SetShaderPropertiesShared(*sheet);
        }
        // Jobs the batching paths start read this view: they are waited for
        // at once (the base's behaviour), before the view is reused.

        const RenderNodeQueue* source = nullptr;
        dynamic_array<BatchRenderNode> nodes;
        dynamic_array<uint32_t> sourceIndices;
        dynamic_array<BatchInstanceData> instances;
        dynamic_array<Instancing::BatchInstanceRecord> records;
    };

    // The custom properties of a node's draw of `subMeshIndex`: its sheet,
    // or its slot's when it keeps one per material slot.
    const CustomPropsAndHash* InstanceCustomProps(const RenderNode& node, int subMeshIndex)
    {
        if (const CustomPropsAndHash* list = node.customProps.GetList())
        {
            const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
            return slot >= 0 && slot < node.materialCount ? &list[slot] : nullptr;
        }
        return &node.customProps;
    }

    void DrawSingleFromView(const BatchRenderNodeQueue& queue, uint32_t index, VertexInputMasks masks, int subMeshIndex)
    {
        const MeshBatchView& view = static_cast<const MeshBatchView&>(queue);
        DrawUtil::DrawMeshRawFromNodeQueue(*view.source, view.sourceIndices[index], masks, subMeshIndex);
    }

    MeshBatchView& ThreadBatchView()
    {
        thread_local MeshBatchView t_View;
        return t_View;
    }
}

void RenderMultipleMeshNodes(const RenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || data.instances == nullptr || data.count == 0)
        return;
    MeshBatchView& view = ThreadBatchView();
    view.source = &queue;
    view.nodes.resize_initialized(data.count, BatchRenderNode());
    view.sourceIndices.resize_uninitialized(data.count);
    view.instances.resize_uninitialized(data.count);
    uint32_t count = 0;
    for (uint32_t i = 0; i < data.count; ++i)
    {
        const BatchInstanceData& instance = data.instances[i];
        if (instance.nodeIndex >= queue.GetNodeCount())
            continue;
        const RenderNode& node = queue.GetNode(instance.nodeIndex);
        const MeshRenderingData* mesh = static_cast<const MeshRenderingData*>(node.customData);
        BatchRenderNode& out = view.nodes[count];
        out = BatchRenderNode();
        out.worldMatrix = node.localToWorld;
        out.transformType = int(node.transformType);
        out.staticBatchSubMeshCount = node.staticBatchInfo.subMeshCount;
        out.staticBatchFirstSubMesh = node.staticBatchInfo.firstSubMesh;
        out.drawSingle = &DrawSingleFromView;
        out.renderingLayerMask = node.renderingLayerMask;
        out.lodFade = node.lodFade;
        out.lodFadeMode = node.lodFadeKind;
        if (const CustomPropsAndHash* props = InstanceCustomProps(node, instance.subMeshIndex))
        {
            // The instanced fill reads each instance's own values.
            out.customProperties = props->GetSheet();
            out.customPropertiesHash = props->hashWord >> 1;
        }
        if (mesh != nullptr)
        {
            out.meshData.mesh = mesh->sharedMeshData;
            out.meshData.additionalStreams = mesh->additionalSharedMeshData;
            out.meshData.additionalChannels =
                mesh->additionalSharedMeshData != nullptr ? mesh->additionalSharedMeshData->GetVertexData().GetChannelMask() : 0;
            out.meshData.buffers = mesh->buffers;
            // Instanced draws split where the mesh ID changes: every mesh has
            // its own from creation.
            out.meshData.meshID = uint64_t(node.meshID);
            if (mesh->vertexFormat != nullptr)
            {
                out.meshData.declaration = GetMeshVertexDeclaration(*device, *mesh->vertexFormat, ShaderChannelMask(masks), mesh->additionalVertexFormat);
            }
        }
        view.sourceIndices[count] = instance.nodeIndex;
        view.instances[count] = BatchInstanceData{count, instance.subMeshIndex};
        ++count;
    }
    RenderMultipleData batch;
    batch.instances = view.instances.data();
    batch.count = count;
    batch.settings = data.settings;
    if (data.records != nullptr && data.settings != nullptr && data.settings->instancing != nullptr)
    {
        // The record stream names nodes of the source queue: renumber its
        // instance records to the view's, keeping the per-instance values.
        uint32_t perInstance = 1;
        const uint32_t instances = data.settings->instancing->GetBatchedInstanceCount(data.recordCount, &perInstance, nullptr, nullptr, nullptr);
        if (instances != count)
            return;
        view.records.assign(data.records, data.records + size_t(instances) * perInstance);
        for (uint32_t i = 0; i < instances; ++i)
            view.records[size_t(i) * perInstance].instance.nodeIndex = i;
        batch.records = view.records.data();
        batch.recordCount = uint32_t(view.records.size());
    }
    ::RenderMultipleMeshes(*device, view, batch, masks);
}
