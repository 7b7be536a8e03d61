#include "MakeupScripts/Generators/EyelinerMeshGenerator.h"
#include "MakeupScripts/Generators/GeometryHelpers.h"
#include "MakeupScripts/Generators/Spline.h"
#include "MakeupScripts/Generators/Tests/EyeGeneratorFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

// Its own namespace: test files share translation units in unity builds.
namespace EyelinerMeshGeneratorTestsFile
{

namespace EyelinerMeshGeneratorTests
{
namespace mk = tavrin::makeup;
using mk::testing::FakeTracker;

// The 13-point spline of five lid points, as the generator samples them.
std::vector<mk::Vec3> LidSpline(const FakeTracker& t, std::initializer_list<std::pair<int, int>> points)
{
    std::vector<float> flat, sampled;
    for (const auto& [g, i] : points)
    {
        const mk::Vec3 p = mk::testing::FacePoint(t, g, i);
        flat.insert(flat.end(), {p.x, p.y, p.z});
    }
    mk::Spline::CalcSpline(flat, 2, sampled);
    return mk::CommonExtensions::convertToV3(sampled);
}

TEST(EyelinerMeshGenerator, TriangleListIsFixedAndSkipsTheRepeatedContourPoints)
{
    FakeTracker tracker;
    mk::EyelinerMeshGenerator generator(tracker);
    const auto triangles = generator.GetTriangles();
    ASSERT_EQ(triangles.size(), 576u);
    EXPECT_EQ(*std::max_element(triangles.begin(), triangles.end()), 203);
    const std::set<int32_t> used(triangles.begin(), triangles.end());
    EXPECT_EQ(used.count(25), 0u);
    EXPECT_EQ(used.count(51), 0u);
    EXPECT_EQ(used.size(), 202u);
    // The fans turn around their pupils; the bands start at their offsets.
    EXPECT_EQ(triangles[0], 0);
    EXPECT_EQ(triangles[72], 26);
    EXPECT_EQ(*std::min_element(triangles.begin() + 144, triangles.begin() + 252), 52);
    EXPECT_EQ(*std::max_element(triangles.begin() + 144, triangles.begin() + 252), 89);
    EXPECT_EQ(*std::min_element(triangles.end() - 108, triangles.end()), 166);
    EXPECT_EQ(generator.GetTexCoords().size(), 204u);
}

TEST(EyelinerMeshGenerator, WingsBandsAndPupilDepthFromTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyelinerMeshGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    ASSERT_EQ(v.size(), 204u);
    const float m = 0.015f;

    // Left upper band: U runs from the outer corner to the inner corner.
    const auto u = LidSpline(tracker, {{3, 7}, {12, 5}, {3, 1}, {12, 9}, {3, 11}});
    const float s = 2.0f * std::fabs(u[0].x - u[1].x);
    EXPECT_FLOAT_EQ(v[52].x, u[0].x + 5.0f * s);
    EXPECT_FLOAT_EQ(v[52].y, u[0].y + m);
    EXPECT_NEAR(v[52].z, u[0].z - 3.25f * s, 1e-7f);
    EXPECT_EQ(v[52 + 5], (u[0] + mk::Vec3{0.0f, m, 0.0f}));
    EXPECT_FLOAT_EQ(v[52 + 18].x, u[12].x - s);
    EXPECT_FLOAT_EQ(v[52 + 19].y, u[0].y);                // lid-row wing tip
    EXPECT_FLOAT_EQ(v[52 + 23].x, u[0].x + s);            // nearest wing point
    EXPECT_EQ(v[52 + 24], v[1]);                          // lid row starts on the contour
    // Every wing point lies behind the corner by 0.65 of its distance.
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(u[0].z - v[size_t(52 + k)].z, 0.65f * (v[size_t(52 + k)].x - u[0].x), 1e-6f);

    // The lower bands hang a quarter of the corner-to-corner width below.
    const float w = 0.25f * std::fabs(u[0].x - u[12].x);
    for (int k = 0; k < 19; ++k)
    {
        EXPECT_FLOAT_EQ(v[size_t(147 + k)].y, v[size_t(128 + k)].y - w);
        EXPECT_EQ(v[size_t(147 + k)].x, v[size_t(128 + k)].x);
    }
    // P is stored reversed: its last point (the upper lid-row wing tip) first.
    EXPECT_EQ(v[128], v[52 + 19]);
    EXPECT_EQ(v[146], v[52 + 37]);

    // Right eye: V runs from the inner corner to the outer corner, the wing
    // at smaller x.
    const auto r = LidSpline(tracker, {{3, 8}, {12, 6}, {3, 2}, {12, 10}, {3, 12}});
    const float s2 = 2.0f * std::fabs(r[11].x - r[10].x);
    EXPECT_EQ(v[90 + 13], (r[12] + mk::Vec3{0.0f, m, 0.0f}));
    EXPECT_FLOAT_EQ(v[90 + 18].x, r[12].x - 5.0f * s2);
    EXPECT_NEAR(v[90 + 18].z, (r[12].z) - 3.25f * s2, 1e-7f);
    EXPECT_NEAR(v[90 + 37].y, r[12].y, 1e-8f);
    EXPECT_FLOAT_EQ(v[90].x, r[0].x + s2);
    EXPECT_EQ(v[90 + 20], r[0]);
    EXPECT_LT(v[90 + 18].x, r[12].x);
    EXPECT_GT(v[52].x, u[0].x);
    const float w2 = 0.25f * std::fabs(r[0].x - r[12].x);
    EXPECT_FLOAT_EQ(v[185].y, v[166].y - w2);
    EXPECT_EQ(v[166], v[90 + 19]); // Q reversed: its last point first

    // The pupils, in front of the lids, take the depth of the nearest
    // contour point.
    EXPECT_FLOAT_EQ(v[0].x, 0.041f);
    EXPECT_NE(v[0].z, 0.02f);
    float best = 1e9f, z = 0.0f;
    for (int i = 1; i <= 25; ++i)
    {
        const float d = mk::Spline::VecDistSquared(v[size_t(i)], mk::Vec3{0.041f, 0.0004f, 0.02f});
        if (d < best)
        {
            best = d;
            z = v[size_t(i)].z;
        }
    }
    EXPECT_EQ(v[0].z, z);
    EXPECT_EQ(v[25], v[1]); // the closed contour repeats its first point
}

TEST(EyelinerMeshGenerator, TopRowsOfTheEyesAreMirrorImages)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyelinerMeshGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    // Left top row k = 5..17 runs outer to inner, right k = 1..13 inner to outer.
    for (int c = 0; c <= 12; ++c)
    {
        const mk::Vec3 l = v[size_t(52 + 5 + c)], r = v[size_t(90 + 13 - c)];
        EXPECT_NEAR(r.x, -l.x, 1e-6f) << c;
        EXPECT_NEAR(r.y, l.y, 1e-6f) << c;
        EXPECT_NEAR(r.z, l.z, 1e-6f) << c;
    }
    // The pupils mirror too.
    EXPECT_FLOAT_EQ(v[26].x, -v[0].x);
}

TEST(EyelinerMeshGenerator, ClosedLidsGiveAFiniteMesh)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker, 0.0f, 0.0f);
    mk::EyelinerMeshGenerator generator(tracker);
    generator.Update();
    ASSERT_EQ(generator.GetVertices().size(), 204u);
    for (const mk::Vec3& p : generator.GetVertices())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(EyelinerMeshGenerator, LostTrackingOrAnEmptyPointResultKeepTheLastGoodMesh)
{
    mk::testing::EmptyingSource source;
    mk::testing::SetEyeFace(source.inner);
    mk::EyelinerMeshGenerator generator(source);
    source.empty = true;
    generator.Update();
    EXPECT_FALSE(generator.HasVertices());
    source.empty = false;
    generator.Update();
    const std::vector<mk::Vec3> good(generator.GetVertices().begin(), generator.GetVertices().end());
    ASSERT_EQ(good.size(), 204u);
    source.empty = true;
    generator.Update();
    EXPECT_EQ(std::vector<mk::Vec3>(generator.GetVertices().begin(), generator.GetVertices().end()), good);
    source.empty = false;
    source.ok = false;
    mk::testing::SetEyeFace(source.inner, 0.0f, 0.0f);
    source.inner.trackOk = true;
    generator.Update();
    EXPECT_EQ(std::vector<mk::Vec3>(generator.GetVertices().begin(), generator.GetVertices().end()), good);
}

