/*
 * Works out which lights reach and which reflection probes touch the nodes of a render node queue,
 * and turns a node's probe candidates into at most two blended samples. Both culling passes share
 * one shape: the nodes are split into ranges, a job per range appends to its own list with offsets
 * local to that list, and a combine job joins the lists and rebases the offsets into the output.
 * The jobs hold the queue, lights, probes and output by pointer, so these must stay alive and
 * unchanged until the output's fences are synced. The getters do not wait, so Sync has to come
 * before the first read.
 */
#include "Runtime/Camera/PerObjectLights.h"

#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>

// Scheduled jobs write into this object through a raw pointer, so they must have finished before
// its arrays are released.
PerObjectLightCullingOutput::~PerObjectLightCullingOutput() { Sync(); }

void PerObjectLightCullingOutput::Sync()
{
    // Both waits come before the clears: a fence cleared first would lose the only handle to jobs
    // that may still be writing.
    SyncFences(&lightFence, 1);
    SyncFences(&probeFence, 1);
    ClearFenceWithoutSync(lightFence);
    ClearFenceWithoutSync(probeFence);
}

// The table has one entry more than there are nodes, so a node's list runs from its own offset to
// the next one: offsets 0, 3, 3 give node 0 three lights and node 1 none. An empty table or a node
// past its end yields null and a count of 0.
const CulledLight* PerObjectLightCullingOutput::GetLights(uint32_t node, uint32_t& count, bool& hasOffscreen) const
{
    if (size_t(node) + 1 >= lightOffsets.size())
    {
        count = 0;
        hasOffscreen = false;
        return nullptr;
    }
    // Both ends are masked because the following node's entry may carry its own off-screen flag,
    // which would otherwise corrupt the count.
    const uint32_t begin = lightOffsets[node] & kOffsetMask, end = lightOffsets[node + 1] & kOffsetMask;
    count = end - begin;
    hasOffscreen = (lightOffsets[node] & kOffscreenBit) != 0;
    return lights.data() + begin;
}

const uint32_t* PerObjectLightCullingOutput::GetProbes(uint32_t node, uint32_t& count) const
{
    if (size_t(node) + 1 >= probeOffsets.size())
    {
        count = 0;
        return nullptr;
    }
    count = probeOffsets[node + 1] - probeOffsets[node];
    return probeIndices.data() + probeOffsets[node];
}

namespace
{
    constexpr int kMaxJobs = 16;

    // Index values from 0xFFFE up count as having no lightmap.
    bool IsLightmapped(const RenderNode& node) { return node.lightmapIndex < 0xFFFE; }

    // A light with any lightmap mode other than none is left out for lightmapped nodes only; nodes
    // without a lightmap still receive it.
    bool LightmapExcludes(const ActiveLight& light, bool lightmapped)
    {
        return lightmapped && light.lightmapModeForRender != kLightmapModeForRenderNone;
    }

    // Whether a node drawn by a deferred path still needs forward lights.
    bool NeedsForwardLights(const RenderNode& node, int path, const ActiveLights& lights)
    {
        const bool lightmapped = IsLightmapped(node);
        // Metal devices take at most 4 or 8 of these; 8 here.
        constexpr int kCapabilityCount = 8;
        if (lightmapped && kCapabilityCount <= 4)
            return true;
        // The main light is read as entry 0 of the list, so this relies on the main light being
        // sorted first whenever hasMainLight is set.
        if (lightmapped && lights.hasMainLight && !lights.lights.empty() &&
            lights.lights[0].lightmapModeForRender == kLightmapModeForRenderDirectInLightmap)
            return true;
        if (node.GetLightProbeUsage() != 0)
            return true;
        const int slot = path == 2 ? 3 : 4;
        for (int m = 0; m < node.materialCount; ++m)
        {
            const RenderNodeMaterial& material = node.sharedMaterials[m];
            const SharedMaterialData* data = material.sharedMaterialData;
            const Shader* shader = data != nullptr ? data->shader : nullptr;
            const ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
            // A negative custom queue means the material does not override it, so the queue of the
            // shader's active subshader decides. With no shader the value stays negative and the
            // null test below answers instead.
            int queue = material.customRenderQueue;
            if (queue < 0 && intShader != nullptr)
                queue = intShader->GetRenderQueue(intShader->GetActiveSubShaderIndex());
            if (queue > 2500)
                return true;
            // One material without a subshader for this path is enough to make the whole node keep
            // its lights, since lists are per node and not per material.
            if (intShader == nullptr || intShader->GetSubShaderIndexForRenderPath(slot) == -1)
                return true;
        }
        return false;
    }

