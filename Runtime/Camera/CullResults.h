#pragma once
// The culling record of one camera render and the scene culling jobs.
//
// IndexList storage and the culling output live for one frame of culling
// and come from the temporary job allocator. CreateCullingOutput sizes every
// list once to its set's node count; CullResults::InitDynamic reuses a list
// that is already large enough, so a list is allocated at most once per
// record however the two are combined.
//
// CullDynamicScene schedules, per non-empty renderer set, up to 16 range jobs
// (at least 256 nodes each) that run the node tests into their own slice of
// the set's list, and a combine job that packs the slices; the done fence
// completes when every set is culled. A set of fewer than 256 nodes is
// culled at once on the calling thread when its dependency is done. No occlusion kit is registered here, so
// the frustum path always runs and list 0 (the occlusion-known static set)
// stays empty.
//
// Threads: everything here is called on the main thread; the jobs read the
// sets and parameters, which must stay unchanged until the done fence
// completes. The record waits on its fences before it frees anything.
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/PerObjectLights.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class BaseRenderer;
class BatchRendererCullingOutputs;
class Camera;
class CameraShadowCulling;
class Shader;
class SharedRendererScene;

// Allocates capacity entries (16-byte aligned) and sets size 0; a capacity
// of 0 leaves the list without storage.
void InitIndexList(IndexList& list, int capacity);
void DestroyIndexList(IndexList& list);

struct CullingOutput
{
    IndexList* visible = nullptr;   // one list per renderer set
    int32_t totalVisibleLists = 0;
    uint8_t useUmbraOcclusion = 0;  // always 0: no occlusion kit
    void* umbraVisibility = nullptr;
    // What the batch renderer groups' before-culling hook returned (null
    // without groups); the output holds one reference, dropped (after the
    // groups' culling jobs are waited for) when it is destroyed.
    BatchRendererCullingOutputs* batchRendererCullingOutputs = nullptr;
};

// What a renderer type's culling callbacks (GlobalCallbacks'
// rendererCullingCallbacks, one list per renderer type) learn of the view
// their renderers were found visible in.
struct RendererCullingCallbackProperties
{
    // The camera's values; `view` is the matrix the view renders with.
    RendererCullingCallbackProperties(const Camera& camera, const Matrix4x4f& view);

    int32_t cameraType = 0;
    Matrix4x4f viewMatrix;
    Matrix4x4f worldToCameraMatrix;
    Matrix4x4f cullingMatrix;
    Quaternionf rotation = Quaternionf::identity();
    Vector3f position = Vector3f(0, 0, 0);
    float farPlaneWorldSpaceLength = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    uint8_t isOrthographic = 0;
    uint8_t isShadowCulling = 0;
};

// One array of visible renderers per renderer type, filled only for types
// whose culling callback list had entries when the view was culled.
using RendererTypeArrays = dynamic_array<BaseRenderer*>[kRendererTypeCount];
// Invokes each type's culling callbacks once with that type's renderers
// (types with an empty array are skipped). Main thread.
void DispatchGeometryJobs(const RendererTypeArrays& perType, const RendererCullingCallbackProperties& properties);

void CreateCullingOutput(const RendererCullData* sets, int count, CullingOutput& output);
void DestroyCullingOutput(CullingOutput& output);

// Schedules the node tests of every non-empty set after dependsOn; done
// completes when all sets are culled. The output's lists must hold their
// set's node count.
void CullDynamicScene(JobFence& done, const JobFence& dependsOn, const SceneCullingParameters& parameters, CullingOutput& output);

// The replacement shader of a cull: every visible material slot is drawn
// with the sub-shader of `replacementShader` whose `replacementTag` value
// matches the material shader's (tag 0: the replacement's own sub-shader).
struct ShaderReplaceData
{
    Shader* replacementShader = nullptr;
    ShaderTagID replacementTag;
};

// The camera values the render loops carry along for shadow distances and
// fades; the shadow casters themselves are culled with CameraShadowCulling.
struct ShadowCullData
{
    Matrix4x4f worldToClip;
    Matrix4x4f cameraWorldToClip;
    Vector3f position = Vector3f(0, 0, 0);
    float shadowDistance = 0.0f;
    float farPlane = 0.0f;
    int32_t projectionType = 0;
    const SceneCullingParameters* sceneCullParameters = nullptr;
};

// The culling record of one camera render: the fences, the output and the
// parameters of scene culling, what the camera's cull decided (rendering
// path, replacement shader, shadow data) and the shared renderer scene made
// from the visible renderers on first request.
class CullResults
{
public:
    CullResults() = default;
    // Waits on every fence, then frees the output and the set array.
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    // No occlusion kit: the tome must be null; the static list stays empty.
    void Init(void* umbraTome);
    // Takes ownership of `sets` (allocated with kMemTempJobAlloc) and sizes
    // lists 1..count-1 (and list 0 without occlusion) to their sets.
    void InitDynamic(RendererCullData* sets, int count);
    // Runs CullDynamicScene into the all-sets fence and waits for it; then
    // hands the visible lists to the scene-culling-results callbacks (the
    // renderer scene's visibility), sends "OnWillRenderObject" to the
    // visible renderers whose game object listens for it (renderer
    // additions and removals deferred meanwhile) and, when any was sent,
    // brings the changed renderers up to date.
    // The culling also collects, per renderer type whose culling callback
    // list has entries, the visible renderers of that type (set order, then
    // visible order), for the render to hand over (DispatchGeometryJobs).
    void CullScene();
    void SyncJobFence();
    const RendererTypeArrays& GetRendererTypeArrays() const { return m_RendererTypeArrays; }

