/*
 * Drives the player's life for a native host: runtime, engine without graphics, graphics, first
 * scene, frames and clean-up. A single static state records the stage reached, and each start step
 * checks it and refuses to run out of order. A failed step leaves what it started in place, and
 * the state's flags tell ZeltoCleanup how much to take down. Until the first scene is active,
 * frames move its load along behind the splash instead of running the full player loop. Quit and
 * unload requests are handled at the end of each running frame.
 */
#include "PlatformDependent/iPhonePlayer/HostEntryPoints.h"

#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"
#include "PlatformDependent/iPhonePlayer/HostDisplayInterface.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"
#include "PlatformDependent/iPhonePlayer/PlayerStartup.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SplashScreen.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/VirtualFileSystem/AssetCatalog/AssetCatalogFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

namespace
{
    // kEngine covers the engine start in progress or failed; no later start step accepts it, which
    // leaves ZeltoCleanup as the way on. kGraphics means the engine is up, and it holds both
    // before and after the graphics step, so graphicsStarted tells those two apart.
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
        // Chooses the kind of frame: true runs the full player loop, false keeps the splash on
        // screen while the scene loads.
        bool firstSceneLoaded = false;
        bool graphicsStarted = false;
        bool inputStarted = false;
        // The asset-catalog handler mounted under "res:"; null when not.
        AssetCatalogFileSystemHandler* resourceHandler = nullptr;
        // The first scene loading behind the splash sequence (one
        // reference held); null otherwise.
        AsyncOperation* pendingFirstScene = nullptr;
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

    void MountResourceHandler(HostEntryState& state)
    {
        FileSystem* fileSystem = GetFileSystem();
        if (fileSystem == nullptr || state.resourceHandler != nullptr)
            return;
        // This state owns the handler. If the file system refuses the mount, it is deleted and the
        // pointer cleared, so a non-null pointer means mounted and a later call may try again.
        state.resourceHandler = ZELTO_NEW(AssetCatalogFileSystemHandler, kMemFile)("res:");
        if (!fileSystem->MountHandler(state.resourceHandler))
        {
            ZELTO_DELETE(state.resourceHandler, kMemFile);
            state.resourceHandler = nullptr;
        }
    }

    void UnmountResourceHandler(HostEntryState& state)
    {
        if (state.resourceHandler == nullptr)
            return;
        // The file system has to let go of the handler before it is deleted, or it would be left
        // holding a dangling pointer.
        if (FileSystem* fileSystem = GetFileSystem())
            fileSystem->UnmountHandler(state.resourceHandler);
        ZELTO_DELETE(state.resourceHandler, kMemFile);
        state.resourceHandler = nullptr;
    }

    // The orientations the player settings allow, and the one they start in
    // (automatic rotation is requested as such).
    void RequestStartOrientation()
    {
        ScreenManager* screen = GetScreenManagerPtr();
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        if (screen == nullptr || settings == nullptr)
            return;
        screen->EnableOrientationsFromPlayerSettings();
        if (settings->defaultScreenOrientation == PlayerSettings::kAutoRotation)
            screen->RequestOrientation(kAutoRotation);
        else
            screen->RequestConcreteOrientationFromPlayerSettings(settings->defaultScreenOrientation);
    }

    // Empty when the device can run this project, else why not.
    core::string GPUUnsupportedReason()
    {
        // No device gives an empty reason, which the caller takes as supported.
        GfxDevice* device = GetUncheckedRealGfxDevice();
        if (device == nullptr)
            return core::string();
        GPUSupportFacts facts;
        facts.renderer = device->GetRenderer();
        facts.activeColorSpace = GetActiveColorSpace();
        facts.sRGBReadWrite = GetGraphicsCaps().hasSRGBWrite;
        // For OpenGL ES the device's own capability replaces the general one. The cast relies on
        // the renderer check in the line above.
        if (IsGfxRendererOpenGLES(device->GetRenderer()))
            facts.sRGBReadWrite = static_cast<GfxDeviceGLES*>(device)->GetGlesCaps().engine.hasSRGBReadWrite;
        return CheckGPUSupported(facts);
    }

    void DropPendingFirstScene(HostEntryState& state)
    {
        if (state.pendingFirstScene == nullptr)
            return;
        // Gives back the one reference and clears the pointer, so a second call does nothing.
        state.pendingFirstScene->Release();
        state.pendingFirstScene = nullptr;
    }
}

// The results are string literals, so the caller must not free them.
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
    // The table is copied, so the caller's struct may go away after the call, but what userData
    // points to must outlive the callbacks' use. Null removes all callbacks.
    State().host = callbacks != nullptr ? *callbacks : ZeltoHostCallbacks{};
}

