/*
 * Culls the renderer sets of one camera view into index lists, then derives renderers, lights,
 * probes and a shared scene from them. InitDynamic hands over the sets and sizes the lists,
 * CullScene fills them through CullDynamicScene and waits, and the getters build their results on
 * first request. The jobs and the record share the set array and the lists, so a fence has to be
 * waited on before either is read, resized or freed. List entries are node indices within their
 * own set, which is how a visible entry leads back to its renderer.
 */
#include "Runtime/Camera/CullResults.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/BaseClasses/MessageIdentifierLookup.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cstring>

// Overwrites the list without freeing what it held, so a list that already owns storage must go
// through DestroyIndexList first. The entries are left uninitialized; only the first size of them
// may be read.
void InitIndexList(IndexList& list, int capacity)
{
    list.size = 0;
    // A negative capacity counts as 0 and ends up with null indices.
    list.reservedSize = std::max(capacity, 0);
    list.indices = list.reservedSize > 0
        ? static_cast<int32_t*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(int32_t) * size_t(list.reservedSize), 16))
        : nullptr;
}

// Leaves the list empty with null storage, so a second call does nothing and the list can be
// initialized again.
void DestroyIndexList(IndexList& list)
{
    if (list.indices != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, list.indices);
    list.indices = nullptr;
    list.size = 0;
    list.reservedSize = 0;
}

namespace
{
    // Gives a list room for capacity entries, keeping storage that already
    // fits so that repeated sizing never allocates twice or leaks.
    void EnsureIndexListCapacity(IndexList& list, int capacity)
    {
        // A list with room for 500 is kept for a request of 300 and still reports 500 reserved; a
        // request of 800 frees it and allocates anew. Either way the size returns to 0, so old
        // entries are not carried over.
        if (list.indices != nullptr && list.reservedSize >= capacity)
        {
            list.size = 0;
            return;
        }
        DestroyIndexList(list);
        InitIndexList(list, capacity);
    }
}

// Replaces the list array without freeing an earlier one. The umbra and batch group fields of the
// output are not touched.
void CreateCullingOutput(const RendererCullData* sets, int count, CullingOutput& output)
{
    output.totalVisibleLists = count;
    output.visible = count > 0 ? static_cast<IndexList*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(IndexList) * size_t(count), 16)) : nullptr;
    for (int i = 0; i < count; ++i)
    {
        // The array comes from raw memory, so each list needs a defined state before its storage
        // is set up.
        output.visible[i] = IndexList();
        InitIndexList(output.visible[i], int(sets[i].count));
    }
}

void DestroyCullingOutput(CullingOutput& output)
{
    // The storage of each list has to go before the array that holds the pointers to it.
    for (int i = 0; i < output.totalVisibleLists; ++i)
        DestroyIndexList(output.visible[i]);
    if (output.visible != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, output.visible);
    output.visible = nullptr;
    output.totalVisibleLists = 0;
    ReleaseBatchRendererCullingOutputs(output);
}

namespace
{
    // Sixteen is the fixed size of the range array in CullingJobData, so the range setup must not
    // produce more than that.
    enum { kMaxCullingRanges = 16, kMinNodesPerRange = 256 };

    // Shared by the range jobs and the combine job of one set. It is allocated per set without
    // running a constructor, so CullDynamicScene has to fill in the fields the jobs read, and the
    // combine job frees it.
    struct CullingJobData
    {
        const SceneCullingParameters* parameters;
        RendererCullData set;
        IndexList* output;
        int setIndex;
        // Used in both directions: rangeSize goes in as the number of nodes to test and comes out
        // as the number that survived, while startIndex stays the offset of the slice.
        BlockRange ranges[kMaxCullingRanges];
        int rangeCount;
    };

