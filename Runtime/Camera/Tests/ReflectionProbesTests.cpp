// Reflection probes: registration, the refresh jobs and their time slicing
// over frames, what the frame's sample data shows, renderers returned to
// the pool, the capture size limits, and the stored form's version rules.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/PerObjectLights.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace ReflectionProbesTestsFile
{
// The fixture swaps process-wide state for its own: the reflection probe manager if there is none
// yet, the clock, the quality settings and the render settings. SetUp saves each previous value
// and TearDown puts it back in an order that leaves no global pointing at a destroyed object. The
// recording device is a member, so it is in place before SetUp runs and stays until after
// TearDown.
class ReflectionProbesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // The manager may already exist from earlier code in the same process. The flag records
        // who made it, so TearDown cleans up only a manager made here.
        m_MadeManager = GetReflectionProbes() == nullptr;
        if (m_MadeManager)
            ReflectionProbes::InitializeClass();
        // SetTimeManager hands back the clock it replaces, and that pointer is all TearDown needs
        // to undo the swap. From here on time moves only when a test calls BeginFrame, directly or
        // through Frame().
        m_PreviousClock = SetTimeManager(&m_Clock);
        m_PreviousQuality = GetManagerPtrFromContext(ManagerContext::kQualitySettings);
        m_Quality = settings_test_support::Make<QualitySettings>();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality.get());
        // This writes to m_Quality, so it has to come after the object is made. Jobs wait while
        // the flag is off, so without it most tests here would see no probe presented.
        SetRealtimeProbes(true);
        m_PreviousSettings = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
        m_Settings = Object::Produce<RenderSettings>();
        m_Settings->Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
    }
    void TearDown() override
    {
        // Game objects go first, while the manager, clock and settings they were used with are
        // still installed. Renderers still held by enabled probes can then go back before the pool
        // is emptied.
        for (GameObject* gameObject : m_Objects)
            DestroyObjectHighLevel(gameObject);
        // Emptying the pool and dropping the camera matters when the manager outlives the test: a
        // renderer left over would upset the next test that counts the pool.
        Manager().CleanupRendererPool(true);
        Manager().DestroyCamera();
        // The context gets its old pointer back before the object made in SetUp is destroyed, so
        // it does not hold a dangling pointer in between.
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_PreviousSettings);
        DestroySingleObject(m_Settings);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_PreviousQuality);
        SetTimeManager(m_PreviousClock);
        // This comes last because the lines above still go through Manager(), which dereferences
        // the global without a check.
        if (m_MadeManager)
            ReflectionProbes::CleanupClass();
    }

    ReflectionProbes& Manager() { return *GetReflectionProbes(); }

    // Replaces the whole list of quality levels with one default level that differs only in this
    // flag, and passes 0 as the index. A test may call it between frames; the next update works
    // with the new value.
    void SetRealtimeProbes(bool on)
    {
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.resize_initialized(1, QualitySetting());
        levels[0].realtimeReflectionProbes = on;
        m_Quality->SetQualityLevels(levels, 0);
    }

    // A realtime probe, enabled on an active game object of its own.
    ReflectionProbe* NewProbe(int refreshMode, int timeSlicing, int type = ReflectionProbe::kCube)
    {
        GameObject* gameObject = CreateGameObject("Probe", "Transform", nullptr);
        ReflectionProbe* probe = static_cast<ReflectionProbe*>(AddComponent(*gameObject, "ReflectionProbe"));
        // The fields below are written directly, past any setter, so the probe is taken out of the
        // manager first. Enabling it again at the end lets the manager register it with the final
        // mode, type and slicing; an every-frame probe, for one, queues its first refresh at that
        // moment.
        probe->SetEnabled(false);
        probe->m_Mode = ReflectionProbe::kRealtime;
        probe->m_RefreshMode = refreshMode;
        probe->m_TimeSlicingMode = timeSlicing;
        probe->m_Type = type;
        // 16 is the smallest size a capture accepts without clamping, so the faces stay small and
        // no warning reaches the log.
        probe->m_Resolution = 16;
        probe->SetEnabled(true);
        // TearDown destroys everything in this list. A test that destroys an object itself has to
        // take it out first, or it would be destroyed twice.
        m_Objects.push_back(gameObject);
        return probe;
    }

    // One frame: the clock steps, then the manager's built-in update runs.
    bool Frame()
    {
        // The counter steps before it is used, so the first frame gets 1. Tests compare m_Frames
        // with the frame a probe was rendered in, so each BeginFrame call has to step this counter
        // as well.
        m_Clock.BeginFrame(double(++m_Frames));
        // The result is not simply "something was presented": the tests expect true when a
        // time-sliced refresh presents, and false when a refresh without slicing does.
        return Manager().BuiltinUpdate();
    }

    ScopedRecordingGfxDevice m_Device;
    ManualTimeManager m_Clock;
    TimeManager* m_PreviousClock = nullptr;
    RenderSettings* m_Settings = nullptr;
    Object* m_PreviousSettings = nullptr;
    std::vector<GameObject*> m_Objects;
    bool m_MadeManager = false;
    Object* m_PreviousQuality = nullptr;
    // The type is whatever the helper returns. This member owns the settings object, and the
    // context only borrows its pointer, so it has to live until TearDown has put the previous one
    // back.
    decltype(settings_test_support::Make<QualitySettings>()) m_Quality;
    int m_Frames = 0;
};

