#pragma once
// A recording engine for the host layer's tests, and a fixture that puts
// every process-wide piece the host layer touches back as it found it.
//
// The engine's start-up runs once per process and never again after its
// clean-up, so the host layer's sequences are driven against this table of
// entry points: each call is logged by name, and the few answers the host
// layer reads (running, paused, rendering APIs, target rate, custom
// background behaviour) are the test's to set. Its player loop stands in
// for the engine's frame: it counts the frame and presents through the
// host's present callback, as the graphics device does.
#include "Classes/UI/KeyCommands.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/UI/Keyboard.h"
#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/CrashHandler.h"
#include "Classes/Zelto/DeviceSettings.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/EngineGraphicsLink.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/Application.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/Screen.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace hostlayertest
{
struct FakeEngine
{
    std::vector<std::string> calls;
    bool running = false;
    int paused = 0;
    std::vector<int> apis{3};
    int targetFPS = 30;
    bool customBackground = false;
    int frames = 0;
    int startResult = 0;
    ZeltoHostCallbacks host{};
    std::vector<void*> displayList;
    // Runs inside the player loop, after the present (a test's quit).
    std::function<void()> duringFrame;

    static FakeEngine*& Current()
    {
        static FakeEngine* engine = nullptr;
        return engine;
    }
    static void Log(const std::string& call) { Current()->calls.push_back(call); }

    size_t Count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
    // The calls after the first `from` entries.
    std::vector<std::string> Since(size_t from) const { return std::vector<std::string>(calls.begin() + long(from), calls.end()); }

    static zelto::EngineEntries Entries()
    {
        zelto::EngineEntries e = {};
        e.setHostCallbacks = [](const ZeltoHostCallbacks* c) { Current()->host = c != nullptr ? *c : ZeltoHostCallbacks{}; };
        e.initRuntime = [](int, const char* const*) {
            Log("initRuntime");
            if (Current()->running)
                return int(kZeltoStartupOutOfOrder);
            Current()->running = Current()->startResult == 0;
            return Current()->startResult;
        };
        e.initApplicationNoGraphics = [](const char*) {
            Log("initApplicationNoGraphics");
            return 0;
        };
        e.initApplicationGraphics = [] {
            Log("initApplicationGraphics");
            return 0;
        };
        e.loadApplication = [] {
            Log("loadApplication");
            return 0;
        };
        e.playerLoop = [] {
            FakeEngine& engine = *Current();
            Log("playerLoop");
            ++engine.frames;
            ZeltoPresentContextCallback(nullptr);
            if (engine.duringFrame)
                engine.duringFrame();
        };
        e.cleanup = [] {
            Log("cleanup");
            Current()->running = false;
        };
        e.isRunning = [] { return Current()->running ? 1 : 0; };
        e.isPaused = [] { return Current()->paused; };
        e.pause = [](int p) {
            Log(p != 0 ? "pause(1)" : "pause(0)");
            Current()->paused = p;
        };
        e.willPause = [] { Log("willPause"); };
        e.willResume = [] { Log("willResume"); };
        e.setPlayerFocus = [](int f) { Log(f != 0 ? "focus(1)" : "focus(0)"); };
        e.lowMemory = [] { Log("lowMemory"); };
        e.inputProcess = [] { Log("inputProcess"); };
        e.deliverUIEvents = [] {};
        e.getRenderingAPIs = [](int capacity, int* out) {
            int n = 0;
            for (int api : Current()->apis)
                if (n < capacity)
                    out[n++] = api;
            return n;
        };
        e.updateDisplayListCache = [](void* const* handles, int count) {
            Current()->displayList.assign(handles, handles + count);
        };
        e.invalidateDisplayDataCache = [](void*) {};
        e.getTargetFPS = [] { return Current()->targetFPS; };
        e.useCustomAppBackgroundBehavior = [] { return Current()->customBackground; };
        return e;
    }
};

class HostLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeEngine::Current() = &engine;
        m_PreviousEntries = zelto::SetEngineEntries(FakeEngine::Entries());
        uikit::RunLoop::Main().Reset();
        uikit::RunLoop::Main().SetClock([this] { return now; });
        ResetWorld();
    }

    void TearDown() override
    {
        // A controller a test left behind goes the way a quit takes it.
        ZeltoCleanupTrampoline();
        DisplayManager::Destroy();
        uikit::RunLoop::Main().Reset();
        zelto::SetEngineEntries(m_PreviousEntries);
        zelto::UninstallEngineGraphicsLinkForTests();
        FakeEngine::Current() = nullptr;
        ResetWorld();
        eagl::Context::SetCurrent(nullptr);
    }

    static void ResetWorld()
    {
        zelto::ResetRenderingForTests();
        zelto::SetRenderingAPIProbes({});
        zelto::SetEngineBackbufferHooks({});
        zelto::GetBackbufferSettings() = zelto::BackbufferSettings();
        SetMetalDeviceForTests(nullptr);
        uikit::Screen::ResetScreens();
        uikit::Application::Shared().Reset();
        uikit::Device::Reset();
        zelto::ResetDeviceSettingsForTests();
        ResetViewInfoForTests();
        iphone::ResetPlatformEventsForTests();
        // What the initialisation installs stays even when no controller
        // came to clean it up.
        RemoveCrashHandling();
        KeyboardDelegate::Destroy();
        zelto::ResetKeyCommandsForTests();
        _supportsDiscard = _supportsMSAA = _supportsPackedStencil = false;
    }

    // The host interface's start: initialise, create, launch, activate.
    std::shared_ptr<ZeltoAppController> Launch()
    {
        char program[] = "host";
        char* argv[] = {program, nullptr};
        EXPECT_EQ(ZeltoInitialize(1, argv), 0);
        std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
        EXPECT_NE(controller, nullptr);
        if (controller == nullptr)
            return nullptr;
        controller->applicationDidFinishLaunchingWithOptions();
        controller->applicationDidBecomeActive();
        return controller;
    }

    // One turn of the main run loop after the clock moved by `seconds`.
    size_t Turn(double seconds = 0)
    {
        now += seconds;
        return uikit::RunLoop::Main().RunOnce();
    }

    double now = 1000.0;
    FakeEngine engine;

