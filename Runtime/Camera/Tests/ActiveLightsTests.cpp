// Light culling for a camera (main light choice, on-screen and off-screen
// local lights with their fades, the visible-light cap) and the per-object
// light lists, checked against a brute-force list per node.
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/PerObjectLights.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Sphere.h"
#include "Runtime/Graphics/RenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ActiveLightsTestsFile
{

using lighttestsupport::LightMaker;
using lighttestsupport::ScopedLightManager;

// ---- the brightest directional light ------------------------------------------------------------

TEST(ActiveLightsTest, BrightestDirectionalLightTable)
{
    // One directional light of a case. A renderMode of 2 is the not-important mode, as the rows
    // that must not win show.
    struct Row
    {
        float intensity;
        int shadows;
        int renderMode;
    };
    // One table entry: the lights in array order and the index that must win, or -1 when no light
    // may be the main one.
    struct Case
    {
        const char* what;
        std::vector<Row> rows;
        int expected;
    };
    // With shadows the score is intensity times sixteen, so 1 with shadows (16) beats 10 without.
    // In the last row the 2 is barred by its mode, which leaves 1.5 to beat 1. A light of
    // intensity zero still wins over having none, so a score of 0 must count as a valid candidate.
    const Case cases[] = {
        {"empty", {}, -1},
        {"equal scores: the first", {{1, 0, 0}, {1, 0, 0}}, 0},
        {"shadows count sixteen times", {{10, 0, 0}, {1, 1, 0}}, 1},
        {"not important never wins", {{5, 0, 2}}, -1},
        {"zero intensity beats no light", {{0, 0, 0}}, 0},
        {"strictly greater wins", {{1, 0, 0}, {2, 0, 2}, {1.5f, 0, 0}}, 2},
    };
    for (const Case& c : cases)
    {
        std::vector<SharedLightData*> records;
        for (const Row& row : c.rows)
        {
            SharedLightData* d = SharedLightData::Create(kMemRenderer);
            d->Reset();
            d->m_Type = kLightDirectional;
            d->m_Intensity = row.intensity;
            d->m_Shadows.m_Type = row.shadows;
            d->m_RenderMode = row.renderMode;
            records.push_back(d);
        }
        EXPECT_EQ(c.expected, GetBrightestDirectionalLightIndex(records.data(), int(records.size()))) << c.what;
        // The active lights put the brightest first and keep every light.
        ActiveLights active;
        // The same records go through the function that fills the active list, so the chosen index
        // and the light placed first are checked against each other.
        AddDirectionalLights(records.data(), int(records.size()), active);
        EXPECT_EQ(records.size(), active.lights.size()) << c.what;
        EXPECT_EQ(c.expected >= 0, active.hasMainLight != 0) << c.what;
        if (c.expected >= 0)
        {
            // Checked only when a winner exists: the empty case has no element 0 to read, and with
            // only a not-important light there is no main light to expect.
            EXPECT_EQ(records[size_t(c.expected)], active.lights[0].light) << c.what;
        }
        EXPECT_EQ(records.size(), active.numDirLights);
    }
}

// ---- culling local lights ------------------------------------------------------------------------

class LightCullingTest : public ::testing::Test
{
protected:
    // Builds the camera by hand. The matrix, the view direction, the clip distances and the six
    // planes must all describe the same frustum, since culling receives them as separate values.
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // A camera at the origin looking along +z, 60 degrees, square.
        Matrix4x4f projection, view;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        // The perspective matrix looks along -z, so flipping z turns the view towards +z, in
        // agreement with viewDirection below.
        view.SetScale(Vector3f(1, 1, -1));
        m_Camera.worldToClip = projection * view;
        m_Camera.viewDirection = Vector3f(0, 0, 1);
        m_Camera.nearClip = 0.3f;
        m_Camera.farClip = 100.0f;
        Vector4f planes[6];
        // The planes come from the combined matrix, so they are in world space like the light
        // positions.
        ExtractProjectionPlanes(m_Camera.worldToClip, planes);
        for (int i = 0; i < 6; ++i)
            m_Parameters.cullingParameters.cullingPlanes[i] = Plane(planes[i].x, planes[i].y, planes[i].z, planes[i].w);
        m_Parameters.cullingParameters.cullingPlaneCount = 6;
    }

    // A point of range `radius` outside the right plane by `outside`.
    Light* PointOutsideRight(const char* name, float radius, float outside)
    {
        // Half of the 60 degree field of view is 30 degrees. At depth 10 the right plane is at x =
        // 10 * tan(30), about 5.77, and (c, 0, -s) is its unit normal pointing out of the frustum.
        // Moving along that normal makes `outside` the exact distance of the light's centre from
        // the plane, so the light's sphere reaches the plane when outside is no more than radius.
        const float s = std::sin(30.0f * 3.14159265f / 180.0f), c = std::cos(30.0f * 3.14159265f / 180.0f);
        const Vector3f onPlane(10.0f * s / c, 0, 10.0f);
        const Vector3f outward(c, 0, -s);
        Light* light = m_Lights.Make(name, kLightPoint, onPlane + outward * outside);
        light->SetRange(radius);
        return light;
    }

    // Runs the culling and waits for it. The results may be read only after the fence is synced,
    // because CullLights may leave work in jobs.
    void Cull(ActiveLights& out)
    {
        JobFence done;
        CullLights(m_Parameters, m_Camera, out, done);
        SyncFences(&done, 1);
    }

    // Members are destroyed in reverse order, so m_Lights goes away before m_Manager. Keep this
    // order when adding members.
    ScopedLightManager m_Manager;
    LightMaker m_Lights;
    LightCullingCamera m_Camera;
    SceneCullingParameters m_Parameters;
};

