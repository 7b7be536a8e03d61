/*
 * Checks the realtime GI runtime manager without a graphics device, from the loading of a system's
 * data to the light that comes out. System data comes from files written into a temporary folder
 * or from in-memory samples, is queued under a number, is taken over when the update manager is
 * fetched or the runtime data synced, and is then driven by `Update`. Results are read from the
 * kit's solution space, the atlas textures or the probe coefficients. The lightmap settings in the
 * manager context and the static scene lights are shared between tests, so scope objects put both
 * back. Tests that need settings declare them before the manager, which is therefore destroyed
 * first.
 */
#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GI/Enlighten/ZeltoGeoStream.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"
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
            // The object system has to be up before the first `Produce`, since a test may be the
            // first in the process to create an object.
            EnsureObjectSystemInitialized();
            m_Settings = Object::Produce<LightmapSettings>();
            m_Settings->Reset();
            m_Settings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
            // The previous pointer has to be read before the next line replaces it; the destructor
            // has no other way to learn what was in force.
            m_Previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Settings);
        }
        ~ScopedRealtimeSettings()
        {
            // The old settings go back in before these are destroyed, so the context never points
            // at a destroyed object.
            SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        LightmapSettings& Get() { return *m_Settings; }
        // Places a system in atlas `atlas` (made on first use, size x size)
        // at (x, y) of the settings' scene mapping.
        void PlaceSystem(const Hash128& radiosityHash, const Hash128& inputHash, int atlas, int size, int x, int y)
        {
            EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
            // Makes every atlas up to the index asked for: index 2 on an empty mapping creates
            // atlases 0, 1 and 2, all of this size. An atlas that already exists keeps its size,
            // and `size` is then ignored.
            while (int(mapping.m_SystemAtlases.size()) <= atlas)
            {
                EnlightenSystemAtlasInformation a;
                a.atlasSize = size;
                a.atlasHash = HashOf(0xA7, 100 + mapping.m_SystemAtlases.size());
                // The number of systems so far is the index that the system pushed below will
                // take, so the first call gives 0. Systems of one atlas should be placed one after
                // another if they are to form an unbroken run from this index.
                a.firstSystemId = int32_t(mapping.m_Systems.size());
                mapping.m_SystemAtlases.push_back(a);
            }
            EnlightenSystemInformation info;
            info.atlasIndex = atlas;
            info.atlasOffsetX = x;
            info.atlasOffsetY = y;
            info.inputSystemHash = inputHash;
            info.radiositySystemHash = radiosityHash;
            mapping.m_Systems.push_back(info);
        }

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
            // `kSystem` and `kProbes` are declared further down but have in-class initialisers, so
            // they and the folder members are ready before this body runs.
            const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
            Put(kSystem, GetSolverFileExtension(kGIExtInputWorkspace), files.inputWorkspace);
            Put(kSystem, GetSolverFileExtension(kGIExtSystemCore), files.core);
            Put(kSystem, kGIExtVisibility, files.visibility);
            Put(kSystem, kGIExtAlbedoWorkspace, files.albedo);
            Put(kProbes, GetSolverFileExtension(kGIExtProbeSetCore), gikit_sample::WriteProbeSetCore());
            Put(kProbes, kGIExtProbePositions, gikit_sample::WriteProbePositions());
            Put(kSystem, kGIExtRGBXTexture, gikit_sample::WriteTexture());
            Put(kSystem, kGIExtChartMask, ChartMaskBytes());
        }

        // Copies every file of the sample system under another hash.
        void CopySystemTo(const Hash128& other)
        {
            // The bytes are the same as those under `kSystem`, so the two systems differ in their
            // hash alone. The probe set is not copied.
            const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
            Put(other, GetSolverFileExtension(kGIExtInputWorkspace), files.inputWorkspace);
            Put(other, GetSolverFileExtension(kGIExtSystemCore), files.core);
            Put(other, kGIExtVisibility, files.visibility);
            Put(other, kGIExtAlbedoWorkspace, files.albedo);
            Put(other, kGIExtRGBXTexture, gikit_sample::WriteTexture());
            Put(other, kGIExtChartMask, ChartMaskBytes());
        }
        void Remove(const Hash128& hash, const core::string& ext)
        {
            std::filesystem::remove(m_Folder.Path(GetRelativeHashFilePath(hash, ext).c_str()));
        }
        core::string Root() const { return m_Folder.Root().c_str(); }

        // A 4 x 4 mask: one chart, the two uncovered texels -1.
        static std::vector<uint8_t> ChartMaskBytes()
        {
            std::vector<int32_t> words = {4, 4};
            for (int i = 0; i < 16; ++i)
                words.push_back(i >= 14 ? -1 : 0);
            // Two size words and sixteen texel words make 18 words, so 72 bytes, copied in the
            // machine's own byte order. The last two words, indices 14 and 15, are the -1 ones.
            std::vector<uint8_t> out(words.size() * 4);
            std::memcpy(out.data(), words.data(), out.size());
            return out;
        }

        // Opens the file by hash and extension and returns whatever `reader` makes of its stream.
        // A file that can't be opened gives null and no test failure, so a test has to assert on
        // the parts it depends on.
        template<class T, class Reader>
        T* Read(const Hash128& hash, const core::string& ext, Reader reader)
        {
            FileAccessor file;
            if (!OpenFileForReading(file, m_Folder.Root().c_str(), GetRelativeHashFilePath(hash, ext), false))
                return nullptr;
            T* result;
            {
                // The inner scope ends the stream before the file it was built on is closed.
                ZeltoGeoStream stream(file);
                result = reader(stream);
            }
            file.Close();
            return result;
        }

        // Reads the four parts the solver works with and leaves the RGB texture and the chart mask
        // unread, although both files exist. A test that needs those has to go through the
        // manager's `LoadData`.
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
                    // The cast gives both returns of the lambda the same type; a bare nullptr
                    // would make the deduced return types differ and not compile. The object is
                    // released first, so a failed load leaks nothing.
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
        // Zeroes every field that is not set below, among them `mode`, which `ScopedSceneLight`
        // later changes to take the light out again.
        std::memset(&r, 0, sizeof(r));
        r.instanceID = id;
        r.type = 1;   // point
        r.indirectColor = {1.0f, 0.0f, 0.0f, 4.0f};
        r.orientation[3] = 1.0f;
        // The light stands at (5, 1, 0), well within its range of 100. The tests rely on this
        // place: system texel (1, 1) faces it and texel (3, 1) faces away.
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
            // The scene lights are static and outlive each manager, so a light left in them would
            // also light the tests that run later.
            EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&record, 1);
        }
        ~ScopedSceneLight()
        {
            // The record goes in again under the same `instanceID`, which is how it meets the
            // light added by the constructor. Changing the id in between would leave the first
            // light behind.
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
        // Creates the update manager, so that from here on the setting alone is what holds the
        // count at 0.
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
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 4, 0, 0);
        EnlightenRuntimeManager manager;
        // A fixed processor count keeps the thread check below independent of the machine: 0 % of
        // 4 is no thread, raised to the minimum of 1.
        manager.SetProcessorCount(4);
        RadiosityDataManager& data = manager.GetDataManager();
        data.AddSystemData(3, folder.LoadSystem());
        data.AddProbeSetData(3, folder.LoadProbes());
        // The same number, 3, ties the system, the probe set and this call together. Queuing comes
        // before `GetUpdateManager`, and once that has returned both are known to the kit.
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
        // Six faces of 8 x 8 texels with four floats each make 1536 floats, the size that
        // `SetEnvironmentData` accepts here.
        for (int i = 0; i < 6 * 8 * 8; ++i)
            for (float v : {0.1f, 0.2f, 0.3f, 1.0f})
                sky.push_back(v);
        ASSERT_TRUE(manager.SetEnvironmentData(sky));
        // An array of the wrong size is refused and must leave the accepted sky in force; the
        // green and blue values checked after the update would otherwise not match it.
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
        // The output has four floats per texel and rows of four texels, so texel (1, 1) starts at
        // float 20. Red must exceed the sky's 0.1 by more than another 0.1, while green and blue,
        // which the red light lacks, stay at the sky's 0.2 and 0.3.
        const float* texel = out->GetIrradiance() + (1 * 4 + 1) * 4;   // (1, 1), facing the light
        EXPECT_GT(texel[0], 0.1f + 0.1f) << "red from the light on top of the sky";
        EXPECT_NEAR(0.2f, texel[1], 0.01f);
        EXPECT_NEAR(0.3f, texel[2], 0.01f);
        const float* away = out->GetIrradiance() + (1 * 4 + 3) * 4;     // (3, 1), facing away
        EXPECT_NEAR(0.1f, away[0], 0.01f) << "the sky alone";

        // The probes: the sky's harmonics plus the light's, published.
        const dynamic_array<SphericalHarmonicsL2>& probes = manager.GetRealtimeProbeCoefficients();
        ASSERT_EQ(4u, probes.size());
        // A constant radiance c projects onto the band 0 harmonic as c times 4 pi / (2 sqrt(pi)),
        // which is c times 2 sqrt(pi), about 3.545 c. The sky's green of 0.2 therefore gives about
        // 0.709, and red has to be above 0.354.
        const float k = 2.0f * std::sqrt(3.14159265f);
        EXPECT_NEAR(0.2f * k, probes[0].GetCoefficient(1, 0), 1e-3f);
        EXPECT_GT(probes[0].GetCoefficient(0, 0), 0.1f * k) << "the red light adds to band 0";
    }

    TEST(EnlightenRuntimeManager, SynchronousModeWithoutSystemsUpdatesTheKitOncePerFrame)
    {
        ScopedRealtimeSettings settings;
        EnlightenRuntimeManager manager;
        manager.GetUpdateManager();
        // With no systems there is no counter to wait for, so this pins down the edge case of the
        // synchronous loop: it must neither skip the kit nor spin, but run it exactly once for
        // each `Update`.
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
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 4, 0, 0);
        EnlightenRuntimeManager manager;
        manager.GetDataManager().AddSystemData(1, folder.LoadSystem());
        manager.GetDataManager().AppendPending(1);
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        // In this mode one `Update` repeats the kit until no system has updates left to do. The
        // new system starts with a counter of 1, so a single kit update brings it to 0 and the
        // loop ends.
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
        // This pointer is good only until the mode changes. After the rebuild the test asks the
        // manager again instead of using it.
        Enlighten::MultithreadCpuUpdateManager* first = manager.GetUpdateManager();
        EXPECT_EQ(0, manager.GetLightmapsModeInUse());
        EXPECT_EQ(0, first->GetProperties().directionalOutput);
        EXPECT_FALSE(manager.DidUpdateManagerInputsChange());
        settings.Get().SetLightmapsMode(1);
        // The change is only detected here; the rebuild itself happens in the `Update` that
        // follows.
        EXPECT_TRUE(manager.DidUpdateManagerInputsChange());
        manager.Update();
        EXPECT_EQ(1, manager.GetLightmapsModeInUse());
        EXPECT_EQ(1, manager.GetUpdateManager()->GetProperties().directionalOutput);
        // The worker record counts modes differently from the settings: lightmaps mode 1 appears
        // here as 2.
        EXPECT_EQ(2, manager.GetWorkerPropertiesRecord().mode);
        EXPECT_FLOAT_EQ(0.2f, manager.GetWorkerPropertiesRecord().convergence);
    }

    // Texel (x, y) of a realtime irradiance texture as linear RGB.
    void ReadIrradiance(Texture2D& texture, int x, int y, float rgb[3])
    {
        // A failed assertion returns from this helper alone and leaves `rgb` untouched, so callers
        // pass zeroed arrays and a failure reads as black.
        ImageReference image;
        ASSERT_TRUE(texture.GetWriteImageReference(&image, 0, 0));
        // Both formats handled here take four bytes per texel, so one address calculation serves
        // them. The shared-exponent form is unpacked from a 32-bit word; the other is read as red,
        // green and blue bytes, with 255 as 1.0.
        const uint8_t* p = image.GetRowPtr(y) + size_t(x) * 4;
        if (texture.GetTextureFormat() == kTexFormatRGB9e5Float)
        {
            uint32_t packed;
            std::memcpy(&packed, p, 4);
            Enlighten::UnpackRGB9E5(packed, rgb[0], rgb[1], rgb[2]);
        }
        else
            for (int c = 0; c < 3; ++c)
                rgb[c] = float(p[c]) / 255.0f;
    }

    TEST(EnlightenRuntimeManager, ALoadedSystemsOutputReachesTheRendererAndFollowsItsLightsColour)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        // Offset inside an 8 x 8 atlas, so a texel written at the atlas
        // origin or with the wrong pitch lands outside the system.
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 8, 4, 2);
        EnlightenRuntimeManager manager;
        // `LoadData` also returns true when one of a system's files is absent, so this alone
        // doesn't show that the system arrived. The checks after `SyncRuntimeData`, called with
        // the same number, do.
        ASSERT_TRUE(manager.LoadData(5, folder.Root(), settings.Get().GetEnlightenSceneMapping()));
        manager.SyncRuntimeData(5);
        ASSERT_TRUE(manager.HasSystem(folder.kSystem));
        ASSERT_NE(nullptr, manager.GetDataManager().GetSystemData(folder.kSystem)->chartMask) << "all six files were read";

        Texture2D* irradiance = manager.GetSystemTexture(folder.kSystem, 0);
        Texture2D* direction = manager.GetSystemTexture(folder.kSystem, 1);
        Texture2D* rgb = manager.GetSystemTexture(folder.kSystem, 2);
        ASSERT_NE(nullptr, irradiance);
        ASSERT_NE(nullptr, direction);
        ASSERT_NE(nullptr, rgb);
        EXPECT_EQ(8, irradiance->GetDataWidth());
        EXPECT_EQ(8, irradiance->GetDataHeight());
        // The index is that of the atlas, not of the system: all systems in atlas 0 share this
        // pair of ids.
        const RealtimeLightmapIDData& ids = settings.Get().GetSharedData()->GetRealtimeLightmapIDs(0);
        EXPECT_EQ(irradiance->GetTextureID(), ids.m_Irradiance);
        EXPECT_EQ(direction->GetTextureID(), ids.m_Directionality);

        // The system's RGB texture sits at its offset in the third texture.
        {
            ImageReference image;
            ASSERT_TRUE(rgb->GetWriteImageReference(&image, 0, 0));
            uint32_t texel = 0;
            // Atlas column 6, row 3 is system texel (2, 1) moved by the offset (4, 2). The
            // expected value is the base plus the texel's index in the 4-wide system, 1 * 4 + 2 =
            // 6, so 0xFF8040C6; a wrong row, column or pitch would show another number.
            std::memcpy(&texel, image.GetRowPtr(2 + 1) + (4 + 2) * 4, 4);
            EXPECT_EQ(0xFF8040C0u + uint32_t(1 * 4 + 2), texel);
            std::memcpy(&texel, image.GetRowPtr(0), 4);
            EXPECT_EQ(0u, texel) << "outside every system";
        }

        // The render loops' tables name the realtime lightmap of index 0.
        {
            const LightmapTablesInForce tables;
            ASSERT_EQ(1u, tables.Get()->realtimeCount);
            EXPECT_EQ(irradiance->GetTextureID(), tables.Get()->realtime[0].lightmap);
            EXPECT_EQ(direction->GetTextureID(), tables.Get()->realtime[0].directionality);
        }

        ScopedSceneLight light(RedPointLight(41));
        manager.Update();
        float lit[3] = {}, outside[3] = {};
        ReadIrradiance(*irradiance, 4 + 1, 2 + 1, lit);   // system texel (1, 1), facing the light
        // Atlas texel (1, 1) is where the lit system texel would land if the offset (4, 2) were
        // ignored, so it must stay black.
        ReadIrradiance(*irradiance, 1, 1, outside);
        EXPECT_GT(lit[0], 0.05f) << "the red light reached the texture";
        EXPECT_NEAR(0.0f, lit[1], 0.02f);
        EXPECT_EQ(0.0f, outside[0]) << "texels outside the system stay black";

        // The copy keeps the `instanceID`, so applying it recolours the existing light and does
        // not add a second one. The scope object still removes it at the end, because the id is
        // unchanged.
        LightDataGI green = light.record;
        green.indirectColor = {0.0f, 1.0f, 0.0f, 4.0f};
        EnlightenRuntimeManager::m_SceneLights->ApplyRecords(&green, 1);
        manager.Update();
        float after[3] = {};
        ReadIrradiance(*irradiance, 4 + 1, 2 + 1, after);
        EXPECT_NEAR(0.0f, after[0], 0.02f) << "the red is gone";
        EXPECT_GT(after[1], 0.05f) << "the light's new colour reached the texture";
        // The new colour is written into the same texture; its id, which the shared data hands to
        // renderers, must not change from frame to frame.
        EXPECT_EQ(irradiance->GetTextureID(), settings.Get().GetSharedData()->GetRealtimeLightmapIDs(0).m_Irradiance);
    }

    TEST(EnlightenRuntimeManager, AMissingVisibilityFileLeavesTheSystemOutAndItsAtlasBlack)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 4, 0, 0);
        // The file goes after the system was placed and before the load, so the mapping still
        // names a system whose data is incomplete.
        folder.Remove(folder.kSystem, kGIExtVisibility);
        EnlightenRuntimeManager manager;
        ScopedLogCapture log;
        ASSERT_TRUE(manager.LoadData(5, folder.Root(), settings.Get().GetEnlightenSceneMapping()));
        manager.SyncRuntimeData(5);
        EXPECT_EQ(nullptr, manager.GetDataManager().GetSystemData(folder.kSystem)) << "five good files are not enough";
        EXPECT_FALSE(manager.HasSystem(folder.kSystem));
        // The message names the input system's hash, not the radiosity hash under which the files
        // are stored. Each 64-bit word is printed lowest byte first, so 0x15 and 0x16 stand at the
        // start of their halves.
        EXPECT_TRUE(log.Contains("GI output for inputsystem: 15000000000000001600000000000000"));
        EXPECT_EQ(LightmapSettings::GetTextureIDOrBlackFallback(nullptr), settings.Get().GetSharedData()->GetRealtimeLightmapIDs(0).m_Irradiance);
        // The atlas keeps its entry, holding the black fallback, so lightmap indices still match
        // the atlases of the mapping.
        EXPECT_EQ(1u, settings.Get().GetSharedData()->m_RealtimeLightmapIDs.size());
    }

    TEST(EnlightenRuntimeManager, TwoSystemsShareTheirAtlasTexturesUntilBothAreGone)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        const Hash128 second = HashOf(0xE5, 0xF6);
        folder.CopySystemTo(second);
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 8, 0, 0);
        // The systems are 4 texels wide, so x = 4 places the second directly beside the first in
        // the 8 x 8 atlas.
        settings.PlaceSystem(second, HashOf(0x25, 0x26), 0, 8, 4, 0);
        EnlightenSceneMapping& mapping = settings.Get().GetEnlightenSceneMapping();
        EnlightenRuntimeManager manager;
        ASSERT_TRUE(manager.LoadData(5, folder.Root(), mapping));
        manager.SyncRuntimeData(5);
        ASSERT_TRUE(manager.HasSystem(folder.kSystem));
        ASSERT_TRUE(manager.HasSystem(second));
        ASSERT_EQ(1u, manager.GetOutputTextures().size());
        // The raw pointer is used below only while at least one system still holds the set. Two
        // systems with two references each give the 4 checked next; dropping one system leaves 2.
        DynamicOutputTextures* set = manager.GetOutputTextures().begin()->second;
        EXPECT_EQ(4, set->users.load()) << "two references a system";
        Texture2D* shared = manager.GetSystemTexture(folder.kSystem, 0);
        EXPECT_EQ(shared, manager.GetSystemTexture(second, 0));
        // The id is taken now because the pointer can't be used once the texture is destroyed; at
        // the end the lookup by id shows that it is gone.
        const int sharedID = shared->GetInstanceID();

        // No new load is needed: syncing again under the same number compares what is held with
        // the shortened mapping and drops the rest.
        mapping.m_Systems.pop_back();
        manager.SyncRuntimeData(5);
        EXPECT_FALSE(manager.HasSystem(second));
        EXPECT_EQ(nullptr, manager.GetDataManager().GetSystemData(second)) << "data the mapping dropped is purged";
        EXPECT_EQ(2, set->users.load());
        manager.Update();
        ASSERT_EQ(1u, manager.GetOutputTextures().size()) << "still used by the first system";
        EXPECT_EQ(shared, manager.GetSystemTexture(folder.kSystem, 0));

        mapping.m_Systems.clear();
        mapping.m_SystemAtlases.clear();
        manager.SyncRuntimeData(5);
        EXPECT_FALSE(manager.HasSystem(folder.kSystem));
        EXPECT_EQ(0u, settings.Get().GetSharedData()->m_RealtimeLightmapIDs.size());
        // Syncing only gives the references back. The set itself is freed by the next `Update`, so
        // the check for an empty map has to come after it.
        manager.Update();
        EXPECT_TRUE(manager.GetOutputTextures().empty()) << "freed in the first update after its last user went";
        EXPECT_EQ(nullptr, Object::IDToPointer(sharedID)) << "its textures are destroyed";
    }

    TEST(DynamicOutputTextures, ReleasingASetStillInUseKeepsItsTexturesAndSaysSo)
    {
        EnsureObjectSystemInitialized();
        DynamicOutputTextures set;
        set.textures[0] = Object::Produce<Texture2D>();
        const int id = set.textures[0]->GetInstanceID();
        {
            ScopedLogCapture log;
            // A newly made set already counts as in use, so this release is refused and logged
            // until `users` is set to 0 below.
            set.ReleaseTextures();
            EXPECT_TRUE(log.Contains("Attempting to release atlas texture that is in use. Cannot release texture."));
        }
        EXPECT_NE(nullptr, Object::IDToPointer(id));
        set.users = 0;
        set.ReleaseTextures();
        EXPECT_EQ(nullptr, set.textures[0]);
        EXPECT_EQ(nullptr, Object::IDToPointer(id));
    }

    TEST(EnlightenRuntimeManager, RuntimeTextureHashesFollowTheirVersions)
    {
        ScopedRealtimeSettings settings;
        GIFolder folder;
        settings.PlaceSystem(folder.kSystem, HashOf(0x15, 0x16), 0, 4, 0, 0);
        EnlightenRuntimeManager manager;
        manager.GetDataManager().AddSystemData(1, folder.LoadSystem());
        manager.GetDataManager().AppendPending(1);
        manager.GetUpdateManager();
        // Three kinds of runtime texture are followed: 1 moves with the albedo version, 3 with the
        // output version, and 5 with neither. All are taken before the update, so that each can be
        // compared with its later value.
        const Hash128 albedo = manager.GetRuntimeTextureHash(folder.kSystem, 1);
        const Hash128 output = manager.GetRuntimeTextureHash(folder.kSystem, 3);
        const Hash128 other = manager.GetRuntimeTextureHash(folder.kSystem, 5);
        settings.Get().GetWritableGISettings().m_MaterialUpdateBudget = 0;
        // The system's material render (scheduled when it was added) needs
        // a device; its hand-over to the kit does not.
        manager.SchedulePendingAlbedoUpdate(HashToGuid(folder.kSystem));
        manager.Update();   // a budget of 0 still hands one over
        EXPECT_EQ(1, manager.GetAlbedoVersion());
        EXPECT_NE(albedo, manager.GetRuntimeTextureHash(folder.kSystem, 1));
        EXPECT_EQ(1, manager.GetOutputVersion()) << "the system's output textures were uploaded once";
        EXPECT_NE(output, manager.GetRuntimeTextureHash(folder.kSystem, 3));
        EXPECT_EQ(other, manager.GetRuntimeTextureHash(folder.kSystem, 5));
    }

    TEST(ComputeThreadCount, AtLeastOneWorkerAndAllAtMost)
    {
        const struct
        {
            int processors, usage, threads;
        } cases[] = {{6, 25, 1}, {6, 50, 3}, {6, 0, 1}, {1, 100, 1}, {8, 150, 8}, {8, -10, 1}, {4, 100, 4}};
        // The share is rounded down and then held between 1 and the processor count: 25 % of 6 is
        // 1.5, giving 1; 150 % of 8 would be 12, giving 8; -10 % is raised to 1.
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
                // The decrement and the test are one atomic step, so no two workers can claim the
                // same task. The call that finds 1 takes the last task; later calls find 0 or less
                // and are told to stop, which leaves `left` below zero.
                if (left.fetch_sub(1) <= 0)
                    return false;
                ++tasks;
                return true;
            }
        } counter;
        HLRTThreadGroup* group = HLRTThreadGroup::Create(3);
        group->Init();
        EXPECT_EQ(3u, group->GetStartedThreadCount());
        // `Run` gets no count, so the array needs an entry for each of the group's three threads.
        // All share the one counter.
        Enlighten::TaskProcessor processors[3] = {{&counter, nullptr, 0, 0}, {&counter, nullptr, 1, 0}, {&counter, nullptr, 2, 0}};
        group->Run(processors, "test");
        EXPECT_EQ(40, counter.tasks.load()) << "Run returned after every task";
        // `left` has to be assigned afresh because the refused calls took it below zero. `tasks`
        // is not reset, so the second run ends at 40 + 5 = 45.
        counter.left = 5;
        group->Run(processors, "test");
        EXPECT_EQ(45, counter.tasks.load());
        group->Shutdown();   // the workers wait on their start semaphores
        EXPECT_EQ(0u, group->GetStartedThreadCount());
        group->Release();
    }

    TEST(EnlightenRuntimeManager, FastUpdateEmissiveLightsTheRenderersTexelsInItsColour)
    {
        // The float-to-half tables have to be filled before any half-float emission is written.
        FloatToHalfConverter::InitializePrecomputeTables();
        ScopedRealtimeSettings settings;
        settings.PlaceSystem(HashOf(0xA1, 0xB2), HashOf(0x15, 0x16), 0, 4, 0, 0);
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        MeshRenderer* stranger = Object::Produce<MeshRenderer>();
        stranger->Reset();
        EnlightenSceneMapping& mapping = settings.Get().GetEnlightenSceneMapping();
        EnlightenRendererInformation info;
        info.renderer = PPtr<Object>(renderer);
        info.systemId = 0;
        // A scale of 0.5 and an offset of 0 in x cover columns 0 and 1 of the 4-wide system. Texel
        // (1, 1) is therefore inside the renderer's area and (3, 1) outside it.
        info.dynamicLightmapSTInSystem = Vector4f(0.5f, 1, 0, 0);   // the left half of the system
        mapping.m_Renderers.push_back(info);
        mapping.m_Systems[0].rendererSize = 1;
        // The tables are derived from the mapping's lists, so they are built only after the
        // renderer and the system's renderer count are in place.
        mapping.BuildRemapTables();

        EnlightenRuntimeManager manager;
        manager.SetSynchronousMode(true);
        manager.GetDataManager().AddSystemData(1, gitest::SampleSystemData(HashOf(0xA1, 0xB2)));
        manager.GetDataManager().AppendPending(1);
        Enlighten::MultithreadCpuUpdateManager* kit = manager.GetUpdateManager();
        ASSERT_NE(nullptr, kit);
        // The refused call must also queue nothing: the single pending update counted below
        // belongs to the accepted call.
        EXPECT_FALSE(manager.FastUpdateEmissive(*stranger, ColorRGBAf(1, 0, 0, 1))) << "not in the mapping";
        ASSERT_TRUE(manager.FastUpdateEmissive(*renderer, ColorRGBAf(0.5f, 0, 1, 1)));
        EXPECT_EQ(1u, manager.GetPendingAlbedoUpdates().size());
        {
            ScopedLogCapture noDevice;   // the material render asked for at the add needs a device
            manager.Update();
        }
        // The colour is given in gamma space and comes out linear: red 0.5 becomes ((0.5 + 0.055)
        // / 1.055) ^ 2.4, about 0.2140, while blue 1 stays 1.
        const float* out = kit->GetSystem(HashToGuid(HashOf(0xA1, 0xB2)))->GetSolutionSpace()->GetIrradiance();
        // No light, no sky: the output is the emission alone.
        EXPECT_NEAR(0.21404f, out[(1 * 4 + 1) * 4 + 0], 1e-3f) << "(1, 1) is the renderer's, its red linear";
        EXPECT_NEAR(1.0f, out[(1 * 4 + 1) * 4 + 2], 1e-3f);
        EXPECT_NEAR(0.0f, out[(1 * 4 + 3) * 4 + 2], 1e-6f) << "(3, 1) is not the renderer's";
        DestroySingleObject(renderer);
        DestroySingleObject(stranger);
    }
}
