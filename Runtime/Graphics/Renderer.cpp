/*
 * Moves a renderer in and out of the renderer scene and keeps what depends on that membership in
 * step: its scene node, the update manager, the probe anchor registration and a per-game-object
 * count that turns parent-change notifications on and off. Enabling and loading both go through
 * UpdateRenderer, which calls AddToScene or RemoveFromScene; m_SceneHandle, -1 outside the scene,
 * is the state other methods test. Material slots and their property sheets are kept here too and
 * flattened into render nodes. A changed slot count, a reset batch or new bounds only mark the
 * renderer dirty in the update manager.
 */
#include "Runtime/Graphics/Renderer.h"

#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"

#include "Runtime/2D/Renderer/SortingGroupManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Graphics/LODGroup.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Renderer)
ZELTO_REGISTER_CLASS(Renderer, "Renderer", "", 25,
                     kTypeIsAbstract | kTypeHasInitializeClass | kTypeHasPostInitializeClass | kTypeHasCleanupClass)

const char* const gRendererTypeNames[kRendererTypeCount] = {
    "Unknown", "MeshRenderer", "SkinnedMeshRenderer", "SpriteRenderer", "TilemapRenderer", "TrailRenderer",
    "LineRenderer", "ParticleSystemRenderer", "BillboardRenderer", "SpriteMask", "SpriteShapeRenderer",
    "VFXRenderer", "IntermediateRenderer", "BatchRendererGroup", "SpriteRendererGroup",
    "QuadTreeBatchedNodeRenderer", "IntermediateInstancedBatched",
};

namespace
{
    // -1 means not registered: InitializeClass registers only in that state, and CleanupClass
    // restores it so that a later initialisation registers again.
    TransformHierarchyChangeSystemHandle s_SystemParentHierarchy = -1;
    GameObject* s_IdentityObject = nullptr;
    Transform* s_IdentityTransform = nullptr;
    const MessageIdentifier* s_BecameVisible = nullptr;
    const MessageIdentifier* s_BecameInvisible = nullptr;
    const MessageIdentifier* s_WillRenderObject = nullptr;

    // Renderers in the scene per game-object instance ID.
    core::hash_map<int32_t, int32_t>& RendererCountOnGameObjects()
    {
        // An entry exists only while its count is at least 1. The first renderer of an object
        // inserts it and the last one to leave erases it; those two moments switch the object's
        // parent-change interest.
        static core::hash_map<int32_t, int32_t> s_Counts(kMemRenderer);
        return s_Counts;
    }

    // The cache is a reference to one of the static pointers above, so the search by name runs
    // once per message and later calls only read the pointer.
    const MessageIdentifier& FindMessage(const MessageIdentifier*& cache, const char* name)
    {
        if (cache == nullptr)
            cache = MessageIdentifier::Find(name);
        return *cache;
    }

    // How the sorting-group manager sees a renderer. No sorting group
    // component exists in this build, so none is ever found above it.
    class SortingAdapter : public SortingGroupRenderer
    {
    public:
        // The adapter borrows the renderer and owns nothing. Both users build it on the stack for
        // a single manager call.
        explicit SortingAdapter(Renderer& renderer) : m_Renderer(renderer) {}
        size_t GetRenderNodeCount() const override { return size_t(m_Renderer.GetRenderNodeCount()); }
        uint32_t GetSortingGroupID(size_t node) const override { return m_Renderer.GetSortingGroupID(uint32_t(node)); }
        void SetSortingGroupID(size_t node, uint32_t id) override { m_Renderer.SetSortingGroupID(uint32_t(node), id); }
        SortingGroup* FindEnabledAncestorSortingGroup() override { return nullptr; }

    private:
        Renderer& m_Renderer;
    };

    void ClearSortingGroupStatus(Renderer& renderer)
    {
        SortingAdapter adapter(renderer);
        SortingGroupManager::ClearSortingGroupStatusForRenderer(adapter);
    }

