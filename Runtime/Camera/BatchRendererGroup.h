#pragma once
// Batch renderer groups: renderer sets driven from script code, each batch
// one renderer that draws one mesh many times. Culling treats a group at
// two levels: every batch is one scene node culled with the scene, and
// before culling every group is asked to cull its instances (planes and LOD
// parameters in; per batch a visible count and the visible instance indices
// out) through a native callback or the script object's culling delegate,
// either of which may leave jobs behind a fence.
//
// A group is made by its owner, registered in the global array (its index
// there is its group index everywhere) and given batches; each batch's
// renderer (InstancedMeshRenderer.h) comes from the renderer pool. Without
// groups the before-culling hook returns null and nothing else runs.
//
// Ownership: the global array holds group pointers it does not own (entries
// may be null). A BatchRendererCullingOutputs record is reference counted:
// the culling output that asked for it holds the first reference, every
// queue extracted from that culling output one more; the thread that drops
// the last reference destroys it. The arrays it holds come from the
// temporary job allocator and live at most four frames.
//
// Threads: the array and groups belong to the main thread; reference counts
// change atomically; readers of the culling results wait for
// `cullingJobsFence` (SyncFence) first. Nothing throws.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Graphics/LODData.h"
#include "Runtime/Graphics/SceneNode.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// One batch's share of a group's culling result; shared with script code,
// so the layout is fixed.
struct BatchVisibility
{
    int32_t offset;         // first entry of the batch in visibleIndices
    int32_t instancesCount; // the batch's instance count
    int32_t visibleCount;   // written by the culling callback; -1 until then
};
static_assert(sizeof(BatchVisibility) == 12, "three int32 read in place by script code");

// One group's culling result for one culling pass; read and written in
// place by script code, so the field order and widths are fixed.
struct BatchRendererCullingOutput
{
    JobFence cullingJobsFence;
    Plane* cullingPlanes = nullptr;
    BatchVisibility* batchVisibility = nullptr;
    int32_t* visibleIndices = nullptr;
    int32_t cullingPlanesCount = 0;
    int32_t batchVisibilityCount = 0;
    int32_t visibleIndicesCount = 0;

    // Frees the three arrays and nulls them.
    void Deallocate();
};

// The result of one before-culling hook: one output per entry of the group
// array, in the same order.
class BatchRendererCullingOutputs
{
public:
    BatchRendererCullingOutputs();
    ~BatchRendererCullingOutputs();
    BatchRendererCullingOutputs(const BatchRendererCullingOutputs&) = delete;
    BatchRendererCullingOutputs& operator=(const BatchRendererCullingOutputs&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    // Waits for every non-empty culling fence and clears it.
    void SyncFence();

    dynamic_array<BatchRendererCullingOutput> m_Outputs;

private:
    friend void PostRenderCleanupCullingContexts(void* outputs);
    std::atomic<int32_t> m_RefCount{1};
};

// Drops one reference; the last one destroys and frees the record.
void PostRenderCleanupCullingContexts(void* outputs);

class InstancedMeshRenderer;
class Material;
class Mesh;
class RenderNodeQueue;
class ShaderPropertySheet;
struct CullingOutput;
struct RendererCullData;
struct SceneCullingParameters;

class BatchRendererGroup
{
public:
    typedef JobFence (*CullingCallback)(BatchRendererGroup* group, BatchRendererCullingOutput* output, const LODParameters& lod);

    BatchRendererGroup();
    // Leaves the group array (its entry becomes null) and destroys the
    // batches' renderers.
    ~BatchRendererGroup();
    BatchRendererGroup(const BatchRendererGroup&) = delete;
    BatchRendererGroup& operator=(const BatchRendererGroup&) = delete;

    // A fresh culling output for this group: one visibility record per
    // batch (offsets running over the instance counts, visible counts -1),
    // uninitialised index slots for every instance, a copy of the planes.
    BatchRendererCullingOutput CreateContext(const Plane* planes, int planeCount) const;

    const dynamic_array<SceneNode>& GetSceneNodes() const { return m_SceneNodes; }
    const dynamic_array<AABB>& GetBoundingBoxes() const { return m_BoundingBoxes; }

