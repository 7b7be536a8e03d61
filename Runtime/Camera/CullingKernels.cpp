/*
 * Narrows lists of node indices by running cheap tests on the node before distance and plane tests
 * on its bounds. The list passes compact in place, with a write position that does not overtake
 * the read position, so they need no second buffer. Camera passes drop shadows-only nodes, while
 * the shadow passes keep them. Nodes that are not dynamic occludees can be set aside by
 * ProcessSkipOcclusionIndexList and put back by MergeSkipCullingList. The shadow-caster path
 * instead fuses node, layer and plane tests into one loop specialised by plane block count and
 * layer mode.
 */
#include "Runtime/Camera/CullingKernels.h"

#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BaseRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void CalculateCustomCullingParameters(CullingParameters& parameters, const LODParameters& lodParameters,
    uint32_t cullingMask, uint64_t sceneCullingMask, const Plane* planes, int planeCount)
{
    parameters.lodParameters = lodParameters;
    // A request for more planes than the record holds keeps the first ones
    // rather than writing past the array.
    planeCount = std::clamp(planeCount, 0, int(CullingParameters::kMaxCullingPlanes));
    for (int i = 0; i < planeCount; ++i)
        parameters.cullingPlanes[i] = planes[i];
    parameters.cullingPlaneCount = planeCount;
    // Any layer mode set earlier is lost here, so CalculateLayerCullDistances has to be called
    // after this function, not before.
    parameters.layerCull = CullingParameters::kLayerCullNone;
    parameters.cullingMask = cullingMask;
    parameters.sceneCullingMask = sceneCullingMask;
}

void CalculateLayerCullDistances(CullingParameters& parameters, const float storedDistances[CullingParameters::kNumLayers],
    bool spherical, float farPlane, float baseDistance)
{
    for (int layer = 0; layer < CullingParameters::kNumLayers; ++layer)
    {
        const float stored = storedDistances[layer];
        // Zero has a different meaning in each mode. With baseDistance 5 and farPlane 1000, a
        // planar layer storing 0 gets 1005 and one storing 50 gets 55; a spherical layer keeps its
        // 0, which PassesSphericalLayer reads as unlimited.
        parameters.layerCullDistances[layer] = spherical ? stored : baseDistance + (stored == 0.0f ? farPlane : stored);
    }
    parameters.layerCull = spherical ? CullingParameters::kLayerCullSpherical : CullingParameters::kLayerCullPlanar;
}

namespace
{
    inline bool IsShadowsOnly(const SceneNode& node) { return node.GetShadowCastingMode() == kShadowCastingShadowsOnly; }

    inline bool PassesPlanarLayer(const AABB& bounds, const CullingParameters& p, uint32_t layer)
    {
        // Moves the far plane to the layer's own distance by reusing its normal, so planar mode
        // needs a valid plane in slot kFarPlane. Masking with 31 keeps the index inside the 32
        // distances.
        Plane plane(p.cullingPlanes[CullingParameters::kFarPlane].normal, p.layerCullDistances[layer & 31]);
        return IntersectAABBPlaneBounds(bounds, &plane, 1);
    }

    inline bool PassesSphericalLayer(const AABB& bounds, const CullingParameters& p, uint32_t layer)
    {
        const float d = p.layerCullDistances[layer & 31];
        // Without this exit a radius of 0 would cull every box whose centre is not exactly at the
        // position.
        if (d == 0.0f)
            return true;
        // Only the box centre counts, not its extent: with radius 10, a centre 10.5 away is culled
        // (110.25 > 100) even if the box reaches inside.
        return SqrMagnitude(bounds.GetCenter() - p.position) <= d * d;
    }

    // Keeps the entries for which keep(index) holds, in order.
    template<class Pred>
    inline void CompactList(IndexList& list, Pred keep)
    {
        int out = 0;
        for (int i = 0; i < list.size; ++i)
        {
            const int index = list.indices[i];
            if (keep(index))
                list.indices[out++] = index;
        }
        list.size = out;
    }