    // The game object's transform access, or null when it has no built
    // record.
    TransformAccess GameObjectTransformAccess(GameObject* gameObject)
    {
        Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
        return transform != nullptr && transform->HasHierarchy() ? transform->GetTransformAccess() : TransformAccess::Null();
    }

    // Callback of the parent-change system. Each access is resolved through its hierarchy's
    // transform array to a game object, and the renderers there drop their sorting-group status,
    // because a group found above the old parent may not be above the new one.
    void HandleParentHierarchyChanges(const TransformAccess* accesses, uint32_t count)
    {
        const Zelto::Type& rendererType = *TypeOf<Renderer>();
        for (uint32_t i = 0; i < count; ++i)
        {
            Transform* transform = accesses[i].hierarchy->transforms[accesses[i].index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            if (gameObject == nullptr)
                continue;
            // The loop doesn't stop at the first match, since one object can carry several
            // renderers. The type test is what makes the static_cast valid.
            for (int c = 0; c < gameObject->GetComponentCount(); ++c)
                if (Zelto::Type::IsDerivedFromRuntimeTypeIndex(uint32_t(gameObject->GetComponentTypeIndexAtIndex(c)), rendererType))
                    ClearSortingGroupStatus(static_cast<Renderer&>(gameObject->GetComponentAtIndex(c)));
        }
    }

    // Tells whether the supported-message mask has the bit for OnWillRenderObject; ID 5, for
    // example, tests 0x20. A message that isn't optimized, or whose ID lies outside 0 to 31,
    // answers false, which also keeps the shift within the 32-bit mask.
    bool WillRenderObjectBit(uint32_t supportedMessages)
    {
        const MessageIdentifier& message = FindMessage(s_WillRenderObject, "OnWillRenderObject");
        if ((message.GetOptions() & MessageIdentifier::kOptimized) == 0 || message.GetMessageID() < 0 || message.GetMessageID() >= 32)
            return false;
        return (supportedMessages & (1u << message.GetMessageID())) != 0;
    }
}

const MessageIdentifier& GetBecameVisibleMessage() { return FindMessage(s_BecameVisible, "OnBecameVisible"); }
const MessageIdentifier& GetBecameInvisibleMessage() { return FindMessage(s_BecameInvisible, "OnBecameInvisible"); }

Renderer::Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode)
    : Zelto::Component(label, mode), BaseRenderer(type), m_Materials(label), m_PerMaterialCustomProperties(label)
{
    m_RendererData.rendererFlags |= RendererFlags::kRendererDefaults;
}

Renderer::~Renderer()
{
    // The shared sheet and each per-slot sheet are counted references, so both kinds must be
    // released here; starting at 0 covers every slot.
    ClearCustomProperties();
    ReleasePerMaterialSheets(0);
}

void Renderer::InitializeClass()
{
    RegisterMessageMethod<Renderer, &Renderer::OnLayerChanged>(kLayerChanged);
    // The structural dispatch is made by the transform class; classes are
    // initialised in type order, so it may not exist yet.
    TransformHierarchyChangeDispatch::CreateInstance();
    if (s_SystemParentHierarchy == -1)
        s_SystemParentHierarchy = TransformHierarchyChangeDispatch::Get().RegisterSystem(
            "Renderer::kSystemParentHierarchy", TransformHierarchyChangeDispatch::kHierarchyParentChanged, &HandleParentHierarchyChanges);
    // Fills these two caches up front. OnWillRenderObject is looked up on first use instead, by
    // WillRenderObjectBit.
    GetBecameVisibleMessage();
    GetBecameInvisibleMessage();
}

void Renderer::PostInitializeClass()
{
    // A repeated call keeps the existing identity object instead of making a second one.
    if (s_IdentityTransform != nullptr)
        return;
    s_IdentityObject = CreateGameObjectWithHideFlags("InternalIdentityTransform", true, Object::HideFlags(125), "Transform", nullptr);
    s_IdentityTransform = s_IdentityObject != nullptr ? s_IdentityObject->QueryComponent<Transform>() : nullptr;
}