extern "C" int ZeltoInitRuntime(int argc, const char* const* argv)
{
    HostEntryState& state = State();
    if (state.stage != Stage::kNotStarted)
        return kZeltoStartupOutOfOrder;
    // A count of 0 with a null vector is accepted; a null vector is refused when the count
    // promises entries.
    if (argc < 0 || (argc > 0 && argv == nullptr))
    {
        ErrorString("ZeltoInitRuntime: no argument vector for a non-zero argument count");
        return kZeltoStartupBadArgument;
    }
    printf_console("Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'\n", "main", "1.0.0", "Release",
                   "pelmar");

    // Everything after the program's own path overrides the file.
    const char* const* options = argc >= 2 ? argv + 1 : nullptr;
    // With argc 3 the options start at argv[1] and number 2; with argc 1 or 0 there are none and
    // the pointer is null.
    const int optionCount = argc >= 2 ? argc - 1 : 0;
    const char* bundle = state.host.dataBundleDir != nullptr ? state.host.dataBundleDir(state.host.userData) : nullptr;
    // A bundle of "/x" makes this read "/x/Data/boot.config". Without a bundle directory the file
    // is not tried, and the options alone set up the configuration in the fallback.
    if (bundle == nullptr || !BootConfig::InitFromFileFormatted(options, optionCount, "%s/%s/%s", bundle, "Data", "boot.config"))
    {
        WarningString("no boot config - using default values");
        BootConfig::Init(options, optionCount);
    }
    SetupArgv(argc, argv);
    ParseGfxDeviceArgs();
    // The host layer's sensors ask the player settings how often to read
    // the accelerometer (0, never, until settings are loaded). A service a
    // test installed stays.
    PlayerPlatformServices services = SetPlayerPlatformServices(PlayerPlatformServices());
    if (services.accelerometerFrequency == nullptr)
        services.accelerometerFrequency = [] {
            const PlayerSettings* settings = GetPlayerSettingsPtr();
            return settings != nullptr ? int(settings->accelerometerFrequency) : 0;
        };
    // The call above swapped in an empty set to get at the current one, so the set has to be put
    // back even when nothing was added to it.
    SetPlayerPlatformServices(services);
    RuntimeInitialize();
    // The refusals above return before this point, so after a bad argument the host can call again
    // with a corrected one.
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
    MountResourceHandler(state);
    if (!PlayerInitEngineNoGraphics(dataFolder, applicationContents))
        return Fail("engine initialization failed", kZeltoStartupEngineFailed);
    RequestStartOrientation();
    state.stage = Stage::kGraphics;
    return kZeltoStartupOK;
}

