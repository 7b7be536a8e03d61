#pragma once
// Renderer: the component that draws its game object with a list of
// materials (class "Renderer", persistent type ID 25, abstract; concrete
// renderers such as the mesh renderer derive from it). It adds to
// BaseRenderer the material slots, per-slot property sheets, sorting, static
// batching, probe anchors and membership of the renderer scene.
//
// Scene membership: a renderer is in the renderer scene (RendererScene.h)
// while it is enabled and its game object is active; UpdateRenderer moves it
// in and out. While the scene is locked (culling callbacks, visibility
// notifications) the move is deferred and applied when the lock ends. In the
// scene, its transform is watched by its type's change system, so moves and
// DirtyDispatchUpdate bring its matrices and bounds up to date in the next
// update pass (RendererUpdateManager.h).
//
// Ownership: m_PerMaterialCustomProperties is empty or one entry per slot;
// each non-null entry holds one reference, dropped when the slot goes, on
// destruction, and by SetMaterialCount.
//
// Threads: main thread, except the flattening (AddAsRenderNode and the
// BaseRenderer helpers), which render-node jobs run while the main thread
// leaves the renderer alone.
//
// Serialized form: the component's fields, then "m_Enabled", the switch
// bytes ("m_CastShadows" ... "m_RayTracingMode"; only their low bits are
// stored), alignment, rendering layers, priority, lightmap indices and
// tiling, "m_Materials", "m_StaticBatchInfo", "m_StaticBatchRoot",
// "m_ProbeAnchor", "m_LightProbeVolumeOverride", alignment, then the sorting
// layer ID, value and order and a final alignment.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class LODGroup;
class Transform;