// Runs one scripted refresh per slicing mode and checks both sides of the boundary: nothing is
// shown up to the update before the expected one, and everything is settled in that update.
TEST_F(ReflectionProbesTest, EachTimeSlicingModePresentsAfterItsNumberOfUpdates)
{
    struct Case
    {
        int timeSlicing;
        int updatesToPresent;
        // What Frame() must return in the presenting update. It is false without slicing, although
        // the texture becomes valid in that update too.
        bool reportedAsTimeSliced;
    };
    // The counts fit a cube's six faces followed by two more steps: all faces in one update gives
    // 1 + 2 = 3, one face per update gives 6 + 2 = 8. Without slicing all the work falls into a
    // single update.
    const Case cases[] = {
        {ReflectionProbe::kAllFacesAtOnce, 3, true},
        {ReflectionProbe::kIndividualFaces, 8, true},
        {ReflectionProbe::kNoTimeSlicing, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeSlicing);
        // Probes of earlier cases stay enabled until TearDown. They refresh by script only, so
        // they add no jobs, but they do keep entries in the sample data.
        ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, c.timeSlicing);
        probe->ScheduleRender(c.timeSlicing, PPtr<RenderTexture>(), false);
        EXPECT_TRUE(probe->m_RefreshPending);
        // Runs one update fewer than the case needs: 2, 7 or 0 times. With no slicing the body is
        // skipped and the first update must already present.
        for (int update = 1; update < c.updatesToPresent; ++update)
        {
            EXPECT_FALSE(Frame()) << "update " << update;
            EXPECT_FALSE(probe->m_TextureValid) << "update " << update;
        }
        EXPECT_EQ(Frame(), c.reportedAsTimeSliced);
        EXPECT_TRUE(probe->m_TextureValid);
        EXPECT_FALSE(probe->m_RefreshPending);
        EXPECT_FALSE(probe->m_Dirty);
        EXPECT_EQ(probe->m_LastRenderedFrame, m_Frames);
        // Both queues have to be empty, whichever one the mode used, or a leftover job would run
        // in the next case and spoil its count.
        EXPECT_TRUE(Manager().GetTimeSlicedJobs().empty());
        EXPECT_TRUE(Manager().GetImmediateJobs().empty());
        // The presented probe's own texture is what the sample data shows.
        ASSERT_GE(probe->m_SampleIndex, 0);
        // The entry is looked up through m_SampleIndex rather than as entry 0, because probes from
        // earlier cases are listed as well.
        EXPECT_EQ(Manager().GetContext().infos[size_t(probe->m_SampleIndex)].textureInstanceID, probe->m_RealtimeTexture->GetInstanceID());
    }
}

// After the first full refresh a new sliced one starts as soon as the last has finished. At three
// updates each, the nine updates counted from 0 present in numbers 2, 5 and 8.
TEST_F(ReflectionProbesTest, AnEveryFrameProbePresentsEveryThirdUpdateAndIsNeverQueuedTwice)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kEveryFrame, ReflectionProbe::kAllFacesAtOnce);
    // Enabling queued a full refresh; it runs at once in the first update.
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(probe->m_TextureValid);
    std::vector<int> presented;
    for (int update = 0; update < 9; ++update)
    {
        if (Frame())
            presented.push_back(update);
        // One sliced refresh of this mode is three jobs, so a fourth would mean the probe was
        // queued again while its refresh was still pending.
        EXPECT_LE(Manager().GetTimeSlicedJobs().size(), 3u);
    }
    EXPECT_EQ(presented, (std::vector<int>{2, 5, 8}));
}