extern "C" int ZeltoInitApplicationGraphics()
{
    HostEntryState& state = State();
    // The stage does not change on success, so the flag is what rejects a second call. A failed
    // device creation leaves the flag false, and the host may try again.
    if (state.stage != Stage::kGraphics || state.graphicsStarted)
        return kZeltoStartupOutOfOrder;
    if (GetGfxDevice() == nullptr && InitializeGfxDevice() == nullptr)
        return Fail("gfx device intialization failed", kZeltoStartupGraphicsDeviceFailed);
    // Set as soon as a device exists, ahead of the steps that can still fail, so that ZeltoCleanup
    // destroys the device after those failures too.
    state.graphicsStarted = true;
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->GetBlitTexture();
    if (!InitializeEngineGraphics())
    {
        printf_console("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return Fail("gfx intialization failed", kZeltoStartupGraphicsFailed);
    }
    if (const core::string reason = GPUUnsupportedReason(); !reason.empty())
    {
        printf_console("PlayerInitEngineGraphics: GPU not supported; %s\n", reason.c_str());
        return Fail("gfx intialization failed", kZeltoStartupGraphicsFailed);
    }
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing player settings count as the old input manager being in use, so the sensors start
    // then as well.
    if ((settings == nullptr || !settings->disableOldInputManagerSupport) && state.host.startMotionSensors != nullptr)
        state.host.startMotionSensors(state.host.userData);
    InputInit();
    // Reached after the support check has passed; it keeps ZeltoCleanup from shutting down input
    // that was not started.
    state.inputStarted = true;
    return kZeltoStartupOK;
}

extern "C" int ZeltoLoadApplication()
{
    HostEntryState& state = State();
    // The graphics step is not required here: the stage is already kGraphics once the engine is
    // up, and the missing device is dealt with below.
    if (state.stage != Stage::kGraphics)
        return kZeltoStartupOutOfOrder;
    ZeltoUpdateScriptingDisplayListFromCache();
    // Without a graphics device nothing would show the splash nor move it
    // on: such a host gets its first scene at once.
    if (!GetShouldShowSplashScreen() || GetGfxDevice() == nullptr)
    {
        // The first frame already runs the whole player loop.
        PlayerLoadFirstScene(false);
        state.firstSceneLoaded = true;
    }
    else if (LoadSceneOperation* operation = PlayerLoadFirstScene(true))
    {
        // The scene loads behind the splash and activates once it fades.
        operation->SetAllowSceneActivation(false);
        state.pendingFirstScene = operation;
    }
    else
        state.firstSceneLoaded = true;
    // From here on either firstSceneLoaded is true or pendingFirstScene is set; the frame code
    // depends on that.
    state.stage = Stage::kRunning;
    if (GfxDevice* device = GetGfxDevice())
        device->BeginFrameStats();
    return kZeltoStartupOK;
}

extern "C" void ZeltoPlayerLoop()
{
    ZeltoPlayerLoopImpl(false);
}

// Runs one frame in one of three forms: the full loop once the first scene is in, a splash frame
// while the fade is still running, or the hand-over in between. Outside kRunning it does nothing,
// so a host may keep calling it after the engine has quit.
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
    else if (IsSplashScreenFadeComplete())
    {
        // Dereferenced without a null check because a running player whose first scene is not
        // loaded has its operation stored by ZeltoLoadApplication.
        AsyncOperation& pending = *state.pendingFirstScene;
        // Activation is allowed once, on the first frame after the fade; later frames find it set
        // and just wait. The splash stays paused until the scene is done.
        if (!pending.GetAllowSceneActivation())
        {
            pending.SetAllowSceneActivation(true);
            SetSplashScreenStatePaused(true);
        }
        // PlayerLoop does not run yet, so the load is moved on from here. It may finish within
        // this same call, and then the first full frame follows at once.
        GetPreloadManager()->UpdatePreloading();
        if (pending.IsDone())
        {
            // The reference may have been the last one, so pending must not be touched after this.
            DropPendingFirstScene(state);
            state.firstSceneLoaded = true;
            SetSplashScreenStatePaused(false);
            PlayerLoop();
        }
        else
            PlayerRender(true);
    }
    else
    {
        // The scene keeps loading during the splash, but without permission to activate, it waits
        // for the fade.
        GetPreloadManager()->UpdatePreloading();
        PlayerRender(true);
    }

    bool quit = false, unload = false;
    // Read after the frame, so a request made during it is handled in the same call.
    GetPlayerQuitRequests(quit, unload);
    // Quit is tested first and returns, so it wins when both are requested. The host's callbacks
    // survive ZeltoCleanup, which is why the notification and the quit request can follow it.
    if (quit)
    {
        ZeltoCleanup();
        PostNotification("kZeltoDidQuit");
        ZeltoRequestQuit();
        return;
    }
    if (unload)
    {
        // Unloading empties the scenes and pauses, but the stage stays kRunning and the engine
        // stays up. The requests are cleared because they would otherwise trigger another unload
        // on the next frame.
        ZeltoResetSceneManager();
        ZeltoPause(1);
        SetPlayerQuitRequests(false, false);
        PostNotification("kZeltoDidUnload");
    }
}

// Works from any stage a start step stopped in, taking down what the flags say was started, and
// does nothing before the start or when repeated. kCleanedUp is final: ZeltoInitRuntime accepts
// kNotStarted alone, so the engine cannot be started again in this process.
extern "C" void ZeltoCleanup()
{
    HostEntryState& state = State();
    if (state.stage == Stage::kNotStarted || state.stage == Stage::kCleanedUp)
        return;
    UnmountResourceHandler(state);
    // At kRuntime no player step has begun, so there is just the handler check above and the
    // runtime to take down.
    if (state.stage != Stage::kRuntime)
    {
        // The first scene's load goes with the preload manager.
        DropPendingFirstScene(state);
        PlayerCleanup(true);
        if (state.inputStarted)
            InputShutdown();
        if (state.graphicsStarted)
        {
            // Engine surfaces over the host's buffers go before the device.
            if (state.host.destroyRenderSurfaces != nullptr)
                state.host.destroyRenderSurfaces(state.host.userData);
            DestroyGfxDevice();
        }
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
    // Without a handler the call logs and returns, and the process goes on.
    if (host.requestQuit == nullptr)
    {
        printf_console("ZeltoRequestQuit: the host installed no quit handler; the engine is cleaned up and stays down\n");
        return;
    }
    host.requestQuit(host.userData);
}

extern "C" int ZeltoIsRunning()
{
    // Also 1 after a failed start step, since the runtime is up and ZeltoCleanup still has work to
    // do.
    const Stage stage = State().stage;
    return stage != Stage::kNotStarted && stage != Stage::kCleanedUp ? 1 : 0;
}
