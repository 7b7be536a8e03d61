/*
 * Turns two rows of points into one smoothed triangle strip. GenerateMesh flattens each row to
 * plain floats, has CalcSpline sample it, converts the samples back to points, evens the row
 * lengths and joins the rows before indexing them. CalcSpline slides a window of four points along
 * the row, and each window yields one cubic per coordinate for the segment between its two middle
 * points.
 */
#include "MakeupScripts/Generators/Spline.h"

#include "MakeupScripts/Generators/GeometryHelpers.h"

#include <algorithm>
#include <cmath>

namespace tavrin::makeup
{
float CubicPoly::eval(float t) const
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return ((c0 + c1 * t) + c2 * t2) + c3 * t3;
}

float Spline::VecDistSquared(const Vec3& p, const Vec3& q)
{
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return (dx * dx + dy * dy) + dz * dz;
}

void Spline::InitCubicPoly(float x0, float x1, float t0, float t1, CubicPoly& p)
{
    p.c0 = x0;
    p.c1 = t0;
    // With x0 = 0, x1 = 1 and both tangents 1, c2 and c3 come out as 0 and the segment is a
    // straight line.
    p.c2 = -3.0f * x0 + 3.0f * x1 - 2.0f * t0 - t1;
    p.c3 = 2.0f * x0 - 2.0f * x1 + t0 + t1;
}

void Spline::InitNonuniformCatmullRom(float x0, float x1, float x2, float x3, float dt0, float dt1, float dt2,
                                      CubicPoly& p)
{
    // Every interval is a divisor, so callers must pass nonzero ones. For equal intervals d the
    // sum reduces to (x2 - x0) / (2d), which the scaling by dt1 below turns into (x2 - x0) / 2.
    float t1 = ((x1 - x0) / dt0 - (x2 - x0) / (dt0 + dt1)) + (x2 - x1) / dt1;
    float t2 = ((x2 - x1) / dt1 - (x3 - x1) / (dt1 + dt2)) + (x3 - x2) / dt2;
    // Both tangents go from the knot interval to the unit interval of the
    // middle segment.
    t1 *= dt1;
    t2 *= dt1;
    InitCubicPoly(x1, x2, t1, t2, p);
}

void Spline::InitCentripetalCR(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, CubicPoly& px,
                               CubicPoly& py, CubicPoly& pz)
{
    // The fourth root of the squared distance is the square root of the distance, the centripetal
    // spacing: points 0.04 apart give an interval of 0.2.
    float dt0 = float(std::pow(double(VecDistSquared(p0, p1)), 0.25));
    float dt1 = float(std::pow(double(VecDistSquared(p1, p2)), 0.25));
    float dt2 = float(std::pow(double(VecDistSquared(p2, p3)), 0.25));
    // dt1 must be settled first, because the outer intervals fall back on it when their points
    // coincide.
    if (dt1 < 0.0001f)
        dt1 = 1.0f;
    if (dt0 < 0.0001f)
        dt0 = dt1;
    if (dt2 < 0.0001f)
        dt2 = dt1;
    InitNonuniformCatmullRom(p0.x, p1.x, p2.x, p3.x, dt0, dt1, dt2, px);
    InitNonuniformCatmullRom(p0.y, p1.y, p2.y, p3.y, dt0, dt1, dt2, py);
    InitNonuniformCatmullRom(p0.z, p1.z, p2.z, p3.z, dt0, dt1, dt2, pz);
}

bool Spline::CalcSpline(std::span<const float> points, int32_t n, std::vector<float>& result)
{
    // One or two trailing floats that make no whole point are ignored.
    const size_t count = points.size() / 3;
    if (count < 2 || n < 0)
        return false;
    auto point = [&](size_t i) { return Vec3{points[3 * i], points[3 * i + 1], points[3 * i + 2]}; };
    // The extended row Q(0) .. Q(N + 1): Q(i + 1) = P(i), with phantom ends
    // mirroring the neighbour across the end point.
    const Vec3 first = point(0), second = point(1);
    const Vec3 last = point(count - 1), beforeLast = point(count - 2);
    const Vec3 front = first + (first - second);
    const Vec3 back = last + (last - beforeLast);
    // Segment s runs from P(s) to P(s + 1) and reads entries s to s + 3, so the last segment ends
    // exactly on the phantom at count + 1.
    auto extended = [&](size_t q) { return q == 0 ? front : q == count + 1 ? back : point(q - 1); };

    const size_t step = size_t(n) + 1;
    // Three points with n = 2 give 3 + 2 * 2 = 7 points, and with a step of 3 the given ones land
    // at 0, 3 and 6.
    const size_t outPoints = count + (count - 1) * size_t(n);
    // The given points are still read after this resize, so result must not share storage with
    // them.
    CommonExtensions::Resize(result, int64_t(3 * outPoints), 0.0f);
    // The given points are copied rather than evaluated at the segment ends, which keeps them free
    // of rounding.
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 3; ++c)
            result[3 * i * step + c] = points[3 * i + c];

    const float reciprocal = 1.0f / float(n + 1);
    CubicPoly px, py, pz;
    for (size_t s = 0; s + 1 < count; ++s)
    {
        InitCentripetalCR(extended(s), extended(s + 1), extended(s + 2), extended(s + 3), px, py, pz);
        for (int32_t k = 1; k <= n; ++k)
        {
            // For n = 3 this gives 0.25, 0.5 and 0.75; the segment ends are never evaluated.
            const float t = reciprocal * float(k);
            float* out = &result[3 * (s * step + size_t(k))];
            out[0] = px.eval(t);
            out[1] = py.eval(t);
            out[2] = pz.eval(t);
        }
    }
    return true;
}