void Renderer::CleanupClass()
{
    // Only the pointers are dropped; the object itself isn't destroyed here. GetTransform tests
    // for null, so it then falls through to the game object's transform.
    s_IdentityTransform = nullptr;
    s_IdentityObject = nullptr;
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        TransformHierarchyChangeDispatch::Get().UnregisterSystem(s_SystemParentHierarchy);
    s_SystemParentHierarchy = -1;
    BaseRenderer::ReleaseDefaultMaterialForJobs();
}

Transform* Renderer::GetIdentityTransform() { return s_IdentityTransform; }

int32_t Renderer::GetParentHierarchySystem() { return s_SystemParentHierarchy; }

// ---- component -----------------------------------------------------------------

void Renderer::SmartReset()
{
    Super::SmartReset();
    // If there is exactly one slot already, SetMaterialCount returns at once and that slot keeps
    // its material. The sorting fields below are written directly, so the packed sorting word
    // follows only at the next SetupSortingOverride, which AwakeFromLoad reaches.
    SetMaterialCount(1);
    m_SortingLayerID = 0;
    m_SortingOrder = 0;
    m_SortingLayer = 0;
}

void Renderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Activation forces the sorting-group update even for a renderer that has no group recorded
    // yet; other loads refresh only one that already has a group.
    SetupNewRendererForScene((mode & kActivateAwakeFromLoad) != 0);
    // A loaded anchor that differs from the registered one moves the
    // registration.
    if (IsInScene())
    {
        if (m_RegisteredProbeAnchor != m_ProbeAnchor.GetInstanceID())
        {
            RegisterProbeAnchor(false);
            RegisterProbeAnchor(true);
        }
        m_PreviousProbeAnchor = PPtr<Transform>();
    }
}

void Renderer::SetProbeAnchor(PPtr<Transform> anchor)
{
    // Outside the scene the anchor is just stored, and AddToScene registers it later.
    if (IsInScene())
        RegisterProbeAnchor(false);
    m_ProbeAnchor = anchor;
    if (IsInScene())
        RegisterProbeAnchor(true);
}

// m_RegisteredProbeAnchor remembers the ID that was added, so removal takes out that one even
// after loading has overwritten m_ProbeAnchor. Loading anchor 42 over a registered 17, for
// example, removes 17 and then adds 42. Without a manager the remembered ID is still updated, but
// nothing is registered.
void Renderer::RegisterProbeAnchor(bool registered)
{
    ReflectionProbeAnchorManager* anchors = ReflectionProbeAnchorManager::Get();
    if (registered)
    {
        m_RegisteredProbeAnchor = m_ProbeAnchor.GetInstanceID();
        if (anchors != nullptr)
            anchors->AddCachedAnchor(m_RegisteredProbeAnchor);
        return;
    }
    if (anchors != nullptr)
        anchors->RemoveCachedAnchor(m_RegisteredProbeAnchor);
    m_RegisteredProbeAnchor = 0;
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    StaticBatchInfo& info = m_RendererData.staticBatchInfo;
    // Keeps the batch from covering more submeshes than there are slots: 5 submeshes with 3
    // materials become 3. With no materials the count becomes 0, and the renderer no longer counts
    // as batched.
    info.subMeshCount = uint16_t(std::min<size_t>(info.subMeshCount, m_Materials.size()));
}

void Renderer::MainThreadCleanup()
{
    // A renderer destroyed without being deactivated first must not stay
    // in the scene, nor wait to enter it.
    if (IsInScene())
        RemoveFromScene();
    else if (RendererScene* scene = GetRendererScenePtr())
        scene->RemoveRendererFromPendingNodes(this);
    // The group lists renderers by pointer, so it must forget this one before the object is gone.
    if (m_LODGroup != nullptr)
        m_LODGroup->RemoveFromCachedRenderers(this);
    m_LODGroup = nullptr;
    Super::MainThreadCleanup();
}

