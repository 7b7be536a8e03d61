#include "Runtime/Misc/SplashScreen.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/SplashScreenRendering.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <algorithm>
#include <cmath>

namespace
{
    const ColorRGBAf kColorWhite(1, 1, 1, 1);
    const ColorRGBAf kColorDark(0, 0, 0, 1);
    const double kFadeSeconds = 0.5;

    struct SplashState
    {
        SplashScreenState state = kSplashNotStarted;
        bool paused = false;
        double pauseTime = 0;
        double startTime = 0;
        double stateStartTime = 0;
        double stateDuration = 0;
        float totalDuration = 0;
        float backgroundZoom = 0;
        float logoZoom = 0;
        unsigned currentLogoIndex = 0;
        Sprite* currentLogo = nullptr;
        ColorRGBAf currentLogoColor;
        bool showEngineLogoCombined = false;
        Sprite* engineLogo = nullptr;
        Texture* background = nullptr;
        bool materialsReady = false;
        std::vector<SplashQuad> quads;
    };

    SplashState s_Splash;
    SplashScreenServices s_Services;
    profiling::Marker s_RenderMarker(0, "SplashScreenRender", 0);

    const SplashScreenSettings* Settings() { return s_Services.settings != nullptr ? s_Services.settings() : nullptr; }
    double Now() { return s_Services.now != nullptr ? s_Services.now() : GetTimeSinceStartup(); }

    // max(duration, 2), and 2 for a duration that is not a number.
    double LogoSeconds(float duration) { return duration >= 2.0f ? double(duration) : 2.0; }

    void SetSplashScreenState(SplashScreenState state)
    {
        if (state == s_Splash.state)
            return;
        s_Splash.state = state;
        if (s_Services.stateChanged != nullptr)
            s_Services.stateChanged(state);
    }

    void UnloadSplashScreenCurrentLogo()
    {
        if (s_Splash.currentLogo != nullptr && s_Splash.currentLogo != s_Splash.engineLogo)
        {
            if (s_Services.unloadLogo != nullptr)
                s_Services.unloadLogo(s_Splash.currentLogo);
            s_Splash.currentLogo = nullptr;
        }
    }

    void UnloadZeltoLogo()
    {
        if (s_Splash.engineLogo == nullptr)
            return;
        if (s_Services.unloadEngineLogo != nullptr)
            s_Services.unloadEngineLogo();
        if (s_Splash.currentLogo == s_Splash.engineLogo)
            s_Splash.currentLogo = nullptr;
        s_Splash.engineLogo = nullptr;
    }

    void CreateSequentialZeltoLogoPresets(const SplashSequenceLogo* logo, const SplashScreenSettings& settings)
    {
        s_Splash.stateDuration = LogoSeconds(logo != nullptr ? logo->duration : 0.0f);
        s_Splash.currentLogo = s_Splash.engineLogo;
        s_Splash.currentLogoColor = settings.logoStyle != 0 ? kColorWhite : kColorDark;
    }

    bool CreateLogoPresets(unsigned index, const SplashScreenSettings& settings)
    {
        UnloadSplashScreenCurrentLogo();
        if (index >= settings.logos.size())
            return false;
        const SplashSequenceLogo& logo = settings.logos[index];
        if (logo.logo != nullptr && logo.logo == s_Splash.engineLogo)
        {
            CreateSequentialZeltoLogoPresets(&logo, settings);
            return true;
        }
        // A logo that does not resolve shows nothing, but its time passes.
        s_Splash.currentLogo = logo.logo;
        s_Splash.currentLogoColor = kColorWhite;
        s_Splash.stateDuration = LogoSeconds(logo.duration);
        return true;
    }

