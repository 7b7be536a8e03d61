#pragma once
// Frustum corners, hulls and bounding volumes of the shadow and light code.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// Apex, then the four far corners.
struct SpotLightBounds
{
    Vector3f points[5];
};

// Near plane first, then far, each (-1,-1), (+1,-1), (+1,+1), (-1,+1) in NDC.
void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f outPoints[8]);
void GetFrustumPortion(const Vector3f corners[8], float nearFraction, float farFraction, Vector3f outPoints[8]);

// Normalized-device bounds of polygons (vertexCounts[i] points each, packed one
// after another) clipped to the view in clip space. Empty when nothing is seen.
void CalcHullBounds(const Vector3f* points, const uint8_t* vertexCounts, int polygonCount, const Matrix4x4f& clipMatrix, MinMaxAABB& outBounds);

// The frustum corners inside the scene bounds, each followed by the point where
// the ray from it against the light direction leaves the bounds.
void CalculateFocusedLightHull(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& sceneBounds,
                               dynamic_array<Vector3f>& outPoints);

// Largest polygon ClipPolysByPlane accepts; the output count is a byte.
constexpr int kMaxClipPolygonVertices = 127;

// Clips one polygon by a plane (keeps n.v + d >= 0). outVertices must hold
// 2 * count vertices; every intersection is also appended to capVertices
// (room for count more). False when nothing remains or the polygon is
// degenerate or larger than kMaxClipPolygonVertices.
bool ClipPolysByPlane(int count, const Vector3f* vertices, const Plane& plane, uint8_t& outCount, Vector3f* outVertices,
                      int& capCount, Vector3f* capVertices);

void CalculateBoundingSphereFromFrustumPoints(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
// Circumscribed sphere; for coplanar points, the centroid and the largest
// distance to it.
void CalculateSphereFrom4Points(const Vector3f points[4], Vector3f& outCenter, float& outRadius);

void CalculateSpotLightBounds(float range, float cotanHalfSpotAngle, const Matrix4x4f& lightToWorld, SpotLightBounds& outBounds);
