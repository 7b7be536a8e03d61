// The lightmap settings manager: renumbering renderers' lightmap indices,
// additive loads that append a scene's lightmaps, mapping and probes to the
// settings in force, replacing loads, unloads that remove them again, and
// the manager at work through a real scene load of a written data folder.
#include "Runtime/Allocator/Tests/AllocationCounter.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace LightmapSettingsManagerTestsFile
{

// Starts the two managers for the test when the process has not, and puts
// settings of the test's own in force (slot 22); everything goes back.
class ScopedGIManagers
{
public:
    // Both started flags are read before the initialise calls, because afterwards neither pointer
    // would be null and the destructor could not tell its own managers from ones already running.
    ScopedGIManagers()
    {
        EnsureObjectSystemInitialized();
        m_StartedProbes = GetLightProbesManagerPtr() == nullptr;
        m_StartedSettings = GetLightmapSettingsManagerPtr() == nullptr;
        InitializeLightProbesManager();
        InitializeLightmapSettingsManager();
        m_PreviousSlot = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
    }
    // In the fixture below this runs after TearDown has destroyed the test's settings, so the slot
    // is put back before anything else runs.
    ~ScopedGIManagers()
    {
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_PreviousSlot);
        GetLightProbesManager().Clear();
        LightmapSettingsManager::WipeSettings();
        // A manager that was already running when the test began is left running. The settings
        // manager goes before the probes manager, the reverse of the order they were started in.
        if (m_StartedSettings)
            CleanupLightmapSettingsManager();
        if (m_StartedProbes)
            CleanupLightProbesManager();
    }
    // A copy would restore the slot and stop the managers a second time, so copying is ruled out.
    ScopedGIManagers(const ScopedGIManagers&) = delete;
    ScopedGIManagers& operator=(const ScopedGIManagers&) = delete;

private:
    bool m_StartedProbes = false, m_StartedSettings = false;
    Object* m_PreviousSlot = nullptr;
};

// Builds count probes in a row along x, each with its own default coefficients so that both arrays
// have the same length. The seed becomes the hash of the single probe set, which tells the probes
// of one call from those of another.
LightProbes MakeProbes(int count, uint64_t seed)
{
    LightProbes probes;
    for (int i = 0; i < count; ++i)
    {
        probes.m_Data.m_Positions.push_back(Vector3f(float(i), 0, 0));
        probes.m_BakedCoefficients.push_back(SphericalHarmonicsL2());
    }
    ProbeSetIndex set;
    set.m_Hash.hashData.u64[0] = seed;
    set.m_Size = count;
    probes.m_Data.m_ProbeSets.push_back(set);
    return probes;
}

class LightmapSettingsManagerTest : public ::testing::Test
{
protected:
    // The settings in force start with five lightmaps and two system atlases. These are the
    // offsets an additive load has to apply: a loaded static index 0 becomes 5, and a loaded
    // dynamic index 0 becomes 2.
    void SetUp() override
    {
        m_InForce = NewSettings(5);
        EnlightenSystemAtlasInformation atlas;
        m_InForce->GetEnlightenSceneMapping().m_SystemAtlases.push_back(atlas);
        m_InForce->GetEnlightenSceneMapping().m_SystemAtlases.push_back(atlas);
        // m_Managers was built before SetUp runs, so the previous slot value is already saved when
        // this overwrites it.
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_InForce);
    }
    // The list owns everything the New helpers made. A test that destroys one of these objects
    // early must also take it out of m_Objects, or it would be destroyed twice.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroySingleObject(object);
    }

    // SetLightmaps fills the array without recording a scene range, so the only ranges the tests
    // find later are those the manager's calls added.
    LightmapSettings* NewSettings(size_t lightmaps)
    {
        LightmapSettings* settings = Object::Produce<LightmapSettings>();
        settings->Reset();
        dynamic_array<LightmapData> maps(kMemTempAlloc);
        maps.resize_initialized(lightmaps, LightmapData());
        settings->SetLightmaps(maps);
        m_Objects.push_back(settings);
        return settings;
    }
    MeshRenderer* NewRenderer(uint16_t lightmap, uint16_t dynamic)
    {
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        renderer->GetWritableRendererData().lightmapIndex = lightmap;
        renderer->GetWritableRendererData().dynamicLightmapIndex = dynamic;
        m_Objects.push_back(renderer);
        return renderer;
    }
    static uint16_t Static(const MeshRenderer* r) { return r->GetRendererData().lightmapIndex; }
    static uint16_t Dynamic(const MeshRenderer* r) { return r->GetRendererData().dynamicLightmapIndex; }

    // As a member it is constructed before SetUp and destroyed after TearDown, so both managers
    // run for the whole life of the test's objects.
    ScopedGIManagers m_Managers;
    LightmapSettings* m_InForce = nullptr;
    std::vector<Object*> m_Objects;
};

