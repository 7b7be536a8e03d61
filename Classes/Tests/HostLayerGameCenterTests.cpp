// Game Center in the started product: the engine started through the host
// layer over the build's data folder (which ships the Game Center module's
// script assembly), the scripted game service installed, and a script
// authentication whose answer, given on the service's own thread, reaches
// the script callback on the main thread through the module's player-loop
// entry while the host's display link turns frames.
// The engine's runtime starts once per process, so the run happens in a
// process of its own (a re-executed death test).
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Modules/GameCenter/Public/GameCenterState.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/GameServices/Testing/ScriptedGameServices.h"
#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/UIKit/RunLoop.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace HostLayerGameCenterTestsFile
{
namespace
{
    // Leaves through _exit, which runs no destructors or exit handlers and flushes no stdio
    // buffers, hence the explicit flushes first. The parent matches both the code and the message
    // on stderr. As it never returns, the code after each failed check can rely on the value just
    // tested.
    [[noreturn]] void Finish(int code, const char* why)
    {
        std::fprintf(stderr, "game center run: %s\n", why);
        std::fflush(stderr);
        std::fflush(stdout);
        _exit(code);
    }

    // Kept at file scope because the callback is made from a plain function pointer, which carries
    // no state of its own. Calls are counted, not flagged, so that a double delivery can be told
    // from a single one.
    int s_Calls = 0;
    bool s_Success = false;
    std::thread::id s_Thread;
    void OnAuthenticate(bool success, PelmarString*)
    {
        ++s_Calls;
        s_Success = success;
        s_Thread = std::this_thread::get_id();
    }

    void RunGameCenterInTheProduct()
    {
        namespace fs = std::filesystem;
        const char* build = std::getenv("TAVRIN_BUILD_DIR");
        if (build == nullptr)
            Finish(2, "TAVRIN_BUILD_DIR is not set");
        const fs::path application = fs::temp_directory_path() / ("tavrin-game-center-" + std::to_string(::getpid()));
        std::error_code error;
        // A leftover from an earlier process with the same id is cleared. The result is not looked
        // at: the symlink call below sets `error` afresh, and only that outcome is checked.
        fs::remove_all(application, error);
        fs::create_directories(application);
        fs::create_directory_symlink(fs::path(build) / "data-folder", application / "Data", error);
        if (error)
            Finish(2, "no application folder");
        foundation::SetMainBundlePath(application.c_str());
        foundation::SetSandboxRoot(application.c_str());
        double now = 100.0;
        // The run loop's clock refers to the local `now`, which stays valid because this function
        // ends the process and never returns.
        uikit::RunLoop::Main().SetClock([&now] { return now; });

        char program[] = "tavrin-host";
        char* argv[] = {program, nullptr};
        if (ZeltoInitialize(1, argv) != 0)
            Finish(3, "the runtime did not start");
        std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
        if (controller == nullptr)
            Finish(4, "no controller");
        controller->applicationDidFinishLaunchingWithOptions();
        controller->applicationDidBecomeActive();
        // Activation alone does not start the graphics; the start is deferred to the run loop, so
        // one turn is needed before readiness is checked.
        uikit::RunLoop::Main().RunOnce();
        if (!zelto::HostLayerState::Get().zeltoAppReady)
            Finish(5, "the engine did not start");

        // The service is a local installed by address, so it has to be uninstalled before the
        // module is torn down.
        gameservices::ScriptedGameServices kit;
        kit.alias = "Ada";
        gameservices::SetGameServices(&kit);
        GameCenter::ResetForNewGameServices();

        ScriptingClassPtr klass =
            scripting_class_from_fullname("ZeltoEngine.GameCenterModule.dll", "ZeltoEngine.SocialPlatforms.GameCenter", "GameCenterPlatform");
        if (klass == nullptr)
            Finish(6, "the data folder's Game Center assembly has no platform");
        ScriptingMethodPtr authenticate = nullptr;
        std::vector<ScriptingMethodPtr> methods;
        scripting_class_get_methods(klass, methods);
        for (ScriptingMethodPtr method : methods)
        {
            // Name and argument count may fit several overloads, so the second parameter's class
            // decides. Action`2 is the generic delegate with two type arguments; a callback taking
            // just a bool would be Action`1 and is passed over.
            if (std::strcmp(scripting_method_get_name(method), "Authenticate") != 0 || scripting_method_get_argument_count(method) != 2)
                continue;
            ScriptingClassPtr parameter = scripting_type_get_class_or_element_class(scripting_method_get_nth_argumenttype(method, 1));
            if (parameter != nullptr && std::strstr(scripting_class_get_name(parameter), "Action`2") != nullptr)
                authenticate = method;
        }
        if (authenticate == nullptr)
            Finish(7, "no Authenticate with a (success, error) callback");
        PelmarObject* platform = pelmar_object_new(reinterpret_cast<PelmarClass*>(klass));
        PelmarObject* callback =
            reinterpret_cast<PelmarObject*>(pelmar::ActionRef<bool, PelmarString*>::FromFunctionPointer(&OnAuthenticate).Get());
        // The handles are taken before the call and freed after the service has finished, so both
        // objects are held for the whole asynchronous request.
        const uint32_t pinned[] = {pelmar_gchandle_new(platform, 1), pelmar_gchandle_new(callback, 1)};
        void* args[] = {nullptr, callback};
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(reinterpret_cast<PelmarMethod*>(authenticate), platform, args, &exception);
        if (exception != nullptr)
            Finish(8, "the request raised");
        if (s_Calls != 0)
            Finish(9, "answered before the service did");

        // The display link turns frames; the service answers from its own
        // thread meanwhile, and the module's entry delivers on this one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Two clocks run here: the deadline is 20 real seconds, while each turn moves the run
        // loop's clock by 1/60, so 60 turns make one simulated second. The short sleep leaves the
        // service's thread time to answer.
        while (s_Calls == 0 && std::chrono::steady_clock::now() < end)
        {
            now += 1.0 / 60.0;
            uikit::RunLoop::Main().RunOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Catches a timeout (0 calls), a repeated answer (2 or more) and an answer reporting
        // failure.
        if (s_Calls != 1 || !s_Success)
            Finish(10, "the answer did not reach the script callback");
        if (s_Thread != std::this_thread::get_id())
            Finish(11, "the script callback ran off the main thread");

        // Waiting comes first, so no completion is still pending when the service is uninstalled
        // and the handles are freed.
        kit.WaitForCompletions();
        gameservices::SetGameServices(nullptr);
        GameCenter::ResetForNewGameServices();
        for (uint32_t handle : pinned)
            pelmar_gchandle_free(handle);
        controller->applicationWillTerminate();
        fs::remove_all(application, error);
        Finish(0, "ok");
    }

    TEST(HostLayerGameCenterTest, AScriptAuthenticationIsAnsweredOnTheMainThreadThroughThePlayerLoop)
    {
        // Set before EXPECT_EXIT, which reads the style when it launches the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(RunGameCenterInTheProduct(), ::testing::ExitedWithCode(0), "game center run: ok");
    }
} // namespace
} // namespace HostLayerGameCenterTestsFile
