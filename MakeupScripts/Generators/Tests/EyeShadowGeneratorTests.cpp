#include "MakeupScripts/Generators/EyeShadowGenerator.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Tests/EyeGeneratorFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

// Its own namespace: test files share translation units in unity builds.
namespace EyeShadowGeneratorTestsFile
{

namespace EyeShadowGeneratorTests
{
namespace mk = tavrin::makeup;
using mk::testing::FakeTracker;

constexpr int kN = 9;

mk::Vec3 Lid(const FakeTracker& t, int32_t g, int32_t i) { return mk::testing::FacePoint(t, g, i); }

TEST(EyeShadowGenerator, CountsAndIndicesOfTheFirstTrackedFrame)
{
    FakeTracker tracker;
    mk::EyeShadowGenerator generator(tracker);
    EXPECT_EQ(generator.GetTexCoords().size(), 126u);
    EXPECT_TRUE(generator.GetTriangles().empty());

    mk::testing::SetEyeFace(tracker);
    generator.Update();
    ASSERT_TRUE(generator.HasVertices());
    EXPECT_EQ(generator.GetVertices().size(), 126u);
    const auto triangles = generator.GetTriangles();
    ASSERT_EQ(triangles.size(), 480u);
    EXPECT_EQ(*std::max_element(triangles.begin(), triangles.end()), 125);
    EXPECT_EQ(*std::min_element(triangles.begin(), triangles.end()), 0);
    // No degenerate triangle, and every vertex is used.
    std::set<int32_t> used(triangles.begin(), triangles.end());
    EXPECT_EQ(used.size(), 126u);
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        EXPECT_NE(triangles[t], triangles[t + 1]);
        EXPECT_NE(triangles[t + 1], triangles[t + 2]);
        EXPECT_NE(triangles[t], triangles[t + 2]);
    }
}

TEST(EyeShadowGenerator, StripTrianglesFollowTheirDirectionAndMirroring)
{
    // Rows 0..8 and 17..9 (stored outer to inner): the first quadrilateral.
    std::vector<int32_t> strip;
    mk::EyeShadowGenerator::GetTriangles(0, 17, 2, false, false, strip);
    EXPECT_EQ(strip, (std::vector<int32_t>{1, 0, 17, 1, 17, 16}));
    strip.clear();
    mk::EyeShadowGenerator::GetTriangles(0, 17, 2, false, true, strip);
    EXPECT_EQ(strip, (std::vector<int32_t>{0, 1, 17, 17, 1, 16}));
    strip.clear();
    mk::EyeShadowGenerator::GetTriangles(17, 18, 2, true, false, strip);
    EXPECT_EQ(strip, (std::vector<int32_t>{16, 17, 18, 16, 18, 19}));

    // The whole list: strip 1 starts at row 0 against the end of row 1,
    // strip 10 joins rows 12 and 13.
    std::vector<int32_t> all;
    mk::EyeShadowGenerator::GetTriangles(1, all);
    ASSERT_EQ(all.size(), 480u);
    EXPECT_EQ((std::vector<int32_t>(all.begin(), all.begin() + 3)), (std::vector<int32_t>{1, 0, 17}));
    EXPECT_EQ((std::vector<int32_t>(all.end() - 48, all.end() - 45)), (std::vector<int32_t>{12 * kN + 1, 12 * kN, 14 * kN - 1}));
}

TEST(EyeShadowGenerator, TierHeightsCorrectionAndCornerOverhangsFromTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();

    // Brow gap of both eyes: middle brow 0.028 + 0.002 against lid 0.006.
    const float d = std::fabs((0.028f + 0.002f) - 0.006f);
    EXPECT_FLOAT_EQ(generator.GetTierZeroHeight(), 0.15f * d);
    EXPECT_FLOAT_EQ(generator.GetTierTwoHeight(), 0.15f * d);

    const float w = 0.006f, sorting = -0.004f, t = 0.15f * d;
    const mk::Vec3 inner = Lid(tracker, 3, 8), outer = Lid(tracker, 3, 12), middle = Lid(tracker, 3, 2);
    // Row 0 of the right eye passes through its lid points; the middle one
    // carries the tracking correction.
    EXPECT_FLOAT_EQ(v[0].x, inner.x);
    EXPECT_FLOAT_EQ(v[8].x, outer.x);
    EXPECT_FLOAT_EQ(v[4].y, middle.y + (-0.03f * d));
    EXPECT_FLOAT_EQ(v[4].z, middle.z + sorting);
    // Row 1 starts one edge width beyond the outer corner, at its height.
    EXPECT_FLOAT_EQ(v[kN].x, outer.x - w);
    EXPECT_FLOAT_EQ(v[kN].y, outer.y);
    EXPECT_FLOAT_EQ(v[kN].z, outer.z + sorting);
    EXPECT_FLOAT_EQ(v[2 * kN - 1].x, inner.x + 0.75f * w);
    // Row 2 ends one, row 3 starts one and a half edge widths beyond that.
    EXPECT_FLOAT_EQ(v[3 * kN - 1].x, (outer.x - w) - w);
    EXPECT_FLOAT_EQ(v[3 * kN - 1].y, outer.y + 2.0f * t);
    EXPECT_FLOAT_EQ(v[3 * kN].x, ((outer.x - w) - w) - 0.5f * w);
    EXPECT_FLOAT_EQ(v[3 * kN].y, (outer.y + 2.0f * t) + t);
    EXPECT_FLOAT_EQ(v[2 * kN].x, inner.x + 0.7f * w);
    EXPECT_FLOAT_EQ(v[4 * kN - 1].x, inner.x + 0.6f * w);
    // Tier 0's middle: corrected lid height plus one tier.
    EXPECT_FLOAT_EQ(v[kN + 4].y, (middle.y + (-0.03f * d)) + t);
    // Brow row: the inner end keeps the lid's x, the outer ends rise.
    EXPECT_FLOAT_EQ(v[4 * kN].x, inner.x);
    EXPECT_FLOAT_EQ(v[4 * kN].y, Lid(tracker, 4, 2).y);
    EXPECT_FLOAT_EQ(v[5 * kN - 1].y, Lid(tracker, 4, 6).y + 0.002f);
    EXPECT_FLOAT_EQ(v[4 * kN + 6].y, Lid(tracker, 14, 4).y + 0.002f);
    EXPECT_FLOAT_EQ(v[4 * kN + 4].y, Lid(tracker, 4, 4).y);
    EXPECT_FLOAT_EQ(v[5 * kN - 1].z, outer.z + sorting);
    // Lower band: row 11 hangs below the lower lid, its ends at the upper
    // lid's corners.
    EXPECT_FLOAT_EQ(v[10 * kN + 4].y, Lid(tracker, 3, 4).y);
    EXPECT_FLOAT_EQ(v[11 * kN + 4].y, Lid(tracker, 3, 4).y - 0.005f);
    EXPECT_FLOAT_EQ(v[11 * kN].x, outer.x - w);
    EXPECT_FLOAT_EQ(v[12 * kN - 1].x, inner.x + 0.75f * w);
}

TEST(EyeShadowGenerator, TheEyesAreMirrorImages)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    auto expectMirror = [&](int rightRow, int leftRow) {
        for (int j = 0; j < kN; ++j)
        {
            const mk::Vec3 r = v[size_t(rightRow * kN + j)], l = v[size_t(leftRow * kN + j)];
            EXPECT_FLOAT_EQ(r.x, -l.x) << rightRow << " " << j;
            EXPECT_FLOAT_EQ(r.y, l.y) << rightRow << " " << j;
            EXPECT_FLOAT_EQ(r.z, l.z) << rightRow << " " << j;
        }
    };
    for (int r = 0; r < 5; ++r)
        expectMirror(r, r + 5);
    expectMirror(10, 12);
    expectMirror(11, 13);
}