    // Number of entries of the group array.
    static int GroupCount();
    // Asks every group to cull its instances against the planes; null (and
    // nothing allocated) when the array is empty. The scene culling mask is
    // not used. The record returned holds one reference for the caller.
    static BatchRendererCullingOutputs* OnBeforeCulling(int planeCount, const Plane* planes, const LODParameters& lod,
                                                        uint64_t sceneCullingMask);

    // Appends the group to the global array (at most once); returns its
    // group index.
    int Register();
    // The group's index in the array, -1 when it is not registered.
    int GetGroupIndex() const;
    // Adds a batch: `instanceCount` instances of `mesh` drawn with
    // `material`, placed by the matrices "zelto_ObjectToWorldArray" of
    // `instanceProperties` (one reference taken), within world `bounds`.
    // `shadowCasting` is the renderers' shadow casting mode (0 off, 1 on,
    // 2 two-sided, 3 shadows only), kept on the batch's scene node so that
    // shadow caster culling sees it.
    // Returns the batch index; -1 (nothing added) when the group is not
    // registered, the mesh is null, the count is negative or the renderer
    // pool does not exist. Not while a culling pass reads the group.
    int AddBatch(Mesh* mesh, Material* material, ShaderPropertySheet* instanceProperties, const AABB& bounds, int instanceCount, uint32_t layer = 0,
                 uint32_t shadowCasting = 1);
    InstancedMeshRenderer* GetBatchRenderer(int batch) const;
    int GetBatchCount() const { return int(m_SceneNodes.size()); }

    // Stores (PostRenderCleanupCullingContexts, outputs) in the queue's
    // clean-up slot, so that the queue's reset drops that reference.
    static void SetDefaultCleanupCallback(int slot, RenderNodeQueue& queue, void* outputs);

    CullingCallback m_CullingCallback = nullptr; // null: the script object culls
    ScriptingGCHandle m_ScriptObject;
    dynamic_array<SceneNode> m_SceneNodes; // one per batch; its index is the batch index
    dynamic_array<AABB> m_BoundingBoxes;
    dynamic_array<int32_t> m_InstanceCounts;
};

// The global group array (entries may be null); its index is a group's
// index everywhere.
dynamic_array<BatchRendererGroup*>& GetBatchRendererGroupArray();

// ---- the camera's and the shadows' side ----

// Renderer sets 7 and on of a camera's cull: one per entry of the group
// array (a null group or one without batches gives an empty set). Writes
// GroupCount() entries.
void FillBatchRendererGroupSets(RendererCullData* sets);

// Step one of scene culling: asks every group to cull its instances with
// the parameters' planes and LOD parameters and keeps the result in the
// output (replacing, and releasing, one a previous pass left there).
void CullBatchRendererGroupInstances(const SceneCullingParameters& parameters, CullingOutput& output);
// Waits for the groups' culling jobs and drops the output's reference.
void ReleaseBatchRendererCullingOutputs(CullingOutput& output);

// A shadowed light's instance culling (directional caster culling, and
// point and spot lights when their shadow map is prepared): asks every
// group with the light's caster planes and keeps the result in the light's
// culling output (replacing, and releasing, a previous one); extraction of
// the light's casters then takes its own reference.
void CullBatchRendererGroupsForShadowCasters(const Plane* casterPlanes, int planeCount, const LODParameters& lod, uint64_t sceneCullingMask,
                                             CullingOutput& output);
// Waits for the groups' culling jobs of an output (nothing without groups).
void SyncBatchRendererCullingOutputs(CullingOutput& output);
// One shadow split: null without groups. Otherwise culls the groups with
// the split's caster planes, lets the reset of `queue` drop the record
// (clean-up slot split + 1), waits for the groups' culling and returns the
// record (the queue's reference).
BatchRendererCullingOutputs* SetBatchRendererGroupContext(const Plane* casterPlanes, int planeCount, const LODParameters& lod,
                                                          uint64_t sceneCullingMask, RenderNodeQueue& queue, int split);
