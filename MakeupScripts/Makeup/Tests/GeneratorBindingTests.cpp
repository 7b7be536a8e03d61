/*
 * Feeds one crude mouth to two mesh generator managers, one through a fake tracker and one through
 * the tracker component over canned snapshots, and expects the same lipstick mesh from both. The
 * mesh factory makes meshes that keep what was last set on them, so the test can compare vertices
 * and triangles. The component is updated before its manager in each frame, so the manager works
 * from that frame's points.
 */
#include "MakeupScripts/Generators/FaceAreaCreators.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Tests/FakeTracker.h"
#include "MakeupScripts/Makeup/TemplateVocabulary.h"
#include "MakeupScripts/Makeup/Tests/TrackerFakes.h"
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GeneratorBindingTestsFile
{
using namespace tavrin::makeup;
using trackerfakes::CannedSnapshot;
using trackerfakes::FakeTrackerFactory;

struct KeptMesh final : MeshSink
{
    // Copies, because a span owns nothing and the generator's buffers may change after the call.
    std::vector<Vec3> vertices;
    std::vector<int32_t> triangles;
    void SetVertices(std::span<const Vec3> v) override { vertices.assign(v.begin(), v.end()); }
    void SetTriangles(std::span<const int32_t> t) override { triangles.assign(t.begin(), t.end()); }
    void SetUv(std::span<const Vec2>) override {}
    void RecalculateNormals() override {}
    void RecalculateBounds() override {}
    void GetVertices(std::vector<Vec3>& result) const override { result = vertices; }
};

struct KeptMeshes final : MeshFactory
{
    std::unique_ptr<MeshSink> CreateMesh() override { return std::make_unique<KeptMesh>(); }
};

struct Errors final : GeneratorLog
{
    std::vector<std::string> lines;
    void LogError(std::string_view m) override { lines.emplace_back(m); }
};

// A crude mouth: every lip point on a line, the corners apart.
std::map<std::pair<int32_t, int32_t>, Vec3> Mouth()
{
    std::map<std::pair<int32_t, int32_t>, Vec3> points;
    for (int32_t index = 1; index <= 10; ++index)
    {
        points[{8, index}] = {0.005f * float(index - 5), 0.001f * float(index % 3), 0.0f};
        points[{2, index}] = {0.004f * float(index - 5), -0.001f * float(index % 2), 0.0f};
    }
    // These follow the loop, which would otherwise overwrite them. It put (8, 4) at x -0.005 and
    // (8, 3) at -0.01; now they stand at -0.03 and 0.03, outside the -0.02 to 0.025 the other
    // points span.
    points[{8, 4}] = {-0.03f, 0.0f, 0.0f};
    points[{8, 3}] = {0.03f, 0.0f, 0.0f};
    return points;
}

// The generator manager fed by the tracker component itself gives the mesh
// it gives when fed the same points directly; a lost frame keeps the last
// mesh.
TEST(GeneratorBinding, TheLipsMeshFromTheTrackerComponentMatchesTheDirectFeed)
{
    tavrin::makeup::testing::FakeTracker direct;
    direct.trackOk = true;
    direct.points = Mouth();
    KeptMeshes directMeshes;
    Errors directLog;
    MeshGeneratorManager reference(direct, directMeshes, directLog);
    RegisterFaceAreaCreators(reference);
    auto* expected = dynamic_cast<KeptMesh*>(reference.GetMesh(tavrin::vocabulary::kLipstick));
    ASSERT_NE(expected, nullptr);
    reference.LateUpdate();
    // Also keeps the comparison below from passing on two empty meshes.
    ASSERT_EQ(expected->vertices.size(), 184u);

    FakeTrackerFactory factory;
    CannedSnapshot tracked;
    tracked.usePointTable = true;
    tracked.pointTable = Mouth();
    CannedSnapshot lost;
    lost.status = 3;
    // One snapshot for each UpdateData below: first the tracked points, then a frame with a
    // failing status.
    factory.feed = {tracked, lost};
    Tracker tracker(factory, nullptr);
    KeptMeshes meshes;
    Errors log;
    MeshGeneratorManager manager(tracker, meshes, log);
    RegisterFaceAreaCreators(manager);
    auto* mesh = dynamic_cast<KeptMesh*>(manager.GetMesh(tavrin::vocabulary::kLipstick));
    ASSERT_NE(mesh, nullptr);
    tracker.SetFrameProvider(1);
    tracker.UpdateData();
    manager.LateUpdate();
    // Exact float equality: both roads must hand over the same points and run the same arithmetic.
    EXPECT_EQ(mesh->vertices, expected->vertices);
    EXPECT_EQ(mesh->triangles, expected->triangles);
    EXPECT_TRUE(log.lines.empty());
    tracker.UpdateData();
    manager.LateUpdate();
    EXPECT_EQ(mesh->vertices, expected->vertices);
}
} // namespace GeneratorBindingTestsFile
