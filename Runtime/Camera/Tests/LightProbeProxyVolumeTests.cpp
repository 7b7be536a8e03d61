// Light probe proxy volumes: the grid's coefficients against a CPU blend of
// the probes they sample (every box and placement mode), the automatic
// resolution and its clamp, the boxes of empty hierarchies, the grown probe
// box, device support, the realtime pair following realtime lightmaps, the
// double buffer and dirty tracking, handles and samples, and the volume
// reached through the render manager's renderer update.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace LightProbeProxyVolumeTestsFile
{
// One cell over the probes: probe 3 at (-10, -10, -10), probes 0, 1, 2 forty
// units along x, y, z, so every point of the tests' boxes is inside and
// its weights are known in closed form.
const Vector3f kCorner(-10, -10, -10);
const float kEdge = 40.0f;

// The values rise linearly with the coefficient index, with a start and a slope that differ per
// probe, so a swapped probe or coefficient shows up as a wrong number. Probe 0 holds 7, 9, 11 and
// so on; probe 1 holds 14, 17, 20. The scale lets the realtime set be a multiple of the baked one.
SphericalHarmonicsL2 ProbeCoefficients(int probe, float scale)
{
    SphericalHarmonicsL2 sh;
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        sh.sh[i] = scale * float((probe + 1) * 7 + i * (probe + 2));
    return sh;
}

LightProbes MakeProbes()
{
    LightProbes probes;
    LightProbes::LightProbeData& data = probes.m_Data;
    // The corner probe comes last because the cell's matrix gives the weights of the first three
    // probes, and the fourth gets what is left of 1. ReferenceBlend uses the same order.
    const Vector3f positions[4] = {kCorner + Vector3f(kEdge, 0, 0), kCorner + Vector3f(0, kEdge, 0), kCorner + Vector3f(0, 0, kEdge), kCorner};
    for (int k = 0; k < 4; ++k)
    {
        data.m_Positions.push_back(positions[k]);
        data.m_Tetrahedralization.m_HullRays.push_back(Vector3f(0, 1, 0));
        probes.m_BakedCoefficients.push_back(ProbeCoefficients(k, 1.0f));
    }
    // The set's size has to match the four probes pushed above, and its hash has to map to 0, the
    // set's place in m_ProbeSets.
    ProbeSetIndex set;
    set.m_Hash.hashData.u64[0] = 0x5151;
    set.m_Size = 4;
    data.m_ProbeSets.push_back(set);
    data.m_HashToIndex.insert(set.m_Hash, 0);
    Tetrahedron cell;
    for (int k = 0; k < 4; ++k)
        cell.indices[k] = k;
    // The edges from the corner probe run along the axes and are 40 long, so the inverse of the
    // edge matrix is 1/40 on the diagonal. Multiplied by the offset from probe 3 it yields the
    // weights of probes 0, 1 and 2.
    cell.matrix.SetColumn(0, Vector3f(1.0f / kEdge, 0, 0));
    cell.matrix.SetColumn(1, Vector3f(0, 1.0f / kEdge, 0));
    cell.matrix.SetColumn(2, Vector3f(0, 0, 1.0f / kEdge));
    data.m_Tetrahedralization.m_Tetrahedra.push_back(cell);
    return probes;
}

// The reference: the probes blended with their barycentric weights,
// computed here from the cell's geometry.
SphericalHarmonicsL2 ReferenceBlend(const Vector3f& p, float realtimeScale, bool baked)
{
    // For the point (1, 2, -1) the offset from the corner is (11, 12, 9), which gives the weights
    // 0.275, 0.3 and 0.225 and leaves 0.2 for probe 3.
    const Vector3f d = (p - kCorner) * (1.0f / kEdge);
    const float w[4] = {d.x, d.y, d.z, 1.0f - d.x - d.y - d.z};
    SphericalHarmonicsL2 out;
    out.SetZero();
    for (int k = 0; k < 4; ++k)
    {
        // Baked and realtime parts add up independently. The realtime set is -0.25 times the baked
        // one, so at a scale of 2 both together come to half the baked blend and realtime alone to
        // minus half of it. A texture holding the wrong mix therefore differs in size or sign.
        if (baked)
            out.AddWeighted(ProbeCoefficients(k, 1.0f), w[k]);
        if (realtimeScale != 0.0f)
            out.AddWeighted(ProbeCoefficients(k, -0.25f), w[k] * realtimeScale);
    }
    return out;
}

void ExpectNearVector(const Vector4f& expected, const Vector4f& actual, const char* what)
{
    // The tolerance is relative for large values and absolute for small ones: 0.2 around an
    // expected 100, but 0.002 for magnitudes of 1 and below. Without the lower bound, an expected
    // 0 would demand an exact match.
    const float e[4] = {expected.x, expected.y, expected.z, expected.w}, a[4] = {actual.x, actual.y, actual.z, actual.w};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(e[i], a[i], 2e-3f * std::max(1.0f, std::fabs(e[i]))) << what << " component " << i;
}

// Checks every grid probe of `texture` against the reference at the
// position `positionOf` gives.
template<class PositionOf>
void ExpectGridMatchesReference(const Texture3D& texture, const uint32_t resolution[3], PositionOf positionOf, float realtimeScale, bool baked)
{
    // The texture is four blocks wide, each one grid wide: three for the colour channels, then one
    // for occlusion. The sizes are asserted first because the loops below index raw texel memory.
    // A failed assertion leaves this helper, not the test that called it.
    const uint32_t rx = resolution[0], ry = resolution[1], rz = resolution[2];
    ASSERT_EQ(int32_t(4 * rx), texture.GetDataWidth());
    ASSERT_EQ(int32_t(ry), texture.GetDataHeight());
    ASSERT_EQ(int32_t(rz), texture.GetDepth());
    const Vector4f* texels = reinterpret_cast<const Vector4f*>(texture.GetImageData());
    ASSERT_NE(nullptr, texels);
    for (uint32_t z = 0; z < rz; ++z)
        for (uint32_t y = 0; y < ry; ++y)
            for (uint32_t x = 0; x < rx; ++x)
            {
                SCOPED_TRACE(testing::Message() << "probe (" << x << ", " << y << ", " << z << ")");
                const SphericalHarmonicsL2 sh = ReferenceBlend(positionOf(x, y, z), realtimeScale, baked);
                // Index of the probe's texel in the first block; the other blocks follow at steps
                // of rx. In a 3 x 2 x 4 grid, probe (1, 1, 2) gives 48 + 12 + 1 = 61, so its
                // channels are at 61, 64 and 67 and its occlusion at 70.
                const uint32_t row = z * 4 * rx * ry + y * 4 * rx + x;
                for (int c = 0; c < 3; ++c)
                {
                    // A channel's coefficients are contiguous in sh. The texel takes the linear
                    // terms in x, y, z order, which are coefficients 3, 1 and 2, and folds
                    // coefficient 6 into the constant. With all weight on probe 0 the first
                    // channel would be (13, 9, 11, 7 - 19 = -12).
                    const float* s = sh.sh + c * SphericalHarmonicsL2::kCoeffCount;
                    ExpectNearVector(Vector4f(s[3], s[1], s[2], s[0] - s[6]), texels[row + uint32_t(c) * rx], "channel");
                }
                // No baked occlusion: every light fully visible.
                ExpectNearVector(Vector4f(1, 1, 1, 1), texels[row + 3 * rx], "occlusion");
            }
}

// Reads a slot by its index, so a test can also look at the buffer that GetCombinedTexture is not
// returning at the moment.
Texture3D* Slot(const LightProbeProxyVolume& volume, int slot)
{
    return volume.m_VolumeTextures[slot];
}

// The rendering API the next device is made for (4: Metal, else the
// default), put back to the default when done.
class ScopedRenderingAPI
{
public:
    explicit ScopedRenderingAPI(GfxDeviceRenderer renderer)
    {
        // The explicit type on the null branch gives the conditional one common type, to which the
        // lambda converts. Renderers other than Metal leave the query null.
        SetSelectedRenderingAPIQuery(renderer == kGfxRendererMetal ? [] { return 4; } : RenderingAPIQuery(nullptr));
    }
    // This sets null and not the query that was there before, so two of these objects must not be
    // nested: the end of the inner one would also end the outer one's choice.
    ~ScopedRenderingAPI() { SetSelectedRenderingAPIQuery(nullptr); }
    // A copy would reset the selection when it is destroyed, while the first object is still in
    // scope.
    ScopedRenderingAPI(const ScopedRenderingAPI&) = delete;
    ScopedRenderingAPI& operator=(const ScopedRenderingAPI&) = delete;
};

// Everything a volume needs around it, restored when the test ends: a
// device of the given renderer, the proxy-volume and light-probe managers,
// the probes, graphics settings with volumes switched on in every tier and
// lightmap settings with realtime lightmaps off.
class LightProbeProxyVolumeTest : public ::testing::Test
{
protected:
    explicit LightProbeProxyVolumeTest(GfxDeviceRenderer renderer = kGfxRendererMetal)
        : m_API(renderer), m_Device(Options(renderer)), m_Environment(2)
    {
        EnsureObjectSystemInitialized();
        // The managers may already exist when a test starts. The fixture creates what is absent
        // and remembers that it did, so the destructor tears down just its own.
        m_MadeManager = GetLightProbeProxyVolumeManager() == nullptr;
        if (m_MadeManager)
            LightProbeProxyVolumeManager::InitializeClass();
        m_MadeProbesManager = GetLightProbesManagerPtr() == nullptr;
        if (m_MadeProbesManager)
            InitializeLightProbesManager();
        GetLightProbesManager().Append(&m_Probes);

        m_GraphicsSettings = Object::Produce<GraphicsSettings>();
        m_GraphicsSettings->Reset();
        SetTierLPPV(true);
        // The earlier pointer, which may be null, is read before it is replaced, so the destructor
        // can put back exactly what was there. The lightmap settings below are handled the same
        // way.
        m_PreviousGraphicsSettings = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
        SetManagerPtrInContext(ManagerContext::kGraphicsSettings, m_GraphicsSettings);
        m_LightmapSettings = Object::Produce<LightmapSettings>();
        m_LightmapSettings->Reset();
        m_PreviousLightmapSettings = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_LightmapSettings);
    }

    ~LightProbeProxyVolumeTest() override
    {
        // Instance IDs are kept, not pointers, because a test may already have destroyed a volume
        // itself, as the grid test does after each case. Such an ID no longer resolves and is
        // skipped. Volumes and game objects go first, while the managers and settings are still in
        // place.
        for (int32_t id : m_Volumes)
            if (Object* volume = Object::IDToPointer(id))
                DestroyObjectHighLevel(volume);
        for (int32_t id : m_GameObjects)
            if (Object* gameObject = Object::IDToPointer(id))
                DestroyObjectHighLevel(gameObject);
        // The context gets its old pointer back before the object is destroyed, so it does not
        // refer to a dead settings object in between.
        SetManagerPtrInContext(ManagerContext::kLightmapSettings, m_PreviousLightmapSettings);
        DestroySingleObject(m_LightmapSettings);
        SetManagerPtrInContext(ManagerContext::kGraphicsSettings, m_PreviousGraphicsSettings);
        DestroySingleObject(m_GraphicsSettings);
        // The realtime array is a local of a test body and is gone by now, so the manager has to
        // let go of the pointer before anything else can use it.
        GetLightProbesManager().SetRealtimeCoefficients(nullptr);
        GetLightProbesManager().Clear();
        if (m_MadeProbesManager)
            CleanupLightProbesManager();
        if (m_MadeManager)
            LightProbeProxyVolumeManager::CleanupClass();
    }

    static RecordingGfxDeviceOptions Options(GfxDeviceRenderer renderer)
    {
        RecordingGfxDeviceOptions options;
        options.renderer = renderer;
        return options;
    }

    // Changes one flag and writes the rest of a tier's settings back as read. It covers all tiers,
    // so the result does not depend on which tier is active.
    void SetTierLPPV(bool on)
    {
        for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
        {
            TierGraphicsSettings settings = m_GraphicsSettings->GetTierSettings(tier);
            settings.enableLPPV = on;
            m_GraphicsSettings->SetTierSettings(tier, settings);
        }
    }

    LightProbeProxyVolumeManager& Manager() { return *GetLightProbeProxyVolumeManager(); }

    // Records the new volume for the destructor. A failed AddComponent is passed on as null and
    // not recorded, so the caller has to check the result where that matters.
    LightProbeProxyVolume* AddVolume(GameObject& gameObject)
    {
        LightProbeProxyVolume* volume = static_cast<LightProbeProxyVolume*>(AddComponent(gameObject, "LightProbeProxyVolume"));
        if (volume != nullptr)
            m_Volumes.push_back(volume->GetInstanceID());
        return volume;
    }

    // A volume on a game object of its own (no renderers) at `position`.
    LightProbeProxyVolume* NewBareVolume(const Vector3f& position)
    {
        GameObject* gameObject = CreateGameObject("Volume", "Transform", nullptr);
        m_GameObjects.push_back(gameObject->GetInstanceID());
        gameObject->QueryComponent<Transform>()->SetPosition(position);
        return AddVolume(*gameObject);
    }

    // A volume on the game object of a renderer that uses it.
    LightProbeProxyVolume* NewVolumeWithRenderer(const Vector3f& position, const AABB& localBounds, TestRenderer** rendererOut = nullptr)
    {
        TestRenderer* renderer = m_Environment.Make("Volume", position);
        // The automatic boxes count a renderer's bounds when it uses a proxy volume. A test that
        // wants the renderer ignored changes the usage afterwards, before the manager's update.
        renderer->SetLightProbeUsage(kLightProbeUsageProxyVolume);
        renderer->SetLocalAABB(localBounds);
        if (rendererOut != nullptr)
            *rendererOut = renderer;
        return AddVolume(renderer->GetGameObject());
    }

    Transform& TransformOf(LightProbeProxyVolume& volume) { return *volume.GetGameObject().QueryComponent<Transform>(); }

    // Members are constructed in the order they are declared, so the API choice has to stay ahead
    // of the device that is made under it, and the device ahead of the environment. Destruction
    // runs in reverse, so the selection is reset after the device has gone.
    ScopedRenderingAPI m_API;
    ScopedRecordingGfxDevice m_Device;
    LightProbes m_Probes = MakeProbes();
    RendererTestEnvironment m_Environment;
    bool m_MadeManager = false;
    bool m_MadeProbesManager = false;
    GraphicsSettings* m_GraphicsSettings = nullptr;
    Object* m_PreviousGraphicsSettings = nullptr;
    LightmapSettings* m_LightmapSettings = nullptr;
    Object* m_PreviousLightmapSettings = nullptr;
    std::vector<int32_t> m_Volumes;
    std::vector<int32_t> m_GameObjects;
};

