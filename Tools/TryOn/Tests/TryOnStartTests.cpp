// The product as the try-on host starts it, in process: the host layer's
// periphery (crash handler, hardware keys, the on-screen keyboard, motion
// sensors, game controllers), the makeup assemblies loaded from Managed, and the in-scene
// makeup driver building its effects with the compositing of the makeup
// scene, before and after the host's own effects.
// The engine's runtime starts once per process and never again, so the run
// happens in a process of its own (a re-executed death test); the child
// ends at once after its checks, so the leak check covers the parent only.
#include "Classes/UI/Keyboard.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Classes/Zelto/ZeltoSensors.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/CoreMotion/MotionManager.h"
#include "Platform/Foundation/UncaughtException.h"
#include "Platform/GameController/GameController.h"
#include "Platform/Pelmar/Pelmar.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Platform/Metal/MetalLayer.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/PluginInterface/IZeltoGraphicsMetal.h"
#include "Runtime/TestSupport/CommandRun.h"
#include "Tools/TryOn/TryOnHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnStartTestsFile
{
namespace
{
namespace fs = std::filesystem;

// Keeps every effect the engine reports created.
class CreatedEffects final : public tavrin::IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& e) override
    {
        created.push_back(e);
    }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    std::vector<std::shared_ptr<tavrin::Effect>> created;
};

// Collects the failed checks of the child; it prints them and ends.
struct Checks
{
    std::vector<std::string> failed;
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            failed.push_back(what);
    }
};

std::vector<GameObject*> GameObjects()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<GameObject>(), objects);
    std::vector<GameObject*> out;
    for (Object* object : objects)
        out.push_back(static_cast<GameObject*>(object));
    return out;
}

GameObject* Named(const std::string& name)
{
    for (GameObject* object : GameObjects())
        if (name == object->GetName())
            return object;
    return nullptr;
}

// The names of the scene's objects with every run of digits made '#', so
// two builds of the same effect compare equal whatever their ids.
std::multiset<std::string> NameShapes()
{
    std::multiset<std::string> shapes;
    for (GameObject* object : GameObjects())
    {
        std::string shape;
        for (const char c : std::string(object->GetName()))
            if (c >= '0' && c <= '9')
            {
                if (shape.empty() || shape.back() != '#')
                    shape += '#';
            }
            else
                shape += c;
        shapes.insert(shape);
    }
    return shapes;
}

std::multiset<std::string> Added(const std::multiset<std::string>& before, const std::multiset<std::string>& after)
{
    std::multiset<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    return added;
}

// The in-scene driver's script object and its methods, called as scene
// code would call them.
class Driver
{
public:
    bool Find()
    {
        GameObject* object = Named("MakeupDriver");
        RediZizudezor* behaviour = object != nullptr ? object->QueryComponent<RediZizudezor>() : nullptr;
        m_Self = behaviour != nullptr ? reinterpret_cast<PelmarObject*>(behaviour->GetInstance()) : nullptr;
        return m_Self != nullptr && std::string(pelmar_class_get_name(pelmar_object_get_class(m_Self))) == "RozaZiRadide";
    }
    bool SetEffectActive(int32_t index, bool active)
    {
        void* args[] = {&index, &active};
        return Invoke("SetEffectActive", 2, args).second;
    }
    bool IsDisplayed(int32_t index)
    {
        void* args[] = {&index};
        const auto [result, ok] = Invoke("IsDisplayed", 1, args);
        return ok && result != nullptr && *static_cast<bool*>(pelmar_object_unbox(result));
    }

private:
    std::pair<PelmarObject*, bool> Invoke(const char* name, int count, void** args)
    {
        PelmarMethod* method = pelmar_class_get_method_from_name(pelmar_object_get_class(m_Self), name, count);
        if (method == nullptr)
            return {nullptr, false};
        PelmarObject* exception = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, m_Self, args, &exception);
        return {result, exception == nullptr};
    }
    PelmarObject* m_Self = nullptr;
};