// Selected vertices of the synthetic face, dumped once from this generator
// after the hand-derived checks above passed; any change of the geometry
// shows here.
TEST(EyelinerMeshGenerator, GoldenVerticesOfTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyelinerMeshGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    const mk::testing::GoldenVertex golden[] = {
        {0, {0.0410000011f, 0.00039999999f, 0.0130000003f}},
        {12, {0.0218051728f, 0.00156033819f, 0.0104769608f}},
        {30, {-0.0299999993f, 0.00449999981f, 0.0120000001f}},
        {60, {0.0500000007f, 0.0190499984f, 0.00899999961f}},
        {100, {-0.0500000007f, 0.0190499984f, 0.00899999961f}},
        {140, {0.0366823226f, -0.00487557659f, 0.0120188594f}},
        {175, {-0.0466985703f, -0.00418448867f, 0.00951611903f}},
        {200, {-0.0732802153f, -0.00949999969f, -0.00463213818f}},
    };
    mk::testing::ExpectGoldenVertices(std::span<const mk::Vec3>(v.data(), v.size()), golden);
}

// Two contour points equally near the pupil (the lid middles, given points
// the spline keeps exactly): the earlier one in contour order, the upper
// lid's, gives the pupil its depth.
TEST(EyelinerMeshGenerator, OnATieThePupilTakesTheDepthOfTheEarlierContourPoint)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    tracker.points[{3, 7}] = mk::Vec3{10.5f, 0.0f, 0.25f};
    tracker.points[{12, 5}] = mk::Vec3{5.5f, 0.2f, 0.25f};
    tracker.points[{3, 1}] = mk::Vec3{0.5f, 0.25f, 0.0f};
    tracker.points[{12, 9}] = mk::Vec3{-4.5f, 0.2f, 0.25f};
    tracker.points[{3, 11}] = mk::Vec3{-9.5f, 0.0f, 0.25f};
    tracker.points[{12, 11}] = mk::Vec3{-4.5f, -0.2f, 0.25f};
    tracker.points[{3, 3}] = mk::Vec3{0.5f, -0.25f, 0.5f};
    tracker.points[{12, 7}] = mk::Vec3{5.5f, -0.2f, 0.25f};
    tracker.points[{3, 5}] = mk::Vec3{0.5f, 0.0f, 0.25f};
    mk::EyelinerMeshGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    ASSERT_EQ(v.size(), 204u);
    ASSERT_EQ(v[1 + 6], (mk::Vec3{0.5f, 0.25f, 0.0f}));
    ASSERT_EQ(v[1 + 18], (mk::Vec3{0.5f, -0.25f, 0.5f}));
    EXPECT_EQ(v[0].z, 0.0f);
}
} // namespace EyelinerMeshGeneratorTests
} // namespace EyelinerMeshGeneratorTestsFile