    // Ranges of one set run in parallel without locks because each writes only its own slice of
    // the list and its own range entry.
    void CullDynamicObjectsJob(void* userData, unsigned rangeIndex)
    {
        CullingJobData& data = *static_cast<CullingJobData*>(userData);
        BlockRange& range = data.ranges[rangeIndex];
        const int begin = int(range.startIndex);
        const int end = begin + int(range.rangeSize);
        // This range's own slice of the set's list.
        IndexList view;
        // The slice starts at the range's first node index and has one slot per node, so even a
        // range whose nodes are all visible stays clear of its neighbours.
        view.indices = data.output->indices + begin;
        view.size = 0;
        view.reservedSize = int(range.rangeSize);

        // The steps hand the same view along: the first receives the node range, the later ones
        // work on the entries already in it. The optional filter runs last and so sees what the
        // built-in tests left.
        ProcessCameraIndexListIsNodeVisibleStep1(*data.parameters, data.set.nodes, begin, end, view);
        CullObjectsWithoutUmbra(data.parameters->cullingParameters, data.set.bounds, view);
        ProcessIndexListIsNodeVisibleStep2(*data.parameters, data.set.nodes, data.set.bounds, view);
        if (data.parameters->nodeFilter != nullptr)
            data.parameters->nodeFilter(data.set.nodes, data.set.bounds, view, data.parameters->nodeFilterUserData);
        // From here the range holds its visible count, which the combine job reads. The node count
        // is gone, so a range cannot be run twice.
        range.rangeSize = uint64_t(view.size);
    }

    // Closes the gaps between slices in place. If ranges starting at 0 and 300 keep 120 and 40
    // entries, the 40 move from offset 300 to offset 120 and the list ends with size 160. The
    // first slice already sits at the front, so the loop starts at 1.
    void CullDynamicSceneCombineJob(void* userData)
    {
        CullingJobData* data = static_cast<CullingJobData*>(userData);
        IndexList& list = *data->output;
        int size = int(data->ranges[0].rangeSize);
        for (int r = 1; r < data->rangeCount; ++r)
        {
            // Ranges are packed in ascending order, so entries move towards the front and slices
            // not yet handled are not overwritten. Source and target may overlap, which is why
            // memmove is used.
            const int count = int(data->ranges[r].rangeSize);
            if (count > 0)
                std::memmove(list.indices + size, list.indices + data->ranges[r].startIndex, sizeof(int32_t) * size_t(count));
            size += count;
        }
        list.size = size;
        // This runs after all ranges of the set, on either path, so nothing else still uses the
        // data.
        ZELTO_FREE(kMemTempJobAlloc, data);
    }
}

void CullDynamicScene(JobFence& done, const JobFence& dependsOn, const SceneCullingParameters& parameters, CullingOutput& output)
{
    // Sets without a list and lists without a set are both left out.
    const int setCount = std::min<int>(parameters.rendererCount, output.totalVisibleLists);
    // The set count is bounded by 7 plus the batch groups; fences stay on the
    // stack while they fit the scratch budget.
    enum { kStackFences = 2000 / sizeof(JobFence) };
    JobFence stackFences[kStackFences];
    // If a JobFence took 16 bytes, 2000 / 16 = 125 sets would use the stack array and a 126th
    // would switch to the heap.
    JobFence* fences = setCount <= int(kStackFences) ? stackFences
        : static_cast<JobFence*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(JobFence) * size_t(setCount), alignof(JobFence)));
    int fenceCount = 0;
    for (int j = 0; j < setCount; ++j)
    {
        const RendererCullData& set = parameters.renderers[j];
        IndexList& list = output.visible[j];
        // Reset before the early exits below, so that an empty or skipped set does not show
        // entries from an earlier cull.
        list.size = 0;
        if (set.count == 0)
            continue;
        // A list smaller than its set would be written past its end.
        if (uint64_t(list.reservedSize) < set.count || list.indices == nullptr)
        {
            ErrorString("CullDynamicScene: the visible list of a renderer set is smaller than the set; the set is skipped");
            continue;
        }
        CullingJobData* data = static_cast<CullingJobData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(CullingJobData), alignof(CullingJobData)));
        // The jobs keep the addresses of the parameters and of the list, so both must stay in
        // place until done completes, beyond the return of this function.
        data->parameters = &parameters;
        data->set = set;
        data->output = &list;
        data->setIndex = j;
        data->rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(data->ranges, int(set.count), kMinNodesPerRange);
        // Culling inline does not wait, so it is allowed only once the dependency has finished. A
        // set of 255 nodes can take this path; one of 256 is always scheduled.
        if (set.count < uint64_t(kMinNodesPerRange) && IsFenceDone(dependsOn))
        {
            // One range of a few nodes: testing them here costs less than
            // scheduling the job and waking a worker (every camera culls).
            for (int r = 0; r < data->rangeCount; ++r)
                CullDynamicObjectsJob(data, unsigned(r));
            CullDynamicSceneCombineJob(data);
            continue;
        }
        // Only scheduled sets take a slot, so the first fenceCount entries are exactly the fences
        // to wait for. Sets culled inline need none.
        JobFence& fence = fences[fenceCount++];
        fence = JobFence();
        ScheduleJobForEachDependsInternal(fence, CullDynamicObjectsJob, data, data->rangeCount, dependsOn, CullDynamicSceneCombineJob);
    }
    // Merges the per-set fences into the single one the caller waits on; fenceCount is 0 when no
    // set needed a job.
    ScheduleMultiDependencyJob(done, fences, fenceCount, kMemTempJobAlloc);
    if (fences != stackFences)
        ZELTO_FREE(kMemTempJobAlloc, fences);
}