// The same fixture on an OpenGL ES device; the renderer passed here decides both the API selection
// and the recording device's options.
class LightProbeProxyVolumeOnGLESTest : public LightProbeProxyVolumeTest
{
protected:
    LightProbeProxyVolumeOnGLESTest() : LightProbeProxyVolumeTest(kGfxRendererOpenGLES3x) {}
};

// Each case builds a volume, lets the manager update it, works out the probes' world positions
// independently and compares the whole grid with ReferenceBlend. It then checks the way back, from
// a world position to the grid, through the sample that rendering reads.
TEST_F(LightProbeProxyVolumeTest, EveryGridProbeHoldsTheBlendOfTheProbesAroundIt)
{
    struct Case
    {
        const char* name;
        int32_t boxMode;
        int32_t positionMode;
        bool rotated;
    };
    const Case cases[] = {
        {"custom box, cell centres", LightProbeProxyVolume::kCustom, LightProbeProxyVolume::kCellCenter, true},
        {"custom box, cell corners", LightProbeProxyVolume::kCustom, LightProbeProxyVolume::kCellCorner, true},
        {"automatic local box, cell corners", LightProbeProxyVolume::kAutomaticLocal, LightProbeProxyVolume::kCellCorner, true},
        {"automatic world box, cell centres", LightProbeProxyVolume::kAutomaticWorld, LightProbeProxyVolume::kCellCenter, false},
    };
    const Vector3f position(1, 2, -1);
    const AABB rendererBounds(Vector3f(0.5f, 0, 0), Vector3f(1, 0.5f, 2));
    const Vector3f customSize(4, 2, 6), customOrigin(0.5f, 0, -1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LightProbeProxyVolume* volume = NewVolumeWithRenderer(position, rendererBounds);
        ASSERT_NE(nullptr, volume);
        Transform& transform = TransformOf(*volume);
        if (c.rotated)
            transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f));
        volume->m_BoundingBoxMode = c.boxMode;
        volume->m_ProbePositionMode = c.positionMode;
        if (c.boxMode == LightProbeProxyVolume::kCustom)
        {
            volume->m_ResolutionMode = LightProbeProxyVolume::kResolutionCustom;
            // The three axes have different counts, and the box has different sizes, so a mix-up
            // of axes cannot pass unnoticed.
            volume->m_ResolutionX = 3;
            volume->m_ResolutionY = 2;
            volume->m_ResolutionZ = 4;
            volume->m_BoundingBoxSize = customSize;
            volume->m_BoundingBoxOrigin = customOrigin;
        }
        Manager().Update();

        // The box the probes span, and how a point of it reaches the world.
        Vector3f centre, extents;
        Matrix4x4f toWorld = Matrix4x4f::identity;
        if (c.boxMode == LightProbeProxyVolume::kCustom)
        {
            centre = customOrigin;
            extents = customSize * 0.5f;
            toWorld = transform.GetLocalToWorldMatrix();
        }
        else if (c.boxMode == LightProbeProxyVolume::kAutomaticLocal)
        {
            centre = rendererBounds.GetCenter();
            extents = rendererBounds.GetExtent();
            toWorld = transform.GetLocalToWorldMatrix();
        }
        else
        {
            // Adding the position is enough because this case is not rotated. With a turned object
            // the axis-aligned world box would have other extents and this reference would no
            // longer hold.
            centre = position + rendererBounds.GetCenter();
            extents = rendererBounds.GetExtent();
        }
        const uint32_t* r = volume->m_Resolution;
        if (c.boxMode != LightProbeProxyVolume::kCustom)
        {
            // Density 1 over a 2 x 1 x 4 box.
            EXPECT_EQ(2u, r[0]);
            EXPECT_EQ(1u, r[1]);
            EXPECT_EQ(4u, r[2]);
        }
        // Custom box along x: it starts at -1.5, is 4 long and has 3 probes. Cell centres give
        // about -0.83, 0.5 and 1.83; cell corners give -1.5, 0.5 and 2.5. A single probe goes to
        // the middle, which also avoids dividing by n - 1 = 0; the automatic local case has this
        // on its y axis.
        auto place = [&](uint32_t i, uint32_t n, float lo, float size) {
            if (c.positionMode == LightProbeProxyVolume::kCellCenter)
                return lo + (float(i) + 0.5f) * size / float(n);
            return n == 1 ? lo + size * 0.5f : lo + float(i) * size / float(n - 1);
        };
        const Vector3f lo = centre - extents, size = extents * 2.0f;
        auto positionOf = [&](uint32_t x, uint32_t y, uint32_t z) {
            return toWorld.MultiplyPoint3(Vector3f(place(x, r[0], lo.x, size.x), place(y, r[1], lo.y, size.y), place(z, r[2], lo.z, size.z)));
        };
        ASSERT_NE(nullptr, volume->GetCombinedTexture());
        EXPECT_EQ(nullptr, volume->GetRealtimeTexture());
        ExpectGridMatchesReference(*volume->GetCombinedTexture(), r, positionOf, 0.0f, true);
        EXPECT_FALSE(volume->m_Dirty);

        // The sample rendering reads maps world points back onto the grid.
        ASSERT_EQ(size_t(volume->m_VolumeIndex) + 1, Manager().GetContext().samples.size());
        const LightProbeProxyVolumeSample& sample = Manager().GetContext().samples[volume->m_VolumeIndex];
        EXPECT_FALSE(sample.invalid);
        EXPECT_EQ(volume->GetCombinedTexture()->GetTextureID(), sample.combinedTexture);
        // The texel size counts the full width of the texture, all four blocks, and not the width
        // of the grid: 1/12 for three probes.
        EXPECT_FLOAT_EQ(1.0f / float(4 * r[0]), sample.texelSizeX);
        EXPECT_EQ(c.boxMode != LightProbeProxyVolume::kAutomaticWorld, sample.useLocalSpace);
        const Vector3f probeInBox = sample.useLocalSpace ? sample.worldToLocal.MultiplyPoint3(positionOf(0, 0, 0)) : positionOf(0, 0, 0);
        const Vector3f boxMin = sample.boundsCenter - sample.boundsExtents;
        // This holds for both placements because the sample's box is the grown one for cell
        // corners. Along the custom x axis the extent grows from 2 to 3, so the box starts at -2.5
        // with cells 2 wide, and the middle of the first cell is -1.5, where the first probe sits.
        const Vector3f cellSize = Vector3f(sample.boundsExtents.x * 2 / float(r[0]), sample.boundsExtents.y * 2 / float(r[1]),
                                           sample.boundsExtents.z * 2 / float(r[2]));
        // The first probe sits at the centre of the first cell of the box.
        EXPECT_NEAR(boxMin.x + cellSize.x * 0.5f, probeInBox.x, 1e-4f);
        EXPECT_NEAR(boxMin.y + cellSize.y * 0.5f, probeInBox.y, 1e-4f);
        EXPECT_NEAR(boxMin.z + cellSize.z * 0.5f, probeInBox.z, 1e-4f);

        // Removed before the next case, so the sample count there is not raised by volumes left
        // over from this one.
        DestroyObjectHighLevel(volume);
    }
}