    // Shared by all range jobs of one light culling and deleted by the combine job. Each job
    // writes only its own list and the slice of offsets covered by its range, so the jobs need no
    // locks.
    struct LightListJobData
    {
        const RenderNodeQueue* queue;
        const ActiveLights* lights;
        PerObjectLightCullingOutput* output;
        uint32_t nodeCount;
        dynamic_array<uint8_t> wanted;  // one byte per node
        BlockRange ranges[kMaxJobs];
        dynamic_array<CulledLight> lists[kMaxJobs];
        dynamic_array<uint32_t> offsets;  // node count entries, sliced by range
        int rangeCount;

        LightListJobData() : wanted(kMemTempJobAlloc), offsets(kMemTempJobAlloc)
        {
            // The array's elements are default constructed, so the temporary job label is set on
            // each one here, before a job first allocates from it.
            for (dynamic_array<CulledLight>& list : lists)
                list.set_memory_label(kMemTempJobAlloc);
        }
    };

    // The importance is measured from the centre of the node's world box and stored beside the
    // index, so one light can rank differently for two nodes.
    void AddLight(const ActiveLights& lights, const Vector3f& centre, uint32_t index, dynamic_array<CulledLight>& list)
    {
        list.push_back(CulledLight{index, CalculateLightImportance(lights.lights[index], centre)});
    }

    // Ordered from cheap to costly: mode and layer mask, then the world box against the light's
    // sphere, then the object's own box under its transform. The last test rejects rotated objects
    // whose world box reaches the sphere only with an empty corner.
    bool LocalLightReaches(const ActiveLight& light, uint32_t layerMask, bool lightmapped, const RenderNode& node)
    {
        if (LightmapExcludes(light, lightmapped) || (light.cullingMask & layerMask) == 0)
            return false;
        const Sphere sphere(Vector3f(light.boundingSphere.x, light.boundingSphere.y, light.boundingSphere.z), light.boundingSphere.w);
        return IntersectAABBSphere(node.worldAABB, sphere) &&
               IntersectTransformedAABBSphere(node.localAABB, node.localToWorld, TransformType(node.transformType & 3), sphere);
    }

    // Relies on the lights being stored as spots, then points, then areas from `begin` on. With
    // begin 2 and counts 3, 4 and 1, entries 2 to 4 take the cone test and entries 5 to 9 the
    // sphere test; a wrong count would send lights to the wrong test.
    void AddLocalGroup(const ActiveLights& lights, size_t begin, size_t spot, size_t point, size_t area, uint32_t layerMask,
                       bool lightmapped, const RenderNode& node, dynamic_array<CulledLight>& list)
    {
        const Vector3f centre = node.worldAABB.GetCenter();
        size_t i = begin;
        for (size_t end = i + spot; i < end; ++i)
            if (!IsSpotLightCulled(lights.lights[i], layerMask, lightmapped, node.worldAABB, node.localAABB, node.localToWorld))
                AddLight(lights, centre, uint32_t(i), list);
        for (size_t end = i + point + area; i < end; ++i)
            if (LocalLightReaches(lights.lights[i], layerMask, lightmapped, node))
                AddLight(lights, centre, uint32_t(i), list);
    }