TEST(EyeShadowGenerator, ClosedLidsStillGiveTheWholeMesh)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker, 0.0f, 0.0f);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    ASSERT_EQ(v.size(), 126u);
    for (const mk::Vec3& p : v)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    // The lower lid row lies on the (closed) upper lid row.
    EXPECT_FLOAT_EQ(v[10 * kN + 4].y, 0.0f);
}

TEST(EyeShadowGenerator, LostTrackingOrMissingPointsKeepTheLastGoodMesh)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const std::vector<mk::Vec3> good(generator.GetVertices().begin(), generator.GetVertices().end());

    tracker.trackOk = false;
    generator.Update();
    EXPECT_EQ(std::vector<mk::Vec3>(generator.GetVertices().begin(), generator.GetVertices().end()), good);

    // Tracking OK but no points: the mesh must not turn into 30 zero vectors.
    struct EmptySource final : mk::TrackerSource
    {
        bool IsTrackOk() const override { return true; }
        void GetFeaturePoints3DRel(std::span<const mk::FeaturePointAddress>, std::vector<float>& r) const override { r.clear(); }
        const mk::FaceModel& GetFaceModel() const override { return model; }
        mk::FaceModel model;
    } empty;
    mk::EyeShadowGenerator fresh(empty);
    fresh.Update();
    EXPECT_FALSE(fresh.HasVertices());
    EXPECT_TRUE(fresh.GetVertices().empty());
}

