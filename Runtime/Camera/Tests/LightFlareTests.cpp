// Lights own their lens flares: a light with a flare asset holds a flare
// entry with its colour, kind, layer and the render settings' strength and
// fade speed; losing the asset, switching off or being destroyed releases
// the entry; a replaced transform carries it. A camera frame on the
// recording device draws the light's flare only when the camera's game
// object has an enabled flare layer.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/FlareLayer.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LightFlareTestsFile
{

// A fixture's first member, so that the members after it are made with the
// object system set up: gtest calls SetUp only once every member is
// constructed, too late for the first test of a process.
struct ObjectSystemInitializedFirst
{
    ObjectSystemInitializedFirst() { EnsureObjectSystemInitialized(); }
};

// A flare manager for the test when the render manager has not made one.
class ScopedFlareManager
{
public:
    ScopedFlareManager() : m_Made(GetFlareManager() == nullptr)
    {
        if (m_Made)
            InitializeFlareManager();
    }
    ~ScopedFlareManager()
    {
        if (m_Made)
            CleanupFlareManager();
    }
    ScopedFlareManager(const ScopedFlareManager&) = delete;
    ScopedFlareManager& operator=(const ScopedFlareManager&) = delete;

private:
    bool m_Made;
};

Texture2D* MakeTexture(std::vector<Object*>& objects)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
    std::vector<ColorRGBA32> pixels(16, ColorRGBA32(255, 255, 255, 255));
    texture->SetPixels32(0, pixels.data(), 16);
    texture->Apply(false, false);
    objects.push_back(texture);
    return texture;
}

Flare* MakeFlare(std::vector<Object*>& objects, Texture* texture, int elementCount)
{
    Flare* flare = Object::Produce<Flare>();
    flare->Reset();
    std::vector<FlareElement> elements;
    for (int i = 0; i < elementCount; ++i)
        elements.push_back(FlareElement{0, 0.5f * float(i), 10.0f, ColorRGBAf(1, 1, 1, 1), false, false, false, false});
    flare->SetElements(elements.data(), elements.size());
    flare->SetTexture(PPtr<Texture>(texture));
    flare->SetTextureLayout(2);
    flare->SetUseFog(false);
    objects.push_back(flare);
    return flare;
}

class LightFlareTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureObjectSystemInitialized(); }
    void TearDown() override
    {
        m_Lights.DestroyAll();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySingleObject(*it);
    }

    const FlareManager::FlareEntry& Entry(int handle) const { return GetFlareManager()->GetEntries()[size_t(handle)]; }

    // Before the flare manager: one made ahead of the transform classes'
    // set-up finds no hierarchy dispatch to watch replaced transforms with.
    ObjectSystemInitializedFirst m_ObjectSystem;
    lighttestsupport::ScopedLightManager m_LightManager;
    ScopedFlareManager m_FlareManager;
    lighttestsupport::LightMaker m_Lights;
    std::vector<Object*> m_Objects;
};

TEST_F(LightFlareTest, ALightWithAFlareHoldsAnEntryWithItsSettings)
{
    Flare* flare = MakeFlare(m_Objects, MakeTexture(m_Objects), 1);
    Light* light = m_Lights.Make("Sun", kLightDirectional, Vector3f(1, 2, 3));
    ASSERT_NE(light, nullptr);
    light->GetGameObject().SetLayer(4);
    light->SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(-1, light->GetFlareHandle());
    light->SetFlare(flare->GetInstanceID());
    const int handle = light->GetFlareHandle();
    ASSERT_GE(handle, 0);
    const FlareManager::FlareEntry& entry = Entry(handle);
    EXPECT_TRUE(entry.used);
    EXPECT_EQ(flare->GetInstanceID(), entry.flare);
    EXPECT_TRUE(entry.directional);
    EXPECT_EQ(FlareManager::kLight, entry.ownerType);
    EXPECT_EQ(1u << 4, entry.layerMask);
    EXPECT_EQ(6u, entry.ignoredLayerMask) << "transparent effects and ignore-raycast never hide it";
    // Without render settings: strength 1, fade speed 3.
    EXPECT_FLOAT_EQ(1.0f, entry.brightness);
    EXPECT_FLOAT_EQ(3.0f, entry.fadeSpeed);
    const ColorRGBAf c = light->GetLightData().m_VertexLight.color;
    EXPECT_FLOAT_EQ(c.r, entry.color.r);
    EXPECT_FLOAT_EQ(c.g, entry.color.g);
    EXPECT_GT(entry.color.r, entry.color.g);
    EXPECT_EQ(light->GetGameObject().QueryComponent<Transform>(), entry.transform);

    // A point light's entry is not directional.
    light->SetType(kLightPoint);
    EXPECT_EQ(handle, light->GetFlareHandle()) << "the entry is kept";
    EXPECT_FALSE(Entry(handle).directional);
}