// The child re-ran the suite's set-up, so the folder is its own: it goes
// here, as the child ends without the suite's tear-down.
[[noreturn]] void Finish(const Checks& checks, const fs::path& root)
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
    for (const std::string& line : checks.failed)
        std::fprintf(stderr, "failed: %s\n", line.c_str());
    if (checks.failed.empty())
        std::fprintf(stderr, "every check passed\n");
    std::fflush(stderr);
    std::fflush(stdout);
    _exit(checks.failed.empty() ? 0 : 1);
}

void RunThroughTheTryOnHost(const fs::path& root)
{
    Checks checks;
    const fs::path application = root / "application";
    std::string error;
    if (!tryon::LayOutApplication(application, MAKEUP_DATA_FOLDER, root / "fixtures" / "data", error))
    {
        checks.Expect(false, "layout: " + error);
        Finish(checks, root);
    }
    // A device with a gyroscope, whose latest sample the host layer reads
    // every frame once it is switched on.
    coremotion::MotionHardware& motion = coremotion::MotionHardware::Current();
    motion.gyroAvailable = true;
    motion.gyro = coremotion::GyroData{{0.25, -0.5, 0.75}, 12.0};
    const foundation::UncaughtExceptionHandler before = foundation::GetUncaughtExceptionHandler();

    tryon::TryOnHost host;
    auto observer = std::make_shared<CreatedEffects>();
    if (!host.Start(application, 160, 120, observer, error))
    {
        checks.Expect(false, "start: " + error);
        Finish(checks, root);
    }
    for (int i = 0; i < 2; ++i)
        host.Turn();
    checks.Expect(foundation::GetUncaughtExceptionHandler() != before, "the crash handler is installed at start-up");
    // The runtime's start-up registered the Metal plug-in interface under
    // both of its identifiers, beside the graphics one.
    for (const ZeltoInterfaceGUID& guid : {kIZeltoGraphicsGUID, kIZeltoGraphicsMetalGUID, kIZeltoGraphicsMetalV1GUID})
        checks.Expect(GetZeltoInterfaces()->GetInterface(guid) != nullptr, "a plug-in interface is registered at start-up");

    // The makeup assemblies are among the loaded ones, with their classes.
    const MonoManager& scripts = GetMonoManager();
    std::map<std::string, PelmarImage*> images;
    for (size_t i = 0; i < scripts.GetAssemblyNames().size(); ++i)
        images[scripts.GetAssemblyNames()[i].c_str()] =
            reinterpret_cast<PelmarImage*>(scripts.GetImageFromAssemblyIndex(int(i)));
    for (const char* assembly : {"TavrinMakeup.dll", "TavrinMakeupComponents.dll"})
        checks.Expect(images[assembly] != nullptr, std::string(assembly) + " is loaded");
    if (PelmarImage* makeup = images["TavrinMakeup.dll"])
    {
        const std::pair<const char*, const char*> classes[] = {{"Tavrin", "Color"},
                                                               {"", "FeatureTemplate"},
                                                               {"", "FinishTemplate"},
                                                               {"", "Effect"},
                                                               {"", "FeatureTemplateRepository"},
                                                               {"", "IOSEffectCreationNotifier"}};
        for (const auto& [space, name] : classes)
            checks.Expect(pelmar_class_from_name(makeup, space, name) != nullptr,
                          std::string("the makeup class ") + space + "." + name + " is found by name");
    }
    if (PelmarImage* components = images["TavrinMakeupComponents.dll"])
        checks.Expect(pelmar_class_from_name(components, "Tavrin", "RozaZiRadide") != nullptr,
                      "the in-scene driver's class is found by name");

    // The build switches the gyroscope off; a plug-in switches it on and
    // starts the sensors again through the exported interface, and the
    // frame's input step carries the sample into the engine.
    ZeltoEnableGyroscope(true);
    ZeltoCoreMotionStart();
    host.Turn();
    // Re-oriented to the portrait interface: x and y trade places.
    const float* rate = iphone::GetMotionSensors().rotationRate;
    checks.Expect(std::fabs(std::fabs(rate[0]) - 0.5f) < 1e-6f && std::fabs(std::fabs(rate[1]) - 0.25f) < 1e-6f &&
                      std::fabs(rate[2] - 0.75f) < 1e-6f,
                  "the gyroscope's sample reaches the input (" + std::to_string(rate[0]) + ", " +
                      std::to_string(rate[1]) + ", " + std::to_string(rate[2]) + ")");

    // A game controller's button, polled at the end of the input step,
    // holds its joystick key down in the engine.
    auto pad = std::make_shared<gamecontroller::Controller>();
    pad->extendedGamepad.emplace();
    pad->extendedGamepad->buttonA.pressed = true;
    gamecontroller::Framework::Connect(pad);
    host.Turn();
    host.Turn();
    checks.Expect(GetInputManager().GetKey(ZeltoStringToKey("joystick button 14")),
                  "the controller's button is down in the engine");
    gamecontroller::Framework::Disconnect(pad.get());

    // An edit in the on-screen keyboard, which the engine opened, reaches
    // the engine's polls; once it is done the view offers its key commands.
    ZeltoKeyboard_Create(0, 0, 0, 0, 0, "", "name", 0);
    ZeltoKeyboard_Show();
    if (uikit::TextEditor* editor = KeyboardDelegate::Instance().inputView())
        editor->Type(uikit::TextRange{0, 0}, u"Rosa");
    KeyboardDelegate::Instance().textInputDone();
    host.Turn();
    checks.Expect(std::string(ZeltoKeyboard_GetText()) == "Rosa", "the keyboard's text reaches the engine");
    checks.Expect(ZeltoKeyboard_Status() == 1, "the keyboard's done status reaches the engine");

    // A hardware key: pressed in the frame of the command, released by the
    // frame loop half a second after it was last seen.
    ZeltoAppController* controller = GetAppController();
    ZeltoView* view = controller != nullptr ? controller->zeltoView().get() : nullptr;
    const int keyA = ZeltoStringToKey("a");
    checks.Expect(view != nullptr && view->PressKey({u"a", 0}), "the view takes the key command");
    host.Turn();
    checks.Expect(GetInputManager().GetKey(keyA), "the key command's key is down in the engine");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    host.Turn();
    host.Turn();
    checks.Expect(!GetInputManager().GetKey(keyA), "the key is released by the frame loop");

    // The driver: feature 0 with its finish, built with the scene's
    // compositing from the driver's own templates.
    Driver driver;
    checks.Expect(driver.Find(), "the makeup scene holds the in-scene driver");
    auto shapes = NameShapes();
    checks.Expect(driver.SetEffectActive(0, true), "the driver's entry 0 is switched on");
    host.Turn();
    host.Turn();
    checks.Expect(driver.IsDisplayed(0), "with no host command before it, the driver's effect is built and shown");
    const std::multiset<std::string> driverBuild = Added(shapes, NameShapes());
    checks.Expect(!driverBuild.empty(), "the driver's effect made its objects");
    driver.SetEffectActive(0, false);
    host.Turn();
    host.Turn();
    checks.Expect(!driver.IsDisplayed(0), "switched off, the driver's effect is taken down");

    // A host effect of another template (its pipes differ), then the
    // driver's again: built as before.
    tavrin::RozaZiRadide& engine = host.Engine();
    const auto& features = engine.GetFeatures()->GetTemplates();
    const auto& finishes = engine.GetFinishes()->GetTemplates();
    checks.Expect(features.size() > 3 && finishes.size() > 6, "the shipped templates are there");
    if (features.size() > 3 && finishes.size() > 6)
    {
        engine.CreateMakeup(features[3], nullptr);
        for (int i = 0; i < 4 && observer->created.empty(); ++i)
            host.Turn();
        checks.Expect(observer->created.size() == 1, "the host's own effect is created");
        shapes = NameShapes();
        driver.SetEffectActive(0, true);
        host.Turn();
        host.Turn();
        checks.Expect(driver.IsDisplayed(0), "after a host effect, the driver's effect is built and shown");
        checks.Expect(Added(shapes, NameShapes()) == driverBuild,
                      "after a host effect, the driver's effect is built from its own template's pipes");
        driver.SetEffectActive(0, false);
        host.Turn();
        host.Turn();

        // The host's own build of the same template and finish makes the
        // same objects as the driver's.
        shapes = NameShapes();
        engine.CreateMakeup(features[0], finishes[6]);
        for (int i = 0; i < 4 && observer->created.size() < 2; ++i)
            host.Turn();
        checks.Expect(observer->created.size() == 2, "the host's effect of the driver's template is created");
        // Shown, as the driver's is: a shown pipe's objects are named by
        // their place in the pipeline.
        if (observer->created.size() == 2)
            engine.DisplayMakeup(observer->created[1]);
        host.Turn();
        host.Turn();
        const std::multiset<std::string> hostBuild = Added(shapes, NameShapes());
        std::string seen;
        for (const std::string& name : hostBuild)
            seen += (driverBuild.count(name) ? " " : " +") + name;
        for (const std::string& name : driverBuild)
            if (!hostBuild.count(name))
                seen += " -" + name;
        checks.Expect(hostBuild == driverBuild,
                      "the host's build of the same templates makes what the driver's made:" + seen);
    }

    host.Stop();
    checks.Expect(foundation::GetUncaughtExceptionHandler() == before, "the crash handler is removed at clean-up");
    Finish(checks, root);
}
// On the Metal device: the display's buffers become the engine's back
// buffer, every frame's first pass over it takes the display's drawable,
// which the frame presents, and the layer reports nothing it refused.
void RunOnMetal(const fs::path& root)
{
    Checks checks;
    const fs::path application = root / "application";
    std::string error;
    if (!tryon::LayOutApplication(application, MAKEUP_DATA_FOLDER, root / "fixtures" / "data", error))
    {
        checks.Expect(false, "layout: " + error);
        Finish(checks, root);
    }
    tryon::AskForMetal();
    tryon::TryOnHost host;
    if (!host.Start(application, 160, 120, std::make_shared<CreatedEffects>(), error))
    {
        checks.Expect(false, "start: " + error);
        Finish(checks, root);
    }
    for (int i = 0; i < 3; ++i)
        host.Turn();
    GfxDeviceMetal* device = GetMetalGfxDeviceCore();
    checks.Expect(device != nullptr, "the engine renders on the Metal device");
    auto* record = static_cast<ZeltoDisplaySurfaceMTL*>(GetMainDisplaySurface());
    checks.Expect(record != nullptr && record->api == zelto::apiMetal && record->layer != nullptr, "the main display is a Metal display");
    if (device != nullptr && record != nullptr && record->layer != nullptr)
    {
        auto* color = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(device->GetBackBufferColorSurface().object));
        checks.Expect(color != nullptr && color == GetRealRenderSurface(ZeltoBackbufferColor()) && color->backBuffer,
                      "the display's colour buffer is the engine's back buffer");
        checks.Expect(color != nullptr && color->displaySurface == record, "the back buffer takes its drawables from the main display");
        checks.Expect(record->layer->drawablesHandedOut >= 3,
                      "a drawable each frame (" + std::to_string(record->layer->drawablesHandedOut) + " for 3 frames)");
        const std::vector<std::string> refused = record->device->ValidationErrors();
        checks.Expect(refused.empty(), "the Metal layer refused nothing" + (refused.empty() ? std::string() : ": " + refused.front()));
    }
    host.Stop();
    Finish(checks, root);
}
// The engine on OpenGL ES driven from the main thread (the try-on's
// default): every turn presents exactly its own frame into the layer
// before it returns, and no turn asks the driver to finish, since the
// present's read of the frame has already waited for its rendering.
void RunDirectOpenGLESTurns(const fs::path& root)
{
    Checks checks;
    const fs::path application = root / "application";
    std::string error;
    if (!tryon::LayOutApplication(application, MAKEUP_DATA_FOLDER, root / "fixtures" / "data", error))
    {
        checks.Expect(false, "layout: " + error);
        Finish(checks, root);
    }
    tryon::TryOnHost host;
    if (!host.Start(application, 160, 120, std::make_shared<CreatedEffects>(), error))
    {
        checks.Expect(false, "start: " + error);
        Finish(checks, root);
    }
    for (int i = 0; i < 2; ++i)
        host.Turn();
    GfxDeviceGLES* device = gles::GetRealDeviceGLES();
    checks.Expect(host.GraphicsThreadingMode() == int(kGfxThreadingModeDirect), "the graphics run directly on the main thread");
    checks.Expect(IsGfxDevice() && !GetGfxDevice()->IsThreadedClient() && device != nullptr && static_cast<GfxDevice*>(device) == GetGfxDevice(),
                  "the engine's device is the OpenGL ES device itself");
    if (device != nullptr)
    {
        auto presentCount = [&host] {
            uint64_t count = 0;
            host.ReadPresentedImage([&count](const uikit::LayerImage& image) { count = image.presentCount; });
            return count;
        };
        GLCallRecorder recorder(device->GetApi());
        for (int i = 0; i < 3; ++i)
        {
            const uint64_t before = presentCount();
            host.Turn();
            const uint64_t after = presentCount();
            checks.Expect(after == before + 1, "turn " + std::to_string(i) + " presents its frame before it returns (" +
                                                   std::to_string(before) + " -> " + std::to_string(after) + ")");
        }
        checks.Expect(recorder.Count("glDrawElements") + recorder.Count("glDrawArrays") > 0, "the recorded turns draw");
        checks.Expect(recorder.Count("glFinish") == 0,
                      "no turn asks the driver to finish (" + std::to_string(recorder.Count("glFinish")) + " glFinish in 3 turns)");
        const uikit::LayerImage image = host.PresentedImage();
        checks.Expect(image.width == 160 && image.height == 120 && image.pixels.size() == size_t(160 * 120 * 4),
                      "the layer holds a whole frame of the camera's size");
    }
    host.Stop();
    Finish(checks, root);
}
} // namespace

class TryOnStartTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-start-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            testsupport::ShellQuote(MAKE_FIXTURES) + " --frames 2 --size 160x120 " +
            testsupport::ShellQuote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }
    static fs::path& Root()
    {
        static fs::path root;
        return root;
    }
};

TEST_F(TryOnStartTest, ThePeripheryTheMakeupAssembliesAndTheInSceneDriverRunInTheStartedProduct)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path root = Root();
    EXPECT_EXIT(RunThroughTheTryOnHost(root), ::testing::ExitedWithCode(0), "every check passed");
}
TEST_F(TryOnStartTest, OnTheMetalDeviceTheDisplaysDrawablesAreRenderedAndPresented)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path root = Root();
    EXPECT_EXIT(RunOnMetal(root), ::testing::ExitedWithCode(0), "every check passed");
}
TEST_F(TryOnStartTest, OnOpenGLESDrivenDirectlyEachTurnPresentsItsFrameWithoutAskingTheDriverToFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path root = Root();
    EXPECT_EXIT(RunDirectOpenGLESTurns(root), ::testing::ExitedWithCode(0), "every check passed");
}
} // namespace TryOnStartTestsFile