// After one update the queue holds the rest of a's jobs and all three of b's. Disabling a has to
// take out its own jobs from among them and leave b's complete and in order.
TEST_F(ReflectionProbesTest, DisablingAProbeDropsItsJobsAndFreesItsRendererWhileOthersKeepTheirOrder)
{
    ReflectionProbe* a = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    ReflectionProbe* b = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    a->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), false);
    b->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), false);
    Frame();  // a's faces: a now holds a renderer
    ASSERT_NE(a->m_RendererInUse, nullptr);
    // The pointer is saved because disabling clears the probe's field. The renderer itself stays
    // in the pool, so its free flag can still be read afterwards.
    ProbeRenderer* renderer = a->m_RendererInUse;
    a->SetEnabled(false);
    EXPECT_TRUE(renderer->free);
    EXPECT_EQ(a->m_RendererInUse, nullptr);
    EXPECT_EQ(a->m_SampleIndex, -1);
    std::vector<int> types;
    for (const ReflectionProbeJob& job : Manager().GetTimeSlicedJobs())
    {
        EXPECT_EQ(job.probe, b);
        types.push_back(job.type);
    }
    // The full run 0, 1, 2 shows that b had not started: the single update went to a's first job.
    EXPECT_EQ(types, (std::vector<int>{0, 1, 2}));
    // Its published entry went with it; the other probe's is still there.
    ASSERT_EQ(Manager().GetContext().infos.size(), 1u);
    EXPECT_EQ(Manager().GetContext().infos[0].probeInstanceID, b->GetInstanceID());
    b->SetEnabled(false);
    EXPECT_TRUE(Manager().GetContext().infos.empty());
}

// Covers both answers to a refresh requested while one is pending: unforced keeps the old one,
// forced replaces it. The replaced refresh already holds a renderer, which would leak from the
// pool if it were not handed back.
TEST_F(ReflectionProbesTest, AForcedRefreshGivesBackTheRendererOfTheOneItReplaces)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    probe->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), false);
    Frame();
    ProbeRenderer* first = probe->m_RendererInUse;
    ASSERT_NE(first, nullptr);
    // Not forced: the pending refresh is kept.
    const int32_t id = probe->m_RenderID;
    // Steps the clock without running the manager, so the refresh makes no progress. A new refresh
    // takes the current frame count as its ID, so getting the old ID back one frame later proves
    // that no new one was started.
    m_Clock.BeginFrame(double(++m_Frames));
    EXPECT_EQ(probe->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), false), id);
    EXPECT_EQ(probe->m_RendererInUse, first);
    // Forced: the renderer goes back to the pool and is the one reused.
    EXPECT_EQ(probe->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), true), int32_t(m_Clock.GetFrameCount()));
    EXPECT_TRUE(first->free);
    // Three updates are enough for this mode. The limit of six only keeps a refresh that does not
    // finish from hanging the test; the check after the loop then fails instead.
    for (int update = 0; update < 6 && probe->m_RefreshPending; ++update)
        Frame();
    EXPECT_TRUE(probe->m_TextureValid);
    // A pool of one means both refreshes used the same renderer. A second entry would show that
    // the first had not come back in time.
    EXPECT_EQ(Manager().GetRendererPoolSize(), 1u);
}

TEST_F(ReflectionProbesTest, ARefreshWithNoBouncesStillCompletes)
{
    // Zero is the lowest edge of the setting. The refresh must still reach its presenting step in
    // one update and leave the queue, not stay pending for want of bounces to render.
    m_Settings->m_ReflectionBounces = 0;
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kNoTimeSlicing);
    probe->ScheduleRender(ReflectionProbe::kNoTimeSlicing, PPtr<RenderTexture>(), false);
    Frame();
    EXPECT_FALSE(probe->m_RefreshPending);
    EXPECT_TRUE(probe->m_TextureValid);
    EXPECT_TRUE(Manager().GetImmediateJobs().empty());
}

TEST_F(ReflectionProbesTest, WithRealtimeProbesOffInTheQualityLevelJobsWaitUntilItIsOn)
{
    // Turned off before the job is queued, so scheduling itself has to work with the setting off.
    SetRealtimeProbes(false);
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kNoTimeSlicing);
    probe->ScheduleRender(ReflectionProbe::kNoTimeSlicing, PPtr<RenderTexture>(), false);
    Frame();
    Frame();
    // Exactly one job after two updates: it was neither dropped nor run, and waiting did not queue
    // it again.
    EXPECT_EQ(Manager().GetImmediateJobs().size(), 1u);
    EXPECT_FALSE(probe->m_TextureValid);
    SetRealtimeProbes(true);
    Frame();
    EXPECT_TRUE(probe->m_TextureValid);
}

TEST_F(ReflectionProbesTest, AnOnAwakeRefreshWaitsForRealtimeGIToConverge)
{
    // The hook is a plain function pointer, so the lambda may not capture anything. A static local
    // can be used without capture, but it keeps its value if the test is run again in the same
    // process, hence the assignment below.
    static bool s_Converged;
    s_Converged = false;
    // The hook is static and shared by all tests, so it is put back on the last line. The checks
    // in between are all EXPECT_, which do not leave the function early, so that line is reached.
    bool (*previous)() = ReflectionProbes::s_IsRealtimeGIConverged;
    ReflectionProbes::s_IsRealtimeGIConverged = [] { return s_Converged; };
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kOnAwake, ReflectionProbe::kAllFacesAtOnce);
    // The slicing mode passed here counts for this request, not the one the probe was made with:
    // once the hook reports true, a single update presents.
    probe->ScheduleRender(ReflectionProbe::kNoTimeSlicing, PPtr<RenderTexture>(), false);
    Frame();
    EXPECT_FALSE(probe->m_TextureValid);
    s_Converged = true;
    Frame();
    EXPECT_TRUE(probe->m_TextureValid);
    ReflectionProbes::s_IsRealtimeGIConverged = previous;
}