    // The absolute values of the packed normals, computed once per call.
    struct PreparedPlanes
    {
        // Each block of four planes takes four vectors, holding the x, y and z normal components
        // and then the distances. Three blocks therefore fill 12 vectors, and their absolute
        // normals, which need no distance, fill 9.
        Vector4f packed[12];
        Vector4f absNormals[9];
        int padded = 0;

        void Prepare(const Plane* planes, int count)
        {
            padded = PrepareOptimizedPlanes(planes, std::min(count, 12), packed);
            for (int block = 0; block < padded / 4; ++block)
                for (int axis = 0; axis < 3; ++axis)
                {
                    const Vector4f& n = packed[block * 4 + axis];
                    absNormals[block * 3 + axis] = Vector4f(std::fabs(n.x), std::fabs(n.y), std::fabs(n.z), std::fabs(n.w));
                }
        }
    };

    // One four-plane block: outside a plane when -(n.c + d) > |n|.e.
    inline bool PassesBlock(const AABB& box, const PreparedPlanes& planes, int block)
    {
        const Vector4f* p = planes.packed + block * 4;
        const Vector4f* a = planes.absNormals + block * 3;
        const Vector3f& c = box.GetCenter();
        const Vector3f& e = box.GetExtent();
        // Each lane holds the signed distance of the box centre from one plane and the box's
        // half-size projected on that plane's normal. For normal (1,0,0), distance 0 and extent 2,
        // a centre at x = -3 is outside (3 > 2), while one at x = -2 only touches and is kept.
        const float lane[4][2] = {
            { p[0].x * c.x + p[1].x * c.y + p[2].x * c.z + p[3].x, a[0].x * e.x + a[1].x * e.y + a[2].x * e.z },
            { p[0].y * c.x + p[1].y * c.y + p[2].y * c.z + p[3].y, a[0].y * e.x + a[1].y * e.y + a[2].y * e.z },
            { p[0].z * c.x + p[1].z * c.y + p[2].z * c.z + p[3].z, a[0].z * e.x + a[1].z * e.y + a[2].z * e.z },
            { p[0].w * c.x + p[1].w * c.y + p[2].w * c.z + p[3].w, a[0].w * e.x + a[1].w * e.y + a[2].w * e.z },
        };
        bool outside = false;
        for (int l = 0; l < 4; ++l)
            outside |= -lane[l][0] > lane[l][1];
        return !outside;
    }

    // Both template values are known at compile time, so the layer tests of other modes drop out
    // of the loop. The list needs room for end - begin indices, since every node in the range may
    // pass.
    template<int kBlocks, int kLayerCull>
    void ShadowCasterKernel(IndexList& list, const CullingParameters& parameters, const LODDataArray* lodDataArrays,
        const SceneNode* nodes, const AABB* bounds, int begin, int end, const PreparedPlanes& planes)
    {
        int out = 0;
        for (int i = begin; i < end; ++i)
        {
            const SceneNode& node = nodes[i];
            // The cheapest test comes first, so rejected nodes skip the bounds arithmetic.
            // Shadows-only nodes are not filtered, as they still cast shadows.
            if (!IsNodeVisibleFast(node, parameters, lodDataArrays))
                continue;
            if (kLayerCull == CullingParameters::kLayerCullPlanar && !PassesPlanarLayer(bounds[i], parameters, node.layer))
                continue;
            if (kLayerCull == CullingParameters::kLayerCullSpherical && IsLayerDistanceCulled(node.layer, bounds[i], parameters))
                continue;
            bool inside = true;
            for (int b = 0; b < kBlocks && inside; ++b)
                inside = PassesBlock(bounds[i], planes, b);
            if (inside)
                list.indices[out++] = i;
        }
        list.size = out;
    }