CullResults::~CullResults()
{
    // The caster culling jobs read the renderer sets freed below.
    SetShadowCulling(nullptr);
    SyncJobFence();
    m_PerObjectLights.Sync();
    // The light results are members, destroyed after this body ends, so the jobs that fill them
    // must be finished by now.
    SyncFences(&m_ActiveLightsFence, 1);
    if (m_SharedRendererScene != nullptr)
        m_SharedRendererScene->Release();
    SetShadowCullData(nullptr);
    if (m_SceneCullParameters.renderers != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, m_SceneCullParameters.renderers);
    DestroyCullingOutput(m_SceneCullingOutput);
}

void CullResults::Init(void* umbraTome)
{
    // Without an occlusion kit there is no visibility object over list 0.
    m_SceneCullingOutput.umbraVisibility = nullptr;
    m_SceneCullingOutput.useUmbraOcclusion = 0;
    m_SceneCullParameters.umbraTome = umbraTome;
}

// Does not wait for culling, so no scene culling job may be running when the sets or lists are
// replaced. Passing the array already held keeps it and only checks the list sizes.
void CullResults::InitDynamic(RendererCullData* sets, int count)
{
    if (m_SceneCullParameters.renderers != nullptr && m_SceneCullParameters.renderers != sets)
        ZELTO_FREE(kMemTempJobAlloc, m_SceneCullParameters.renderers);
    m_SceneCullParameters.renderers = sets;
    m_SceneCullParameters.rendererCount = count;
    m_SceneCullParameters.cullingOutput = &m_SceneCullingOutput;
    if (m_SceneCullingOutput.totalVisibleLists < count)
    {
        // A larger set array than the output was made for: grow the list
        // array, keeping the lists already sized.
        IndexList* lists = static_cast<IndexList*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(IndexList) * size_t(count), 16));
        // Copying a list carries over its storage pointer, so only the old array is freed below
        // and not the storage of its lists.
        for (int i = 0; i < count; ++i)
            lists[i] = i < m_SceneCullingOutput.totalVisibleLists ? m_SceneCullingOutput.visible[i] : IndexList();
        if (m_SceneCullingOutput.visible != nullptr)
            ZELTO_FREE(kMemTempJobAlloc, m_SceneCullingOutput.visible);
        m_SceneCullingOutput.visible = lists;
        m_SceneCullingOutput.totalVisibleLists = count;
    }
    // List 0 is left alone while a visibility object exists. Init clears that object, after which
    // sizing starts at list 0.
    const int first = m_SceneCullingOutput.umbraVisibility != nullptr ? 1 : 0;
    for (int i = first; i < count; ++i)
        EnsureIndexListCapacity(m_SceneCullingOutput.visible[i], int(sets[i].count));
}