// A remap is a first index plus an offset. Indices below the first stay, those at or above it
// move, and the values 0xFFFF and 0xFFFE never move.
TEST_F(LightmapSettingsManagerTest, OffsetLightmapIndicesMovesOnlyRealIndicesAtOrAboveTheFirst)
{
    struct Case
    {
        uint32_t firstStatic;
        int32_t offsetStatic;
        uint32_t firstDynamic;
        int32_t offsetDynamic;
        uint16_t fromStatic, fromDynamic;
        uint16_t toStatic, toDynamic;
    };
    // In the third row static 4 is at or above 3 and becomes 4 - 2 = 2, while in the fourth row 2
    // is below 3 and stays. A first dynamic index of 0xFFFFFFFF is beyond any 16-bit index, so
    // dynamic 4 stays in both. In the last row 0xFFFD + 3 = 0x10000, which is stored as 0.
    const Case cases[] = {
        {0, 5, 0, 2, 0, 1, 5, 3},
        {0, 5, 0, 2, 0xFFFF, 0xFFFE, 0xFFFF, 0xFFFE},
        {3, -2, 0xFFFFFFFFu, 0, 4, 4, 2, 4},
        {3, -2, 0xFFFFFFFFu, 0, 2, 4, 2, 4},
        {0, 0, 0, 0, 7, 7, 7, 7},                // two zero offsets: nothing
        {0, 3, 0, 0, 0xFFFD, 9, 0x0000, 9},      // stored back as 16 bits
    };
    for (const Case& c : cases)
    {
        MeshRenderer* renderer = NewRenderer(c.fromStatic, c.fromDynamic);
        dynamic_array<Renderer*> list(kMemTempAlloc);
        list.push_back(renderer);
        // A null entry in the list has to be skipped, not dereferenced.
        list.push_back(nullptr);
        OffsetLightmapIndices(list, RemapLightmapIndex{c.firstStatic, c.offsetStatic}, RemapLightmapIndex{c.firstDynamic, c.offsetDynamic});
        EXPECT_EQ(c.toStatic, Static(renderer)) << c.fromStatic;
        EXPECT_EQ(c.toDynamic, Dynamic(renderer)) << c.fromDynamic;
    }
}

TEST_F(LightmapSettingsManagerTest, AnAdditiveLoadAppendsItsLightmapsAndRenumbersItsRenderers)
{
    LightmapSettings* loaded = NewSettings(3);
    // The settings in force are directional, so this mismatch brings out the warning checked
    // below. The mode in force wins.
    loaded->SetLightmapsMode(kNonDirectionalLightmapsMode);
    EnlightenSystemInformation system;
    loaded->GetEnlightenSceneMapping().m_Systems.push_back(system);
    LightProbes probes = MakeProbes(4, 1);
    // The settings refer to this local object and do not copy it, as the address check further
    // down shows, so it has to outlive the load and the unload.
    loaded->SetLightProbes(&probes);
    MeshRenderer* first = NewRenderer(0, 0);
    MeshRenderer* none = NewRenderer(0xFFFF, 0xFFFE);
    MeshRenderer* last = NewRenderer(2, 0xFFFF);
    MeshRenderer* elsewhere = NewRenderer(1, 1);  // not in the load
    // The queue tells the manager which objects belong to the load. The renderer left out of it
    // must keep its index even though it exists at the same time.
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    queue.Add(*first);
    queue.Add(*none);
    queue.Add(*last);
    {
        ScopedLogCapture capture;
        LightmapSettingsManager::SceneLoadedAfterAwake(7, queue, kSceneLoadingAdditive);
        EXPECT_TRUE(capture.Contains(
            "The loaded level has a different lightmaps mode than the current one. Current: Directional. Loaded: Non-Directional. Will use: Directional."));
    }
    // Five lightmaps were in force, so static 0 becomes 5 and, further down, static 2 becomes 7.
    // The two marker values come through unchanged.
    EXPECT_EQ(5, Static(first));
    EXPECT_EQ(2, Dynamic(first)) << "past the two atlases in force";
    EXPECT_EQ(0xFFFF, Static(none));
    EXPECT_EQ(0xFFFE, Dynamic(none));
    EXPECT_EQ(7, Static(last));
    EXPECT_EQ(1, Static(elsewhere));
    EXPECT_EQ(8u, m_InForce->GetLightmaps().size());
    // The five lightmaps set directly have no range, so the loaded scene's is the only one and
    // starts right behind them.
    ASSERT_EQ(1u, m_InForce->GetLightmapSceneRanges().size());
    EXPECT_EQ(5, m_InForce->GetLightmapSceneRanges()[0].m_Start);
    EXPECT_EQ(kDirectionalLightmapsMode, m_InForce->GetLightmapsMode());
    EXPECT_EQ(1u, m_InForce->GetEnlightenSceneMapping().m_Systems.size());
    EXPECT_EQ(0, loaded->GetEnlightenSceneMapping().FindSceneIndex(7)) << "the loaded mapping got its range";
    EXPECT_EQ(0, m_InForce->GetEnlightenSceneMapping().FindSceneIndex(7));
    EXPECT_EQ(4u, GetLightProbesManager().GetReadOnlySharedData()->m_Data.GetNumProbes());
    EXPECT_EQ(loaded, GetLightmapSettingsManager().GetSceneLightmapSettings(7));
    // The manager keeps the probes by scene handle and returns the very object the loaded settings
    // were given.
    EXPECT_EQ(&probes, GetLightmapSettingsManager().GetLightProbes(7));

    // No other scene is loaded: unloading this one clears the probes and
    // takes its lightmaps back out (it was the last range: nothing moves).
    LightmapSettingsManager::DidUnloadScene(7);
    EXPECT_EQ(0u, GetLightProbesManager().GetReadOnlySharedData()->m_Data.GetNumProbes());
    EXPECT_EQ(5u, m_InForce->GetLightmaps().size());
    EXPECT_EQ(-1, m_InForce->GetEnlightenSceneMapping().FindSceneIndex(7));
    EXPECT_EQ(nullptr, GetLightmapSettingsManager().GetSceneLightmapSettings(7));
    EXPECT_EQ(5, Static(first)) << "the last range's removal moves no one";
}

