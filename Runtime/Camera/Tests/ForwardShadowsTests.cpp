// Shadows in a camera's frame, on the recording device: the camera's cull
// finds the shadow-casting lights and culls their casters, and the forward
// loop prepares, draws and (for a directional light) collects each map
// before the opaque objects are drawn; a light without shadows, or a
// quality level without them, does none of it.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/InstancedMeshRenderer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardShadowsTestsFile
{

using profiling::Marker;

// What happened, in order: shadow markers by name and the opaque draws.
struct Timeline
{
    std::vector<std::string> events;
    std::vector<size_t> drawCounts; // the number of draws of each "draw" entry
    RecordingGfxDevice* device = nullptr;
    size_t drawsSeen = 0;

    // Draws since the last event are noted as one "draw" entry.
    void NoteDraws()
    {
        const size_t draws = device->CountCalls("DrawBuffers");
        if (draws > drawsSeen)
        {
            events.push_back("draw");
            drawCounts.push_back(draws - drawsSeen);
        }
        drawsSeen = draws;
    }
};

void OnMarker(const Marker* marker, uint16_t type, uint16_t, const void*, void* user)
{
    if (type != profiling::kMarkerEventBegin)
        return;
    Timeline& timeline = *static_cast<Timeline*>(user);
    timeline.NoteDraws();
    timeline.events.push_back(marker->name);
}

class ForwardShadowsTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        ASSERT_TRUE(UseTestShaderPack());
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        // Shadow maps come from the temporary texture pool.
        m_MadeBuffers = GetRenderBufferManagerPtr() == nullptr;
        if (m_MadeBuffers)
            RenderBufferManager::InitRenderBufferManager();
        m_Shader = Load("Hidden/Test/Forward Shadowed");
        ASSERT_NE(nullptr, m_Shader);
        m_Shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Shader* collect = shadertest::LoadPackedShader("Hidden/Internal-ScreenSpaceShadows", m_Shaders);
        ASSERT_NE(nullptr, collect);

        m_Quad = m_Scene.MakeQuad();
        m_Target = m_Scene.MakeTarget(32, 32);
        ASSERT_NE(nullptr, m_Target);
        m_Material = m_Scene.MakeMaterial(m_Shader);

        m_PreviousQuality = GetManagerPtrFromContext(ManagerContext::kQualitySettings);
        m_Quality = settings_test_support::Make<QualitySettings>();
        SetQuality(1);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality.get());
        m_Graphics.emplace(true);
        m_Graphics->SetBuiltinShader(GraphicsSettings::kScreenSpaceShadows, collect);
        TierGraphicsSettings tier;
        tier.useCascadedShadowMaps = true;
        tier.renderingPath = kRenderPathForward;
        m_Graphics->SetEveryTier(tier);

        m_Camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
        ASSERT_NE(nullptr, m_Camera);
        m_Loop.emplace(m_Hooks);

        m_MadeProfiler = profiling::GetProfilerManagerPtr() == nullptr;
        if (m_MadeProfiler)
            profiling::ProfilerManager::Initialize();
        m_Timeline.device = &Recorder();
        for (const char* name : {"Shadows.PrepareShadowmap", "Shadows.RenderShadowMap", "Shadows.CollectShadows"})
        {
            Marker* marker = profiling::GetProfilerManagerPtr()->FindMarker(name);
            ASSERT_NE(nullptr, marker) << name;
            m_Nodes.push_back(std::make_unique<Marker::Callback>(Marker::Callback{&OnMarker, &m_Timeline, nullptr}));
            profiling::GetProfilerManagerPtr()->RegisterMarkerCallback(m_Nodes.back().get(), marker);
            m_Markers.push_back(marker);
        }
    }

    void TearDown() override
    {
        for (size_t i = 0; i < m_Markers.size(); ++i)
            profiling::GetProfilerManagerPtr()->UnregisterMarkerCallback(m_Nodes[i].get(), m_Markers[i]);
        if (m_MadeProfiler)
            profiling::ProfilerManager::Shutdown();
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        CleanupShadows();
        if (m_MadeBuffers)
            RenderBufferManager::CleanupRenderBufferManager();
        m_Graphics.reset();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_PreviousQuality);
        m_Quality.reset();
        m_Scene.DestroyObjects();
        m_PassContext.reset();
        PackedShaderTest::TearDown();
    }

    void SetQuality(int shadows)
    {
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.resize_initialized(1, QualitySetting());
        levels[0].shadows = shadows;
        levels[0].shadowDistance = 20.0f;
        levels[0].shadowCascades = 1;
        levels[0].pixelLightCount = 4;
        m_Quality->SetQualityLevels(levels, 0);
    }

    MeshRenderer* AddQuad(float x, float y, float z, float size)
    {
        return m_Scene.AddRenderer(m_Material, m_Quad, Vector3f(x, y, z), Vector3f(size, size, 1));
    }

    // A receiver filling the view at depth 5 and a small caster in front of
    // it, both seen by the camera looking along +z.
    void AddScene()
    {
        AddQuad(0, 0, 5, 2.0f);
        AddQuad(0, 0, 4, 0.5f);
    }

    // A directional light shining along +z, as the camera looks.
    Light* AddSun(int shadowType)
    {
        Light* light = m_Lights.Make("Sun", kLightDirectional, Vector3f(0, 0, -5));
        light->SetShadowType(shadowType);
        light->SetShadowBias(0.0f);
        light->SetShadowNormalBias(0.0f);
        return light;
    }

    std::vector<std::string> RenderFrame()
    {
        Recorder().ClearCalls();
        m_Timeline.events.clear();
        m_Timeline.drawCounts.clear();
        m_Timeline.drawsSeen = 0;
        GetRenderManager().RenderOffscreenCameras();
        m_Timeline.NoteDraws();
        return m_Timeline.events;
    }

    lighttestsupport::ScopedLightManager m_Manager;
    lighttestsupport::LightMaker m_Lights;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    settings_test_support::Owned<QualitySettings> m_Quality;
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Graphics;
    Object* m_PreviousQuality = nullptr;
    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    Camera* m_Camera = nullptr;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    bool m_MadeProfiler = false;
    bool m_MadeBuffers = false;
    Timeline m_Timeline;
    std::vector<std::unique_ptr<Marker::Callback>> m_Nodes;
    std::vector<Marker*> m_Markers;
};

