// Halos on the OpenGL ES device (Mesa, surfaceless EGL): the halo manager's
// real draw (culling, chunks, geometry jobs into the shared dynamic buffer,
// one strip with the packed "Hidden/Internal-Halo" material) under an
// orthographic projection, compared pixel by pixel with a CPU reference of
// the same glow: colour x (1 - distance / size)^2 added onto black. Halos of
// distinct colours at asymmetric places catch a flip or a channel swap; a
// halo on a hidden layer, one behind the camera and one too close must not
// show, and one within twice its size fades.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/HaloGeometry.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace HaloGLESTestsFile
{

struct HaloSpec
{
    Vector3f world;
    ColorRGBA32 color;
    float size;
    int layer;
};

class HaloGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kSize = 64;
    static constexpr float kExtent = 4.0f; // the orthographic view spans -4..4

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        m_PreviousCamera = GetRenderManager().GetCurrentCameraPtr();

        // The graphics settings name the packed halo shader.
        Shader* shader = m_Shaders->Load("Hidden/Internal-Halo");
        ASSERT_TRUE(shader != nullptr && shader->IsSupported());
        m_Settings.emplace();
        m_Settings->SetBuiltinShader(GraphicsSettings::kLightHalo, shader);

        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
        ASSERT_TRUE(RenderTexture::SetActive(m_Target));
        m_Camera = m_Maker.Make("HaloCamera");
        ASSERT_NE(m_Camera, nullptr);
        m_Camera->SetCullingMask(~(1u << 5));
        GetRenderManager().SetCurrentCamera(m_Camera);
    }

    void TearDown() override
    {
        if (GetRenderManagerPtr() != nullptr)
            GetRenderManager().SetCurrentCamera(m_PreviousCamera);
        m_Manager.reset(); // its material goes with it
        for (GameObject* gameObject : m_Owners)
            DestroyObjectHighLevel_Internal(gameObject);
        m_Maker.DestroyAll();
        m_Settings.reset();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    void AddHalo(const HaloSpec& spec)
    {
        GameObject* owner = CreateGameObject("HaloOwner", "Transform", nullptr);
        ASSERT_NE(owner, nullptr);
        m_Owners.push_back(owner);
        Transform* transform = owner->QueryComponent<Transform>();
        transform->SetPosition(spec.world);
        const int handle = m_Manager->AddHalo(HaloManager::kLight);
        m_Manager->UpdateHalo(handle, transform, spec.color, spec.size, 1u << spec.layer);
    }

    // The camera sits at the origin looking down world +z, so view space is
    // world space with z negated.
    void Draw()
    {
        m_Device->SetViewport(RectInt(0, 0, kSize, kSize));
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4f projection;
        projection.SetOrtho(-kExtent, kExtent, -kExtent, kExtent, 0.1f, 100.0f);
        m_Device->SetProjectionMatrix(projection);
        m_Device->SetViewMatrix(m_Camera->GetWorldToCameraMatrix());
        m_Device->UpdateViewProjectionMatrix();
        m_Manager->RenderHalos(nullptr, *GetSharedPassContext(), m_Camera->GetWorldToCameraMatrix());
    }

    // The glow of the drawn halos at every pixel centre, added and clamped.
    static std::vector<int> Reference(const std::vector<HaloSpec>& drawn)
    {
        std::vector<int> image(size_t(kSize) * kSize * 3, 0);
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px)
            {
                const float x = ((px + 0.5f) / kSize * 2 - 1) * kExtent;
                const float y = ((py + 0.5f) / kSize * 2 - 1) * kExtent;
                for (const HaloSpec& h : drawn)
                {
                    const float r = std::min(std::hypot(x - h.world.x, y - h.world.y) / h.size, 1.0f);
                    const float glow = (1 - r) * (1 - r);
                    const uint8_t channels[3] = {h.color.r, h.color.g, h.color.b};
                    for (int c = 0; c < 3; ++c)
                    {
                        int& v = image[(size_t(py) * kSize + px) * 3 + size_t(c)];
                        v = std::min(255, v + int(channels[c] * glow + 0.5f));
                    }
                }
            }
        return image;
    }

    void ExpectImage(const std::vector<int>& expected, const char* what)
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0x55);
        ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0)) << what;
        int failures = 0;
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px)
                for (int c = 0; c < 3; ++c)
                {
                    const int got = pixels[(size_t(py) * kSize + px) * 4 + size_t(c)];
                    const int want = expected[(size_t(py) * kSize + px) * 3 + size_t(c)];
                    if (std::abs(got - want) > 6 && ++failures <= 5)
                        ADD_FAILURE() << what << ": pixel (" << px << ", " << py << ") channel " << c << " is " << got << ", want " << want;
                }
        EXPECT_EQ(failures, 0) << what;
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Maker;
    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::vector<GameObject*> m_Owners;
    std::unique_ptr<HaloManager> m_Manager = std::make_unique<HaloManager>();
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
    Camera* m_PreviousCamera = nullptr;
    Camera* m_Camera = nullptr;
    RenderTexture* m_Target = nullptr;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(HaloGLESTest, VisibleHalosGlowInTheirColoursWhereTheyStand)
{
    const std::vector<HaloSpec> drawn = {
        {Vector3f(-2.0f, 1.5f, 10.0f), ColorRGBA32(230, 40, 20, 255), 1.5f, 0},   // upper left, red
        {Vector3f(1.8f, -2.0f, 20.0f), ColorRGBA32(30, 200, 90, 255), 1.2f, 0},   // lower right, green
        {Vector3f(2.0f, 2.2f, 8.0f), ColorRGBA32(40, 60, 220, 255), 1.0f, 3},     // upper right, blue
    };
    for (const HaloSpec& h : drawn)
        AddHalo(h);
    // Not drawn: a hidden layer, behind the camera, closer than its size.
    AddHalo({Vector3f(-2.0f, -2.0f, 10.0f), ColorRGBA32(255, 255, 255, 255), 1.0f, 5});
    AddHalo({Vector3f(0.0f, 0.0f, -10.0f), ColorRGBA32(255, 255, 255, 255), 1.0f, 0});
    AddHalo({Vector3f(0.0f, -0.5f, 0.9f), ColorRGBA32(255, 255, 255, 255), 1.0f, 0});
    Draw();
    ExpectImage(Reference(drawn), "three halos");
}

