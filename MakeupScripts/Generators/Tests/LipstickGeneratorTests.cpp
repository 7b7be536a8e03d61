/*
 * Checks the lip mesh built from tracked mouth points, using a synthetic mouth with simple
 * coordinates. A case fills the fake tracker, sets the shape parameters, calls Update and then
 * reads vertices and triangles from the generator. The mesh has four strips in a fixed order:
 * upper lip, lower lip, upper edge band and lower edge band, and the cases rely on their index
 * ranges. The generator keeps its mesh between updates, which the cases for stable buffers and
 * lost tracking depend on.
 */
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/LipstickGenerator.h"
#include "MakeupScripts/Generators/Tests/FakeTracker.h"

#include <gtest/gtest.h>

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace LipstickGeneratorTestsFile
{

namespace LipstickGeneratorTests
{
namespace mk = tavrin::makeup;
using mk::Vec3;
using mk::testing::FakeTracker;

// A mouth symmetric about x = 0, the face's left at +x.
void SyntheticMouth(FakeTracker& tracker)
{
    tracker.trackOk = true;
    // Keys are (group, index): group 2 holds the inner contour, group 8 the outer one. There are
    // 18 points here, while the tables address 22, since the upper and lower contours share two
    // inner and two outer corners.
    tracker.points = {
        {{2, 4}, {0.025f, 0.0f, 0.01f}},     {{2, 5}, {-0.025f, 0.0f, 0.01f}},
        {{2, 6}, {0.012f, 0.002f, 0.012f}},  {{2, 2}, {0.0f, 0.003f, 0.013f}},
        {{2, 7}, {-0.012f, 0.002f, 0.012f}}, {{2, 8}, {0.012f, -0.002f, 0.012f}},
        {{2, 3}, {0.0f, -0.003f, 0.013f}},   {{2, 9}, {-0.012f, -0.002f, 0.012f}},
        {{8, 3}, {0.03f, 0.0f, 0.005f}},     {{8, 4}, {-0.03f, 0.0f, 0.005f}},
        {{8, 5}, {0.02f, 0.008f, 0.008f}},   {{8, 10}, {0.008f, 0.011f, 0.01f}},
        {{8, 1}, {0.0f, 0.009f, 0.011f}},    {{8, 9}, {-0.008f, 0.011f, 0.01f}},
        {{8, 6}, {-0.02f, 0.008f, 0.008f}},  {{8, 7}, {0.018f, -0.012f, 0.008f}},
        {{8, 2}, {0.0f, -0.015f, 0.01f}},    {{8, 8}, {-0.018f, -0.012f, 0.008f}},
    };
}

// Sets the shifts and widths that the expected coordinates are calculated from; changing one means
// recalculating those. Call it before Update, since the vertices are built there.
void ProductParameters(mk::LipstickGenerator& lips)
{
    lips.UpperLipThickness = 0.005f;
    lips.LowerLipThickness = 0.004f;
    lips.UpperLipInnerVerticesShift = 0.0009f;
    lips.LowerLipInnerVerticesShift = 0.0018f;
    lips.EdgeLipInnerVerticesShift = 0.0005f;
    lips.UpperLipOuterVerticesYShift = 0.0f;
    lips.LowerLipOuterVerticesYShift = 0.0006f;
    lips.EdgeWidth = 0.002f;
}

// A source that says "tracked" but answers a feature-point request with
// nothing, as the tracker does when its snapshot goes between the calls.
class EmptyPointsTracker final : public mk::TrackerSource
{
public:
    // Wrapped, not inherited, because FakeTracker is final. Cases change the points through this
    // member.
    FakeTracker inner;
    bool empty = false;
    bool IsTrackOk() const override { return inner.trackOk; }
    void GetFeaturePoints3DRel(std::span<const mk::FeaturePointAddress> a, std::vector<float>& r) const override
    {
        inner.GetFeaturePoints3DRel(a, r);
        if (empty)
            r.clear();
    }
    const mk::FaceModel& GetFaceModel() const override { return inner.faceModel; }
};

void ExpectVec(Vec3 actual, Vec3 expected, const char* what)
{
    // Adds the label to a failure, which would otherwise point only to the shared checks below.
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(LipstickGeneratorTests, TablesAddressTwentyTwoPointsInGroupsTwoAndEight)
{
    namespace ft = mk::facetables;
    EXPECT_EQ(ft::kLowerLipInnerGroups.size() + ft::kLowerLipOuterGroups.size() + ft::kUpperLipInnerGroups.size() +
                  ft::kUpperLipOuterGroups.size(),
              22u);
    // Equal corners at both ends let the strips meet at the mouth corners without a gap. The same
    // direction is needed because the strips pair points of the two contours by position.
    EXPECT_EQ(ft::kLowerLipInnerGroups, ft::kUpperLipInnerGroups);
    // The inner contours share their corners and run the same way.
    EXPECT_EQ(ft::kLowerLipInnerIndices.front(), ft::kUpperLipInnerIndices.front());
    EXPECT_EQ(ft::kLowerLipInnerIndices.back(), ft::kUpperLipInnerIndices.back());
    EXPECT_EQ(ft::kLowerLipOuterIndices.front(), ft::kUpperLipOuterIndices.front());
    EXPECT_EQ(ft::kLowerLipOuterIndices.back(), ft::kUpperLipOuterIndices.back());
    for (int32_t g : ft::kUpperLipOuterGroups)
        EXPECT_EQ(g, 8);
    for (int32_t g : ft::kLowerLipInnerGroups)
        EXPECT_EQ(g, 2);
}

TEST(LipstickGeneratorTests, FirstTrackedFrameGives184VerticesAnd528IndicesStripByStrip)
{
    FakeTracker tracker;
    SyntheticMouth(tracker);
    mk::LipstickGenerator lips(tracker);
    EXPECT_FALSE(lips.TrianglesCalculated());
    // The edge width starts at 0, so the bands have no sideways extent until it is set.
    EXPECT_EQ(lips.EdgeWidth, 0.0f);
    ProductParameters(lips);
    lips.Update();
    ASSERT_TRUE(lips.HasVertices());
    ASSERT_EQ(lips.GetVertices().size(), mk::LipstickGenerator::kVertexCount);
    ASSERT_EQ(lips.GetTriangles().size(), mk::LipstickGenerator::kIndexCount);
    EXPECT_TRUE(lips.TrianglesCalculated());

    // Each strip's triangles use only that strip's vertices.
    const struct
    {
        // Three strips have two rows of 25 points: 50 vertices and 24 quads of 6 indices, so 144.
        // The lower band has rows of 17: 34 vertices and 96 indices. Together that makes 184
        // vertices and 528 indices.
        size_t firstIndex, indexCount;
        int32_t firstVertex, vertexCount;
    } strips[] = {{0, 144, 0, 50}, {144, 144, 50, 50}, {288, 144, 100, 50}, {432, 96, 150, 34}};
    std::vector<bool> used(184, false);
    for (const auto& s : strips)
    {
        for (size_t i = s.firstIndex; i < s.firstIndex + s.indexCount; ++i)
        {
            const int32_t v = lips.GetTriangles()[i];
            EXPECT_GE(v, s.firstVertex) << i;
            EXPECT_LT(v, s.firstVertex + s.vertexCount) << i;
            used[size_t(v)] = true;
        }
    }
    // A vertex no triangle uses would mean a gap in a strip, even if the index count were right.
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));

    // Later updates must write into the same buffers, so the addresses are compared after a point
    // has moved. Views taken earlier then still point at live storage.
    const int32_t* trianglesBefore = lips.GetTriangles().data();
    const Vec3* verticesBefore = lips.GetVertices().data();
    tracker.points[{8, 1}].y += 0.001f;
    lips.Update();
    EXPECT_EQ(lips.GetTriangles().data(), trianglesBefore);
    EXPECT_EQ(lips.GetVertices().data(), verticesBefore);

    mk::MeshDataView view;
    ASSERT_TRUE(lips.GetMeshData(view));
    EXPECT_EQ(view.texCoords.size(), 184u);
    EXPECT_EQ(lips.GetConstructionParse(), mk::TexCoordParse::Ok);
}

TEST(LipstickGeneratorTests, GoldenPointsOfTheSyntheticMouth)
{
    FakeTracker tracker;
    SyntheticMouth(tracker);
    mk::LipstickGenerator lips(tracker);
    ProductParameters(lips);
    lips.Update();
    const auto v = lips.GetVertices();
    // Row starts are 0, 25, 50, 75, 100 and 125 for rows of 25, then 150 and 167 for rows of 17.
    // The middle is at offset 12 or 8, so 37 is the upper inner middle and 158 that of the lower
    // band's contour.
    ExpectVec(v[0], {-0.03f, 0.0f, 0.005f}, "upper outer, first corner");
    ExpectVec(v[24], {0.03f, 0.0f, 0.005f}, "upper outer, last corner");
    ExpectVec(v[12], {0.0f, 0.009f, 0.011f}, "upper outer middle, not shifted");
    // Inner corners moved 0.0005 towards the middle of the two inner corners.
    ExpectVec(v[25], {-0.0245f, 0.0f, 0.01f}, "upper inner corner");
    ExpectVec(v[49], {0.0245f, 0.0f, 0.01f}, "upper inner other corner");
    ExpectVec(v[50], {-0.0245f, 0.0f, 0.01f}, "lower inner corner equals the upper one");
    ExpectVec(v[74], {0.0245f, 0.0f, 0.01f}, "lower inner other corner");
    // Middle inner points towards their midpoint (0, 0, 0.013).
    ExpectVec(v[37], {0.0f, 0.0021f, 0.013f}, "upper inner middle");
    ExpectVec(v[62], {0.0f, -0.0012f, 0.013f}, "lower inner middle");
    // Lower outer points 1-3 rise by 0.0006, the ends do not.
    ExpectVec(v[87], {0.0f, -0.0144f, 0.01f}, "lower outer middle");
    ExpectVec(v[75], {-0.03f, 0.0f, 0.005f}, "lower outer corner");
    // Bands: ends 0.002 further out in x, inner points 0.005 higher / 0.004 lower.
    ExpectVec(v[100], {-0.032f, 0.0f, 0.005f}, "upper band first");
    ExpectVec(v[124], {0.032f, 0.0f, 0.005f}, "upper band last");
    // The contour's 0.009 plus the upper thickness of 0.005.
    ExpectVec(v[112], {0.0f, 0.014f, 0.011f}, "upper band middle");
    ExpectVec(v[125], {-0.03f, 0.0f, 0.005f}, "upper band's contour row");
    ExpectVec(v[150], {-0.03f, 0.0f, 0.005f}, "lower band's contour row");
    ExpectVec(v[158], {0.0f, -0.0144f, 0.01f}, "lower band's contour middle");
    ExpectVec(v[167], {-0.032f, 0.0f, 0.005f}, "lower band first");
    // The band starts from the contour after its rise: -0.0144 minus 0.004 is -0.0184. Starting
    // from the tracked -0.015 would give -0.019 and leave the band wider than its setting.
    ExpectVec(v[175], {0.0f, -0.0184f, 0.01f}, "lower band middle");
    ExpectVec(v[183], {0.032f, 0.0f, 0.005f}, "lower band last");
}

TEST(LipstickGeneratorTests, MirroredMouthGivesMirroredRows)
{
    FakeTracker tracker;
    SyntheticMouth(tracker);
    mk::LipstickGenerator lips(tracker);
    ProductParameters(lips);
    lips.Update();
    const auto v = lips.GetVertices();
    // Each pair is the first vertex and the length of a row. Both rows of every strip are covered.
    const std::pair<size_t, size_t> rows[] = {{0, 25},   {25, 25},  {50, 25},  {75, 25},
                                              {100, 25}, {125, 25}, {150, 17}, {167, 17}};
    for (const auto& [first, n] : rows)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const Vec3 a = v[first + i];
            // Point i mirrors point n - 1 - i: in the row at 150, vertex 150 pairs with 166. The
            // middle point pairs with itself, which forces its x to 0. Interpolation that favoured
            // one direction along the row would fail here.
            const Vec3 b = v[first + n - 1 - i];
            SCOPED_TRACE(first + i);
            EXPECT_NEAR(a.x, -b.x, 1e-6f);
            EXPECT_NEAR(a.y, b.y, 1e-6f);
            EXPECT_NEAR(a.z, b.z, 1e-6f);
        }
    }
}