    void BeginSplashScreen()
    {
        SetSplashScreenState(kSplashShowingLogos);
        const SplashScreenSettings* settings = Settings();
        static const SplashScreenSettings s_Defaults;
        const SplashScreenSettings& s = settings != nullptr ? *settings : s_Defaults;
        if (s.animation == 1)
        {
            s_Splash.backgroundZoom = 0.2f;
            s_Splash.logoZoom = 0.6f;
        }
        else if (s.animation == 2)
        {
            s_Splash.backgroundZoom = s.backgroundAnimationZoom;
            s_Splash.logoZoom = s.logoAnimationZoom;
        }
        else
            s_Splash.backgroundZoom = s_Splash.logoZoom = 0.0f;

        s_Splash.engineLogo = s_Services.loadEngineLogo != nullptr ? s_Services.loadEngineLogo() : nullptr;
        if (s_Splash.engineLogo == nullptr)
        {
            // Nothing that needs the splash materials is drawn: the
            // background colour alone, for as long as the timeline runs.
            WarningStringMsg("The splash screen's engine logo could not be loaded; the splash shows its background only.");
            s_Splash.materialsReady = false;
        }
        else
        {
            s_Splash.materialsReady = s_Services.createMaterials == nullptr || s_Services.createMaterials();
            float total = 0.0f;
            bool combined = true;
            for (const SplashSequenceLogo& logo : s.logos)
            {
                total += float(LogoSeconds(logo.duration));
                if (logo.logo == s_Splash.engineLogo)
                    combined = false;
            }
            s_Splash.totalDuration = std::max(total, 2.0f);
            if (!s.showEngineLogo)
                combined = false;
            s_Splash.showEngineLogoCombined = combined;
            s_Splash.currentLogoIndex = 0;
            if (!CreateLogoPresets(0, s) && s.showEngineLogo)
            {
                s_Splash.showEngineLogoCombined = false;
                CreateSequentialZeltoLogoPresets(nullptr, s);
            }
        }
        s_Splash.stateStartTime = s_Splash.startTime = Now();
    }

    void UpdateTimer(double secondsInState)
    {
        if (s_Splash.paused)
            return;
        if (s_Splash.state == kSplashNotStarted)
        {
            BeginSplashScreen();
            secondsInState = 0.0;
        }
        if (s_Splash.state == kSplashFinished || secondsInState < s_Splash.stateDuration)
            return;
        if (s_Splash.state == kSplashShowingLogos)
        {
            static const SplashScreenSettings s_Defaults;
            const SplashScreenSettings* settings = Settings();
            ++s_Splash.currentLogoIndex;
            if (!CreateLogoPresets(s_Splash.currentLogoIndex, settings != nullptr ? *settings : s_Defaults))
            {
                SetSplashScreenState(kSplashFading);
                s_Splash.stateDuration = kFadeSeconds;
            }
        }
        else if (s_Splash.state == kSplashFading)
            SetSplashScreenState(kSplashFinished);
        s_Splash.stateStartTime = Now();
    }

    ColorRGBAf Linearized(ColorRGBAf color)
    {
        if (s_Services.isLinearColorSpace != nullptr && s_Services.isLinearColorSpace())
        {
            color.r = SplashGammaToLinear(color.r);
            color.g = SplashGammaToLinear(color.g);
            color.b = SplashGammaToLinear(color.b);
        }
        return color;
    }