TEST_F(ReflectionProbesTest, TheSampleDataListsCubeProbesOnlyAndAnUnpresentedProbeShowsItsBakedTexture)
{
    ReflectionProbe* cube = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    ReflectionProbe* quad = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce, ReflectionProbe::kQuad);
    // The negative width is deliberate. The published box takes half the absolute size, so (-4, 2,
    // 6) gives extents (2, 1, 3), and its centre is position plus offset: (0, 5, 0) + (1, 0, 0) =
    // (1, 5, 0).
    cube->m_BoxSize = Vector3f(-4, 2, 6);
    cube->m_BoxOffset = Vector3f(1, 0, 0);
    cube->GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 5, 0));
    // Called directly instead of through Frame(), so the sample data is rebuilt without any job
    // running and neither probe has a realtime texture to show.
    Manager().UpdateSampleData();
    const ReflectionProbesContext& context = Manager().GetContext();
    ASSERT_EQ(context.infos.size(), 1u);
    EXPECT_EQ(cube->m_SampleIndex, 0);
    // A quad probe gets no entry, and -1 marks that. Code that indexes the context with
    // m_SampleIndex has to check for it first.
    EXPECT_EQ(quad->m_SampleIndex, -1);
    EXPECT_EQ(context.boxes[0].GetCenter(), Vector3f(1, 5, 0));
    EXPECT_EQ(context.boxes[0].GetExtent(), Vector3f(2, 1, 3));
    // No baked texture: the entry shows the black cube.
    EXPECT_EQ(context.infos[0].textureInstanceID, 0);
    EXPECT_EQ(context.infos[0].texture, builtintex::GetBlackCubeTextureID());
    EXPECT_EQ(context.infos[0].probeInstanceID, cube->GetInstanceID());
}

// Both limits belong to the valid range: 16 passes without a word, 8 is raised to it and 4096 is
// lowered to 2048. These limits apply when the texture is made and are separate from the stored
// setting, whose lower limit is 2.
TEST_F(ReflectionProbesTest, CaptureSizesOutsideTheLimitsAreClampedWithAWarning)
{
    struct Case
    {
        int resolution;
        int size;
        const char* warning;
    };
    const Case cases[] = {
        {8, 16, "The minimum cubemap resolution is 16."},
        {16, 16, nullptr},
        {4096, 2048, "The maximum cubemap resolution is 2048."},
    };
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resolution);
        probe->m_Resolution = c.resolution;
        // A new capture for each case, so a warning from the previous size cannot satisfy or spoil
        // this one.
        ScopedLogCapture log;
        RenderTexture* texture = Manager().AllocateRenderTexture(probe, false);
        EXPECT_EQ(texture->GetDataWidth(), c.size);
        EXPECT_EQ(texture->GetDimension(), kTexDimCUBE);
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning));
        else
            EXPECT_TRUE(log.GetLines().empty());
        // The texture was asked for outside any job, so no probe or renderer holds it and the test
        // has to destroy it.
        DestroySingleObject(texture);
    }
}

TEST_F(ReflectionProbesTest, ConsistencyChecksClampTheStoredSettings)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    probe->m_Resolution = 1;
    probe->m_UpdateFrequency = -3;
    // The order of the two clip checks shows here. Near is raised from 0.001 to 0.01 first, and
    // far, at 0.005, then lies below it and moves to just above. Checked against the old near
    // value, 0.005 would have passed and left far in front of near.
    probe->m_NearClip = 0.001f;
    probe->m_FarClip = 0.005f;
    probe->m_ShadowDistance = -1.0f;
    probe->m_IntensityMultiplier = -2.0f;
    probe->m_BlendDistance = -1.0f;
    probe->m_Importance = -4;
    probe->CheckConsistency();
    EXPECT_EQ(probe->m_Resolution, 2);
    EXPECT_EQ(probe->m_UpdateFrequency, 0);
    EXPECT_FLOAT_EQ(probe->m_NearClip, 0.01f);
    // The gap of 0.00001 is far wider than the comparison's tolerance: floats near 0.01 are about
    // 1e-9 apart and EXPECT_FLOAT_EQ allows four steps, so a far plane equal to near would fail.
    EXPECT_FLOAT_EQ(probe->m_FarClip, 0.01f + 0.00001f);
    EXPECT_EQ(probe->m_ShadowDistance, 0.0f);
    EXPECT_EQ(probe->m_IntensityMultiplier, 0.0f);
    EXPECT_EQ(probe->m_BlendDistance, 0.0f);
    EXPECT_EQ(probe->m_Importance, 0);
}