    void LightListJob(void* userData, unsigned jobIndex)
    {
        LightListJobData& data = *static_cast<LightListJobData*>(userData);
        const ActiveLights& lights = *data.lights;
        dynamic_array<CulledLight>& list = data.lists[jobIndex];
        const BlockRange& range = data.ranges[jobIndex];
        // Five lights a node is only a starting guess; the list grows when a range needs more.
        list.reserve(size_t(range.rangeSize) * 5);
        const size_t onScreenBegin = size_t(lights.numDirLights);
        for (size_t n = size_t(range.startIndex); n < size_t(range.startIndex + range.rangeSize); ++n)
        {
            const uint32_t start = uint32_t(list.size());
            // Written before the skip below, so an unwanted node still has a valid offset and ends
            // up with an empty slice.
            data.offsets[n] = start;
            if (data.wanted[n] == 0)
                continue;
            const RenderNode& node = data.queue->GetNode(uint32_t(n));
            const uint32_t layerMask = 1u << (node.layer & 31);
            const bool lightmapped = IsLightmapped(node);
            const Vector3f centre = node.worldAABB.GetCenter();
            // Directional lights occupy the front of the array and have no position to test, so
            // only the layer mask and the lightmap mode can exclude them.
            for (size_t i = 0; i < onScreenBegin; ++i)
            {
                const ActiveLight& light = lights.lights[i];
                if ((light.cullingMask & layerMask) != 0 && !LightmapExcludes(light, lightmapped))
                    AddLight(lights, centre, uint32_t(i), list);
            }
            AddLocalGroup(lights, onScreenBegin, size_t(lights.numOnScreenSpotLights), size_t(lights.numOnScreenPointLights),
                          size_t(lights.numOnScreenAreaLights), layerMask, lightmapped, node, list);
            // Remembers the size after the on-screen group; anything added beyond it came from an
            // off-screen light.
            const size_t onScreenEnd = list.size();
            AddLocalGroup(lights, lights.GetOffScreenBegin(), size_t(lights.numOffScreenSpotLights), size_t(lights.numOffScreenPointLights),
                          size_t(lights.numOffScreenAreaLights), layerMask, lightmapped, node, list);
            // Sorts this node's slice alone, mixing on-screen and off-screen lights. Earlier
            // nodes' slices in the same list must stay as they are.
            if (list.size() > start)
                std::sort(list.begin() + start, list.end());
            // The flag travels inside the offset itself, so no second per-node array is needed;
            // GetLights separates the two again.
            if (list.size() > onScreenEnd)
                data.offsets[n] |= PerObjectLightCullingOutput::kOffscreenBit;
        }
    }

    // Runs once all range jobs are done. Joining the lists in range order keeps the nodes in
    // order: with lists of 10 and 7 lights, a local offset of 4 in the second range becomes 14,
    // and the closing entry is 17.
    void LightListCombineJob(void* userData)
    {
        LightListJobData* data = static_cast<LightListJobData*>(userData);
        PerObjectLightCullingOutput& out = *data->output;
        size_t total = 0;
        for (int r = 0; r < data->rangeCount; ++r)
            total += data->lists[r].size();
        out.lights.resize_uninitialized(0);
        out.lights.reserve(total);
        out.lightOffsets.resize_uninitialized(size_t(data->nodeCount) + 1);
        for (int r = 0; r < data->rangeCount; ++r)
        {
            const uint32_t base = uint32_t(out.lights.size());
            const BlockRange& range = data->ranges[r];
            // Adding the base leaves an off-screen flag in place as long as the joined offset
            // still fits in kOffsetMask.
            for (size_t n = size_t(range.startIndex); n < size_t(range.startIndex + range.rangeSize); ++n)
                out.lightOffsets[n] = data->offsets[n] + base;
            out.lights.insert(out.lights.end(), data->lists[r].begin(), data->lists[r].end());
        }
        // The closing entry gives the last node an end, and it carries no flag because it belongs
        // to no node.
        out.lightOffsets[data->nodeCount] = uint32_t(out.lights.size());
        // This is the last user of the job data, so nothing may touch it after the combine job,
        // including the function that scheduled it.
        ZELTO_DELETE(data, kMemTempJobAlloc);
    }
}

namespace
{
    bool UsesReflectionProbes(const RenderNode& node)
    {
        return RendererFlags::Get(node.rendererFlags, RendererFlags::kReflectionProbeUsageShift, 2) != 0;
    }

    // Has the same ownership and slicing as LightListJobData, but the lists hold bare probe
    // indices since ranking is left to SamplePerObjectReflectionProbes.
    struct ProbeListJobData
    {
        const RenderNodeQueue* queue;
        const ActiveReflectionProbes* probes;
        PerObjectLightCullingOutput* output;
        uint32_t nodeCount;
        BlockRange ranges[kMaxJobs];
        dynamic_array<uint32_t> lists[kMaxJobs];
        dynamic_array<uint32_t> offsets;
        int rangeCount;