void Renderer::SupportedMessagesDidChange(uint32_t mask)
{
    // Nothing is lost by returning here: AddToScene reads the game object's current mask when the
    // renderer enters.
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene().GetWritableNode(m_SceneHandle);
    node.nodeFlags = WillRenderObjectBit(mask) ? (node.nodeFlags | SceneNode::kWillRenderObject) : (node.nodeFlags & ~uint32_t(SceneNode::kWillRenderObject));
}

void Renderer::Deactivate(DeactivateOperation operation)
{
    Super::Deactivate(operation);
    // Removes directly rather than through UpdateRenderer, so the result doesn't depend on what
    // IsActive reports during deactivation. A renderer still waiting to enter is taken off the
    // pending list, or it would be added after being deactivated.
    if (IsInScene())
        RemoveFromScene();
    else if (RendererScene* scene = GetRendererScenePtr())
        scene->RemoveRendererFromPendingNodes(this);
    ClearSortingGroupStatus(*this);
}

void Renderer::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    UpdateRenderer();
}

// ---- scene membership --------------------------------------------------------------

void Renderer::UpdateRenderer()
{
    // Compares the wanted state with the actual one, so repeated calls neither add nor remove
    // twice. If an add leaves the handle at -1, the states still differ and the next call tries
    // again. A disabled renderer, or one without a game object, can only leave.
    GameObject* gameObject = GetGameObjectPtr();
    if (m_Enabled && gameObject != nullptr)
    {
        const bool shouldBeInScene = gameObject->IsActive();
        if (shouldBeInScene != IsInScene())
        {
            if (shouldBeInScene)
                AddToScene();
            else
                RemoveFromScene();
        }
    }
    else if (IsInScene())
    {
        RemoveFromScene();
    }
}

void Renderer::SetupNewRendererForScene(bool force)
{
    UpdateRenderer();
    SetupSortingOverride(force);
    // The renderer may be inactive or its entry deferred; in both cases there is no node to write.
    if (!IsInScene())
        return;
    SceneNode& node = GetRendererScene().GetWritableNode(m_SceneHandle);
    // AddToScene writes these fields too, but it doesn't run for a renderer that was already in
    // the scene, whose settings loading may have changed. The old mode is cleared first because
    // OR-ing mode 1 over mode 2 would leave 3.
    node.nodeFlags = (node.nodeFlags & ~uint32_t(SceneNode::kCastShadowsMask)) | (m_RendererData.GetShadowCastingMode() << SceneNode::kCastShadowsShift);
    node.dynamicOccludee = (m_RendererData.rendererFlags & RendererFlags::kDynamicOccludee) != 0 ? 1 : 0;
}