TEST_F(LightCullingTest, NoLightsAllocateNothing)
{
    ActiveLights out;
    Cull(out);
    EXPECT_EQ(0u, out.lights.size());
    // Capacity is checked as well as size, since an array that was reserved but left empty would
    // also report size 0.
    EXPECT_EQ(0u, out.lights.capacity());
    EXPECT_EQ(0, out.hasMainLight);
    EXPECT_EQ(0, out.hasShadowedDirLight);
}

TEST_F(LightCullingTest, LocalLightsNearTheFrustumFadeIn)
{
    // All four point lights have range 2. Touching lies 1 outside the plane and so reaches into
    // view. Near lies 3 outside, leaving a gap of 1, half its range, and is expected at fade 0.5.
    // Far lies 5 outside, leaving a gap of 3, more than its range, and is dropped.
    m_Lights.Make("Inside", kLightPoint, Vector3f(0, 0, 10))->SetRange(2.0f);
    PointOutsideRight("Touching", 2.0f, 1.0f);
    PointOutsideRight("Near", 2.0f, 3.0f);
    PointOutsideRight("Far", 2.0f, 5.0f);
    Light* sun = m_Lights.Make("Sun", kLightDirectional);
    Light* dim = m_Lights.Make("Dim", kLightDirectional);
    dim->SetRenderMode(kLightRenderModeNotImportant);
    // The high intensity would make this light the brightest if its render mode did not exclude
    // it.
    dim->SetIntensity(8.0f);

    ActiveLights out;
    Cull(out);
    // A failed count stops the test here, before the entries behind it are indexed.
    ASSERT_EQ(2u, out.numDirLights);
    EXPECT_EQ(1, out.hasMainLight);
    EXPECT_EQ(&sun->GetLightData(), out.lights[0].light) << "a not-important light is never the main light";
    EXPECT_EQ(&dim->GetLightData(), out.lights[1].light) << "yet it is active";
    EXPECT_EQ(2u, out.numOnScreenPointLights);
    EXPECT_EQ(1u, out.numOffScreenPointLights);
    // The list runs in groups: two directional lights at 0 and 1, two on-screen points at 2 and 3,
    // and the off-screen point at 4. The checks below index it by that order.
    ASSERT_EQ(5u, out.lights.size());
    // Six candidates are the two directional lights and all four points; five of them remain.
    EXPECT_EQ(6u, out.lights.capacity()) << "sized once for every candidate, the dropped one included";
    EXPECT_EQ(1, out.lights[2].onScreen);
    EXPECT_EQ(1.0f, out.lights[2].fade);
    const ActiveLight& nearLight = out.lights[4];
    EXPECT_EQ(1, nearLight.offScreen);
    EXPECT_NEAR(0.5f, nearLight.fade, 1e-4f);
    // A light that is off screen gets an empty rectangle although it stays in the list.
    EXPECT_EQ(Rectf(0, 0, 0, 0), nearLight.screenRects[0]);
    const Rectf& inside = out.lights[2].screenRects[0];
    EXPECT_GT(inside.width, 0.0f);
    // The rectangle is in screen fractions from 0 to 1, so a light on the view axis has its middle
    // at 0.5.
    EXPECT_NEAR(0.5f, inside.x + inside.width * 0.5f, 1e-3f) << "centred on screen";
    for (const ActiveLight& a : out.lights)
        EXPECT_GE(a.light->GetRefCount(), 2) << "each active light holds its record";
}