private:
    zelto::EngineEntries m_PreviousEntries{};
};
// The parameters of a surface of `width` x `height` pixels.
inline RenderingSurfaceParams SurfaceParams(int width, int height, int samples = 1)
{
    RenderingSurfaceParams p;
    p.sampleCount = samples;
    p.renderWidth = width;
    p.renderHeight = height;
    return p;
}

// The main display on OpenGL ES with rendering started: a view of 8 x 8
// points at scale 2 (a 16 x 16 pixel screen buffer); the surface is the
// test's to make. Destroys the surface when done.
class GLESSurfaceFixture : public HostLayerTest
{
protected:
    void SetUp() override
    {
        HostLayerTest::SetUp();
        zelto::HostLayerState::Get().renderingAPI = zelto::apiOpenGLES3;
        ZeltoRenderingView::InitializeForAPI(zelto::apiOpenGLES3);
        view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {8, 8}}, 2.0);
        main = DisplayManager::Instance().mainDisplay();
        main->createWithWindow(nullptr, view);
        main->initRendering();
        InitRenderingGLES();
    }
    void TearDown() override
    {
        main->destroySurface();
        main = nullptr;
        HostLayerTest::TearDown();
    }

    ZeltoDisplaySurfaceGLES* Surface() { return main->surfaceGLES(); }
    static RenderingSurfaceParams Params(int width, int height, int samples = 1) { return SurfaceParams(width, height, samples); }

    std::shared_ptr<ZeltoView> view;
    std::shared_ptr<DisplayConnection> main;
};
} // namespace hostlayertest
