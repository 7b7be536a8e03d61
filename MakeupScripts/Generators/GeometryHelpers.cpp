/*
 * Computes rotations, triangle index tables and point lists from the arguments alone. The
 * convertToV3 that returns a vector delegates to the one that fills the caller's, which can reuse
 * its capacity.
 */
#include "MakeupScripts/Generators/GeometryHelpers.h"

#include <cmath>

namespace tavrin::makeup
{
// Adds v cos, (k x v) sin and k (k.v)(1 - cos). The axis is not normalised here, so a k of another
// length distorts the result.
Vec3 VectorRotationExtensions::rodriguezRotation(Vec3 v, Vec3 k, float angle)
{
    if (angle == 0.0f)
        return v;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const Vec3 a = v * c;
    const Vec3 b = Cross(k, v) * s;
    const Vec3 d = k * Dot(k, v);
    const Vec3 e = d * (1.0f - c);
    return (a + b) + e;
}

Vec3 VectorRotationExtensions::xRotation(Vec3 v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
}

Vec3 VectorRotationExtensions::yRotation(Vec3 v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

Vec3 VectorRotationExtensions::zRotation(Vec3 v, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

std::optional<std::vector<int32_t>> CircleMesh::GetTriangles(int32_t pointCount, int32_t ringCount)
{
    if (pointCount < 1 || ringCount < 0)
        return std::nullopt;
    const int64_t n = int64_t(pointCount) - 1;
    // n (1 + 2 rings) triangles, three entries each, must fit an index table.
    const int64_t perPoint = 1 + 2 * int64_t(ringCount);
    // Dividing the limit, rather than multiplying n by perPoint, keeps the check itself from
    // overflowing. A pointCount of 1 gives n = 0 and an empty table, and the % n below is then
    // never reached.
    if (n > 0 && n > int64_t(INT32_MAX) / 3 / perPoint)
        return std::nullopt;
    const int64_t entries = 3 * n * perPoint;
    std::vector<int32_t> table(size_t(entries), 0);
    for (int64_t i = 0; i < n; ++i)
    {
        table[size_t(3 * i)] = 0;
        table[size_t(3 * i + 1)] = int32_t(i + 1);
        // The modulo closes the fan: with pointCount 4 the triangles are (0,1,2), (0,2,3) and
        // (0,3,1).
        table[size_t(3 * i + 2)] = int32_t((i + 1) % n + 1);
    }
    for (int64_t r = 0; r < ringCount; ++r)
    {
        // m is the first vertex of the inner circle of this ring, and the matching outer point
        // lies n further on. With n = 3, r = 0 and t = 2, next wraps to 0 and the column gives
        // (3,6,4) and (3,4,1), written from entry 21.
        const int64_t m = 1 + r * n;
        for (int64_t t = 0; t < n; ++t)
        {
            const int64_t next = (t + 1) % n;
            const size_t at = size_t(3 * n + 6 * n * r + 6 * t);
            const int64_t values[6] = {m + t, m + n + t, m + n + next, m + t, m + n + next, m + next};
            for (int j = 0; j < 6; ++j)
                table[at + size_t(j)] = int32_t(values[j]);
        }
    }
    return table;
}

std::vector<Vec3> CommonExtensions::convertToV3(std::span<const float> flat)
{
    std::vector<Vec3> result;
    convertToV3(flat, result);
    return result;
}

void CommonExtensions::convertToV3(std::span<const float> flat, std::vector<Vec3>& result)
{
    // Rounding down keeps index 3 * i + 2 inside flat: 8 floats give 2 points.
    result.resize(flat.size() / 3);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = {flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]};
}

std::vector<Vec3> CommonExtensions::ShiftV3(std::span<const Vec3> points, Vec3 shift)
{
    std::vector<Vec3> result;
    result.reserve(points.size());
    for (Vec3 p : points)
        result.push_back(p + shift);
    return result;
}
} // namespace tavrin::makeup
