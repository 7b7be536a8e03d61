#include "Runtime/Graphics/BaseRenderer.h"

#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
    // The default material's shared data as the main thread last took it
    // for jobs; one reference held.
    std::atomic<SharedMaterialData*> s_DefaultMaterialDataForJobs{nullptr};

    constexpr size_t kScratchAlignment = 16;

    void DescribeSingleSheet(ShaderPropertySheet* sheet, CustomPropsAndHash& out)
    {
        out.pointer = sheet;
        if (sheet == nullptr)
        {
            out.hashWord = 0;
            out.layoutHash = 0;
            return;
        }
        sheet->AddRef();
        out.hashWord = sheet->GetHash() << 1;
        out.layoutHash = sheet->GetLayoutHash();
    }

    // Node scratch through the page allocator; the queue's pages hold it
    // until the queue is reset.
    template<class T>
    T* ReserveArray(PerThreadPageAllocator& allocator, size_t count)
    {
        return static_cast<T*>(ReserveNodeScratch(allocator, sizeof(T) * count));
    }
}

// ---- RenderNodeQueue ----------------------------------------------------------

RenderNodeQueue::RenderNodeQueue(MemLabelId label) : m_Nodes(label), m_Pages("RenderNodeQueue", label), m_DependentJobs(label) {}

RenderNodeQueue::~RenderNodeQueue()
{
    SyncDependentJobs();
    ReleaseNodes();
}

void RenderNodeQueue::TrimMovedNodes(uint32_t count)
{
    if (count < m_Nodes.size())
        m_Nodes.resize_uninitialized(count);
}

void RenderNodeQueue::AddDependentJob(const JobFence& fence) const
{
    if (!fence.IsNull())
        m_DependentJobs.push_back(fence);
}

void RenderNodeQueue::SyncDependentJobs() const
{
    if (m_DependentJobs.empty())
        return;
    SyncFences(m_DependentJobs.data(), int(m_DependentJobs.size()));
    m_DependentJobs.clear_dealloc();
}

void RenderNodeQueue::ReleaseNodes()
{
    for (uint32_t i = 0; i < m_Nodes.size(); ++i)
    {
        RenderNode& node = m_Nodes[i];
        if (node.cleanupCallback != nullptr)
            node.cleanupCallback(*this, i);
        if (const CustomPropsAndHash* list = node.customProps.GetList())
        {
            for (int32_t m = 0; m < node.materialCount; ++m)
                if (ShaderPropertySheet* sheet = list[m].GetSheet())
                    sheet->Release();
        }
        else if (ShaderPropertySheet* sheet = node.customProps.GetSheet())
        {
            sheet->Release();
        }
        if (node.sharedMaterials != nullptr)
            for (int32_t m = 0; m < node.materialCount; ++m)
                if (node.sharedMaterials[m].sharedMaterialData != nullptr)
                    node.sharedMaterials[m].sharedMaterialData->Release();
    }
    m_Nodes.clear();
    m_Pages.Clear();
    RunCleanupSlots();
}

void RenderNodeQueue::RunCleanupSlots()
{
    // In slot order, reading the bits afresh: a callback may fill slots
    // again, and those after the one running are run in this pass, those
    // before it at the next reset.
    for (int slot = 0; slot < int(kCleanupSlotCount); ++slot)
    {
        const int word = slot / 64;
        const uint64_t ahead = m_FilledCleanupSlots[word] >> (slot % 64);
        if (ahead == 0)
        {
            slot = word * 64 + 63;
            continue;
        }
        slot += __builtin_ctzll(ahead);
        m_FilledCleanupSlots[word] &= ~(uint64_t(1) << (slot % 64));
        const CleanupSlot taken = m_CleanupSlots[slot];
        taken.callback(taken.data);
    }
}

bool RenderNodeQueue::SetCleanupCallback(int slot, CleanupFunction callback, void* data)
{
    if (slot < 0 || slot >= int(kCleanupSlotCount))
        return false;
    uint64_t& word = m_FilledCleanupSlots[slot / 64];
    const uint64_t bit = uint64_t(1) << (slot % 64);
    const bool filled = (word & bit) != 0;
    const CleanupSlot previous = filled ? m_CleanupSlots[slot] : CleanupSlot{nullptr, nullptr};
    m_CleanupSlots[slot].callback = callback;
    m_CleanupSlots[slot].data = data;
    if (callback != nullptr)
        word |= bit;
    else
        word &= ~bit;
    // What the slot held would otherwise never run (a reference leaked).
    if (previous.callback != nullptr)
        previous.callback(previous.data);
    return true;
}

void RenderNodeQueue::Resize(uint32_t count)
{
    ReleaseNodes();
    SetExtraNodes(0, 0);
    m_Nodes.resize_initialized(count, RenderNode());
}

