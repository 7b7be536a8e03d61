#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace EnlightenRuntimeManagerTestsFile
{
    using Experimental::GlobalIllumination::LightDataGI;
    using gitest::HashOf;

    // Lightmap settings of the test's own in force, realtime lightmaps on.
    class ScopedRealtimeSettings
    {
    public:
        ScopedRealtimeSettings()
        {
            EnsureObjectSystemInitialized();
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
        }
        ~ScopedRealtimeSettings()
        {
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        LightmapSettings& Get() { return *m_Settings; }

    private:
        LightmapSettings* m_Settings;
        Object* m_Previous;
    };

    // The sample system and probe set written under their hashes into a
    // GI folder, then read back through the engine's file path and stream.
    class GIFolder
    {
    public:
        GIFolder()
        {
            const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
            Put(kSystem, GetSolverFileExtension(kGIExtInputWorkspace), files.inputWorkspace);
            Put(kSystem, GetSolverFileExtension(kGIExtSystemCore), files.core);
            Put(kSystem, kGIExtVisibility, files.visibility);
            Put(kSystem, kGIExtAlbedoWorkspace, files.albedo);
            Put(kProbes, GetSolverFileExtension(kGIExtProbeSetCore), gikit_sample::WriteProbeSetCore());
            Put(kProbes, kGIExtProbePositions, gikit_sample::WriteProbePositions());
        }

        template<class T, class Reader>
        T* Read(const Hash128& hash, const core::string& ext, Reader reader)
        {
            FileAccessor file;
            if (!OpenFileForReading(file, m_Folder.Root().c_str(), GetRelativeHashFilePath(hash, ext), false))
                return nullptr;
            T* result;
            {
                ZeltoGeoStream stream(file);
                result = reader(stream);
            }
            file.Close();
            return result;
        }

        SystemCoreData LoadSystem()
        {
            SystemCoreData d;
            d.inputWorkspace = Read<Enlighten::InputWorkspace>(kSystem, GetSolverFileExtension(kGIExtInputWorkspace),
                                                                 [](Geo::IGeoStream& s) { return Enlighten::ReadInputWorkspace(s); });
            d.radiosityCore = Read<Enlighten::RadSystemCore>(kSystem, GetSolverFileExtension(kGIExtSystemCore),
                                                               [](Geo::IGeoStream& s) { return Enlighten::ReadRadSystemCore(s); });
            d.visibility = Read<Enlighten::PrecomputedVisibilityData>(
                kSystem, kGIExtVisibility, [](Geo::IGeoStream& s) { return Enlighten::ReadPrecomputedVisibilityData(s); });
            d.albedoWorkspace = Read<Enlighten::ClusterAlbedoWorkspaceMaterialData>(
                kSystem, kGIExtAlbedoWorkspace, [](Geo::IGeoStream& s) { return Enlighten::ReadClusterAlbedoWorkspaceMaterialData(s); });
            d.hash = kSystem;
            return d;
        }

        ProbeSetData LoadProbes()
        {
            ProbeSetData d;
            d.probeSetCore = Read<Enlighten::RadProbeSetCore>(kProbes, GetSolverFileExtension(kGIExtProbeSetCore),
                                                                [](Geo::IGeoStream& s) { return Enlighten::ReadRadProbeSetCore(s); });
            d.positions = Read<ProbeSetPositions>(kProbes, kGIExtProbePositions, [](Geo::IGeoStream& s) {
                ProbeSetPositions* p = ProbeSetPositions::Create();
                if (!p->Load(s))
                {
                    ProbeSetPositions::Release(p);
                    return static_cast<ProbeSetPositions*>(nullptr);
                }
                return p;
            });
            d.hash = kProbes;
            return d;
        }

        const Hash128 kSystem = HashOf(0xA1, 0xB2);
        const Hash128 kProbes = HashOf(0xC3, 0xD4);

    private:
        void Put(const Hash128& hash, const core::string& ext, const std::vector<uint8_t>& bytes)
        {
            m_Folder.Write(GetRelativeHashFilePath(hash, ext).c_str(), bytes);
        }

        gitest::ScopedFileSystem m_FileSystem;
        gitest::TempFolder m_Folder;
    };

    LightDataGI RedPointLight(int id)
    {
        LightDataGI r;
        std::memset(&r, 0, sizeof(r));
        r.instanceID = id;
        r.type = 1;   // point
        r.indirectColor = {1.0f, 0.0f, 0.0f, 4.0f};
        r.orientation[3] = 1.0f;
        r.position[0] = 5.0f;
        r.position[1] = 1.0f;
        r.range = 100.0f;
        r.falloff = 1;   // inverse square, no range window
        return r;
    }

    // Removes the test's light from the shared scene lights again.
    struct ScopedSceneLight
    {
        explicit ScopedSceneLight(const LightDataGI& light) : record(light)
        {
            EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&record, 1);
        }
        ~ScopedSceneLight()
        {
            record.mode = 1;   // a mode the realtime instance drops
            EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&record, 1);
        }
        LightDataGI record;
    };

    TEST(EnlightenRuntimeManager, WithRealtimeLightmapsOffTheUpdateDoesNothing)
    {
        ScopedRealtimeSettings settings;
        EnlightenRuntimeManager manager;
        manager.Update();
        EXPECT_EQ(0u, manager.GetUpdateCount()) << "no update manager yet";
        manager.GetUpdateManager();
        settings.Get().GetWritableGISettings().m_EnableRealtimeLightmaps = false;
        manager.Update();
        EXPECT_EQ(0u, manager.GetUpdateCount()) << "realtime lightmaps off";
        settings.Get().GetWritableGISettings().m_EnableRealtimeLightmaps = true;
        manager.Update();
        EXPECT_EQ(1u, manager.GetUpdateCount());
        manager.BeginLoading();
        manager.Update();
        EXPECT_EQ(1u, manager.GetUpdateCount()) << "loading: stops after the convergence check";
    }

    TEST(EnlightenRuntimeManager, ASystemFromGIFilesIsLitByASceneLightOnTheWorkers)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        EnlightenRuntimeManager manager;
        manager.SetProcessorCount(4);
        RadiosityDataManager& data = manager.GetDataManager();
        data.AddSystemData(3, folder.LoadSystem());
        data.AddProbeSetData(3, folder.LoadProbes());
        data.AppendPending(3);
        ASSERT_NE(nullptr, data.GetSystemData(folder.kSystem));
        ASSERT_NE(nullptr, data.GetSystemData(folder.kSystem)->inputWorkspace);
        ASSERT_NE(nullptr, data.GetProbeSetData(folder.kProbes)->positions);

        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        ASSERT_NE(nullptr, kit);
        EXPECT_EQ(1, manager.GetThreadCountInUse()) << "the default tier asks for 0 % of the processors";
        EXPECT_TRUE(manager.HasSystem(folder.kSystem));
        EXPECT_TRUE(manager.HasProbeSet(folder.kProbes));
        EXPECT_EQ(folder.kSystem, manager.GetSystemHash(HashToGuid(folder.kSystem)));

        ScopedSceneLight light(RedPointLight(41));
        // A uniform sky of (0.1, 0.2, 0.3).
        dynamic_array<float> sky(kMemTempAlloc);
        for (int i = 0; i < 6 * 8 * 8; ++i)
            for (float v : {0.1f, 0.2f, 0.3f, 1.0f})
                sky.push_back(v);
        ASSERT_TRUE(manager.SetEnvironmentData(sky));
        dynamic_array<float> wrong(kMemTempAlloc);
        wrong.resize_initialized(10, 0.0f);
        EXPECT_FALSE(manager.SetEnvironmentData(wrong));

        manager.Update();
        EXPECT_EQ(1u, manager.GetUpdateCount());
        ASSERT_EQ(1u, manager.GetCurrentLights().size()) << "the scene light reached the kit";
        EXPECT_EQ(1u, manager.GetFalloffTables().size());
        EXPECT_TRUE(kit->IsWorking()) << "the kit's worker thread runs its commands";

        const Enlighten::BaseSystem* system = kit->GetSystem(HashToGuid(folder.kSystem));
        ASSERT_NE(nullptr, system);
        const Enlighten::SolutionSpace* out = system->GetSolutionSpace();
        ASSERT_NE(nullptr, out);
        const float* texel = out->GetIrradiance() + (1 * 4 + 1) * 4;   // (1, 1), facing the light
        EXPECT_GT(texel[0], 0.1f + 0.1f) << "red from the light on top of the sky";
        EXPECT_NEAR(0.2f, texel[1], 0.01f);
        EXPECT_NEAR(0.3f, texel[2], 0.01f);
        const float* away = out->GetIrradiance() + (1 * 4 + 3) * 4;     // (3, 1), facing away
        EXPECT_NEAR(0.1f, away[0], 0.01f) << "the sky alone";

        // The probes: the sky's harmonics plus the light's, published.
        const dynamic_array<SphericalHarmonicsL2>& probes = manager.GetRealtimeProbeCoefficients();
        ASSERT_EQ(4u, probes.size());
        const float k = 2.0f * std::sqrt(3.14159265f);
        EXPECT_NEAR(0.2f * k, probes[0].GetCoefficient(1, 0), 1e-3f);
        EXPECT_GT(probes[0].GetCoefficient(0, 0), 0.1f * k) << "the red light adds to band 0";
    }

    TEST(EnlightenRuntimeManager, SynchronousModeWithoutSystemsUpdatesTheKitOncePerFrame)
    {
        ScopedRealtimeSettings settings;
        EnlightenRuntimeManager manager;
        manager.GetUpdateManager();
        manager.SetSynchronousMode(true);
        manager.Update();
        EXPECT_EQ(1u, manager.GetUpdateCount());
        manager.Update();
        EXPECT_EQ(2u, manager.GetUpdateCount());
    }

    TEST(EnlightenRuntimeManager, SynchronousModeRunsTheKitUntilEverySystemIsDone)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        EnlightenRuntimeManager manager;
        manager.GetDataManager().AddSystemData(1, folder.LoadSystem());
        manager.GetDataManager().AppendPending(1);
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        manager.SetSynchronousMode(true);
        manager.Update();
        EXPECT_EQ(1u, manager.GetUpdateCount()) << "counters of 1 are done after one kit update";
        EXPECT_EQ(0, kit->GetSystem(HashToGuid(folder.kSystem))->GetUpdateCounter());
    }

    TEST(EnlightenRuntimeManager, AChangedLightmapsModeRebuildsTheUpdateManager)
    {
        ScopedRealtimeSettings settings;
        settings.Get().SetLightmapsMode(0);
        EnlightenRuntimeManager manager;
        Enlighten::MultithreadCpuUpdateManager* first = manager.GetUpdateManager();
        EXPECT_EQ(0, manager.GetLightmapsModeInUse());
        EXPECT_EQ(0, first->GetProperties().directionalOutput);
        EXPECT_FALSE(manager.DidUpdateManagerInputsChange());
        settings.Get().SetLightmapsMode(1);
        EXPECT_TRUE(manager.DidUpdateManagerInputsChange());
        manager.Update();
        EXPECT_EQ(1, manager.GetLightmapsModeInUse());
        EXPECT_EQ(1, manager.GetUpdateManager()->GetProperties().directionalOutput);
        EXPECT_EQ(2, manager.GetWorkerPropertiesRecord().mode);
        EXPECT_FLOAT_EQ(0.2f, manager.GetWorkerPropertiesRecord().convergence);
    }

    TEST(EnlightenRuntimeManager, RuntimeTextureHashesFollowTheirVersions)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        EnlightenRuntimeManager manager;
        manager.GetDataManager().AddSystemData(1, folder.LoadSystem());
        manager.GetDataManager().AppendPending(1);
        manager.GetUpdateManager();
        const Hash128 albedo = manager.GetRuntimeTextureHash(folder.kSystem, 1);
        const Hash128 output = manager.GetRuntimeTextureHash(folder.kSystem, 3);
        const Hash128 other = manager.GetRuntimeTextureHash(folder.kSystem, 5);
        settings.Get().GetWritableGISettings().m_MaterialUpdateBudget = 0;
        manager.UpdateAllMaterials();
        manager.Update();   // a budget of 0 still hands one over
        EXPECT_EQ(1, manager.GetAlbedoVersion());
        EXPECT_NE(albedo, manager.GetRuntimeTextureHash(folder.kSystem, 1));
        EXPECT_EQ(output, manager.GetRuntimeTextureHash(folder.kSystem, 3)) << "no output texture was uploaded";
        EXPECT_EQ(other, manager.GetRuntimeTextureHash(folder.kSystem, 5));
    }

    TEST(ComputeThreadCount, AtLeastOneWorkerAndAllAtMost)
    {
        const struct
        {
            int processors, usage, threads;
        } cases[] = {{6, 25, 1}, {6, 50, 3}, {6, 0, 1}, {1, 100, 1}, {8, 150, 8}, {8, -10, 1}, {4, 100, 4}};
        for (const auto& c : cases)
            EXPECT_EQ(c.threads, ComputeThreadCount(c.processors, c.usage)) << c.processors << " at " << c.usage << " %";
    }

    TEST(HLRTThreadGroup, RunsEveryProcessorOnItsWorkersAndShutsDownWakingThem)
    {
        struct Counter : Enlighten::IWorker
        {
            std::atomic<int> tasks{0};
            std::atomic<int> left{40};
            bool DoNextTask(int32_t) override
            {
                if (left.fetch_sub(1) <= 0)
                    return false;
                ++tasks;
                return true;
            }
        } counter;
        HLRTThreadGroup* group = HLRTThreadGroup::Create(3);
        group->Init();
        EXPECT_EQ(3u, group->GetStartedThreadCount());
        Enlighten::TaskProcessor processors[3] = {{&counter, nullptr, 0, 0}, {&counter, nullptr, 1, 0}, {&counter, nullptr, 2, 0}};
        group->Run(processors, "test");
        EXPECT_EQ(40, counter.tasks.load()) << "Run returned after every task";
        counter.left = 5;
        group->Run(processors, "test");
        EXPECT_EQ(45, counter.tasks.load());
        group->Shutdown();   // the workers wait on their start semaphores
        EXPECT_EQ(0u, group->GetStartedThreadCount());
        group->Release();
    }
}
