#pragma once
// Fits the shadow cameras of a directional light's cascades: each cascade's
// slice of the camera's shadow range gets an orthographic light camera
// (texel-snapped), its world-to-shadow-texture matrix mapped into its atlas
// tile, and its bounding sphere. Runs inside the light's shadow preparation
// job: pure function on values, no allocation apart from the close-fit hull
// (which the caller's scratch array holds), nothing throws.
#include "Runtime/Camera/Shadows/ShadowMapLayout.h"
#include "Runtime/Camera/Shadows/ShadowSplitCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct ShadowCascadeFitInput
{
    ShadowProjection projection = kShadowProjectionStableFit;
    Matrix4x4f clipToWorld;        // camera clip-to-world (close fit corners)
    Matrix4x4f implicitProjection; // camera projection from its fov/aspect/near/far (stable fit)
    Matrix4x4f cameraToWorld;      // stable fit: view space to world
    bool isOrthographic = false;
    float fieldOfView = 60.0f;
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float nearPlaneOffset = 0.0f;
    bool reversedZ = false;
    Matrix4x4f lightToWorld;       // right, up and forward axes of the light
    MinMaxAABB casterBounds;       // union of the casters' world bounds
    MinMaxAABB receiverBounds;     // close fit: where shadows can land
    ShadowSplits splits;
    int32_t width = 0;             // shadow map size in texels
    int32_t height = 0;
};

struct ShadowCascadeFitOutput
{
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    Vector4f splitSpheres[kMaxShadowCascades];
    ShadowAtlasLayout layout;
    int32_t cascadeCount = 0;
};

// Projection as the shadow-to-world composition uses it: depth flipped
// (third row negated) on reversed-depth devices.
Matrix4x4f ShadowProjectionForComposition(bool reversedZ, const Matrix4x4f& projection);

// Fits every cascade of the layout. Degenerate cascades (no casters, a
// shadow range that rounds to nothing, an empty focused hull) are left
// disabled and their worldToShadow maps everything to one depth.
// hullScratch holds the close-fit hull points between cascades.
void FitDirectionalShadowCascades(const ShadowCascadeFitInput& input, ShadowCascadeFitOutput& output,
    dynamic_array<Vector3f>& hullScratch);