void RenderNodeQueue::ResizeUninitialized(uint32_t count)
{
    ReleaseNodes();
    SetExtraNodes(0, 0);
    m_Nodes.resize_uninitialized(count);
}

void RenderNodeQueue::InitializeNodes(uint32_t first, uint32_t count)
{
    const RenderNode empty;
    RenderNode* nodes = m_Nodes.data();
    for (uint32_t i = first; i < first + count && i < m_Nodes.size(); ++i)
        nodes[i] = empty;
}

void RenderNodeQueue::Grow(uint32_t count)
{
    SyncDependentJobs();
    m_Nodes.resize_initialized(m_Nodes.size() + count, RenderNode());
}

void* ReserveNodeScratch(PerThreadPageAllocator& allocator, size_t bytes)
{
    bytes = (bytes + kScratchAlignment - 1) & ~(kScratchAlignment - 1);
    const uint32_t used = (allocator.GetUsed() + uint32_t(kScratchAlignment) - 1) & ~uint32_t(kScratchAlignment - 1);
    if (allocator.GetPage() == nullptr || uint64_t(used) + bytes > allocator.GetPageSize())
    {
        const size_t pageSize = std::max<size_t>(bytes, AtomicPageAllocator::kDefaultPageSize);
        if (pageSize > 0xFFFFFFFFu || !allocator.AcquireNewPage(uint32_t(pageSize)))
            return nullptr;
        allocator.SetUsed(uint32_t(bytes));
        return allocator.GetPage();
    }
    allocator.SetUsed(used + uint32_t(bytes));
    return allocator.GetPage() + used;
}

// ---- BaseRenderer ------------------------------------------------------------

BaseRenderer::BaseRenderer(RendererType type)
{
    m_RendererData.rendererFlags = uint32_t(type) & RendererFlags::kTypeMask;
}

BaseRenderer::~BaseRenderer()
{
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
    m_CustomProperties = nullptr;
}

uint32_t BaseRenderer::GetSortingGroupID(uint32_t) const { return m_RendererData.globalLayeringData.sortingGroup >> 12; }

void BaseRenderer::SetSortingGroupID(uint32_t, uint32_t id)
{
    uint32_t& word = m_RendererData.globalLayeringData.sortingGroup;
    word = (word & 0xFFFu) | ((id & 0xFFFFFu) << 12);
}

uint32_t BaseRenderer::GetSortingGroupOrder(uint32_t) const { return m_RendererData.globalLayeringData.sortingGroup & 0xFFFu; }

void BaseRenderer::SetSortingGroupOrder(uint32_t, uint32_t order)
{
    uint32_t& word = m_RendererData.globalLayeringData.sortingGroup;
    word = (word & ~0xFFFu) | (order & 0xFFFu);
}

GlobalLayeringData BaseRenderer::GetGlobalLayeringData(uint32_t) const { return m_RendererData.globalLayeringData; }

void BaseRenderer::SetGlobalLayeringData(GlobalLayeringData data, uint32_t) { m_RendererData.globalLayeringData = data; }

void BaseRenderer::FlattenBasicData(const BaseRenderer& renderer, uint32_t lodFade, RenderNode& node)
{
    // The shared block is the node's own prefix: one copy.
    static_cast<SharedRendererData&>(node) = renderer.m_RendererData;
    node.meshID = 0;
    node.proxyVolumeHandle = -1;
    node.anchorProbeIndex = -1;
    node.batchingFlags = 0;
    node.batchingKey = 0;
    node.lodMask = 0;
    node.nodeKind = 0;
    node.lodFade = uint16_t(lodFade & 0xFFFFu);
    node.lodFadeKind = uint8_t((lodFade >> 16) & 0xFFu);
    node.layer = renderer.GetLayer();
    node.renderer = const_cast<BaseRenderer*>(&renderer);
}

void BaseRenderer::FlattenCustomProps(ShaderPropertySheet* const* sheets, int count, PerThreadPageAllocator& allocator, RenderNode& node)
{
    if (count <= 1)
    {
        DescribeSingleSheet(count == 1 ? sheets[0] : nullptr, node.customProps);
        return;
    }
    CustomPropsAndHash* list = ReserveArray<CustomPropsAndHash>(allocator, size_t(count));
    if (list == nullptr)
    {
        // No scratch: the node draws without per-slot overrides rather than
        // pointing at nothing.
        DescribeSingleSheet(nullptr, node.customProps);
        return;
    }
    for (int i = 0; i < count; ++i)
        DescribeSingleSheet(sheets[i], list[i]);
    node.customProps.pointer = list;
    node.customProps.hashWord = 1;
    node.customProps.layoutHash = 0;
}

void BaseRenderer::FlattenEmptyProbeData(RenderNode& node)
{
    node.rendererFlags &= ~uint32_t(RendererFlags::kProbeUsageMask);
    node.proxyVolumeHandle = -1;
    node.anchorProbeIndex = -1;
}