TEST_F(LightProbeProxyVolumeTest, AutomaticResolutionIsTheNearestPowerOfTwoWithTiesGoingUp)
{
    struct Case
    {
        float size;
        float density;
        uint32_t expected;
    };
    // Ties are 12, 6 and 3, halfway between two powers. The expected 4 for size 5 at density 0.5
    // fits rounding 2.5 up to 3 first and then taking the tie upwards. A density of 5 yields the
    // same 8 for size 10 as a density of 1, and empty or tiny products still give 1.
    const Case cases[] = {
        {10, 1, 8}, {12, 1, 16}, {0, 1, 1}, {1, 1, 1}, {3, 1, 4}, {5, 0.5f, 4}, {10, 5, 8}, {100, 0.001f, 1}, {6, 1, 8}, {33, 1, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LightProbeProxyVolumeManager::CalculateAutomaticResolution(c.size, c.density)) << c.size << " at " << c.density;
    // The exact value for a huge size is left open; reaching 32 is enough, as the next test shows
    // larger axes being stored as 32. A NaN size must still give a usable grid of one probe.
    EXPECT_GE(LightProbeProxyVolumeManager::CalculateAutomaticResolution(1e30f, 1), 32u);
    EXPECT_EQ(1u, LightProbeProxyVolumeManager::CalculateAutomaticResolution(std::nanf(""), 1));
}

// The requested 40 stays in m_ResolutionX while m_Resolution holds 32, and the volume blends on
// each update as long as the two differ. The texture is 4 * 32 = 128 texels wide.
TEST_F(LightProbeProxyVolumeTest, AnAxisAboveThirtyTwoIsStoredAsThirtyTwoAndBlendsOnEveryUpdate)
{
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    volume->m_ResolutionMode = LightProbeProxyVolume::kResolutionCustom;
    volume->m_ResolutionX = 40;
    volume->m_ResolutionY = 1;
    volume->m_ResolutionZ = 0;
    Manager().Update();
    EXPECT_EQ(32u, volume->m_Resolution[0]);
    EXPECT_EQ(1u, volume->m_Resolution[2]) << "at least 1";
    ASSERT_NE(nullptr, volume->GetCombinedTexture());
    EXPECT_EQ(128, volume->GetCombinedTexture()->GetDataWidth());
    for (int update = 0; update < 3; ++update)
    {
        // A blend switches m_CurrentBuffer between two values, so a changed index is the sign that
        // one ran. It is read anew before each update because after two blends the index is back
        // where it began.
        const uint32_t before = volume->m_CurrentBuffer;
        Manager().Update();
        EXPECT_NE(before, volume->m_CurrentBuffer) << "update " << update;
    }

    // Within the limit an unchanged volume is not blended again.
    volume->m_ResolutionX = 32;
    Manager().Update();
    // The baseline is taken after one update has had the chance to react to the edited resolution;
    // the update after that must leave the buffer alone.
    const uint32_t settled = volume->m_CurrentBuffer;
    Manager().Update();
    EXPECT_EQ(settled, volume->m_CurrentBuffer);
}

TEST_F(LightProbeProxyVolumeTest, EmptyHierarchiesGiveAUnitBox)
{
    LightProbeProxyVolume* bare = NewBareVolume(Vector3f(3, 4, 5));
    // Renderers that do not use a volume add nothing.
    TestRenderer* localRenderer = nullptr;
    TestRenderer* worldRenderer = nullptr;
    LightProbeProxyVolume* local = NewVolumeWithRenderer(Vector3f(3, 4, 5), AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)), &localRenderer);
    LightProbeProxyVolume* world = NewVolumeWithRenderer(Vector3f(3, 4, 5), AABB(Vector3f(1, 1, 1), Vector3f(2, 2, 2)), &worldRenderer);
    // Switching the usage before the update takes both renderers out of their volumes' boxes. Had
    // they counted, the local box would have been centred on (1, 1, 1) with extents of 2, well
    // apart from the unit box expected below.
    localRenderer->SetLightProbeUsage(kLightProbeUsageBlendProbes);
    worldRenderer->SetLightProbeUsage(kLightProbeUsageOff);
    world->m_BoundingBoxMode = LightProbeProxyVolume::kAutomaticWorld;
    Manager().Update();
    for (LightProbeProxyVolume* volume : {bare, local})
    {
        // These two boxes are in the object's own space, hence the centre at zero, while their
        // world bounds lie at the object's position. The world-mode box further down is already in
        // world space and is centred there.
        EXPECT_EQ(Vector3f(0, 0, 0), volume->m_ProbeBox.GetCenter());
        EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), volume->m_ProbeBox.GetExtent());
        EXPECT_EQ(Vector3f(3, 4, 5), volume->m_WorldBounds.GetCenter());
    }
    EXPECT_EQ(Vector3f(3, 4, 5), world->m_ProbeBox.GetCenter());
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0.5f), world->m_ProbeBox.GetExtent());
}