TEST_F(LightCullingTest, TheVisibleLightCap)
{
    m_Lights.Make("A", kLightPoint, Vector3f(0, 0, 10));
    m_Lights.Make("B", kLightPoint, Vector3f(0, 0, 20));
    m_Lights.Make("Sun", kLightDirectional);
    // Directional lights use up the cap first: a cap of 1 leaves room for the sun alone, and a cap
    // of 2 for the sun and one point light. A cap of -1 means no limit, 0 removes even the sun,
    // and 5 exceeds the three lights present and changes nothing.
    const struct
    {
        int max;
        uint64_t onScreen;
        uint64_t directional;
    } cases[] = {{-1, 2, 1}, {0, 0, 0}, {1, 0, 1}, {2, 1, 1}, {5, 2, 1}};
    for (const auto& c : cases)
    {
        m_Parameters.maximumVisibleLights = c.max;
        // A new list for each case keeps counts from one cap out of the next.
        ActiveLights out;
        Cull(out);
        EXPECT_EQ(c.directional, out.numDirLights) << c.max;
        EXPECT_EQ(c.onScreen, out.numOnScreenPointLights) << c.max;
        if (c.max == 2)
        {
            // Entry 0 is the sun, so entry 1 is the one point light kept: A at depth 10 rather
            // than B at depth 20.
            EXPECT_EQ(Vector3f(0, 0, 10), out.lights[1].position) << "the nearer light stays";
        }
    }
}