void BaseRenderer::FlattenProbeData(PPtr<Transform> anchor, int32_t& tetrahedronHint, int16_t proxyVolumeHandle,
                                    const LightProbeContext* context, RenderNode& node, bool fromJob)
{
    // The anchor is looked up in the anchor manager's cache by instance ID:
    // no object is resolved, so jobs take no lock.
    (void)fromJob;
    node.anchorBounds = node.worldAABB;
    node.anchorProbeIndex = -1;
    node.anchorProbeIndex2 = -1;
    if (const ReflectionProbeAnchorManager* anchors = ReflectionProbeAnchorManager::Get(); anchors != nullptr && anchor.GetInstanceID() != 0)
    {
        int16_t importance = -1;
        anchors->FindCachedReflectionProbeFromAnchor(anchor.GetInstanceID(), node.worldAABB, node.anchorBounds, node.anchorProbeIndex, importance);
    }
    node.proxyVolumeHandle = proxyVolumeHandle;

    uint32_t usage = node.GetLightProbeUsage();
    if (usage == kLightProbeUsageOff || usage >= 5)
        return;
    if (usage == kLightProbeUsageProxyVolume && proxyVolumeHandle == -1)
    {
        node.rendererFlags = RendererFlags::Set(node.rendererFlags, RendererFlags::kLightProbeUsageShift, 3, kLightProbeUsageBlendProbes);
        usage = kLightProbeUsageBlendProbes;
    }
    if (usage == kLightProbeUsageExplicitIndex)
    {
        node.lightProbeCoords = LightProbeSamplingCoordinates();
        node.lightProbeCoords.tetrahedronIndex = tetrahedronHint;
        return;
    }
    // Sampling needs light probe data; without a context there are no
    // probes: no tetrahedron and no weights.
    (void)context;
    node.lightProbeCoords = LightProbeSamplingCoordinates();
    tetrahedronHint = node.lightProbeCoords.tetrahedronIndex;
}

Object* LookUpObjectFromJob(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    ObjectCreationLock lock;
    return Object::IDToPointer(instanceID);
}

namespace
{
    // The slots' materials as live objects (null: missing), resolved the
    // way the calling thread may.
    template<bool FromJob>
    void ResolveMaterials(const BaseRenderer& renderer, int count, Material** out)
    {
        if constexpr (FromJob)
        {
            // One lock for the whole renderer: a loading thread may be
            // inserting objects into the registry meanwhile.
            ObjectCreationLock lock;
            for (int i = 0; i < count; ++i)
            {
                Object* object = Object::IDToPointer(renderer.GetMaterial(i).GetInstanceID());
                out[i] = object != nullptr && object->Is<Material>() ? static_cast<Material*>(object) : nullptr;
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                Object* object = Object::IDToPointer(renderer.GetMaterial(i).GetInstanceID());
                out[i] = object != nullptr && object->Is<Material>() ? static_cast<Material*>(object) : nullptr;
            }
        }
    }

    // Small material counts resolve on the stack, large ones in temporary
    // memory.
    class MaterialScratch
    {
    public:
        explicit MaterialScratch(int count)
            : m_Heap(count > kStackCount ? static_cast<Material**>(ZELTO_MALLOC(kMemTempAlloc, sizeof(Material*) * size_t(count))) : nullptr)
        {
        }
        ~MaterialScratch()
        {
            if (m_Heap != nullptr)
                ZELTO_FREE(kMemTempAlloc, m_Heap);
        }
        MaterialScratch(const MaterialScratch&) = delete;
        MaterialScratch& operator=(const MaterialScratch&) = delete;
        Material** Get() { return m_Heap != nullptr ? m_Heap : m_Stack; }

    private:
        enum { kStackCount = 64 };
        Material* m_Stack[kStackCount];
        Material** m_Heap;
    };
}

namespace
{
    // The node's slots from the slots' live materials (`materialAt(i)`,
    // null: missing); the default stands in for a missing one.
    template<bool FromJob, class MaterialAt>
    void FillSharedMaterials(int count, MaterialAt&& materialAt, PerThreadPageAllocator& allocator, RenderNode& node)
    {
        node.materialCount = count;
        node.sharedMaterials = nullptr;
        if (count < 1)
            return;
        RenderNodeMaterial* materials = ReserveArray<RenderNodeMaterial>(allocator, size_t(count));
        if (materials == nullptr)
        {
            node.materialCount = 0;
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            RenderNodeMaterial& slot = materials[i];
            if (Material* material = materialAt(i))
            {
                slot.sharedMaterialData = FromJob ? material->AcquireSharedMaterialDataFromJob() : material->AcquireSharedMaterialData();
                slot.customRenderQueue = material->GetCustomRenderQueue();
                continue;
            }
            slot.customRenderQueue = -1;
            if constexpr (FromJob)
            {
                // Never made from a job: the snapshot the main thread took.
                slot.sharedMaterialData = s_DefaultMaterialDataForJobs.load(std::memory_order_acquire);
                if (slot.sharedMaterialData != nullptr)
                    slot.sharedMaterialData->AddRef();
            }
            else
            {
                Material* fallback = Material::GetDefault();
                slot.sharedMaterialData = fallback != nullptr ? fallback->AcquireSharedMaterialData() : nullptr;
            }
        }
        node.sharedMaterials = materials;
    }

