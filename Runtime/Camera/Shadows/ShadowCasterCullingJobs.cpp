/*
 * Finds the shadow casters of each shadowed light with jobs and gathers them into one index list
 * per renderer set. The local and directional entry points first prepare a light on the calling
 * thread, then schedule range jobs that filter separate slices of each list, a combine job per set
 * that closes the gaps, and optionally a last job that merges the caster bounds. The light's fence
 * covers this whole chain, so its lists and bounds may be read only once that fence is done. The
 * camera data and the scene's renderer sets are held by pointer and must outlive the jobs. A
 * separate helper at the end splits a caster list by per-caster split masks.
 */
#include "Runtime/Camera/Shadows/ShadowCasterCullingJobs.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BaseRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
    // Small lists run as one job; large ones spread over the workers.
    enum { kMaxShadowCullRanges = 16, kMinCastersPerJob = 4096 };

    // Compacts the list in place and keeps its order. The write position never passes the read
    // position, so no entry is overwritten before it has been tested.
    template<class Pred>
    void KeepEntries(IndexList& list, Pred keep)
    {
        int out = 0;
        for (int i = 0; i < list.size; ++i)
            if (keep(list.indices[i]))
                list.indices[out++] = list.indices[i];
        list.size = out;
    }

    bool IsLightmapped(const SceneNode& node)
    {
        if (node.renderer == nullptr)
            return false;
        const SharedRendererData& data = node.renderer->GetRendererData();
        // 0xFFFF marks an unset index; having either a baked or a dynamic lightmap is enough.
        return data.lightmapIndex != 0xFFFF || data.dynamicLightmapIndex != 0xFFFF;
    }

    // Oriented box of the renderer against one plane: inside or crossing.
    bool OrientedBoxTouchesPlanes(const SceneNode& node, const Plane planes[6])
    {
        // Without a renderer there is no oriented box to test, so the node stays in and the
        // earlier axis-aligned test decides.
        if (node.renderer == nullptr)
            return true;
        const SharedRendererData& data = node.renderer->GetRendererData();
        const Matrix4x4f& m = data.localToWorld;
        const Vector3f centre = m.MultiplyPoint3(data.localAABB.GetCenter());
        const Vector3f extent = data.localAABB.GetExtent();
        const Vector3f axes[3] = { m.GetAxisX() * extent.x, m.GetAxisY() * extent.y, m.GetAxisZ() * extent.z };
        for (int p = 0; p < 6; ++p)
        {
            const Plane& plane = planes[p];
            // The reach is the box's half-size measured along the plane normal. With the centre 3
            // behind the plane, a reach of 2 gives -1 and rejects the box, while a reach of 4
            // gives 1 and keeps it. Both terms scale with the normal, so the sign is right even
            // for planes that are not normalized.
            float reach = 0.0f;
            for (const Vector3f& axis : axes)
                reach += std::fabs(Dot(plane.normal, axis));
            if (Dot(plane.normal, centre) + plane.distance + reach < 0.0f)
                return false;
        }
        return true;
    }

    // One light and one renderer set: the range jobs' shared record.
    struct ShadowCullingJobData
    {
        const CullingParameters* cullingParameters;
        const ShadowCasterCullData* shadowData;
        const SharedLightData* light;
        const LODDataArray* lodDataArrays;
        Vector4f sphere;           // local lights: centre and range
        bool directional;
        uint32_t cullingMask;      // directional: light mask AND culling mask
        bool excludeLightmapped;
        CullingNodeFilter casterFilter;
        void* casterFilterUserData;
        RendererCullData set;
        IndexList* output;
        MinMaxAABB* outputBounds;  // null: no caster bounds wanted
        // One slot per range lets the range jobs write their bounds without locking; the combine
        // job merges them afterwards.
        MinMaxAABB partialBounds[kMaxShadowCullRanges];
        // Holds the slice each job must process on entry; on exit rangeSize holds the number of
        // survivors instead, while startIndex is unchanged.
        BlockRange ranges[kMaxShadowCullRanges];
        int rangeCount;
    };

    // Collects one box per renderer set, so that the sets' combine jobs never write to the light's
    // bounds concurrently.
    struct CombineBoundsJobData
    {
        MinMaxAABB* perSet;
        int count;
        MinMaxAABB* casterBounds;
    };

    void CullShadowCastersRangeJob(void* userData, unsigned rangeIndex)
    {
        ShadowCullingJobData& data = *static_cast<ShadowCullingJobData*>(userData);
        BlockRange& range = data.ranges[rangeIndex];
        const int begin = int(range.startIndex);
        const int end = begin + int(range.rangeSize);
        // The view aliases this range's part of the shared output array. Its entries are absolute
        // node indices, not offsets from begin, so the parts can be joined later without rebasing.
        IndexList view;
        view.indices = data.output->indices + begin;
        view.size = 0;
        view.reservedSize = int(range.rangeSize);
        // The generic test writes nothing with no planes: start from the range.
        for (int i = begin; i < end; ++i)
            view.indices[view.size++] = i;
        ProcessShadowCasterNodeVisibilityAndCullWithoutUmbra(view, *data.cullingParameters, data.lodDataArrays, data.set.nodes,
            data.set.bounds, begin, end);

        const SharedLightData& light = *data.light;
        ShadowCullContext context;
        context.data = data.shadowData;
        context.cullingMask = data.cullingMask;
        context.excludeLightmapped = data.excludeLightmapped;
        context.layerCullDistances = data.shadowData->layerCullDistances;
        if (data.directional)
        {
            // The light's own per-layer distances narrow the camera's.
            float merged[32];
            if (light.m_LayerShadowCullDistances != nullptr)
            {
                // A distance of 0 means no limit, so it becomes FLT_MAX for the minimum and is
                // turned back afterwards. Camera 0 and light 50 give 50, 80 and 50 also give 50,
                // and 0 with 0 stays 0.
                for (int layer = 0; layer < 32; ++layer)
                {
                    const float cameraDistance = data.shadowData->layerCullDistances[layer];
                    const float lightDistance = light.m_LayerShadowCullDistances[layer];
                    const float m = std::min(cameraDistance == 0.0f ? FLT_MAX : cameraDistance, lightDistance == 0.0f ? FLT_MAX : lightDistance);
                    merged[layer] = m == FLT_MAX ? 0.0f : m;
                }
                // The merged array lives on this job's stack, so the context may point at it only
                // inside this branch.
                context.layerCullDistances = merged;
            }
            // The mask, layer and distance tests run first, so the caller's filter sees only
            // casters that passed them.
            CullDirectionalShadows(view, data.set.nodes, data.set.bounds, context);
            if (data.casterFilter != nullptr)
                data.casterFilter(data.set.nodes, data.set.bounds, view, data.casterFilterUserData);
        }
        else
        {
            bool spotTest = false;
            Matrix4x4f projection;
            // The override is checked before the light type, so a point light that has one is
            // culled by planes and not by its range sphere.
            if (light.m_Shadows.m_UseCullingMatrixOverride)
            {
                projection = light.m_Shadows.m_CullingMatrixOverride;
                spotTest = true;
            }
            else if (light.m_Type == kLightPoint)
            {
                CullPointShadows(view, data.set.nodes, data.set.bounds, context, Vector3f(data.sphere.x, data.sphere.y, data.sphere.z),
                    data.sphere.w);
            }
            else if (light.m_Type == kLightSpot)
            {
                Matrix4x4f flip;
                flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
                Matrix4x4f perspective;
                perspective.SetPerspectiveCotan(light.m_CotanHalfSpotAngle, 1e-4f, light.m_Range);
                // Light space looks down +z; the projection looks down -z.
                projection = perspective * flip;
                spotTest = true;
            }
            if (spotTest)
            {
                Vector4f packed[6];
                // The projection works in light space; multiplying by world-to-light first makes
                // the extracted planes world-space, which is what the node bounds are tested
                // against.
                ExtractProjectionPlanes(projection * light.m_WorldToLight, packed);
                Plane planes[6];
                for (int p = 0; p < 6; ++p)
                    planes[p] = Plane(packed[p].x, packed[p].y, packed[p].z, packed[p].w);
                CullSpotShadows(view, data.set.nodes, data.set.bounds, context, planes);
            }
        }
        // Taken after all filters, so the bounds cover only the casters that remain in this range.
        if (data.outputBounds != nullptr)
            data.partialBounds[rangeIndex] = CombineBoundingVolumes(data.set.bounds, view);
        // Hands the survivor count to the combine job, which has no other way to know how much of
        // this slice is valid.
        range.rangeSize = uint64_t(view.size);
    }

    void MergeBounds(MinMaxAABB& into, const MinMaxAABB& box)
    {
        // An invalid box stands for no casters; encapsulating its corners would stretch the result
        // with meaningless points.
        if (!box.IsValid())
            return;
        into.Encapsulate(box.GetMin());
        into.Encapsulate(box.GetMax());
    }

    // Runs once per set, after all its range jobs. It closes the gaps they left and then frees the
    // record they shared.
    void CombineShadowCasterListsAndDestroyJob(void* userData)
    {
        ShadowCullingJobData* data = static_cast<ShadowCullingJobData*>(userData);
        IndexList& list = *data->output;
        // The first range's survivors already sit at the front of the list, so only later ranges
        // move.
        int size = int(data->ranges[0].rangeSize);
        for (int r = 1; r < data->rangeCount; ++r)
        {
            const int count = int(data->ranges[r].rangeSize);
            // Source and destination can overlap, hence memmove. If range 0 keeps 4000 of 4096
            // entries and range 1 keeps 500, entries 4096 to 4595 move to 4000 to 4499. Going
            // through the ranges in ascending order matters, since each move lands at or before
            // its own source and never on a range still to be moved.
            if (count > 0)
                std::memmove(list.indices + size, list.indices + data->ranges[r].startIndex, sizeof(int32_t) * size_t(count));
            size += count;
        }
        list.size = size;
        if (data->outputBounds != nullptr)
            for (int r = 0; r < data->rangeCount; ++r)
                MergeBounds(*data->outputBounds, data->partialBounds[r]);
        ZELTO_FREE(kMemTempJobAlloc, data);
    }

    // Runs after every set's combine job. It grows whatever casterBounds already holds without
    // resetting it, then frees both the per-set boxes and its own record.
    void CombineShadowCasterBoundsAndDestroyJob(void* userData)
    {
        CombineBoundsJobData* data = static_cast<CombineBoundsJobData*>(userData);
        for (int i = 0; i < data->count; ++i)
            MergeBounds(*data->casterBounds, data->perSet[i]);
        ZELTO_FREE(kMemTempJobAlloc, data->perSet);
        ZELTO_FREE(kMemTempJobAlloc, data);
    }

    bool AllSetsEmpty(const SceneCullingParameters& scene)
    {
        for (int j = 0; j < scene.rendererCount; ++j)
            if (scene.renderers[j].count != 0)
                return false;
        return true;
    }

    // The range and combine jobs of every non-empty set of one light.
    void ScheduleLightCasterCulling(ShadowedLight& shadowed, const ActiveLight& active, const ShadowCasterCullData& data,
        const JobFence& dependsOn, bool directional)
    {
        const SceneCullingParameters& scene = *data.sceneCullParameters;
        const SharedLightData& light = *active.light;
        CombineBoundsJobData* bounds = nullptr;
        // Boxes are made for every set, including those skipped below, because the merge job walks
        // all of them; a skipped set keeps its default-constructed box.
        if (scene.computeShadowCasterBounds != 0)
        {
            bounds = ZELTO_NEW(CombineBoundsJobData, kMemTempJobAlloc)();
            bounds->count = scene.rendererCount;
            bounds->perSet = static_cast<MinMaxAABB*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(MinMaxAABB) * size_t(scene.rendererCount), 16));
            for (int j = 0; j < scene.rendererCount; ++j)
                new (&bounds->perSet[j]) MinMaxAABB();
            bounds->casterBounds = &shadowed.casterBounds;
        }
        // The set count is small (seven plus batch groups): fences fit the stack.
        enum { kStackFences = 125 };
        JobFence stackFences[kStackFences];
        JobFence* fences = scene.rendererCount <= kStackFences ? stackFences
            : static_cast<JobFence*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(JobFence) * size_t(scene.rendererCount), alignof(JobFence)));
        int fenceCount = 0;
        // The output may hold fewer lists than the scene has sets, so the smaller count bounds
        // both arrays.
        const int setCount = std::min(scene.rendererCount, shadowed.output.totalVisibleLists);
        for (int j = 0; j < setCount; ++j)
        {
            const RendererCullData& set = scene.renderers[j];
            IndexList& list = shadowed.output.visible[j];
            // Cleared before the checks, so a set that is skipped reads as empty and shows no
            // entries from an earlier use.
            list.size = 0;
            // The range jobs first write every index of the set and only then filter, so the list
            // needs room for the full count, not just for the expected survivors.
            if (set.count == 0 || list.indices == nullptr || uint64_t(list.reservedSize) < set.count)
                continue;
            ShadowCullingJobData* job = static_cast<ShadowCullingJobData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ShadowCullingJobData), 16));
            new (job) ShadowCullingJobData();
            job->cullingParameters = &shadowed.cullingParameters;
            job->shadowData = &data;
            job->light = &light;
            job->lodDataArrays = scene.lodDataArrays;
            job->sphere = active.boundingSphere;
            job->directional = directional;
            // Directional lights combine their mask with the one in the prepared culling
            // parameters, local lights with the one in the shared camera data. The range job then
            // checks a single mask either way.
            job->cullingMask = directional ? (light.m_CullingMask & shadowed.cullingParameters.cullingMask)
                                           : (light.m_CullingMask & data.cullingMask);
            job->excludeLightmapped = ShouldExcludeLightmappedShadowCasters(light, scene.excludeLightmappedShadowCasters != 0);
            job->casterFilter = directional ? scene.nodeFilter : nullptr;
            job->casterFilterUserData = scene.nodeFilterUserData;
            job->set = set;
            job->output = &list;
            job->outputBounds = bounds != nullptr ? &bounds->perSet[j] : nullptr;
            job->rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(job->ranges, int(set.count), kMinCastersPerJob);
            JobFence& fence = fences[fenceCount++];
            fence = JobFence();
            // From here the jobs own the record, and the combine job frees it, so it must not be
            // touched after this call.
            ScheduleJobForEachDependsInternal(fence, CullShadowCastersRangeJob, job, job->rangeCount, dependsOn,
                CombineShadowCasterListsAndDestroyJob);
        }
        if (bounds == nullptr)
        {
            ScheduleMultiDependencyJob(shadowed.fence, fences, fenceCount, kMemTempJobAlloc);
        }
        else
        {
            // The bounds merge reads boxes written by the sets' combine jobs, so it waits for all
            // of them, and the light's fence then stands for the merge as well.
            JobFence listsDone;
            ScheduleMultiDependencyJob(listsDone, fences, fenceCount, kMemTempJobAlloc);
            ScheduleJobDependsInternal(shadowed.fence, CombineShadowCasterBoundsAndDestroyJob, bounds, listsDone);
        }
        if (fences != stackFences)
            ZELTO_FREE(kMemTempJobAlloc, fences);
    }
}