    SceneCullingParameters& GetSceneCullParameters() { return m_SceneCullParameters; }
    // One entry per LOD group manager (by manager index); the scene culling
    // parameters point at its storage, which lives as long as the results.
    dynamic_array<LODDataArray>& GetLODDataArrays() { return m_LODDataArrays; }
    CullingOutput& GetCullingOutput() { return m_SceneCullingOutput; }
    JobFence& GetCullingFence() { return m_SceneCullingFence; }

    // Set by a completed camera cull; rendering refuses unculled results.
    bool IsCulled() const { return m_IsCulled; }
    void SetCulled(bool culled) { m_IsCulled = culled; }
    int GetRenderPath() const { return m_SceneCullParameters.renderPath; }
    ShaderReplaceData& GetShaderReplaceData() { return m_ShaderReplaceData; }
    const ShaderReplaceData& GetShaderReplaceData() const { return m_ShaderReplaceData; }
    // Owned (allocated with kMemTempJobAlloc); null when lights were not culled.
    void SetShadowCullData(ShadowCullData* data);
    ShadowCullData* GetShadowCullData() const { return m_ShadowCullData; }
    bool GetUseShadowMask() const { return m_UseShadowMask; }
    void SetUseShadowMask(bool value) { m_UseShadowMask = value; }

    // Waits for culling, then flattens the visible renderers once; later
    // calls return the same scene. The results keep one reference.
    SharedRendererScene* GetOrCreateSharedRendererScene();
    SharedRendererScene* GetSharedRendererScene() const { return m_SharedRendererScene; }

    // Light culling of the camera's cull (scene light culling on): the
    // active lights are complete once GetActiveLights returns. Without
    // lights nothing is scheduled or allocated.
    void CullLights(const LightCullingCamera& camera);
    const ActiveLights& GetActiveLights();
    // The per-object light lists of `queue` (computed once per queue, on
    // first request; the queue must outlive these results' use of it).
    const PerObjectLightCullingOutput& GetPerObjectLights(const RenderNodeQueue& queue);
    // The reflection probes this cull's objects may sample: the registered
    // cube probes the reflection-probe manager published for the frame, each
    // with its index in the manager's context (gathered on first request;
    // empty, and nothing allocated, without probes).
    const ActiveReflectionProbes& GetActiveReflectionProbes();
    // The per-object probe lists of `queue` (computed once per queue, on
    // first request), in the same output as the light lists.
    const PerObjectLightCullingOutput& GetPerObjectReflectionProbes(const RenderNodeQueue& queue);

    // Shadows: the shadow-casting lights of this cull and their caster
    // culling (null when no light casts shadows). The results own the
    // record and destroy it (waiting for its jobs) before their outputs.
    void SetShadowCulling(CameraShadowCulling* culling);
    CameraShadowCulling* GetShadowCulling() const { return m_ShadowCulling; }
    // The active lights, complete, for the shadow culling step of the
    // camera's cull to mark its shadowed lights (main thread, during the cull).
    ActiveLights& GetActiveLightsForShadows();

private:
    void CollectSceneNodeRenderers();

    JobFence m_OcclusionCullingFence;
    JobFence m_SceneCullingFence;
    CullingOutput m_SceneCullingOutput;
    SceneCullingParameters m_SceneCullParameters;
    ShaderReplaceData m_ShaderReplaceData;
    dynamic_array<LODDataArray> m_LODDataArrays{kMemTempJobAlloc};
    ShadowCullData* m_ShadowCullData = nullptr;
    SharedRendererScene* m_SharedRendererScene = nullptr;
    bool m_IsCulled = false;
    bool m_UseShadowMask = false;
    ActiveLights m_ActiveLights;
    JobFence m_ActiveLightsFence;
    PerObjectLightCullingOutput m_PerObjectLights;
    const RenderNodeQueue* m_PerObjectLightsQueue = nullptr;
    ActiveReflectionProbes m_ActiveReflectionProbes{kMemTempJobAlloc};
    bool m_ActiveReflectionProbesGathered = false;
    const RenderNodeQueue* m_PerObjectProbesQueue = nullptr;
    CameraShadowCulling* m_ShadowCulling = nullptr;
    // The visible renderers whose game object listens for
    // "OnWillRenderObject", in set order, then visible order.
    dynamic_array<BaseRenderer*> m_WillRenderObject{kMemTempJobAlloc};
    RendererTypeArrays m_RendererTypeArrays;
};

void SyncFenceCullResults(CullResults& results);
// Sends "OnWillRenderObject" to each renderer's game object, with the
// renderer scene's additions and removals deferred meanwhile.
void InvokeOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers);
