// One frame of makeup geometry: the manager runs eight generators of the
// shapes the makeup areas have (two smoothed strips for the lips, a face
// model copy, spline rows with strip indices for the eye areas and brows)
// and writes them into meshes that copy what they get, as the engine mesh
// does. "allocsPerFrame" counts every operator new of the frame after the
// first; the peer does the same work with lists made afresh each frame. The
// scene frames compare one manager shared by all mesh components with a
// manager per component.
//
// Allocations are counted by replacing the global allocation operators in
// this executable (they serve every new of the process, the library's
// included) with counting forwards to malloc.
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/Spline.h"
#include "Runtime/Graphics/Mesh/CollisionMeshData.h"
#include "Runtime/Interfaces/IPhysics.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
std::atomic<long> g_Allocations{0};
}

void* operator new(size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t align)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    const size_t a = size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
// These operators own both ends (new takes from malloc, delete gives back
// to free), which GCC cannot see once it inlines one into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace GeneratorFrameBenchmarks
{
namespace mk = tavrin::makeup;

class Tracker final : public mk::TrackerSource
{
public:
    Tracker()
    {
        face.vertexNumber = 468;
        face.vertices.resize(3 * 468);
        for (size_t i = 0; i < face.vertices.size(); ++i)
            face.vertices[i] = float(i % 97) * 0.001f;
        face.triangleNumber = 880;
        face.triangles.resize(3 * 880);
        for (size_t i = 0; i < face.triangles.size(); ++i)
            face.triangles[i] = int32_t(i % 468);
    }
    bool IsTrackOk() const override { return true; }
    void GetFeaturePoints3DRel(std::span<const mk::FeaturePointAddress> addresses,
                               std::vector<float>& result) const override
    {
        result.resize(3 * addresses.size());
        for (size_t k = 0; k < addresses.size(); ++k)
        {
            const float a = float(addresses[k].index) * 0.3f + float(addresses[k].group);
            result[3 * k] = std::cos(a) * 0.03f + phase;
            result[3 * k + 1] = std::sin(a) * 0.01f;
            result[3 * k + 2] = 0.002f * float(addresses[k].group);
        }
    }
    const mk::FaceModel& GetFaceModel() const override { return face; }
    mk::FaceModel face;
    float phase = 0.0f;
};

std::string Pairs(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        text += i ? " " : "";
        text += std::to_string(float(i) / float(count));
        text += " 0.5";
    }
    return text;
}

// Two rows of feature points smoothed into a strip: lips, eye shadow, brows.
class StripGenerator final : public mk::MeshGenerator
{
public:
    StripGenerator(const mk::TrackerSource& tracker, int32_t group, int rowPoints, int32_t inserted, bool reuse)
        : MeshGenerator(tracker, PairsFor(rowPoints, inserted)), m_Text(PairsFor(rowPoints, inserted)),
          m_Inserted(inserted), m_Reuse(reuse)
    {
        for (int i = 0; i < rowPoints; ++i)
        {
            m_Groups.push_back(group);
            m_Upper.push_back(i + 1);
            m_Lower.push_back(i + 1 + rowPoints);
        }
    }
    static std::string PairsFor(int rowPoints, int32_t inserted) { return Pairs(size_t(2 * (rowPoints + (rowPoints - 1) * inserted))); }
    void Update() override
    {
        if (!GetTracker().IsTrackOk())
            return;
        if (!m_Reuse)
        {
            // The peer: every list made afresh.
            std::vector<mk::Vec3> upper, lower;
            mk::StripScratch scratch;
            GetVerticesFromFPs(m_Groups, m_Upper, upper);
            GetVerticesFromFPs(m_Groups, m_Lower, lower);
            std::vector<mk::Vec3> vertices;
            std::vector<int32_t> indices;
            mk::SmoothedMeshGenerator::GenerateMesh(upper, m_Inserted, lower, m_Inserted, true, vertices, indices,
                                                    false, scratch);
            Vertices() = std::move(vertices);
            Triangles() = std::move(indices);
        }
        else
        {
            GetVerticesFromFPs(m_Groups, m_Upper, m_UpperPoints);
            GetVerticesFromFPs(m_Groups, m_Lower, m_LowerPoints);
            mk::SmoothedMeshGenerator::GenerateMesh(m_UpperPoints, m_Inserted, m_LowerPoints, m_Inserted,
                                                    Triangles().empty(), Vertices(), Triangles(), false, m_Scratch);
        }
        SetVerticesPresent();
    }
    std::string_view GetTexCoordsString() const override { return m_Text; }

private:
    std::string m_Text;
    int32_t m_Inserted;
    bool m_Reuse;
    std::vector<int32_t> m_Groups, m_Upper, m_Lower;
    std::vector<mk::Vec3> m_UpperPoints, m_LowerPoints;
    mk::StripScratch m_Scratch;
};