// Tests shared by all light types, ordered so that the flag and mask checks come before any
// geometry.
bool CullCastersCommon(const ShadowCullContext& context, const SceneNode& node, const AABB& bounds)
{
    if (node.GetShadowCastingMode() == 0)
        return false;
    if (context.excludeLightmapped && IsLightmapped(node))
        return false;
    // Masking to 0..31 keeps both the shift and the index into the 32 layer distances in range.
    const uint32_t layer = node.layer & 31;
    if ((context.cullingMask & (1u << layer)) == 0)
        return false;
    const float d = context.layerCullDistances != nullptr ? context.layerCullDistances[layer] : 0.0f;
    if (d == 0.0f)
        return true;
    const ShadowJobData& data = *context.data;
    if (data.layerCullSpherical)
        return SqrMagnitude(bounds.GetCenter() - data.cameraPosition) <= d * d;
    // Uses a plane parallel to the far plane. That normal points back at the camera, so a larger
    // offset pushes the plane further away: with d = 50 and a base distance of 10, the inside is
    // every point whose coordinate along the view is at most 60.
    const Plane plane(data.cameraFrustumPlanes[kShadowPlaneFar].normal, d + data.nearPlaneBaseDistance);
    return IntersectAABBPlaneBounds(bounds, &plane, 1);
}

void CullDirectionalShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context)
{
    KeepEntries(list, [&](int32_t i) { return CullCastersCommon(context, nodes[i], bounds[i]); });
}

void CullPointShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context,
    const Vector3f& lightPosition, float range)
{
    KeepEntries(list, [&](int32_t i) {
        if (!CullCastersCommon(context, nodes[i], bounds[i]))
            return false;
        const Vector3f offset = lightPosition - bounds[i].GetCenter();
        const Vector3f extent = bounds[i].GetExtent();
        // Gap between the light and the box on each axis, 0 where the light is within the box's
        // span. An offset of (5, 1, 0) with extent (2, 2, 2) leaves (3, 0, 0), squared 9: kept at
        // range 4, dropped at range 3, since mere touching does not count.
        const Vector3f v(std::max(std::fabs(offset.x) - extent.x, 0.0f), std::max(std::fabs(offset.y) - extent.y, 0.0f),
            std::max(std::fabs(offset.z) - extent.z, 0.0f));
        return SqrMagnitude(v) < range * range;
    });
}

void CullSpotShadows(IndexList& list, const SceneNode* nodes, const AABB* bounds, const ShadowCullContext& context,
    const Plane spotPlanes[6])
{
    // The axis-aligned test comes first because it is cheaper. The oriented box then drops rotated
    // casters whose looser world bounds touch the volume though the box itself does not.
    KeepEntries(list, [&](int32_t i) {
        return CullCastersCommon(context, nodes[i], bounds[i]) && IntersectAABBPlaneBounds(bounds[i], spotPlanes, 6) &&
               OrientedBoxTouchesPlanes(nodes[i], spotPlanes);
    });
}