class Renderer : public Zelto::Component, public BaseRenderer
{
    ZELTO_DECLARE_OBJECT(Renderer, Zelto::Component)
public:
    Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode);
    ~Renderer() override;

    static void InitializeClass();
    static void PostInitializeClass();
    static void CleanupClass();

    // ---- component ----
    void SmartReset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void MainThreadCleanup() override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    void Deactivate(DeactivateOperation operation) override;
    bool HasEnabled() const override { return true; }
    bool GetEnabled() const override { return m_Enabled; }
    // Stores a changed value and re-evaluates scene membership.
    void SetEnabled(bool enabled) override;

    // ---- visibility and scene notifications ----
    virtual void RendererBecameVisible();
    virtual void RendererBecameInvisible();
    virtual void RendererAddedToScene() {}
    virtual void RendererRemovedFromScene() {}

    // ---- BaseRenderer ----
    uint32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) override;
    uint32_t GetLayer() const override;
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    // The index must be below the count (the caller ensures it).
    PPtr<Material> GetMaterial(int index) const override { return m_Materials[index]; }
    virtual void SetMaterial(PPtr<Material> material, int index);
    bool GetForceRenderingOff() const override { return m_ForceRenderingOff; }
    void SetForceRenderingOff(bool off) { m_ForceRenderingOff = off; }
    virtual void SetupSortingOverride(bool force);

    // ---- materials and properties ----
    void SetMaterialCount(int count);
    Material* GetAndAssignInstantiatedMaterial(int index, bool allowOutsidePlayMode);
    // The renderer's own sheet, made private for writing (a new empty one
    // when there was none); the caller recomputes its hash after writing.
    ShaderPropertySheet* GetCustomPropertiesRememberToUpdateHash();
    void ClearCustomProperties();
    // Slot `index`'s own sheet (takes a reference; null clears the slot).
    // The per-slot array grows to the material count on first use.
    void SetPerMaterialCustomProperties(int index, ShaderPropertySheet* sheet);
    ShaderPropertySheet* GetPerMaterialCustomProperties(int index) const;
    int GetPerMaterialCustomPropertiesCount() const { return int(m_PerMaterialCustomProperties.size()); }
    void FlattenPerMaterialCustomProps(PerThreadPageAllocator& allocator, RenderNode& node) const;

    // ---- sorting ----
    void SetSortingOrder(int16_t order);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    // Stores the layer's ID and value and recomputes the sorting word.
    void SetSortingLayer(int32_t layerID, int16_t layerValue);
    int32_t GetSortingLayerID() const { return m_SortingLayerID; }
    int16_t GetSortingLayerValue() const { return m_SortingLayer; }

    // ---- static batching and transforms ----
    void SetStaticBatchInfo(int firstSubMesh, int subMeshCount);
    void ResetStaticBatchInfo();
    bool IsPartOfStaticBatch() const { return m_RendererData.staticBatchInfo.subMeshCount != 0; }
    void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }
    PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
    // The static-batch root for a batched renderer (the hidden identity
    // transform when the root is missing), else the game object's.
    // Null only for a renderer without a game object.
    Transform* GetTransform() const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    static Transform* GetIdentityTransform();
    // The structural system that watches the transforms of game objects
    // with renderers in the scene (-1 before class initialisation).
    static int32_t GetParentHierarchySystem();

    // ---- up-to-date shared data ----
    void EnsureTransformInfoUpToDate();
    const SharedRendererData& GetTransformInfoAndUpdateSlow();
    void GetWorldAABB(AABB& result);
    // A concrete renderer changed localAABB: mark the transform data dirty
    // when in the scene.
    void BoundsChanged();
    void SetLocalAABB(const AABB& bounds) { m_RendererData.localAABB = bounds; BoundsChanged(); }

    // ---- probes ----
    // While in the scene the anchor is registered with the reflection
    // probes' anchor manager; a new one replaces it there.
    void SetProbeAnchor(PPtr<Transform> anchor);
    PPtr<Transform> GetProbeAnchor() const { return m_ProbeAnchor; }
    bool GetReceiveShadows() const { return (m_RendererData.rendererFlags & RendererFlags::kReceiveShadows) != 0; }
    void SetReceiveShadows(bool receive)
    {
        m_RendererData.rendererFlags = RendererFlags::Set(m_RendererData.rendererFlags, RendererFlags::kReceiveShadowsShift, 1, receive ? 1u : 0u);
    }
    // The tetrahedron the last probe sample found (-1: none yet), the
    // start of the next walk near this renderer.
    int32_t GetLightProbeTetHint() const { return m_LightProbeTetHint; }
    PPtr<GameObject> GetLightProbeVolumeOverride() const { return m_LightProbeVolumeOverride; }
    void SetLightProbeVolumeOverride(PPtr<GameObject> gameObject) { m_LightProbeVolumeOverride = gameObject; }
    void SetLightProbeUsage(uint32_t usage)
    {
        m_RendererData.rendererFlags = RendererFlags::Set(m_RendererData.rendererFlags, RendererFlags::kLightProbeUsageShift, 3, usage);
    }

    // ---- scene membership (RendererScene.h) ----
    int GetSceneHandle() const { return m_SceneHandle; }
    bool IsInScene() const { return m_SceneHandle != -1; }
    void UpdateRenderer();
    void PendingAddToScene() { SetupNewRendererForScene(false); }
    void SetupNewRendererForScene(bool force);
    void LayerChanged();
    void UpdateLODGroup();
    // Written by texture streaming when it registers the renderer (-1: not).
    int32_t GetTextureStreamingIndex() const { return m_TextureStreamingIndex; }
    void SetTextureStreamingIndex(int32_t index) { m_TextureStreamingIndex = index; }
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    // Set by the LOD group that lists the renderer (null: none); the group
    // then calls UpdateLODGroup.
    void SetLODGroup(LODGroup* group) { m_LODGroup = group; }
    int32_t GetLastMotionVectorFrame() const { return m_LastMotionVectorFrame; }
    void SetLastMotionVectorFrame(int32_t frame) { m_LastMotionVectorFrame = frame; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    friend class RendererScene;
    void AddToScene();
    void RemoveFromScene();
    void OnLayerChanged(MessageData&) { LayerChanged(); }
    void ReleasePerMaterialSheets(size_t from);
    template<class TransferFunction>
    void TransferFlagBits(TransferFunction& transfer, const char* name, uint32_t shift, uint32_t bits, uint32_t metaFlags);

    dynamic_array<PPtr<Material>> m_Materials;
    int32_t m_SceneHandle = -1;
    dynamic_array<ShaderPropertySheet*> m_PerMaterialCustomProperties;
    PPtr<Transform> m_StaticBatchRoot;
    int32_t m_LightProbeTetHint = -1;
    PPtr<Transform> m_ProbeAnchor;
    PPtr<Transform> m_PreviousProbeAnchor;
    // The anchor registered with the anchor manager while in the scene.
    int32_t m_RegisteredProbeAnchor = 0;
    void RegisterProbeAnchor(bool registered);
    PPtr<GameObject> m_LightProbeVolumeOverride;
    LODGroup* m_LODGroup = nullptr;
    int32_t m_TextureStreamingIndex = -1;
    bool m_Enabled = true;
    bool m_ForceRenderingOff = false;
    int32_t m_LastMotionVectorFrame = -1;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int16_t m_SortingLayer = 0;
};