TEST_F(ReflectionProbesTest, SchedulingADisabledProbeWarnsAndQueuesNothing)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    probe->SetEnabled(false);
    // The capture starts after the probe is disabled, so it holds only what the scheduling call
    // logs.
    ScopedLogCapture log;
    probe->ScheduleRender(ReflectionProbe::kAllFacesAtOnce, PPtr<RenderTexture>(), false);
    EXPECT_TRUE(log.Contains("Attempting to update a disabled Reflection Probe. Action will be ignored."));
    EXPECT_TRUE(Manager().GetTimeSlicedJobs().empty());
    EXPECT_TRUE(Manager().GetImmediateJobs().empty());
}
// Per-object sampling over a hand-made context: each case lists its probes
// (box, importance, box projection) and the object (box, usage, anchor),
// and the slots and blend it must get.
TEST(ReflectionProbeSamplingTest, AnObjectBlendsItsTwoBestProbesByImportanceThenOverlap)
{
    struct Probe
    {
        AABB box;
        int32_t importance;
        bool boxProjection;
    };
    struct Case
    {
        const char* what;
        std::vector<Probe> probes;
        AABB object;
        int usage;
        int16_t anchor;            // context index of the anchor's cube probe, -1 for none
        int first, second;         // context indices in the two slots, -1: the default's
        // The weight of slot 0; slot 1 gets the rest. A lone probe has 1, and 0 goes with a pair
        // of defaults.
        float blend;
    };
    // With a volume of 1, an overlap volume is also the share of the object covered. Most probe
    // boxes are far larger in y and z, so only x counts: a box centred at 0.25 with extent 0.5
    // spans -0.25 to 0.75 and covers 0.75 of the object.
    const AABB unit(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));  // volume 1
    // The expected weights follow from the overlaps. Nested: the inner box covers 0.75 and takes
    // that much, leaving 0.25 for the outer. Merely overlapping: 0.75 and 0.5 are normalised to
    // 0.75 / 1.25 = 0.6. More important: the box from 0.4 to 0.5 covers 0.1 and keeps just that
    // weight, though it comes first. The anchor case gets 1 although its box lies nowhere near the
    // object.
    const Case cases[] = {
        {"one probe, blend probes", {{AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)), 1, false}}, unit, 1, -1, 0, -1, 1.0f},
        {"one probe, blend with the default: its share of the object",
         {{AABB(Vector3f(0.25f, 0, 0), Vector3f(0.5f, 5, 5)), 1, false}}, unit, 2, -1, 0, -1, 0.75f},
        {"equal importance, the second inside the first",
         {{AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)), 1, false}, {AABB(Vector3f(0.25f, 0, 0), Vector3f(0.5f, 5, 5)), 1, false}}, unit, 1, -1, 0, 1,
         1.0f - 0.75f},
        {"equal importance, merely overlapping",
         {{AABB(Vector3f(-0.5f, 0, 0), Vector3f(0.75f, 5, 5)), 1, false}, {AABB(Vector3f(0.5f, 0, 0), Vector3f(0.5f, 5, 5)), 1, false}}, unit, 1, -1,
         0, 1, 0.75f / (0.75f + 0.5f)},
        {"the more important probe takes slot 0 however small its overlap",
         {{AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)), 1, false}, {AABB(Vector3f(0.45f, 0, 0), Vector3f(0.05f, 5, 5)), 4, false}}, unit, 1, -1, 1, 0,
         0.1f},
        {"an anchor that is a cube probe is used alone",
         {{AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)), 9, false}, {AABB(Vector3f(30, 0, 0), Vector3f(1, 1, 1)), 1, false}}, unit, 1, 1, 1, -1, 1.0f},
        {"no overlap: the default reflection", {{AABB(Vector3f(30, 0, 0), Vector3f(1, 1, 1)), 1, false}}, unit, 1, -1, -1, -1, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReflectionProbesContext context;
        // The defaults use IDs 900 and 901 while probes count up from 100, so a texture in the
        // result tells where it came from. Two different defaults also show that each slot falls
        // back to its own.
        context.defaultSample.probe[0].texture = TextureID(900);
        context.defaultSample.probe[1].texture = TextureID(901);
        ActiveReflectionProbes active(kMemTempAlloc);
        std::vector<uint32_t> candidates;
        for (size_t i = 0; i < c.probes.size(); ++i)
        {
            ReflectionProbeCubeInfo info;
            info.texture = TextureID(uint32_t(100 + i));
            info.importance = c.probes[i].importance;
            info.boxProjection = c.probes[i].boxProjection;
            info.probeToWorld.SetTranslate(c.probes[i].box.GetCenter());
            // Boxes and infos are parallel arrays: the same index must mean the same probe in
            // both, so they are always pushed together.
            context.boxes.push_back(c.probes[i].box);
            context.infos.push_back(info);
            ActiveReflectionProbe probe;
            probe.bounds = c.probes[i].box;
            probe.importance = info.importance;
            // The link from the active list back to the context. The two have the same order here,
            // but results are read through this index.
            probe.contextIndex = i;
            active.push_back(probe);
            // With an anchor probe, only that probe becomes a candidate; otherwise all do. In the
            // anchor case the probe of importance 9 is therefore not offered at all.
            if (c.anchor == -1 || c.anchor == int16_t(i))
                candidates.push_back(uint32_t(i));
        }
        RenderNode node;
        // The usage is packed into the renderer flags, so it has to be shifted into place; the
        // other flags stay zero.
        node.rendererFlags = uint32_t(c.usage) << RendererFlags::kReflectionProbeUsageShift;
        node.anchorBounds = c.object;
        node.anchorProbeIndex = c.anchor;
        ReflectionSample sample;
        SamplePerObjectReflectionProbes(context, active, node, candidates.data(), uint32_t(candidates.size()), sample);
        EXPECT_EQ(sample.probe[0].texture, TextureID(c.first < 0 ? 900u : uint32_t(100 + c.first)));
        EXPECT_EQ(sample.probe[1].texture, TextureID(c.second < 0 ? 901u : uint32_t(100 + c.second)));
        EXPECT_NEAR(sample.blendFactor, c.blend, 1e-4f);
        // With -1 there is no probe box to compare with, and the cast to size_t would turn it into
        // a huge index.
        if (c.first >= 0)
        {
            EXPECT_EQ(sample.probe[0].bounds.GetCenter(), c.probes[size_t(c.first)].box.GetCenter());
            EXPECT_EQ(Vector3f(sample.probe[0].position.x, sample.probe[0].position.y, sample.probe[0].position.z),
                      c.probes[size_t(c.first)].box.GetCenter());
        }
    }
}

