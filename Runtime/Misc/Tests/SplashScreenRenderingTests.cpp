// The splash sequence drawn by the engine: the sprite's pixel rectangle, the
// player settings read through the engine's services, the two materials
// (names, hidden flags, the error shader for a missing shader, none made
// without an engine logo), and pixels on the OpenGL ES device (Mesa): the
// background quad's colour, the engine logo's four quarters in the middle of
// a 64 x 48 screen the right way up, and the fade blending the background
// over what was drawn before.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Misc/SplashScreenRendering.h"

#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/SceneManager/Tests/SceneLoadingTest.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SplashScreenRenderingTestsFile
{

namespace
{
    // Hands the caller's list on to the shared loader, so that a fixture can keep one list of its
    // shaders and give it to DestroyShaders at the end.
    Shader* LoadPackedShader(const char* name, std::vector<Shader*>& made)
    {
        return shadertest::LoadPackedShader(name, made);
    }

    // Runs each shader's main-thread clean-up before destroying the object, as the clean-up needs
    // the shader alive. The list is emptied afterwards, so a second call with the same list does
    // nothing and no dangling pointers stay in it.
    void DestroyShaders(std::vector<Shader*>& shaders)
    {
        for (Shader* shader : shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        shaders.clear();
    }

    // A screen of a fixed size, installed for the scope.
    class FixedScreen : public ScreenManager
    {
    public:
        // The screen manager in place is read in the initializer list, before the body installs
        // this one. Read after SetScreenManager it would be this object itself, and the destructor
        // would put back a pointer to a destroyed screen. Nested scopes have to end in reverse
        // order for the same reason.
        FixedScreen(int width, int height) : m_Width(width), m_Height(height), m_Previous(GetScreenManagerPtr()) { SetScreenManager(this); }
        ~FixedScreen() override { SetScreenManager(m_Previous); }
        int GetWidth() const override { return m_Width; }
        int GetHeight() const override { return m_Height; }

    private:
        int m_Width, m_Height;
        ScreenManager* m_Previous;
    };

    // A manager-context slot holding `object` for the scope.
    class ScopedManagerSlot
    {
    public:
        // Takes the slot's present object first and then overwrites it, so the destructor can put
        // it back. `object` may be null, which empties the slot for the scope. Neither the old nor
        // the new object is owned or destroyed here.
        ScopedManagerSlot(int slot, Object* object) : m_Slot(slot), m_Previous(GetManagerPtrFromContext(slot)) { SetManagerPtrInContext(slot, object); }
        ~ScopedManagerSlot() { SetManagerPtrInContext(m_Slot, m_Previous); }
        // A copy would restore the slot a second time, perhaps after someone else had filled it,
        // so copying is ruled out.
        ScopedManagerSlot(const ScopedManagerSlot&) = delete;
        ScopedManagerSlot& operator=(const ScopedManagerSlot&) = delete;

    private:
        int m_Slot;
        Object* m_Previous;
    };

    // The services are functions without a context argument, so what they report has to live at
    // file level. The values outlast a test: whoever installs TestServices sets the settings,
    // clock and logo first.
    SplashScreenSettings s_TestSettings;
    double s_TestNow = 0.0;
    Sprite* s_TestLogo = nullptr;
    // Gives out the address and not a copy, so a test may still change s_TestSettings after the
    // services are installed and before it draws its first frame.
    const SplashScreenSettings* TestSettings() { return &s_TestSettings; }
    double TestNow() { return s_TestNow; }
    Sprite* TestLogo() { return s_TestLogo; }
    // The unload services do nothing because the test logo belongs to the fixture's m_Objects. If
    // they destroyed it, TearDown would destroy the same sprite again.
    void IgnoreUnload() {}
    void IgnoreUnloadLogo(Sprite*) {}
    void IgnoreUnloadBackground(Texture*) {}

    // The engine's services with the test's settings, clock and engine logo.
    SplashScreenServices TestServices()
    {
        // Starts from the engine's own set, so what is not replaced below, such as the drawing,
        // the device, the screen size and the state announcements, is the engine code under test.
        SplashScreenServices services = MakeEngineSplashScreenServices();
        services.settings = &TestSettings;
        services.now = &TestNow;
        services.loadEngineLogo = &TestLogo;
        services.unloadEngineLogo = &IgnoreUnload;
        services.unloadLogo = &IgnoreUnloadLogo;
        services.unloadBackground = &IgnoreUnloadBackground;
        return services;
    }

    // ---- the sprite's pixel rectangle ---------------------------------------------------

    TEST(SplashSpriteViewRect, PutsTheSpriteCentreOnTheQuadCentreAndFitsItsBounds)
    {
        // `quad` is the target rectangle in pixels, cx and cy the centre of the sprite's bounds,
        // ex and ey their half sizes in units, W and H the screen size in pixels.
        struct Case { Rectf quad; float cx, cy, ex, ey, W, H; };
        const Case cases[] = {
            {Rectf(22, 19, 20, 10), 0, 0, 1, 0.5f, 64, 48},
            {Rectf(0, 0, 64, 48), 0.25f, -0.5f, 2, 1.5f, 64, 48},
            {Rectf(100, 700, 300, 150), 3, 4, 0.5f, 0.25f, 1000, 2000},
        };
        for (const Case& c : cases)
        {
            // First case: 2 x 1 units go to 20 x 10 pixels, so 10 pixels a unit. The 64 x 48
            // screen then spans 6.4 x 4.8 units, and since unit -1 must land on pixel 22 and unit
            // -0.5 on pixel 19, the view starts at (-3.2, -2.4).
            const Rectf view = SplashSpriteViewRect(c.quad, c.cx, c.cy, c.ex, c.ey, c.W, c.H);
            // Sprite unit u lands on pixel (u - view.x) / view.width * W.
            auto px = [&](float u) { return (u - view.x) / view.width * c.W; };
            auto py = [&](float v) { return (v - view.y) / view.height * c.H; };
            // Checking both edges of an axis fixes its scale and its offset together. The lower
            // bound has to meet quad.y and the upper one quad.y + height, so a view that turned
            // the sprite upside down would fail as well.
            EXPECT_NEAR(px(c.cx - c.ex), c.quad.x, 1e-3f);
            EXPECT_NEAR(px(c.cx + c.ex), c.quad.x + c.quad.width, 1e-3f);
            EXPECT_NEAR(py(c.cy - c.ey), c.quad.y, 1e-3f);
            EXPECT_NEAR(py(c.cy + c.ey), c.quad.y + c.quad.height, 1e-3f);
        }
    }

    // ---- settings and materials -------------------------------------------------------------

    class SplashScreenEngineTest : public shadertest::PackedShaderTest
    {
    protected:
        // The splash state and its two materials are global to the process, so they are dropped
        // before a test as well as after it. What an earlier test left would otherwise decide
        // whether materials are made here.
        void SetUp() override
        {
            PackedShaderTest::SetUp();
            ResetSplashScreenForTests();
            ReleaseSplashScreenMaterials();
        }
        // The splash state and the materials go first, while the objects and shaders they may
        // refer to still exist. The test's own objects follow, and the base fixture is taken down
        // last.
        void TearDown() override
        {
            ResetSplashScreenForTests();
            ReleaseSplashScreenMaterials();
            for (Object* object : m_Objects)
                DestroySingleObject(object);
            PackedShaderTest::TearDown();
        }
        // Loads through the base fixture and then wakes the shader, as a shader read from a file
        // would be. A failed load comes back as null without the wake-up.
        Shader* Packed(const char* name)
        {
            Shader* shader = Load(name);
            if (shader != nullptr)
                shader->AwakeFromLoad(kDefaultAwakeFromLoad);
            return shader;
        }
        // The packed shaders of these names, for a scratch mapper to name.
        std::function<void(testsupport::ScopedScratchScriptMapper&)> PackedShaders(std::initializer_list<const char*> names)
        {
            // The names are copied into a vector because an initializer_list does not own its
            // elements, and the returned function may run after the list is gone. It also holds
            // `this`, so it must not outlive the fixture.
            return [this, list = std::vector<const char*>(names)](testsupport::ScopedScratchScriptMapper& mapper) {
                // The shaders are loaded here, when the mapper runs the function, and not when
                // PackedShaders is called.
                for (const char* name : list)
                    mapper.Add(Packed(name), name);
            };
        }
        std::vector<Object*> m_Objects;
    };

    TEST_F(SplashScreenEngineTest, SettingsComeFromThePlayerSettingsRecord)
    {
        {
            // With the slot empty the engine's settings service has to answer null instead of
            // reading through a missing manager. The inner block ends before the real record is
            // installed, so the two slot scopes do not overlap.
            ScopedManagerSlot none(ManagerContext::kPlayerSettings, nullptr);
            EXPECT_EQ(MakeEngineSplashScreenServices().settings(), nullptr);
        }
        PlayerSettings* player = Object::Produce<PlayerSettings>();
        player->Reset();
        // Destroyed by TearDown, which runs after the test body has ended. By then `slot` has
        // already put the previous manager back, so the context does not point at a destroyed
        // record.
        m_Objects.push_back(player);
        player->GetSplashScreen().SetShowZeltoSplashScreen(false);
        player->GetSplashScreen().SetShowZeltoSplashLogo(false);
        ScopedManagerSlot slot(ManagerContext::kPlayerSettings, player);
        const SplashScreenSettings* settings = MakeEngineSplashScreenServices().settings();
        ASSERT_NE(settings, nullptr);
        EXPECT_FALSE(settings->showSplashScreen);
        EXPECT_FALSE(settings->showEngineLogo);
        // Two fields were changed above; this and the checks below cover values left as Reset made
        // them. Together they show that the service passes on the whole record and not the changed
        // fields alone.
        EXPECT_EQ(settings->backgroundColor, PlayerSettingsSplashScreen::kDefaultBackgroundColor);
        EXPECT_EQ(settings->animation, 1);
        EXPECT_EQ(settings->logoStyle, 1);
        EXPECT_FLOAT_EQ(settings->overlayOpacity, 1.0f);
        EXPECT_TRUE(settings->logos.empty());
        EXPECT_EQ(settings->backgroundLandscape, nullptr);

        // Through the installed hook: not wanted, finished at once.
        InstallSplashScreenFrameHook();
        // No frame is drawn before these questions. With the splash switched off in the record,
        // both answers have to come from the settings alone, without the timeline having started.
        EXPECT_FALSE(GetShouldShowSplashScreen());
        EXPECT_TRUE(IsSplashScreenFinished());
        RemoveSplashScreenFrameHook();
    }

    TEST_F(SplashScreenEngineTest, MaterialsAreMadeOnceHiddenAndNamed)
    {
        // Both names can be found through the scratch mapper, so neither material has to fall back
        // to the error shader.
        testsupport::ScopedScratchScriptMapper mapper(PackedShaders({"Hidden/Internal-GUITexture", "Sprites/Default"}));
        ASSERT_TRUE(CreateSplashScreenMaterials());
        Material* background = GetSplashScreenBackgroundMaterial();
        Material* foreground = GetSplashScreenForegroundMaterial();
        ASSERT_NE(background, nullptr);
        ASSERT_NE(foreground, nullptr);
        EXPECT_STREQ(background->GetName(), "SplashScreen-Background");
        EXPECT_STREQ(foreground->GetName(), "SplashScreen-Foreground");
        EXPECT_EQ(int(background->GetHideFlags()), 61);
        EXPECT_EQ(int(foreground->GetHideFlags()), 61);
        EXPECT_STREQ(background->GetShader()->GetName(), "Hidden/Internal-GUITexture");
        EXPECT_STREQ(foreground->GetShader()->GetName(), "Sprites/Default");
        // The second call must leave the first pair alone. Comparing the pointers, and not the
        // names, proves this, because newly made materials would carry the same names.
        CreateSplashScreenMaterials();
        EXPECT_EQ(GetSplashScreenBackgroundMaterial(), background) << "kept, not made again";
        EXPECT_EQ(GetSplashScreenForegroundMaterial(), foreground);
    }

    TEST_F(SplashScreenEngineTest, AMissingShaderIsLoggedAndTheErrorShaderStandsIn)
    {
        // The background's shader is left out and the error shader is put in, so one lookup fails
        // and its replacement can be found. The foreground's shader is present, which shows that
        // one failure does not affect the other material.
        testsupport::ScopedScratchScriptMapper mapper(PackedShaders({"Hidden/InternalErrorShader", "Sprites/Default"}));
        ScopedLogCapture log;
        CreateSplashScreenMaterials();
        EXPECT_TRUE(log.Contains("Could not find splash screen shader: 'Hidden/Internal-GUITexture'"));
        EXPECT_FALSE(log.Contains("Could not find splash screen shader: 'Sprites/Default'"));
        ASSERT_NE(GetSplashScreenBackgroundMaterial(), nullptr);
        EXPECT_STREQ(GetSplashScreenBackgroundMaterial()->GetShader()->GetName(), "Hidden/InternalErrorShader");
        EXPECT_STREQ(GetSplashScreenForegroundMaterial()->GetShader()->GetName(), "Sprites/Default");
    }

    // The callback has no context argument, so it records into a file-level list. The test clears
    // the list before registering.
    std::vector<int> s_AnnouncedStates;
    void RecordAnnouncedState(int state) { s_AnnouncedStates.push_back(state); }

    TEST_F(SplashScreenEngineTest, WithoutAnEngineLogoNoMaterialIsMadeOrDrawnWith)
    {
        // Each change reaches the engine's splash-state callbacks.
        s_AnnouncedStates.clear();
        GlobalCallbacks::Get().splashScreenStateChanged.Register(&RecordAnnouncedState);
        // Unregisters in a destructor, so the callback goes away on every way out of the test.
        // Left registered, it would go on recording the state changes of later tests.
        struct Unregister
        {
            ~Unregister() { GlobalCallbacks::Get().splashScreenStateChanged.Unregister(&RecordAnnouncedState); }
        } unregister;
        testsupport::ScopedScratchScriptMapper mapper(PackedShaders({"Hidden/Internal-GUITexture", "Sprites/Default"}));
        FixedScreen screen(64, 48);
        s_TestSettings = SplashScreenSettings();
        s_TestNow = 10.0;
        // A null logo makes the loadEngineLogo service report failure, while the settings still
        // ask for the engine logo.
        s_TestLogo = nullptr;
        SetSplashScreenServices(TestServices());
        ScopedLogCapture log;
        // Calls recorded while the fixture and the shaders were set up are dropped, so the counts
        // below cover the splash frames alone.
        Recorder().ClearCalls();
        DrawSplashFrame();
        EXPECT_TRUE(log.Contains("engine logo could not be loaded"));
        EXPECT_EQ(GetSplashScreenBackgroundMaterial(), nullptr);
        EXPECT_EQ(GetSplashScreenForegroundMaterial(), nullptr);
        EXPECT_EQ(Recorder().CountCalls("DrawBuffers"), 0u);
        EXPECT_EQ(Recorder().CountCalls("Clear"), 1u) << "the background colour is still cleared to";
        // Without the logo nothing is shown: the background fades at once.
        EXPECT_EQ(GetSplashScreenState(), kSplashFading) << "the timeline runs";
        // The fade takes 0.5 s and began in the frame at 10.0, so the frame at 10.5 ends it.
        s_TestNow = 10.5;
        DrawSplashFrame();
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
        EXPECT_EQ(Recorder().CountCalls("DrawBuffers"), 0u);
        // Three changes come from two frames: the first frame starts the sequence and goes
        // straight on to the fade, the second finishes it. No state is left out of the
        // announcements even when it lasts no time.
        EXPECT_EQ(s_AnnouncedStates, (std::vector<int>{1, 2, 3}));
    }

    // ---- the engine logo from the built-in resources ----------------------------------------

    class SplashEngineLogoTest : public SceneLoadingTest
    {
    protected:
        // The data folder is written before the built-in resource paths are pointed at it. The
        // test then loads from it through InitializeAllResources, so both steps have to be
        // complete by the end of SetUp.
        void SetUp() override
        {
            SceneLoadingTest::SetUp();
            WriteDataFolder(DataFolderSource(), "Data");
            AddPathRemapsForBuiltinResources(core::string(m_Root.c_str()));
        }
        // The built-in resource manager is released before the base fixture, whose folder it was
        // reading from, is taken down.
        void TearDown() override
        {
            ReleaseBuiltinResourceManager();
            SceneLoadingTest::TearDown();
        }
    };

    TEST_F(SplashEngineLogoTest, TheEngineLogoLoadsWithItsTextureAndUnloadsWithIt)
    {
        GetBuiltinResourceManager().InitializeAllResources();
        const SplashScreenServices services = MakeEngineSplashScreenServices();
        Sprite* logo = services.loadEngineLogo();
        ASSERT_NE(logo, nullptr);
        Texture2D* texture = logo->GetRenderData().texture;
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->GetName(), "ZeltoSplash-cube.png");
        EXPECT_EQ(texture->GetDataWidth(), 64);
        // The extent is half the size, so the sprite is 0.64 units wide. For a sprite as wide as
        // its 64 texel texture that makes 100 texels a unit.
        EXPECT_NEAR(logo->GetBounds().GetExtent().x, 0.32f, 1e-5f);
        EXPECT_NEAR(logo->GetBounds().GetExtent().y, 0.32f, 1e-5f);
        // The IDs are kept because both pointers are invalid once the logo is unloaded. Looking an
        // ID up answers null for an object that is gone, without touching its memory.
        const int32_t spriteID = logo->GetInstanceID();
        const int32_t textureID = texture->GetInstanceID();
        services.unloadEngineLogo();
        EXPECT_EQ(Object::IDToPointer(spriteID), nullptr) << "the sprite is unloaded";
        EXPECT_EQ(Object::IDToPointer(textureID), nullptr) << "and its texture";
    }

    // ---- pixels on the OpenGL ES device --------------------------------------------------------

    using Rgba = std::array<uint8_t, 4>;
    // Bottom-left, bottom-right, top-left, top-right of the logo texture.
    const std::array<Rgba, 4> kLogoQuarters = {{{230, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 220, 255}, {240, 220, 50, 255}}};

    class SplashScreenGLESTest : public rendertexturegles::RenderTextureGLESTest
    {
    protected:
        static constexpr int kWidth = 64, kHeight = 48;

        // The steps build on each other: the shader hooks and caps come before the shaders, the
        // shaders before the splash can draw, and the frame is begun before the target is bound. A
        // fatal failure on the way returns early, and TearDown still runs after that.
        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            // A fatal assertion inside the base SetUp leaves that function only. Without this
            // check the code below would go on with a device that may not exist.
            if (HasFatalFailure())
                return;
            ResetSplashScreenForTests();
            ReleaseSplashScreenMaterials();
            // Remembers whether a pass context was there before, so TearDown removes it only when
            // it came from this fixture.
            m_HadPassContext = GetSharedPassContext() != nullptr;
            ShaderPassContextInitialize();
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
            // The global caps are filled in only when they list no program types, and only the
            // count and the list are taken from the device. This is done before the shaders are
            // loaded, because their support is asserted below.
            GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.glesProgramTypeCount == 0)
            {
                const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
                caps.glesProgramTypeCount = device.glesProgramTypeCount;
                std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
            }
            builtintex::GenerateBuiltinTextures();
            // The mapper is optional so that it can be built here, after the hooks and caps, and
            // dropped at a chosen point of TearDown. The assertion inside the function leaves just
            // that function, hence the check for a fatal failure after it.
            m_Mapper.emplace([this](testsupport::ScopedScratchScriptMapper& mapper) {
                for (const char* name : {"Hidden/Internal-GUITexture", "Sprites/Default"})
                {
                    Shader* shader = LoadPackedShader(name, m_Shaders);
                    ASSERT_TRUE(shader != nullptr && shader->IsSupported()) << name;
                    mapper.Add(shader, name);
                }
            });
            if (HasFatalFailure())
                return;
            // Inside the player's frame, as the splash is drawn (beginning a
            // frame would bind the back buffer).
            m_Device->BeginFrame();
            // The splash draws into this texture and ReadBack reads from it. Since a frame is
            // already open, DrawSplashFrame does not begin one of its own, and the binding made
            // here stays in place.
            m_Target = NewTexture(kWidth, kHeight);
            ASSERT_TRUE(m_Target->Create());
            ASSERT_TRUE(RenderTexture::SetActive(m_Target));
            m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));

            s_TestSettings = SplashScreenSettings();
            s_TestSettings.animation = 0; // no zoom: fixed sizes
            // The clock's starting point, which FrameAt adds its seconds to. The two values have
            // to agree.
            s_TestNow = 50.0;
            s_TestLogo = MakeLogo();
            SetSplashScreenServices(TestServices());
        }

        void TearDown() override
        {
            // Ends the frame that SetUp began. Both conditions are needed because SetUp may have
            // failed before there was a device or before the frame was open.
            if (m_Device != nullptr && m_Device->IsInsideFrame())
                m_Device->EndFrame();
            ResetSplashScreenForTests();
            ReleaseSplashScreenMaterials();
            s_TestLogo = nullptr;
            // Destroyed in reverse order of creation, so the logo sprite goes before the texture
            // it refers to.
            for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
                DestroySingleObject(*it);
            m_Objects.clear();
            // The mapper names the packed shaders, so it is dropped before DestroyShaders destroys
            // them.
            m_Mapper.reset();
            // The generated textures are looked up by name and collected before the clean-up,
            // while they can still be found that way. The clean-up does not destroy the objects,
            // so that is done here from the collected pointers.
            std::vector<Texture*> generated;
            for (const char* name : kGeneratedNames)
                if (Texture* texture = builtintex::FindBuiltinTexture(name))
                    generated.push_back(texture);
            builtintex::CleanupBuiltinTextures();
            for (Texture* texture : generated)
                DestroySingleObject(texture);
            DestroyShaders(m_Shaders);
            // The earlier hooks come back after the shaders that were built with the fixture's
            // hooks have been destroyed.
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
            if (!m_HadPassContext)
                ShaderPassContextCleanup();
            RenderTextureGLESTest::TearDown();
        }

        // An 8 x 4 texel logo of four quarters at 4 texels a unit, pivot in
        // the middle: corners (-1, -0.5) .. (1, 0.5), twice as wide as tall.
        Sprite* MakeLogo()
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->Reset();
            m_Objects.push_back(texture);
            EXPECT_TRUE(texture->InitTexture(8, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
            std::vector<ColorRGBA32> pixels(32);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    // The index is 2 for the upper half plus 1 for the right half. Texel (5, 1)
                    // gives 0 + 1, the bottom-right quarter, and texel (2, 3) gives 2 + 0, the
                    // top-left one. Row 0 is the bottom row.
                    const Rgba& c = kLogoQuarters[size_t((y >= 2 ? 2 : 0) + (x >= 4 ? 1 : 0))];
                    pixels[size_t(y) * 8 + size_t(x)] = ColorRGBA32(c[0], c[1], c[2], c[3]);
                }
            texture->SetPixels32(0, pixels.data(), 32);
            // Nearest sampling and clamping keep a quarter one flat colour right up to its edges.
            // Filtering would mix neighbouring quarters, and wrapping would bring in the opposite
            // side, and the probes allow a difference of just 1.
            texture->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
            texture->GetSettingsForEdit().m_WrapU = texture->GetSettingsForEdit().m_WrapV = kTexWrapClamp;
            texture->Apply(false, false);

            Sprite* sprite = Object::Produce<Sprite>();
            m_Objects.push_back(sprite);
            sprite->m_Rect = Rectf(0, 0, 8, 4);
            sprite->m_Pivot = Vector2f(0.5f, 0.5f);
            sprite->m_PixelsToUnits = 4;
            SpriteRenderData& rd = sprite->GetRenderData();
            rd.texture = PPtr<Texture2D>(texture);
            rd.textureRect = Rectf(0, 0, 8, 4);
            // Takes unit positions to texels. Across, -1 * 4 + 4 = 0 and 1 * 4 + 4 = 8; upwards,
            // -0.5 * 4 + 2 = 0 and 0.5 * 4 + 2 = 4, which are the edges of the 8 x 4 rectangle.
            rd.uvTransform = Vector4f(4, 4, 4, 2);
            SharedMeshData& mesh = rd.GetMeshForWrite();
            // The counts are set first because they size the mesh's buffers. The positions and the
            // 12 bytes of indices are then copied straight in, without a size check at the copy.
            SetSpriteMeshVertexCount(mesh, 4);
            SetSpriteMeshIndexCount(mesh, 6);
            const Vector3f positions[4] = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}};
            SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelVertex, positions);
            // Two triangles that share the diagonal from corner 0 to corner 2, both wound the same
            // way, so neither would be culled without the other.
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
            mesh.m_SubMeshes.clear();
            SubMesh sub;
            sub.indexCount = 6;
            sub.vertexCount = 4;
            mesh.m_SubMeshes.push_back(sub);
            rd.SetNeedsUpdate();
            return sprite;
        }

        std::vector<uint8_t> ReadBack()
        {
            // Filled with 0x55 before the read, so that pixels the read-back did not write show up
            // as 85 and cannot pass for the black that one of the tests expects.
            std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x55);
            ImageReference image(kWidth, kHeight, kWidth * 4, kFormatRGBA8_UNorm, pixels.data());
            EXPECT_TRUE(m_Device->ReadbackImage(image, 0, 0, kWidth, kHeight, 0, 0));
            return pixels;
        }
        // Compares red, green and blue and leaves alpha out. A difference of 1 is allowed for
        // rounding on the way through the shader and the target. Row 0 is the bottom one, so pixel
        // (26, 21) starts at byte (21 * 64 + 26) * 4 = 5480.
        static void ExpectPixel(const std::vector<uint8_t>& pixels, int x, int y, const Rgba& want, const std::string& what)
        {
            const uint8_t* got = &pixels[(size_t(y) * kWidth + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(got[c]), int(want[size_t(c)]), 1) << what << " at (" << x << ", " << y << "), channel " << c;
        }
        // One splash frame at `seconds` after the first.
        void FrameAt(double seconds)
        {
            s_TestNow = 50.0 + seconds;
            DrawSplashFrame();
        }

        // TearDown finds the generated textures through these names. A texture generated under a
        // name that is not listed here would not be destroyed by it.
        static constexpr const char* kGeneratedNames[] = {
            "ZeltoNormalMap", "ZeltoWhite", "ZeltoBlack", "ZeltoRandomRotation", "ZeltoRed", "ZeltoGrey", "ZeltoLinearGrey",
            "ZeltoGrayscaleRamp", "ZeltoHalo", "ZeltoAttenuation", "ZeltoBlackCube", "ZeltoDefault2D", "ZeltoDefault3D",
            "ZeltoDefault2DArray", "ZeltoDefaultCubeArray", "ZeltoDefaultCube", "ZeltoDitherMask", "ZeltoDitherMask2D",
            "ZeltoDitherMask3D", "ZeltoNHxRoughness"};

        // Being a member, the screen is installed before SetUp runs and removed after TearDown.
        // The splash therefore sees the target's 64 x 48 size in every frame a test draws.
        FixedScreen m_Screen{kWidth, kHeight};
        shadertest::ScopedBuiltinParamNames m_Names;
        Shader::RuntimeFormHooks m_PreviousHooks;
        std::vector<Shader*> m_Shaders;
        std::vector<Object*> m_Objects;
        std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
        RenderTexture* m_Target = nullptr;
        bool m_HadPassContext = false;
    };

    TEST_F(SplashScreenGLESTest, TheEngineLogoSitsInTheMiddleRightWayUpOnTheBackground)
    {
        // Overlay off: the background quad shows the colour itself.
        s_TestSettings.backgroundColor = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
        s_TestSettings.overlayOpacity = 0.0f;
        // The first frame starts the sequence at its own time, and the logo is still fully
        // transparent then. Without it the frame at 1.0 would itself be the start and would show
        // no logo.
        FrameAt(0.0);
        FrameAt(1.0); // the logo fully faded in
        ASSERT_EQ(GetSplashScreenState(), kSplashShowingLogos);
        ASSERT_NE(GetSplashScreenBackgroundMaterial(), nullptr);
        const std::vector<uint8_t> pixels = ReadBack();
        // The logo area of a 64 x 48 screen is 56 x 48 at x 4; the engine
        // logo's box is 56 x 10.08 (0.21 of 48) centred at (32, 24), and the
        // 2:1 sprite fills 20.16 x 10.08 of it: x 21.9..42.1, y 19.0..29.0.
        const Rgba background = {51, 102, 153, 255};
        struct Probe { int x, y; int quarter; }; // -1: background
        // The logo's quarters meet at (32, 24). Four probes lie well inside a quarter, and (23,
        // 20) and (41, 28) just inside two opposite corners, which checks the size. The background
        // probes are the screen's corners and a point beyond each side of the logo, so a logo that
        // is too large or out of place also fails.
        const Probe probes[] = {{26, 21, 0}, {38, 21, 1}, {26, 27, 2}, {38, 27, 3}, {23, 20, 0}, {41, 28, 3},
                                {2, 2, -1}, {61, 2, -1}, {2, 45, -1}, {61, 45, -1}, {32, 16, -1}, {32, 32, -1}, {19, 24, -1}, {45, 24, -1}};
        for (const Probe& p : probes)
        {
            std::string what = "background";
            if (p.quarter >= 0)
            {
                what = "logo quarter ";
                what += std::to_string(p.quarter);
            }
            ExpectPixel(pixels, p.x, p.y, p.quarter < 0 ? background : kLogoQuarters[size_t(p.quarter)], what);
        }
    }

    TEST_F(SplashScreenGLESTest, AnEngineShutdownMidSequenceLeavesNoPointerToItsObjects)
    {
        // Starts over with the frame hook installed. The hook brings the engine's services with
        // it, so the test's services are set again after it and not before.
        ResetSplashScreenForTests();
        InstallSplashScreenFrameHook();
        SetSplashScreenServices(TestServices());
        FrameAt(0.0);
        FrameAt(1.0);
        // Makes sure the sequence really holds the logo at this point. Without a foreground quad
        // the checks after the clean-up would prove nothing.
        ASSERT_EQ(std::count_if(GetSplashScreenQuads().begin(), GetSplashScreenQuads().end(), [](const SplashQuad& q) { return q.foreground; }), 1);
        // What the engine's clean-up runs before it destroys every object.
        GlobalCallbacks::Get().beforeCleanupAllObjects.Invoke();
        // The sprite is taken out of m_Objects because it is destroyed here, and TearDown would
        // otherwise destroy it again. Clearing s_TestLogo afterwards makes the load service answer
        // null from now on.
        m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), static_cast<Object*>(s_TestLogo)));
        DestroySingleObject(s_TestLogo);
        s_TestLogo = nullptr;
        FrameAt(1.5); // a later start in the same process: no logo, no stale pointer
        EXPECT_EQ(std::count_if(GetSplashScreenQuads().begin(), GetSplashScreenQuads().end(), [](const SplashQuad& q) { return q.foreground; }), 0);
        // A sequence that starts without a logo fades at once. This one had already started, so it
        // goes on showing its logo phase, just with no logo quad in it.
        EXPECT_EQ(GetSplashScreenState(), kSplashShowingLogos) << "the sequence keeps its state";
        RemoveSplashScreenFrameHook();
    }

    TEST_F(SplashScreenGLESTest, TheOverlayDarkensABrightBackgroundThroughTheQuad)
    {
        // Cleared to white, the quad draws (0.5, 0.5, 0.5): the background
        // colour reaches the target through the quad, not the clear alone.
        s_TestSettings.backgroundColor = ColorRGBAf(1, 1, 1, 1);
        // Style 1 at full opacity darkens white to 0.5, and 0.5 * 255 = 127.5 is read back as 128
        // within the allowed difference. A target that had only been cleared would still read 255.
        s_TestSettings.overlayOpacity = 1.0f;
        s_TestSettings.logoStyle = 1;
        FrameAt(0.0);
        const std::vector<uint8_t> pixels = ReadBack();
        ExpectPixel(pixels, 5, 5, Rgba{128, 128, 128, 255}, "darkened background");
        ExpectPixel(pixels, 58, 40, Rgba{128, 128, 128, 255}, "darkened background");
    }

    TEST_F(SplashScreenGLESTest, AViewportACameraLeftDoesNotShrinkTheSplash)
    {
        // A camera that drew into the lower-left quarter left its viewport
        // bound; the splash still covers the whole screen in screen pixels.
        s_TestSettings.backgroundColor = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
        s_TestSettings.overlayOpacity = 0.0f;
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        // Leaves a 32 x 24 viewport in the lower-left corner, a quarter of the screen's area, for
        // the splash to replace.
        m_Device->SetViewport(RectInt(0, 0, kWidth / 2, kHeight / 2));
        FrameAt(0.0);
        FrameAt(1.0);
        ASSERT_EQ(GetSplashScreenState(), kSplashShowingLogos);
        // Read after the splash frames, so it shows the viewport that the splash itself set and
        // left bound.
        const RectInt viewport = m_Device->GetViewport();
        EXPECT_EQ(viewport.width, kWidth);
        EXPECT_EQ(viewport.height, kHeight);
        const std::vector<uint8_t> pixels = ReadBack();
        const Rgba background = {51, 102, 153, 255};
        ExpectPixel(pixels, 61, 45, background, "background far from the old viewport");
        ExpectPixel(pixels, 2, 45, background, "background above the old viewport");
        ExpectPixel(pixels, 61, 2, background, "background right of the old viewport");
        // The logo keeps its place in the middle of the screen.
        ExpectPixel(pixels, 26, 21, kLogoQuarters[0], "logo quarter 0");
        // Had the old 32 x 24 viewport stayed, the logo would have shrunk to about x 10.9..21.1
        // and y 9.5..14.5. This probe and the one before it would then show plain background.
        ExpectPixel(pixels, 38, 27, kLogoQuarters[3], "logo quarter 3");
    }

    TEST_F(SplashScreenGLESTest, TheFadeBlendsTheBackgroundOverWhatWasDrawn)
    {
        s_TestSettings.backgroundColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
        s_TestSettings.overlayOpacity = 0.0f;
        FrameAt(0.0);
        // The engine logo alone lasts 2 s, so this frame begins the 0.5 s fade.
        FrameAt(2.0);
        ASSERT_EQ(GetSplashScreenState(), kSplashFading);
        // The first scene's frame under the fade: black; no clear while
        // fading.
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        FrameAt(2.25); // half-way: smoothstep(0.5) = 0.5, alpha 0.5
        std::vector<uint8_t> pixels = ReadBack();
        // Half of the 0.5 grey over black is 0.25, and 0.25 * 255 = 63.75 is stored as 64.
        ExpectPixel(pixels, 10, 10, Rgba{64, 64, 64, 255}, "half faded");
        ExpectPixel(pixels, 32, 24, Rgba{64, 64, 64, 255}, "no logo while fading");
        // Black again, so the grey of the half-way frame cannot be left in the target. The final
        // probe then sees exactly what the frame at 2.5 adds, which has to be nothing.
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        FrameAt(2.5);
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
        pixels = ReadBack();
        ExpectPixel(pixels, 10, 10, Rgba{0, 0, 0, 255}, "finished: nothing drawn");
    }
}

}
