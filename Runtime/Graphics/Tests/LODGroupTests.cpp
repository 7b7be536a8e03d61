/*
 * Checks level-of-detail selection at two depths. The first tests build bare records and pass them
 * to the mask and fade functions, handing each result back as the previous state to step through a
 * transition. The rest enable real groups on transforms, let the global manager fill their
 * records, and read masks per camera, indexed by record. They share that manager and a fake clock
 * in seconds: a camera asked again within a millisecond keeps its old masks, so a test moves the
 * clock on before it expects that camera's masks to change.
 */
#include "Runtime/Graphics/LODGroup.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LODGroupTestsFile
{

namespace
{
    // A fade word holds either the bits of a float band width or one of the kFade marker values,
    // so a width has to be stored by its bit pattern and not converted to an integer.
    uint32_t Bits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    // The manager reads time through TestClock, so a test lets time pass by adding seconds here.
    double s_Now = 0.0;
    double TestClock() { return s_Now; }

    // A record with distances size / height per level and the given fade
    // words, as UpdateLODGroupParameters would make it.
    LODGroupManager::LODGroupDesc Desc(std::initializer_list<float> heights, float size, std::initializer_list<uint32_t> fades = {})
    {
        LODGroupManager::LODGroupDesc desc;
        desc.worldSize = size;
        for (float h : heights)
        {
            // A lower height means a larger distance: size 2 with heights 0.6, 0.3 and 0.1 gives
            // 3.33, 6.67 and 20.
            desc.lodDistances[desc.lodCount] = size / h;
            desc.maxDistance = std::max(desc.maxDistance, desc.lodDistances[desc.lodCount]);
            ++desc.lodCount;
        }
        // The fade words are copied without a bound check, so the list must fit fadeData.
        int i = 0;
        for (uint32_t f : fades)
            desc.fadeData[i++] = f;
        return desc;
    }

    // The state a camera keeps for one group: one bit per level shown, and the fade between two of
    // them.
    struct MaskAndFade
    {
        uint8_t mask;
        float fade;
    };

    // Runs one update. The previous mask and fade are copied into the result, which
    // CalculateLODMask then changes in place, so a caller can pass the result in again as the next
    // previous state.
    MaskAndFade Mask(const LODGroupManager::LODGroupDesc& desc, float metric, uint8_t previousMask = 0, float previousFade = 0.0f,
                     int startLevel = 0, float step = 0.0f)
    {
        MaskAndFade r{previousMask, previousFade};
        // The start level is passed as an index and as a bit; level 1 gives 0x02. The shift stops
        // at 7 because a higher bit would be lost in the eight-bit mask.
        LODGroupManager::CalculateLODMask(desc, metric, startLevel, uint8_t(1u << std::min(startLevel, 7)), step, r.mask, r.fade);
        return r;
    }
}

TEST(LODFade, PackedFadeOfOneRendererTable)
{
    // Here renderer is the set of levels the renderer belongs to and current is the set its group
    // shows. The upper half of the result tells the side: 3 for the coarser level, 2 for the
    // finer, 1 for progress within a single level.
    struct Case
    {
        uint8_t renderer, current;
        float fade;
        uint32_t expected;
    };
    // The lower half is the fade times 65535 with the fraction cut off: 0.75 gives 49151 and 0.25
    // gives 16383. In a cross-fade, 0, 0.5 and 1 come out as 0.001, 0.499 and 0.999 would, which
    // are 65, 32701 and 65469.
    const Case cases[] = {
        {0x02, 0x03, 0.5f, (3u << 16) | 32701u},   // coarser side, clamped below one half
        {0x01, 0x03, 0.5f, (2u << 16) | 32701u},   // finer side
        {0x03, 0x03, 0.5f, 0u},                    // in both levels: nothing to fade
        {0x01, 0x03, 0.75f, (2u << 16) | 49151u},
        {0x01, 0x03, 0.0f, (2u << 16) | 65u},      // never exactly 0 ...
        {0x01, 0x03, 1.0f, (2u << 16) | 65469u},   // ... nor exactly 1
        {0x02, 0x02, 0.25f, (1u << 16) | 16383u},  // one level with a progress
        {0x02, 0x02, 0.0f, 0u},
        {0x01, 0x07, 0.5f, 0u},                    // three levels: no fade
        {0x01, 0x00, 0.5f, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateLODFade(c.renderer, c.current, c.fade), c.expected)
            << "renderer " << int(c.renderer) << " current " << int(c.current) << " fade " << c.fade;
}

TEST(LODMasks, LevelsByMetricMaximumLevelAndForcedMask)
{
    const LODGroupManager::LODGroupDesc desc = Desc({0.6f, 0.3f, 0.1f}, 2.0f);
    EXPECT_NEAR(desc.lodDistances[0], 3.3333f, 1e-3f);
    EXPECT_NEAR(desc.lodDistances[1], 6.6667f, 1e-3f);
    EXPECT_NEAR(desc.lodDistances[2], 20.0f, 1e-3f);
    struct Case
    {
        float metric;
        int startLevel;
        uint8_t mask;
    };
    // The level chosen is the first, from the start level on, whose distance is greater than the
    // metric. So 3.3 is still level 0 and 3.34 is level 1, and a metric equal to the last
    // distance, 20, already culls.
    const Case cases[] = {
        {0.0f, 0, 0x01}, {3.3f, 0, 0x01}, {3.34f, 0, 0x02}, {5.0f, 0, 0x02}, {19.9f, 0, 0x04},
        {20.0f, 0, 0x00}, {25.0f, 0, 0x00},      // at or past the last distance: culled
        {1.0f, 1, 0x02}, {10.0f, 1, 0x04},       // maximum level 1: level 1 is the finest
        {1.0f, 3, 0x00},                          // a maximum level past the count culls
    };
    for (const Case& c : cases)
    {
        // The previous mask and fade are deliberately odd values: with no fade words set, nothing
        // of them may survive in the result.
        const MaskAndFade r = Mask(desc, c.metric, 0x55, 0.7f, c.startLevel);
        EXPECT_EQ(r.mask, c.mask) << "metric " << c.metric << " start " << c.startLevel;
        EXPECT_EQ(r.fade, 0.0f);
    }
    LODGroupManager::LODGroupDesc forced = desc;
    // At metric 0 the distances would choose level 0, mask 0x01, so the 0x04 below can come only
    // from the forced mask.
    forced.forceLODMask = 0x04;
    EXPECT_EQ(Mask(forced, 0.0f).mask, 0x04);
    EXPECT_EQ(Mask(Desc({}, 2.0f), 1.0f, 0x01, 0.5f).mask, 0x00) << "a group without levels is culled";
}

TEST(LODMasks, BlendBandAndProgress)
{
    // Level 1 gets a blend band 1.0 wide, measured in metric units back from its distance of 6.67.
    LODGroupManager::LODGroupDesc desc = Desc({0.6f, 0.3f, 0.1f}, 2.0f, {0, Bits(1.0f), 0});
    // Half a unit before the switch is halfway through the band: levels 1 and 2 both show, 0x02 |
    // 0x04, and the fade is 0.5 / 1.0.
    MaskAndFade r = Mask(desc, desc.lodDistances[1] - 0.5f);
    EXPECT_EQ(r.mask, 0x06);
    EXPECT_FLOAT_EQ(r.fade, 0.5f);
    r = Mask(desc, desc.lodDistances[1] - 1.5f);
    EXPECT_EQ(r.mask, 0x02) << "before the band one level";
    EXPECT_EQ(r.fade, 0.0f);

    // Progress: the position within the level, from the previous distance
    // (the world size for level 0).
    desc = Desc({0.5f, 0.25f, 0.1f}, 2.0f, {LODGroupManager::kFadeProgress, LODGroupManager::kFadeProgress, 0});
    // The distances are now 2 / 0.5 = 4 and 2 / 0.25 = 8, so metric 6 gives (6 - 4) / (8 - 4) =
    // 0.5.
    r = Mask(desc, 6.0f);  // level 1 spans 4..8
    EXPECT_EQ(r.mask, 0x02);
    EXPECT_FLOAT_EQ(r.fade, 0.5f);
    r = Mask(desc, 3.0f);  // level 0 spans 2..4
    EXPECT_EQ(r.mask, 0x01);
    EXPECT_FLOAT_EQ(r.fade, 0.5f);
    r = Mask(desc, 1.0f);
    EXPECT_EQ(r.fade, 0.0f) << "closer than the world size counts as the start";
    // A level 0 of full height spans nothing: no division by zero.
    desc = Desc({1.0f, 0.5f}, 2.0f, {LODGroupManager::kFadeProgress, 0});
    // Level 0 ends at 2 / 1.0 = 2, which is also the world size it starts from.
    r = Mask(desc, 1.0f);
    EXPECT_EQ(r.mask, 0x01);
    EXPECT_EQ(r.fade, 0.0f);
}

TEST(LODMasks, AnimatedFadeOutOfTheLastLevelThenCulled)
{
    const LODGroupManager::LODGroupDesc desc = Desc({0.6f, 0.3f, 0.1f}, 2.0f,
        {LODGroupManager::kFadeAnimated, LODGroupManager::kFadeAnimatedBothWays, LODGroupManager::kFadeAnimatedBothWays});
    const float step = 0.25f;
    // Metric 25 is past the last distance, 20, while level 2 was showing. Bit 3, one past the last
    // level, stands for culled, so the transition shows 0x04 | 0x08. The first update only starts
    // it, and the step is not yet taken off the fade.
    MaskAndFade r = Mask(desc, 25.0f, 0x04, 0.0f, 0, step);
    EXPECT_EQ(r.mask, 0x0C);
    EXPECT_EQ(r.fade, 1.0f);
    for (float expected : {0.75f, 0.5f, 0.25f})
    {
        r = Mask(desc, 25.0f, r.mask, r.fade, 0, step);
        EXPECT_EQ(r.mask, 0x0C);
        EXPECT_FLOAT_EQ(r.fade, expected);
    }
    // The fourth step takes the fade from 0.25 to 0, which ends the transition on the coarser bit
    // alone.
    r = Mask(desc, 25.0f, r.mask, r.fade, 0, step);
    EXPECT_EQ(r.mask, 0x08) << "only the bit past the last level: nothing drawn";
    EXPECT_EQ(r.fade, 0.0f);
    // The same metric again must not start a new fade, since the culled bit is already the state
    // asked for.
    r = Mask(desc, 25.0f, r.mask, r.fade, 0, step);
    EXPECT_EQ(r.mask, 0x08);
    EXPECT_EQ(Mask(desc, 25.0f, 0x04, 0.0f, 0, 0.0f).mask, 0x08) << "without a step the change is instant";
}

TEST(LODMasks, AnimatedCrossFadeBothDirections)
{
    const LODGroupManager::LODGroupDesc desc = Desc({0.6f, 0.3f, 0.1f}, 2.0f,
        {LODGroupManager::kFadeAnimated, LODGroupManager::kFadeAnimatedBothWays, LODGroupManager::kFadeAnimatedBothWays});
    // With a step of 0.5 a transition takes three updates: one to start it and two to run it out.
    const float step = 0.5f;
    // Moving away: level 0 fades into level 1; the fade (weight of the
    // finer level) falls from 1.
    MaskAndFade r = Mask(desc, 5.0f, 0x01, 0.0f, 0, step);
    EXPECT_EQ(r.mask, 0x03);
    EXPECT_EQ(r.fade, 1.0f);
    r = Mask(desc, 5.0f, r.mask, r.fade, 0, step);
    EXPECT_EQ(r.mask, 0x03);
    EXPECT_FLOAT_EQ(r.fade, 0.5f);
    r = Mask(desc, 5.0f, r.mask, r.fade, 0, step);
    EXPECT_EQ(r.mask, 0x02);
    EXPECT_EQ(r.fade, 0.0f);
    // Moving closer: level 1 fades into level 0; the fade rises from 0.
    r = Mask(desc, 1.0f, 0x02, 0.0f, 0, step);
    // The mask is the same 0x03 as when moving away; the starting fade, 0 here and 1 there, is
    // what differs between the directions.
    EXPECT_EQ(r.mask, 0x03);
    EXPECT_EQ(r.fade, 0.0f);
    r = Mask(desc, 1.0f, r.mask, r.fade, 0, step);
    EXPECT_FLOAT_EQ(r.fade, 0.5f);
    r = Mask(desc, 1.0f, r.mask, r.fade, 0, step);
    // The second step brings the fade to 1, where the rising transition ends. A single level is
    // left and the fade returns to 0 instead of staying at 1.
    EXPECT_EQ(r.mask, 0x01);
    EXPECT_EQ(r.fade, 0.0f);
    // A jump of two levels, or no time passing, switches at once.
    EXPECT_EQ(Mask(desc, 1.0f, 0x04, 0.0f, 0, step).mask, 0x01);
    EXPECT_EQ(Mask(desc, 5.0f, 0x01, 0.0f, 0, 0.0f).mask, 0x02);
    // The function is called directly here because Mask does not pass on its return value. 0x80 is
    // the highest bit the mask has.
    uint8_t mask = 0x40;
    float fade = 0.0f;
    EXPECT_FALSE(LODGroupManager::CalculateAnimatedCrossFade(LODGroupManager::kFadeAnimated, 0x80, step, mask, fade))
        << "the eighth level has no coarser level to fade from";
}

// ---- groups, records and cameras ------------------------------------------------------------------------

class LODGroupTest : public ::testing::TestWithParam<int>
{
protected:
    // The test parameter is handed to the renderer environment, so each test body runs once for
    // every value listed at the end of the file.
    LODGroupTest() : m_Env(GetParam())
    {
        // The manager is global and may already exist. The fixture creates it only when it is
        // missing, and then also cleans it up.
        if (GetLODGroupManagerPtr() == nullptr)
        {
            InitializeLODGroupManager();
            m_OwnsManager = true;
        }
        // Every test starts at the same time, whatever the previous one added to the clock.
        s_Now = 10.0;
        GetLODGroupManager().SetClock(&TestClock);
    }
    ~LODGroupTest() override
    {
        // The groups go first, while the manager and the environment with their transforms still
        // exist.
        m_Groups.clear();
        GetLODGroupManager().SetClock(nullptr);
        // A manager the fixture does not own lives on past the test, and the next test uses the
        // same camera ids, so their stored masks are dropped here.
        GetLODGroupManager().DestroyCameraLODData(kCamera);
        GetLODGroupManager().DestroyCameraLODData(kOtherCamera);
        if (m_OwnsManager)
            CleanupLODGroupManager();
    }

    // A group on `owner`'s transform with one renderer per level (the
    // renderers listed in `levels`), heights as given.
    LODGroup& MakeGroup(TestRenderer& owner, std::initializer_list<float> heights, std::vector<std::vector<TestRenderer*>> levels, float size = 2.0f)
    {
        // Each group is a separate allocation, so references returned earlier, and the group
        // pointers kept in records, stay valid when the vector grows.
        m_Groups.push_back(std::make_unique<LODGroup>(m_Env.TransformOf(owner)));
        LODGroup& group = *m_Groups.back();
        std::vector<LODGroup::LOD> lods;
        size_t i = 0;
        for (float h : heights)
        {
            LODGroup::LOD lod;
            lod.screenRelativeHeight = h;
            // There may be fewer renderer lists than heights; the levels left over get no
            // renderers.
            if (i < levels.size())
                for (TestRenderer* r : levels[i])
                    lod.renderers.push_back(r->GetInstanceID());
            lods.push_back(lod);
            ++i;
        }
        group.SetSize(size);
        // The group is returned disabled. It has no record to look at until the caller enables it.
        EXPECT_TRUE(group.SetLODs(lods.data(), int(lods.size())));
        return group;
    }

    // The node is looked up through the scene handle at each call, so a check made after a change
    // reads the current node.
    const SceneNode& NodeOf(TestRenderer& renderer) { return m_Env.Scene().GetNode(renderer.GetSceneHandle()); }

    static constexpr int32_t kCamera = 0x7A11;
    static constexpr int32_t kOtherCamera = 0x7A12;
    RendererTestEnvironment m_Env;
    std::vector<std::unique_ptr<LODGroup>> m_Groups;
    bool m_OwnsManager = false;
};

TEST_P(LODGroupTest, RecordFromLevelsAndFadeModes)
{
    TestRenderer* a = m_Env.Make("A");
    TestRenderer* b = m_Env.AddTo(*a);
    LODGroup& group = MakeGroup(*a, {0.6f, 0.3f, 0.1f}, {{a}, {b}, {}});
    ASSERT_TRUE(group.Enable());
    LODGroupManager& manager = GetLODGroupManager();
    // The reference is kept for the whole test. Each setter below must rewrite this same record,
    // with no need to enable the group again.
    const LODGroupManager::LODGroupDesc& desc = manager.GetLODGroupDesc(group.GetRecordIndex());
    EXPECT_EQ(desc.lodCount, 3u);
    EXPECT_NEAR(desc.maxDistance, 20.0f, 1e-4f);
    EXPECT_EQ(desc.lodGroup, &group);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(desc.fadeData[i], 0u);

    // Cross-fade with a band of half the way up to the previous level.
    LODGroup::LOD lods[3];
    const float heights[] = {0.6f, 0.3f, 0.1f};
    for (int i = 0; i < 3; ++i)
    {
        lods[i].screenRelativeHeight = heights[i];
        lods[i].fadeTransitionWidth = 0.5f;
    }
    group.SetFadeMode(LODGroup::kFadeModeCrossFade);
    group.SetLODs(lods, 3);
    float band;
    std::memcpy(&band, &desc.fadeData[1], sizeof(band));
    // Half the way from 0.3 up to 0.6 is 0.45, so the band is the distance between those heights:
    // 6.667 - 4.444 = 2.222.
    EXPECT_NEAR(band, 2.0f / 0.3f - 2.0f / 0.45f, 1e-4f);
    std::memcpy(&band, &desc.fadeData[0], sizeof(band));
    // Level 0 has no previous level and counts up to full height, 1.0. Half the way from 0.6 is
    // 0.8, which gives 3.333 - 2.5 = 0.833.
    EXPECT_NEAR(band, 2.0f / 0.6f - 2.0f / 0.8f, 1e-4f);

    group.SetAnimateCrossFading(true);
    // The first level gets a different word from the others, which have a finer level before them.
    EXPECT_EQ(desc.fadeData[0], LODGroupManager::kFadeAnimated);
    EXPECT_EQ(desc.fadeData[1], LODGroupManager::kFadeAnimatedBothWays);
    EXPECT_EQ(desc.fadeData[2], LODGroupManager::kFadeAnimatedBothWays);

    // Progress: every level but the last reports its position; with a
    // billboard last level the last two are left out.
    group.SetAnimateCrossFading(false);
    group.SetFadeMode(LODGroup::kFadeModeProgress);
    EXPECT_EQ(desc.fadeData[0], LODGroupManager::kFadeProgress);
    EXPECT_EQ(desc.fadeData[1], LODGroupManager::kFadeProgress);
    lods[2].renderers.push_back(b->GetInstanceID());
    group.SetLODs(lods, 3);
    b->SetRendererType(kRendererMesh);
    group.SetLastLODBillboard(true);
    EXPECT_TRUE(group.IsLastLODBillboard());
    EXPECT_EQ(desc.fadeData[0], LODGroupManager::kFadeProgress);
    // Of three levels, leaving out the last two keeps progress on level 0 alone.
    EXPECT_NE(desc.fadeData[1], LODGroupManager::kFadeProgress);

    // A group of no size fades nowhere.
    group.SetSize(0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(desc.fadeData[i], 0u);
}

TEST_P(LODGroupTest, AnimatedFadeIntoTheEighthLevelWarnsAndStops)
{
    TestRenderer* a = m_Env.Make("A");
    // Eight levels use every bit of the mask. The culled bit, one past the last level, would be
    // 0x100 and does not fit, so the last level cannot fade out.
    std::vector<std::vector<TestRenderer*>> levels(8, std::vector<TestRenderer*>{a});
    LODGroup& group = MakeGroup(*a, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}, levels);
    group.SetFadeMode(LODGroup::kFadeModeCrossFade);
    group.SetAnimateCrossFading(true);
    {
        ScopedLogCapture capture;
        ASSERT_TRUE(group.Enable());
        EXPECT_TRUE(capture.Contains("Cross-fading from LOD7 to Culled is disabled."));
    }
    const LODGroupManager::LODGroupDesc& desc = GetLODGroupManager().GetLODGroupDesc(group.GetRecordIndex());
    EXPECT_EQ(desc.fadeData[6], LODGroupManager::kFadeAnimatedBothWays) << "the levels before it keep their fade";
    EXPECT_EQ(desc.fadeData[7], 0u);
    // Only the fade is given up: the last level still counts, and the group reaches to 2 / 0.2 =
    // 10.
    EXPECT_NEAR(desc.maxDistance, 2.0f / 0.2f, 1e-4f);

    // Nine levels are refused whole.
    std::vector<LODGroup::LOD> nine(9);
    ScopedLogCapture capture;
    EXPECT_FALSE(group.SetLODs(nine.data(), 9));
    // The refused call leaves the eight levels set earlier in place.
    EXPECT_EQ(group.GetLODCount(), 8);
}

TEST_P(LODGroupTest, CameraDataIsReusedWithinAMillisecondAndCollectedWhenStale)
{
    LODGroupManager& manager = GetLODGroupManager();
    TestRenderer* a = m_Env.Make("A", Vector3f(0, 0, 0));
    TestRenderer* b = m_Env.AddTo(*a);
    LODGroup& group = MakeGroup(*a, {0.6f, 0.3f, 0.1f}, {{a}, {b}});
    ASSERT_TRUE(group.Enable());

    LODParameters near;
    near.fieldOfView = 90.0f;  // height 2: the metric is twice the distance
    near.cameraPosition = Vector3f(0, 0, -1);
    // At distance 1 the metric is 2, below the 3.33 where level 0 ends.
    LODDataArray data = manager.CalculateLODDataArray(kCamera, near, 0.016f);
    ASSERT_EQ(data.count, manager.GetLODGroupCount());
    const int index = group.GetRecordIndex();
    EXPECT_EQ(data.masks[index], 0x01);
    // Index 0 is what renderers without a group carry in the scene, so its fade has to be none.
    EXPECT_EQ(data.fades[0], 0.0f);

    LODParameters far = near;
    far.cameraPosition = Vector3f(0, 0, -5);  // metric 10: level 2
    // Half a millisecond later the camera has moved, but the request comes too early to be
    // computed.
    s_Now += 0.0005;
    data = manager.CalculateLODDataArray(kCamera, far, 0.016f);
    EXPECT_EQ(data.masks[index], 0x01) << "within a millisecond nothing is recomputed";
    s_Now += 0.002;
    data = manager.CalculateLODDataArray(kCamera, far, 0.016f);
    // Metric 10 lies between 6.67 and 20, which is level 2.
    EXPECT_EQ(data.masks[index], 0x04);

    // A second camera has its own masks.
    LODDataArray other = manager.CalculateLODDataArray(kOtherCamera, near, 0.016f);
    EXPECT_EQ(other.masks[index], 0x01);
    EXPECT_NE(manager.FindCameraLODData(kCamera), nullptr);

    // The first camera was last asked at 10.0025 and this one is asked at 10.4025. At the
    // collection, at 10.6025, their data is 0.6 s and 0.2 s old, and only the older may go.
    s_Now += 0.4;
    manager.CalculateLODDataArray(kOtherCamera, near, 0.016f);
    s_Now += 0.2;  // the first camera was last asked 0.6 s ago
    manager.GarbageCollectCameraLODData();
    EXPECT_EQ(manager.FindCameraLODData(kCamera), nullptr);
    EXPECT_NE(manager.FindCameraLODData(kOtherCamera), nullptr);
    manager.DestroyCameraLODData(kOtherCamera);
    EXPECT_EQ(manager.FindCameraLODData(kOtherCamera), nullptr);
}

TEST_P(LODGroupTest, RecordsGrowEveryCameraAndFreedRecordsAreReused)
{
    LODGroupManager& manager = GetLODGroupManager();
    LODParameters parameters;
    LODDataArray data = manager.CalculateLODDataArray(kCamera, parameters, 0.016f);
    const size_t before = data.count;

    TestRenderer* a = m_Env.Make("A");
    TestRenderer* c = m_Env.Make("C");
    LODGroup& first = MakeGroup(*a, {0.5f}, {{a}});
    LODGroup& second = MakeGroup(*c, {0.5f}, {{c}});
    ASSERT_TRUE(first.Enable());
    ASSERT_TRUE(second.Enable());
    // Without this second the camera would return the masks from before the groups existed. The
    // later jumps serve the same purpose.
    s_Now += 1.0;
    data = manager.CalculateLODDataArray(kCamera, parameters, 0.016f);
    EXPECT_EQ(data.count, manager.GetLODGroupCount()) << "one mask per record";
    EXPECT_GE(data.count, before + 1);
    const int freed = first.GetRecordIndex();
    first.Disable();
    EXPECT_EQ(manager.GetLODGroupDesc(freed).lodGroup, nullptr);
    // A record with no levels is culled by the mask calculation, which is how a freed record can
    // stay in the arrays and draw nothing.
    EXPECT_EQ(manager.GetLODGroupDesc(freed).lodCount, 0u);
    s_Now += 1.0;
    data = manager.CalculateLODDataArray(kCamera, parameters, 0.016f);
    EXPECT_EQ(data.masks[freed], 0x00) << "a freed record draws nothing";
    ASSERT_TRUE(first.Enable());
    EXPECT_EQ(first.GetRecordIndex(), freed);

    // A group taking a freed record starts without the old group's
    // transition: no cross-fade from a level it never showed.
    LODParameters near;
    near.fieldOfView = 90.0f;
    near.cameraPosition = Vector3f(0, 0, -3);  // metric 6: level 1 of {0.6, 0.3}
    LODGroup& previous = MakeGroup(*c, {0.6f, 0.3f}, {{c}, {c}});
    // The group called previous sits on the same transform as second, and a transform takes one
    // enabled group, so second has to leave first.
    second.Disable();
    ASSERT_TRUE(previous.Enable());
    s_Now += 1.0;
    const int reused = previous.GetRecordIndex();
    // This also leaves 0x02 behind as the camera's mask for the record, the state that the next
    // group must not inherit.
    EXPECT_EQ(manager.CalculateLODDataArray(kCamera, near, 0.016f).masks[reused], 0x02);
    previous.Disable();
    TestRenderer* d = m_Env.Make("D");
    LODGroup& after = MakeGroup(*d, {0.3f, 0.1f}, {{d}, {d}});  // metric 6: level 0
    after.SetFadeMode(LODGroup::kFadeModeCrossFade);
    after.SetAnimateCrossFading(true);
    ASSERT_TRUE(after.Enable());
    // If the record were not reused, the check below would pass without proving anything.
    ASSERT_EQ(after.GetRecordIndex(), reused);
    s_Now += 1.0;
    // With the old 0x02 still in place, an animated group now at level 0 would start a cross-fade
    // and give 0x03.
    EXPECT_EQ(manager.CalculateLODDataArray(kCamera, near, 0.016f).masks[reused], 0x01);

    // One group per transform.
    LODGroup duplicate(m_Env.TransformOf(*a));
    // The first group was enabled again above and still holds this transform, so the duplicate
    // must be refused.
    ScopedLogCapture capture;
    EXPECT_FALSE(duplicate.Enable());
}

TEST_P(LODGroupTest, RenderersCarryTheirGroupAndLevelsInTheScene)
{
    TestRenderer* a = m_Env.Make("A");
    TestRenderer* b = m_Env.AddTo(*a);
    TestRenderer* loose = m_Env.Make("Loose");
    LODGroup& group = MakeGroup(*a, {0.6f, 0.3f, 0.1f}, {{a}, {a, b}, {b}});
    EXPECT_EQ(NodeOf(*a).GetLODGroupIndex(), 0u) << "a disabled group lists nobody";
    ASSERT_TRUE(group.Enable());
    EXPECT_EQ(NodeOf(*a).GetLODGroupIndex(), uint32_t(group.GetRecordIndex()));
    // The mask has one bit per level listing the renderer: a is in levels 0 and 1, so 0x01 | 0x02,
    // and b is in levels 1 and 2, so 0x02 | 0x04.
    EXPECT_EQ(NodeOf(*a).lodMask, 0x03);
    EXPECT_EQ(NodeOf(*b).lodMask, 0x06);
    EXPECT_EQ(NodeOf(*loose).GetLODGroupIndex(), 0u);
    EXPECT_EQ(a->GetLODGroup(), &group);
    // Both renderers are listed twice, but the cache holds each of them once.
    EXPECT_EQ(group.GetCachedRendererCount(), 2u);

    m_Env.Destroy(b);
    EXPECT_EQ(group.GetCachedRendererCount(), 1u) << "a destroyed renderer leaves the cache";

    // Disabling must undo everything enabling wrote: the index and mask in the scene node, and the
    // renderer's link to its group.
    group.Disable();
    EXPECT_EQ(NodeOf(*a).GetLODGroupIndex(), 0u);
    EXPECT_EQ(NodeOf(*a).lodMask, 0);
    EXPECT_EQ(a->GetLODGroup(), nullptr);

    // Forcing a level overrides the distance.
    ASSERT_TRUE(group.Enable());
    group.ForceLOD(2);
    LODParameters parameters;
    const LODDataArray data = GetLODGroupManager().CalculateLODDataArray(kCamera, parameters, 0.016f);
    EXPECT_EQ(data.masks[group.GetRecordIndex()], 0x04);
}

TEST_P(LODGroupTest, MovedTurnedAndScaledGroupsRefreshTheirRecords)
{
    LODGroupManager& manager = GetLODGroupManager();
    if (GetLODGroupPositionRotationSystem() == -1)
        GTEST_SKIP() << "the manager was made before transforms existed";
    TestRenderer* parentRenderer = m_Env.Make("Parent");
    TestRenderer* a = m_Env.Make("A");
    Transform& parent = m_Env.TransformOf(*parentRenderer);
    Transform& transform = m_Env.TransformOf(*a);
    transform.SetParent(&parent, kSetParentKeepLocal);
    LODGroup& group = MakeGroup(*a, {0.5f}, {{a}}, 1.0f);
    // The reference point lies off the origin so that a rotation of the group moves it.
    group.SetLocalReferencePoint(Vector3f(1, 0, 0));
    ASSERT_TRUE(group.Enable());
    LODGroupManager::UpdateLODGroupComponents();  // changes made before enabling
    const LODGroupManager::LODGroupDesc& desc = manager.GetLODGroupDesc(group.GetRecordIndex());

    // The parent is moved, not the group's own transform, so the change has to reach the record
    // through the hierarchy.
    parent.SetLocalPosition(Vector3f(10, 0, 0));
    transform.SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), float(M_PI) * 0.5f));
    // Transform changes reach the record in this call, so it must come before the checks.
    LODGroupManager::UpdateLODGroupComponents();
    EXPECT_NEAR(desc.worldReferencePoint.x, 10.0f, 1e-4f);
    EXPECT_NEAR(desc.worldReferencePoint.y, 1.0f, 1e-4f) << "the local point turned a quarter about z";
    EXPECT_NEAR(desc.worldSize, 1.0f, 1e-5f);

    // The turned point (0, 1, 0) is scaled to y = -3. The size becomes 1 * 3, from the largest of
    // 1, 3 and 2, and the first distance becomes 3 / 0.5 = 6.
    parent.SetLocalScale(Vector3f(1, -3, 2));
    LODGroupManager::UpdateLODGroupComponents();
    EXPECT_NEAR(desc.worldSize, 3.0f, 1e-5f) << "the largest absolute world scale";
    EXPECT_NEAR(desc.worldReferencePoint.y, -3.0f, 1e-4f);
    EXPECT_NEAR(desc.lodDistances[0], 6.0f, 1e-4f);
}