    void AddAnimatedLogo(const Rectf& rect, Sprite* sprite, ColorRGBAf color, float scale, bool zoom, double now, double start,
                         double end, bool anchored, float W, float H)
    {
        (void)W;
        (void)H;
        if (sprite == nullptr)
            return;
        const double fade = std::clamp(std::min(end - now, now - start) / 0.8, 0.0, 1.0);
        if (fade <= 0.0)
            return;
        color.a = float(fade);
        const float z = zoom ? float(1.0 / ((end - now) * s_Splash.logoZoom * 0.05 + 1.0)) : 1.0f;
        const float BW = z * scale * rect.width;
        const float BH = z * scale * rect.height;
        float cx = 0, cy = 0, ex = 0.5f, ey = 0.5f;
        if (s_Services.spriteBounds != nullptr && !s_Services.spriteBounds(sprite, cx, cy, ex, ey))
            return;
        if (ey <= 0.0f || ex <= 0.0f)
            return;
        const float A = ex / ey;  // (2 ex) / (2 ey)
        float padX = 0.0f, padY = 0.0f;
        if (BH * A < BW)
            padX = std::fabs(BH * A - BW);
        else
            padY = std::fabs(BW / A - BH);
        const float boxX = rect.x + rect.width * 0.5f;
        const float boxY = anchored ? rect.y + BH * 0.5f : rect.y + rect.height * 0.5f;
        // The sprite fills the box less its padding, its aspect kept, its
        // centre on the box centre.
        const float w = BW - padX;
        const float h = BH - padY;
        SplashQuad quad;
        quad.foreground = true;
        quad.rect = Rectf(boxX - w * 0.5f, boxY - h * 0.5f, w, h);
        quad.sprite = sprite;
        quad.color = color;
        s_Splash.quads.push_back(quad);
    }
}

SplashScreenServices SetSplashScreenServices(const SplashScreenServices& services)
{
    const SplashScreenServices previous = s_Services;
    s_Services = services;
    return previous;
}

bool GetShouldShowSplashScreen()
{
    const SplashScreenSettings* settings = Settings();
    return settings != nullptr && settings->showSplashScreen;
}

bool IsSplashScreenFinished()
{
    if (s_Splash.state != kSplashNotStarted)
    {
        UpdateTimer(Now() - s_Splash.stateStartTime);
        return s_Splash.state == kSplashFinished;
    }
    if (!GetShouldShowSplashScreen())
        SetSplashScreenState(kSplashFinished);
    return s_Splash.state == kSplashFinished;
}

bool IsSplashScreenFadeComplete()
{
    return s_Splash.state > kSplashShowingLogos;
}

void SetSplashScreenStatePaused(bool paused)
{
    if (paused == s_Splash.paused)
        return;
    if (paused)
        s_Splash.pauseTime = Now();
    else
        s_Splash.stateStartTime += Now() - s_Splash.pauseTime;
    s_Splash.paused = paused;
}

SplashScreenState GetSplashScreenState()
{
    return s_Splash.state;
}

const std::vector<SplashQuad>& GetSplashScreenQuads()
{
    return s_Splash.quads;
}

void DrawSplashFrame()
{
    if (!IsSplashScreenFinished())
    {
        DrawSplashScreen(s_Splash.state < kSplashFading);
        return;
    }
    if (s_Splash.background != nullptr)
    {
        if (s_Services.unloadBackground != nullptr)
            s_Services.unloadBackground(s_Splash.background);
        s_Splash.background = nullptr;
    }
    UnloadZeltoLogo();
}