// The ranges are 5 to 6 for scene 11 and 7 to 9 for scene 12. Removing the first gives a remap
// that starts at 7 with offset -2, so index 8 becomes 6 and 10 lightmaps become 8.
TEST_F(LightmapSettingsManagerTest, UnloadingAnEarlierSceneShiftsTheLaterScenesRenderersBack)
{
    LightmapSettings* a = NewSettings(2);
    LightmapSettings* b = NewSettings(3);
    MeshRenderer* inA = NewRenderer(0, 0xFFFF);
    MeshRenderer* inB = NewRenderer(1, 0xFFFF);
    AwakeFromLoadQueue qa(kMemTempAlloc), qb(kMemTempAlloc);
    qa.Add(*a);
    qa.Add(*inA);
    qb.Add(*b);
    qb.Add(*inB);
    LightmapSettingsManager::SceneLoadedAfterAwake(11, qa, kSceneLoadingAdditive);
    // The mode without post-processing has to append just as the plain additive one does: index 1
    // lands at 1 + 5 + 2 = 8.
    LightmapSettingsManager::SceneLoadedAfterAwake(12, qb, kSceneLoadingAdditiveWithoutPostProcessing);
    EXPECT_EQ(5, Static(inA));
    EXPECT_EQ(8, Static(inB));
    // A scene's own renderers are gone by the time its unload is reported, so the test destroys
    // this one first and drops it from the list that TearDown walks.
    DestroySingleObject(inA);
    m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), inA));
    LightmapSettingsManager::DidUnloadScene(11);
    EXPECT_EQ(6, Static(inB)) << "B's lightmaps moved down by A's two";
    EXPECT_EQ(8u, m_InForce->GetLightmaps().size());
}

// With no lightmaps and no Enlighten systems in the loaded settings there is nothing to append, so
// the indices must stay 0 and 0. Had the offsets been applied regardless, they would read 5 and 2.
TEST_F(LightmapSettingsManagerTest, AnAdditiveLoadWithoutBakedDataOnlyAddsItsProbes)
{
    LightmapSettings* loaded = NewSettings(0);
    LightProbes probes = MakeProbes(3, 2);
    loaded->SetLightProbes(&probes);
    MeshRenderer* renderer = NewRenderer(0, 0);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    queue.Add(*renderer);
    LightmapSettingsManager::SceneLoadedAfterAwake(3, queue, kSceneLoadingAdditive);
    EXPECT_EQ(0, Static(renderer));
    EXPECT_EQ(0, Dynamic(renderer));
    EXPECT_EQ(5u, m_InForce->GetLightmaps().size());
    EXPECT_EQ(3u, GetLightProbesManager().GetReadOnlySharedData()->m_Data.GetNumProbes());
}

