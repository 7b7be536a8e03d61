#pragma once
// RenderNode: one visible renderer flattened for one view, a self-contained
// copy of its SharedRendererData plus counted references to its materials'
// shared data and its custom property sheets, its probe data and the
// producer's callbacks. Render loops read nodes from job threads without
// touching the component again.
//
// RenderNodeQueue: the flat array of nodes of one pass with the pages their
// per-node arrays come from. This is the part of the queue the renderers
// need to fill it; extraction adds its jobs around it.
//
// Ownership: every non-null sheet and shared material data a node points at
// holds one reference, which the queue drops in Reset (and its destructor),
// after calling each node's cleanup callback. Per-node arrays live in the
// queue's pages until Reset.
// Threads: each job fills its own node slots with its own
// PerThreadPageAllocator; Reset and destruction on the owning thread once no
// job reads the queue.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class BaseRenderer;
class RenderNodeQueue;
class ShaderPropertySheet;
class SharedMaterialData;
struct RenderMultipleData;
struct LightProbeContext;

// Custom shader properties of a node: a single sheet, or (bit 0 of the hash
// word set) a list of materialCount single-sheet records, one per slot.
struct CustomPropsAndHash
{
    void* pointer = nullptr;
    uint32_t hashWord = 0;    // bit 0: list; bits 1-31: content hash << 1
    uint32_t layoutHash = 0;

    bool IsList() const { return (hashWord & 1u) != 0; }
    ShaderPropertySheet* GetSheet() const { return IsList() ? nullptr : static_cast<ShaderPropertySheet*>(pointer); }
    const CustomPropsAndHash* GetList() const { return IsList() ? static_cast<const CustomPropsAndHash*>(pointer) : nullptr; }
};

struct RenderNodeMaterial
{
    SharedMaterialData* sharedMaterialData = nullptr; // one reference held
    int32_t customRenderQueue = -1;
};

// Interpolation of light probes at a node: four weights, the tetrahedron
// (-1: none) and whether the weights were interpolated.
struct LightProbeSamplingCoordinates
{
    float weights[4] = {0, 0, 0, 0};
    int32_t tetrahedronIndex = -1;
    bool interpolated = false;
};

// The input of AddAsRenderNode.
struct DeprecatedSourceData
{
    uint32_t lodFade = 0;      // LODFadeValue: fade in bits 0-15, kind in bits 16-23
    uint32_t nodeIndex = 0;    // the queue slot to fill
    PerThreadPageAllocator* allocator = nullptr;
    const LightProbeContext* lightProbeContext = nullptr;
};

struct RenderNode : SharedRendererData
{
    typedef void (*DrawCallback)(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex);
    typedef void (*DrawMultipleCallback)(const RenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks);
    typedef void (*CleanupCallback)(RenderNodeQueue& queue, uint32_t nodeIndex);

    uint32_t nodeKind = 0;
    uint32_t layer = 0;
    int32_t materialCount = 0;
    uint32_t meshID = 0;
    uint16_t lodFade = 0;
    uint8_t lodFadeKind = 0;
    uint8_t lodMask = 0;
    CustomPropsAndHash customProps;
    int16_t proxyVolumeHandle = -1;
    int16_t anchorProbeIndex = -1;
    int16_t anchorProbeIndex2 = -1;
    AABB anchorBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    LightProbeSamplingCoordinates lightProbeCoords;
    RenderNodeMaterial* sharedMaterials = nullptr;
    void* customData = nullptr;
    DrawCallback drawCallback = nullptr;
    DrawMultipleCallback drawMultipleCallback = nullptr;
    CleanupCallback cleanupCallback = nullptr;
    uint32_t batchingFlags = 0;
    uint32_t batchingKey = 0;
    int32_t instanceID = 0;
    BaseRenderer* renderer = nullptr;
};

class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemLabelId label);
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Drops every node (cleanup callbacks first, then the references they
    // hold) and sizes the queue to `count` default nodes.
    void Resize(uint32_t count);
    // The same for fillers that set the slots on several threads: the slots
    // are left unset, and the caller makes every one a default node
    // (InitializeNodes) before anything reads or writes it, so each thread
    // can set its own slots while they are in its cache.
    void ResizeUninitialized(uint32_t count);
    // Makes slots [first, first + count) default nodes. Threads may set
    // disjoint ranges at once (nothing else of the queue is touched).
    void InitializeNodes(uint32_t first, uint32_t count);
    void Reset() { Resize(0); }
    // Appends `count` default nodes, keeping the existing ones.
    void Grow(uint32_t count);
    uint32_t GetNodeCount() const { return uint32_t(m_Nodes.size()); }
    RenderNode& GetNode(uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(uint32_t index) const { return m_Nodes[index]; }
    // The nodes added after the prepared ones (projector nodes, which draw
    // other nodes of the queue again): `count` nodes from `first`. Resizing
    // the queue forgets them.
    void SetExtraNodes(uint32_t first, uint32_t count) { m_FirstExtraNode = first; m_ExtraNodeCount = count; }
    uint32_t GetFirstExtraNode() const { return m_FirstExtraNode; }
    uint32_t GetExtraNodeCount() const { return m_ExtraNodeCount; }
    // Where each filling thread takes its pages from.
    AtomicPageAllocator& GetPageAllocator() { return m_Pages; }
    // Shortens the array to `count` nodes without running the cleanup of
    // the dropped ones or releasing what they name: extraction has moved
    // them into earlier slots, which own them now.
    void TrimMovedNodes(uint32_t count);

    // Jobs that read the queue register here; whoever changes or resets
    // the queue waits for them first (SyncDependentJobs). The destructor
    // waits too.
    void AddDependentJob(const JobFence& fence) const;
    void SyncDependentJobs() const;
    size_t GetDependentJobCount() const { return m_DependentJobs.size(); }

    // Work a renderer type's preparation leaves for the queue's next reset
    // (for example dropping a reference on shared per-pass data): Reset,
    // Resize and the destructor call every filled slot once, after the
    // nodes' own clean-up, and empty it. Filling an occupied slot runs its
    // previous callback first. Out-of-range slots are refused (false).
    typedef void (*CleanupFunction)(void* data);
    enum { kCleanupSlotCount = 16 * 7 };
    bool SetCleanupCallback(int slot, CleanupFunction callback, void* data);

private:
    void ReleaseNodes();
    void RunCleanupSlots();

    dynamic_array<RenderNode> m_Nodes;
    AtomicPageAllocator m_Pages;
    mutable dynamic_array<JobFence> m_DependentJobs;
    struct CleanupSlot
    {
        CleanupFunction callback;
        void* data;
    };
    // A slot is filled while its bit is set; the slots themselves are not
    // initialised (a queue is made for every camera render), only read
    // behind their bits.
    enum { kCleanupMaskWords = (kCleanupSlotCount + 63) / 64 };
    CleanupSlot m_CleanupSlots[kCleanupSlotCount];
    uint64_t m_FilledCleanupSlots[kCleanupMaskWords] = {};
    uint32_t m_FirstExtraNode = 0;
    uint32_t m_ExtraNodeCount = 0;
};

// Node scratch: `bytes` (aligned to 16) from the thread's current page, or
// from a new page of max(bytes, 32 KiB) when they do not fit (the rest of
// the old page is abandoned). Null when no page could be had.
void* ReserveNodeScratch(PerThreadPageAllocator& allocator, size_t bytes);