TEST_F(HaloGLESTest, AHaloWithinTwiceItsSizeFades)
{
    // 1.5 sizes in front: the factor is 129 / 256.
    AddHalo({Vector3f(0.5f, -1.0f, 1.5f), ColorRGBA32(200, 120, 40, 255), 1.0f, 0});
    Draw();
    const std::vector<HaloSpec> faded = {
        {Vector3f(0.5f, -1.0f, 1.5f), ColorRGBA32((200 * 129) >> 8, (120 * 129) >> 8, (40 * 129) >> 8, 255), 1.0f, 0}};
    ExpectImage(Reference(faded), "faded halo");
}

// The same picture with graphics threaded: the chunks' geometry jobs are
// scheduled, put and drawn by the render worker from the client's commands.
class HaloThreadedGLESTest : public HaloGLESTest
{
protected:
    HaloThreadedGLESTest() { m_Threaded = true; }
};

TEST_F(HaloThreadedGLESTest, HalosDrawnThroughTheRenderWorkerGlowAsDrawnDirectly)
{
    ASSERT_TRUE(IsGfxDevice() && GetGfxDevice() != GetRealGfxDevice()) << "graphics are threaded";
    const std::vector<HaloSpec> drawn = {
        {Vector3f(-2.0f, 1.5f, 10.0f), ColorRGBA32(230, 40, 20, 255), 1.5f, 0},
        {Vector3f(1.8f, -2.0f, 20.0f), ColorRGBA32(30, 200, 90, 255), 1.2f, 0},
        {Vector3f(2.0f, 2.2f, 8.0f), ColorRGBA32(40, 60, 220, 255), 1.0f, 3},
    };
    for (const HaloSpec& h : drawn)
        AddHalo(h);
    AddHalo({Vector3f(-2.0f, -2.0f, 10.0f), ColorRGBA32(255, 255, 255, 255), 1.0f, 5});
    for (int frame = 0; frame < 2; ++frame)
    {
        Draw();
        ExpectImage(Reference(drawn), frame == 0 ? "threaded halos, first frame" : "threaded halos, second frame");
        m_Device->EndDynamicVBOFrame();
    }
}

TEST_F(HaloGLESTest, SixtyFiveHalosTakeTwoChunksAndAllShow)
{
    std::vector<HaloSpec> drawn;
    for (int i = 0; i < 65; ++i)
    {
        const int column = i % 9, row = i / 9;
        const ColorRGBA32 color(uint8_t(60 + 20 * (i % 9)), uint8_t(40 + 25 * (i / 9)), uint8_t(i == 64 ? 250 : 30), 255);
        drawn.push_back({Vector3f(-3.5f + 0.875f * column, -3.5f + 0.875f * row, 5.0f + 0.1f * i), color, 0.4f, 0});
    }
    for (const HaloSpec& h : drawn)
        AddHalo(h);
    Draw();
    ExpectImage(Reference(drawn), "65 halos");
}

// The settings given a new halo shader and the old one destroyed: the
// manager's kept material lost its shader, so it makes a new one from the
// settings and the halo still glows.
TEST_F(HaloGLESTest, ANewHaloShaderInTheSettingsIsTakenUpWhenTheOldOneGoes)
{
    const std::vector<HaloSpec> drawn = {{Vector3f(-1.0f, 1.0f, 10.0f), ColorRGBA32(230, 40, 20, 255), 1.5f, 0}};
    AddHalo(drawn[0]);
    Draw();
    ExpectImage(Reference(drawn), "first shader");

    Shader* old = m_Settings->Get().GetBuiltinShaderSettings(GraphicsSettings::kLightHalo).m_Shader;
    Shader* replacement = m_Shaders->Load("Hidden/Internal-Halo");
    ASSERT_TRUE(replacement != nullptr && replacement->IsSupported());
    m_Settings->SetBuiltinShader(GraphicsSettings::kLightHalo, replacement);
    m_Shaders->Made().erase(std::find(m_Shaders->Made().begin(), m_Shaders->Made().end(), old));
    old->MainThreadCleanup();
    DestroySingleObject(old);
    Draw();
    ExpectImage(Reference(drawn), "replacement shader");
}

}