    Material* AsMaterial(Object* object) { return object != nullptr && object->Is<Material>() ? static_cast<Material*>(object) : nullptr; }

    // Whether a job can fill one slot: the registry entry `object` of the
    // slot's instance ID `id` (null: 0 or not loaded).
    bool SlotFlattensFromJob(int32_t id, Object* object, bool haveDefault)
    {
        // A reference that does not resolve would have to be loaded.
        if (id != 0 && object == nullptr)
            return false;
        if (Material* material = AsMaterial(object))
            return material->CanAcquireSharedMaterialDataFromJob();
        return haveDefault;
    }
}

template<bool FromJob>
void BaseRenderer::FlattenSharedMaterialData(const BaseRenderer& renderer, PerThreadPageAllocator& allocator, RenderNode& node)
{
    const int count = renderer.GetMaterialCount();
    if (count < 1)
    {
        FillSharedMaterials<FromJob>(count, [](int) -> Material* { return nullptr; }, allocator, node);
        return;
    }
    MaterialScratch scratch(count);
    Material** resolved = scratch.Get();
    ResolveMaterials<FromJob>(renderer, count, resolved);
    FillSharedMaterials<FromJob>(count, [resolved](int i) { return resolved[i]; }, allocator, node);
}

template<bool FromJob>
bool BaseRenderer::CanFlattenSharedMaterialData(const BaseRenderer& renderer)
{
    if constexpr (!FromJob)
    {
        (void)renderer;
        return true;
    }
    else
    {
        const int count = renderer.GetMaterialCount();
        if (count < 1)
            return true;
        const bool haveDefault = s_DefaultMaterialDataForJobs.load(std::memory_order_acquire) != nullptr;
        ObjectCreationLock lock;
        for (int i = 0; i < count; ++i)
        {
            const int32_t id = renderer.GetMaterial(i).GetInstanceID();
            if (!SlotFlattensFromJob(id, id != 0 ? Object::IDToPointer(id) : nullptr, haveDefault))
                return false;
        }
        return true;
    }
}

bool BaseRenderer::CanFlattenLookedUpMaterialsFromJob(const int32_t* ids, Object* const* objects, int count)
{
    const bool haveDefault = s_DefaultMaterialDataForJobs.load(std::memory_order_acquire) != nullptr;
    for (int i = 0; i < count; ++i)
        if (!SlotFlattensFromJob(ids[i], objects[i], haveDefault))
            return false;
    return true;
}

void BaseRenderer::FlattenLookedUpMaterialsFromJob(Object* const* objects, int count, PerThreadPageAllocator& allocator, RenderNode& node)
{
    FillSharedMaterials<true>(count, [objects](int i) { return AsMaterial(objects[i]); }, allocator, node);
}

template void BaseRenderer::FlattenSharedMaterialData<false>(const BaseRenderer&, PerThreadPageAllocator&, RenderNode&);
template void BaseRenderer::FlattenSharedMaterialData<true>(const BaseRenderer&, PerThreadPageAllocator&, RenderNode&);
template bool BaseRenderer::CanFlattenSharedMaterialData<false>(const BaseRenderer&);
template bool BaseRenderer::CanFlattenSharedMaterialData<true>(const BaseRenderer&);

void BaseRenderer::PrepareDefaultMaterialForJobs() { PrepareDefaultMaterialForJobs(Material::GetDefault()); }

void BaseRenderer::PrepareDefaultMaterialForJobs(Material* fallback)
{
    SharedMaterialData* data = fallback != nullptr ? fallback->AcquireSharedMaterialData() : nullptr;
    if (SharedMaterialData* old = s_DefaultMaterialDataForJobs.exchange(data, std::memory_order_acq_rel))
        old->Release();
}

void BaseRenderer::ReleaseDefaultMaterialForJobs()
{
    if (SharedMaterialData* old = s_DefaultMaterialDataForJobs.exchange(nullptr, std::memory_order_acq_rel))
        old->Release();
}

SharedMaterialData* BaseRenderer::GetDefaultMaterialDataForJobs() { return s_DefaultMaterialDataForJobs.load(std::memory_order_acquire); }