// The messages renderers send to their game object.
const MessageIdentifier& GetBecameVisibleMessage();
const MessageIdentifier& GetBecameInvisibleMessage();

template<class TransferFunction>
void Renderer::TransferFlagBits(TransferFunction& transfer, const char* name, uint32_t shift, uint32_t bits, uint32_t metaFlags)
{
    uint8_t value = uint8_t(RendererFlags::Get(m_RendererData.rendererFlags, shift, bits));
    transfer.Transfer(value, name, metaFlags);
    if constexpr (TransferFunction::IsReading())
        m_RendererData.rendererFlags = RendererFlags::Set(m_RendererData.rendererFlags, shift, bits, value);
}

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    TransferFlagBits(transfer, "m_CastShadows", RendererFlags::kCastShadowsShift, 2, 0);
    TransferFlagBits(transfer, "m_ReceiveShadows", RendererFlags::kReceiveShadowsShift, 1, 0x100);
    TransferFlagBits(transfer, "m_DynamicOccludee", RendererFlags::kDynamicOccludeeShift, 1, 0x100);
    TransferFlagBits(transfer, "m_MotionVectors", RendererFlags::kMotionVectorsShift, 2, 0);
    TransferFlagBits(transfer, "m_LightProbeUsage", RendererFlags::kLightProbeUsageShift, 3, 0);
    TransferFlagBits(transfer, "m_ReflectionProbeUsage", RendererFlags::kReflectionProbeUsageShift, 2, 0);
    TransferFlagBits(transfer, "m_RayTracingMode", RendererFlags::kRayTracingModeShift, 2, 0);
    transfer.Align();
    transfer.Transfer(m_RendererData.renderingLayerMask, "m_RenderingLayerMask");
    transfer.Transfer(m_RendererData.rendererPriority, "m_RendererPriority");
    transfer.Transfer(m_RendererData.lightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_RendererData.dynamicLightmapIndex, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_RendererData.lightmapST, "m_LightmapTilingOffset", 0x800001);
    transfer.Transfer(m_RendererData.dynamicLightmapST, "m_LightmapTilingOffsetDynamic", 0x800001);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Transfer(m_RendererData.staticBatchInfo, "m_StaticBatchInfo", 1);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", 1);
    if constexpr (TransferFunction::IsReading())
        m_PreviousProbeAnchor = m_ProbeAnchor;
    transfer.Transfer(m_ProbeAnchor, "m_ProbeAnchor");
    transfer.Transfer(m_LightProbeVolumeOverride, "m_LightProbeVolumeOverride");
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Align();
}
