#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Platform/GIKit/Tests/GIKitTestSupport.h"
#include "Platform/GIKit/UpdateManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace GIKitSolverTestsFile
{
    using namespace Enlighten;
    using gikit_sample::kEdge;

    // The sample system added to a manager of two worker threads, with its
    // irradiance texture in memory.
    struct SampleScene
    {
        explicit SampleScene(int format = kOutputFormatRGBA8)
            : group(new gikit_test::ThreadGroup(2)), manager(Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(group, format)))
        {
            texture = new gikit_test::MemoryTexture(kEdge, kEdge);
            IGpuTexture* textures[kOutputTextureTypeCount] = {texture, nullptr, nullptr};
            system = manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, &data.albedo, &data.visibility);
            solution = manager->AllocateSystemSolutionSpace(&data.core, textures);
            EXPECT_TRUE(manager->EnqueueAddSystem(system, solution));
            manager->EnqueueSetWorkerProperties(gikit_test::Unscaled());
        }
        ~SampleScene() { manager->Release(); }

        gikit_sample::SystemData data;
        gikit_test::ThreadGroup* group;
        MultithreadCpuUpdateManager* manager;
        gikit_test::MemoryTexture* texture = nullptr;
        BaseSystem* system = nullptr;
        SolutionSpace* solution = nullptr;
    };

    PointLight RedLightAt(float x, float y, float z)
    {
        PointLight l{};
        l.guid = Geo::GeoGuid::Create(7, 7);
        l.position[0] = x;
        l.position[1] = y;
        l.position[2] = z;
        l.colour[0] = 4.0f;
        l.range = 100.0f;
        return l;
    }

    TEST(GIKitSolver, ARedLightBesideAWhiteSurfaceTurnsTheTexelsFacingItRed)
    {
        SampleScene scene;
        // Beside the surface on its +X side, level with the second row.
        scene.manager->EnqueueUpdateLight(RedLightAt(5.0f, 1.0f, 0.0f));
        scene.manager->Update();

        ASSERT_GE(scene.texture->commits, 1);
        for (int y = 0; y < kEdge; ++y)
            for (int x = 0; x < kEdge; ++x)
            {
                const uint8_t* t = scene.texture->Texel(x, y);
                const bool charted = !(y == 3 && x >= 2);
                SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
                EXPECT_EQ(0, t[1]);
                EXPECT_EQ(0, t[2]);
                EXPECT_EQ(charted ? 255 : 0, t[3]);
                // Points facing +X see the light; the ones facing away stay
                // black.
                if (gikit_sample::FacesPlusX(x))
                    EXPECT_GT(t[0], 0);
                else
                    EXPECT_EQ(0, t[0]);
            }
        // Nearer is brighter: inverse-square falloff.
        EXPECT_GT(scene.texture->Texel(1, 1)[0], scene.texture->Texel(0, 1)[0]);
        EXPECT_GT(scene.texture->Texel(1, 1)[0], scene.texture->Texel(1, 3)[0]);
    }

    TEST(GIKitSolver, OutputIsDirectLightTimesAlbedoPlusEnvironment)
    {
        SampleScene scene(kOutputFormatRGB9E5);
        // Half-grey albedo on every point; a directional light straight onto
        // the +X faces; a uniform sky.
        DirectionalLight sun{};
        sun.guid = Geo::GeoGuid::Create(1, 2);
        sun.direction[0] = -1.0f;
        sun.colour[0] = 1.0f;
        sun.colour[1] = 2.0f;
        sun.colour[2] = 0.0f;
        const std::vector<float> sky = gikit_test::UniformSky(8, 0.25f, 0.25f, 0.25f);
        const Geo::GeoGuid env = Geo::GeoGuid::Create(0, 8);
        // The albedo was read when the system was made: hand the new one over.
        std::vector<uint8_t> memory(CalcAlbedoBufferSize(&scene.data.workspace) + 16);
        void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
        AlbedoBuffer* albedo = CreateAlbedoBuffer(&scene.data.workspace, aligned);
        for (uint32_t i = 0; i < albedo->numPoints * 4; ++i)
            albedo->Values()[i] = 0.5f;
        scene.manager->EnqueueSetAlbedo(gikit_sample::SystemGuid(), albedo);
        scene.manager->EnqueueUpdateLight(sun);
        scene.manager->EnqueueUpdateEmissiveEnvironment(env, 8, sky.data());
        scene.manager->EnqueueSetEnvironment(gikit_sample::SystemGuid(), env);
        scene.manager->Update();

        uint32_t packed;
        float r, g, b;
        std::memcpy(&packed, scene.texture->Texel(0, 0), 4);
        UnpackRGB9E5(packed, r, g, b);
        // 0.5 * (1, 2, 0) + 0.25 of the sky, which a uniform sky gives every side.
        EXPECT_NEAR(0.75f, r, 0.01f);
        EXPECT_NEAR(1.25f, g, 0.01f);
        EXPECT_NEAR(0.25f, b, 0.01f);
        std::memcpy(&packed, scene.texture->Texel(3, 0), 4);
        UnpackRGB9E5(packed, r, g, b);
        EXPECT_NEAR(0.25f, r, 0.01f) << "a face turned away gets the sky alone";
        EXPECT_NEAR(0.25f, g, 0.01f);
    }

    TEST(GIKitSolver, AProbeInAUniformSkyGetsTheSkysHarmonics)
    {
        gikit_test::ThreadGroup* group = new gikit_test::ThreadGroup(3);
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(group));
        gikit_sample::ProbeSetData data;
        std::vector<float> output(gikit_sample::kProbes * 27, -1.0f);
        BaseProbeSet* set = manager->AllocateProbeSet(&data.core, data.positions, gikit_sample::kProbes, 9, output.data());
        ASSERT_NE(nullptr, set);
        ASSERT_TRUE(manager->EnqueueAddProbeSet(set));
        manager->EnqueueSetWorkerProperties(gikit_test::Unscaled());
        const Geo::GeoGuid env = Geo::GeoGuid::Create(0, 8);
        const float colour[3] = {0.2f, 0.4f, 0.6f};
        const std::vector<float> sky = gikit_test::UniformSky(8, colour[0], colour[1], colour[2]);
        manager->EnqueueUpdateEmissiveEnvironment(env, 8, sky.data());
        manager->EnqueueSetEnvironment(gikit_sample::ProbeSetGuid(), env);
        const int32_t before = set->GetUpdateMarker();
        manager->Update();

        // A constant radiance C projects onto the first basis function only:
        // C * Y00 * 4 pi = C * 2 sqrt(pi).
        const float k = 2.0f * std::sqrt(3.14159265f);
        for (int probe = 0; probe < gikit_sample::kProbes; ++probe)
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 9; ++i)
                    EXPECT_NEAR(i == 0 ? colour[c] * k : 0.0f, output[probe * 27 + c * 9 + i], 1e-4f)
                        << "probe " << probe << " channel " << c << " coefficient " << i;
        const int32_t after = manager->GetProbeSet(gikit_sample::ProbeSetGuid())->GetUpdateMarker();
        EXPECT_NE(before, after);
        // Nothing changed: the marker stays.
        manager->Update();
        EXPECT_EQ(after, set->GetUpdateMarker());
        manager->Release();
    }

    TEST(GIKitSolver, ALightAddsItsDirectionToTheProbesHarmonics)
    {
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr));
        gikit_sample::ProbeSetData data;
        std::vector<float> output(gikit_sample::kProbes * 27, 0.0f);
        ASSERT_TRUE(manager->EnqueueAddProbeSet(manager->AllocateProbeSet(&data.core, data.positions, 4, 9, output.data())));
        manager->EnqueueSetWorkerProperties(gikit_test::Unscaled());
        DirectionalLight down{};
        down.guid = Geo::GeoGuid::Create(5, 5);
        down.direction[1] = -1.0f;   // travels down: arrives from +Y
        down.colour[2] = 1.0f;
        manager->EnqueueUpdateLight(down);
        manager->Update();
        // Blue only: band 0 and the Y term of band 1 (0.488603 * y with y = 1).
        EXPECT_NEAR(0.282095f, output[18 + 0], 1e-5f);
        EXPECT_NEAR(0.488603f, output[18 + 1], 1e-5f);
        EXPECT_NEAR(0.0f, output[18 + 3], 1e-5f);
        EXPECT_NEAR(0.0f, output[0], 1e-6f);
        manager->Release();
    }

    TEST(GIKitSolver, UpdateCountersRunASystemThatManyTimesAndInputsWakeIt)
    {
        SampleScene scene;
        scene.manager->EnqueueSetAllUpdateCounters(2);
        scene.manager->Update();
        EXPECT_EQ(1, scene.system->GetUpdateCounter());
        scene.manager->Update();
        EXPECT_EQ(0, scene.system->GetUpdateCounter());
        ASSERT_NE(nullptr, scene.system->GetInputLightingBuffer());
        const int commits = scene.texture->commits;
        scene.manager->Update();
        EXPECT_EQ(commits, scene.texture->commits) << "a system with nothing due is not solved";
        // A new light wakes it for one update.
        scene.manager->EnqueueUpdateLight(RedLightAt(5, 1, 0));
        scene.manager->FlushCommands();
        EXPECT_EQ(1, scene.system->GetUpdateCounter());
        scene.manager->Update();
        EXPECT_EQ(0, scene.system->GetUpdateCounter());
        EXPECT_FALSE(scene.system->GetInputLightingBuffer()->IsStatic()) << "its light just changed";
        EXPECT_GT(scene.texture->commits, commits);
        EXPECT_TRUE(scene.solution->IsReadyForRendering());
        EXPECT_FALSE(scene.solution->AnyTextureUpdatesPending());
        // Solved again with the same light: static input, no new upload.
        scene.manager->EnqueueSetAllUpdateCounters(-1);
        const int lit = scene.texture->commits;
        scene.manager->Update();
        EXPECT_TRUE(scene.system->GetInputLightingBuffer()->IsStatic());
        EXPECT_EQ(lit, scene.texture->commits) << "an unchanged output is not uploaded again";
        EXPECT_EQ(-1, scene.system->GetUpdateCounter());
    }

    TEST(GIKitSolver, AnUpdaterRefusingTheFormatGetsNothingWritten)
    {
        gikit_sample::SystemData data;
        MultithreadCpuUpdateManager* manager =
            Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr, kOutputFormatRGB9E5));
        auto* texture = new gikit_test::MemoryTexture(kEdge, kEdge, nullptr, false);
        IGpuTexture* textures[kOutputTextureTypeCount] = {texture, nullptr, nullptr};
        BaseSystem* system = manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, nullptr, nullptr);
        ASSERT_TRUE(manager->EnqueueAddSystem(system, manager->AllocateSystemSolutionSpace(&data.core, textures)));
        manager->Update();
        EXPECT_EQ(0, texture->commits);
        EXPECT_EQ(0xEE, texture->Texel(0, 0)[0]);
        manager->Release();
    }

    TEST(GIKitSolver, Rgb9e5KeepsValuesAcrossItsRange)
    {
        const float cases[][3] = {{0, 0, 0}, {1, 0.5f, 0.25f}, {100, 3, 0.001f}, {65000, 1, 0}, {0.01f, 0.02f, 0.03f}};
        for (const auto& c : cases)
        {
            float r, g, b;
            UnpackRGB9E5(PackRGB9E5(c[0], c[1], c[2]), r, g, b);
            const float m = std::max(c[0], std::max(c[1], c[2]));
            const float tolerance = m / 256.0f + 1e-6f;
            EXPECT_NEAR(c[0], r, tolerance);
            EXPECT_NEAR(c[1], g, tolerance);
            EXPECT_NEAR(c[2], b, tolerance);
        }
        float r, g, b;
        UnpackRGB9E5(PackRGB9E5(-5.0f, NAN, 1e30f), r, g, b);
        EXPECT_EQ(0.0f, r);
        EXPECT_EQ(0.0f, g);
        EXPECT_GT(b, 60000.0f);
    }

    TEST(GIKitSolver, MismatchedDataMakesNoSystem)
    {
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr));
        gikit_sample::SystemData data;
        EXPECT_EQ(nullptr, manager->AllocateSystem(gikit_sample::SystemGuid(), nullptr, &data.core, nullptr, nullptr));
        data.core.m_TexelToPoint[5] = gikit_sample::kPoints;   // a point the workspace lacks
        EXPECT_EQ(nullptr, manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, nullptr, nullptr));
        data.core.m_TexelToPoint[5] = 5;
        data.visibility.m_Visibility.pop_back();
        EXPECT_EQ(nullptr, manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, nullptr, &data.visibility));
        gikit_sample::ProbeSetData probes;
        float out[27 * 4];
        EXPECT_EQ(nullptr, manager->AllocateProbeSet(&probes.core, probes.positions, 3, 9, out)) << "count differs from the core";
        EXPECT_EQ(nullptr, manager->AllocateProbeSet(&probes.core, probes.positions, 4, 4, out)) << "only order 9";
        EXPECT_EQ(nullptr, manager->AllocateProbeSet(&probes.core, probes.positions, 4, 9, nullptr));
        manager->Release();
    }
}