// The camera's depth texture (which the collection reads) is drawn first.
const std::vector<std::string> kDirectionalShadowFrame = {"draw", "Shadows.PrepareShadowmap", "Shadows.RenderShadowMap", "draw",
                                                          "Shadows.CollectShadows", "draw"};

TEST_F(ForwardShadowsTest, AShadowedSunIsPreparedDrawnAndCollectedBeforeTheOpaqueObjects)
{
    AddScene();
    AddSun(1);
    // The map's caster draws come between drawing the map and collecting
    // it (the collect pass is one more draw); the objects follow.
    EXPECT_EQ(kDirectionalShadowFrame, RenderFrame());
    EXPECT_TRUE(m_Camera->GetShadowMapCache()->entries.empty()) << "the camera's cache is emptied after its render";

    // The next frame does it all again (nothing is kept between renders).
    EXPECT_EQ(kDirectionalShadowFrame, RenderFrame());
}

TEST_F(ForwardShadowsTest, NoShadowWorkWithoutAShadowCastingLight)
{
    struct Case
    {
        const char* what;
        int lightShadows;  // -1: no light at all
        int qualityShadows;
    };
    const Case cases[] = {
        {"no light", -1, 1},
        {"a light with shadows off", 0, 1},
        {"a shadowed light under a quality level without shadows", 1, 0},
    };
    AddScene();
    const std::vector<std::string> drawsOnly = {"draw"};
    for (const Case& c : cases)
    {
        m_Lights.DestroyAll();
        SetQuality(c.qualityShadows);
        if (c.lightShadows >= 0)
            AddSun(c.lightShadows);
        EXPECT_EQ(drawsOnly, RenderFrame()) << c.what;
    }
}

// The camera answers whether its frame can render shadows from the current
// quality level, which the forward loop asks before collecting receivers.
TEST_F(ForwardShadowsTest, TheCameraCanDoShadowsOnlyUnderAQualityLevelWithShadows)
{
    SetQuality(0);
    EXPECT_FALSE(m_Camera->CalculateCanDoShadows());
    SetQuality(1);
    EXPECT_TRUE(m_Camera->CalculateCanDoShadows());
}