// The probe's box spans -0.5 to 0.5 on each axis, the object's -0.5 to 1.5 in x, -2 to 2 in y and
// -1 to 1 in z. The box that holds both is here equal to the object's.
TEST(ReflectionProbeSamplingTest, ABoxProjectedProbeSmallerThanTheObjectGrowsToContainIt)
{
    ReflectionProbesContext context;
    ReflectionProbeCubeInfo info;
    info.boxProjection = true;
    context.infos.push_back(info);
    const AABB probeBox(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    context.boxes.push_back(probeBox);
    ActiveReflectionProbes active(kMemTempAlloc);
    ActiveReflectionProbe probe;
    probe.bounds = probeBox;
    active.push_back(probe);
    RenderNode node;
    node.rendererFlags = 1u << RendererFlags::kReflectionProbeUsageShift;
    node.anchorBounds = AABB(Vector3f(0.5f, 0, 0), Vector3f(1, 2, 1));
    // The sampler takes a pointer and a count, so a single index can be passed by address with a
    // count of 1.
    const uint32_t candidate = 0;
    ReflectionSample sample;
    SamplePerObjectReflectionProbes(context, active, node, &candidate, 1, sample);
    // The fourth component of the position carries the box projection switch; the first three are
    // the probe's position.
    EXPECT_EQ(sample.probe[0].position.w, 1.0f);
    EXPECT_EQ(sample.probe[0].bounds.GetMin(), Vector3f(-0.5f, -2, -1));
    EXPECT_EQ(sample.probe[0].bounds.GetMax(), Vector3f(1.5f, 2, 1));
}
TEST_F(ReflectionProbesTest, AQuadProbeCapturesItsPlaneOrthographicallyAtItsScale)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kNoTimeSlicing, ReflectionProbe::kQuad);
    Transform* transform = probe->GetGameObjectPtr()->QueryComponent<Transform>();
    transform->SetPosition(Vector3f(1, 2, 3));
    // A width of zero is the edge case, as it would give an aspect of zero. The expected aspect of
    // 0.005 times the height of 2 is a width of 0.01, so the camera still gets a usable view.
    transform->SetLocalScale(Vector3f(0, 2, 1));
    probe->m_NearClip = 0.5f;
    probe->ScheduleRender(ReflectionProbe::kNoTimeSlicing, PPtr<RenderTexture>(), false);
    Frame();
    EXPECT_TRUE(probe->m_TextureValid);
    ASSERT_NE(probe->m_RealtimeTexture, nullptr);
    EXPECT_EQ(probe->m_RealtimeTexture->GetDimension(), kTexDim2D);
    // The manager keeps its camera after rendering, so the settings of the last capture can still
    // be read here. TearDown destroys it.
    Camera& camera = Manager().GetCamera();
    EXPECT_TRUE(camera.GetOrthographic());
    EXPECT_FLOAT_EQ(camera.GetOrthographicSize(), 2.0f);
    EXPECT_FLOAT_EQ(camera.GetAspect(), 0.005f);
    // At the near clip in front of the plane, looking back at it.
    const Transform* cameraTransform = camera.GetGameObjectPtr()->QueryComponent<Transform>();
    // The near clip of 0.5 is added to the plane's z of 3, which puts the plane exactly on the
    // camera's near plane.
    EXPECT_EQ(cameraTransform->GetPosition(), Vector3f(1, 2, 3.5f));
}