TEST(ActiveLightsTest, LocalLightSetUpAgainstTheCameraPlanes)
{
    LightCullingCamera camera;
    camera.nearClip = 0.3f;
    camera.farClip = 50.0f;
    camera.shadowDistance = 40.0f;
    // A spot light beyond the far plane, pointing away: not on screen, no
    // shadows, its rectangle zeroed.
    SharedLightData spot(kMemRenderer);
    spot.Reset();
    spot.m_Type = kLightSpot;
    spot.m_Range = 5.0f;
    spot.m_LightToWorld.SetTranslate(Vector3f(0, 0, 60));
    // Precalc has to follow the type and transform, and it must come before m_InvCosHalfSpotAngle
    // is read for the sphere below.
    spot.Precalc();
    ActiveLight a;
    // The matrix only translates, so the cone points along +z from depth 60, away from a far plane
    // at 50. The rectangle passed in is not empty, so the zeroed one checked below comes from this
    // call.
    SetupActiveLocalLight(camera, Vector4f(0, 0, 60, 5.0f * spot.m_InvCosHalfSpotAngle), Rectf(0.2f, 0.2f, 0.1f, 0.1f), true, spot, 1.0f, a);
    EXPECT_EQ(0, a.onScreen);
    EXPECT_EQ(0, a.castsShadows);
    EXPECT_EQ(Rectf(0, 0, 0, 0), a.screenRects[0]);
    EXPECT_EQ(1, a.intersectsFar);

    // A point light near the camera: on screen, crossing the near plane,
    // within shadow distance.
    SharedLightData point(kMemRenderer);
    point.Reset();
    point.m_LightToWorld.SetTranslate(Vector3f(0, 0, 2));
    point.Precalc();
    ActiveLight b;
    // A sphere of radius 10 around depth 2 covers -8 to 12 along z. That includes the near plane
    // at 0.3 but stays short of the far plane at 50 and of the shadow distance of 40.
    SetupActiveLocalLight(camera, Vector4f(0, 0, 2, 10), Rectf(0, 0, 1, 1), true, point, 1.0f, b);
    EXPECT_EQ(1, b.onScreen);
    EXPECT_EQ(1, b.castsShadows);
    EXPECT_EQ(1, b.intersectsNear);
    EXPECT_EQ(0, b.intersectsFar);
    EXPECT_EQ(AABB(Vector3f(0, 0, 2), Vector3f(10, 10, 10)).GetExtent(), b.bounds.GetExtent());
    // The factors are the luminance weights of red, green and blue. They add up to 1, so a white
    // light of intensity 1 has luminance 1.
    EXPECT_FLOAT_EQ(1.0f * (0.3f + 0.59f + 0.11f), b.luminance);
}

TEST_F(LightCullingTest, InvalidLightsAreSkipped)
{
    // Every light here sits at (0, 0, 10), in plain view of the camera, so only its own settings
    // can remove it: too low an intensity, an empty culling mask, fully baked lighting or the disc
    // type.
    m_Lights.Make("Dark", kLightPoint, Vector3f(0, 0, 10))->SetIntensity(0.0005f);
    m_Lights.Make("Masked", kLightPoint, Vector3f(0, 0, 10))->SetCullingMask(0);
    Light* baked = m_Lights.Make("Baked", kLightPoint, Vector3f(0, 0, 10));
    LightBakingOutput output;
    output.isBaked = true;
    output.lightmapBakeMode.lightmapBakeType = kLightmapBakeTypeBaked;
    baked->SetBakingOutput(output);
    m_Lights.Make("Disc", kLightDisc, Vector3f(0, 0, 10));
    ActiveLights out;
    Cull(out);
    EXPECT_EQ(0u, out.lights.size());
}

// Adds one custom light of the asked type at a fixed place, counting calls.
struct CustomLights
{
    static int s_Calls;
    static SharedLightData* s_Light;
    static void Add(const LocalLightCullingParameters& parameters, const CullResults&, ActiveLights& lights, int& count, LightType type)
    {
        ++s_Calls;
        EXPECT_NEAR(1.0f, Dot(parameters.viewDirection, Vector3f(0, 0, 1)), 1e-6f);
        // The call is counted before this test, so a request for spot lights raises s_Calls
        // without adding a light.
        if (type != kLightPoint)
            return;
        ActiveLight& a = lights.lights.emplace_back();
        // An active light gives its reference back when the list is destroyed, so the callback
        // takes one for each entry it adds.
        s_Light->AddRef();
        a.light = s_Light;
        a.lightType = kLightPoint;
        a.onScreen = 1;
        // The count belongs to the group being filled. Without this step the entry would be in the
        // list but missing from numOnScreenPointLights.
        ++count;
    }
};
int CustomLights::s_Calls = 0;
SharedLightData* CustomLights::s_Light = nullptr;

