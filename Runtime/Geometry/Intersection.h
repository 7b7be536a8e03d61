#pragma once
// Box, sphere, plane and ray tests of the culling, shadow and light code.
// All are pure functions and may run on any thread.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

// Strict: boxes that only touch do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
// Touching boxes intersect.
bool IntersectAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b);
// The overlap of two intersecting boxes; false and out untouched otherwise.
bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB* outBox);

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere);
bool IntersectTransformedAABBSphere(const AABB& box, const Matrix4x4f& matrix, TransformType type, const Sphere& sphere);

// Tests the planes whose bit is set in mask (bit i = plane i).
bool IntersectAABBFrustum(const AABB& box, const Plane* planes, uint32_t planeMask);
bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int planeCount);
bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6]);

// Packs planes four at a time as (n.x x4, n.y x4, n.z x4, d x4); a short last
// group repeats the last plane. out must hold the returned count of vectors
// (the plane count rounded up to a multiple of four).
int PrepareOptimizedPlanes(const Plane* planes, int planeCount, Vector4f* outPacked);
int PrepareOptimizedPlanes(const Plane* planes, int planeCount, Vector4f* outPacked, int unused);
bool IntersectAABBPlaneBoundsOptimized(const AABB& box, const Vector4f* packedPlanes, int paddedPlaneCount);
// sphere = (centre, radius).
bool IntersectSpherePlaneBoundsOptimized(const Vector4f& sphere, const Vector4f* packedPlanes, int paddedPlaneCount);

// Only planes the ray travels against count.
bool IntersectRayPlaneOriented(const Ray& ray, const Plane& plane, float* t);
// Smallest hit distance and its plane; -1 and index -1 when nothing is hit.
float RayDistanceToFrustumOriented(const Ray& ray, const Plane* planes, int planeCount, int& outPlaneIndex);
// Distance outside the frustum along the nearest violated plane; 0 inside.
float PointDistanceToFrustum(const Vector4f& point, const Plane* planes, int planeCount);
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f* result);

// True when every point of the capsule lies strictly inside the sphere.
bool IsCapsuleInsideSphere(const Capsule& capsule, const Sphere& sphere);