bool SmoothedMeshGenerator::GenerateSpline(std::span<const Vec3> row, int32_t n, std::vector<float>& result,
                                           std::vector<float>& flat)
{
    flat.resize(3 * row.size());
    for (size_t i = 0; i < row.size(); ++i)
    {
        flat[3 * i] = row[i].x;
        flat[3 * i + 1] = row[i].y;
        flat[3 * i + 2] = row[i].z;
    }
    return Spline::CalcSpline(flat, n, result);
}

bool SmoothedMeshGenerator::GenerateSpline(std::span<const Vec3> row, int32_t n, std::vector<Vec3>& result)
{
    // These two lists are allocated anew on each call; the overload above reuses the caller's.
    std::vector<float> flat, sampled;
    if (!GenerateSpline(row, n, sampled, flat))
        return false;
    CommonExtensions::convertToV3(sampled, result);
    return true;
}

bool SmoothedMeshGenerator::PerformVertexNumberCorrection(std::vector<Vec3>& a, std::vector<Vec3>& b)
{
    std::vector<Vec3>& shorter = a.size() < b.size() ? a : b;
    const size_t difference = a.size() < b.size() ? b.size() - a.size() : a.size() - b.size();
    if (shorter.empty())
        return false;
    // Lengths 4 and 7 differ by 3, so one copy goes in front and two at the end.
    const size_t half = difference / 2;
    const Vec3 front = shorter.front();
    const Vec3 back = shorter.back();
    shorter.insert(shorter.begin(), half, front);
    shorter.insert(shorter.end(), difference - half, back);
    return true;
}

bool SmoothedMeshGenerator::GenerateIndices(int32_t n, std::vector<int32_t>& indices, bool flip)
{
    if (n < 1)
        return false;
    // A single-point row passes the check but gives no triangles.
    const int32_t triangles = 2 * n - 2;
    CommonExtensions::Resize(indices, int64_t(3) * triangles, 0);
    for (int32_t d = 0; d < triangles; ++d)
    {
        // Triangles 2h and 2h + 1 share the quad between points h and h + 1 of both rows. For n =
        // 3 the first two are (0, 1, 3) and (3, 1, 4).
        const int32_t h = d / 2;
        int32_t* out = &indices[size_t(3 * d)];
        const bool even = d % 2 == 0;
        if (!flip)
        {
            out[0] = even ? h : h + n;
            out[1] = h + 1;
            out[2] = even ? h + n : h + n + 1;
        }
        else
        {
            // Swapping the first two corners reverses the winding, so triangle 0 becomes (1, 0,
            // 3).
            out[0] = h + 1;
            out[1] = even ? h : h + n;
            out[2] = even ? h + n : h + n + 1;
        }
    }
    return true;
}

bool SmoothedMeshGenerator::GenerateMesh(std::span<const Vec3> first, int32_t nFirst, std::span<const Vec3> second,
                                         int32_t nSecond, bool makeIndices, std::vector<Vec3>& vertices,
                                         std::vector<int32_t>& indices, bool flip, StripScratch& scratch)
{
    // Both rows can share the flat list because the first is already sampled when the second
    // overwrites it. A failure may leave the scratch lists changed, but not vertices or indices.
    if (!GenerateSpline(first, nFirst, scratch.sampledFirst, scratch.flat) ||
        !GenerateSpline(second, nSecond, scratch.sampledSecond, scratch.flat))
        return false;
    CommonExtensions::convertToV3(scratch.sampledSecond, scratch.rowB);
    CommonExtensions::convertToV3(scratch.sampledFirst, scratch.rowA);
    // The result needs no check: successful sampling leaves at least two points in each row.
    PerformVertexNumberCorrection(scratch.rowA, scratch.rowB);
    const size_t total = scratch.rowB.size() + scratch.rowA.size();
    if (vertices.size() != total)
        CommonExtensions::Resize(vertices, int64_t(total), Vec3{});
    std::copy(scratch.rowB.begin(), scratch.rowB.end(), vertices.begin());
    std::copy(scratch.rowA.begin(), scratch.rowA.end(), vertices.begin() + ptrdiff_t(scratch.rowB.size()));
    // The rows are equally long here, so either size serves as n. Without makeIndices the old
    // indices stay, and they fit only while that length is unchanged.
    if (makeIndices)
        GenerateIndices(int32_t(scratch.rowB.size()), indices, flip);
    return true;
}
} // namespace tavrin::makeup