TEST_F(LightCullingTest, CustomLightsCloseTheirGroup)
{
    // Passed as the last argument of CullLights, which the fixture's Cull leaves out; for that
    // reason this test calls CullLights directly.
    CullResults results;
    CustomLights::s_Calls = 0;
    CustomLights::s_Light = SharedLightData::Create(kMemRenderer);
    CustomLights::s_Light->Reset();
    ASSERT_TRUE(GlobalCallbacks::Get().customLightsCulling.Register(&CustomLights::Add));
    {
        // The inner block ends the life of the list, which returns its reference to the custom
        // light before the next step.
        ActiveLights alone;
        JobFence done;
        CullLights(m_Parameters, m_Camera, alone, done, &results);
        SyncFences(&done, 1);
        EXPECT_EQ(2, CustomLights::s_Calls) << "spot lights, then point lights";
        ASSERT_EQ(1u, alone.lights.size()) << "custom lights without any light of the manager";
        EXPECT_EQ(1u, alone.numOnScreenPointLights);
        EXPECT_EQ(CustomLights::s_Light, alone.lights[0].light);
    }
    // With an ordinary light in the same group, the custom one has to come second and both have to
    // be counted.
    m_Lights.Make("Inside", kLightPoint, Vector3f(0, 0, 10));
    {
        ActiveLights out;
        JobFence done;
        CullLights(m_Parameters, m_Camera, out, done, &results);
        SyncFences(&done, 1);
        ASSERT_EQ(2u, out.lights.size());
        EXPECT_EQ(2u, out.numOnScreenPointLights);
        EXPECT_EQ(CustomLights::s_Light, out.lights[1].light) << "after the group's own lights";
        EXPECT_GE(CustomLights::s_Light->GetRefCount(), 2);
    }
    // The callback table is global, so a callback left registered would also run in later tests.
    GlobalCallbacks::Get().customLightsCulling.Unregister(&CustomLights::Add);
    // Both lists are gone by now, which leaves the reference from Create. The Release below drops
    // that one.
    EXPECT_EQ(1, CustomLights::s_Light->GetRefCount()) << "every reference given back";
    CustomLights::s_Light->Release();
}

// ---- per-object lists ----------------------------------------------------------------------------

struct ManualLights
{
    // Fills in an active light without running any culling. The returned reference points into a
    // growing array, so a later Add may invalidate it. Callers add lights in group order,
    // directional first, then on screen, then off screen, and set the group counts themselves.
    ActiveLight& Add(LightType type, const Vector3f& position, float range, float luminance, int mode)
    {
        SharedLightData* d = SharedLightData::Create(kMemRenderer);
        d->Reset();
        d->m_Type = type;
        d->m_Range = range;
        d->m_LightToWorld.SetTranslate(position);
        // The inverse of a pure translation is the opposite translation; both matrices must agree
        // for tests that move a box into light space.
        d->m_WorldToLight.SetTranslate(-position);
        d->Precalc();
        ActiveLight& a = active.lights.emplace_back();
        a.light = d;
        a.lightType = type;
        a.position = position;
        a.range = range;
        a.boundingSphere = Vector4f(position.x, position.y, position.z, range);
        a.luminance = luminance;
        a.renderMode = mode;
        a.cullingMask = 0xFFFFFFFFu;
        // A directional light reaches everywhere, so its box is made too large for any object here
        // to fall outside it.
        const float inf = 1e30f;
        a.bounds = type == kLightDirectional ? AABB(Vector3f(0, 0, 0), Vector3f(inf, inf, inf))
                                             : AABB(position, Vector3f(range, range, range));
        return a;
    }
    ActiveLights active;
};

// The reference formula. With range 10, a light 2 units away has its luminance divided by 25 * 4 /
// 100 + 1 = 2. The render mode then shifts the result by 1000, far more than any luminance used
// here, so mode decides before brightness. The shadow factor is left out, so this holds only for
// lights without shadows.
float BruteImportance(const ActiveLight& a, const Vector3f& centre)
{
    float importance = a.luminance;
    if (a.lightType != kLightDirectional)
    {
        const Vector3f v = a.position - centre;
        importance /= 25.0f * Dot(v, v) / (a.range * a.range) + 1.0f;
    }
    if (a.renderMode == kLightRenderModeImportant)
        importance += 1000.0f;
    if (a.renderMode == kLightRenderModeNotImportant)
        importance -= 1000.0f;
    return importance;
}

