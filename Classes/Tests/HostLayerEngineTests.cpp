// The real engine started, driven and presented through the host layer:
// launch, the deferred graphics start on Mesa's OpenGL ES, display-link
// frames whose presents reach the main display's layer, the engine's own
// clear of its back buffer shown by the layer (the engine renders into the
// display's shared buffers), a sensor sample read by the engine's input
// step, and termination.
// The engine's runtime starts once per process and never again, so the run
// happens in a process of its own (a re-executed death test), over the
// build's data folder.
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Classes/Zelto/EngineEntries.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Platform/CoreMotion/MotionManager.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/RunLoop.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace HostLayerEngineTestsFile
{

namespace
{
    // Ends the child with a code that names the failed step (the leak
    // check of the parent's run covers the library; the child's engine is
    // cleaned up but its process ends at once).
    [[noreturn]] void Finish(int code, const char* why)
    {
        std::fprintf(stderr, "host layer run: %s\n", why);
        std::fflush(stderr);
        std::fflush(stdout);
        _exit(code);
    }

    void RunEngineThroughHostLayer()
    {
        namespace fs = std::filesystem;
        const char* build = std::getenv("TAVRIN_BUILD_DIR");
        if (build == nullptr)
            Finish(2, "TAVRIN_BUILD_DIR is not set");
        std::string folderName = "tavrin-host-layer-";
        folderName += std::to_string(::getpid());
        const fs::path application = fs::temp_directory_path() / folderName;
        std::error_code error;
        fs::remove_all(application, error);
        fs::create_directories(application);
        fs::create_directory_symlink(fs::path(build) / "data-folder", application / "Data", error);
        if (error)
            Finish(2, "no application folder");
        foundation::SetMainBundlePath(application.c_str());
        foundation::SetSandboxRoot(application.c_str());
        double now = 100.0;
        uikit::RunLoop::Main().SetClock([&now] { return now; });
        // A device with an accelerometer: the engine's graphics start
        // starts it.
        coremotion::MotionHardware& sensors = coremotion::MotionHardware::Current();
        sensors.accelerometerAvailable = true;

        char program[] = "tavrin-host";
        char* argv[] = {program, nullptr};
        if (ZeltoInitialize(1, argv) != 0)
            Finish(3, "the runtime did not start");
        std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
        if (controller == nullptr)
            Finish(4, "no controller");
        controller->applicationDidFinishLaunchingWithOptions();
        if (ZeltoSelectedRenderingAPI() != 2 && ZeltoSelectedRenderingAPI() != 3)
            Finish(5, "OpenGL ES was not chosen");
        controller->applicationDidBecomeActive();
        if (zelto::HostLayerState::Get().zeltoAppReady)
            Finish(6, "the start was not deferred");
        uikit::RunLoop::Main().RunOnce();
        if (!zelto::HostLayerState::Get().zeltoAppReady || controller->zeltoDisplayLink() == nullptr)
            Finish(6, "the engine's graphics did not start");

        const std::shared_ptr<uikit::EAGLLayer>& layer = controller->zeltoView()->eaglLayer();
        ZeltoDisplaySurfaceBase* surface = GetMainDisplaySurface();
        if (layer == nullptr || surface == nullptr)
            Finish(7, "no main display surface");
        const uint64_t before = layer->PresentedImage().presentCount;
        for (int frame = 0; frame < 3; ++frame)
        {
            now += 1.0;
            uikit::RunLoop::Main().RunOnce();
        }
        const uikit::LayerImage image = layer->PresentedImage();
        if (image.presentCount < before + 3)
            Finish(8, "the frames did not reach the layer");
        if (image.width != int(surface->systemWidth) || image.height != int(surface->systemHeight) || image.width != 750)
            Finish(9, "the presented image is not the screen's size");

        // What the engine clears its back buffer to is what the layer shows:
        // the engine's device renders into the display's shared buffers.
        GfxDevice* device = GetRealGfxDevice();
        if (device == nullptr)
            Finish(11, "no graphics device");
        RenderSurfaceBase backColor, backDepth;
        backColor.backBuffer = backDepth.backBuffer = true;
        backDepth.colorSurface = false;
        GfxRenderTargetSetup setup;
        setup.color[0] = RenderSurfaceHandle(&backColor);
        setup.depth = RenderSurfaceHandle(&backDepth);
        setup.colorCount = 1;
        device->SetRenderTargetsImpl(setup);
        // Red alone: a colour whose channels are told apart, so that a
        // layer in another channel order than it declares shows.
        device->Clear(kGfxClearAll, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        // The device's own read of its back buffer: the clear, as the engine
        // sees it.
        uint8_t engineSees[4] = {};
        if (!device->CaptureScreenshot(0, 0, 1, 1, engineSees) || engineSees[0] != 255 || engineSees[1] != 0)
            Finish(12, "the engine's clear is not in its back buffer");
        ZeltoPresentContextCallback(nullptr);
        const uikit::LayerImage cleared = layer->PresentedImage();
        const size_t middle = (size_t(cleared.height / 2) * size_t(cleared.width) + size_t(cleared.width / 2)) * 4;
        const uint8_t* pixel = cleared.pixels.size() >= middle + 4 ? cleared.pixels.data() + middle : nullptr;
        if (pixel == nullptr || pixel[cleared.RedOffset()] != 255 || pixel[1] != 0 || pixel[cleared.BlueOffset()] != 0 || pixel[3] != 255)
            Finish(13, "the engine's clear did not reach the layer");

        // A sensor sample reaches the engine's input through its input step:
        // the acceleration, turned about the screen's axis only, so z is
        // kept whatever the orientation. (The gyroscope stays off until a
        // script enables it.)
        sensors.accelerometer = coremotion::AccelerometerData{{0.0, 0.0, -0.75}, 7.0};
        zelto::GetEngineEntries().inputProcess();
        float acceleration[3] = {};
        iphone::GetTouchInput().GetLastAcceleration(acceleration);
        if (acceleration[0] != 0.0f || acceleration[1] != 0.0f || acceleration[2] != -0.75f ||
            iphone::GetTouchInput().GetAccelerationCount() < 1)
            Finish(14, "the accelerometer sample did not reach the input");
        coremotion::MotionHardware::Reset();

        controller->applicationWillTerminate();
        if (GetAppController() != nullptr)
            Finish(10, "the controller outlived termination");
        fs::remove_all(application, error);
        Finish(0, "ok");
    }

    TEST(HostLayerEngineTest, TheEngineStartsRendersAndPresentsThroughTheHostLayer)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(RunEngineThroughHostLayer(), ::testing::ExitedWithCode(0), "host layer run: ok");
    }
} // namespace
} // namespace HostLayerEngineTestsFile