        ProbeListJobData() : offsets(kMemTempJobAlloc)
        {
            for (dynamic_array<uint32_t>& list : lists)
                list.set_memory_label(kMemTempJobAlloc);
        }
    };

    void ProbeListJob(void* userData, unsigned jobIndex)
    {
        ProbeListJobData& data = *static_cast<ProbeListJobData*>(userData);
        const ActiveReflectionProbes& probes = *data.probes;
        dynamic_array<uint32_t>& list = data.lists[jobIndex];
        const BlockRange& range = data.ranges[jobIndex];
        list.reserve(size_t(range.rangeSize) * 2);
        for (size_t n = size_t(range.startIndex); n < size_t(range.startIndex + range.rangeSize); ++n)
        {
            data.offsets[n] = uint32_t(list.size());
            const RenderNode& node = data.queue->GetNode(uint32_t(n));
            if (!UsesReflectionProbes(node))
                continue;
            bool named = false;
            // anchorProbeIndex is an index into the context, not into the active list, so the
            // matching active probe has to be searched for. When it is found it becomes the sole
            // candidate; when it is not active, the box test below runs instead.
            if (node.anchorProbeIndex != -1)
                for (size_t p = 0; p < probes.size() && !named; ++p)
                    if (probes[p].contextIndex == size_t(node.anchorProbeIndex))
                    {
                        list.push_back(uint32_t(p));
                        named = true;
                    }
            if (named)
                continue;
            // Candidates stay in the order of the active list, and their overlap is not kept.
            for (size_t p = 0; p < probes.size(); ++p)
                if (CalculateProbeInfluence(probes[p].bounds, node.anchorBounds) > 0.0f)
                    list.push_back(uint32_t(p));
        }
    }

    void ProbeListCombineJob(void* userData)
    {
        ProbeListJobData* data = static_cast<ProbeListJobData*>(userData);
        PerObjectLightCullingOutput& out = *data->output;
        size_t total = 0;
        for (int r = 0; r < data->rangeCount; ++r)
            total += data->lists[r].size();
        out.probeIndices.resize_uninitialized(0);
        out.probeIndices.reserve(total);
        out.probeOffsets.resize_uninitialized(size_t(data->nodeCount) + 1);
        for (int r = 0; r < data->rangeCount; ++r)
        {
            const uint32_t base = uint32_t(out.probeIndices.size());
            const BlockRange& range = data->ranges[r];
            for (size_t n = size_t(range.startIndex); n < size_t(range.startIndex + range.rangeSize); ++n)
                out.probeOffsets[n] = data->offsets[n] + base;
            out.probeIndices.insert(out.probeIndices.end(), data->lists[r].begin(), data->lists[r].end());
        }
        out.probeOffsets[data->nodeCount] = uint32_t(out.probeIndices.size());
        ZELTO_DELETE(data, kMemTempJobAlloc);
    }
}

void CullPerObjectReflectionProbes(const RenderNodeQueue& queue, const ActiveReflectionProbes& probes, PerObjectLightCullingOutput& output)
{
    const uint32_t n = queue.GetNodeCount();
    if (n == 0 || probes.empty())
        return;
    // An earlier probe culling may still be writing this output, so it is waited for before the
    // fence is reused. The light fence is independent and is left alone.
    SyncFences(&output.probeFence, 1);
    ClearFenceWithoutSync(output.probeFence);
    ProbeListJobData* data = ZELTO_NEW(ProbeListJobData, kMemTempJobAlloc)();
    data->queue = &queue;
    data->probes = &probes;
    data->output = &output;
    data->nodeCount = n;
    data->offsets.resize_uninitialized(n);
    // Aims at about 2000 node and probe pairs a job, rounded up, with 64-bit products so large
    // scenes do not overflow. For 300 nodes and 20 probes, 6000 pairs give 3 jobs and a minimum of
    // 100 nodes each.
    const uint64_t pairs = uint64_t(n) * uint64_t(probes.size());
    const uint64_t jobs = std::max<uint64_t>((pairs + 1999) / 2000, 1);
    data->rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(data->ranges, int(n), int(std::max<uint64_t>(1, n / jobs)));
    if (GetJobQueue() != nullptr)
        ScheduleJobForEachInternal(output.probeFence, &ProbeListJob, data, data->rangeCount, &ProbeListCombineJob);
    else
    {
        // Without a job queue the same functions run in place, in the order the fence would
        // enforce, and the fence stays cleared.
        for (int r = 0; r < data->rangeCount; ++r)
            ProbeListJob(data, unsigned(r));
        ProbeListCombineJob(data);
    }
}