TEST(EyeShadowGenerator, AnEmptyPointResultAfterAGoodFrameKeepsTheMesh)
{
    mk::testing::EmptyingSource source;
    mk::testing::SetEyeFace(source.inner);
    mk::EyeShadowGenerator generator(source);
    generator.Update();
    const std::vector<mk::Vec3> good(generator.GetVertices().begin(), generator.GetVertices().end());
    source.empty = true;
    generator.Update();
    EXPECT_EQ(std::vector<mk::Vec3>(generator.GetVertices().begin(), generator.GetVertices().end()), good);
    EXPECT_EQ(generator.GetTriangles().size(), 480u);
}

TEST(EyeShadowGenerator, TexCoordTextHasOnePairPerVertexInRange)
{
    FakeTracker tracker;
    mk::EyeShadowGenerator generator(tracker);
    std::vector<mk::Vec2> uv;
    ASSERT_EQ(mk::MeshGenerator::GetTexCoordsFromString(generator.GetTexCoordsString(), uv), mk::TexCoordParse::Ok);
    ASSERT_EQ(uv.size(), 126u);
    for (const mk::Vec2& p : uv)
        EXPECT_TRUE(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f);
}

// Selected vertices of the synthetic face, dumped once from this generator
// after the hand-derived checks above passed; any change of the geometry
// shows here.
TEST(EyeShadowGenerator, GoldenVerticesOfTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    const mk::testing::GoldenVertex golden[] = {
        {4, {-0.0399999991f, 0.00528000016f, 0.00899999961f}},
        {13, {-0.0399999991f, 0.00888000056f, 0.00899999961f}},
        {22, {-0.0399999991f, 0.01248f, 0.00899999961f}},
        {31, {-0.0399999991f, 0.0160799995f, 0.00899999961f}},
        {40, {-0.0399999991f, 0.0280000009f, 0.00899999961f}},
        {49, {0.0399999991f, 0.00528000016f, 0.00899999961f}},
        {94, {-0.0399999991f, -0.00499999989f, 0.00799999945f}},
        {112, {0.0399999991f, -0.00499999989f, 0.00799999945f}},
    };
    mk::testing::ExpectGoldenVertices(std::span<const mk::Vec3>(v.data(), v.size()), golden);
}

// Seen from the camera (+z) every triangle of the mesh turns the same way,
// so a strip built with the wrong mirroring shows as a flipped triangle.
TEST(EyeShadowGenerator, AllTrianglesShareOneWinding)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::EyeShadowGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    const auto t = generator.GetTriangles();
    int positive = 0, negative = 0;
    for (size_t i = 0; i < t.size(); i += 3)
    {
        const mk::Vec3 a = v[size_t(t[i])], b = v[size_t(t[i + 1])], c = v[size_t(t[i + 2])];
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        (area > 0.0f ? positive : negative) += 1;
    }
    EXPECT_TRUE(positive == 0 || negative == 0) << positive << " against " << negative;
}
} // namespace EyeShadowGeneratorTests
} // namespace EyeShadowGeneratorTestsFile
