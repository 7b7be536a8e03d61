#pragma once
// Smoothing of the polylines read from feature points, and the triangle
// strip built between two smoothed rows.
//
// Spline samples a centripetal Catmull-Rom spline through a row of points
// given as a flat coordinate list (x, y, z per point), inserting n points
// between every two given points; the spline passes through every given
// point exactly and leaves / reaches the ends along the end chords (each
// end gets a phantom point mirroring its neighbour). CubicPoly is one
// coordinate of one segment.
//
// SmoothedMeshGenerator smooths two rows, lengthens the shorter one by
// repeating its end points, writes both into one vertex list (the second
// row first) and builds the strip between them: for rows of n points,
// vertex i is point i of strip row 0 and vertex n + i point i of strip
// row 1; 2n - 2 triangles.
//
// Single precision throughout, in the order of evaluation the comments
// give; the knot intervals' fourth root is taken in double. No state
// between calls; main thread. Results go into caller-owned lists whose
// capacity is reused, so a caller that keeps its lists allocates nothing
// once they have grown.
#include "MakeupScripts/Generators/GeometryTypes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::makeup
{
struct CubicPoly
{
    float c0 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float c3 = 0.0f;

    // ((c0 + c1 t) + c2 t^2) + c3 t^3
    float eval(float t) const;
};

struct Spline
{
    // Writes N + (N - 1) n points (3 floats each) into `result`; `points`
    // is not changed. False, with `result` unchanged, when `points` holds
    // fewer than two whole points or n is negative.
    static bool CalcSpline(std::span<const float> points, int32_t n, std::vector<float>& result);

    static float VecDistSquared(const Vec3& p, const Vec3& q);
    // Hermite segment: p(0) = x0, p(1) = x1, p'(0) = t0, p'(1) = t1.
    static void InitCubicPoly(float x0, float x1, float t0, float t1, CubicPoly& p);
    // The segment from x1 to x2 with knot intervals dt0, dt1, dt2.
    static void InitNonuniformCatmullRom(float x0, float x1, float x2, float x3, float dt0, float dt1, float dt2,
                                         CubicPoly& p);
    // The three cubics of the segment from p1 to p2; repeated points are
    // guarded, so every knot interval is at least 0.0001.
    static void InitCentripetalCR(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, CubicPoly& px,
                                  CubicPoly& py, CubicPoly& pz);
};

// Lists GenerateMesh works in; kept by the caller from frame to frame.
struct StripScratch
{
    std::vector<float> flat;
    std::vector<float> sampledFirst;
    std::vector<float> sampledSecond;
    std::vector<Vec3> rowA;
    std::vector<Vec3> rowB;
};

struct SmoothedMeshGenerator
{
    // Smooths both rows (n points inserted per segment), evens their lengths
    // and writes vertices = row B (from `second`) then row A (from `first`);
    // with makeIndices, also the strip's indices. False, nothing written,
    // when a row has fewer than two points.
    static bool GenerateMesh(std::span<const Vec3> first, int32_t nFirst, std::span<const Vec3> second,
                             int32_t nSecond, bool makeIndices, std::vector<Vec3>& vertices,
                             std::vector<int32_t>& indices, bool flip, StripScratch& scratch);

    // The row sampled into a flat list; `flat` is a scratch list.
    static bool GenerateSpline(std::span<const Vec3> row, int32_t n, std::vector<float>& result,
                               std::vector<float>& flat);
    // The row sampled into points.
    static bool GenerateSpline(std::span<const Vec3> row, int32_t n, std::vector<Vec3>& result);

    // Lengthens the shorter list in place: half the difference as copies of
    // its first point in front, the rest (one more when odd) as copies of
    // its last point at the end. With equal lengths nothing changes. False
    // when the list to lengthen is empty.
    static bool PerformVertexNumberCorrection(std::vector<Vec3>& a, std::vector<Vec3>& b);

    // Exactly 3 (2n - 2) entries, every one written. False (unchanged) for
    // n below 1.
    static bool GenerateIndices(int32_t n, std::vector<int32_t>& indices, bool flip);
};
} // namespace tavrin::makeup
