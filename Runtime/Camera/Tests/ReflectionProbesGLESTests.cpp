// A realtime reflection probe on the OpenGL ES device (Mesa): six walls of
// distinct colours stand around the probe, one on each side of each axis,
// each split into four quadrants of their own shades, and a full refresh
// through the manager's update renders them with the hidden capture camera
// into the probe's own cube texture. Every texel read back is checked
// against the quadrant the cube's sampling rule sends its direction to, so
// a swapped, mirrored or upside-down face, or a capture that never reaches
// the probe's texture, fails. The convolution is checked on a chain of
// its own: blurred levels stay near their face and mix across edges, and
// the remap writes every level.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/ReflectionProbes/CubemapGPUUtility.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ReflectionProbesGLESTestsFile
{
constexpr int kSize = 16;

// The walls in the cube's face order: +x, -x, +y, -y, +z, -z.
const ColorRGBAf kWallColors[6] = {ColorRGBAf(0.9f, 0.1f, 0.1f, 1), ColorRGBAf(0.1f, 0.8f, 0.2f, 1), ColorRGBAf(0.15f, 0.25f, 0.9f, 1),
                                   ColorRGBAf(0.9f, 0.85f, 0.2f, 1), ColorRGBAf(0.1f, 0.85f, 0.85f, 1), ColorRGBAf(0.8f, 0.2f, 0.8f, 1)};

class ReflectionProbesGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Loop.emplace(m_Hooks);
        m_MadeManager = GetReflectionProbes() == nullptr;
        if (m_MadeManager)
            ReflectionProbes::InitializeClass();
        m_PreviousQuality = GetManagerPtrFromContext(ManagerContext::kQualitySettings);
        m_Quality = settings_test_support::Make<QualitySettings>();
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.resize_initialized(1, QualitySetting());
        levels[0].realtimeReflectionProbes = true;
        m_Quality->SetQualityLevels(levels, 0);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality.get());
        // The capture's copy and blur shaders and the face blit's copy,
        // findable by name.
        m_Mapper.emplace([this](testsupport::ScopedScratchScriptMapper& mapper) {
            for (const char* name : {"Hidden/CubeBlend", "Hidden/CubeBlur", "Hidden/CubeCopy", "Hidden/BlitCopy"})
            {
                Shader* shader = m_Shaders->Load(name);
                ASSERT_TRUE(shader != nullptr && shader->IsSupported()) << name;
                mapper.Add(shader, name);
            }
        });
    }

    void TearDown() override
    {
        if (m_ProbeObject != nullptr)
            DestroyObjectHighLevel(m_ProbeObject);
        if (ReflectionProbes* manager = GetReflectionProbes())
        {
            manager->CleanupRendererPool(true);
            manager->DestroyCamera();
        }
        if (m_MadeManager)
            ReflectionProbes::CleanupClass();
        CleanupCubemapGPUUtilityMaterials(true);
        Material* blitCopy = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
        ImageFilters::CleanupImageFilterGlobals();
        if (blitCopy != nullptr)
            DestroySingleObject(blitCopy);
        m_Mapper.reset();
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_PreviousQuality);
        m_Quality.reset();
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // The packed "Hidden/Internal-Colored" drawing both sides, so each wall
    // shows whichever way it faces.
    Shader* LoadTwoSidedColored()
    {
        std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Hidden/Internal-Colored");
        if (!description)
            return nullptr;
        description->name = "Hidden/Test/Two Sided Colored";
        description->subShaders[0].passes[0].cull.number = 0.0f;
        return m_Shaders->Load(*description);
    }

    // The wall across `axis` (0..5 in the cube's face order) at distance 2
    // from the origin, made of four quadrants of side 4: its colour, with
    // red raised where the first of the plane's two other world axes is
    // positive and green where the second is.
    void AddWall(Shader* shader, int axis)
    {
        Mesh* quad = m_Scene.MakeQuad(1.0f, framescenetestsupport::QuadExtras::kWhiteColors);
        const int major = axis / 2;
        const float sign = axis % 2 == 0 ? 1.0f : -1.0f;
        const int first = (major + 1) % 3, second = (major + 2) % 3;
        const float halfPi = 1.5707963f;
        const Quaternionf rotation = major == 0 ? AxisAngleToQuaternion(Vector3f(0, 1, 0), halfPi)
                                   : major == 1 ? AxisAngleToQuaternion(Vector3f(1, 0, 0), halfPi)
                                                : Quaternionf::identity();
        for (int qa = 0; qa < 2; ++qa)
            for (int qb = 0; qb < 2; ++qb)
            {
                float p[3] = {0, 0, 0};
                p[major] = 2 * sign;
                p[first] = qa != 0 ? 2.0f : -2.0f;
                p[second] = qb != 0 ? 2.0f : -2.0f;
                Material* material = m_Scene.MakeMaterial(shader, WallColor(axis, qa != 0, qb != 0));
                MeshRenderer* renderer = m_Scene.AddRenderer(material, quad, Vector3f(p[0], p[1], p[2]), Vector3f(4, 4, 1));
                renderer->GetGameObject().QueryComponent<Transform>()->SetRotation(rotation);
            }
    }

    static ColorRGBAf WallColor(int axis, bool firstPositive, bool secondPositive)
    {
        ColorRGBAf c = kWallColors[axis];
        c.r = std::min(1.0f, c.r * 0.6f + (firstPositive ? 0.4f : 0.0f));
        c.g = std::min(1.0f, c.g * 0.6f + (secondPositive ? 0.4f : 0.0f));
        return c;
    }

    // The colour a sample along direction `d` sees, or false near a
    // quadrant's edge. The walls stand at distance 2 on every axis.
    static bool SeenColor(const Vector3f& d, ColorRGBAf& out)
    {
        const float v[3] = {d.x, d.y, d.z};
        int major = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(v[i]) > std::fabs(v[major]))
                major = i;
        const float scale = 2.0f / std::fabs(v[major]);
        const float a = v[(major + 1) % 3] * scale, b = v[(major + 2) % 3] * scale;
        if (std::fabs(a) < 0.4f || std::fabs(b) < 0.4f || std::fabs(a) > 1.8f || std::fabs(b) > 1.8f)
            return false;
        out = WallColor(2 * major + (v[major] > 0 ? 0 : 1), a > 0, b > 0);
        return true;
    }

    ReflectionProbe* MakeProbe()
    {
        m_ProbeObject = CreateGameObject("Probe", "Transform", nullptr);
        ReflectionProbe* probe = static_cast<ReflectionProbe*>(AddComponent(*m_ProbeObject, "ReflectionProbe"));
        probe->SetEnabled(false);
        probe->m_Mode = ReflectionProbe::kRealtime;
        probe->m_RefreshMode = ReflectionProbe::kViaScripting;
        probe->m_Resolution = kSize;
        probe->m_HDR = false;
        probe->m_ClearFlags = kCameraClearSolidColor;
        probe->m_BackGroundColor = ColorRGBAf(0, 0, 0, 0);
        probe->m_NearClip = 0.1f;
        probe->m_FarClip = 50.0f;
        probe->SetEnabled(true);
        return probe;
    }

    // A square cube render texture with a full mip chain, no automatic mips,
    // not yet created. Owned by the scene.
    RenderTexture* NewMippedCube(int size)
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->Reset();
        RenderTextureDesc desc;
        desc.width = desc.height = size;
        desc.colorFormat = kFormatRGBA8_UNorm;
        desc.depthFormat = kDepthFormatNone;
        desc.dimension = kTexDimCUBE;
        desc.flags = kRTFlagMipMap | kRTFlagAllowVerticalFlip;
        texture->SetRenderTextureDesc(desc);
        texture->AwakeFromLoad(AwakeFromLoadMode(4));
        m_Scene.Own(texture);
        return texture->Create() ? texture : nullptr;
    }

    void ClearFace(RenderTexture* texture, int level, int face, const ColorRGBAf& color)
    {
        ASSERT_TRUE(RenderTexture::SetActive(texture, level, face));
        m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    }

    // Texel (x, y) of one face and level, as bytes.
    std::array<int, 4> ReadTexel(RenderTexture* texture, int level, int face, int size, int x, int y)
    {
        std::array<int, 4> out = {-1, -1, -1, -1};
        if (!RenderTexture::SetActive(texture, level, face))
            return out;
        std::vector<uint8_t> pixels(size_t(size) * size * 4, 0x55);
        ImageReference image(size, size, size * 4, kFormatRGBA8_UNorm, pixels.data());
        if (!m_Device->ReadbackImage(image, 0, 0, size, size, 0, 0))
            return out;
        const uint8_t* p = &pixels[(size_t(y) * size + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    GameObject* m_ProbeObject = nullptr;
    bool m_MadeManager = false;
    std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
    Object* m_PreviousQuality = nullptr;
    decltype(settings_test_support::Make<QualitySettings>()) m_Quality;
};

TEST_F(ReflectionProbesGLESTest, ACubeCaptureShowsEachWallOnItsOwnFace)
{
    Shader* shader = LoadTwoSidedColored();
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    for (int axis = 0; axis < 6; ++axis)
        AddWall(shader, axis);
    ReflectionProbe* probe = MakeProbe();
    probe->ScheduleRender(ReflectionProbe::kNoTimeSlicing, PPtr<RenderTexture>(), false);
    GetReflectionProbes()->BuiltinUpdate();
    ASSERT_TRUE(probe->m_TextureValid);
    RenderTexture* texture = probe->m_RealtimeTexture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDimension(), kTexDimCUBE);

    // Each texel of each face is checked against the wall quadrant that the
    // cube's sampling rule sends its direction to (face axis, then s and t
    // across it, t counted from the first row read back).
    int checked = 0;
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        ASSERT_TRUE(RenderTexture::SetActive(texture, 0, face));
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0x55);
        ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0));
        int failures = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const float sc = 2.0f * (x + 0.5f) / kSize - 1.0f, tc = 2.0f * (y + 0.5f) / kSize - 1.0f;
                const Vector3f directions[6] = {Vector3f(1, -tc, -sc), Vector3f(-1, -tc, sc), Vector3f(sc, 1, tc),
                                                Vector3f(sc, -1, -tc), Vector3f(sc, -tc, 1), Vector3f(-sc, -tc, -1)};
                ColorRGBAf expected;
                if (!SeenColor(directions[face], expected))
                    continue;
                const std::array<int, 3> want = framescenetestsupport::StoredBytes(expected);
                const uint8_t* got = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
                ++checked;
                if (std::abs(got[0] - want[0]) <= 2 && std::abs(got[1] - want[1]) <= 2 && std::abs(got[2] - want[2]) <= 2)
                    continue;
                if (++failures <= 4)
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") got (" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2])
                                  << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
            }
        EXPECT_EQ(failures, 0);
    }
    EXPECT_GE(checked, 6 * 40);
}