// Returns the volume of the overlap, or -1 when the boxes are apart on some axis. Boxes that
// merely touch, or flat ones, have a volume of 0 that is raised to 0.00001, so callers testing for
// more than 0 still count them.
float CalculateProbeInfluence(const AABB& a, const AABB& b)
{
    float volume = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float lo = std::max(a.GetMin()[axis], b.GetMin()[axis]);
        const float hi = std::min(a.GetMax()[axis], b.GetMax()[axis]);
        if (hi < lo)
            return -1.0f;
        volume *= hi - lo;
    }
    return std::max(volume, 0.00001f);
}

// Higher importance comes first, then larger overlap, then the nearer box centre. Overlaps within
// roughly 0.003 of each other count as equal: 1.000 and 1.002 differ by 0.000004 squared and go on
// to distance, while 1.00 and 1.01 are decided by weight.
bool CompareReflectionProbes::operator()(const RuntimeReflectionProbeBlendInfo& a, const RuntimeReflectionProbeBlendInfo& b) const
{
    if (a.importance != b.importance)
        return a.importance > b.importance;
    const float dw = a.weight - b.weight;
    if (dw * dw > 0.00001f)
        return a.weight > b.weight;
    const Vector3f ca = (*probes)[a.probeIndex].bounds.GetCenter(), cb = (*probes)[b.probeIndex].bounds.GetCenter();
    return SqrMagnitude(ca - position) < SqrMagnitude(cb - position);
}

namespace
{
    float BoxVolume(const AABB& box)
    {
        // The extent holds half sizes, hence the factor 8. The lower limit keeps the divisions by
        // this volume finite for flat or empty objects.
        const Vector3f& e = box.GetExtent();
        return std::max(8.0f * e.x * e.y * e.z, 0.00001f);
    }

    // Shared faces count as inside, so two equal boxes contain each other.
    bool Contains(const AABB& outer, const AABB& inner)
    {
        for (int axis = 0; axis < 3; ++axis)
            if (inner.GetMin()[axis] < outer.GetMin()[axis] || inner.GetMax()[axis] > outer.GetMax()[axis])
                return false;
        return true;
    }
}

// Returns the share of the first probe. The more important probe, or at equal importance the one
// whose box lies inside the other, gets the fraction of the object it covers and the other gets
// the rest; otherwise the overlaps are weighed against each other. For an object of volume 8 with
// overlaps 6 and 2, a more important first probe gives 6 / 8 = 0.75; overlaps 2 and 6 at equal
// rank, neither box inside the other, give 0.25.
float CalculateReflectionProbeLerpValue(float i0, int32_t m0, const AABB& b0, float i1, int32_t m1, const AABB& b1, const AABB& object, int usage)
{
    const float volume = BoxVolume(object);
    if (i1 > 0.0f)
    {
        if (m0 > m1)
            return i0 / volume;
        if (m1 > m0)
            return 1.0f - i1 / volume;
        if (Contains(b1, b0))
            return i0 / volume;
        if (Contains(b0, b1))
            return 1.0f - i1 / volume;
        return i0 / (i0 + i1);
    }
    // With a single probe, usage 2 lets it fade by the part of the object it covers; the remainder
    // falls to the second slot, which SamplePerObjectReflectionProbes leaves at the default
    // sample. Other usages take the probe in full.
    if (usage == 2)
        return std::clamp(i0 / volume, 0.0f, 1.0f);
    return 1.0f;
}

