#include "MakeupScripts/Generators/EyebrowsMeshGenerator.h"
#include "MakeupScripts/Generators/FaceAreaCreators.h"
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/FaceMeshGenerator.h"
#include "MakeupScripts/Generators/LipstickGenerator.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Tests/FakeTracker.h"
#include "MakeupScripts/Makeup/TemplateVocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace FaceAndEyebrowsGeneratorTestsFile
{

namespace FaceAndEyebrowsGeneratorTests
{
namespace mk = tavrin::makeup;
namespace ft = tavrin::makeup::facetables;
using mk::Vec3;
using mk::testing::FakeTracker;

// Gives each vertex its own x (0.0001 times its index) on a constant y and z, so a vertex written
// to the wrong slot shows up in a comparison.
mk::FaceModel PlaneFaceModel(int32_t n)
{
    mk::FaceModel model;
    model.vertexNumber = n;
    for (int32_t i = 0; i < n; ++i)
    {
        model.vertices.push_back(0.0001f * float(i));
        model.vertices.push_back(0.01f);
        model.vertices.push_back(0.02f);
    }
    // The two width vertices end up 0.1 - (-0.1) = 0.2 apart in x, which is the face width the
    // tests calculate with. A model too small to hold them keeps the plain x values.
    if (n > ft::kFaceWidthVertexB)
    {
        model.vertices[3 * ft::kFaceWidthVertexA] = 0.1f;
        model.vertices[3 * ft::kFaceWidthVertexB] = -0.1f;
    }
    model.triangleNumber = 2;
    model.triangles = {2, 1, 0, 0, 3, 2};
    return model;
}

TEST(FaceMeshGeneratorTests, MovesTheListedVerticesByTheFaceWidth)
{
    // The swapped pass exchanges the x of the two width vertices, so their signed difference
    // changes sign. The expected displacement stays the same, which pins the width as an absolute
    // distance.
    for (const bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped);
        FakeTracker tracker;
        tracker.trackOk = true;
        tracker.faceModel = PlaneFaceModel(ft::kFaceMinimumVertexCount);
        if (swapped)
            std::swap(tracker.faceModel.vertices[3 * ft::kFaceWidthVertexA],
                      tracker.faceModel.vertices[3 * ft::kFaceWidthVertexB]);
        mk::FaceMeshGenerator face(tracker);
        face.Update();
        ASSERT_TRUE(face.GetFailure().empty()) << face.GetFailure();
        ASSERT_EQ(face.GetVertices().size(), 341u);
        // The triangles must be the tracker's own list, in the same order; only vertices are
        // moved.
        EXPECT_TRUE(std::ranges::equal(face.GetTriangles(), tracker.faceModel.triangles));
        const float d = 0.2f;
        for (int32_t i = 0; i < 341; ++i)
        {
            Vec3 expected = {tracker.faceModel.vertices[3 * size_t(i)], 0.01f, 0.02f};
            // Searches the whole table for each vertex, so a vertex that isn't listed must come
            // back unmoved. Listed ones rise by width times coefficient and go back in z by half
            // as much.
            for (size_t k = 0; k < ft::kFaceVerticesToChange.size(); ++k)
            {
                if (ft::kFaceVerticesToChange[k] == i)
                {
                    expected.y += d * ft::kFaceTranslateCoefficients[k];
                    expected.z -= 0.5f * d * ft::kFaceTranslateCoefficients[k];
                }
            }
            const Vec3 v = face.GetVertices()[size_t(i)];
            ASSERT_NEAR(v.x, expected.x, 1e-7f) << i;
            ASSERT_NEAR(v.y, expected.y, 1e-7f) << i;
            ASSERT_NEAR(v.z, expected.z, 1e-7f) << i;
        }
        // The hand-computed case: coefficient 0.04 on vertex 94, the top of
        // the forehead.
        EXPECT_NEAR(face.GetVertices()[94].y, 0.01f + 0.008f, 1e-7f);
        // Width 0.2 times 0.04 is a rise of 0.008, and half of that, 0.004, is taken from z.
        EXPECT_NEAR(face.GetVertices()[94].z, 0.02f - 0.004f, 1e-7f);
        mk::MeshDataView view;
        ASSERT_TRUE(face.GetMeshData(view));
        EXPECT_EQ(view.texCoords.size(), 341u);
    }
}

// An empty model is skipped silently, while a model with data that can't be used also reports a
// failure. In either case the vertices and triangles of the last good Update must survive.
TEST(FaceMeshGeneratorTests, EmptyOrUnusableFaceModelKeepsTheLastMesh)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    tracker.faceModel = PlaneFaceModel(341);
    mk::FaceMeshGenerator face(tracker);
    face.Update();
    const std::vector<Vec3> good(face.GetVertices().begin(), face.GetVertices().end());

    struct Case
    {
        const char* name;
        mk::FaceModel model;
        bool failure;
    };
    mk::FaceModel badTriangle = PlaneFaceModel(341);
    // Valid indices are 0 to 340, so 341 is the first one out of range. It sits in the second
    // triangle, which shows that the check goes beyond the first.
    badTriangle.triangles[4] = 341;
    const Case cases[] = {
        {"no vertices", mk::FaceModel{}, false},
        {"too few vertices", PlaneFaceModel(340), true},
        {"triangle beyond the vertices", badTriangle, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case reported, so that the check below sees only this case's
        // result.
        face.ClearFailure();
        tracker.faceModel = c.model;
        face.Update();
        EXPECT_EQ(!face.GetFailure().empty(), c.failure);
        EXPECT_TRUE(std::ranges::equal(face.GetVertices(), good));
        EXPECT_EQ(face.GetTriangles().size(), 6u);
    }
    // The 400-vertex model has more than the minimum count and valid triangles, so here it is the
    // lost tracking that must keep the old mesh.
    tracker.trackOk = false;
    tracker.faceModel = PlaneFaceModel(400);
    face.Update();
    EXPECT_TRUE(std::ranges::equal(face.GetVertices(), good));
}

// Two brows mirrored about x = 0; each row runs from -x to +x.
void SyntheticBrows(FakeTracker& tracker)
{
    tracker.trackOk = true;
    const float xs[] = {-0.06f, -0.04f, -0.02f};
    const int32_t right[] = {6, 4, 2};
    const int32_t left[] = {5, 3, 1};
    for (int k = 0; k < 3; ++k)
    {
        // The middle point is 0.005 higher than the ends, giving the brow an arch. Group 14
        // repeats the same outline 0.008 lower as the bottom edge.
        const float y0 = k == 1 ? 0.055f : 0.05f;
        tracker.points[{4, right[k]}] = {xs[k], y0, 0.03f + 0.001f * float(k)};
        tracker.points[{14, right[k]}] = {xs[k], y0 - 0.008f, 0.03f};
        tracker.points[{4, left[k]}] = {-xs[k], y0, 0.03f + 0.001f * float(k)};
        tracker.points[{14, left[k]}] = {-xs[k], y0 - 0.008f, 0.03f};
    }
}

// No points are set and Update isn't called, so the index list has to be complete after
// construction.
TEST(EyebrowsMeshGeneratorTests, TrianglesAreTwoStripsOfTheTwelveVertices)
{
    FakeTracker tracker;
    mk::EyebrowsMeshGenerator brows(tracker, 0.145f);
    ASSERT_EQ(brows.GetTriangles().size(), 24u);
    EXPECT_EQ(*std::ranges::max_element(brows.GetTriangles()), 11);
    // The second brow repeats the first with 6 added to each index. Together with the limit of 5
    // on the first twelve, this proves that no triangle joins the two brows.
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(brows.GetTriangles()[i] + 6, brows.GetTriangles()[i + 12]);
    EXPECT_LE(*std::max_element(brows.GetTriangles().begin(), brows.GetTriangles().begin() + 12), 5);
    EXPECT_NEAR(mk::EyebrowsMeshGenerator::Angle(0), 1.5707964f, 1e-7f);
}

TEST(EyebrowsMeshGeneratorTests, GoldenWideningAndDisplacement)
{
    FakeTracker tracker;
    SyntheticBrows(tracker);
    const float scale = 0.145f;
    mk::EyebrowsMeshGenerator brows(tracker, scale);
    brows.Update();
    ASSERT_EQ(brows.GetVertices().size(), 12u);
    const auto v = brows.GetVertices();
    // Distance in x between the ends of one brow, from -0.06 to -0.02. With scale 0.145 the upper
    // edge rises by 0.04 x 0.05 x 0.145 = 0.00029 and the lower edge drops by 0.04 x 0.3 x 0.145 =
    // 0.00174.
    const float width = 0.04f;
    // Point 0: 0.004 further along -x, then up by width x 0.05 x scale.
    EXPECT_NEAR(v[0].x, -0.064f, 1e-6f);
    EXPECT_NEAR(v[0].y, 0.05f + width * 0.05f * scale, 1e-7f);
    EXPECT_NEAR(v[0].z, 0.03f, 1e-7f);
    // Only the ends are widened; the middle point keeps its x.
    EXPECT_NEAR(v[1].x, -0.04f, 1e-6f);
    EXPECT_NEAR(v[2].x, -0.016f, 1e-6f);
    // Point 5 (lower edge, +x end): 0.004 along +x, down by width x 0.3 x scale.
    EXPECT_NEAR(v[5].x, -0.016f, 1e-6f);
    EXPECT_NEAR(v[5].y, 0.042f - width * 0.3f * scale, 1e-7f);
    EXPECT_NEAR(v[3].x, -0.064f, 1e-6f);
}

TEST(EyebrowsMeshGeneratorTests, MirroredBrowsGiveMirroredVertices)
{
    FakeTracker tracker;
    SyntheticBrows(tracker);
    mk::EyebrowsMeshGenerator brows(tracker, 0.165f);
    brows.Update();
    const auto v = brows.GetVertices();
    for (size_t row = 0; row < 2; ++row)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            const Vec3 r = v[3 * row + k];
            // Both brows store their rows from -x to +x, so the mirror partner is counted from the
            // other end of the row: v[0] pairs with v[8], and v[5] with v[9].
            const Vec3 l = v[6 + 3 * row + (2 - k)];
            SCOPED_TRACE(3 * row + k);
            EXPECT_NEAR(r.x, -l.x, 1e-6f);
            EXPECT_NEAR(r.y, l.y, 1e-7f);
            EXPECT_NEAR(r.z, l.z, 1e-7f);
        }
    }
}