TEST(PerObjectLightsTest, ListsMatchABruteForceSearch)
{
    // The fixed seed makes runs repeatable. The expected lists are worked out from the stored
    // values, so the test does not depend on which exact numbers the generator gives.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::uniform_real_distribution<float> unit(0.1f, 1.0f);
    ManualLights lights;
    lights.Add(kLightDirectional, Vector3f(0, 0, 0), 0, 0.7f, kLightRenderModeAuto);
    // Mask 0x1 limits this light to layer 0, which is one node in three.
    lights.Add(kLightDirectional, Vector3f(0, 0, 0), 0, 0.3f, kLightRenderModeNotImportant).cullingMask = 0x1;
    lights.active.numDirLights = 2;
    // These are entries 2 to 13. Entries 2, 7 and 12 are important, and ranges run from 2.8 to 10.
    for (int i = 0; i < 12; ++i)
        lights.Add(kLightPoint, Vector3f(coordinate(random), coordinate(random), coordinate(random)), 2.0f + 8.0f * unit(random), unit(random),
                   i % 5 == 0 ? kLightRenderModeImportant : kLightRenderModeAuto);
    // Entries 2 to 10 count as on screen and 11 to 13 as off screen; the flags set below must
    // match these counts.
    lights.active.numOnScreenPointLights = 9;
    lights.active.numOffScreenPointLights = 3;
    for (size_t i = 11; i < 14; ++i)
        lights.active.lights[i].offScreen = 1;

    constexpr uint32_t kNodes = 300;
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.Resize(kNodes);
    for (uint32_t n = 0; n < kNodes; ++n)
    {
        RenderNode& node = queue.GetNode(n);
        const Vector3f centre(coordinate(random), coordinate(random), coordinate(random));
        node.worldAABB = AABB(centre, Vector3f(unit(random), unit(random), unit(random)));
        // The local box is centred on the origin and the matrix moves it to the centre, so local
        // and world boxes describe the same volume.
        node.localAABB = AABB(Vector3f(0, 0, 0), node.worldAABB.GetExtent());
        node.localToWorld.SetTranslate(centre);
        node.layer = n % 3;
        // Every seventh node is lightmapped unless its number is also a multiple of 11: node 7 is,
        // node 77 is not.
        node.lightmapIndex = n % 7 == 0 ? 0 : 0xFFFF;
        if (n % 11 == 0)
            node.lightmapIndex = 0xFFFF;
    }
    // A lightmapped node loses a light whose direct light is in the lightmap.
    lights.active.lights[2].lightmapModeForRender = kLightmapModeForRenderDirectInLightmap;

    PerObjectLightCullingOutput output;
    CullAllPerObjectLights(1, queue, lights.active, output);
    output.Sync();
    // One offset more than there are nodes; the last one marks the end of the whole list and is
    // compared with its size at the end of the test.
    ASSERT_EQ(size_t(kNodes) + 1, output.lightOffsets.size());
    int nonEmpty = 0, offscreenFlagged = 0;
    for (uint32_t n = 0; n < kNodes; ++n)
    {
        const RenderNode& node = queue.GetNode(n);
        const Vector3f centre = node.worldAABB.GetCenter();
        // The two highest index values, 0xFFFE and 0xFFFF, do not count as lightmapped.
        const bool lightmapped = node.lightmapIndex < 0xFFFE;
        std::vector<std::pair<uint32_t, float>> expected;
        bool expectOffscreen = false;
        for (uint32_t i = 0; i < lights.active.lights.size(); ++i)
        {
            const ActiveLight& a = lights.active.lights[i];
            if ((a.cullingMask & (1u << node.layer)) == 0 || (lightmapped && a.lightmapModeForRender != 0))
                continue;
            // Only local lights are tested for distance. Their sphere is tested against the world
            // box, not just the node's centre.
            if (a.lightType != kLightDirectional &&
                !IntersectAABBSphere(node.worldAABB, Sphere(a.position, a.range)))
                continue;
            expected.emplace_back(i, BruteImportance(a, centre));
            expectOffscreen = expectOffscreen || a.offScreen != 0;
        }
        // The lists must be in falling order of importance, since entries are compared one by one.
        std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
        uint32_t count = 0;
        bool offscreen = false;
        const CulledLight* list = output.GetLights(n, count, offscreen);
        ASSERT_EQ(expected.size(), count) << "node " << n;
        for (uint32_t k = 0; k < count; ++k)
        {
            EXPECT_EQ(expected[k].first, list[k].lightIndex) << "node " << n << " entry " << k;
            EXPECT_NEAR(expected[k].second, list[k].importance, 1e-3f) << "node " << n;
        }
        EXPECT_EQ(expectOffscreen, offscreen) << "node " << n;
        nonEmpty += count > 0 ? 1 : 0;
        offscreenFlagged += offscreen ? 1 : 0;
    }
    // Guards against an empty success: if no node had lights, or none had an off-screen light, the
    // comparisons above would prove little.
    EXPECT_GT(nonEmpty, 0);
    EXPECT_GT(offscreenFlagged, 0);
    EXPECT_EQ(output.lights.size(), size_t(output.lightOffsets[kNodes]));
}