// A probe after its behaviour fields as a stored version held its
// intensity (the other fields keep their defaults when read).
struct ProbeIntensityForm
{
    // A member rather than a constant, so that one form can write both the old and the current
    // version.
    int version = 2;
    uint8_t enabled = 1;
    float intensity = 1.0f;
    // The form has to carry the real component's type name, since its bytes are read back as that
    // component.
    static const char* GetTypeString() { return "ReflectionProbe"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        transfer.Transfer(enabled, "m_Enabled");
        // The flag takes a single byte. Padding after it puts the float on an aligned offset, and
        // the reader has to see the same layout.
        transfer.Align();
        transfer.Transfer(intensity, "m_IntensityMultiplier");
    }
};

TEST_F(ReflectionProbesTest, AVersionOneIntensityIsReadInGammaSpace)
{
    struct Case
    {
        int version;
        float stored, read;
    };
    // Version 1 values go through the linear-to-sRGB curve. 0.5 gives 1.055 * 0.5^(1/2.4) - 0.055
    // = 0.735357; 0.002 lies on the straight part, 12.92 * 0.002 = 0.02584; 2.0 is above the
    // curve's range and uses the plain power 2^(1/2.2) = 1.37035. Version 2 is read unchanged.
    const Case cases[] = {{1, 0.5f, 0.735357f}, {1, 2.0f, 1.37035f}, {1, 0.002f, 0.02584f}, {2, 0.5f, 0.5f}};
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "v" << c.version << " " << c.stored);
        ProbeIntensityForm form;
        form.version = c.version;
        form.intensity = c.stored;
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        // The type tree is built from the same form object as the bytes, so it describes the same
        // version and layout. The reader depends on it to find the field and to tell that a
        // conversion is due.
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        probe->VirtualRedirectTransfer(reader);
        EXPECT_NEAR(probe->m_IntensityMultiplier, c.read, 1e-4f);
    }
}

// Anchors: reference counts, cached positions, an anchor carrying a cube
// probe, destruction back to pending, and the renderers' registration.
class ReflectionProbeAnchorTest : public ReflectionProbesTest
{
protected:
    ReflectionProbeAnchorManager& Anchors() { return *ReflectionProbeAnchorManager::Get(); }
    GameObject* NewAnchor(const Vector3f& position)
    {
        GameObject* gameObject = CreateGameObject("Anchor", "Transform", nullptr);
        gameObject->QueryComponent<Transform>()->SetPosition(position);
        m_Objects.push_back(gameObject);
        return gameObject;
    }
    // Anchors are keyed by the instance ID of the Transform, not of the game object. The two
    // differ, so passing the latter would look up nothing.
    static int32_t IDOf(GameObject* gameObject) { return gameObject->QueryComponent<Transform>()->GetInstanceID(); }
};

TEST_F(ReflectionProbeAnchorTest, AnAnchorIsCachedWhileUsedAndFollowsItsTransform)
{
    GameObject* anchor = NewAnchor(Vector3f(3, 0, 0));
    const int32_t id = IDOf(anchor);
    // Added twice on purpose, as two renderers sharing an anchor would do. The removals further
    // down show that the entry lasts until the count is back to zero.
    Anchors().AddCachedAnchor(id);
    Anchors().AddCachedAnchor(id);
    ASSERT_TRUE(Anchors().IsAnchorCached(id));
    EXPECT_EQ(Anchors().GetCachedProbeAnchorPosition(id), Vector3f(3, 0, 0));
    // A plain anchor moves the selection box to itself, with the renderer's extents.
    const AABB rendererBox(Vector3f(10, 10, 10), Vector3f(1, 2, 3));
    AABB box;
    // Starts at 0 so that the -1 checked below must have been written by the call. The function
    // returns false here and still fills in the box and the index.
    int16_t index = 0, importance = 0;
    EXPECT_FALSE(Anchors().FindCachedReflectionProbeFromAnchor(id, rendererBox, box, index, importance));
    EXPECT_EQ(box.GetCenter(), Vector3f(3, 0, 0));
    EXPECT_EQ(box.GetExtent(), Vector3f(1, 2, 3));
    EXPECT_EQ(index, -1);
    anchor->QueryComponent<Transform>()->SetPosition(Vector3f(0, 4, 0));
    // Positions are cached, so after the anchor has moved this update is what brings the new one
    // in.
    Anchors().UpdateCachedReflectionProbes();
    EXPECT_EQ(Anchors().GetCachedProbeAnchorPosition(id), Vector3f(0, 4, 0));
    // Two users: the first to leave keeps it.
    Anchors().RemoveCachedAnchor(id);
    EXPECT_TRUE(Anchors().IsAnchorCached(id));
    Anchors().RemoveCachedAnchor(id);
    EXPECT_FALSE(Anchors().IsAnchorCached(id));
    // No anchor at all: the renderer's own box.
    EXPECT_FALSE(Anchors().FindCachedReflectionProbeFromAnchor(0, rendererBox, box, index, importance));
    EXPECT_EQ(box.GetCenter(), rendererBox.GetCenter());
}