// Corner placement puts the outer probes on the faces of the box, so the box for sampling has to
// reach half a cell further. With extents of 1, three probes give 3/2, two give 2/1, and a single
// probe keeps 1, where the ratio would divide by zero. The fields are set directly, without an
// update.
TEST_F(LightProbeProxyVolumeTest, CellCornerPlacementGrowsEachAxisByNOverNMinusOne)
{
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    volume->m_ProbeBox = AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    const uint32_t resolution[3] = {1, 3, 2};
    std::copy(resolution, resolution + 3, volume->m_Resolution);
    volume->m_ProbePositionMode = LightProbeProxyVolume::kCellCorner;
    EXPECT_EQ(Vector3f(1, 1.5f, 2), volume->GetProbeAABB().GetExtent());
    EXPECT_EQ(Vector3f(1, 2, 3), volume->GetProbeAABB().GetCenter());
    volume->m_ProbePositionMode = LightProbeProxyVolume::kCellCenter;
    EXPECT_EQ(Vector3f(1, 1, 1), volume->GetProbeAABB().GetExtent());
}

TEST_F(LightProbeProxyVolumeOnGLESTest, OpenGLESHasNoSupportSoVolumesStayInvalidAndUnblended)
{
    EXPECT_FALSE(LightProbeProxyVolume::HasHardwareSupport());
    LightProbeProxyVolume* volume = NewVolumeWithRenderer(Vector3f(0, 0, 0), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    Manager().Update();
    EXPECT_FALSE(Manager().GetContext().enabled);
    EXPECT_EQ(nullptr, volume->GetCombinedTexture());
    // A volume that cannot be blended still gets an entry, with the default 3D texture and
    // infinite extents, so its index leads to a filled sample marked invalid.
    ASSERT_EQ(1u, Manager().GetContext().samples.size());
    const LightProbeProxyVolumeSample& sample = Manager().GetContext().samples[0];
    EXPECT_TRUE(sample.invalid);
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDim3D), sample.combinedTexture);
    EXPECT_EQ(Vector3f::infinityVec, sample.boundsExtents);
}