TEST_P(LODGroupTest, TheQualityLevelSetsBiasAndMaximumLevel)
{
    LODGroupManager& manager = GetLODGroupManager();
    // Applying the quality level changes global values. These two are kept here and put back at
    // the end of the test.
    const float bias = manager.GetLODBias();
    const int maximum = manager.GetMaximumLODLevel();
    const int32_t textureLimit = Texture::GetMasterTextureLimit();
    auto settings = settings_test_support::Make<QualitySettings>();
    dynamic_array<QualitySetting> levels(kMemTempAlloc);
    levels.resize_initialized(1, QualitySetting());
    levels[0].lodBias = 2.0f;
    levels[0].maximumLODLevel = 2;
    // The texture limit is set to the value it already has, so applying the level leaves textures
    // as they were.
    levels[0].textureQuality = textureLimit;
    settings->SetQualityLevels(levels, 0);
    settings->ApplySettings(-1, false);
    EXPECT_EQ(manager.GetLODBias(), 2.0f);
    EXPECT_EQ(manager.GetMaximumLODLevel(), 2);

    // A bias of 2 halves the metric: level 0 holds twice as far.
    TestRenderer* a = m_Env.Make("A");
    LODGroup& group = MakeGroup(*a, {0.6f, 0.3f, 0.1f}, {{a}});
    ASSERT_TRUE(group.Enable());
    // With the maximum level still at 2, level 2 would be the finest allowed and would hide the
    // effect of the bias.
    manager.SetMaximumLODLevel(0);
    LODParameters parameters;
    parameters.fieldOfView = 90.0f;
    parameters.cameraPosition = Vector3f(0, 0, -3);  // metric 6 / 2 = 3
    // Without the bias, metric 6 lies between 3.33 and 6.67 and would give level 1, mask 0x02.
    EXPECT_EQ(manager.CalculateLODDataArray(kCamera, parameters, 0.016f).masks[group.GetRecordIndex()], 0x01);
    manager.SetLODBias(bias);
    manager.SetMaximumLODLevel(maximum);
}

INSTANTIATE_TEST_SUITE_P(Workers, LODGroupTest, ::testing::Values(0, 3));

}  // namespace LODGroupTestsFile