TEST_F(ReflectionProbeAnchorTest, AnAnchorWithACubeProbeHandsThatProbeToItsRenderers)
{
    ReflectionProbe* probe = NewProbe(ReflectionProbe::kViaScripting, ReflectionProbe::kAllFacesAtOnce);
    probe->m_Importance = 7;
    // Gives the probe its place in the sample data before the anchor is registered; until then it
    // has no index to hand out.
    Manager().UpdateSampleData();
    const int32_t id = probe->GetGameObjectPtr()->QueryComponent<Transform>()->GetInstanceID();
    Anchors().AddCachedAnchor(id);
    const AABB rendererBox(Vector3f(10, 10, 10), Vector3f(1, 1, 1));
    AABB box;
    // -5 is neither "none" nor a possible result, so the checks below prove that both values were
    // written.
    int16_t index = -5, importance = -5;
    EXPECT_TRUE(Anchors().FindCachedReflectionProbeFromAnchor(id, rendererBox, box, index, importance));
    EXPECT_EQ(index, int16_t(probe->m_SampleIndex));
    EXPECT_EQ(importance, 7);
    // Unlike a plain anchor, one with a probe leaves the box at the renderer's own place, since
    // the probe is already chosen.
    EXPECT_EQ(box.GetCenter(), rendererBox.GetCenter());
    // The probe's entry says its transform is somebody's anchor.
    Manager().UpdateSampleData();
    EXPECT_TRUE(Manager().GetContext().infos[size_t(probe->m_SampleIndex)].anchorCached);
    Anchors().RemoveCachedAnchor(id);
}

TEST_F(ReflectionProbeAnchorTest, ADestroyedAnchorIsPendingUntilItsTransformExistsAgain)
{
    GameObject* anchor = NewAnchor(Vector3f(1, 2, 3));
    const int32_t id = IDOf(anchor);
    Anchors().AddCachedAnchor(id);
    // NewAnchor put the object at the end of the list, so this takes out exactly that one before
    // it is destroyed by hand.
    m_Objects.pop_back();
    DestroyObjectHighLevel(anchor);
    // The entry survives its transform because its user has not removed it yet; only
    // RemoveCachedAnchor lowers the count.
    EXPECT_TRUE(Anchors().IsAnchorCached(id));
    EXPECT_GE(Anchors().GetPendingCount(), 1u);
    const AABB rendererBox(Vector3f(10, 10, 10), Vector3f(1, 1, 1));
    AABB box;
    int16_t index = 0, importance = 0;
    Anchors().UpdateCachedReflectionProbes();
    EXPECT_FALSE(Anchors().FindCachedReflectionProbeFromAnchor(id, rendererBox, box, index, importance));
    EXPECT_EQ(box.GetCenter(), rendererBox.GetCenter()) << "a pending anchor counts as none";
    // Removing the last user has to clear the pending entry too, or the ID would wait for a
    // transform nobody asks for any more.
    Anchors().RemoveCachedAnchor(id);
    EXPECT_FALSE(Anchors().IsAnchorCached(id));
    EXPECT_EQ(Anchors().GetPendingCount(), 0u);
}

TEST_F(ReflectionProbeAnchorTest, ARendererRegistersItsAnchorWhileInTheScene)
{
    RendererTestEnvironment environment(0);
    TestRenderer* renderer = environment.Make("Anchored");
    GameObject* first = NewAnchor(Vector3f(1, 0, 0));
    GameObject* second = NewAnchor(Vector3f(2, 0, 0));
    renderer->SetProbeAnchor(PPtr<Transform>(first->QueryComponent<Transform>()));
    EXPECT_TRUE(Anchors().IsAnchorCached(IDOf(first)));
    // Changing the anchor has to release the old one as well as add the new one. This renderer is
    // the only user of either, so a single missed release would show as an entry that stays
    // cached.
    renderer->SetProbeAnchor(PPtr<Transform>(second->QueryComponent<Transform>()));
    EXPECT_FALSE(Anchors().IsAnchorCached(IDOf(first)));
    EXPECT_TRUE(Anchors().IsAnchorCached(IDOf(second)));
    environment.Destroy(renderer);
    EXPECT_FALSE(Anchors().IsAnchorCached(IDOf(second)));
}
} // namespace ReflectionProbesTestsFile