TEST_F(ForwardShadowsTest, TheCullFindsShadowCastingLightsAndCullsTheirCasters)
{
    AddScene();
    AddSun(1);
    Light* unshadowed = m_Lights.Make("Fill", kLightDirectional);
    unshadowed->SetShadowType(0);
    CullResults results;
    m_Camera->Cull(results);
    ASSERT_TRUE(results.IsCulled());
    const CameraShadowCulling* shadows = results.GetShadowCulling();
    ASSERT_NE(nullptr, shadows);
    ASSERT_EQ(1u, shadows->GetShadowedLights().size());
    const ActiveLights& active = results.GetActiveLights();
    ASSERT_EQ(2u, active.lights.size());
    const ShadowedLight& shadowed = shadows->GetShadowedLights()[0];
    const ActiveLight& sun = active.lights[size_t(shadowed.activeLightIndex)];
    EXPECT_EQ(0, sun.shadowedLightIndex);
    EXPECT_EQ(-1, active.lights[size_t(1 - shadowed.activeLightIndex)].shadowedLightIndex);
    // Both quads cast: their renderers are in the dynamic set's caster list.
    SyncFences(&const_cast<ShadowedLight&>(shadowed).fence, 1);
    int casters = 0;
    for (int i = 0; i < shadowed.output.totalVisibleLists; ++i)
        casters += shadowed.output.visible[i].size;
    EXPECT_EQ(2, casters);
}

TEST_F(ForwardShadowsTest, ASpotLightsMapIsDrawnButNotCollected)
{
    AddScene();
    Light* spot = m_Lights.Make("Spot", kLightSpot, Vector3f(0, 0, 2));
    spot->SetRange(10.0f);
    spot->SetSpotAngle(90.0f);
    spot->SetRenderMode(kLightRenderModeImportant);
    spot->SetShadowType(1);
    const std::vector<std::string> expected = {"Shadows.PrepareShadowmap", "Shadows.RenderShadowMap", "draw"};
    EXPECT_EQ(expected, RenderFrame());
}

TEST(ForwardShadowsKeywords, OneShadowKindIsOnAndSoftAndSpheresFollowTheLight)
{
    using namespace keywords;
    struct Case
    {
        int lightType, shadowType, projection;
        bool screenSpace, soft;
        uint32_t on;  // the one of screen, cube, depth expected on
        bool softOn, spheresOn;
    };
    const Case cases[] = {
        {kLightDirectional, 1, kShadowProjectionStableFit, true, true, kShadowsScreen, false, true},
        {kLightDirectional, 2, kShadowProjectionStableFit, true, true, kShadowsScreen, true, true},
        {kLightDirectional, 2, kShadowProjectionCloseFit, false, false, kShadowsDepth, false, false},
        {kLightPoint, 2, kShadowProjectionStableFit, false, true, kShadowsCube, true, false},
        {kLightSpot, 1, kShadowProjectionStableFit, false, true, kShadowsDepth, false, false},
    };
    for (const Case& c : cases)
    {
        ShaderPassContext context;
        context.keywords.Enable(kShadowsSingleCascade);
        for (uint32_t k : {uint32_t(kShadowsScreen), uint32_t(kShadowsCube), uint32_t(kShadowsDepth), uint32_t(kShadowsSoft),
                           uint32_t(kShadowsSplitSpheres)})
            context.keywords.Enable(k);
        SetShadowsKeywords(context, c.lightType, c.shadowType, c.projection, c.screenSpace, c.soft);
        for (uint32_t k : {uint32_t(kShadowsScreen), uint32_t(kShadowsCube), uint32_t(kShadowsDepth)})
            EXPECT_EQ(k == c.on, context.keywords.IsEnabled(k)) << "light " << c.lightType << " keyword " << k;
        EXPECT_EQ(c.softOn, context.keywords.IsEnabled(kShadowsSoft)) << "light " << c.lightType;
        EXPECT_EQ(c.spheresOn, context.keywords.IsEnabled(kShadowsSplitSpheres)) << "light " << c.lightType;
        EXPECT_TRUE(context.keywords.IsEnabled(kShadowsSingleCascade)) << "left as it was";
    }
}