void Renderer::AddToScene()
{
    RendererScene& scene = GetRendererScene();
    m_SceneHandle = scene.AddRenderer(this);
    // No handle means the scene hasn't taken the renderer now, so none of the registrations below
    // may happen yet. A deferred renderer comes back through PendingAddToScene, which runs the
    // whole path again.
    if (m_SceneHandle == -1)
        return;
    GameObject& gameObject = GetGameObject();
    SceneNode& node = scene.GetWritableNode(m_SceneHandle);
    if (WillRenderObjectBit(gameObject.GetSupportedMessages()))
        node.nodeFlags |= SceneNode::kWillRenderObject;
    node.nodeFlags = (node.nodeFlags & ~uint32_t(SceneNode::kCastShadowsMask)) | (m_RendererData.GetShadowCastingMode() << SceneNode::kCastShadowsShift);
    node.dynamicOccludee = (m_RendererData.rendererFlags & RendererFlags::kDynamicOccludee) != 0 ? 1 : 0;
    // Has to follow the assignment of m_SceneHandle, since it returns at once for a renderer
    // outside the scene.
    UpdateLODGroup();
    // Texture streaming has no global manager in this build: nothing to
    // register with.
    m_LastMotionVectorFrame = -1;
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->AddRenderer(*this);
    core::hash_map<int32_t, int32_t>& counts = RendererCountOnGameObjects();
    // Only the object's first renderer switches on parent-change interest for the transform;
    // further ones just raise the count.
    auto found = counts.find(gameObject.GetInstanceID());
    if (found == counts.end())
    {
        counts.insert(gameObject.GetInstanceID(), int32_t(1));
        const TransformAccess access = GameObjectTransformAccess(&gameObject);
        if (!access.IsNull() && TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
            TransformHierarchyChangeDispatch::Get().SetSystemInterested(access, s_SystemParentHierarchy, true);
    }
    else
    {
        ++found->second;
    }
    RegisterProbeAnchor(true);
    // Called last, so an override finds the node, the update manager and the anchor already set
    // up.
    RendererAddedToScene();
}

void Renderer::RemoveFromScene()
{
    // The update manager and anchor registrations are undone while m_SceneHandle still names the
    // node; it is cleared only after the scene has removed the renderer.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RemoveRenderer(*this);
    RegisterProbeAnchor(false);
    const int handle = m_SceneHandle;
    Renderer* owner = GetRendererScene().RemoveRenderer(handle);
    m_SceneHandle = -1;
    // A renderer last known as visible still gets its invisible notification on leaving. The
    // handle is already -1 here, so handlers see it as out of the scene. A null result from
    // RemoveRenderer skips the notification.
    if ((m_RendererData.rendererFlags & RendererFlags::kVisible) != 0 && owner != nullptr)
        RendererBecameInvisible();
    GameObject* gameObject = GetGameObjectPtr();
    const int32_t id = gameObject != nullptr ? gameObject->GetInstanceID() : 0;
    core::hash_map<int32_t, int32_t>& counts = RendererCountOnGameObjects();
    auto found = counts.find(id);
    // The count drops only when an entry was found. With two renderers on one object, the first
    // removal takes 2 to 1 and stops here; the second reaches 0, erases the entry and ends the
    // parent-change interest.
    if (found != counts.end() && --found->second <= 0)
    {
        counts.erase(found);
        const TransformAccess access = GameObjectTransformAccess(gameObject);
        if (!access.IsNull() && TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
            TransformHierarchyChangeDispatch::Get().SetSystemInterested(access, s_SystemParentHierarchy, false);
    }
    RendererRemovedFromScene();
}

void Renderer::LayerChanged()
{
    // The node holds its own copy of the layer, which would go stale without this write.
    if (IsInScene())
        GetRendererScene().GetWritableNode(m_SceneHandle).layer = GetLayer();
}

void Renderer::UpdateLODGroup()
{
    if (!IsInScene())
        return;
    // Without a LOD group, index and mask both stay 0, which also wipes the values of a group the
    // renderer has left.
    uint32_t index = 0;
    uint8_t mask = 0;
    if (m_LODGroup != nullptr)
        m_LODGroup->GetLODGroupIndexAndMask(this, index, mask);
    SceneNode& node = GetRendererScene().GetWritableNode(m_SceneHandle);
    node.lodDataIndex = 0;
    // The index is masked before it is merged, so a value too wide for its field can't spill into
    // the neighbouring flag bits.
    node.nodeFlags = (node.nodeFlags & ~uint32_t(SceneNode::kLODGroupIndexMask)) | (index & SceneNode::kLODGroupIndexMask);
    node.lodMask = mask;
}

// The flag changes before anything is sent, so handlers that look at it see the new state. The
// event goes out before the message here, and after it in RendererBecameInvisible.
void Renderer::RendererBecameVisible()
{
    m_RendererData.rendererFlags |= RendererFlags::kVisible;
    InvokeEvent(kBecameVisibleEvent);
    MessageData data;
    SendMessageAny(GetBecameVisibleMessage(), data);
}

void Renderer::RendererBecameInvisible()
{
    m_RendererData.rendererFlags &= ~uint32_t(RendererFlags::kVisible);
    MessageData data;
    SendMessageAny(GetBecameInvisibleMessage(), data);
    InvokeEvent(kBecameInvisibleEvent);
}

// ---- render nodes --------------------------------------------------------------------

uint32_t Renderer::GetLayer() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetLayer() : 0;
}

// Fills the queue's node at source.nodeIndex in place and returns that index. With no allocator,
// or an index past the queue's end, it returns 0xFFFFFFFF and leaves the queue untouched.
uint32_t Renderer::AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source)
{
    if (source.allocator == nullptr || source.nodeIndex >= queue.GetNodeCount())
        return 0xFFFFFFFFu;
    RenderNode& node = queue.GetNode(source.nodeIndex);
    uint32_t lodIndex = 0;  // the scene node carries it; the node needs the mask
    uint8_t lodMask = 0;
    if (m_LODGroup != nullptr)
        m_LODGroup->GetLODGroupIndexAndMask(this, lodIndex, lodMask);
    (void)lodIndex;
    FlattenBasicData(*this, source.lodFade, node);
    // Once the per-slot array exists, one sheet per material slot is flattened; otherwise the
    // shared sheet is passed as an array of one, and that entry may be null.
    if (!m_PerMaterialCustomProperties.empty())
    {
        FlattenPerMaterialCustomProps(*source.allocator, node);
    }
    else
    {
        ShaderPropertySheet* sheet = m_CustomProperties;
        FlattenCustomProps(&sheet, 1, *source.allocator, node);
    }
    node.lodMask = lodMask;
    node.instanceID = GetInstanceID();
    // Without light probe proxy volumes the handle is always -1.
    FlattenProbeData(m_ProbeAnchor, m_LightProbeTetHint, -1, source.lightProbeContext, node, false);
    FlattenSharedMaterialData<false>(*this, *source.allocator, node);
    // The node is filled in place and not reset as a whole here, so the batching and callback
    // fields this renderer doesn't use are cleared explicitly.
    node.batchingFlags = 0;
    node.batchingKey = 0;
    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.drawMultipleCallback = nullptr;
    node.cleanupCallback = nullptr;
    return source.nodeIndex;
}