// Takes away one condition at a time with the others met: first the tier's switch, then the
// probes. The last update has them all and must produce a texture. The unsupported device has its
// own test above.
TEST_F(LightProbeProxyVolumeTest, VolumesNeedProbesDeviceSupportAndTheTiersSwitch)
{
    EXPECT_TRUE(LightProbeProxyVolume::HasHardwareSupport());
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    SetTierLPPV(false);
    Manager().Update();
    EXPECT_FALSE(Manager().GetContext().enabled);
    EXPECT_EQ(nullptr, volume->GetCombinedTexture());
    SetTierLPPV(true);
    GetLightProbesManager().Clear();
    Manager().Update();
    EXPECT_FALSE(Manager().GetContext().enabled) << "no probes";
    GetLightProbesManager().Append(&m_Probes);
    Manager().Update();
    EXPECT_TRUE(Manager().GetContext().enabled);
    EXPECT_NE(nullptr, volume->GetCombinedTexture());
}

TEST_F(LightProbeProxyVolumeTest, RealtimeTexturesFollowRealtimeLightmapsAndHoldTheRealtimeBlend)
{
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kCustom;
    volume->m_BoundingBoxSize = Vector3f(2, 2, 2);
    volume->m_ResolutionMode = LightProbeProxyVolume::kResolutionCustom;
    volume->m_ResolutionX = volume->m_ResolutionY = volume->m_ResolutionZ = 2;
    volume->m_ProbePositionMode = LightProbeProxyVolume::kCellCenter;
    Manager().Update();
    ASSERT_NE(nullptr, volume->GetCombinedTexture());
    EXPECT_EQ(nullptr, volume->GetRealtimeTexture());
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDim3D), Manager().GetContext().samples[0].realtimeTexture);
    EXPECT_STREQ("LPPV_CombinedSHCoefficients", volume->GetCombinedTexture()->GetName());

    // Realtime on, with realtime coefficients: the volume blends again
    // although nothing else changed.
    dynamic_array<SphericalHarmonicsL2> realtime(kMemTempAlloc);
    // The factor has to be the one ReferenceBlend uses for its realtime part. The manager is given
    // the array's address, so the array must outlive the updates below.
    for (int k = 0; k < 4; ++k)
        realtime.push_back(ProbeCoefficients(k, -0.25f));
    m_LightmapSettings->GetWritableGISettings().m_EnableRealtimeLightmaps = true;
    // The output scale applies to the realtime part and not to the baked one, and it must equal
    // the 2.0f handed to the reference checks.
    m_LightmapSettings->GetWritableGISettings().m_IndirectOutputScale = 2.0f;
    GetLightProbesManager().SetRealtimeCoefficients(&realtime);
    // With the dirty flag cleared, a new blend can come just from the realtime switch and its
    // coefficients.
    volume->m_Dirty = false;
    Manager().Update();
    ASSERT_NE(nullptr, volume->GetRealtimeTexture());
    EXPECT_STREQ("LPPV_RealtimeSHCoefficients", volume->GetRealtimeTexture()->GetName());
    EXPECT_NE(nullptr, Slot(*volume, LightProbeProxyVolume::kRealtime0));
    EXPECT_NE(nullptr, Slot(*volume, LightProbeProxyVolume::kRealtime1));
    EXPECT_EQ(volume->GetRealtimeTexture()->GetTextureID(), Manager().GetContext().samples[0].realtimeTexture);
    // A box of size 2 around the origin with two cells per axis has cells 1 wide, so the centres
    // are at -0.5 and 0.5.
    auto positionOf = [](uint32_t x, uint32_t y, uint32_t z) { return Vector3f(-0.5f + float(x), -0.5f + float(y), -0.5f + float(z)); };
    {
        SCOPED_TRACE("combined: baked plus scaled realtime");
        ExpectGridMatchesReference(*volume->GetCombinedTexture(), volume->m_Resolution, positionOf, 2.0f, true);
    }
    {
        SCOPED_TRACE("realtime only");
        ExpectGridMatchesReference(*volume->GetRealtimeTexture(), volume->m_Resolution, positionOf, 2.0f, false);
    }

    // Realtime off again: the pair goes and the default texture is back.
    m_LightmapSettings->GetWritableGISettings().m_EnableRealtimeLightmaps = false;
    Manager().Update();
    EXPECT_EQ(nullptr, Slot(*volume, LightProbeProxyVolume::kRealtime0));
    EXPECT_EQ(nullptr, Slot(*volume, LightProbeProxyVolume::kRealtime1));
    EXPECT_EQ(builtintex::GetDefaultTexture(kTexDim3D), Manager().GetContext().samples[0].realtimeTexture);
}