TEST_F(LightFlareTest, LosingTheAssetSwitchingOffOrDestroyingReleasesTheEntry)
{
    Texture2D* texture = MakeTexture(m_Objects);
    Flare* flare = MakeFlare(m_Objects, texture, 1);
    Light* first = m_Lights.Make("First");
    Light* second = m_Lights.Make("Second");
    ASSERT_TRUE(first != nullptr && second != nullptr);

    // An instance ID that is no flare gives no entry.
    first->SetFlare(texture->GetInstanceID());
    EXPECT_EQ(-1, first->GetFlareHandle());

    first->SetFlare(flare->GetInstanceID());
    second->SetFlare(flare->GetInstanceID());
    const int firstHandle = first->GetFlareHandle();
    const int secondHandle = second->GetFlareHandle();
    ASSERT_TRUE(firstHandle >= 0 && secondHandle >= 0 && firstHandle != secondHandle);

    first->SetFlare(0);
    EXPECT_EQ(-1, first->GetFlareHandle());
    EXPECT_FALSE(Entry(firstHandle).used);
    EXPECT_EQ(nullptr, Entry(firstHandle).transform);
    EXPECT_TRUE(Entry(secondHandle).used);

    // A released entry is the next one given out.
    first->SetFlare(flare->GetInstanceID());
    EXPECT_EQ(firstHandle, first->GetFlareHandle());

    first->SetEnabled(false);
    EXPECT_EQ(-1, first->GetFlareHandle());
    EXPECT_FALSE(Entry(firstHandle).used);
    first->SetEnabled(true);
    EXPECT_EQ(firstHandle, first->GetFlareHandle()) << "switched on again, it takes an entry back";

    m_Lights.Destroy(second);
    EXPECT_FALSE(Entry(secondHandle).used);
    EXPECT_EQ(nullptr, Entry(secondHandle).transform);
    EXPECT_TRUE(Entry(firstHandle).used);
}

TEST_F(LightFlareTest, AReplacedTransformCarriesTheLightsFlare)
{
    Flare* flare = MakeFlare(m_Objects, MakeTexture(m_Objects), 1);
    Light* light = m_Lights.Make("Lamp", kLightPoint, Vector3f(4, 5, 6));
    ASSERT_NE(light, nullptr);
    light->SetFlare(flare->GetInstanceID());
    const int handle = light->GetFlareHandle();
    ASSERT_GE(handle, 0);
    Transform* replacement = Object::Produce<Transform>();
    replacement->Reset();
    light->GetGameObject().ReplaceTransformComponentInternal(replacement);
    ASSERT_EQ(light->GetGameObject().QueryComponent<Transform>(), replacement);
    EXPECT_EQ(replacement, Entry(handle).transform);
}

// Each test also passes as the first of its process, where the fixture is
// made before anything has set the object system up.
TEST(LightFlareFirstInProcessTest, EveryLightFlareTestPassesAsTheFirstOfAProcess)
{
    for (const char* name : {"LightFlareTest.ALightWithAFlareHoldsAnEntryWithItsSettings",
                             "LightFlareTest.LosingTheAssetSwitchingOffOrDestroyingReleasesTheEntry",
                             "LightFlareTest.AReplacedTransformCarriesTheLightsFlare"})
    {
        const testsupport::CommandRun run = testsupport::RunOwnTestsInFreshProcess(name);
        EXPECT_EQ(0, run.status) << name << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test.")) << name << ": it did not run\n" << run.output;
    }
}

// ---- a camera frame on the recording device -----------------------------------------------

class LightFlareFrameTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        Shader* shader = Load("Hidden/Internal-Flare");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        ASSERT_TRUE(shader->IsSupported());
        m_Settings.emplace();
        m_Settings->SetBuiltinShader(GraphicsSettings::kLensFlare, shader);
        m_PreviousFunctions = GetRenderLoopFunctions();
        InstallForwardShaderRenderLoop();
        RenderManager::SetHooks(RenderManagerHooks());

        m_Target = framescenetestsupport::NewTarget(64, 64);
        m_Objects.push_back(m_Target);
        ASSERT_TRUE(m_Target->Create());
    }

    void TearDown() override
    {
        m_Lights.DestroyAll();
        for (int32_t id : m_GameObjects)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        SetRenderLoopFunctions(m_PreviousFunctions);
        m_Settings.reset();
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySingleObject(*it);
        m_PassContext.reset();
        PackedShaderTest::TearDown();
    }

    // A camera at the origin looking along +z into the target; with a flare
    // layer when asked.
    Camera* MakeCamera(bool withFlareLayer)
    {
        GameObject* gameObject = withFlareLayer ? CreateGameObject("FlareCamera", "Transform", "Camera", "FlareLayer", nullptr)
                                                : CreateGameObject("PlainCamera", "Transform", "Camera", nullptr);
        if (gameObject == nullptr)
            return nullptr;
        m_GameObjects.push_back(gameObject->GetInstanceID());
        Camera* camera = gameObject->QueryComponent<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetTargetTexture(m_Target);
        return camera;
    }

    // The vertex counts of the frame's draws.
    std::vector<unsigned> Frame()
    {
        Recorder().ClearCalls();
        GetRenderManager().RenderOffscreenCameras();
        std::vector<unsigned> counts;
        for (const RecordedGfxCall& call : Recorder().GetCalls("DrawBuffers"))
        {
            const size_t open = call.arguments.find('[');
            unsigned topology = 0, firstIndex = 0, indexCount = 0, baseVertex = 0, first = 0, count = 0;
            if (open != std::string::npos &&
                std::sscanf(call.arguments.c_str() + open, "[%u %u %u %u %u %u]", &topology, &firstIndex, &indexCount, &baseVertex, &first, &count) == 6)
                counts.push_back(count);
        }
        return counts;
    }

    ObjectSystemInitializedFirst m_ObjectSystem;
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    lighttestsupport::ScopedLightManager m_LightManager;
    ScopedFlareManager m_FlareManager;
    lighttestsupport::LightMaker m_Lights;
    std::vector<int32_t> m_GameObjects;
    std::vector<Object*> m_Objects;
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
    RenderTexture* m_Target = nullptr;
    RenderLoopFunctions m_PreviousFunctions;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(LightFlareFrameTest, OnlyACameraWithAnEnabledFlareLayerDrawsTheLightsFlare)
{
    Flare* flare = MakeFlare(m_Objects, MakeTexture(m_Objects), 2);
    Light* light = m_Lights.Make("Lamp", kLightPoint, Vector3f(0.5f, 0.5f, 10.0f));
    ASSERT_NE(light, nullptr);
    light->SetFlare(flare->GetInstanceID());
    ASSERT_GE(light->GetFlareHandle(), 0);

    Camera* plain = MakeCamera(false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::vector<unsigned>{}, Frame()) << "no flare layer: nothing drawn";

    Camera* flared = MakeCamera(true);
    ASSERT_NE(flared, nullptr);
    FlareLayer* layer = flared->GetGameObject().QueryComponent<FlareLayer>();
    ASSERT_NE(layer, nullptr);
    // A source in view is drawn from its first frame on (its visibility
    // above 0): the flare's two elements in one draw of eight vertices, for
    // the layered camera alone.
    EXPECT_EQ(std::vector<unsigned>{8}, Frame());

    layer->SetEnabled(false);
    EXPECT_EQ(std::vector<unsigned>{}, Frame()) << "a disabled flare layer draws nothing";
    layer->SetEnabled(true);
    EXPECT_EQ(std::vector<unsigned>{8}, Frame());

    // The settings given a new flare shader and the old one destroyed: the
    // manager's kept material is made again and the flare still draws.
    Shader* old = m_Settings->Get().GetBuiltinShaderSettings(GraphicsSettings::kLensFlare).m_Shader;
    Shader* replacement = Load("Hidden/Internal-Flare");
    ASSERT_NE(replacement, nullptr);
    replacement->AwakeFromLoad(kDefaultAwakeFromLoad);
    m_Settings->SetBuiltinShader(GraphicsSettings::kLensFlare, replacement);
    m_Shaders.erase(std::find(m_Shaders.begin(), m_Shaders.end(), old));
    old->MainThreadCleanup();
    DestroySingleObject(old);
    EXPECT_EQ(std::vector<unsigned>{8}, Frame()) << "drawn with the new shader";

    light->SetEnabled(false);
    EXPECT_EQ(std::vector<unsigned>{}, Frame()) << "a switched-off light has no flare";
}

} // namespace LightFlareTestsFile