void Renderer::FlattenPerMaterialCustomProps(PerThreadPageAllocator& allocator, RenderNode& node) const
{
    const int count = GetMaterialCount();
    // Up to 249 slots on the stack, more in temporary memory.
    constexpr int kStackSlots = 249;
    ShaderPropertySheet* stack[kStackSlots];
    ShaderPropertySheet** sheets = stack;
    if (count > kStackSlots)
        sheets = static_cast<ShaderPropertySheet**>(ZELTO_MALLOC(kMemTempAlloc, sizeof(ShaderPropertySheet*) * size_t(count)));
    for (int i = 0; i < count; ++i)
    {
        // A slot without its own sheet falls back to the shared one: with three slots and a sheet
        // only on slot 1, the list is shared, own, shared. The size test covers slots beyond the
        // end of the per-slot array.
        ShaderPropertySheet* own = size_t(i) < m_PerMaterialCustomProperties.size() ? m_PerMaterialCustomProperties[i] : nullptr;
        sheets[i] = own != nullptr ? own : m_CustomProperties;
    }
    FlattenCustomProps(sheets, count, allocator, node);
    if (sheets != stack)
        ZELTO_FREE(kMemTempAlloc, sheets);
}

// ---- materials and properties --------------------------------------------------------

void Renderer::SetMaterial(PPtr<Material> material, int index)
{
    // An index outside the existing slots is ignored; this never grows the list, so callers such
    // as GetAndAssignInstantiatedMaterial set the count first.
    if (index < 0 || size_t(index) >= m_Materials.size())
        return;
    m_Materials[index] = material;
}