TEST(LipstickGeneratorTests, InnerPairNearerThanTheShiftLandsOnItsMidpoint)
{
    FakeTracker tracker;
    SyntheticMouth(tracker);
    // The pair is 0.0002 apart, so each point is 0.0001 from the midpoint, less than either shift.
    // An unlimited shift would carry the upper point to -0.0008, below the lower lip.
    tracker.points[{2, 6}] = {0.012f, 0.0001f, 0.012f};
    tracker.points[{2, 8}] = {0.012f, -0.0001f, 0.012f};
    mk::LipstickGenerator lips(tracker);
    ProductParameters(lips);
    std::vector<Vec3> upper, lower;
    ASSERT_TRUE(lips.GetUpperLipInnerVertices(upper));
    lips.Update();
    // 2.6 and 2.8 are point 3 of their inner contours: strip point 18.
    ExpectVec(lips.GetVertices()[25 + 18], {0.012f, 0.0f, 0.012f}, "upper");
    ExpectVec(lips.GetVertices()[50 + 18], {0.012f, 0.0f, 0.012f}, "lower");
    // A step longer than the distance returns the target itself, so exact equality is expected.
    EXPECT_EQ(mk::LipstickGenerator::MoveTowards({0, 0, 0}, {0, 0.0001f, 0}, 0.0005f), (Vec3{0, 0.0001f, 0}));
}