bool ShouldExcludeLightmappedShadowCasters(const SharedLightData& light, bool excludeFlag)
{
    // The order of these checks decides: a light with a lightmap mode excludes lightmapped casters
    // whatever its other settings, and without an occlusion mask channel (-1) the caster mode is
    // never consulted.
    if (GetLightmapModeForRender(light) != kLightmapModeForRenderNone)
        return true;
    if (light.m_BakingOutput.occlusionMaskChannel == -1)
        return false;
    switch (light.m_LightShadowCasterMode)
    {
        case 0: return excludeFlag;
        case 1: return true;
        default: return false;
    }
}

// Must run before the light's jobs are scheduled, because they read the culling parameters and
// write the output lists set up here.
void PrepareShadowedLight(const ActiveLight& light, ShadowCasterCullData& data, ShadowedLight& out)
{
    const SceneCullingParameters& scene = *data.sceneCullParameters;
    // The output is created only when there is none yet, so preparing a light again reuses its
    // lists.
    if (out.output.visible == nullptr)
        CreateCullingOutput(scene.renderers, scene.rendererCount, out.output);
    // Copied first, since the lines below replace parts of the copy with the shadow camera data
    // and the light's own planes.
    out.cullingParameters = scene.cullingParameters;

    const SharedLightData& shared = *light.light;
    const LightType type = LightType(shared.m_Type);
    const Vector3f lightVector = type == kLightDirectional ? shared.GetForward() : shared.GetWorldPosition();
    ShadowCasterCull cull;
    CalculateShadowCasterCull(data.shadowFrustumPlanes, type, lightVector, cull, s_AlreadyTestedNone);
    data.casterCullPlanes.count[0] = cull.count;
    for (int p = 0; p < cull.count; ++p)
        data.casterCullPlanes.planes[0][p] = cull.planes[p];

    out.cullingParameters.worldToClipMatrix = data.cullingMatrix;
    out.cullingParameters.position = data.cameraPosition;
    // The LOD inputs come from the camera and not the light, so the detail level of a caster
    // follows how it is viewed on screen.
    LODParameters lod;
    lod.isOrthographic = data.isOrthographic ? 1 : 0;
    lod.cameraPosition = data.cameraPosition;
    lod.fieldOfView = data.fieldOfView;
    lod.orthoSize = data.orthographicSize;
    lod.cameraPixelHeight = int32_t(data.cameraPixelHeight);
    CalculateCustomCullingParameters(out.cullingParameters, lod, data.cullingMask, out.cullingParameters.sceneCullingMask, cull.planes,
        cull.count);
}