void SamplePerObjectReflectionProbes(const ReflectionProbesContext& context, const ActiveReflectionProbes& probes, const RenderNode& node,
                                     const uint32_t* candidates, uint32_t count, ReflectionSample& out)
{
    // Set first so that the early returns, and slots no probe fills, hold the default.
    out = context.defaultSample;
    if (candidates == nullptr || count == 0)
        return;
    RuntimeReflectionProbeBlendInfo best[2];
    int mode = int(RendererFlags::Get(node.rendererFlags, RendererFlags::kReflectionProbeUsageShift, 2));
    uint32_t found = 0;
    const AABB& objectBox = node.anchorBounds;
    CompareReflectionProbes compare;
    compare.position = objectBox.GetCenter();
    compare.probes = &probes;
    if (node.anchorProbeIndex != -1)
    {
        // Culling made the anchor's probe the only candidate.
        best[0] = {size_t(candidates[0]), 1.0f, probes[candidates[0]].importance};
        found = 1;
        mode = 3;
    }
    else
    {
        // Keep the two first in blending order: an insertion into a list of
        // two instead of sorting every candidate.
        for (uint32_t c = 0; c < count; ++c)
        {
            const ActiveReflectionProbe& probe = probes[candidates[c]];
            // Computed again because culling stored indices only; the weight is needed for both
            // the ranking and the blend factor.
            const float influence = CalculateProbeInfluence(probe.bounds, objectBox);
            if (!(influence > 0.0f))
                continue;
            RuntimeReflectionProbeBlendInfo info = {size_t(candidates[c]), influence, probe.importance};
            if (found == 0)
                best[found++] = info;
            else if (compare(info, best[0]))
            {
                best[1] = best[0];
                best[0] = info;
                found = 2;
            }
            else if (found == 1 || compare(info, best[1]))
            {
                // Reached when the candidate loses to the first but beats the second or finds that
                // place free. Importances 1, 3, 2 in turn leave the list as 1, then 3 and 1, then
                // 3 and 2.
                best[1] = info;
                found = 2;
            }
        }
        if (found == 0)
            return;
    }
    for (uint32_t k = 0; k < found; ++k)
    {
        const ActiveReflectionProbe& probe = probes[best[k].probeIndex];
        ReflectionProbeSample& slot = out.probe[k];
        slot.bounds = probe.bounds;
        // The bounds come from the active probe, but the cube data is looked up by context index;
        // an index beyond the context's infos keeps the default texture, HDR values and position.
        if (probe.contextIndex < context.infos.size())
        {
            const ReflectionProbeCubeInfo& cube = context.infos[probe.contextIndex];
            slot.texture = cube.texture;
            slot.hdr = cube.hdr;
            const Vector3f position = cube.probeToWorld.GetPosition();
            // The w component carries the box projection switch, which the last loop of this
            // function reads back.
            slot.position = Vector4f(position.x, position.y, position.z, cube.boxProjection ? 1.0f : 0.0f);
        }
    }
    if (mode == 3)
        out.blendFactor = 1.0f;
    else if (found == 2)
        out.blendFactor = CalculateReflectionProbeLerpValue(best[0].weight, best[0].importance, probes[best[0].probeIndex].bounds, best[1].weight,
                                                            best[1].importance, probes[best[1].probeIndex].bounds, objectBox, mode);
    else
        out.blendFactor = CalculateReflectionProbeLerpValue(best[0].weight, best[0].importance, probes[best[0].probeIndex].bounds, 0.0f, -1,
                                                            AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)), objectBox, mode);
    // A box-projected probe never samples outside the object.
    for (uint32_t k = 0; k < found; ++k)
    {
        ReflectionProbeSample& slot = out.probe[k];
        if (!(slot.position.w > 0.0f))
            continue;
        // Only the sample's copy of the box grows, so the probe's own bounds stay intact for other
        // nodes. A probe spanning 0 to 10 on an axis with an object from 8 to 12 yields 0 to 12.
        MinMaxAABB grown(slot.bounds);
        grown.Encapsulate(objectBox.GetMin());
        grown.Encapsulate(objectBox.GetMax());
        slot.bounds = AABB(grown);
    }
}