TEST(ForwardShadowsRange, AReceiverCountsUntilItLiesWhollyBeyondTheShadowDistanceOrTheSphere)
{
    ShadowJobData data;
    data.cameraPosition = Vector3f(0, 0, 0);
    data.viewDirection = Vector3f(0, 0, 1);
    data.shadowDistance = 10.0f;
    struct Case
    {
        Vector3f centre, extent;
        bool sphere, within;
        const char* what;
    };
    const Case cases[] = {
        {Vector3f(0, 0, 5), Vector3f(1, 1, 1), false, true, "inside"},
        {Vector3f(0, 0, 10.5f), Vector3f(1, 1, 1), false, true, "straddling the distance"},
        {Vector3f(0, 0, 12), Vector3f(1, 1, 1), false, false, "wholly beyond"},
        {Vector3f(0, 0, -3), Vector3f(1, 1, 1), false, true, "behind the camera (never beyond the distance)"},
        {Vector3f(8, 0, 5), Vector3f(1, 1, 1), true, false, "outside the cull sphere"},
        {Vector3f(5, 0, 5), Vector3f(1, 1, 1), true, true, "touching the cull sphere"},
    };
    for (const Case& c : cases)
    {
        data.useShadowCullSphere = c.sphere;
        data.shadowCullCentre = Vector3f(0, 0, 4);
        data.shadowCullRadius = 5.0f;
        data.shadowCullRadiusSq = 25.0f;
        EXPECT_EQ(c.within, IsObjectWithinShadowRange(data, AABB(c.centre, c.extent))) << c.what;
    }
}

TEST(ForwardShadowsLights, OnlyOnScreenLightsThatMayCastAndHaveAShadowTypeAreShadowed)
{
    struct Case
    {
        uint8_t onScreen, castsShadows;
        int shadowType;
        bool shadowed;
    };
    const Case cases[] = {{1, 1, 1, true}, {0, 1, 1, false}, {1, 0, 2, false}, {1, 1, 0, false}, {1, 1, 2, true}};
    ActiveLights lights;
    for (const Case& c : cases)
    {
        SharedLightData* data = SharedLightData::Create(kMemRenderer);
        data->m_Shadows.m_Type = c.shadowType;
        ActiveLight& light = lights.lights.emplace_back();
        light.light = data;  // the active lights drop this reference
        light.onScreen = c.onScreen;
        light.castsShadows = c.castsShadows;
        light.shadowedLightIndex = 7;
    }
    dynamic_array<ShadowedLight> shadowed(kMemTempJobAlloc);
    EXPECT_EQ(2, FindShadowCastingLights(lights, shadowed, 0, lights.lights.size()));
    int next = 0;
    for (size_t i = 0; i < lights.lights.size(); ++i)
    {
        if (cases[i].shadowed)
        {
            EXPECT_EQ(next, lights.lights[i].shadowedLightIndex) << i;
            EXPECT_EQ(int32_t(i), shadowed[size_t(next)].activeLightIndex);
            EXPECT_FALSE(shadowed[size_t(next)].casterBounds.IsValid()) << "caster bounds start inverted";
            ++next;
        }
        else
            EXPECT_EQ(-1, lights.lights[i].shadowedLightIndex) << i;
    }
    for (ShadowedLight& light : shadowed)
        DestroyShadowedLight(light);
}

// ---- batch renderer groups as shadow casters ----

// The group's culling callback keeps, per call of one frame, the instances
// of the matching entry (the last entry for later calls): call 0 is the
// camera's cull, call 1 the light's caster culling, later calls the shadow
// splits. Each call's plane count and first plane are noted.
struct GroupCalls
{
    std::vector<std::vector<int>> keep;
    std::vector<int> planeCounts;
    bool inDelayedJob = false; // the result is written by a job after a pause
};
GroupCalls g_GroupCalls;

struct KeepWork
{
    BatchRendererCullingOutput* output;
    std::vector<int> keep;
    int delayMilliseconds;
};

void WriteKeep(void* data)
{
    std::unique_ptr<KeepWork> work(static_cast<KeepWork*>(data));
    if (work->delayMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(work->delayMilliseconds));
    BatchVisibility& batch = work->output->batchVisibility[0];
    int visible = 0;
    for (int index : work->keep)
        if (visible < batch.instancesCount)
            work->output->visibleIndices[batch.offset + visible++] = index;
    batch.visibleCount = visible;
}

JobFence KeepByCall(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters&)
{
    const size_t call = g_GroupCalls.planeCounts.size();
    g_GroupCalls.planeCounts.push_back(output->cullingPlanesCount);
    if (g_GroupCalls.keep.empty() || output->batchVisibilityCount < 1)
        return JobFence();
    KeepWork* work = new KeepWork{output, g_GroupCalls.keep[std::min(call, g_GroupCalls.keep.size() - 1)], 0};
    JobFence fence;
    if (!g_GroupCalls.inDelayedJob)
    {
        WriteKeep(work);
        return fence;
    }
    work->delayMilliseconds = 30;
    ScheduleJobInternal(fence, &WriteKeep, work);
    return fence;
}