TEST(PerObjectLightsTest, NothingToDoLeavesTheOutputAlone)
{
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.Resize(4);
    ActiveLights none;
    PerObjectLightCullingOutput output;
    CullAllPerObjectLights(1, queue, none, output);
    output.Sync();
    EXPECT_TRUE(output.lightOffsets.empty());
    // The outputs start with wrong values, so the checks below pass only if GetLights writes them
    // even when there is no list.
    uint32_t count = 7;
    bool offscreen = true;
    EXPECT_EQ(nullptr, output.GetLights(0, count, offscreen));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(offscreen);
}

TEST(PerObjectLightsTest, SpotConeAndShadowedDirectionalImportance)
{
    ManualLights lights;
    ActiveLight& spot = lights.Add(kLightSpot, Vector3f(0, 0, 0), 10.0f, 1.0f, kLightRenderModeAuto);
    // The oversized box overlaps every case, so the outcome rests on the cone and the range, not
    // on the bounds.
    spot.bounds = AABB(Vector3f(0, 0, 0), Vector3f(100, 100, 100));
    const struct
    {
        Vector3f centre;
        bool culled;
    } cases[] = {{Vector3f(0, 0, 5), false}, {Vector3f(0, 0, -5), true}, {Vector3f(6, 0, 2), true}, {Vector3f(0, 0, 30), true}};
    for (const auto& c : cases)
    {
        Matrix4x4f localToWorld;
        localToWorld.SetTranslate(c.centre);
        const AABB world(c.centre, Vector3f(0.5f, 0.5f, 0.5f));
        const AABB local(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(c.culled, IsSpotLightCulled(spot, 1, false, world, local, localToWorld)) << c.centre.x << " " << c.centre.z;
    }
    EXPECT_TRUE(IsSpotLightCulled(spot, 1, true, AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)),
                                  Matrix4x4f::identity) == false);

    // This Add may move the array, so `spot` is not used after it.
    ActiveLight& sun = lights.Add(kLightDirectional, Vector3f(0, 0, 0), 0, 0.5f, kLightRenderModeAuto);
    EXPECT_EQ(0.5f, CalculateLightImportance(sun, Vector3f(0, 0, 0)));
    // The shadow type is read from the shared record at each call, so changing it here turns 0.5
    // into 0.5 * 16 = 8.
    sun.light->m_Shadows.m_Type = 1;
    EXPECT_EQ(8.0f, CalculateLightImportance(sun, Vector3f(0, 0, 0))) << "shadows count sixteen times";
}