// Releases the sheets from slot `from` to the end and nulls their entries, so none can be released
// twice. The array keeps its size; SetMaterialCount resizes it afterwards.
void Renderer::ReleasePerMaterialSheets(size_t from)
{
    for (size_t i = from; i < m_PerMaterialCustomProperties.size(); ++i)
    {
        if (m_PerMaterialCustomProperties[i] != nullptr)
            m_PerMaterialCustomProperties[i]->Release();
        m_PerMaterialCustomProperties[i] = nullptr;
    }
}

void Renderer::SetMaterialCount(int count)
{
    count = std::max(count, 0);
    const size_t newCount = size_t(count);
    if (newCount == m_Materials.size())
        return;
    m_Materials.resize_initialized(newCount, PPtr<Material>());
    if (!m_PerMaterialCustomProperties.empty() && m_PerMaterialCustomProperties.size() != newCount)
    {
        // Must come before the resize, which would drop the bare pointers without releasing them.
        // Going from 4 slots to 2 releases slots 2 and 3; when growing, the start lies at or past
        // the end and nothing is released.
        ReleasePerMaterialSheets(newCount);
        m_PerMaterialCustomProperties.resize_initialized(newCount, nullptr);
    }
    StaticBatchInfo& info = m_RendererData.staticBatchInfo;
    info.subMeshCount = uint16_t(std::min<size_t>(info.subMeshCount, newCount));
    if (IsInScene())
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
            manager->DirtyDispatchUpdate(*this);
}

// Returns a material instance belonging to this renderer for the slot, making and storing one if
// needed. A negative index answers null.
Material* Renderer::GetAndAssignInstantiatedMaterial(int index, bool allowOutsidePlayMode)
{
    if (index < 0)
        return nullptr;
    const int count = GetMaterialCount();
    Material* instance = nullptr;
    if (index < count)
    {
        Material* current = m_Materials[index];
        instance = Material::GetInstantiatedMaterial(current, Material::GetDefaultMaterial(), *this, allowOutsidePlayMode);
        // The slot already holds its own instance, so nothing needs storing and the slot count
        // stays as it is.
        if (instance != nullptr && instance == current)
            return instance;
    }
    else
    {
        // Past the last slot there is no current material, so only the default material is offered
        // as the source.
        instance = Material::GetInstantiatedMaterial(nullptr, Material::GetDefaultMaterial(), *this, allowOutsidePlayMode);
    }
    // Grows the list just far enough and never shrinks it: index 4 with 2 slots gives 5, leaving
    // slots 2 and 3 with empty references.
    SetMaterialCount(std::max(count, index + 1));
    SetMaterial(PPtr<Material>(instance), index);
    return instance;
}

ShaderPropertySheet* Renderer::GetCustomPropertiesRememberToUpdateHash()
{
    return ShaderPropertySheet::UnshareForWrite(m_CustomProperties, kMemShader);
}

void Renderer::ClearCustomProperties()
{
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
    m_CustomProperties = nullptr;
}

void Renderer::SetPerMaterialCustomProperties(int index, ShaderPropertySheet* sheet)
{
    if (index < 0 || index >= GetMaterialCount())
        return;
    if (m_PerMaterialCustomProperties.size() != m_Materials.size())
        m_PerMaterialCustomProperties.resize_initialized(m_Materials.size(), nullptr);
    // The new reference is taken before the old one is dropped. Setting the same sheet again then
    // goes from 1 to 2 and back to 1, instead of reaching 0 and freeing the sheet being stored.
    if (sheet != nullptr)
        sheet->AddRef();
    if (m_PerMaterialCustomProperties[index] != nullptr)
        m_PerMaterialCustomProperties[index]->Release();
    m_PerMaterialCustomProperties[index] = sheet;
}

