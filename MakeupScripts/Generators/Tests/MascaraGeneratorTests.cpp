#include "MakeupScripts/Generators/MascaraGenerator.h"
#include "MakeupScripts/Generators/MeshGeneratorManager.h"
#include "MakeupScripts/Generators/EyeShadowGenerator.h"
#include "MakeupScripts/Generators/EyelinerMeshGenerator.h"
#include "MakeupScripts/Generators/Tests/EyeGeneratorFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace MascaraGeneratorTestsFile
{

namespace MascaraGeneratorTests
{
namespace mk = tavrin::makeup;
using mk::testing::FakeTracker;

constexpr float kPi = 3.1415927f;

float Distance(mk::Vec3 a, mk::Vec3 b) { return std::sqrt(mk::Dot(a - b, a - b)); }

std::vector<mk::Vec3> Copy(std::span<const mk::Vec3> v) { return {v.begin(), v.end()}; }

TEST(CurvedMascaraGenerator, TriangleListJoinsRowsWithinEachBlockOnly)
{
    FakeTracker tracker;
    mk::CurvedMascaraGenerator generator(tracker);
    const auto t = generator.GetTriangles();
    ASSERT_EQ(t.size(), 1440u);
    EXPECT_EQ((std::vector<int32_t>(t.begin(), t.begin() + 6)), (std::vector<int32_t>{0, 13, 1, 1, 13, 14}));
    EXPECT_EQ((std::vector<int32_t>(t.end() - 6, t.end())), (std::vector<int32_t>{297, 310, 298, 298, 310, 311}));
    EXPECT_EQ(*std::max_element(t.begin(), t.end()), 311);
    for (size_t i = 0; i < t.size(); i += 3)
    {
        const int32_t lo = std::min({t[i], t[i + 1], t[i + 2]}), hi = std::max({t[i], t[i + 1], t[i + 2]});
        EXPECT_EQ(lo / 78, hi / 78) << "triangle " << i / 3 << " crosses a block";
    }
    EXPECT_EQ(generator.GetTexCoords().size(), 312u);
}

TEST(CurvedMascaraGenerator, BlinkRatioTable)
{
    const mk::Vec3 c1{0, 0, 0}, c2{1, 0, 0}, m1{0.5f, 0, 0};
    struct Case
    {
        float opening, width, ratio;
    } cases[] = {{0.2f, 1.0f, 0.5f}, {0.5f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.3f, 0.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(mk::CurvedMascaraGenerator::BlinkRatio(c1, c1 + (c2 - c1) * c.width, m1,
                                                               m1 + mk::Vec3{0, c.opening, 0}),
                        c.ratio)
            << c.opening << " " << c.width;
}

TEST(CurvedMascaraGenerator, RootsAndLashLengthsFromTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::CurvedMascaraGenerator generator(tracker);
    generator.Update();
    ASSERT_TRUE(generator.GetConfig());
    const auto v = generator.GetVertices();
    ASSERT_EQ(v.size(), 312u);
    const mk::CurvedMascaraConfig defaults;

    // Line 0 (left upper, outer to inner): roots 0, 3, 6, 9, 12 are the
    // tracked points moved right by 0.001 and up by 0, 2o, 4o, 2o, o.
    const float o = defaults.topOffset;
    const std::pair<int, int> line0[] = {{3, 7}, {12, 5}, {3, 1}, {12, 9}, {3, 11}};
    const float rise[] = {(-o) + o, o + o, 3.0f * o + o, o + o, o};
    for (int p = 0; p < 5; ++p)
    {
        const mk::Vec3 tracked = mk::testing::FacePoint(tracker, line0[p].first, line0[p].second);
        EXPECT_FLOAT_EQ(v[size_t(3 * p)].x, tracked.x + 0.001f) << p;
        EXPECT_NEAR(v[size_t(3 * p)].y, tracked.y + rise[p], 1e-8f) << p;
        EXPECT_FLOAT_EQ(v[size_t(3 * p)].z, tracked.z) << p;
    }
    // Line 3 (right lower, outer to inner) starts at the right outer corner
    // moved left by 0.001; the lower offset is 0.
    const mk::Vec3 rightOuter = mk::testing::FacePoint(tracker, 3, 12);
    EXPECT_FLOAT_EQ(v[234].x, rightOuter.x - 0.001f);
    EXPECT_FLOAT_EQ(v[234].y, rightOuter.y);

    // Each lash is a circle arc through its root; row e lies 2 r sin(e curlStep / 2)
    // from the root, r = 0.323 eyeWidth at an upper outer corner, 0.2584 at
    // a lower one, 0.108 at an upper inner one.
    const float curlStep = (kPi * 0.7f) / 5.0f;
    auto expectChords = [&](int block, int root, float fraction) {
        const mk::Vec3 base = v[size_t(78 * block + root)];
        const float eyeWidth = Distance(v[size_t(78 * block)], v[size_t(78 * block + 12)]);
        for (int e = 1; e <= 5; ++e)
        {
            const float chord = Distance(v[size_t(78 * block + 13 * e + root)], base);
            EXPECT_NEAR(chord, 2.0f * fraction * eyeWidth * std::sin(float(e) * curlStep / 2.0f), 2e-7f)
                << "block " << block << " root " << root << " row " << e;
        }
    };
    expectChords(0, 0, 0.323f);   // left upper, root 0 = outer corner
    expectChords(0, 12, 0.108f);  // its inner corner
    expectChords(1, 12, 0.2584f); // left lower ends at the outer corner
    expectChords(2, 12, 0.323f);  // right upper ends at the outer corner
    expectChords(3, 0, 0.2584f);  // right lower starts at the outer corner
    // Upper lashes rise, lower lashes hang.
    EXPECT_GT(v[13 * 5 + 6].y, v[6].y);
    EXPECT_LT(v[78 + 13 * 5 + 6].y, v[78 + 6].y);
}

TEST(CurvedMascaraGenerator, TheEyesAreMirrorImages)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    // The vertical lid offsets go by position along a line, and the lines of
    // the two eyes run in opposite directions, so only lines without a
    // vertical offset are exact mirror images.
    auto config = std::make_shared<mk::CurvedMascaraConfig>();
    config->topOffset = 0.0f;
    mk::CurvedMascaraGenerator generator(tracker, [config] { return config; });
    generator.Update();
    const auto v = generator.GetVertices();
    // Left upper (block 0) runs outer to inner, right upper (block 2) inner
    // to outer; left lower (1) inner to outer, right lower (3) outer to inner.
    for (const auto& [left, right] : {std::pair{0, 2}, std::pair{1, 3}})
        for (int e = 0; e < 6; ++e)
            for (int i = 0; i < 13; ++i)
            {
                const mk::Vec3 l = v[size_t(78 * left + 13 * e + i)], r = v[size_t(78 * right + 13 * e + 12 - i)];
                EXPECT_NEAR(r.x, -l.x, 2e-7f) << left << " " << e << " " << i;
                EXPECT_NEAR(r.y, l.y, 2e-7f) << left << " " << e << " " << i;
                EXPECT_NEAR(r.z, l.z, 2e-7f) << left << " " << e << " " << i;
            }
}

TEST(CurvedMascaraGenerator, ClosedLidsTurnTheUpperLashesByTheBlinkRotation)
{
    auto lashes = [](float upper, float lower, float blinkRotation) {
        FakeTracker tracker;
        mk::testing::SetEyeFace(tracker, upper, lower);
        auto config = std::make_shared<mk::CurvedMascaraConfig>();
        config->blinkRotation = blinkRotation;
        mk::CurvedMascaraGenerator generator(tracker, [config] { return config; });
        generator.Update();
        return Copy(generator.GetVertices());
    };
    // Closed: the upper lashes turn, the roots and the lower lashes do not.
    const auto still = lashes(0.0f, 0.0f, 0.0f), turned = lashes(0.0f, 0.0f, 0.5f);
    for (int block = 0; block < 4; ++block)
        for (int e = 0; e < 6; ++e)
        {
            const bool moves = e > 0 && block % 2 == 0;
            const size_t k = size_t(78 * block + 13 * e + 6);
            EXPECT_EQ(Distance(still[k], turned[k]) > 1e-5f, moves) << block << " " << e;
        }
    // An open eye (opening above 0.4 of its width: ratio 1) is not turned.
    const auto open = lashes(0.012f, -0.012f, 0.0f), openTurned = lashes(0.012f, -0.012f, 0.5f);
    EXPECT_EQ(open, openTurned);
}

TEST(CurvedMascaraGenerator, TheConfigurationIsLookedUpOnceAndReadEveryFrame)
{
    FakeTracker tracker;
    int lookups = 0;
    auto config = std::make_shared<mk::CurvedMascaraConfig>();
    mk::CurvedMascaraGenerator generator(tracker, [&] {
        ++lookups;
        return config;
    });
    EXPECT_FALSE(generator.GetConfig());
    generator.Update(); // untracked: the lookup still happens
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(generator.GetConfig(), config);
    EXPECT_FALSE(generator.HasVertices());

    mk::testing::SetEyeFace(tracker);
    generator.Update();
    const auto before = Copy(generator.GetVertices());
    config->curl = 0.3f;
    generator.Update();
    EXPECT_EQ(lookups, 1);
    EXPECT_NE(Copy(generator.GetVertices()), before);
    // Roots do not depend on the curl.
    EXPECT_EQ(generator.GetVertices()[5], before[5]);

    // No configuration in the scene: the defaults.
    mk::CurvedMascaraGenerator fallback(tracker, [] { return std::shared_ptr<mk::CurvedMascaraConfig>(); });
    fallback.Update();
    ASSERT_TRUE(fallback.GetConfig());
    EXPECT_EQ(fallback.GetConfig()->curl, 0.7f);
    EXPECT_EQ(fallback.GetConfig()->magnitudeEnd, 0.323f);
}

TEST(CurvedMascaraGenerator, AnEmptyPointResultKeepsTheLastGoodMesh)
{
    mk::testing::EmptyingSource source;
    mk::testing::SetEyeFace(source.inner);
    mk::CurvedMascaraGenerator generator(source);
    generator.Update();
    const auto good = Copy(generator.GetVertices());
    ASSERT_EQ(good.size(), 312u);
    source.empty = true;
    generator.Update();
    EXPECT_EQ(Copy(generator.GetVertices()), good);
}

TEST(CurvedMascaraGenerator, CoincidingCornersGiveLashesOfNoLength)
{
    FakeTracker tracker;
    for (const auto& [g, i] : mk::CurvedMascaraGenerator::kIndices)
        tracker.points[{g, i}] = mk::Vec3{0.01f, 0.0f, 0.0f};
    tracker.trackOk = true;
    mk::CurvedMascaraConfig flat;
    flat.topOffset = 0.0f;
    mk::CurvedMascaraGenerator generator(tracker, [&] { return std::make_shared<mk::CurvedMascaraConfig>(flat); });
    generator.Update();
    const auto v = generator.GetVertices();
    ASSERT_EQ(v.size(), 312u);
    for (int block = 0; block < 4; ++block)
        for (int e = 1; e < 6; ++e)
            EXPECT_EQ(v[size_t(78 * block + 13 * e + 4)], v[size_t(78 * block + 4)]);
}

// The manager's creator hook makes the three eye generators by mesh type.
struct NullMesh final : mk::MeshSink
{
    size_t vertices = 0, triangles = 0, uv = 0;
    void SetVertices(std::span<const mk::Vec3> v) override { vertices = v.size(); }
    void SetTriangles(std::span<const int32_t> t) override { triangles = t.size(); }
    void SetUv(std::span<const mk::Vec2> u) override { uv = u.size(); }
    void RecalculateNormals() override {}
    void RecalculateBounds() override {}
    void GetVertices(std::vector<mk::Vec3>& result) const override { result.clear(); }
};
struct Meshes final : mk::MeshFactory
{
    std::vector<NullMesh*> made;
    std::unique_ptr<mk::MeshSink> CreateMesh() override
    {
        auto mesh = std::make_unique<NullMesh>();
        made.push_back(mesh.get());
        return mesh;
    }
};
struct Log final : mk::GeneratorLog
{
    std::vector<std::string> lines;
    void LogError(std::string_view m) override { lines.emplace_back(m); }
};

TEST(EyeGeneratorRegistration, TheManagerBuildsTheEyeMeshesThroughTheCreatorHook)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    Meshes meshes;
    Log log;
    mk::MeshGeneratorManager manager(tracker, meshes, log);
    mk::RegisterEyeShadowGenerator(manager);
    mk::RegisterEyelinerGenerator(manager);
    auto config = std::make_shared<mk::CurvedMascaraConfig>();
    mk::RegisterMascaraGenerator(manager, [config] { return config; });

    auto* shadow = dynamic_cast<mk::EyeShadowGenerator*>(manager.CreateGenerator(mk::meshtype::kEyeShadow));
    auto* liner = dynamic_cast<mk::EyelinerMeshGenerator*>(manager.CreateGenerator(mk::meshtype::kEyeliner));
    auto* mascara = dynamic_cast<mk::CurvedMascaraGenerator*>(manager.CreateGenerator(mk::meshtype::kMascara));
    ASSERT_TRUE(shadow && liner && mascara);
    manager.LateUpdate();
    EXPECT_EQ(mascara->GetConfig(), config);
    ASSERT_EQ(meshes.made.size(), 3u);
    const size_t expected[3][3] = {{126, 480, 126}, {204, 576, 204}, {312, 1440, 312}};
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(meshes.made[k]->vertices, expected[k][0]) << k;
        EXPECT_EQ(meshes.made[k]->triangles, expected[k][1]) << k;
        EXPECT_EQ(meshes.made[k]->uv, expected[k][2]) << k;
    }
    EXPECT_TRUE(log.lines.empty());
}

// Selected vertices of the synthetic face, dumped once from this generator
// after the hand-derived checks above passed; any change of the geometry
// shows here.
TEST(CurvedMascaraGenerator, GoldenVerticesOfTheSyntheticFace)
{
    FakeTracker tracker;
    mk::testing::SetEyeFace(tracker);
    mk::CurvedMascaraGenerator generator(tracker);
    generator.Update();
    const auto v = generator.GetVertices();
    const mk::testing::GoldenVertex golden[] = {
        {20, {0.0389920659f, 0.00440490292f, 0.0162832569f}},
        {65, {0.076281786f, 0.0168372113f, -0.00246873032f}},
        {77, {0.0151549298f, 0.0011279321f, 0.0149120046f}},
        {143, {0.0167091731f, -0.00291882665f, 0.0134434579f}},
        {155, {0.0713129044f, -0.0142925764f, -0.000665324274f}},
        {221, {-0.0151563585f, 0.00152755878f, 0.0149108041f}},
        {233, {-0.0762780458f, 0.0164332185f, -0.00246715127f}},
        {299, {-0.0713129044f, -0.0142925773f, -0.000665323809f}},
        {311, {-0.0167091731f, -0.00291882665f, 0.0134434579f}},
    };
    mk::testing::ExpectGoldenVertices(std::span<const mk::Vec3>(v.data(), v.size()), golden);
}
} // namespace MascaraGeneratorTests
} // namespace MascaraGeneratorTestsFile