TEST(EyebrowsMeshGeneratorTests, ScaleFactorsScaleTheDisplacement)
{
    FakeTracker tracker;
    SyntheticBrows(tracker);
    const float factors[] = {0.145f, 0.165f, 0.125f};
    float rise[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        mk::EyebrowsMeshGenerator brows(tracker, factors[i]);
        brows.Update();
        // 0.055 is the tracked height of the middle upper point, so the difference is the
        // displacement alone. Dividing two of them cancels the brow width and leaves the ratio of
        // the scales.
        rise[i] = brows.GetVertices()[1].y - 0.055f;
    }
    EXPECT_NEAR(rise[0] / rise[1], 0.145f / 0.165f, 1e-4f);
    EXPECT_NEAR(rise[2] / rise[1], 0.125f / 0.165f, 1e-4f);
}

// Reports good tracking yet can return no coordinates, a state that the trackOk flag of
// FakeTracker alone can't produce.
class ShortAnswerTracker final : public mk::TrackerSource
{
public:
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

TEST(EyebrowsMeshGeneratorTests, EmptyPointAnswerKeepsTheLastMesh)
{
    ShortAnswerTracker tracker;
    SyntheticBrows(tracker.inner);
    mk::EyebrowsMeshGenerator brows(tracker, 0.145f);
    tracker.empty = true;
    // An empty answer before any good one must leave the generator without vertices, not with a
    // mesh made of zeros.
    brows.Update();
    EXPECT_FALSE(brows.HasVertices());
    tracker.empty = false;
    brows.Update();
    const std::vector<Vec3> good(brows.GetVertices().begin(), brows.GetVertices().end());
    tracker.inner.points[{4, 1}].y += 0.01f;
    tracker.empty = true;
    brows.Update();
    EXPECT_TRUE(std::ranges::equal(brows.GetVertices(), good));
}

// Keeps only the sizes of the last data it was given. The counts start at zero, so a sink that was
// never filled can be told from a filled one.
struct NullMesh final : mk::MeshSink
{
    size_t vertices = 0, triangles = 0, uv = 0;
    void SetVertices(std::span<const Vec3> v) override { vertices = v.size(); }
    void SetTriangles(std::span<const int32_t> t) override { triangles = t.size(); }
    void SetUv(std::span<const mk::Vec2> u) override { uv = u.size(); }
    void RecalculateNormals() override {}
    void RecalculateBounds() override {}
    void GetVertices(std::vector<Vec3>& result) const override { result.clear(); }
};
struct NullMeshes final : mk::MeshFactory
{
    std::unique_ptr<mk::MeshSink> CreateMesh() override { return std::make_unique<NullMesh>(); }
};
struct Errors final : mk::GeneratorLog
{
    std::vector<std::string> lines;
    // Copies the text, because a string_view doesn't keep the caller's buffer alive.
    void LogError(std::string_view m) override { lines.emplace_back(m); }
};

TEST(FaceAreaCreatorsTests, ManagerCreatesEachTypeWithItsParameters)
{
    FakeTracker tracker;
    NullMeshes meshes;
    Errors log;
    mk::MeshGeneratorManager manager(tracker, meshes, log);
    mk::RegisterFaceAreaCreators(manager);

    // The cast yields null when the type name leads to a different generator class, so the assert
    // checks the mapping as well as the creation.
    auto* lips = dynamic_cast<mk::LipstickGenerator*>(manager.CreateGenerator(mk::meshtype::kLips));
    ASSERT_NE(lips, nullptr);
    EXPECT_EQ(lips->UpperLipThickness, 0.005f);
    EXPECT_EQ(lips->LowerLipThickness, 0.004f);
    EXPECT_EQ(lips->UpperLipInnerVerticesShift, 0.0009f);
    EXPECT_EQ(lips->LowerLipInnerVerticesShift, 0.0018f);
    EXPECT_EQ(lips->EdgeLipInnerVerticesShift, 0.0005f);
    EXPECT_EQ(lips->UpperLipOuterVerticesYShift, 0.0f);
    EXPECT_EQ(lips->LowerLipOuterVerticesYShift, 0.0006f);
    EXPECT_EQ(lips->EdgeWidth, 0.002f);
    EXPECT_NE(dynamic_cast<mk::FaceMeshGenerator*>(manager.CreateGenerator(mk::meshtype::kFace)), nullptr);

    // The three eyebrow types differ by their scale only.
    SyntheticBrows(tracker);
    // Measures the rise as in the scale test above, but with the factors chosen by the registered
    // creators: 0.145, 0.165 and 0.125 for types 1, 2 and 3.
    float rise[3] = {};
    const std::string_view types[] = {mk::meshtype::kEyebrows1, mk::meshtype::kEyebrows2, mk::meshtype::kEyebrows3};
    for (int i = 0; i < 3; ++i)
    {
        auto* brows = dynamic_cast<mk::EyebrowsMeshGenerator*>(manager.CreateGenerator(types[i]));
        ASSERT_NE(brows, nullptr);
        brows->Update();
        rise[i] = brows->GetVertices()[1].y - 0.055f;
    }
    EXPECT_NEAR(rise[0] / rise[1], 0.145f / 0.165f, 1e-4f);
    EXPECT_NEAR(rise[2] / rise[1], 0.125f / 0.165f, 1e-4f);
    EXPECT_TRUE(log.lines.empty());
}
// Requests a mesh by the lipstick feature name and lets LateUpdate run the generator and fill the
// sink, with no direct call to Update.
TEST(FaceAreaCreatorsTests, LipFeatureTypeGetsTheFullLipsMeshInTheLateUpdate)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    const float corner[] = {-0.03f, 0.03f};
    // A crude mouth: every lip point on a line, the corners apart.
    for (int32_t index = 1; index <= 10; ++index)
    {
        tracker.points[{8, index}] = {0.005f * float(index - 5), 0.001f * float(index % 3), 0.0f};
        tracker.points[{2, index}] = {0.004f * float(index - 5), -0.001f * float(index % 2), 0.0f};
    }
    // Must follow the loop, which has already written points 3 and 4 of group 8. The corners at
    // -0.03 and 0.03 lie outside the loop's x range of -0.02 to 0.025.
    tracker.points[{8, 4}] = {corner[0], 0.0f, 0.0f};
    tracker.points[{8, 3}] = {corner[1], 0.0f, 0.0f};
    NullMeshes meshes;
    Errors log;
    mk::MeshGeneratorManager manager(tracker, meshes, log);
    mk::RegisterFaceAreaCreators(manager);
    auto* mesh = dynamic_cast<NullMesh*>(manager.GetMesh(tavrin::vocabulary::kLipstick));
    ASSERT_NE(mesh, nullptr);
    manager.LateUpdate();
    // There is one texture coordinate for each of the 184 vertices, and 528 indices make 176
    // triangles.
    EXPECT_EQ(mesh->vertices, 184u);
    EXPECT_EQ(mesh->triangles, 528u);
    EXPECT_EQ(mesh->uv, 184u);
    EXPECT_TRUE(log.lines.empty());
}
} // namespace FaceAndEyebrowsGeneratorTests
} // namespace FaceAndEyebrowsGeneratorTestsFile