class ForwardShadowsGroupTest : public ForwardShadowsTest
{
protected:
    void SetUp() override
    {
        ForwardShadowsTest::SetUp();
        ASSERT_EQ(0, BatchRendererGroup::GroupCount()) << "no group left behind by another test";
        g_GroupCalls = GroupCalls();
        m_OwnsPool = !InstancedMeshRenderer::IsPoolCreated();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticInitialize(nullptr);
    }
    void TearDown() override
    {
        // The camera's queues drop their records before the pool goes.
        m_Group.reset();
        if (m_Sheet != nullptr)
            m_Sheet->Release();
        m_Sheet = nullptr;
        ForwardShadowsTest::TearDown();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticDestroy(nullptr);
        g_GroupCalls = GroupCalls();
    }

    // One batch of `count` small quads in a row at depth 4, between the
    // light and the receiver.
    void AddGroup(int count)
    {
        m_Group = std::make_unique<BatchRendererGroup>();
        m_Group->m_CullingCallback = &KeepByCall;
        m_Group->Register();
        std::vector<Matrix4x4f> matrices(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            Matrix4x4f scale, translate;
            scale.SetScale(Vector3f(0.1f, 0.1f, 1.0f));
            translate.SetTranslate(Vector3f(-0.6f + 0.15f * float(i), 0.0f, 4.0f));
            matrices[size_t(i)] = translate * scale;
        }
        m_Sheet = ShaderPropertySheet::Create(kMemTempAlloc);
        m_Sheet->SetArrayProperty(InstancedMeshRenderer::GetMatrixArrayName(), kShaderPropertyMatrix, matrices.data(), uint32_t(matrices.size()));
        ASSERT_EQ(0, m_Group->AddBatch(m_Quad, m_Material, m_Sheet, AABB(Vector3f(0, 0, 4), Vector3f(0.8f, 0.2f, 0.1f)), count));
    }

    std::vector<std::string> RenderGroupFrame(std::vector<std::vector<int>> keep, bool inDelayedJob = false)
    {
        g_GroupCalls = GroupCalls();
        g_GroupCalls.keep = std::move(keep);
        g_GroupCalls.inDelayedJob = inDelayedJob;
        return RenderFrame();
    }

    std::unique_ptr<BatchRendererGroup> m_Group;
    ShaderPropertySheet* m_Sheet = nullptr;
    bool m_OwnsPool = false;
};

// The sun's map draws the receiver quad and exactly the instances the
// light's caster culling of the group kept; the camera's own culling
// decides what the opaque pass draws. The group is asked once by the
// camera, once for the light and once for the map's one cascade.
TEST_F(ForwardShadowsGroupTest, ASunsMapDrawsTheInstancesTheGroupKeptForTheLight)
{
    AddQuad(0, 0, 5, 2.0f);
    AddSun(1);
    AddGroup(6);
    struct Case
    {
        std::vector<int> camera, light;
    };
    const Case cases[] = {{{0}, {3, 1}}, {{0, 2, 4}, {5}}, {{1}, {}}, {{}, {0, 1, 2, 3}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.light));
        const std::vector<std::string> events = RenderGroupFrame({c.camera, c.light});
        ASSERT_EQ(kDirectionalShadowFrame, events);
        ASSERT_EQ(3u, m_Timeline.drawCounts.size());
        EXPECT_EQ(1 + c.light.size(), m_Timeline.drawCounts[1]) << "the receiver and the light's kept instances";
        // The depth texture and the opaque pass draw the receiver and the
        // camera's kept instances.
        EXPECT_EQ(1 + c.camera.size(), m_Timeline.drawCounts[0]);
        EXPECT_EQ(1 + c.camera.size(), m_Timeline.drawCounts[2]);
        ASSERT_EQ(3u, g_GroupCalls.planeCounts.size()) << "camera, light, cascade";
        EXPECT_GT(g_GroupCalls.planeCounts[1], 0);
        EXPECT_GT(g_GroupCalls.planeCounts[2], 0);
    }
}