TEST(LipstickGeneratorTests, LostTrackingOrAnEmptyPointAnswerKeepsTheLastGoodMesh)
{
    EmptyPointsTracker tracker;
    SyntheticMouth(tracker.inner);
    mk::LipstickGenerator lips(tracker);
    ProductParameters(lips);

    // Never a good frame: nothing is invented.
    tracker.empty = true;
    lips.Update();
    EXPECT_FALSE(lips.HasVertices());
    EXPECT_FALSE(lips.TrianglesCalculated());

    tracker.empty = false;
    lips.Update();
    // Copies are needed: the spans look into the generator's own buffers, so comparing them later
    // would compare the mesh with itself.
    const std::vector<Vec3> good(lips.GetVertices().begin(), lips.GetVertices().end());
    const std::vector<int32_t> triangles(lips.GetTriangles().begin(), lips.GetTriangles().end());

    // Moving a point first ensures that a mesh rebuilt by mistake would differ from the saved one.
    tracker.inner.points[{8, 1}].y += 0.01f;
    tracker.empty = true;
    lips.Update();
    EXPECT_TRUE(std::equal(good.begin(), good.end(), lips.GetVertices().begin(), lips.GetVertices().end()));

    tracker.empty = false;
    // The second way to lose a frame: now the tracker itself reports no face, and the moved point
    // must still not reach the mesh.
    tracker.inner.trackOk = false;
    lips.Update();
    EXPECT_TRUE(std::equal(good.begin(), good.end(), lips.GetVertices().begin(), lips.GetVertices().end()));
    EXPECT_TRUE(std::equal(triangles.begin(), triangles.end(), lips.GetTriangles().begin(),
                           lips.GetTriangles().end()));
}
} // namespace LipstickGeneratorTests
} // namespace LipstickGeneratorTestsFile
