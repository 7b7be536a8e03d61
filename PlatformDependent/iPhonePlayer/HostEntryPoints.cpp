#include "PlatformDependent/iPhonePlayer/HostEntryPoints.h"

#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"
#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/PlayerStartup.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

namespace
{
    enum class Stage
    {
        kNotStarted,
        kRuntime,
        kEngine,
        kGraphics,
        kRunning,
        kCleanedUp,
    };

    struct HostEntryState
    {
        ZeltoHostCallbacks host = {};
        Stage stage = Stage::kNotStarted;
        bool firstSceneLoaded = false;
        bool graphicsStarted = false;
        bool inputStarted = false;
    };
    HostEntryState& State()
    {
        static HostEntryState s_State;
        return s_State;
    }

    // The player's console line for a failed step, then the step's result.
    int Fail(const char* what, int result)
    {
        printf_console("   %s\n", what);
        return result;
    }

    void PostNotification(const char* name)
    {
        const ZeltoHostCallbacks& host = State().host;
        if (host.postNotification != nullptr)
            host.postNotification(host.userData, name);
    }
}

const char* ZeltoStartupResultName(int result)
{
    switch (result)
    {
        case kZeltoStartupOK: return "ok";
        case kZeltoStartupBadArgument: return "bad argument";
        case kZeltoStartupOutOfOrder: return "called out of order";
        case kZeltoStartupScriptingFailed: return "Pelmar initialization failed";
        case kZeltoStartupEngineFailed: return "engine initialization failed";
        case kZeltoStartupGraphicsDeviceFailed: return "gfx device intialization failed";
        case kZeltoStartupGraphicsFailed: return "gfx intialization failed";
        default: return "unknown result";
    }
}

extern "C" void ZeltoSetHostCallbacks(const ZeltoHostCallbacks* callbacks)
{
    State().host = callbacks != nullptr ? *callbacks : ZeltoHostCallbacks{};
}

extern "C" int ZeltoInitRuntime(int argc, const char* const* argv)
{
    HostEntryState& state = State();
    if (state.stage != Stage::kNotStarted)
        return kZeltoStartupOutOfOrder;
    if (argc < 0 || (argc > 0 && argv == nullptr))
    {
        ErrorString("ZeltoInitRuntime: no argument vector for a non-zero argument count");
        return kZeltoStartupBadArgument;
    }
    printf_console("Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'\n", "main", "1.0.0", "Release",
                   "pelmar");

    // Everything after the program's own path overrides the file.
    const char* const* options = argc >= 2 ? argv + 1 : nullptr;
    const int optionCount = argc >= 2 ? argc - 1 : 0;
    const char* bundle = state.host.dataBundleDir != nullptr ? state.host.dataBundleDir(state.host.userData) : nullptr;
    if (bundle == nullptr || !BootConfig::InitFromFileFormatted(options, optionCount, "%s/%s/%s", bundle, "Data", "boot.config"))
    {
        WarningString("no boot config - using default values");
        BootConfig::Init(options, optionCount);
    }
    SetupArgv(argc, argv);
    ParseGfxDeviceArgs();
    RuntimeInitialize();
    state.stage = Stage::kRuntime;
    return kZeltoStartupOK;
}

extern "C" int ZeltoInitApplicationNoGraphics(const char* applicationPath)
{
    HostEntryState& state = State();
    if (state.stage != Stage::kRuntime)
        return kZeltoStartupOutOfOrder;
    if (applicationPath == nullptr || applicationPath[0] == '\0')
    {
        ErrorString("ZeltoInitApplicationNoGraphics: no application path");
        return kZeltoStartupBadArgument;
    }
    const core::string applicationContents(applicationPath);
    const core::string dataFolder = AppendPathName(applicationContents, "Data");
    // What a failed step started stays started; ZeltoCleanup takes it down.
    state.stage = Stage::kEngine;
    if (!PlayerInitScripting(dataFolder))
        return kZeltoStartupScriptingFailed;
    if (!PlayerInitEngineNoGraphics(dataFolder, applicationContents))
        return Fail("engine initialization failed", kZeltoStartupEngineFailed);
    state.stage = Stage::kGraphics;
    return kZeltoStartupOK;
}

extern "C" int ZeltoInitApplicationGraphics()
{
    HostEntryState& state = State();
    if (state.stage != Stage::kGraphics || state.graphicsStarted)
        return kZeltoStartupOutOfOrder;
    if (GetGfxDevice() == nullptr && InitializeGfxDevice() == nullptr)
        return Fail("gfx device intialization failed", kZeltoStartupGraphicsDeviceFailed);
    state.graphicsStarted = true;
    if (!InitializeEngineGraphics())
    {
        printf_console("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return Fail("gfx intialization failed", kZeltoStartupGraphicsFailed);
    }
    InputInit();
    state.inputStarted = true;
    return kZeltoStartupOK;
}

extern "C" int ZeltoLoadApplication()
{
    HostEntryState& state = State();
    if (state.stage != Stage::kGraphics)
        return kZeltoStartupOutOfOrder;
    // Script code learns the host's displays before the first scene's
    // scripts wake; later changes arrive through the displays-updated event.
    PushDisplayCacheToScripts(false);
    // This build shows no splash sequence: the first scene loads at once
    // and the first frame already runs the whole player loop.
    PlayerLoadFirstScene(false);
    state.firstSceneLoaded = true;
    state.stage = Stage::kRunning;
    if (GfxDevice* device = GetGfxDevice())
        device->BeginFrameStats();
    return kZeltoStartupOK;
}

extern "C" void ZeltoPlayerLoop()
{
    ZeltoPlayerLoopImpl(false);
}

extern "C" void ZeltoPlayerLoopImpl(bool batchMode)
{
    HostEntryState& state = State();
    if (state.stage != Stage::kRunning)
        return;
    SetIsBatchmode(batchMode);
    if (batchMode)
        SetNeedToPerformRendering(false);
    if (state.firstSceneLoaded)
        PlayerLoop();

    bool quit = false, unload = false;
    GetPlayerQuitRequests(quit, unload);
    if (quit)
    {
        ZeltoCleanup();
        PostNotification("kZeltoDidQuit");
        ZeltoRequestQuit();
        return;
    }
    if (unload)
    {
        ZeltoPause(1);
        SetPlayerQuitRequests(false, false);
        PostNotification("kZeltoDidUnload");
    }
}

extern "C" void ZeltoCleanup()
{
    HostEntryState& state = State();
    if (state.stage == Stage::kNotStarted || state.stage == Stage::kCleanedUp)
        return;
    if (state.stage != Stage::kRuntime)
    {
        PlayerCleanup(true);
        if (state.inputStarted)
            InputShutdown();
        if (state.graphicsStarted)
            DestroyGfxDevice();
    }
    RuntimeCleanup();
    state.stage = Stage::kCleanedUp;
    state.firstSceneLoaded = false;
    state.graphicsStarted = false;
    state.inputStarted = false;
}

extern "C" void ZeltoRequestQuit()
{
    const ZeltoHostCallbacks& host = State().host;
    if (host.requestQuit == nullptr)
    {
        printf_console("ZeltoRequestQuit: the host installed no quit handler; the engine is cleaned up and stays down\n");
        return;
    }
    host.requestQuit(host.userData);
}

extern "C" int ZeltoIsRunning()
{
    const Stage stage = State().stage;
    return stage != Stage::kNotStarted && stage != Stage::kCleanedUp ? 1 : 0;
}
