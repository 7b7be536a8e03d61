#pragma once
// The shadow cameras of local lights and the fixed matrices every shadow
// camera shares: the six cube faces of a point light, the near plane of
// local-light shadows, the clip-to-texture bias, the constant-depth matrix of
// a split without a camera, and the texel snapping that keeps stable-fit
// cascades from shimmering. Pure functions on values: any thread, no
// allocation, nothing throws.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ValueTypes/Vector2.h"

struct PointLightShadowFaces
{
    Matrix4x4f view[6];
    Matrix4x4f projection[6];
    Vector3f direction[6];
};

// Near plane of a spot or point light's shadow camera: the light's own
// shadow near plane, but never further in than a hundredth of the range
// (at most 0.1).
float CalculateLocalLightShadowNearPlane(float shadowNearPlane, float range);

// The six 90-degree face cameras of a point light at lightPosition, in cube
// map order +x, -x, +y, -y, +z, -z, on the render settings' cube face bases
// (right, up, forward; a face looks down minus forward). The far plane sits
// just past the range.
PointLightShadowFaces CalculatePointLightShadowFaces(const Vector3f& lightPosition, float range, float shadowNearPlane);

// A spot light's shadow camera: looks down the light's forward axis with
// the spot's cone as field of view, from the local-light near plane to the
// range; worldToShadow maps world points into shadow texture space.
struct SpotLightShadowCamera
{
    Matrix4x4f view;
    Matrix4x4f projection;
    Matrix4x4f worldToShadow;
};

// lightToWorld must be a rigid transform (rotation and position only).
SpotLightShadowCamera CalculateSpotLightShadowCamera(const Matrix4x4f& lightToWorld, float cotanHalfSpotAngle, float range,
    float shadowNearPlane, bool reversedZ);

// Clip space (-1..1) to shadow texture space (0..1) on x, y and z.
Matrix4x4f ShadowTextureBiasMatrix();

// World-to-shadow of a split with no shadow camera: every point maps to one
// depth (0, or 1 on reversed-depth devices), so receivers there read one value.
Matrix4x4f ConstantDepthWorldToShadow(bool reversedZ);

// Stable fit: the shadow camera position for a light-space box centred at
// boxCentre (world) of the given depth, with its right/up coordinates
// snapped onto the texel grid so moving the camera by less than a texel
// leaves the shadow camera where it was. Snapping runs in double precision.
Vector3f SnapShadowCameraToTexelGrid(const Vector3f& boxCentre, const Vector3f& right, const Vector3f& up,
    const Vector3f& forward, const Vector2f& texelSize, float depth);