TEST_F(ReflectionProbesGLESTest, TheConvolutionBlursEachLevelFromTheOneAboveThenRemapsTheWholeChain)
{
    RenderTexture* source = NewMippedCube(kSize);
    RenderTexture* scratch = NewMippedCube(kSize);
    ASSERT_TRUE(source != nullptr && scratch != nullptr);
    const ColorRGBAf poison(1, 0, 1, 1);
    for (int face = 0; face < 6; ++face)
    {
        ClearFace(source, 0, face, kWallColors[face]);
        for (int level = 1; (kSize >> level) >= 1; ++level)
        {
            ClearFace(source, level, face, poison);
            ClearFace(scratch, level, face, poison);
        }
    }
    // Level 1 only: blurred into the scratch texture and copied back. The
    // middle of each 8 x 8 face takes nearly all its taps from its own face,
    // so it stays near that face's colour and far from every other face's;
    // its edge texels mix in the neighbours.
    EXPECT_EQ(CubemapGPUConvolution(source, scratch, false, 63, 1, 1, false), 0);
    auto distance = [](const std::array<int, 4>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        const std::array<int, 4> middle = ReadTexel(source, 1, face, kSize / 2, 4, 4);
        const int own = distance(middle, framescenetestsupport::StoredBytes(kWallColors[face]));
        EXPECT_LE(own, 24);
        for (int other = 0; other < 6; ++other)
        {
            if (other != face)
            {
                EXPECT_GT(distance(middle, framescenetestsupport::StoredBytes(kWallColors[other])), 3 * own + 60) << "like face " << other;
            }
        }
        const std::array<int, 4> edge = ReadTexel(source, 1, face, kSize / 2, 0, 0);
        EXPECT_GT(distance(edge, framescenetestsupport::StoredBytes(kWallColors[face])), own + 30) << "the blur reaches across the edge";
    }
    // The rest of the chain, down to 1 x 1, with the roughness remap: every
    // level is written (no poison left) and the 1 x 1 level mixes faces.
    EXPECT_EQ(CubemapGPUConvolution(source, scratch, true, 63, 2, 0xFFFFFFFFu, true), 1);
    for (int face = 0; face < 6; ++face)
        for (int level = 1; (kSize >> level) >= 1; ++level)
        {
            SCOPED_TRACE(testing::Message() << "face " << face << " level " << level);
            const int size = kSize >> level;
            const std::array<int, 4> got = ReadTexel(source, level, face, size, size / 2, size / 2);
            EXPECT_FALSE(got[0] == 255 && got[1] == 0 && got[2] == 255) << "level left unwritten";
        }
    const std::array<int, 3> own = framescenetestsupport::StoredBytes(kWallColors[0]);
    const std::array<int, 4> mixed = ReadTexel(source, 4, 0, 1, 0, 0);
    EXPECT_GT(std::abs(mixed[0] - own[0]) + std::abs(mixed[1] - own[1]) + std::abs(mixed[2] - own[2]), 30);
}

TEST(ReflectionProbeRoughnessRemap, TheOneTexelLevelSamplesLevelSevenAndLevelsRiseDownTheChain)
{
    EXPECT_EQ(RoughnessRemapSampleLevel(16, 4), 7.0f);
    EXPECT_EQ(RoughnessRemapSampleLevel(128, 7), 7.0f);
    float previous = -100.0f;
    for (uint32_t r = 1; r < 7; ++r)
    {
        const float level = RoughnessRemapSampleLevel(128, r);
        EXPECT_GT(level, previous) << r;
        previous = level;
    }
    // r = 3 of 128: v = 256 * 0.5^1.9 = 68.6, 2^6 = 64 below it: 5 + 4.6 / 64.
    EXPECT_NEAR(RoughnessRemapSampleLevel(128, 3), 5.0f + (256.0f * std::pow(0.5f, 1.9f) - 64.0f) / 64.0f, 1e-4f);
}
} // namespace ReflectionProbesGLESTestsFile
