#pragma once
// The engine's splash sequence while the first scene loads: a background (a
// colour, or a landscape or portrait texture slowly zooming in), the
// configured logos one after another, each fading in and out, the engine's
// logo under each of them or as an entry of its own, then a half-second fade
// of the background. States: NotStarted -> ShowingLogos -> Fading ->
// Finished (final); each change goes to the splash-state callbacks. While
// paused (the first scene still loading) time does not count.
//
// What it reads of other services comes through SplashScreenServices: the
// player settings' splash record (a narrow accessor; no hook means no
// player settings, and the sequence counts as not wanted), the clock, the
// engine logo resource, the device to draw on and the quads' drawing. Each
// frame's picture is the clear colour plus a list of textured quads in
// screen pixels (SplashQuad), handed to the draw hook; the hook sets the
// material pass and draws them.
//
// A missing engine logo is skipped with a warning: no material is used and
// only the background colour is drawn; the timeline still runs.
//
// Threads: main thread only; one sequence per process.
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <vector>

class GfxDevice;
class Sprite;
class Texture;

enum SplashScreenState : int32_t
{
    kSplashNotStarted = 0,
    kSplashShowingLogos = 1,
    kSplashFading = 2,
    kSplashFinished = 3,
};

// One logo of the running sequence, its sprite resolved (the stored record
// is the player settings' SplashScreenLogo).
struct SplashSequenceLogo
{
    Sprite* logo = nullptr;  // resolved reference; null when it does not resolve
    float duration = 0.0f;
};

// The splash fields of the player settings, with their defaults.
struct SplashScreenSettings
{
    ColorRGBAf backgroundColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f};
    bool showSplashScreen = true;
    bool showEngineLogo = true;
    float overlayOpacity = 1.0f;
    int32_t animation = 1;
    int32_t logoStyle = 1;
    float backgroundAnimationZoom = 1.0f;
    float logoAnimationZoom = 1.0f;
    float backgroundLandscapeAspect = 1.0f;
    float backgroundPortraitAspect = 1.0f;
    Rectf backgroundLandscapeUvs{0, 0, 1, 1};
    Rectf backgroundPortraitUvs{0, 0, 1, 1};
    std::vector<SplashSequenceLogo> logos;
    Texture* backgroundLandscape = nullptr;
    Texture* backgroundPortrait = nullptr;
};

// One quad of the picture: a screen rectangle (pixels, origin bottom left),
// the texture (null: the built-in white texture) or the sprite to show, the
// colour and the texture rectangle.
struct SplashQuad
{
    bool foreground = false;
    Rectf rect;
    Texture* texture = nullptr;
    Sprite* sprite = nullptr;
    ColorRGBAf color;
    Rectf uv{0, 0, 1, 1};
};

struct SplashScreenServices
{
    const SplashScreenSettings* (*settings)() = nullptr;
    double (*now)() = nullptr;                  // seconds; GetTimeSinceStartup without a hook
    Sprite* (*loadEngineLogo)() = nullptr;      // null: the logo cannot be loaded
    void (*unloadEngineLogo)() = nullptr;
    void (*unloadLogo)(Sprite* logo) = nullptr; // a custom logo's texture, once passed
    void (*unloadBackground)(Texture* texture) = nullptr;
    bool (*isLinearColorSpace)() = nullptr;
    GfxDevice* (*device)() = nullptr;           // null: nothing is drawn, the timer runs
    int (*screenWidth)() = nullptr;
    int (*screenHeight)() = nullptr;
    // Makes the splash materials once the engine logo has loaded (the
    // sequence begins); without a hook they count as made.
    bool (*createMaterials)() = nullptr;
    // Draws the quads (background before foreground) with the splash
    // materials; not called when the materials could not be made.
    void (*drawQuads)(const std::vector<SplashQuad>& quads) = nullptr;
    // The sprite's bounds (centre, extents) for fitting; without a hook a
    // sprite is square.
    bool (*spriteBounds)(Sprite* sprite, float& cx, float& cy, float& ex, float& ey) = nullptr;
    // Invoked with the new state at each change.
    void (*stateChanged)(SplashScreenState state) = nullptr;
};
SplashScreenServices SetSplashScreenServices(const SplashScreenServices& services);

bool GetShouldShowSplashScreen();
bool IsSplashScreenFinished();
// True from the fade on: the first scene may activate.
bool IsSplashScreenFadeComplete();
void SetSplashScreenStatePaused(bool paused);
// The per-frame entry (the player's drawSplashFrame hook).
void DrawSplashFrame();
void DrawSplashScreen(bool clear);
SplashScreenState GetSplashScreenState();
// The quads of the last drawn frame (tests and the draw hook's callers).
const std::vector<SplashQuad>& GetSplashScreenQuads();

// Pure parts, for the drawing and the tests.
ColorRGBAf GetSplashScreenBackgroundColor(const SplashScreenSettings& settings, bool hasBackgroundTexture);
Texture* GetSplashScreenBackground(const SplashScreenSettings& settings, const Rectf& screen);
Rectf GetSplashScreenBackgroundUvs(const SplashScreenSettings& settings, const Rectf& screen);
float SplashGammaToLinear(float value);

// Makes DrawSplashFrame the player's splash drawing (Runtime/Misc/Player.h)
// and, when no services were set, binds the sequence to the engine
// (SplashScreenRendering.h); the removal leaves a hook another service
// installed since alone, and unbinds the engine's services.
// The installation also drops the sequence's pointers to engine objects
// before the engine destroys every object (a host may start the engine
// again in the same process).
void InstallSplashScreenFrameHook();
void RemoveSplashScreenFrameHook();
// Forgets the logos and background the sequence points at; its state stays.
void ForgetSplashScreenObjects();

// Back to the load-time state, hooks included (tests).
void ResetSplashScreenForTests();
