/*
 * Builds the planes that bound every point able to cast a shadow into a camera frustum, and
 * derives the sphere and fade values that go with them. The plane walk first classifies the six
 * frustum planes by whether they face the light, then rebuilds the corners and closes the
 * silhouette with one plane per boundary edge. The sphere helpers chain: the offset fraction feeds
 * the cull sphere, whose radius becomes the fade distance, which in turn feeds the fade vector.
 * Nothing is kept between calls.
 */
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <limits>

const bool s_AlreadyTestedNone[6] = { false, false, false, false, false, false };

namespace
{
// Corner where three planes meet; the frustum's corner planes are never
// parallel, so the determinant is non-zero for any usable frustum.
Vector3f IntersectThreePlanes(const Plane& a, const Plane& b, const Plane& c)
{
    // Solves dot(n, x) + distance = 0 for all three planes at once by Cramer's rule; the cross
    // products double as the determinant and the numerators.
    const Vector3f bc = Cross(b.normal, c.normal);
    const Vector3f ca = Cross(c.normal, a.normal);
    const Vector3f ab = Cross(a.normal, b.normal);
    const float det = Dot(a.normal, bc);
    if (det == 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return (bc * -a.distance + ca * -b.distance + ab * -c.distance) / det;
}

struct FrustumEdge
{
    int cornerA, cornerB;
    int planeA, planeB;
};

// Corners 0-3 lie on the near plane, 4-7 on the far plane in the same order.
constexpr FrustumEdge kFrustumEdges[12] = {
    { 0, 1, kShadowPlaneNear, kShadowPlaneRight },
    { 1, 2, kShadowPlaneNear, kShadowPlaneTop },
    { 2, 3, kShadowPlaneNear, kShadowPlaneLeft },
    { 3, 0, kShadowPlaneNear, kShadowPlaneBottom },
    { 4, 5, kShadowPlaneFar, kShadowPlaneRight },
    { 5, 6, kShadowPlaneFar, kShadowPlaneTop },
    { 6, 7, kShadowPlaneFar, kShadowPlaneLeft },
    { 7, 4, kShadowPlaneFar, kShadowPlaneBottom },
    { 0, 4, kShadowPlaneBottom, kShadowPlaneRight },
    { 1, 5, kShadowPlaneRight, kShadowPlaneTop },
    { 2, 6, kShadowPlaneTop, kShadowPlaneLeft },
    { 3, 7, kShadowPlaneLeft, kShadowPlaneBottom },
};
}

void CalculateShadowCasterCull(const Plane frustumPlanes[6], LightType lightType, const Vector3f& lightVector,
    ShadowCasterCull& out, const bool skipFlags[6])
{
    const bool directional = lightType == kLightDirectional;
    out.count = 0;

    bool facing[6];
    for (int i = 0; i < 6; ++i)
    {
        const Plane& p = frustumPlanes[i];
        // Normals point inside, so a plane faces the light when the light lies on its inner side.
        // For a directional light that means the direction back to the light, -lightVector, runs
        // along the normal. A value of exactly 0 counts as not facing.
        const float value = directional ? -Dot(lightVector, p.normal) : Dot(lightVector, p.normal) + p.distance;
        facing[i] = value > 0.0f;
        if (facing[i] && !skipFlags[i] && out.count < kMaxShadowCasterCullPlanes)
            out.planes[out.count++] = p;
    }

    const Plane& left = frustumPlanes[kShadowPlaneLeft];
    const Plane& right = frustumPlanes[kShadowPlaneRight];
    const Plane& bottom = frustumPlanes[kShadowPlaneBottom];
    const Plane& top = frustumPlanes[kShadowPlaneTop];
    const Plane& nearPlane = frustumPlanes[kShadowPlaneNear];
    const Plane& farPlane = frustumPlanes[kShadowPlaneFar];
    const Vector3f corners[8] = {
        IntersectThreePlanes(nearPlane, right, bottom),
        IntersectThreePlanes(nearPlane, right, top),
        IntersectThreePlanes(nearPlane, top, left),
        IntersectThreePlanes(nearPlane, bottom, left),
        IntersectThreePlanes(farPlane, right, bottom),
        IntersectThreePlanes(farPlane, right, top),
        IntersectThreePlanes(farPlane, top, left),
        IntersectThreePlanes(farPlane, bottom, left),
    };
    Vector3f centre(0.0f, 0.0f, 0.0f);
    for (const Vector3f& c : corners)
        centre = centre + c;
    centre = centre * 0.125f;

    // An edge between a facing and a non-facing plane lies on the silhouette seen from the light.
    // Facing is recorded even for skipped planes, so skipFlags cannot open or move that
    // silhouette.
    for (const FrustumEdge& edge : kFrustumEdges)
    {
        if (out.count >= kMaxShadowCasterCullPlanes)
            break;
        if (facing[edge.planeA] == facing[edge.planeB])
            continue;
        const Vector3f& a = corners[edge.cornerA];
        const Vector3f& b = corners[edge.cornerB];
        // For a directional light this vector actually points away from the light. The sign does
        // not matter, because the normal is flipped towards the frustum centre below.
        const Vector3f towardLight = directional ? lightVector : lightVector - a;
        Vector3f n = Cross(towardLight, b - a);
        const float lengthSq = SqrMagnitude(n);
        // A near-zero cross product means the light lies in line with the edge, so no plane is
        // defined. The negated comparison also rejects NaN.
        if (!(lengthSq > FLT_EPSILON))
            continue;
        n = n / std::sqrt(lengthSq);
        if (Dot(centre - a, n) < 0.0f)
            n = n * -1.0f;
        out.planes[out.count++] = Plane(n, -Dot(n, a));
    }
}

float CalculateShadowSphereOffset(bool orthographic, float fieldOfViewDegrees)
{
    if (orthographic)
        return 0.4f;
    // A 60 degree view gives t = 0.667 and an offset of 0.267; with a shadow distance of 150 the
    // sphere sits 40 ahead with radius 110, so it still passes through the point 150 ahead.
    const float t = 1.0f - fieldOfViewDegrees / 180.0f;
    if (t < 0.0f)
        return 0.0f;
    return std::min(t, 1.0f) * 0.4f;
}

ShadowCullSphere CalculateShadowCullSphere(bool stableFit, const Vector3f& cameraPosition, const Vector3f& viewDirection,
    bool orthographic, float fieldOfViewDegrees, float shadowDistance)
{
    ShadowCullSphere sphere;
    if (stableFit)
    {
        const float offset = CalculateShadowSphereOffset(orthographic, fieldOfViewDegrees);
        sphere.centre = cameraPosition + viewDirection * (offset * shadowDistance);
        sphere.radius = (1.0f - offset) * shadowDistance;
        sphere.useSphere = true;
    }
    sphere.radiusSq = sphere.radius * sphere.radius;
    return sphere;
}

void CalculateLightShadowCenterAndType(const ShadowCullSphere& sphere, float shadowDistance, Vector4f& outCentre,
    float& outShadowDistance, float& outFadeDistance)
{
    outCentre = Vector4f(sphere.centre, sphere.useSphere ? 1.0f : 0.0f);
    outShadowDistance = shadowDistance;
    outFadeDistance = sphere.useSphere ? sphere.radius : shadowDistance;
}

Vector4f CalculateLightShadowFade(float cameraFar, float strength, float shadowDistance, float fadeDistance)
{
    Vector4f out(1.0f - strength, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
    if (fadeDistance > 0.0f)
    {
        out.y = cameraFar / shadowDistance;
        // The fade band is a fifth of shadowDistance wide and ends at fadeDistance. With both at
        // 100, start is 80, z is 0.05 and w is -4, so distance * z + w runs from 0 at 80 to 1 at
        // 100.
        const float start = fadeDistance - 0.2f * shadowDistance;
        out.z = 1.0f / (fadeDistance - start);
        out.w = -start * out.z;
    }
    return out;
}