TEST(PerObjectLightsTest, ProbeListsByAnchorOrOverlap)
{
    ActiveReflectionProbes probes(kMemTempJobAlloc);
    // Along x the boxes cover -2 to 2, 1 to 5, and 19 to 21.
    const AABB boxes[3] = {AABB(Vector3f(0, 0, 0), Vector3f(2, 2, 2)), AABB(Vector3f(3, 0, 0), Vector3f(2, 2, 2)),
                           AABB(Vector3f(20, 0, 0), Vector3f(1, 1, 1))};
    for (size_t i = 0; i < 3; ++i)
    {
        ActiveReflectionProbe& p = probes.emplace_back();
        p.bounds = boxes[i];
        // Context indices 10 to 12 differ from the array positions 0 to 2, so mixing up the two
        // would show in the results.
        p.contextIndex = 10 + i;
    }
    RenderNodeQueue queue(kMemTempJobAlloc);
    queue.Resize(4);
    const uint32_t usesProbes = 1u << RendererFlags::kReflectionProbeUsageShift;
    const struct
    {
        Vector3f centre;
        int16_t anchor;
        bool uses;
        std::vector<uint32_t> expected;
    } nodes[] = {
        {Vector3f(1.5f, 0, 0), -1, true, {0, 1}},    // both overlap, in array order
        {Vector3f(1.5f, 0, 0), 12, true, {2}},       // named by its anchor
        {Vector3f(1.5f, 0, 0), 99, true, {0, 1}},    // an anchor that is not active: the overlap test
        {Vector3f(1.5f, 0, 0), -1, false, {}},       // takes no probes
    };
    for (uint32_t n = 0; n < 4; ++n)
    {
        RenderNode& node = queue.GetNode(n);
        // At x = 1.5 with half size 0.5 the node covers 1 to 2, which overlaps the first two
        // boxes. The anchored node gets the third probe although its box is far away.
        node.anchorBounds = AABB(nodes[n].centre, Vector3f(0.5f, 0.5f, 0.5f));
        node.anchorProbeIndex = nodes[n].anchor;
        node.rendererFlags = nodes[n].uses ? usesProbes : 0;
    }
    PerObjectLightCullingOutput output;
    CullPerObjectReflectionProbes(queue, probes, output);
    output.Sync();
    for (uint32_t n = 0; n < 4; ++n)
    {
        uint32_t count = 0;
        const uint32_t* list = output.GetProbes(n, count);
        // The lists hold array positions, not context indices. A count of 0 gives an empty vector.
        EXPECT_EQ(nodes[n].expected, std::vector<uint32_t>(list, list + count)) << n;
    }

    EXPECT_EQ(-1.0f, CalculateProbeInfluence(boxes[0], boxes[2]));
    // The influence is the volume of the overlap, here 1 * 2 * 2 = 4. Separate boxes give -1, and
    // boxes that only touch give a tiny positive value, which keeps them apart from the ones that
    // miss.
    EXPECT_FLOAT_EQ(4.0f, CalculateProbeInfluence(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1))));
    EXPECT_EQ(0.00001f, CalculateProbeInfluence(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1))));

    // The entries are probe index, weight and importance. The reference point at x = 2.6 is 0.4
    // from the centre of probe 1 and 2.6 from that of probe 0.
    const CompareReflectionProbes order{Vector3f(2.6f, 0, 0), &probes};
    EXPECT_TRUE(order({2, 0.1f, 5}, {0, 0.9f, 1})) << "importance first";
    EXPECT_TRUE(order({0, 0.9f, 1}, {1, 0.1f, 1})) << "then weight";
    // Weights of 0.5 and 0.5001 count as equal, so the distance decides even though the farther
    // probe weighs slightly more. The last check swaps the two and must give the opposite answer.
    EXPECT_TRUE(order({1, 0.5f, 1}, {0, 0.5001f, 1})) << "then the nearer box centre";
    EXPECT_FALSE(order({0, 0.5f, 1}, {1, 0.5001f, 1}));
}

} // namespace ActiveLightsTestsFile
