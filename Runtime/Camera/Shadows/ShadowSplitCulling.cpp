/*
 * Works out, for each caster, a bit mask of the shadow splits its shadow can fall into, where bit
 * i stands for cascade i or cube face i. For a directional light, the enabled cascades are first
 * packed into ShadowSplitCullInfo records, and ComputeVisibleSplitMask then tests each caster box
 * against them. A point light tests each box directly against six face frusta. Split data is built
 * once before the caster loop, which only reads it. The cascade records must stay in ascending
 * order, because the sphere walk can stop early and leave later cascades unset.
 */
#include "Runtime/Camera/Shadows/ShadowSplitCulling.h"

#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Geometry/Sphere.h"

#include <algorithm>
#include <cmath>

float GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(const Vector3f& lightDirection, const Vector3f& casterCentre,
    float casterRadius, const Plane* planes, int planeCount)
{
    int planeIndex = -1;
    const float b = RayDistanceToFrustumOriented(Ray(casterCentre, lightDirection), planes, planeCount, planeIndex);
    if (planeIndex < 0)
        return 0.0f;
    const Plane& plane = planes[planeIndex];
    // The small term keeps the division defined when the centre already lies on the exit plane and
    // b is 0.
    const float s = std::fabs(Dot(plane.normal, casterCentre) + plane.distance) / (b + 1e-4f);
    // s is the sine of the angle between the ray and the plane it leaves
    // through; the clamp only absorbs rounding past 1.
    const float cosine = std::sqrt(std::max(0.0f, 1.0f - s * s));
    // The volume's rim leaves the plane later than its centre, by radius / tangent. With b = 10,
    // radius 1 and s = 0.5 the tangent is about 0.577 and the length about 11.73. Head on, cosine
    // is 0, the quotient is infinite and the radius adds nothing; for a grazing ray the 1e-4
    // limits the stretch to 10000 radii.
    return b + casterRadius / (s / cosine + 1e-4f);
}

uint8_t ComputeVisibleSplitMask(uint8_t allSplitsMask, const AABB& casterBox, const ShadowSplitCullInfo* infos,
    int infoCount, const Vector3f lightAxes[3], const Plane frustumPlanes[6], bool useSpheres)
{
    uint8_t mask = allSplitsMask;
    if (useSpheres)
    {
        // With spheres, bits are only added by a hit below; the plane pass afterwards can only
        // clear them.
        mask = 0;
        const Vector3f& centre = casterBox.GetCenter();
        const float r = Magnitude(casterBox.GetExtent());
        const float length = GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(lightAxes[2], centre, r, frustumPlanes, 6);
        const Capsule capsule(centre, centre + lightAxes[2] * length, r);
        const Vector3f lightSpace(Dot(centre, lightAxes[0]), Dot(centre, lightAxes[1]), Dot(centre, lightAxes[2]));
        for (int i = 0; i < infoCount; ++i)
        {
            const ShadowSplitCullInfo& info = infos[i];
            const float dx = lightSpace.x - info.lightSpaceCentre.x;
            const float dy = lightSpace.y - info.lightSpaceCentre.y;
            const float g = (r + info.radius) * (r + info.radius);
            const float lateral = dx * dx + dy * dy;
            // Seen along the light, the two circles must overlap, and the caster must not lie past
            // the sphere's far side; any distance upstream passes. With r = 1, radius 4 and a
            // lateral offset of 3, g is 25 and the caster may sit up to 4 beyond the sphere's
            // centre.
            if (lateral <= g && lightSpace.z <= info.lightSpaceCentre.z + std::sqrt(g - lateral))
            {
                mask |= info.splitBit;
                const Sphere sphere(Vector3f(info.sphere.x, info.sphere.y, info.sphere.z), info.sphere.w);
                if (IsCapsuleInsideSphere(capsule, sphere))
                    break;
            }
        }
    }
    // A single record may carry no planes, since CullDirectionalCascades does not cut them for a
    // lone cascade.
    if (infoCount >= 2)
    {
        for (int i = 0; i < infoCount; ++i)
        {
            const ShadowSplitCullInfo& info = infos[i];
            if ((mask & info.splitBit) != 0 && !IntersectAABBPlaneBoundsOptimized(casterBox, info.planes, info.planeCount))
                mask = static_cast<uint8_t>(mask & ~info.splitBit);
        }
    }
    return mask;
}

