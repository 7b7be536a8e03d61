// The splash sequence: its timeline on a clock the test drives and on the
// recording device (frames, clears, invalid state), pausing, a missing engine
// logo, the layout choice, and the colour and texture-rectangle rules.
#include "Runtime/Misc/SplashScreen.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SplashScreenTestsFile
{

namespace SplashScreenTests
{
    // Five objects that are used for their distinct addresses. The pointers below are cast from
    // them and name no real sprite or texture, so code run by these tests may compare them and
    // pass them on but must not read through them.
    char s_EngineLogoObject, s_LogoAObject, s_LogoBObject, s_LandscapeObject, s_PortraitObject;
    Sprite* const kEngineLogo = reinterpret_cast<Sprite*>(&s_EngineLogoObject);
    Sprite* const kLogoA = reinterpret_cast<Sprite*>(&s_LogoAObject);
    Sprite* const kLogoB = reinterpret_cast<Sprite*>(&s_LogoBObject);
    Texture* const kLandscape = reinterpret_cast<Texture*>(&s_LandscapeObject);
    Texture* const kPortrait = reinterpret_cast<Texture*>(&s_PortraitObject);

    SplashScreenSettings s_Settings;
    double s_Now = 0;
    // Switches LoadEngineLogo between a logo and null, to play a logo that cannot be loaded.
    bool s_LogoAvailable = true;
    int s_EngineLogoUnloads = 0;
    std::vector<Sprite*> s_UnloadedLogos;
    std::vector<SplashScreenState> s_States;
    // One entry for each call of the drawing service, with the quads copied, so a test can look at
    // an earlier frame after the sequence has moved on.
    std::vector<std::vector<SplashQuad>> s_Drawn;
    // Not the owner: the fixture's m_Device is. A test that replaces the device has to set this
    // pointer again before its next frame.
    RecordingGfxDevice* s_Device = nullptr;

    const SplashScreenSettings* Settings() { return &s_Settings; }
    double Now() { return s_Now; }
    Sprite* LoadEngineLogo() { return s_LogoAvailable ? kEngineLogo : nullptr; }
    void UnloadEngineLogo() { ++s_EngineLogoUnloads; }
    void UnloadLogo(Sprite* logo) { s_UnloadedLogos.push_back(logo); }
    void StateChanged(SplashScreenState state) { s_States.push_back(state); }
    GfxDevice* Device() { return s_Device; }
    int Width() { return 1000; }
    int Height() { return 2000; }
    void Draw(const std::vector<SplashQuad>& quads) { s_Drawn.push_back(quads); }

    class SplashScreenTest : public ::testing::Test
    {
    protected:
        // The splash state is global, so it is reset before anything else. The counters and lists
        // are cleared after that, so nothing from an earlier sequence is left in them.
        void SetUp() override
        {
            ResetSplashScreenForTests();
            s_Settings = SplashScreenSettings();
            s_Now = 100.0;
            s_LogoAvailable = true;
            s_EngineLogoUnloads = 0;
            s_UnloadedLogos.clear();
            s_States.clear();
            s_Drawn.clear();
            m_Device = std::make_unique<RecordingGfxDevice>(RecordingGfxDeviceOptions());
            s_Device = m_Device.get();
            // Starts from a default set and not from the engine's, so the tests need no player
            // settings, resources or real graphics device.
            SplashScreenServices services;
            services.settings = &Settings;
            services.now = &Now;
            services.loadEngineLogo = &LoadEngineLogo;
            services.unloadEngineLogo = &UnloadEngineLogo;
            services.unloadLogo = &UnloadLogo;
            services.stateChanged = &StateChanged;
            services.device = &Device;
            services.screenWidth = &Width;
            services.screenHeight = &Height;
            services.drawQuads = &Draw;
            SetSplashScreenServices(services);
        }
        // The sequence is reset while the device still exists, and s_Device is cleared before the
        // device is destroyed, so the Device service cannot hand out a dangling pointer.
        void TearDown() override
        {
            ResetSplashScreenForTests();
            s_Device = nullptr;
            m_Device.reset();
        }
        // One frame at `seconds` after the test's start.
        void FrameAt(double seconds)
        {
            s_Now = 100.0 + seconds;
            DrawSplashFrame();
        }
        // Counts the logo quads of the latest layout. The background's quad is not marked as
        // foreground and so does not count.
        size_t Foreground() const
        {
            size_t count = 0;
            for (const SplashQuad& quad : GetSplashScreenQuads())
                count += quad.foreground ? 1 : 0;
            return count;
        }
        std::unique_ptr<RecordingGfxDevice> m_Device;
    };

    TEST_F(SplashScreenTest, DefaultsShowTheEngineLogoAloneForTwoSecondsThenFade)
    {
        EXPECT_FALSE(IsSplashScreenFinished()) << "wanted but not begun is not finished";
        // `at` is the time in seconds since the first frame, and `logos` the number of foreground
        // quads expected in that frame.
        struct Step { double at; SplashScreenState state; bool fadeComplete; size_t logos; };
        const Step steps[] = {
            {0.0, kSplashShowingLogos, false, 0},  // faded out at its very start
            {1.0, kSplashShowingLogos, false, 1},
            {1.99, kSplashShowingLogos, false, 1},
            {2.0, kSplashFading, true, 0},
            {2.25, kSplashFading, true, 0},
            {2.5, kSplashFinished, true, 0},
        };
        for (const Step& step : steps)
        {
            FrameAt(step.at);
            EXPECT_EQ(GetSplashScreenState(), step.state) << step.at;
            EXPECT_EQ(IsSplashScreenFadeComplete(), step.fadeComplete) << step.at;
            // The quads are looked at while the sequence is running; for the finished step the
            // state and the fade flag are what is checked.
            if (step.state != kSplashFinished)
            {
                EXPECT_EQ(Foreground(), step.logos) << step.at;
            }
        }
        // Six frames give three entries, so a change is announced once and not repeated in each
        // frame of the same state.
        EXPECT_EQ(s_States, (std::vector<SplashScreenState>{kSplashShowingLogos, kSplashFading, kSplashFinished}));
        ASSERT_FALSE(s_Drawn.empty());
        // Entry 1 was drawn while the logo was visible. The logo is the last quad of the list,
        // after the background it is drawn over.
        EXPECT_EQ(s_Drawn[1].back().sprite, kEngineLogo);
        EXPECT_EQ(s_Drawn[1].back().color.r, 1.0f) << "light style: white engine logo";

        // The fading background loses its alpha smoothly to 0.
        FrameAt(3.0);
        // Still 1 although another frame followed the one that finished the sequence, so the
        // unloading is not repeated.
        EXPECT_EQ(s_EngineLogoUnloads, 1) << "the engine logo is unloaded once finished";
        EXPECT_TRUE(IsSplashScreenFinished());
    }

    TEST_F(SplashScreenTest, TheTimelineRunsOnTheDeviceFrameByFrame)
    {
        FrameAt(0.0);
        FrameAt(1.0);
        FrameAt(2.1);  // fading: no clear
        // No frame was open on the device, so each of the three splash frames opens and closes its
        // own.
        EXPECT_EQ(m_Device->CountCalls("BeginFrame"), 3u);
        EXPECT_EQ(m_Device->CountCalls("EndFrame"), 3u);
        const std::vector<RecordedGfxCall> clears = m_Device->GetCalls("Clear");
        ASSERT_EQ(clears.size(), 2u) << "cleared while showing logos only";
        // The recorded text lists the clear flags, the four colour channels, the depth and the
        // stencil value. The colour is the default background, 35/255, 31/255 and 32/255, with
        // alpha 1.
        EXPECT_EQ(clears[0].arguments, "7,0.137255,0.121569,0.12549,1,1,0");

        // The test opens the frame itself and clears the record afterwards, so its own BeginFrame
        // is not counted below.
        m_Device->BeginFrame();
        m_Device->ClearCalls();
        FrameAt(2.2);
        EXPECT_EQ(m_Device->CountCalls("BeginFrame"), 0u) << "inside a frame already: no frame of its own";
        EXPECT_EQ(m_Device->CountCalls("EndFrame"), 0u);
        m_Device->EndFrame();
    }

    TEST_F(SplashScreenTest, AnInvalidDeviceStateDrawsNothingButTimeRuns)
    {
        RecordingGfxDeviceOptions options;
        options.validState = false;
        // The assignment destroys the device made in SetUp, which leaves s_Device dangling until
        // the next line points it at the new one. No frame may be drawn in between.
        m_Device = std::make_unique<RecordingGfxDevice>(options);
        s_Device = m_Device.get();
        FrameAt(0.0);
        FrameAt(2.0);
        // The two seconds of the logo have passed although no frame could be drawn, so the
        // timeline depends on the clock and not on what reached the screen.
        EXPECT_EQ(GetSplashScreenState(), kSplashFading);
        EXPECT_EQ(m_Device->CountCalls("BeginFrame"), 0u);
        EXPECT_TRUE(s_Drawn.empty());
    }

    TEST_F(SplashScreenTest, NotWantedIsFinishedAtOnceAndDrawsNothing)
    {
        s_Settings.showSplashScreen = false;
        EXPECT_TRUE(IsSplashScreenFinished());
        FrameAt(0.0);
        EXPECT_EQ(m_Device->CountCalls("BeginFrame"), 0u);
        EXPECT_TRUE(s_Drawn.empty());
        // Finished is the first and only state announced: the sequence does not pass through
        // showing logos or fading when it is not wanted.
        EXPECT_EQ(s_States, (std::vector<SplashScreenState>{kSplashFinished}));
    }

    TEST_F(SplashScreenTest, NoLogosAndNoEngineLogoFadesTheBackgroundAtOnce)
    {
        s_Settings.showEngineLogo = false;
        FrameAt(0.0);
        FrameAt(0.01);
        EXPECT_EQ(GetSplashScreenState(), kSplashFading);
        // The fade lasts 0.5 s. At 0.51 it is over even when counted from the second frame at
        // 0.01.
        FrameAt(0.51);
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
    }

    TEST_F(SplashScreenTest, LogosAreShownForAtLeastTwoSecondsCombinedWithTheEngineLogo)
    {
        // A logo's duration is raised to at least 2 s. A runs from 0 to 2 in spite of its 1 s, and
        // B keeps its 5 s and runs from 2 to 7.
        s_Settings.logos = {{kLogoA, 1.0f}, {kLogoB, 5.0f}};
        FrameAt(0.0);
        FrameAt(1.0);
        EXPECT_EQ(Foreground(), 2u) << "the logo and the engine logo under it";
        FrameAt(1.99);
        FrameAt(2.0);  // logo A took 2 s, not 1
        EXPECT_EQ(s_UnloadedLogos, (std::vector<Sprite*>{kLogoA})) << "a passed logo's texture is unloaded";
        FrameAt(6.99);
        EXPECT_EQ(GetSplashScreenState(), kSplashShowingLogos);
        FrameAt(7.0);
        EXPECT_EQ(GetSplashScreenState(), kSplashFading) << "2 s + 5 s";
        FrameAt(7.5);
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
    }

    TEST_F(SplashScreenTest, AnEngineLogoAmongTheLogosMakesTheLayoutSequential)
    {
        // With the engine logo in the list it gets a turn of its own and is not drawn under the
        // others. A is again raised to 2 s, so the engine logo runs from 2 to 4, and the frame at
        // 3.0 falls in the middle of its turn.
        s_Settings.logos = {{kLogoA, 1.0f}, {kEngineLogo, 2.0f}};
        FrameAt(0.0);
        FrameAt(1.0);
        EXPECT_EQ(Foreground(), 1u) << "no engine logo under the custom one";
        FrameAt(2.0);
        FrameAt(3.0);
        ASSERT_EQ(Foreground(), 1u);
        EXPECT_EQ(GetSplashScreenQuads().back().sprite, kEngineLogo);
    }

    TEST_F(SplashScreenTest, PausingAtTheStartOfTheFadeKeepsItsFullLength)
    {
        FrameAt(0.0);
        FrameAt(2.0);
        ASSERT_EQ(GetSplashScreenState(), kSplashFading);
        // Paused exactly at the start of the fade. The frames at 4.0 and 5.0 move the clock on by
        // 3 s, which must not use up the 0.5 s of the fade.
        SetSplashScreenStatePaused(true);
        FrameAt(4.0);
        FrameAt(5.0);
        EXPECT_EQ(GetSplashScreenState(), kSplashFading) << "paused time does not count";
        SetSplashScreenStatePaused(false);
        // The fade goes on from the last paused frame at 5.0: 0.4 s of it have passed here, and at
        // 5.5 the full 0.5 s.
        FrameAt(5.4);
        EXPECT_EQ(GetSplashScreenState(), kSplashFading);
        FrameAt(5.5);
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
    }

    TEST_F(SplashScreenTest, AMissingEngineLogoIsSkippedWithAWarningAndNoMaterialIsUsed)
    {
        s_LogoAvailable = false;
        ScopedLogCapture log;
        FrameAt(0.0);
        EXPECT_TRUE(log.Contains("engine logo could not be loaded"));
        FrameAt(0.1);
        EXPECT_EQ(GetSplashScreenState(), kSplashFading);
        FrameAt(0.6);
        EXPECT_EQ(GetSplashScreenState(), kSplashFinished);
        // Not even the fading background is drawn. Both kinds of quad would need materials, and
        // those are not made without an engine logo.
        EXPECT_TRUE(s_Drawn.empty()) << "nothing is drawn with materials that were never made";
        EXPECT_EQ(m_Device->CountCalls("Clear"), 1u) << "the background colour is still cleared to";
    }

    TEST_F(SplashScreenTest, BackgroundOverlayLightensOrDarkens)
    {
        struct Case { float background; int style; float opacity; float drawn; };
        // Style 1 lowers a colour towards 0.5 and style 0 raises it towards 0.5, while a colour
        // already on the right side stays, as 0.2 does with style 1. The opacity blends between
        // the two: white at opacity 0.5 gives 1 + (0.5 - 1) * 0.5 = 0.75.
        const Case cases[] = {{1.0f, 1, 1.0f, 0.5f}, {0.2f, 0, 1.0f, 0.5f}, {0.2f, 1, 1.0f, 0.2f}, {0.8f, 0, 1.0f, 0.8f},
                              {1.0f, 1, 0.0f, 1.0f}, {1.0f, 1, 0.5f, 0.75f}};
        for (const Case& c : cases)
        {
            SplashScreenSettings settings;
            // The alpha of 0.3 is there to be ignored: the background has to come out opaque
            // whatever the settings say.
            settings.backgroundColor = ColorRGBAf(c.background, c.background, c.background, 0.3f);
            settings.logoStyle = c.style;
            settings.overlayOpacity = c.opacity;
            const ColorRGBAf color = GetSplashScreenBackgroundColor(settings, false);
            EXPECT_NEAR(color.r, c.drawn, 1e-6) << c.background << " style " << c.style << " opacity " << c.opacity;
            EXPECT_EQ(color.a, 1.0f);
        }
        EXPECT_EQ(GetSplashScreenBackgroundColor(SplashScreenSettings(), true).r, 1.0f) << "a texture is drawn untinted";
    }

    TEST_F(SplashScreenTest, BackgroundTexturesAreCroppedToFillTheScreen)
    {
        SplashScreenSettings settings;
        EXPECT_EQ(GetSplashScreenBackground(settings, Rectf(0, 0, 1000, 2000)), nullptr);
        settings.backgroundLandscape = kLandscape;
        settings.backgroundLandscapeAspect = 2.0f;
        // A landscape image only, on a portrait screen: cropped left and right.
        EXPECT_EQ(GetSplashScreenBackground(settings, Rectf(0, 0, 1000, 2000)), kLandscape);
        // The screen's aspect is 1000 / 2000 = 0.5 and the image's is 2, so 0.5 / 2 = 0.25 of its
        // width fits. The rest is cut equally on both sides, and (1 - 0.25) / 2 = 0.375 is where
        // the visible part begins.
        EXPECT_EQ(GetSplashScreenBackgroundUvs(settings, Rectf(0, 0, 1000, 2000)), Rectf(0.375f, 0, 0.25f, 1));
        // A wider screen than the image: cropped top and bottom.
        EXPECT_EQ(GetSplashScreenBackgroundUvs(settings, Rectf(0, 0, 4000, 1000)), Rectf(0, 0.25f, 1, 0.5f));
        // With both images set, the shape of the screen decides which is used. The portrait image
        // has the same aspect as the 1000 x 2000 screen, so nothing of it is cropped.
        settings.backgroundPortrait = kPortrait;
        settings.backgroundPortraitAspect = 0.5f;
        EXPECT_EQ(GetSplashScreenBackground(settings, Rectf(0, 0, 1000, 2000)), kPortrait);
        EXPECT_EQ(GetSplashScreenBackgroundUvs(settings, Rectf(0, 0, 1000, 2000)), Rectf(0, 0, 1, 1));
        EXPECT_EQ(GetSplashScreenBackground(settings, Rectf(0, 0, 2000, 1000)), kLandscape);
    }

    TEST_F(SplashScreenTest, GammaToLinear)
    {
        struct Case { float in, out; };
        // Covers the pieces of the curve: the straight part up to 0.04045, the sRGB power curve up
        // to 1, and a plain power of 2.2 above 1. At 2.0 that gives about 4.59, where the sRGB
        // formula carried on would give about 4.95.
        const Case cases[] = {{0.0f, 0.0f}, {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.214041f}, {1.0f, 1.0f}, {2.0f, std::pow(2.0f, 2.2f)}};
        for (const Case& c : cases)
            EXPECT_NEAR(SplashGammaToLinear(c.in), c.out, 1e-5) << c.in;
    }
}
} // namespace SplashScreenTestsFile
