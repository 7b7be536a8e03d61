#pragma once
// BaseRenderer: the part of every renderer that culling, light selection
// and drawing see: its SharedRendererData and its per-renderer shader
// property overrides, plus the flattening helpers every node producer
// (renderer components, sprite and batch renderer groups, intermediate
// renderers) shares to turn a renderer into a RenderNode.
//
// Ownership: m_CustomProperties holds one reference on its sheet (null: no
// overrides); the owner drops it when it goes. A flattened node holds its
// own references (RenderNode.h).
//
// Threads: the flattening helpers run on the main thread and on render-node
// preparation jobs; they read the renderer without locks, so the main
// thread must not change it while its views' jobs run. The job variants
// (template flag true) never create, load or resolve through the loading
// path: they look instance IDs up under the object-creation lock, so a
// loading thread inserting objects meanwhile is safe, and they hand out the
// default material only from the snapshot PrepareDefaultMaterialForJobs
// took on the main thread. A renderer the job variant cannot flatten
// (CanFlattenSharedMaterialData<true> false) is flattened on the main
// thread instead.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RendererTypes.h"

#include <cstdint>

class Material;
class Object;
class Transform;

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // Fills the queue slot named by `source` and returns its index, or
    // 0xFFFFFFFF when the renderer produced no node.
    virtual uint32_t AddAsRenderNode(RenderNodeQueue& queue, const DeprecatedSourceData& source) = 0;
    virtual void RendererCullingCallback() {}
    virtual uint32_t GetLayer() const = 0;
    virtual int GetMaterialCount() const = 0;
    virtual PPtr<Material> GetMaterial(int index) const = 0;
    virtual int GetStaticBatchIndex() const { return 0; }
    virtual int GetRenderNodeCount() const { return 1; }
    // The node argument is ignored: a renderer has one sorting word.
    virtual uint32_t GetSortingGroupID(uint32_t node) const;
    virtual void SetSortingGroupID(uint32_t node, uint32_t id);
    virtual uint32_t GetSortingGroupOrder(uint32_t node) const;
    virtual void SetSortingGroupOrder(uint32_t node, uint32_t order);
    virtual GlobalLayeringData GetGlobalLayeringData(uint32_t node) const;
    virtual void SetGlobalLayeringData(GlobalLayeringData data, uint32_t node);
    virtual bool GetForceRenderingOff() const { return false; }

    const SharedRendererData& GetRendererData() const { return m_RendererData; }
    SharedRendererData& GetWritableRendererData() { return m_RendererData; }
    RendererType GetRendererType() const { return m_RendererData.GetRendererType(); }
    ShaderPropertySheet* GetCustomProperties() const { return m_CustomProperties; }

    // ---- flattening ----
    static void FlattenBasicData(const BaseRenderer& renderer, uint32_t lodFade, RenderNode& node);
    // `count` sheets (null entries allowed); 0 or 1 gives a single record,
    // more a list from the allocator.
    static void FlattenCustomProps(ShaderPropertySheet* const* sheets, int count, PerThreadPageAllocator& allocator, RenderNode& node);
    static void FlattenProbeData(PPtr<Transform> anchor, int32_t& tetrahedronHint, int16_t proxyVolumeHandle,
                                 const LightProbeContext* context, RenderNode& node, bool fromJob);
    static void FlattenEmptyProbeData(RenderNode& node);
    template<bool FromJob>
    static void FlattenSharedMaterialData(const BaseRenderer& renderer, PerThreadPageAllocator& allocator, RenderNode& node);
    template<bool FromJob>
    static bool CanFlattenSharedMaterialData(const BaseRenderer& renderer);
    // The job variants' decision and filling from slots looked up already,
    // for callers that look many renderers' slots up under one take of the
    // object-creation lock (JobMaterialBatch): `objects[i]` is the registry
    // entry of slot i's instance ID `ids[i]` (null: 0 or not loaded). Same
    // results as the per-renderer job variants; no lock taken.
    static bool CanFlattenLookedUpMaterialsFromJob(const int32_t* ids, Object* const* objects, int count);
    static void FlattenLookedUpMaterialsFromJob(Object* const* objects, int count, PerThreadPageAllocator& allocator, RenderNode& node);

    // Main thread, before node jobs run: takes a reference on the default
    // material's shared data for the job variants (replacing the previous
    // snapshot). Without a default material jobs get none and renderers
    // with empty slots are left to the main thread.
    static void PrepareDefaultMaterialForJobs();
    // The same with a given default (null: none).
    static void PrepareDefaultMaterialForJobs(Material* defaultMaterial);
    // Drops the snapshot (class clean-up; tests).
    static void ReleaseDefaultMaterialForJobs();
    static SharedMaterialData* GetDefaultMaterialDataForJobs();

protected:
    SharedRendererData m_RendererData;
    ShaderPropertySheet* m_CustomProperties = nullptr;
};

// The live object of an instance ID, from any thread, never loading: the
// registry entry looked up under the object-creation lock. Null for 0,
// unloaded or destroyed objects.
Object* LookUpObjectFromJob(int32_t instanceID);