// The fitted face model copied into the mesh: the whole-face areas.
class FaceGenerator final : public mk::MeshGenerator
{
public:
    FaceGenerator(const mk::TrackerSource& tracker) : MeshGenerator(tracker, s_Text), m_Text(s_Text) {}
    static inline const std::string s_Text = Pairs(468);
    void Update() override
    {
        if (!GetTracker().IsTrackOk())
            return;
        const mk::FaceModel& face = GetFaceModel();
        Vertices().resize(size_t(face.vertexNumber));
        for (size_t i = 0; i < Vertices().size(); ++i)
            Vertices()[i] = {face.vertices[3 * i], face.vertices[3 * i + 1], face.vertices[3 * i + 2]};
        Triangles().assign(face.triangles.begin(), face.triangles.end());
        SetVerticesPresent();
    }
    std::string_view GetTexCoordsString() const override { return m_Text; }

private:
    std::string m_Text;
};

class CopyingMesh final : public mk::MeshSink
{
public:
    void SetVertices(std::span<const mk::Vec3> v) override { m_Vertices.assign(v.begin(), v.end()); }
    void SetTriangles(std::span<const int32_t> t) override { m_Triangles.assign(t.begin(), t.end()); }
    void SetUv(std::span<const mk::Vec2> u) override { m_Uv.assign(u.begin(), u.end()); }
    void RecalculateNormals() override { benchmark::DoNotOptimize(m_Vertices.data()); }
    void RecalculateBounds() override { benchmark::DoNotOptimize(m_Triangles.data()); }
    void GetVertices(std::vector<mk::Vec3>& result) const override { result = m_Vertices; }

private:
    std::vector<mk::Vec3> m_Vertices;
    std::vector<int32_t> m_Triangles;
    std::vector<mk::Vec2> m_Uv;
};

struct Meshes final : mk::MeshFactory
{
    std::unique_ptr<mk::MeshSink> CreateMesh() override { return std::make_unique<CopyingMesh>(); }
};
struct Log final : mk::GeneratorLog
{
    void LogError(std::string_view) override {}
};

void SetCreators(mk::MeshGeneratorManager& manager, bool reuse)
{
    const int32_t group = 2;
    manager.SetCreator(mk::meshtype::kLips, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, group, 10, 4, reuse); });
    manager.SetCreator(mk::meshtype::kFace, [](const mk::TrackerSource& t) { return std::make_unique<FaceGenerator>(t); });
    manager.SetCreator(mk::meshtype::kEyeShadow, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 3, 8, 3, reuse); });
    manager.SetCreator(mk::meshtype::kEyeliner, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 12, 8, 4, reuse); });
    manager.SetCreator(mk::meshtype::kMascara, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 12, 6, 5, reuse); });
    manager.SetCreator(mk::meshtype::kEyebrows1, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 4, 5, 4, reuse); });
    manager.SetCreator(mk::meshtype::kEyebrows2, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 4, 5, 5, reuse); });
    manager.SetCreator(mk::meshtype::kEyebrows3, [=](const mk::TrackerSource& t) { return std::make_unique<StripGenerator>(t, 14, 5, 3, reuse); });
}

void RunFrames(benchmark::State& state, bool reuse)
{
    Tracker tracker;
    Meshes meshes;
    Log log;
    mk::MeshGeneratorManager manager(tracker, meshes, log);
    SetCreators(manager, reuse);
    for (std::string_view feature : {"lipstick", "foundation", "eyeshadow", "eyeliner", "mascara", "eyebrows",
                                     "eyebrows_bold", "eyebrows_fine"})
        manager.GetMesh(feature);
    manager.LateUpdate(); // the first frame grows every list
    const long before = g_Allocations.load();
    long frames = 0;
    for (auto _ : state)
    {
        tracker.phase += 1e-6f;
        manager.LateUpdate();
        ++frames;
    }
    state.counters["generators"] = double(manager.GetGeneratorCount());
    state.counters["allocsPerFrame"] = double(g_Allocations.load() - before) / double(frames ? frames : 1);
}

void BM_AllGeneratorsFrame(benchmark::State& state) { RunFrames(state, true); }
void BM_AllGeneratorsFrameFreshLists(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_AllGeneratorsFrame);
BENCHMARK(BM_AllGeneratorsFrameFreshLists);

// A scene's late update with three mesh components per element (the colour
// mesh and two mask meshes) for every area: all components over one shared
// manager, each asking it to run what has not run for this tracker update,
// against the peer where every component has a manager of its own and runs
// its element's generator itself. Both leave every component showing this
// frame's mesh of its area.
constexpr std::string_view kSceneFeatures[] = {"lipstick", "foundation", "eyeshadow", "eyeliner", "mascara", "eyebrows", "eyebrows_bold",
                                               "eyebrows_fine"};