void DestroyShadowedLight(ShadowedLight& light)
{
    // The jobs write into the output lists, so they must finish before those lists are destroyed.
    SyncFences(&light.fence, 1);
    ClearFenceWithoutSync(light.fence);
    DestroyCullingOutput(light.output);
}

// Handles the half-open range from first to end, clamped to the existing lights; an entry without
// a valid active light index is left untouched.
void CullLocalLightShadowCasters(int first, int end, ShadowCullingContext& context)
{
    ShadowCasterCullData* data = context.data;
    if (data == nullptr || data->sceneCullParameters == nullptr || context.activeLights == nullptr)
        return;
    const ActiveLights& active = *context.activeLights;
    end = std::min(end, context.shadowedLightCount);
    for (int i = std::max(first, 0); i < end; ++i)
    {
        ShadowedLight& light = context.shadowedLights[i];
        if (light.activeLightIndex < 0 || size_t(light.activeLightIndex) >= active.lights.size())
            continue;
        const ActiveLight& activeLight = active.lights[size_t(light.activeLightIndex)];
        PrepareShadowedLight(activeLight, *data, light);
        if (AllSetsEmpty(*data->sceneCullParameters))
        {
            // With nothing to cull no job is scheduled, but the light takes over the scene fence,
            // so waiting on the light still waits for scene culling.
            light.fence = context.sceneCullingFence;
            continue;
        }
        ScheduleLightCasterCulling(light, activeLight, *data, context.sceneCullingFence, false);
    }
}