void CullDirectionalCascades(uint8_t* masks, const AABB* casterBoxes, int casterCount, const ShadowCascadeInfo* cascades,
    int cascadeCount, const Matrix4x4f& lightToWorld, const ShadowCascadeFrustum& frustum, ShadowProjection projection,
    ShadowSplitPlanes* splitPlanes)
{
    const bool stable = projection == kShadowProjectionStableFit;
    // One close-fit cascade needs no test, so the masks keep the values the caller put in them.
    if (cascadeCount == 1 && !stable)
        return;
    cascadeCount = std::clamp(cascadeCount, 0, 4);
    const Vector3f axes[3] = { lightToWorld.GetAxisX(), lightToWorld.GetAxisY(), lightToWorld.GetAxisZ() };

    ShadowSplitCullInfo infos[4];
    int infoCount = 0;
    uint8_t allSplits = 0;
    for (int i = 0; i < cascadeCount; ++i)
    {
        allSplits = static_cast<uint8_t>(allSplits | (1u << i));
        const ShadowCascadeInfo& cascade = cascades[i];
        if (!cascade.enabled)
            continue;
        // Records are packed without gaps, so a record's index can differ from its cascade's;
        // splitBit carries the link back.
        ShadowSplitCullInfo& info = infos[infoCount++];
        info.splitBit = static_cast<uint8_t>(1u << i);
        info.sphere = Vector4f(cascade.sphereCentre, cascade.sphereRadius);
        if (stable)
        {
            info.lightSpaceCentre = Vector3f(Dot(cascade.sphereCentre, axes[0]), Dot(cascade.sphereCentre, axes[1]),
                Dot(cascade.sphereCentre, axes[2]));
            info.radius = cascade.sphereRadius;
        }
        // A lone stable-fit cascade is judged by its sphere alone: planeCount stays 0 and
        // splitPlanes is not written.
        if (cascadeCount == 1)
            continue;
        // The cascade's slice of the shadow frustum, its caster planes cut
        // against the light; the sides are shared by every cascade, and the
        // first cascade's near and the last one's far are the frustum's own.
        // Inward normals: moving the near plane forward to splitNear lowers
        // its distance, moving the far plane in to splitFar lowers its too.
        Plane slice[6];
        for (int p = 0; p < 6; ++p)
            slice[p] = frustum.shadowFrustumPlanes[p];
        // With cameraNear 0.3 and splitNear 10 the near distance drops by 9.7; with shadowDistance
        // 100 and splitFar 30 the far distance drops by 70.
        slice[kShadowPlaneNear].distance -= cascade.splitNear - frustum.cameraNear;
        slice[kShadowPlaneFar].distance += cascade.splitFar - frustum.shadowDistance;
        const bool skip[6] = { true, true, true, true, i == 0, i == cascadeCount - 1 };
        ShadowCasterCull cull;
        CalculateShadowCasterCull(slice, kLightDirectional, axes[2], cull, skip);
        if (splitPlanes != nullptr)
        {
            // Indexed by cascade, not by packed record; entries of disabled cascades are left
            // untouched.
            splitPlanes->count[i] = cull.count;
            for (int p = 0; p < cull.count; ++p)
                splitPlanes->planes[i][p] = cull.planes[p];
        }
        info.planeCount = PrepareOptimizedPlanes(cull.planes, cull.count, info.planes);
    }
    for (int c = 0; c < casterCount; ++c)
        masks[c] = ComputeVisibleSplitMask(allSplits, casterBoxes[c], infos, infoCount, axes, frustum.shadowFrustumPlanes, stable);
}

void CullPointLightFaces(uint8_t* masks, const AABB* casterBoxes, int casterCount, const Matrix4x4f faceViews[6],
    const Matrix4x4f faceProjections[6], ShadowSplitPlanes* splitPlanes)
{
    Plane facePlanes[6][6];
    for (int f = 0; f < 6; ++f)
    {
        Vector4f packed[6];
        // Projection times view gives planes in world space, the space the caster boxes must be in
        // too.
        ExtractProjectionPlanes(faceProjections[f] * faceViews[f], packed);
        for (int p = 0; p < 6; ++p)
            facePlanes[f][p] = Plane(packed[p].x, packed[p].y, packed[p].z, packed[p].w);
        if (splitPlanes != nullptr)
        {
            splitPlanes->count[f] = 6;
            for (int p = 0; p < 6; ++p)
                splitPlanes->planes[f][p] = facePlanes[f][p];
        }
    }
    for (int c = 0; c < casterCount; ++c)
    {
        uint8_t mask = 0;
        // A box can straddle several faces: one that meets faces 0 and 4 gets 1 | 16 = 17, and one
        // that meets none gets 0.
        for (int f = 0; f < 6; ++f)
            if (IntersectAABBFrustum(casterBoxes[c], facePlanes[f], 0x3Fu))
                mask = static_cast<uint8_t>(mask | (1u << f));
        masks[c] = mask;
    }
}
