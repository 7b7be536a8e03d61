#pragma once
// Which shadow splits (directional cascades, point-light cube faces) each
// caster can throw a shadow into, so a caster is drawn only into the splits
// it reaches. Runs inside a light's shadow preparation job on that job's own
// data: pure functions on values, no allocation, nothing throws.
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

// Shadow projection of the quality settings.
enum ShadowProjection : int32_t
{
    kShadowProjectionCloseFit = 0,
    kShadowProjectionStableFit = 1,
};

// One directional cascade's shadow camera and range. The sphere radius is
// -1e9 until the cascade is fitted.
struct ShadowCascadeInfo
{
    bool enabled = false;
    Matrix4x4f lightMatrix;
    Matrix4x4f worldToView;
    Matrix4x4f projection;
    Matrix4x4f worldToClip;
    Matrix4x4f worldToShadowTexture;
    Vector3f sphereCentre = Vector3f(0, 0, 0);
    float sphereRadius = -1e9f;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float splitNear = 0.0f;
    float splitFar = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
};

// Caster culling planes per split, as handed to the shadow render.
struct ShadowSplitPlanes
{
    int32_t count[kMaxShadowSplits] = {};
    Plane planes[kMaxShadowSplits][kMaxShadowCasterCullPlanes];
};

// One enabled split as the mask test sees it. Planes are packed four-wide
// (a multiple of four, see PrepareOptimizedPlanes).
struct ShadowSplitCullInfo
{
    uint8_t splitBit = 0;
    Vector4f sphere = Vector4f(0, 0, 0, 0);
    Vector3f lightSpaceCentre = Vector3f(0, 0, 0);
    float radius = 0.0f;
    Vector4f planes[kMaxShadowCasterCullPlanes];
    int32_t planeCount = 0;
};

// Length of a caster's shadow volume inside the frustum: from its centre
// along the light direction to where the ray leaves the frustum, stretched
// by the caster's radius against that plane's slant. 0 when the ray leaves
// through no plane.
float GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(const Vector3f& lightDirection, const Vector3f& casterCentre,
    float casterRadius, const Plane* planes, int planeCount);

// Bit set of the splits one caster box can shadow. With spheres (stable
// fit) a split is kept when the caster's shadow capsule reaches its sphere;
// the walk stops at the first sphere holding the whole capsule. With two or
// more splits, splits whose planes reject the box are cleared.
uint8_t ComputeVisibleSplitMask(uint8_t allSplitsMask, const AABB& casterBox, const ShadowSplitCullInfo* infos,
    int infoCount, const Vector3f lightAxes[3], const Plane frustumPlanes[6], bool useSpheres);

// Camera figures the cascade planes are cut from.
struct ShadowCascadeFrustum
{
    const Plane* shadowFrustumPlanes = nullptr; // six planes, far at the shadow distance
    float cameraNear = 0.0f;
    float shadowDistance = 0.0f;
};

// Per-caster cascade masks for a directional light (masks start at 1 for
// every caster and are left so for one close-fit cascade). splitPlanes, when
// given, receives each enabled cascade's caster planes.
void CullDirectionalCascades(uint8_t* masks, const AABB* casterBoxes, int casterCount, const ShadowCascadeInfo* cascades,
    int cascadeCount, const Matrix4x4f& lightToWorld, const ShadowCascadeFrustum& frustum, ShadowProjection projection,
    ShadowSplitPlanes* splitPlanes);

// Per-caster cube-face masks of a point light: bit f when the box meets
// face f's frustum. splitPlanes, when given, receives the six face planes.
void CullPointLightFaces(uint8_t* masks, const AABB* casterBoxes, int casterCount, const Matrix4x4f faceViews[6],
    const Matrix4x4f faceProjections[6], ShadowSplitPlanes* splitPlanes);