void DrawSplashScreen(bool clear)
{
    ProfilerMarkerScope marker(s_RenderMarker);
    UpdateTimer(Now() - s_Splash.stateStartTime);
    GfxDevice* device = s_Services.device != nullptr ? s_Services.device() : nullptr;
    if (device == nullptr)
        return;
    if (!device->IsValidState())
    {
        device->HandleInvalidState();
        return;
    }
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();

    static const SplashScreenSettings s_Defaults;
    const SplashScreenSettings* found = Settings();
    const SplashScreenSettings& settings = found != nullptr ? *found : s_Defaults;
    if (clear)
        device->Clear(kGfxClearAll, Linearized(settings.backgroundColor), 1.0f, 0);

    s_Splash.quads.clear();
    const double now = Now();
    const float W = float(s_Services.screenWidth != nullptr ? s_Services.screenWidth() : 0);
    const float H = float(s_Services.screenHeight != nullptr ? s_Services.screenHeight() : 0);
    const Rectf screen(0, 0, W, H);
    if (s_Splash.state != kSplashFinished)
    {
        s_Splash.background = GetSplashScreenBackground(settings, screen);
        ColorRGBAf color = Linearized(GetSplashScreenBackgroundColor(settings, s_Splash.background != nullptr));
        if (s_Splash.state == kSplashFading && !s_Splash.paused)
        {
            const double t = std::clamp(std::min(now - s_Splash.stateStartTime, kFadeSeconds) * 2.0, 0.0, 1.0);
            const double s = 3.0 * t * t - 2.0 * t * t * t;
            color.a = float(color.a * (1.0 - s));
        }
        SplashQuad quad;
        quad.rect = screen;
        quad.color = color;
        if (s_Splash.background != nullptr)
        {
            const Rectf uv = GetSplashScreenBackgroundUvs(settings, screen);
            const double Z = s_Splash.backgroundZoom;
            const double T = s_Splash.totalDuration;
            const float k = float((Z * 0.05 * (T - (now - s_Splash.startTime)) + 1.0) / (Z * 0.05 * T + 1.0));
            quad.texture = s_Splash.background;
            quad.uv = Rectf(uv.x + uv.width * 0.5f - k * uv.width * 0.5f, uv.y + uv.height * 0.5f - k * uv.height * 0.5f,
                            k * uv.width, k * uv.height);
        }
        s_Splash.quads.push_back(quad);
    }
    if (s_Splash.state == kSplashShowingLogos)
    {
        const float m = std::min(W, H);
        const float x0 = (W - m) * 0.25f, y0 = (H - m) * 0.25f;
        const float w = (m + W) * 0.5f, h = (m + H) * 0.5f;
        const double stateEnd = s_Splash.stateStartTime + s_Splash.stateDuration;
        const ColorRGBAf engineColor = settings.logoStyle != 0 ? kColorWhite : kColorDark;
        if (s_Splash.showEngineLogoCombined)
        {
            AddAnimatedLogo(Rectf(x0, H * 0.5f, w, H * 0.5f), s_Splash.currentLogo, s_Splash.currentLogoColor, 0.8f, true, now,
                            s_Splash.stateStartTime, stateEnd, true, W, H);
            const float q = h * 0.25f;
            const float e = q > 0.0f ? q * ((m * 0.21f) / q) : 0.0f;
            const float centreY = y0 + h * 0.15f + q * 0.5f;
            AddAnimatedLogo(Rectf(x0, centreY - e * 0.5f, w, e), s_Splash.engineLogo, engineColor, 1.0f, false, now, s_Splash.startTime,
                            s_Splash.startTime + s_Splash.totalDuration, false, W, H);
        }
        else if (s_Splash.currentLogo != nullptr && s_Splash.currentLogo == s_Splash.engineLogo)
        {
            const float eh = h > 0.0f ? h * ((m * 0.21f) / h) : 0.0f;
            AddAnimatedLogo(Rectf(x0, y0 + h * 0.5f - eh * 0.5f, w, eh), s_Splash.currentLogo, s_Splash.currentLogoColor, 1.0f, true,
                            now, s_Splash.stateStartTime, stateEnd, false, W, H);
        }
        else
            AddAnimatedLogo(Rectf(x0, y0, w, h), s_Splash.currentLogo, s_Splash.currentLogoColor, 0.8f, true, now,
                            s_Splash.stateStartTime, stateEnd, false, W, H);
    }
    // Without the engine logo the materials were never made: nothing is
    // drawn with them.
    if (s_Splash.materialsReady && s_Services.drawQuads != nullptr && !s_Splash.quads.empty())
        s_Services.drawQuads(s_Splash.quads);
    if (beganFrame)
        device->EndFrame();
}