// A volume has two combined textures: a blend fills the one not in use and then makes it current,
// so the one shown is not overwritten. The test follows both through an idle update, a move and
// the refresh modes.
TEST_F(LightProbeProxyVolumeTest, ABlendWritesTheOtherBufferAndOnlyChangesTriggerOne)
{
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    Manager().Update();
    const uint32_t first = volume->m_CurrentBuffer;
    Texture3D* shown = volume->GetCombinedTexture();
    ASSERT_NE(nullptr, shown);
    // The exclusive or turns buffer 0 into 1 and 1 into 0, which picks the slot that is not shown.
    Texture3D* other = Slot(*volume, LightProbeProxyVolume::kCombined0 + (first ^ 1u));
    ASSERT_NE(nullptr, other);
    EXPECT_NE(shown, other);
    Manager().Update();
    EXPECT_EQ(first, volume->m_CurrentBuffer) << "nothing changed";

    TransformOf(*volume).SetPosition(Vector3f(1, 0, 0));
    Manager().Update();
    EXPECT_NE(first, volume->m_CurrentBuffer) << "the volume moved";
    EXPECT_EQ(other, volume->GetCombinedTexture());
    EXPECT_EQ(other->GetTextureID(), Manager().GetContext().samples[0].combinedTexture);
    EXPECT_EQ(shown, Slot(*volume, LightProbeProxyVolume::kCombined0 + first)) << "the pair is kept, not remade";

    volume->m_RefreshMode = LightProbeProxyVolume::kRefreshEveryFrame;
    const uint32_t before = volume->m_CurrentBuffer;
    Manager().Update();
    EXPECT_NE(before, volume->m_CurrentBuffer) << "every frame";

    // Back to automatic first, so that the flag checked below is the work of the probe
    // notification; no update runs in between to clear it.
    volume->m_RefreshMode = LightProbeProxyVolume::kRefreshAutomatic;
    LightProbeProxyVolumeManager::OnLightProbesUpdate();
    EXPECT_TRUE(volume->m_Dirty);
}

