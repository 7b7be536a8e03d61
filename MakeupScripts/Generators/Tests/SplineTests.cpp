/*
 * Checks the curve and strip geometry against values worked out by hand. The tests go from the
 * parts to the whole: the coefficients of one cubic, a row of points smoothed by CalcSpline, two
 * rows brought to equal length, the triangle indices between them, and last GenerateMesh, which
 * joins these steps. Rows for CalcSpline are flat x, y, z floats, while the strip functions take
 * Vec3 rows.
 */
#include "MakeupScripts/Generators/Spline.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace SplineTestsFile
{

namespace SplineTests
{
using tavrin::makeup::CubicPoly;
using tavrin::makeup::SmoothedMeshGenerator;
using tavrin::makeup::Spline;
using tavrin::makeup::StripScratch;
using tavrin::makeup::Vec3;

Vec3 PointAt(const std::vector<float>& flat, size_t i) { return {flat[3 * i], flat[3 * i + 1], flat[3 * i + 2]}; }

TEST(CubicPoly, HermiteCoefficients)
{
    CubicPoly p;
    // The arguments are start value, end value, start tangent and end tangent. From 0 to 1 with
    // both tangents 1, c2 = 3 - 2 - 1 = 0 and c3 = -2 + 1 + 1 = 0, which leaves the straight line
    // p(t) = t.
    Spline::InitCubicPoly(0, 1, 1, 1, p);
    EXPECT_EQ(p.c0, 0.0f);
    EXPECT_EQ(p.c1, 1.0f);
    EXPECT_EQ(p.c2, 0.0f);
    EXPECT_EQ(p.c3, 0.0f);
    Spline::InitCubicPoly(1, 2, 0, 3, p);
    // c2 = -3 + 6 - 0 - 3 = 0, c3 = 2 - 4 + 0 + 3 = 1: p(0.5) = 1 + 0.125.
    EXPECT_FLOAT_EQ(p.eval(0.5f), 1.125f);
    EXPECT_FLOAT_EQ(p.eval(1.0f), 2.0f);
}

TEST(CalcSpline, ZeroInsertedPointsReturnsTheRow)
{
    const std::vector<float> points{0, 0, 0, 1, 2, 3, 4, 4, 4};
    // The result starts longer than needed and filled with 7, so a leftover value or size would
    // show in the comparison.
    std::vector<float> result(50, 7.0f);
    ASSERT_TRUE(Spline::CalcSpline(points, 0, result));
    EXPECT_EQ(result, points);
}

TEST(CalcSpline, TwoPointsGiveTheMidpoint)
{
    const std::vector<float> points{0, 0, 0, 2, 4, -6};
    std::vector<float> result;
    ASSERT_TRUE(Spline::CalcSpline(points, 1, result));
    // n points with k inserted per segment give (n - 1) * (k + 1) + 1 points, here 1 * 2 + 1 = 3,
    // or 9 floats.
    ASSERT_EQ(result.size(), 9u);
    EXPECT_EQ(PointAt(result, 0), (Vec3{0, 0, 0}));
    // The phantom end points mirror the neighbour through the end, here (-2, -4, 6) and (4, 8,
    // -12). All four points are then evenly spaced on a line, and the curve passes through its
    // middle.
    EXPECT_NEAR(result[3], 1.0f, 1e-5f);
    EXPECT_NEAR(result[4], 2.0f, 1e-5f);
    EXPECT_NEAR(result[5], -3.0f, 1e-5f);
    EXPECT_EQ(PointAt(result, 2), (Vec3{2, 4, -6}));
}

// Hand-computed: points (0,0,0), (1,0,0), (1,1,0), (0,1,0); all chords 1,
// so every knot interval is 1 (phantoms (-1,0,0) and (-1,1,0) too).
// Segment 1, x: x0..x3 = 0, 1, 1, 0: t1 = (1 - 1/2) + 0 = 0.5,
// t2 = (0 - (-1)/2) + (-1) = -0.5; Hermite 1 -> 1 with 0.5, -0.5:
// c2 = -0.5, c3 = 0; at t = 1/3: 1 + 1/6 - 1/18 = 10/9.
// y: 0, 0, 1, 1: t1 = 0 - 0.5 + 1 = 0.5, t2 = 1 - 0.5 + 0 = 0.5;
// c2 = 3 - 1 - 0.5 = 1.5, c3 = -2 + 1 = -1; at 1/3: 1/6 + 1/6 - 1/27 = 8/27.
TEST(CalcSpline, InsertedPointsMatchHandComputedValues)
{
    const std::vector<float> points{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> before = points;
    std::vector<float> result;
    ASSERT_TRUE(Spline::CalcSpline(points, 2, result));
    ASSERT_EQ(result.size(), 30u);
    // Each segment takes three places, its start and two inserted points, so input point i must
    // come back unchanged at 3 * i.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(PointAt(result, 3 * i), PointAt(points, i)) << i;
    // Place 3 is the start of segment 1, so place 4 is its first inserted point, at t = 1/3.
    const Vec3 p = PointAt(result, 4);
    EXPECT_NEAR(p.x, 10.0f / 9.0f, 1e-5f);
    EXPECT_NEAR(p.y, 8.0f / 27.0f, 1e-5f);
    EXPECT_EQ(p.z, 0.0f);
    // Segment 0 with the phantom (-1,0,0): x is -1, 0, 1, 1 (tangents 1 and
    // 0.5: 1/3 + 1/18 - 1/54 = 10/27), y is 0, 0, 0, 1 (tangents 0 and 0.5:
    // -1/18 + 1/54 = -1/27).
    EXPECT_NEAR(result[3], 10.0f / 27.0f, 1e-5f);
    EXPECT_NEAR(result[4], -1.0f / 27.0f, 1e-5f);
    EXPECT_EQ(points, before);
}

TEST(CalcSpline, RepeatedPointStaysFinite)
{
    // The second and third points are equal, so their chord is 0. A division by that knot interval
    // would give infinity or NaN.
    const std::vector<float> points{0, 0, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0};
    std::vector<float> result;
    ASSERT_TRUE(Spline::CalcSpline(points, 3, result));
    for (float v : result)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(CalcSpline, FewerThanTwoPointsChangesNothing)
{
    // Four floats make one whole point and a leftover, which is one point too few for a segment.
    const std::vector<float> points{1, 2, 3, 4};
    std::vector<float> result{5};
    EXPECT_FALSE(Spline::CalcSpline(points, 2, result));
    EXPECT_EQ(result, std::vector<float>{5});
}

TEST(PerformVertexNumberCorrection, ShorterFirstGrowsHalfFrontRestBack)
{
    const Vec3 p0{0, 0, 0}, p1{1, 0, 0}, p2{2, 0, 0};
    std::vector<Vec3> a{p0, p1, p2}, b(8, Vec3{9, 9, 9});
    ASSERT_TRUE(SmoothedMeshGenerator::PerformVertexNumberCorrection(a, b));
    // Five points are missing: 5 / 2 = 2 copies of the first point go in front and the other 3
    // copies of the last go behind. The longer row must stay as it is.
    EXPECT_EQ(a, (std::vector<Vec3>{p0, p0, p0, p1, p2, p2, p2, p2}));
    EXPECT_EQ(b, std::vector<Vec3>(8, Vec3{9, 9, 9}));
}

TEST(PerformVertexNumberCorrection, ShorterSecondGrowsEvenly)
{
    std::vector<Vec3> a(8, Vec3{9, 9, 9}), b{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    ASSERT_TRUE(SmoothedMeshGenerator::PerformVertexNumberCorrection(a, b));
    // Four are missing, so two copies go to each end.
    EXPECT_EQ(b, (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0}}));
    std::vector<Vec3> empty, other{{1, 1, 1}};
    // An empty row has no end point to repeat, so it is refused.
    EXPECT_FALSE(SmoothedMeshGenerator::PerformVertexNumberCorrection(empty, other));
}

TEST(GenerateIndices, StripTrianglesBothWindings)
{
    std::vector<int32_t> indices(40, -1);
    ASSERT_TRUE(SmoothedMeshGenerator::GenerateIndices(3, indices, false));
    // Row one holds vertices 0 to 2 and row two 3 to 5. Step i gives (i, i+1, i+n) and (i+n, i+1,
    // i+n+1), so n = 3 needs 6 * (3 - 1) = 12 indices, whatever size the vector had.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5}));
    indices.assign(2, -1);
    ASSERT_TRUE(SmoothedMeshGenerator::GenerateIndices(3, indices, true));
    // The other winding swaps the first two indices of each triangle: 0, 1, 3 becomes 1, 0, 3.
    EXPECT_EQ(indices, (std::vector<int32_t>{1, 0, 3, 1, 3, 4, 2, 1, 4, 2, 4, 5}));
    // One point per row is valid but has no step between points, so the result is empty. Zero
    // points are an error that leaves the output alone.
    ASSERT_TRUE(SmoothedMeshGenerator::GenerateIndices(1, indices, false));
    EXPECT_TRUE(indices.empty());
    indices = {7};
    EXPECT_FALSE(SmoothedMeshGenerator::GenerateIndices(0, indices, false));
    EXPECT_EQ(indices, std::vector<int32_t>{7});
}

TEST(GenerateMesh, SecondRowFirstAndIndicesOnlyWhenAsked)
{
    const std::vector<Vec3> first{{0, 0, 0}, {1, 0, 0}};
    const std::vector<Vec3> second{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    std::vector<Vec3> vertices;
    std::vector<int32_t> indices{42};
    StripScratch scratch;
    ASSERT_TRUE(SmoothedMeshGenerator::GenerateMesh(first, 0, second, 0, false, vertices, indices, false, scratch));
    // Row B (second, 3 points) then row A (first, evened to 3 points).
    EXPECT_EQ(vertices, (std::vector<Vec3>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
    // The 42 survives because indices were not asked for, so a caller can refresh vertices and
    // keep its index list.
    EXPECT_EQ(indices, std::vector<int32_t>{42});
    ASSERT_TRUE(SmoothedMeshGenerator::GenerateMesh(first, 1, second, 0, true, vertices, indices, true, scratch));
    EXPECT_EQ(vertices.size(), 6u);
    // Two rows of three give 6 vertices, and 6 * (3 - 1) = 12 indices.
    EXPECT_EQ(indices.size(), 12u);
}
} // namespace SplineTests
} // namespace SplineTestsFile