// A spot light's map is prepared in the forward loop: the group is asked
// for the light there (after the camera's cull) and again for the map's one
// split; the map draws the instances kept for the light.
TEST_F(ForwardShadowsGroupTest, ASpotLightsMapDrawsTheInstancesTheGroupKeptForTheLight)
{
    AddQuad(0, 0, 5, 2.0f);
    Light* spot = m_Lights.Make("Spot", kLightSpot, Vector3f(0, 0, 2));
    spot->SetRange(10.0f);
    spot->SetSpotAngle(90.0f);
    spot->SetRenderMode(kLightRenderModeImportant);
    spot->SetShadowType(1);
    AddGroup(6);
    const std::vector<std::string> expected = {"Shadows.PrepareShadowmap", "Shadows.RenderShadowMap", "draw"};
    // Map and passes are one run of draws here: compare frames that differ
    // only in what the light's culling keeps.
    ASSERT_EQ(expected, RenderGroupFrame({{0}, {}}));
    ASSERT_EQ(1u, m_Timeline.drawCounts.size());
    const size_t withNone = m_Timeline.drawCounts[0];
    ASSERT_EQ(3u, g_GroupCalls.planeCounts.size()) << "camera, light, split";
    for (const std::vector<int>& kept : {std::vector<int>{2}, std::vector<int>{5, 0, 3}})
    {
        ASSERT_EQ(expected, RenderGroupFrame({{0}, kept}));
        EXPECT_EQ(withNone + kept.size(), m_Timeline.drawCounts[0]);
        EXPECT_EQ(3u, g_GroupCalls.planeCounts.size());
    }
    // Culling left in a job is waited for before the map's casters are read.
    ASSERT_EQ(expected, RenderGroupFrame({{0}, {1, 4}}, true));
    EXPECT_EQ(withNone + 2, m_Timeline.drawCounts[0]);
}

// A point light's cube map asks the groups once per face, each time with
// that face's caster planes, after the camera's cull and the light's own
// request.
TEST_F(ForwardShadowsGroupTest, APointLightsCubeMapAsksTheGroupsForEachFace)
{
    AddQuad(0, 0, 5, 2.0f);
    Light* point = m_Lights.Make("Point", kLightPoint, Vector3f(0, 0, 2));
    point->SetRange(10.0f);
    point->SetRenderMode(kLightRenderModeImportant);
    point->SetShadowType(1);
    AddGroup(6);
    const std::vector<std::string> expected = {"Shadows.PrepareShadowmap", "Shadows.RenderShadowMap", "draw"};
    ASSERT_EQ(expected, RenderGroupFrame({{0}, {}}));
    const size_t withNone = m_Timeline.drawCounts[0];
    ASSERT_EQ(8u, g_GroupCalls.planeCounts.size()) << "camera, light, six faces";
    for (size_t face = 2; face < 8; ++face)
        EXPECT_GT(g_GroupCalls.planeCounts[face], 0) << "face " << face - 2;
    ASSERT_EQ(expected, RenderGroupFrame({{0}, {1, 2}}));
    EXPECT_GT(m_Timeline.drawCounts[0], withNone) << "the light's kept instances are in the map";
}

// Groups whose batches do not cast (shadow casting mode 0) are left out of
// the map, while the camera still draws them.
TEST_F(ForwardShadowsGroupTest, ABatchThatCastsNoShadowsIsNotInTheMap)
{
    AddQuad(0, 0, 5, 2.0f);
    AddSun(1);
    m_Group = std::make_unique<BatchRendererGroup>();
    m_Group->m_CullingCallback = &KeepByCall;
    m_Group->Register();
    Matrix4x4f matrices[2];
    matrices[0].SetTranslate(Vector3f(-0.3f, 0, 4));
    matrices[1].SetTranslate(Vector3f(0.3f, 0, 4));
    m_Sheet = ShaderPropertySheet::Create(kMemTempAlloc);
    m_Sheet->SetArrayProperty(InstancedMeshRenderer::GetMatrixArrayName(), kShaderPropertyMatrix, matrices, 2);
    ASSERT_EQ(0, m_Group->AddBatch(m_Quad, m_Material, m_Sheet, AABB(Vector3f(0, 0, 4), Vector3f(0.8f, 0.6f, 0.1f)), 2, 0, 0));
    ASSERT_EQ(kDirectionalShadowFrame, RenderGroupFrame({{0, 1}}));
    ASSERT_EQ(3u, m_Timeline.drawCounts.size());
    EXPECT_EQ(1u, m_Timeline.drawCounts[1]) << "the receiver alone";
    EXPECT_EQ(3u, m_Timeline.drawCounts[2]) << "the receiver and both instances";
}

} // namespace ForwardShadowsTestsFile