void CullResults::CullScene()
{
    CullBatchRendererGroupInstances(m_SceneCullParameters, m_SceneCullingOutput);
    CullDynamicScene(m_SceneCullingFence, m_OcclusionCullingFence, m_SceneCullParameters, m_SceneCullingOutput);
    // The lists may be read from here on; the callbacks and the collecting step below depend on
    // it.
    SyncFenceCullResults(*this);
    // The visible lists are final: the renderer scene marks what this view
    // sees (and tells renderers that just became visible).
    if (m_SceneCullingOutput.visible != nullptr)
        GlobalCallbacks::Get().sceneCullingResults.Invoke(m_SceneCullingOutput.visible, m_SceneCullParameters.renderers);
    // Has to run before the messages are sent, because it fills the array they are sent from.
    CollectSceneNodeRenderers();
    InvokeOnWillRenderObject(m_WillRenderObject);
    // Renderers the messages changed are brought up to date before drawing.
    if (!m_WillRenderObject.empty())
        if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
            updates->UpdateAll(GetRendererScene());
}

// Walks the visible lists once and sorts their renderers into two independent outputs; one
// renderer can land in both.
void CullResults::CollectSceneNodeRenderers()
{
    // Emptied first so that culling again with the same record does not append to the previous
    // result.
    m_WillRenderObject.resize_uninitialized(0);
    bool typeWanted[kRendererTypeCount];
    bool anyType = false;
    for (int t = 0; t < int(kRendererTypeCount); ++t)
    {
        m_RendererTypeArrays[t].resize_uninitialized(0);
        // Looked up once per type, so that the loop over visible nodes does not query the callback
        // lists for each node.
        typeWanted[t] = GlobalCallbacks::Get().rendererCullingCallbacks[t].GetNumRegistered() > 0;
        anyType = anyType || typeWanted[t];
    }
    const CullingOutput& output = m_SceneCullingOutput;
    const int sets = std::min(output.totalVisibleLists, m_SceneCullParameters.rendererCount);
    for (int set = 0; set < sets; ++set)
    {
        // Only the renderer scene's two parts hold renderer components that
        // can listen for messages; every set's renderers can have a type
        // whose culling callbacks want them.
        const bool messages = set < 2;
        // From set 2 on only the type arrays could gain entries, so with no type wanted the
        // remaining sets have nothing to add.
        if (!messages && !anyType)
            break;
        const RendererCullData& data = m_SceneCullParameters.renderers[set];
        const IndexList& list = output.visible[set];
        for (int32_t i = 0; i < list.size; ++i)
        {
            const int32_t index = list.indices[i];
            if (index < 0 || uint64_t(index) >= data.count)
                continue;
            const SceneNode& node = data.nodes[index];
            if (node.IsRemoved() || node.renderer == nullptr)
                continue;
            if (messages && (node.nodeFlags & SceneNode::kWillRenderObject) != 0)
                m_WillRenderObject.push_back(node.renderer);
            // The unsigned cast turns a negative type into a huge value, so the single comparison
            // below rejects both ends of the range.
            const uint32_t type = uint32_t(node.renderer->GetRendererType());
            if (type < kRendererTypeCount && typeWanted[type])
                m_RendererTypeArrays[type].push_back(node.renderer);
        }
    }
}

// viewMatrix comes from the caller while worldToCameraMatrix is read from the camera, so the two
// can differ.
RendererCullingCallbackProperties::RendererCullingCallbackProperties(const Camera& camera, const Matrix4x4f& view)
    : cameraType(camera.GetCameraType()), viewMatrix(view), worldToCameraMatrix(camera.GetWorldToCameraMatrix()),
      cullingMatrix(camera.GetCullingMatrix()), farPlaneWorldSpaceLength(camera.CalculateFarPlaneWorldSpaceLength()),
      nearPlane(camera.GetNear()), farPlane(camera.GetFar()), isOrthographic(camera.GetOrthographic() ? 1 : 0), isShadowCulling(0)
{
    // Without a game object or Transform, the rotation stays identity and the position stays at
    // the origin.
    if (const Transform* transform = camera.GetGameObjectPtr() != nullptr ? camera.GetGameObject().QueryComponent<Transform>() : nullptr)
    {
        rotation = transform->GetRotation();
        position = transform->GetPosition();
    }
}