    template<int kBlocks>
    void ShadowCasterByLayerMode(IndexList& list, const CullingParameters& parameters, const LODDataArray* lodDataArrays,
        const SceneNode* nodes, const AABB* bounds, int begin, int end, const PreparedPlanes& planes)
    {
        // The literals 1, 2 and 0 passed below have to match the LayerCull enumerators, because
        // the kernel compares kLayerCull with them.
        switch (parameters.layerCull)
        {
            case CullingParameters::kLayerCullPlanar:
                ShadowCasterKernel<kBlocks, 1>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
                break;
            case CullingParameters::kLayerCullSpherical:
                ShadowCasterKernel<kBlocks, 2>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
                break;
            default:
                ShadowCasterKernel<kBlocks, 0>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
                break;
        }
    }
}

bool IsNodeVisibleFast(const SceneNode& node, const CullingParameters& parameters, const LODDataArray* lodDataArrays)
{
    if ((parameters.cullingMask & (1u << (node.layer & 31))) == 0)
        return false;
    // The null test has to stay ahead of the call through the renderer pointer.
    if (node.renderer == nullptr || node.IsRemoved() || node.renderer->GetForceRenderingOff())
        return false;
    // Group 0 means the node belongs to no LOD group, so it passes without any LOD data.
    const uint32_t group = node.GetLODGroupIndex();
    if (group == 0)
        return true;
    // A node naming LOD data the camera did not supply (or a group past the
    // array's end) is treated as "no level active" instead of reading
    // outside the array.
    if (lodDataArrays == nullptr)
        return false;
    const LODDataArray& data = lodDataArrays[node.lodDataIndex];
    if (data.masks == nullptr || group >= data.count)
        return false;
    // One shared bit is enough: a group mask of binary 0010 keeps a node whose lodMask is 0011 and
    // rejects one with 0100.
    return (data.masks[group] & node.lodMask) != 0;
}

bool IsNodeVisibleSlow(const SceneNode& node, const AABB& bounds, const CullingParameters& parameters)
{
    switch (parameters.layerCull)
    {
        case CullingParameters::kLayerCullSpherical: return PassesSphericalLayer(bounds, parameters, node.layer);
        case CullingParameters::kLayerCullPlanar: return PassesPlanarLayer(bounds, parameters, node.layer);
        default: return true;
    }
}

bool IsLayerDistanceCulled(uint32_t layer, const AABB& bounds, const CullingParameters& parameters)
{
    return !PassesSphericalLayer(bounds, parameters, layer);
}

void ProcessCameraIndexListIsNodeVisibleStep1(const SceneCullingParameters& parameters, const SceneNode* nodes, int begin, int end, IndexList& list)
{
    int out = 0;
    for (int i = begin; i < end; ++i)
        if (!IsShadowsOnly(nodes[i]) && IsNodeVisibleFast(nodes[i], parameters.cullingParameters, parameters.lodDataArrays))
            list.indices[out++] = i;
    list.size = out;
}

void ProcessIndexListIsNodeVisibleStep2(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list)
{
    // With no layer mode the slow test passes every node, so the list can stay as it is.
    if (parameters.cullingParameters.layerCull == CullingParameters::kLayerCullNone)
        return;
    CompactList(list, [&](int i) { return IsNodeVisibleSlow(nodes[i], bounds[i], parameters.cullingParameters); });
}

void ProcessCameraIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list)
{
    const CullingParameters& p = parameters.cullingParameters;
    CompactList(list, [&](int i) {
        // Gives the result of step 1 followed by step 2, but filters an existing list instead of
        // filling one from a range.
        return IsNodeVisibleFast(nodes[i], p, parameters.lodDataArrays) && IsNodeVisibleSlow(nodes[i], bounds[i], p) && !IsShadowsOnly(nodes[i]);
    });
}

void ProcessShadowsIndexListIsNodeVisibleInOut(const CullingParameters& parameters, const LODDataArray* lodDataArrays, const SceneNode* nodes, const AABB* bounds, IndexList& list)
{
    CompactList(list, [&](int i) {
        return IsNodeVisibleFast(nodes[i], parameters, lodDataArrays) && IsNodeVisibleSlow(nodes[i], bounds[i], parameters);
    });
}

