#pragma once
// Caster culling planes of one shadowed light and the small shadow helpers
// the render loops hand to shaders. Pure functions on values: callable from
// any thread, no allocation, nothing throws.
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

// Most caster culling planes one light split can carry. The walk below
// appends the frustum planes that face the light plus one plane per edge
// between a facing and a non-facing plane; over all 64 facing sets of the
// six planes of a hexahedron that total peaks at 12 (four facing planes in
// two opposite pairs: 4 planes + 8 silhouette edges, reachable with an
// oblique near plane). Every store of caster planes (per-light record,
// per-split table, per-split cull info) uses this one figure, so no plane is
// ever dropped between them.
inline constexpr int kMaxShadowCasterCullPlanes = 12;

// Splits of one shadowed light: four cascades or six cube faces.
inline constexpr int kMaxShadowSplits = 6;

// Frustum plane order used throughout shadow culling.
enum ShadowFrustumPlane : int
{
    kShadowPlaneLeft = 0,
    kShadowPlaneRight = 1,
    kShadowPlaneBottom = 2,
    kShadowPlaneTop = 3,
    kShadowPlaneNear = 4,
    kShadowPlaneFar = 5,
};

struct ShadowCasterCull
{
    Plane planes[kMaxShadowCasterCullPlanes];
    int32_t count = 0;
};

// No plane skipped: the table for a light's whole-frustum caster planes.
extern const bool s_AlreadyTestedNone[6];

// Caster culling planes of a light against six frustum planes (left, right,
// bottom, top, near, far; normals point inside). lightVector is the light's
// forward axis for a directional light and its position otherwise. Frustum
// planes that face the light are kept (unless skipped); every frustum edge
// whose two planes differ in facing adds a plane through it and the light,
// oriented so the frustum centre is inside. Edge planes ignore skipFlags.
void CalculateShadowCasterCull(const Plane frustumPlanes[6], LightType lightType, const Vector3f& lightVector,
    ShadowCasterCull& out, const bool skipFlags[6]);

// Fraction of the shadow distance by which the stable-fit cull sphere's
// centre moves along the view direction.
float CalculateShadowSphereOffset(bool orthographic, float fieldOfViewDegrees);

// The sphere shadow casters and receivers are culled against. Stable fit
// centres it ahead of the camera by the sphere offset (a fraction of the
// shadow distance) with the rest of the distance as radius; close fit uses
// no sphere (an all-enclosing radius).
struct ShadowCullSphere
{
    Vector3f centre = Vector3f(0, 0, 0);
    float radius = 1e15f;
    float radiusSq = 1e30f;
    bool useSphere = false;
};

ShadowCullSphere CalculateShadowCullSphere(bool stableFit, const Vector3f& cameraPosition, const Vector3f& viewDirection,
    bool orthographic, float fieldOfViewDegrees, float shadowDistance);

// What the shaders get of the cull sphere: centre.xyz and w = 1 when the
// sphere is used; the fade distance is the sphere radius then, else the
// shadow distance.
void CalculateLightShadowCenterAndType(const ShadowCullSphere& sphere, float shadowDistance, Vector4f& outCentre,
    float& outShadowDistance, float& outFadeDistance);

// Shader fade vector: x = 1 - strength; y, z, w fade the shadow out over the
// last fifth of fadeDistance (y = cameraFar / shadowDistance). A fade
// distance of 0 or less gives (1 - strength, +infinity, 0, 1).
Vector4f CalculateLightShadowFade(float cameraFar, float strength, float shadowDistance, float fadeDistance);