void DispatchGeometryJobs(const RendererTypeArrays& perType, const RendererCullingCallbackProperties& properties)
{
    for (int t = 0; t < int(kRendererTypeCount); ++t)
    {
        const dynamic_array<BaseRenderer*>& renderers = perType[t];
        if (renderers.empty())
            continue;
        // Callbacks receive the collected array itself, not a copy, through a non-const pointer.
        GlobalCallbacks::Get().rendererCullingCallbacks[t].Invoke(const_cast<BaseRenderer**>(renderers.data()), uint64_t(renderers.size()),
                                                                  properties);
    }
}

void InvokeOnWillRenderObject(const dynamic_array<BaseRenderer*>& renderers)
{
    if (renderers.empty())
        return;
    static MessageIdentifierLookup s_Lookup("OnWillRenderObject");
    const MessageIdentifier* message = s_Lookup.Get();
    if (message == nullptr)
        return;
    // Handlers may enable, disable or destroy renderers: the scene defers
    // that until the camera is done, so the nodes read here stay valid. A
    // renderer destroyed by an earlier handler is found gone by its ID.
    RendererScene& scene = GetRendererScene();
    // Both early returns lie above this line, so once the deferral is switched on the function
    // always reaches the call that switches it off.
    scene.SetPreventAddRemoveRenderer(true);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.reserve(renderers.size());
    // All IDs are read before the first message goes out, while the pointers are still good. The
    // cast relies on the array holding only Renderer components, which is why collecting limits it
    // to sets 0 and 1.
    for (BaseRenderer* renderer : renderers)
        ids.push_back(static_cast<Renderer*>(renderer)->GetInstanceID());
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->Is<Renderer>())
            continue;
        MessageData data;
        static_cast<Renderer*>(object)->SendMessageAny(*message, data);
    }
    scene.SetPreventAddRemoveRenderer(false);
}

// Can be called repeatedly: a completed fence is cleared, so the next call finds it null and does
// not wait. Clearing does not wait by itself and therefore has to follow the completion.
void CullResults::SyncJobFence()
{
    if (!m_SceneCullingFence.IsNull())
        CompleteFenceInternal(m_SceneCullingFence);
    ClearFenceWithoutSync(m_SceneCullingFence);
    if (!m_OcclusionCullingFence.IsNull())
        CompleteFenceInternal(m_OcclusionCullingFence);
    ClearFenceWithoutSync(m_OcclusionCullingFence);
}

void SyncFenceCullResults(CullResults& results)
{
    results.SyncJobFence();
}

// Deletes the previous data unless the same pointer is passed again; null just drops it.
void CullResults::SetShadowCullData(ShadowCullData* data)
{
    if (m_ShadowCullData != nullptr && m_ShadowCullData != data)
        ZELTO_DELETE(m_ShadowCullData, kMemTempJobAlloc);
    m_ShadowCullData = data;
}

SharedRendererScene* CullResults::GetOrCreateSharedRendererScene()
{
    if (m_SharedRendererScene != nullptr)
        return m_SharedRendererScene;
    // The extraction reads the visible lists, so culling must have finished.
    SyncJobFence();
    m_SharedRendererScene = SharedRendererScene::Create(kMemTempJobAlloc);
    // The result is cached, so culling again later does not change a scene that was already
    // extracted.
    m_SharedRendererScene->ExtractVisibleRenderers(m_SceneCullParameters.renderers, m_SceneCullParameters.rendererCount, m_SceneCullingOutput,
                                                   m_SceneCullParameters.lodDataArrays);
    return m_SharedRendererScene;
}

void CullResults::CullLights(const LightCullingCamera& camera)
{
    // A new light cull drops the shadow records that point into the old lights.
    SetShadowCulling(nullptr);
    // Pending per-object and light jobs are finished before the lights they work with are cleared.
    m_PerObjectLights.Sync();
    SyncFences(&m_ActiveLightsFence, 1);
    ClearFenceWithoutSync(m_ActiveLightsFence);
    m_ActiveLights.Clear();
    // Forgetting the queue makes the next GetPerObjectLights compute again, even for the queue it
    // served last.
    m_PerObjectLightsQueue = nullptr;
    ::CullLights(m_SceneCullParameters, camera, m_ActiveLights, m_ActiveLightsFence, this);
}