void ProcessSkipOcclusionIndexList(const SceneNode* nodes, IndexList& list, IndexList& skipList)
{
    int out = 0;
    for (int i = 0; i < list.size; ++i)
    {
        const int index = list.indices[i];
        if (nodes[index].dynamicOccludee != 0)
            list.indices[out++] = index;
        else
            skipList.indices[skipList.size++] = index;
    }
    list.size = out;
}

void MergeSkipCullingList(IndexList& list, const IndexList& skipList)
{
    if (skipList.size > 0)
        std::memcpy(list.indices + list.size, skipList.indices, sizeof(int32_t) * size_t(skipList.size));
    list.size += skipList.size;
    // Appending breaks the order, so it is restored here: 1, 4 joined with 2, 3 becomes 1, 2, 3,
    // 4.
    std::sort(list.indices, list.indices + list.size);
}

void CullObjectsWithoutUmbra(const CullingParameters& parameters, const AABB* bounds, IndexList& list)
{
    if (parameters.cullingPlaneCount <= 0)
        return;
    Vector4f packed[12];
    const int padded = PrepareOptimizedPlanes(parameters.cullingPlanes, std::min<int>(parameters.cullingPlaneCount, 12), packed);
    CompactList(list, [&](int i) { return IntersectAABBPlaneBoundsOptimized(bounds[i], packed, padded); });
}

MinMaxAABB CombineBoundingVolumes(const AABB* bounds, const IndexList& list)
{
    // An empty list returns this box as constructed, without any point added.
    MinMaxAABB result;
    for (int i = 0; i < list.size; ++i)
    {
        const AABB& box = bounds[list.indices[i]];
        result.Encapsulate(box.GetMin());
        result.Encapsulate(box.GetMax());
    }
    return result;
}

void CullBoundingSpheresWithoutUmbra(const CullingParameters& parameters, const Vector4f* spheres, int begin, int end, uint8_t* flags, uint8_t bit, bool clearWhenOutside)
{
    for (int i = begin; i < end; ++i)
    {
        const Vector4f& s = spheres[i];
        bool inside = true;
        // A sphere is outside once its centre lies more than its radius behind a plane: with
        // radius 2, a distance of -2 is kept and -2.5 is not. With no planes every sphere counts
        // as inside.
        for (int p = 0; p < parameters.cullingPlaneCount && inside; ++p)
            inside = parameters.cullingPlanes[p].GetDistanceToPoint(Vector3f(s.x, s.y, s.z)) >= -s.w;
        // Only the given bit changes, so a caller may keep other data in the byte, as CullingGroup
        // does with its band: 0x02 becomes 0x82.
        if (inside)
            flags[i] |= bit;
        else if (clearWhenOutside)
            flags[i] &= uint8_t(~bit);
    }
}

void ProcessShadowCasterNodeVisibilityAndCullWithoutUmbra(IndexList& list, const CullingParameters& parameters, const LODDataArray* lodDataArrays,
    const SceneNode* nodes, const AABB* bounds, int begin, int end)
{
    if (parameters.cullingPlaneCount <= 0)
        return;
    PreparedPlanes planes;
    planes.Prepare(parameters.cullingPlanes, parameters.cullingPlaneCount);
    // The block count has to cover all planes: six planes take two blocks, and the maximum of ten
    // takes three.
    if (parameters.cullingPlaneCount <= 4)
        ShadowCasterByLayerMode<1>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
    else if (parameters.cullingPlaneCount <= 8)
        ShadowCasterByLayerMode<2>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
    else
        ShadowCasterByLayerMode<3>(list, parameters, lodDataArrays, nodes, bounds, begin, end, planes);
}

void CombineOutputShadowCasterBounds(const AABB* boxes, int count, MinMaxAABB* out)
{
    if (out == nullptr)
        return;
    // The box is grown without being reset, so results from several calls can be gathered in one
    // box.
    for (int i = 0; i < count; ++i)
    {
        out->Encapsulate(boxes[i].GetMin());
        out->Encapsulate(boxes[i].GetMax());
    }
}