ColorRGBAf GetSplashScreenBackgroundColor(const SplashScreenSettings& settings, bool hasBackgroundTexture)
{
    if (hasBackgroundTexture)
        return kColorWhite;
    const float r = settings.backgroundColor.r, g = settings.backgroundColor.g, b = settings.backgroundColor.b;
    const float o = settings.overlayOpacity;
    if (o > 0.0f)
    {
        if (settings.logoStyle == 1)
        {
            const float M = std::max({r, g, b});
            if (M > 0.5f)
            {
                const float d = (1.0f - 0.5f / M) * o;
                return ColorRGBAf(r * (1 - d), g * (1 - d), b * (1 - d), d + (1 - d));
            }
        }
        else
        {
            const float N = std::min({r, g, b});
            if (N < 0.5f)
            {
                const float d = (1.0f - 0.5f / (1.0f - N)) * o;
                return ColorRGBAf(d + r * (1 - d), d + g * (1 - d), d + b * (1 - d), d + (1 - d));
            }
        }
    }
    return ColorRGBAf(r, g, b, 1.0f);
}

Texture* GetSplashScreenBackground(const SplashScreenSettings& settings, const Rectf& screen)
{
    if (settings.backgroundLandscape == nullptr)
        return nullptr;
    if (settings.backgroundPortrait != nullptr && screen.width < screen.height)
        return settings.backgroundPortrait;
    return settings.backgroundLandscape;
}

Rectf GetSplashScreenBackgroundUvs(const SplashScreenSettings& settings, const Rectf& screen)
{
    const bool portrait = settings.backgroundPortrait != nullptr && screen.width < screen.height;
    const float A = portrait ? settings.backgroundPortraitAspect : settings.backgroundLandscapeAspect;
    const float a = screen.width, b = screen.height, c = A * b;
    float widthScale = 1.0f, heightScale = 1.0f;
    if (A > 0.0f && a > c)
        heightScale = 1.0f - (a / A - b) / (a / A);
    else if (c > 0.0f)
        widthScale = 1.0f - (c - a) / c;
    const Rectf base = portrait ? settings.backgroundPortraitUvs : settings.backgroundLandscapeUvs;
    const float w = base.width * widthScale, h = base.height * heightScale;
    return Rectf(base.x + base.width * 0.5f - w * 0.5f, base.y + base.height * 0.5f - h * 0.5f, w, h);
}

float SplashGammaToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

void ResetSplashScreenForTests()
{
    GlobalCallbacks::Get().beforeCleanupAllObjects.Unregister(&ForgetSplashScreenObjects);
    s_Splash = SplashState();
    s_Services = SplashScreenServices();
}

void ForgetSplashScreenObjects()
{
    // The engine destroys every object: the sequence keeps its state (it
    // runs once per process) but no pointer to what is about to go.
    s_Splash.currentLogo = nullptr;
    s_Splash.engineLogo = nullptr;
    s_Splash.background = nullptr;
    s_Splash.quads.clear();
}

void InstallSplashScreenFrameHook()
{
    if (s_Services.settings == nullptr)
        s_Services = MakeEngineSplashScreenServices();
    GlobalCallbacks::Get().beforeCleanupAllObjects.Unregister(&ForgetSplashScreenObjects);
    GlobalCallbacks::Get().beforeCleanupAllObjects.Register(&ForgetSplashScreenObjects);
    PlayerRenderServices render = SetPlayerRenderServices(PlayerRenderServices());
    render.drawSplashFrame = &DrawSplashFrame;
    SetPlayerRenderServices(render);
}

void RemoveSplashScreenFrameHook()
{
    PlayerRenderServices render = SetPlayerRenderServices(PlayerRenderServices());
    if (render.drawSplashFrame == &DrawSplashFrame)
        render.drawSplashFrame = nullptr;
    SetPlayerRenderServices(render);
    if (s_Services.drawQuads == &DrawSplashScreenQuads)
        s_Services = SplashScreenServices();
    GlobalCallbacks::Get().beforeCleanupAllObjects.Unregister(&ForgetSplashScreenObjects);
}