// When something else destroys a volume's texture, the volume must report null and an invalid
// sample instead of handing out a dead object. Marking it dirty makes the next update blend, which
// has to leave both buffers of the pair present.
TEST_F(LightProbeProxyVolumeTest, ATextureDestroyedElsewhereIsNotFollowedButMadeAgain)
{
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    Manager().Update();
    ASSERT_NE(nullptr, volume->GetCombinedTexture());
    DestroySingleObject(volume->GetCombinedTexture());
    EXPECT_EQ(nullptr, volume->GetCombinedTexture());
    LightProbeProxyVolumeSample sample;
    volume->GetRenderData(sample);
    EXPECT_TRUE(sample.invalid);
    volume->m_Dirty = true;
    Manager().Update();
    ASSERT_NE(nullptr, volume->GetCombinedTexture());
    EXPECT_NE(nullptr, Slot(*volume, LightProbeProxyVolume::kCombined0));
    EXPECT_NE(nullptr, Slot(*volume, LightProbeProxyVolume::kCombined1));
    EXPECT_FALSE(Manager().GetContext().samples[0].invalid);
}

// A handle is the volume's index into the context's samples, or -1 when the renderer has none. The
// usage is decisive: with another usage even a valid override gives -1.
TEST_F(LightProbeProxyVolumeTest, RenderersFindTheirVolumeOnTheirObjectOrTheirOverride)
{
    TestRenderer* renderer = nullptr;
    LightProbeProxyVolume* volume = NewVolumeWithRenderer(Vector3f(0, 0, 0), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &renderer);
    LightProbeProxyVolume* second = NewBareVolume(Vector3f(5, 0, 0));
    Manager().Update();
    const LightProbeProxyVolumeContext& context = Manager().GetContext();
    ASSERT_TRUE(context.enabled);
    EXPECT_EQ(int32_t(volume->m_VolumeIndex), GetLightProbeProxyVolumeHandle(context, *renderer));
    EXPECT_EQ(int32_t(second->m_VolumeIndex), GetLightProbeProxyVolumeHandle(context, second));

    TestRenderer* elsewhere = m_Environment.Make("Elsewhere", Vector3f(9, 0, 0));
    elsewhere->SetLightProbeUsage(kLightProbeUsageProxyVolume);
    EXPECT_EQ(-1, GetLightProbeProxyVolumeHandle(context, *elsewhere));
    elsewhere->SetLightProbeVolumeOverride(PPtr<GameObject>(&second->GetGameObject()));
    EXPECT_EQ(int32_t(second->m_VolumeIndex), GetLightProbeProxyVolumeHandle(context, *elsewhere));
    elsewhere->SetLightProbeUsage(kLightProbeUsageBlendProbes);
    EXPECT_EQ(-1, GetLightProbeProxyVolumeHandle(context, *elsewhere));

    LightProbeProxyVolumeSample sample;
    GetLightProbeProxyVolumeSample(context, int32_t(second->m_VolumeIndex), sample);
    EXPECT_FALSE(sample.invalid);
    EXPECT_EQ(second->GetCombinedTexture()->GetTextureID(), sample.combinedTexture);
    // No volume, the first index past the two present, and one far beyond: each must give an
    // invalid sample and not read outside the list.
    for (int32_t handle : {-1, 2, 1000})
    {
        GetLightProbeProxyVolumeSample(context, handle, sample);
        EXPECT_TRUE(sample.invalid) << handle;
    }

    // A disabled volume leaves the list; its renderers take no handle.
    second->SetEnabled(false);
    // Both checks hold straight after disabling, without another update of the manager.
    EXPECT_EQ(1u, Manager().GetVolumes().size());
    EXPECT_EQ(-1, GetLightProbeProxyVolumeHandle(context, second));
}

// The manager's own Update is not called here. The texture is null beforehand, so it can only come
// from UpdateAllRenderers, which must also have refreshed the samples.
TEST_F(LightProbeProxyVolumeTest, TheRenderManagersRendererUpdateBlendsTheVolumes)
{
    RenderManager* renderManager = GetRenderManagerPtr();
    ASSERT_NE(nullptr, renderManager) << "the graphics settings' class set-up creates it";
    LightProbeProxyVolume* volume = NewBareVolume(Vector3f(0, 0, 0));
    EXPECT_EQ(nullptr, volume->GetCombinedTexture());
    renderManager->UpdateAllRenderers();
    ASSERT_NE(nullptr, volume->GetCombinedTexture());
    ASSERT_EQ(1u, Manager().GetContext().samples.size());
    EXPECT_EQ(volume->GetCombinedTexture()->GetTextureID(), Manager().GetContext().samples[0].combinedTexture);
}
}
