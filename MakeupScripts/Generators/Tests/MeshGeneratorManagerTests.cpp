/*
 * Runs a MeshGeneratorManager against fakes and checks which generators it makes, when it runs
 * them and what it writes to their meshes. A request names a feature type; the manager maps it to
 * a mesh type, calls the creator registered for that type on first use and pairs the generator
 * with a mesh from the factory. A later run updates the generators and copies their data into the
 * meshes, where a recording mesh notes each write. Later tests put mesh components on top, which
 * ask for a mesh while tracking holds and rely on the manager's run to fill it.
 */
#include "MakeupScripts/Generators/MakeupMesh.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Tests/FakeTracker.h"
#include "MakeupScripts/Makeup/TemplateVocabulary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace MeshGeneratorManagerTestsFile
{

namespace MeshGeneratorManagerTests
{
namespace mk = tavrin::makeup;
namespace voc = tavrin::vocabulary;
using mk::testing::FakeTracker;

struct RecordingMesh final : mk::MeshSink
{
    // Points at the factory's list, so the writes of all its meshes form one sequence. The factory
    // has to outlive the meshes it made.
    std::vector<std::string>* calls;
    std::vector<mk::Vec3> vertices;
    std::vector<int32_t> triangles;
    std::vector<mk::Vec2> uv;
    explicit RecordingMesh(std::vector<std::string>* log) : calls(log) {}
    void SetVertices(std::span<const mk::Vec3> v) override
    {
        calls->push_back("vertices");
        vertices.assign(v.begin(), v.end());
    }
    void SetTriangles(std::span<const int32_t> t) override
    {
        calls->push_back("triangles");
        triangles.assign(t.begin(), t.end());
    }
    void SetUv(std::span<const mk::Vec2> u) override
    {
        calls->push_back("uv");
        uv.assign(u.begin(), u.end());
    }
    void RecalculateNormals() override { calls->push_back("normals"); }
    void RecalculateBounds() override { calls->push_back("bounds"); }
    void GetVertices(std::vector<mk::Vec3>& result) const override { result = vertices; }
};

struct Meshes final : mk::MeshFactory
{
    std::vector<std::string> calls;
    int created = 0;
    std::unique_ptr<mk::MeshSink> CreateMesh() override
    {
        ++created;
        return std::make_unique<RecordingMesh>(&calls);
    }
};

struct Log final : mk::GeneratorLog
{
    std::vector<std::string> lines;
    void LogError(std::string_view message) override { lines.emplace_back(message); }
};

// A generator that puts one triangle at an offset; it can be told to fail.
class TriangleGenerator final : public mk::MeshGenerator
{
public:
    // The default text holds three coordinate pairs, one for each vertex of the triangle. The base
    // gets the parameter and not m_Text, because bases are constructed before members.
    TriangleGenerator(const mk::TrackerSource& tracker, float offset, std::string_view text = "0 0 1 0 1 1")
        : MeshGenerator(tracker, text), offset(offset), m_Text(text)
    {
    }
    // Counts the call before looking at the tracker, so untracked runs show in updates too. The
    // early return leaves the vertices of the last tracked run in place.
    void Update() override
    {
        ++updates;
        if (!GetTracker().IsTrackOk())
            return;
        // The flag is not cleared here: each tracked update fails until a test resets it. The
        // tracker check comes first, so an untracked update does not report this failure.
        if (failNext)
        {
            SetFailure("face model under 341 vertices");
            return;
        }
        // The offset shifts the triangle along x, which lets a test tell from the vertices whose
        // generator filled a mesh: 20 gives (20,0,0), (21,0,0), (20,1,0).
        Vertices() = {{offset, 0, 0}, {offset + 1, 0, 0}, {offset, 1, 0}};
        Triangles() = {0, 1, 2};
        SetVerticesPresent();
    }
    std::string_view GetTexCoordsString() const override { return m_Text; }
    float offset;
    bool failNext = false;
    int updates = 0;

private:
    std::string m_Text;
};

struct Fixture : ::testing::Test
{
    // The manager is built from these three, so they are declared before it: members are
    // initialised in declaration order and destroyed in reverse.
    FakeTracker tracker;
    Meshes meshes;
    Log log;
    mk::MeshGeneratorManager manager{tracker, meshes, log};
    std::map<std::string, int> creations;
    std::map<std::string, float> factors;

    void SetUp() override
    {
        // One creator per mesh type, each with an offset of its own. For the eyebrow types the
        // offset is the factor constant, which a test reads back through factors.
        const std::pair<std::string_view, float> types[] = {
            {mk::meshtype::kLips, 0.0f},         {mk::meshtype::kFace, 10.0f},
            {mk::meshtype::kEyeShadow, 20.0f},   {mk::meshtype::kEyeliner, 30.0f},
            {mk::meshtype::kMascara, 40.0f},     {mk::meshtype::kEyebrows1, mk::generatorparameters::kEyebrows1Factor},
            {mk::meshtype::kEyebrows2, mk::generatorparameters::kEyebrows2Factor},
            {mk::meshtype::kEyebrows3, mk::generatorparameters::kEyebrows3Factor}};
        for (auto [type, offset] : types)
            manager.SetCreator(type, [this, type = std::string(type), offset](const mk::TrackerSource& source) {
                // Runs when the manager really makes a generator, so creations counts
                // constructions and not requests. The type is captured as a std::string, so the
                // closure owns its key.
                ++creations[type];
                factors[type] = offset;
                return std::make_unique<TriangleGenerator>(source, offset);
            });
    }
    // The cast holds because Meshes makes nothing but RecordingMesh; a null result stays null.
    RecordingMesh* Mesh(std::string_view featureType) { return static_cast<RecordingMesh*>(manager.GetMesh(featureType)); }
};

using Manager = Fixture;

// Sharing goes by mesh type: two feature types that map to the same one get the same mesh, and the
// creator runs once.
TEST_F(Manager, BothLipTypesShareOneMeshAndOneGenerator)
{
    mk::MeshSink* lipstick = manager.GetMesh(voc::kLipstick);
    mk::MeshSink* gloss = manager.GetMesh(voc::kLipGloss);
    ASSERT_NE(lipstick, nullptr);
    EXPECT_EQ(lipstick, gloss);
    EXPECT_EQ(creations[std::string(mk::meshtype::kLips)], 1);
    EXPECT_EQ(meshes.created, 1);
    EXPECT_EQ(manager.GetGeneratorCount(), 1u);
    // Later requests reuse it.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager.GetMesh(voc::kLipstick), lipstick);
    EXPECT_EQ(manager.GetGeneratorCount(), 1u);
}

TEST_F(Manager, EveryFeatureTypeMapsToItsMeshType)
{
    const std::pair<std::string_view, std::string_view> table[] = {
        {voc::kLipstick, mk::meshtype::kLips},          {voc::kLipGloss, mk::meshtype::kLips},
        {voc::kFoundation, mk::meshtype::kFace},        {voc::kBlush, mk::meshtype::kFace},
        {voc::kContour, mk::meshtype::kFace},           {voc::kEyeShadow, mk::meshtype::kEyeShadow},
        {voc::kEyeliner, mk::meshtype::kEyeliner},      {voc::kMascara, mk::meshtype::kMascara},
        {voc::kEyebrows, mk::meshtype::kEyebrows1},     {voc::kEyebrowsBold, mk::meshtype::kEyebrows2},
        {voc::kEyebrowsFine, mk::meshtype::kEyebrows3}};
    for (auto [feature, mesh] : table)
        EXPECT_EQ(manager.GetGeneratorType(feature), mesh) << feature;
    EXPECT_TRUE(log.lines.empty());
    // Matches no feature type, and the answer is an empty name. It is asked after the log check
    // above, which covers the known types alone.
    EXPECT_EQ(manager.GetGeneratorType("Lipstick"), "");
}

TEST_F(Manager, EyebrowTypesMakeThreeGeneratorsWithTheirFactors)
{
    manager.GetMesh(voc::kEyebrows);
    manager.GetMesh(voc::kEyebrowsBold);
    manager.GetMesh(voc::kEyebrowsFine);
    EXPECT_EQ(manager.GetGeneratorCount(), 3u);
    // A factor gets into the map when its creator runs, so these lines check both that the right
    // creator was called and the value of the constant it was registered with.
    EXPECT_EQ(factors[std::string(mk::meshtype::kEyebrows1)], 0.145f);
    EXPECT_EQ(factors[std::string(mk::meshtype::kEyebrows2)], 0.165f);
    EXPECT_EQ(factors[std::string(mk::meshtype::kEyebrows3)], 0.125f);
}

TEST_F(Manager, UnknownFeatureTypeLogsOnceAndAddsNothing)
{
    for (int frame = 0; frame < 5; ++frame)
    {
        EXPECT_EQ(manager.GetMesh("glitter"), nullptr);
        EXPECT_EQ(manager.GetMesh(""), nullptr);
    }
    // Ten requests with two different unknown names leave two lines: the manager remembers what it
    // has reported by name, and the empty name counts as one.
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(manager.GetGeneratorCount(), 0u);
    // This call takes a mesh type, not a feature type. An unknown one also gives null and must
    // leave no empty entry behind.
    EXPECT_EQ(manager.CreateGenerator(""), nullptr);
    EXPECT_EQ(manager.GetGeneratorCount(), 0u);
    EXPECT_EQ(meshes.created, 0);
}

TEST_F(Manager, LateUpdateWritesChannelsInOrderUnchanged)
{
    tracker.trackOk = true;
    RecordingMesh* mesh = Mesh(voc::kFoundation);
    manager.LateUpdate();
    // Normals and bounds are computed from the uploaded geometry, so they have to come after the
    // vertices and triangles.
    EXPECT_EQ(meshes.calls, (std::vector<std::string>{"vertices", "triangles", "uv", "normals", "bounds"}));
    // Foundation maps to the face mesh type, whose creator uses offset 10, hence x values of 10,
    // 11 and 10.
    EXPECT_EQ(mesh->vertices, (std::vector<mk::Vec3>{{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}));
    EXPECT_EQ(mesh->triangles, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(mesh->uv.size(), 3u);
}

TEST_F(Manager, LostTrackingRewritesTheLastMesh)
{
    tracker.trackOk = true;
    RecordingMesh* mesh = Mesh(voc::kMascara);
    manager.LateUpdate();
    tracker.trackOk = false;
    meshes.calls.clear();
    manager.LateUpdate();
    // All five writes happen again although the generator's Update returned early: the manager
    // writes the vertices kept from the tracked run and does not treat the lost tracking as a
    // failure.
    EXPECT_EQ(meshes.calls.size(), 5u);
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Manager, FailingGeneratorIsSkippedWithOneLineAndOthersRun)
{
    RecordingMesh* never = Mesh(voc::kEyeliner); // created before tracking
    tracker.trackOk = true;
    RecordingMesh* lips = Mesh(voc::kLipstick);
    RecordingMesh* face = Mesh(voc::kBlush);
    tracker.trackOk = false;
    // The eyeliner has never seen tracking; lips and face are created but
    // not updated either. Frames without tracking: one line per generator.
    for (int frame = 0; frame < 4; ++frame)
        manager.LateUpdate();
    // Four frames with three failing generators would make twelve lines if each failure were
    // logged; the manager logs the first of a run of failures per generator.
    EXPECT_EQ(log.lines.size(), 3u);
    tracker.trackOk = true;
    // CreateGenerator returns the generator that already exists for the type, so the flag reaches
    // the one the manager runs.
    static_cast<TriangleGenerator*>(manager.CreateGenerator(mk::meshtype::kLips))->failNext = true;
    log.lines.clear();
    for (int frame = 0; frame < 4; ++frame)
        manager.LateUpdate();
    // Lips now fail for a reason of their own: one line, the others deliver.
    ASSERT_EQ(log.lines.size(), 1u);
    // The text given to SetFailure has to appear in the logged line, and 341 is the part looked
    // for.
    EXPECT_NE(log.lines[0].find("341"), std::string::npos);
    // Lips have not delivered yet, so a failed run leaves their mesh as the factory made it.
    EXPECT_TRUE(lips->vertices.empty());
    EXPECT_EQ(face->vertices.size(), 3u);
    EXPECT_EQ(never->vertices.size(), 3u);
    // Once it delivers again, a later failure is reported again.
    static_cast<TriangleGenerator*>(manager.CreateGenerator(mk::meshtype::kLips))->failNext = false;
    manager.LateUpdate();
    EXPECT_EQ(lips->vertices.size(), 3u);
    static_cast<TriangleGenerator*>(manager.CreateGenerator(mk::meshtype::kLips))->failNext = true;
    manager.LateUpdate();
    manager.LateUpdate();
    // One line from the first failure and one from this second one. The successful run in between
    // made the generator reportable again, and the repeated failure adds nothing.
    EXPECT_EQ(log.lines.size(), 2u);
}

// The double blank makes the text unparsable, which the base finds while the generator is
// constructed. The manager then drops the generator before asking the factory for a mesh, and
// remembers the refusal, so three requests log one line.
TEST_F(Manager, GeneratorWithUnparsableTextIsRefusedOnce)
{
    // Takes the place of the face creator registered in SetUp.
    manager.SetCreator(mk::meshtype::kFace, [](const mk::TrackerSource& source) {
        return std::make_unique<TriangleGenerator>(source, 0.0f, "0  1 1");
    });
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(manager.GetMesh(voc::kFoundation), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(manager.GetGeneratorCount(), 0u);
    EXPECT_EQ(meshes.created, 0);
}

// The mesh component's side.
struct FakeObject final : mk::MakeupObject
{
    mk::MeshSink* filterMesh = nullptr;
    // Counts the calls, since filterMesh alone could not tell an untouched filter from one set to
    // null.
    int filterSets = 0;
    std::vector<std::pair<std::string, mk::Vec3>> spheres;
    std::vector<float> scales;
    void SetFilterMesh(mk::MeshSink* mesh) override
    {
        filterMesh = mesh;
        ++filterSets;
    }
    mk::MeshSink* GetFilterMesh() const override { return filterMesh; }
    void CreateSphere(std::string_view name, mk::Vec3 position, float scale) override
    {
        spheres.emplace_back(std::string(name), position);
        scales.push_back(scale);
    }
    // at() throws for an index without a sphere, so moving one that was never created fails the
    // test.
    void MoveSphere(size_t index, mk::Vec3 position) override { spheres.at(index).second = position; }
    bool ReadMesh(mk::ObjMesh&) const override { return false; }
    mk::ObjTransform GetTransform() const override { return {}; }
    std::string GetName() const override { return "makeup"; }
};

TEST_F(Manager, ComponentShowsTheSharedMeshOnlyWhileTracked)
{
    FakeObject objectA, objectB;
    mk::MakeupMesh a(objectA, log), b(objectB, log);
    for (mk::MakeupMesh* component : {&a, &b})
    {
        component->SetTracker(&tracker);
        component->SetMeshGeneratorManager(&manager);
    }
    a.SetMeshType(voc::kLipstick);
    b.SetMeshType(voc::kLipGloss);
    a.LateUpdate();
    b.LateUpdate();
    // Not tracked: nothing created, filters untouched.
    EXPECT_EQ(objectA.filterSets + objectB.filterSets, 0);
    // An untracked component does not even ask for its mesh, so no generator exists yet.
    EXPECT_EQ(manager.GetGeneratorCount(), 0u);
    tracker.trackOk = true;
    a.LateUpdate();
    b.LateUpdate();
    EXPECT_NE(objectA.filterMesh, nullptr);
    EXPECT_EQ(objectA.filterMesh, objectB.filterMesh);
    EXPECT_EQ(manager.GetGeneratorCount(), 1u);
}

TEST_F(Manager, DebugSpheresAreMadeOnceAndFollowTheVertices)
{
    FakeObject object;
    mk::MakeupMesh component(object, log);
    component.SetTracker(&tracker);
    component.SetMeshGeneratorManager(&manager);
    component.SetMeshType(voc::kEyeShadow);
    component.SetDisplayMesh(true);
    tracker.trackOk = true;
    component.LateUpdate(); // creates the generator; its mesh is still empty
    // The order matters: the component's first update creates the generator, this run fills its
    // mesh, and the component's next update finds three vertices to mark.
    manager.LateUpdate();
    component.LateUpdate();
    ASSERT_EQ(object.spheres.size(), 3u);
    EXPECT_EQ(object.spheres[2].first, "2");
    EXPECT_EQ(object.scales[0], 0.002f);
    // Eye shadow uses offset 20, so vertex 1 lies at 20 + 1 = 21. With the offset set to 50 below,
    // the same sphere has to move to 51.
    EXPECT_EQ(object.spheres[1].second, (mk::Vec3{21, 0, 0}));
    static_cast<TriangleGenerator*>(manager.CreateGenerator(mk::meshtype::kEyeShadow))->offset = 50;
    manager.LateUpdate();
    component.LateUpdate();
    ASSERT_EQ(object.spheres.size(), 3u);
    EXPECT_EQ(object.spheres[1].second, (mk::Vec3{51, 0, 0}));
}
// Many mesh components over one manager, as in a scene whose elements each
// have a colour mesh and mask meshes: every generator runs once per tracker
// update, whatever the number of components asking for its mesh.
TEST_F(Manager, OneRunPerGeneratorPerUpdateWhateverTheNumberOfComponents)
{
    tracker.trackOk = true;
    // The features go round in threes: one or two components ask for lips alone, while five and
    // nine also reach foundation and so need a second generator.
    for (const int components : {1, 2, 5, 9})
    {
        Meshes ownMeshes;
        mk::MeshGeneratorManager shared{tracker, ownMeshes, log};
        // Plain pointers to generators the manager owns, valid as long as shared lives.
        std::map<std::string, TriangleGenerator*> made;
        for (std::string_view type : {mk::meshtype::kLips, mk::meshtype::kFace})
            shared.SetCreator(type, [&made, type = std::string(type)](const mk::TrackerSource& source) {
                auto generator = std::make_unique<TriangleGenerator>(source, 0.0f);
                made[type] = generator.get();
                return generator;
            });
        // Declared before the components, which are constructed from references to these objects.
        // Holding them by pointer keeps their addresses when the vector grows.
        std::vector<std::unique_ptr<FakeObject>> objects;
        std::vector<std::unique_ptr<mk::MakeupMesh>> meshComponents;
        const std::string_view features[] = {voc::kLipstick, voc::kLipGloss, voc::kFoundation};
        for (int i = 0; i < components; ++i)
        {
            objects.push_back(std::make_unique<FakeObject>());
            meshComponents.push_back(std::make_unique<mk::MakeupMesh>(*objects.back(), log));
            meshComponents.back()->SetTracker(&tracker);
            meshComponents.back()->SetMeshGeneratorManager(&shared);
            meshComponents.back()->SetMeshType(features[i % 3]);
        }
        constexpr uint64_t kFrames = 4;
        for (uint64_t frame = 1; frame <= kFrames; ++frame)
            for (auto& component : meshComponents)
            {
                // Each component's late update: its filter, then the
                // generators that have not run for this update.
                component->LateUpdate();
                // In frame 1 the first component's call runs the new lips generator. The third
                // component then creates the face generator, and its call runs just that one, so
                // each has run once by the end of the frame.
                shared.LateUpdateOnce(frame);
            }
        const size_t generators = components >= 3 ? 2u : 1u;
        ASSERT_EQ(shared.GetGeneratorCount(), generators) << components;
        // Nine components over four frames make 36 calls but 4 * 2 = 8 runs.
        EXPECT_EQ(shared.GetRunCount(), kFrames * generators) << components << " components";
        // Tracking holds from the first frame, so each run costs exactly one Update and the two
        // counts agree.
        EXPECT_EQ(made[std::string(mk::meshtype::kLips)]->updates, int(kFrames)) << components;
        if (generators == 2)
        {
            EXPECT_EQ(made[std::string(mk::meshtype::kFace)]->updates, int(kFrames)) << components;
        }
        // Every component shows a mesh filled in the first frame.
        for (auto& object : objects)
        {
            ASSERT_NE(object->filterMesh, nullptr);
            EXPECT_EQ(static_cast<RecordingMesh*>(object->filterMesh)->vertices.size(), 3u);
        }
    }
}

// The manager has to remember the last update per generator. A single number for the whole manager
// would make the second call with 7 skip the new face generator and leave its mesh empty.
TEST_F(Manager, AGeneratorMadeAfterThisUpdatesRunStillRunsForIt)
{
    tracker.trackOk = true;
    manager.GetMesh(voc::kLipstick);
    manager.LateUpdateOnce(7);
    EXPECT_EQ(manager.GetRunCount(), 1u);
    RecordingMesh* face = Mesh(voc::kFoundation);  // made after the run
    manager.LateUpdateOnce(7);
    EXPECT_EQ(manager.GetRunCount(), 2u) << "only the new generator ran";
    EXPECT_EQ(face->vertices.size(), 3u);
    manager.LateUpdateOnce(7);
    EXPECT_EQ(manager.GetRunCount(), 2u);
    manager.LateUpdateOnce(8);
    // A new number makes both generators due again: 2 + 2 = 4.
    EXPECT_EQ(manager.GetRunCount(), 4u);
}
} // namespace MeshGeneratorManagerTests
} // namespace MeshGeneratorManagerTestsFile