const ActiveLights& CullResults::GetActiveLights()
{
    SyncFences(&m_ActiveLightsFence, 1);
    ClearFenceWithoutSync(m_ActiveLightsFence);
    return m_ActiveLights;
}

const PerObjectLightCullingOutput& CullResults::GetPerObjectLights(const RenderNodeQueue& queue)
{
    const ActiveLights& lights = GetActiveLights();
    // The key is the address of the queue, not its contents, and only the latest one is
    // remembered: asking for A, B and A again computes three times. Each recomputation overwrites
    // the output that earlier callers hold a reference to.
    if (m_PerObjectLightsQueue != &queue)
    {
        // Jobs for the previous queue may still be writing these arrays, so they are waited for
        // before the arrays are emptied.
        m_PerObjectLights.Sync();
        m_PerObjectLights.lights.resize_uninitialized(0);
        m_PerObjectLights.lightOffsets.resize_uninitialized(0);
        m_PerObjectLightsQueue = &queue;
        CullAllPerObjectLights(GetRenderPath(), queue, lights, m_PerObjectLights);
    }
    m_PerObjectLights.Sync();
    return m_PerObjectLights;
}

const ActiveReflectionProbes& CullResults::GetActiveReflectionProbes()
{
    // Tests a flag instead of an empty array, so a cull that found no probes or no manager is not
    // gathered again.
    if (m_ActiveReflectionProbesGathered)
        return m_ActiveReflectionProbes;
    m_ActiveReflectionProbesGathered = true;
    const ReflectionProbes* manager = GetReflectionProbes();
    if (manager == nullptr)
        return m_ActiveReflectionProbes;
    const ReflectionProbesContext& context = manager->GetContext();
    // Held while copying, because boxes and infos are read as parallel arrays and index i must
    // mean the same probe in both.
    Mutex::AutoLock lock(context.mutex);
    m_ActiveReflectionProbes.reserve(context.boxes.size());
    for (size_t i = 0; i < context.boxes.size(); ++i)
    {
        ActiveReflectionProbe probe;
        probe.importance = context.infos[i].importance;
        probe.bounds = context.boxes[i];
        probe.contextIndex = i;
        probe.visible = true;
        m_ActiveReflectionProbes.push_back(probe);
    }
    return m_ActiveReflectionProbes;
}

// Works like GetPerObjectLights but touches only the probe arrays and the probe fence of the
// shared output, so the light lists for a queue stay as they are.
const PerObjectLightCullingOutput& CullResults::GetPerObjectReflectionProbes(const RenderNodeQueue& queue)
{
    const ActiveReflectionProbes& probes = GetActiveReflectionProbes();
    if (m_PerObjectProbesQueue != &queue)
    {
        SyncFences(&m_PerObjectLights.probeFence, 1);
        m_PerObjectLights.probeIndices.resize_uninitialized(0);
        m_PerObjectLights.probeOffsets.resize_uninitialized(0);
        m_PerObjectProbesQueue = &queue;
        CullPerObjectReflectionProbes(queue, probes, m_PerObjectLights);
    }
    SyncFences(&m_PerObjectLights.probeFence, 1);
    ClearFenceWithoutSync(m_PerObjectLights.probeFence);
    return m_PerObjectLights;
}

// Deletes the previous record unless the same pointer is passed again, so setting null is how the
// destructor and CullLights drop it.
void CullResults::SetShadowCulling(CameraShadowCulling* culling)
{
    if (m_ShadowCulling != nullptr && m_ShadowCulling != culling)
        ZELTO_DELETE(m_ShadowCulling, kMemTempJobAlloc);
    m_ShadowCulling = culling;
}

// Does the same wait as GetActiveLights but returns the lights writable.
ActiveLights& CullResults::GetActiveLightsForShadows()
{
    SyncFences(&m_ActiveLightsFence, 1);
    ClearFenceWithoutSync(m_ActiveLightsFence);
    return m_ActiveLights;
}