constexpr int kMeshesPerElement = 3;

void BM_SceneFrameSharedManager(benchmark::State& state)
{
    Tracker tracker;
    Meshes meshes;
    Log log;
    mk::MeshGeneratorManager manager(tracker, meshes, log);
    SetCreators(manager, true);
    std::vector<mk::MeshSink*> shown;
    for (std::string_view feature : kSceneFeatures)
        for (int i = 0; i < kMeshesPerElement; ++i)
            shown.push_back(manager.GetMesh(feature));
    uint64_t update = 1;
    manager.LateUpdateOnce(update);
    for (auto _ : state)
    {
        tracker.phase += 1e-6f;
        ++update;
        for (mk::MeshSink* mesh : shown)
        {
            benchmark::DoNotOptimize(mesh);
            manager.LateUpdateOnce(update);
        }
    }
    state.counters["components"] = double(shown.size());
    state.counters["runsPerFrame"] = double(manager.GetRunCount() - manager.GetGeneratorCount()) / double(state.iterations());
}

void BM_SceneFrameManagerPerComponent(benchmark::State& state)
{
    Tracker tracker;
    Meshes meshes;
    Log log;
    std::vector<std::unique_ptr<mk::MeshGeneratorManager>> managers;
    for (std::string_view feature : kSceneFeatures)
        for (int i = 0; i < kMeshesPerElement; ++i)
        {
            managers.push_back(std::make_unique<mk::MeshGeneratorManager>(tracker, meshes, log));
            SetCreators(*managers.back(), true);
            managers.back()->GetMesh(feature);
            managers.back()->LateUpdate();
        }
    for (auto _ : state)
    {
        tracker.phase += 1e-6f;
        for (auto& manager : managers)
            manager->LateUpdate();
    }
    state.counters["components"] = double(managers.size());
    state.counters["runsPerFrame"] = double(managers.size());
}
BENCHMARK(BM_SceneFrameSharedManager);
BENCHMARK(BM_SceneFrameManagerPerComponent);

// What the engine mesh under each of the frame's eight makeup meshes pays for
// its collision data: every write the manager makes tells it (vertices, uv
// and normals once, indices twice: the index setter and the channel change),
// out of line as the mesh calls it. Compare with BM_AllGeneratorsFrame.
constexpr int kMakeupMeshes = 8;
constexpr int kCollisionCallsPerMesh = 5;

[[gnu::noinline]] void TellCollision(CollisionMeshData& data)
{
    data.VertexDataHasChanged();
    benchmark::ClobberMemory();
}

// Hands out a shape so the data has one to mark (the worst case; in this
// library no physics module exists and no mesh has a shape).
class ShapePhysics final : public IPhysics
{
public:
    void* CreateMeshShape(Mesh&, int, int, const Matrix4x4f&, bool) override { return &m_Shape; }
    void ReleaseShapeForUsage16(void*) override {}
    void ReleaseShapeForUsage8(void*) override {}

private:
    int m_Shape = 0;
};

void RunCollisionFrames(benchmark::State& state, bool withShapes)
{
    ShapePhysics physics;
    IPhysics* saved = GetIPhysics();
    SetIPhysics(&physics);
    {
        CollisionMeshData meshes[kMakeupMeshes];
        if (withShapes)
        {
            // The stand-in never reads the mesh it is given.
            alignas(16) unsigned char noMesh[16] = {};
            for (CollisionMeshData& data : meshes)
                data.AwakeFromLoadThreaded(*reinterpret_cast<Mesh*>(noMesh), CollisionMeshData::kUsageShape16);
        }
        const long before = g_Allocations.load();
        long frames = 0;
        for (auto _ : state)
        {
            for (CollisionMeshData& data : meshes)
                for (int call = 0; call < kCollisionCallsPerMesh; ++call)
                    TellCollision(data);
            ++frames;
        }
        state.counters["allocsPerFrame"] = double(g_Allocations.load() - before) / double(frames ? frames : 1);
        state.counters["outOfDate"] = meshes[0].IsOutOfDate() ? 1.0 : 0.0;
    }
    SetIPhysics(saved);
}

void BM_CollisionDataFrame(benchmark::State& state) { RunCollisionFrames(state, false); }
void BM_CollisionDataFrameWithShapes(benchmark::State& state) { RunCollisionFrames(state, true); }
BENCHMARK(BM_CollisionDataFrame);
BENCHMARK(BM_CollisionDataFrameWithShapes);
} // namespace GeneratorFrameBenchmarks