// Starts from luminance, multiplied by 16 for a directional light with shadows or by the
// approximate falloff at the node's centre for other lights. The render mode bias is added last,
// so neither factor scales it.
float CalculateLightImportance(const ActiveLight& light, const Vector3f& centre)
{
    float importance = light.luminance;
    if (light.lightType == kLightDirectional)
    {
        if (light.light != nullptr && LightHasShadows(*light.light))
            importance *= 16.0f;
    }
    else
    {
        const float d2 = SqrMagnitude(light.position - centre);
        importance *= LightAttenuateApprox(d2, light.range * light.range);
    }
    return importance + GetRenderModeSortBias(light.renderMode);
}

// Returns true when the light can be dropped for the object. The cheap mask and box tests run
// first; survivors are tested against the cone's enclosing frustum. The light's shared data is
// read without a null test, so a spot entry must have it.
bool IsSpotLightCulled(const ActiveLight& light, uint32_t layerMask, bool lightmapped, const AABB& worldBounds, const AABB& localBounds,
                       const Matrix4x4f& localToWorld)
{
    if (LightmapExcludes(light, lightmapped) || (light.cullingMask & layerMask) == 0 || !IntersectAABBAABB(light.bounds, worldBounds))
        return true;
    const SharedLightData& data = *light.light;
    const float range = data.m_Range;
    // Both planes follow the range but keep a floor and a gap, so the projection never gets a zero
    // depth: range 100 gives 0.001 and 100, and range 0 gives 0.0001 and 0.0002.
    const float nearPlane = std::max(range * 0.00001f, 0.0001f);
    const float farPlane = std::max(nearPlane + 0.0001f, range);
    Matrix4x4f projection, flip;
    projection.SetPerspectiveCotan(data.m_CotanHalfSpotAngle, nearPlane, farPlane);
    flip.SetScale(Vector3f(1, 1, -1));
    // The matrix leads from the object's local space to the light's clip space, so the planes
    // extracted from it are already in local space. The local box can then be tested directly,
    // without the looseness of a world box around a rotated object.
    const Matrix4x4f frustum = projection * flip * data.m_WorldToLight * localToWorld;
    Vector4f packed[6];
    ExtractProjectionPlanes(frustum, packed);
    Plane planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = Plane(packed[i].x, packed[i].y, packed[i].z, packed[i].w);
    return !IntersectAABBFrustumFull(localBounds, planes);
}

void CullAllPerObjectLights(int renderingPath, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightCullingOutput& output)
{
    const uint32_t n = queue.GetNodeCount();
    const size_t lightCount = lights.lights.size();
    if (n == 0 || lightCount == 0)
        return;
    // Waits for an earlier light culling into the same output, whose combine job could otherwise
    // write the arrays at the same time as this one.
    SyncFences(&output.lightFence, 1);
    ClearFenceWithoutSync(output.lightFence);
    LightListJobData* data = ZELTO_NEW(LightListJobData, kMemTempJobAlloc)();
    data->queue = &queue;
    data->lights = &lights;
    data->output = &output;
    data->nodeCount = n;
    data->wanted.resize_initialized(n, uint8_t(1));
    // Paths below 2 keep lights for every node. From 2 up the choice is made here, before any job
    // is scheduled, so the jobs read a finished array.
    if (renderingPath >= 2)
        for (uint32_t i = 0; i < n; ++i)
            data->wanted[i] = NeedsForwardLights(queue.GetNode(i), renderingPath, lights) ? 1 : 0;
    data->offsets.resize_uninitialized(n);
    const uint64_t pairs = uint64_t(n) * uint64_t(lightCount);
    // Aims at about 500 node and light pairs a job: 100 nodes with 12 lights make 1200 pairs, so 3
    // jobs of at least 33 nodes. With few nodes and many lights the minimum stops at one node.
    const uint64_t jobs = std::max<uint64_t>((pairs + 499) / 500, 1);
    const int minimum = int(std::max<uint64_t>(1, n / jobs));
    data->rangeCount = ConfigureBlockRangesWithMinIndicesPerJob(data->ranges, int(n), minimum);
    if (GetJobQueue() != nullptr)
        ScheduleJobForEachInternal(output.lightFence, &LightListJob, data, data->rangeCount, &LightListCombineJob);
    else
    {
        for (int r = 0; r < data->rangeCount; ++r)
            LightListJob(data, unsigned(r));
        LightListCombineJob(data);
    }
}