void CullDirectionalShadowCasters(int count, ShadowCullingContext& context)
{
    ShadowCasterCullData* data = context.data;
    if (count <= 0 || data == nullptr || data->sceneCullParameters == nullptr || context.activeLights == nullptr)
        return;
    const SceneCullingParameters& scene = *data->sceneCullParameters;
    // Returns before any light is prepared, so outputs and fences stay as they were, unlike the
    // local path, which prepares its lights even when all sets are empty.
    if (scene.renderPath == 0 || AllSetsEmpty(scene))
        return;
    const ActiveLights& active = *context.activeLights;
    count = std::min(count, context.shadowedLightCount);
    for (int i = 0; i < count; ++i)
    {
        ShadowedLight& light = context.shadowedLights[i];
        if (light.activeLightIndex < 0 || size_t(light.activeLightIndex) >= active.lights.size())
            continue;
        const ActiveLight& activeLight = active.lights[size_t(light.activeLightIndex)];
        PrepareShadowedLight(activeLight, *data, light);
        // The groups cull their instances against the light's caster
        // planes now; the light's caster extraction reads the result.
        const CullingParameters& culling = light.cullingParameters;
        CullBatchRendererGroupsForShadowCasters(culling.cullingPlanes, culling.cullingPlaneCount, culling.lodParameters,
            culling.sceneCullingMask, light.output);
        // The jobs read the sets directly.
        ScheduleLightCasterCulling(light, activeLight, *data, JobFence(), true);
    }
}

// Each caster has one mask byte with a bit per split, so at most eight splits can be told apart. A
// mask of 5 (binary 101) puts the caster in lists 0 and 2, and a mask of 0 in none.
void GeneratePerSplitVisibleList(IndexList* out, int splitCount, const uint8_t* masks, const int32_t* nodeIndices, int casterCount)
{
    for (int split = 0; split < splitCount; ++split)
    {
        const uint8_t bit = uint8_t(1u << split);
        int count = 0;
        // Counting first lets each list be created at its exact size; the second pass uses the
        // same test, so it cannot write past that, and it keeps the casters in their input order.
        for (int c = 0; c < casterCount; ++c)
            if ((masks[c] & bit) != 0)
                ++count;
        InitIndexList(out[split], count);
        for (int c = 0; c < casterCount; ++c)
            if ((masks[c] & bit) != 0)
                out[split].indices[out[split].size++] = nodeIndices[c];
    }
}