ShaderPropertySheet* Renderer::GetPerMaterialCustomProperties(int index) const
{
    // Null means either that the slot has no sheet of its own or that the index is out of range;
    // the shared sheet is not substituted here.
    return index >= 0 && size_t(index) < m_PerMaterialCustomProperties.size() ? m_PerMaterialCustomProperties[index] : nullptr;
}

// ---- sorting -------------------------------------------------------------------------

void Renderer::SetSortingOrder(int16_t order)
{
    if (m_SortingOrder == order)
        return;
    m_SortingOrder = order;
    SetupSortingOverride(false);
}

void Renderer::SetSortingLayer(int32_t layerID, int16_t layerValue)
{
    m_SortingLayerID = layerID;
    m_SortingLayer = layerValue;
    SetupSortingOverride(false);
}

void Renderer::SetupSortingOverride(bool force)
{
    // The packed word is recomputed on every call, before the early return, so a renderer outside
    // any sorting group still sorts by its new layer and order.
    m_RendererData.globalLayeringData.layerAndOrder = MakeLayerAndOrder(m_SortingLayer, m_SortingOrder);
    if (!force && GetSortingGroupID(0) == kNoSortingGroupID)
        return;
    if (SortingGroupManager* manager = GetSortingGroupManager())
    {
        SortingAdapter adapter(*this);
        manager->UpdateSortingGroupStatusForRenderer(adapter);
    }
}

// ---- static batching and transforms -----------------------------------------------

void Renderer::SetStaticBatchInfo(int firstSubMesh, int subMeshCount)
{
    // Both values are stored in 16 bits, so they must lie within 0 to 65535. A count of 65536
    // would wrap to 0, which reads as not batched.
    m_RendererData.staticBatchInfo.firstSubMesh = uint16_t(firstSubMesh);
    m_RendererData.staticBatchInfo.subMeshCount = uint16_t(subMeshCount);
}

void Renderer::ResetStaticBatchInfo()
{
    m_RendererData.staticBatchInfo = StaticBatchInfo();
    // Batch state decides which transform GetTransform answers, so a renderer in the scene needs
    // its matrices and bounds brought up to date again.
    if (IsInScene())
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
            manager->DirtyDispatchUpdate(*this);
}

Transform* Renderer::GetTransform() const
{
    if (IsPartOfStaticBatch())
    {
        // The root is found by ID and its type checked before the cast, so a missing root or an
        // object of another type leads to the identity transform. If that doesn't exist either,
        // the game object's own transform is used.
        Object* root = Object::IDToPointer(m_StaticBatchRoot.GetInstanceID());
        if (root != nullptr && root->Is<Transform>())
            return static_cast<Transform*>(root);
        if (s_IdentityTransform != nullptr)
            return s_IdentityTransform;
    }
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

Matrix4x4f Renderer::GetLocalToWorldMatrix() const
{
    Transform* transform = GetTransform();
    // A transform whose hierarchy isn't built has no matrix to read, so it gives identity, as does
    // a renderer with no transform.
    return transform != nullptr && transform->HasHierarchy() ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
}

void Renderer::EnsureTransformInfoUpToDate()
{
    // Updates just this renderer now instead of waiting for the next update pass. With no manager,
    // the data stays as last computed.
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->UpdateSingleRenderer(*this, GetRendererScene());
}

// The reference is to the live member, so later updates change what the caller sees; GetWorldAABB
// copies its result instead.
const SharedRendererData& Renderer::GetTransformInfoAndUpdateSlow()
{
    EnsureTransformInfoUpToDate();
    return m_RendererData;
}

void Renderer::GetWorldAABB(AABB& result)
{
    EnsureTransformInfoUpToDate();
    result = m_RendererData.worldAABB;
}

void Renderer::BoundsChanged()
{
    // Outside the scene there is no update to schedule; the new local bounds simply stay stored in
    // m_RendererData.
    if (IsInScene())
        if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
            manager->DirtyDispatchUpdate(*this);
}