TEST_F(LightmapSettingsManagerTest, AReplacingLoadResetsTheProbesToTheScenes)
{
    LightProbes old = MakeProbes(6, 3);
    // Six probes are put in place beforehand, so an append would leave 8. Finding 2 afterwards
    // proves that the old ones were dropped.
    GetLightProbesManager().Append(&old);
    LightProbes probes = MakeProbes(2, 4);
    m_InForce->SetLightProbes(&probes);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    // In a replacing load the settings in the queue are the ones already in the slot, so nothing
    // is appended: their five existing lightmaps are only recorded under the scene's handle.
    queue.Add(*m_InForce);
    LightmapSettingsManager::SceneLoadedAfterAwake(9, queue, kSceneLoadingSingle);
    EXPECT_EQ(2u, GetLightProbesManager().GetReadOnlySharedData()->m_Data.GetNumProbes());
    ASSERT_EQ(1u, m_InForce->GetLightmapSceneRanges().size()) << "its lightmaps became the scene's main range";
    EXPECT_EQ(9, m_InForce->GetLightmapSceneRanges()[0].m_SceneHandle);
    EXPECT_EQ(5, m_InForce->GetLightmapSceneRanges()[0].m_Count);
}

// ---- through a scene load --------------------------------------------------------------

class LightmapSettingsSceneLoadTest : public SceneLoadingTest
{
protected:
    // The base fixture is set up first and the data folder is written before the managers start.
    // That order is why the managers are held by pointer here and not as a plain member, which
    // would be built before SetUp.
    void SetUp() override
    {
        SceneLoadingTest::SetUp();
        DataFolderSource source;
        DataFolderGameObject root;
        root.name = "Face Root";
        source.level0.push_back(root);
        WriteDataFolder(source, ".");
        m_Managers = std::make_unique<ScopedGIManagers>();
    }
    void TearDown() override
    {
        // The GI managers go first, while the preload and scene managers still exist. The base
        // TearDown comes last, mirroring SetUp.
        m_Managers.reset();
        ReleasePreloadManager();
        ReleaseSceneManager();
        ZeltoScene::ResetRootTable();
        scenetest::DestroyAllGameObjectHierarchies();
        SceneLoadingTest::TearDown();
    }
    std::unique_ptr<ScopedGIManagers> m_Managers;
};

TEST_F(LightmapSettingsSceneLoadTest, TheFirstSceneBringsItsSettingsAndTheManagerRegistersThem)
{
    RuntimeSceneManager& manager = GetSceneManager();
    // A null result means that the first scene loaded without an error.
    ASSERT_EQ(nullptr, manager.PlayerLoadFirstScene(core::string("Assets/Scenes/Main.zelto"), false));
    ZeltoScene* scene = manager.GetActiveScene();
    ASSERT_NE(nullptr, scene);
    LightmapSettings* inForce = GetLightmapSettingsPtr();
    ASSERT_NE(nullptr, inForce) << "the scene's settings are in force";
    // The slot in the manager context and the scene's own level manager must be the same object,
    // not two equal copies.
    EXPECT_EQ(inForce, scene->GetLevelGameManager(ManagerContext::kLightmapSettings));
    // Only managers read from the scene file are in its load queue: a
    // registered entry means the written settings were loaded.
    EXPECT_EQ(inForce, GetLightmapSettingsManager().GetSceneLightmapSettings(scene->GetHandle()));
    EXPECT_TRUE(inForce->GetLightmaps().empty());
    EXPECT_EQ(kDirectionalLightmapsMode, inForce->GetLightmapsMode());
    EXPECT_EQ(0u, GetLightProbesManager().GetReadOnlySharedData()->m_Data.GetNumProbes());

    // Frames of the loaded scene: the probe snapshot a render loop takes
    // holds nothing and costs nothing.
    const SharedLightProbeData* record = GetLightProbesManager().GetReadOnlySharedData();
    // The count before the frames is the baseline. A snapshot that took a reference to the empty
    // record would raise it, and the check inside the loop, made before Clear, would catch even a
    // short hold.
    const int32_t references = record->GetRefCount();
    LightProbeContext context;
    // Created after the context, so that only the work of the three frames is measured.
    allocationcountertest::AllocationCounter counter;
    for (int frame = 0; frame < 3; ++frame)
    {
        context.InitFromLightProbesManager(SphericalHarmonicsL2(), 1.0f);
        EXPECT_FALSE(context.HasProbes());
        EXPECT_EQ(references, record->GetRefCount());
        context.Clear();
    }
    EXPECT_EQ(0u, counter.EngineRequests());
    // Heap calls can be checked only where the counter is able to see them; the engine's own
    // requests are checked in every case.
    if (counter.HeapCallsCounted())
    {
        EXPECT_EQ(0u, counter.HeapCalls());
    }
}

} // namespace LightmapSettingsManagerTestsFile
