// tavrin-test-host <application folder> [--frames N] [--graphics [--no-device]] [--splash] [--unload] [--report]
//                  [--events] [--targets] [--reflection-probe]
// A host without a display, driving the engine through its C entry points
// only, in the host's order: ZeltoInitRuntime, ZeltoInitApplicationNoGraphics
// (the engine's data folder is "<application folder>/Data"),
// ZeltoInitApplicationGraphics when --graphics is given (on the OpenGL ES
// device over a surfaceless context; --no-device offers no device),
// ZeltoLoadApplication, then per frame ZeltoInputProcess and ZeltoPlayerLoop.
// After N frames (default 3) it asks to quit the way the scripts do (the
// player's quit request) and runs one more frame, in which the engine cleans
// itself up, posts "kZeltoDidQuit" and calls this host's quit handler.
//
// --splash shows the splash sequence (the player settings' switch, turned on
// before the load) on a clock that moves 0.25 s per frame; --unload asks to
// unload after the frames, prints whether the player is paused, resumes it
// with ZeltoPause(0) and runs a frame before the quit. Each frame line
// gives the script events counted so far. --report prints, once the
// application is loaded, what the start-up assembled: the filled slots of the
// player loop ("loop slots filled: 0 2 7 ..."), whether three built-in
// resources load ("builtin Internal-ErrorShader.shader 1"), which render
// manager services are installed ("render manager hooks ..."), and whether
// a call scheduled to wait for the first scene's load ran
// ("after-load delayed calls 1"). --events prints each script event as it
// is recorded ("event <text>"). --targets prints, after each frame, the
// centre pixel of each quadrant of every camera's render texture, cameras
// in the order the engine lists them ("target First frame 1 tl 000000 tr
// 00ff00 bl 000000 br 000000", RGB in hex; "target First frame 1 not read"
// when the read-back fails). --reflection-probe adds, once the application is
// loaded, a realtime reflection probe that refreshes every frame, and prints
// after the frames whether a refresh was presented and the frame of the
// last one ("reflection probe presented 1 last frame 3"), with whether the
// reflection probes' frame reached the script-side reflection system
// ("reflection system 1").
//
// Each host-visible event is printed on its own line ("result
// ZeltoInitApplicationNoGraphics 4 engine initialization failed",
// "notification kZeltoDidQuit", "host quit handler"). Exit status: 0 after a
// clean quit, 10 + the start-up result when a step failed (the host then
// calls ZeltoCleanup itself), 2 on bad arguments, 3 when the engine did not
// quit through the handler.
#include "PlatformDependent/iPhonePlayer/HostEntryPoints.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/ReflectionProbes/ScriptableRuntimeReflectionSystem.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SplashScreen.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
    struct Host
    {
        std::string bundle;
        int quitCalls = 0;
        bool sawDidQuit = false;
    };

    // The demo scripts' event log: counted, so a run shows the scripts ran.
    int s_ScriptEvents = 0;
    bool s_PrintEvents = false;
    void RecordEvent(ScriptingBackendNativeStringPtrOpaque* text)
    {
        ++s_ScriptEvents;
        if (s_PrintEvents)
            std::printf("event %s\n", text != nullptr ? scripting_cpp_string_for(Marshalling::ToString(text)).c_str() : "(null)");
    }

    const char* DataBundleDir(void* userData) { return static_cast<Host*>(userData)->bundle.c_str(); }

    void PostNotification(void* userData, const char* name)
    {
        std::printf("notification %s\n", name);
        if (std::strcmp(name, "kZeltoDidQuit") == 0)
            static_cast<Host*>(userData)->sawDidQuit = true;
    }

    void RequestQuit(void* userData)
    {
        Host& host = *static_cast<Host*>(userData);
        ++host.quitCalls;
        std::printf("host quit handler (engine running: %d, kZeltoDidQuit posted before: %d)\n", ZeltoIsRunning(),
                    host.sawDidQuit ? 1 : 0);
    }

    bool Step(const char* name, int result)
    {
        std::printf("result %s %d %s\n", name, result, ZeltoStartupResultName(result));
        return result == kZeltoStartupOK;
    }

    int Usage(const char* program)
    {
        std::fprintf(stderr, "usage: %s <application folder> [--frames N] [--graphics [--no-device]] [--splash] [--unload] [--report] [--events] [--targets] [--reflection-probe]\n",
                     program);
        return 2;
    }

    GfxDevice* MakeGLESDevice(GfxDeviceRenderer renderer)
    {
        return CreateGLESGfxDevice(renderer);
    }

    // The splash sequence's clock: a quarter second per frame.
    double s_SplashClock = 0.0;
    double SplashClock() { return s_SplashClock; }

    void ShowSplashOnHostClock()
    {
        if (PlayerSettings* settings = GetPlayerSettingsPtr())
            settings->GetSplashScreen().SetShowZeltoSplashScreen(true);
        SplashScreenServices services = SetSplashScreenServices(SplashScreenServices());
        services.now = &SplashClock;
        SetSplashScreenServices(services);
    }
}

namespace
{
    // A call waiting for the first scene's load (mode "after scene load").
    int s_AfterLoadCalls = 0;
    DelayedCallManager::CallObjectState CountAfterLoadCall(Object*, void*)
    {
        ++s_AfterLoadCalls;
        return DelayedCallManager::kCallObjectDone;
    }
    void ScheduleAfterLoadCall()
    {
        auto* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager));
        if (delayed != nullptr && GetPlayerSettingsPtr() != nullptr)
            delayed->CallDelayed(&CountAfterLoadCall, GetPlayerSettingsPtr(), 0.0f, nullptr, 0.0f, nullptr, DelayedCallManager::kAfterSceneLoad);
    }

    void ReportStartedEngine()
    {
        std::printf("after-load delayed calls %d\n", s_AfterLoadCalls);
        std::string filled;
        for (int entry = 0; entry < int(PlayerLoopEntry::kCount); ++entry)
            if (GetPlayerLoopEntryCallback(entry) != nullptr)
                filled += " " + std::to_string(entry);
        std::printf("loop slots filled:%s\n", filled.c_str());
        BuiltinResourceManager& builtins = GetBuiltinResourceManager();
        const struct
        {
            const Zelto::Type* type;
            const char* name;
        } resources[] = {{TypeOf<Shader>(), "Internal-ErrorShader.shader"}, {TypeOf<Shader>(), "Internal-Clear.shader"}, {TypeOf<Mesh>(), "Cube.fbx"}};
        for (const auto& resource : resources)
            std::printf("builtin %s %d\n", resource.name, builtins.GetResource(resource.type, resource.name) != nullptr ? 1 : 0);
        const RenderManagerHooks& hooks = RenderManager::GetHooks();
        std::printf("render manager hooks begin %d apply %d update %d endjobs %d\n", hooks.beginCameraRender != nullptr ? 1 : 0,
                    hooks.applyPendingAddRemoveNodes != nullptr ? 1 : 0, hooks.updateAllRenderers != nullptr ? 1 : 0,
                    hooks.endGraphicsJobs != nullptr ? 1 : 0);
        std::printf("reflection probes manager %d update hook %d\n", GetReflectionProbes() != nullptr ? 1 : 0,
                    hooks.updateReflectionProbes != nullptr ? 1 : 0);
    }

    // A realtime probe in the first scene, refreshed every frame, all faces
    // at once.
    ReflectionProbe* AddRealtimeProbe()
    {
        GameObject* gameObject = CreateGameObject("Test Reflection Probe", "Transform", nullptr);
        ReflectionProbe* probe = gameObject != nullptr ? static_cast<ReflectionProbe*>(AddComponent(*gameObject, "ReflectionProbe")) : nullptr;
        if (probe == nullptr)
            return nullptr;
        probe->SetEnabled(false);
        probe->m_Mode = ReflectionProbe::kRealtime;
        probe->m_RefreshMode = ReflectionProbe::kEveryFrame;
        probe->m_TimeSlicingMode = ReflectionProbe::kAllFacesAtOnce;
        probe->m_Resolution = 16;
        probe->m_HDR = false;
        probe->SetEnabled(true);
        return probe;
    }
}

namespace
{
    // The centre pixel of each quadrant of every camera's render texture,
    // read back from the device after the frame.
    void PrintCameraTargets(int frame)
    {
        dynamic_array<Object*> cameras(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Camera>(), cameras, true);
        for (Object* object : cameras)
        {
            Camera& camera = static_cast<Camera&>(*object);
            RenderTexture* target = camera.GetTargetTexture();
            if (target == nullptr || !IsGfxDevice())
                continue;
            const int width = target->GetDataWidth(), height = target->GetDataHeight();
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
            ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
            const bool read = RenderTexture::SetActive(target) && GetGfxDevice()->ReadbackImage(image, 0, 0, width, height, 0, 0);
            RenderTexture::SetActive(nullptr);
            std::string line = std::string("target ") + camera.GetName() + " frame " + std::to_string(frame);
            if (!read)
            {
                std::printf("%s not read\n", line.c_str());
                continue;
            }
            // Rows bottom-up: the top quadrants are at three quarters height.
            const struct
            {
                const char* name;
                int x, y;
            } quadrants[] = {{"tl", width / 4, height * 3 / 4}, {"tr", width * 3 / 4, height * 3 / 4}, {"bl", width / 4, height / 4}, {"br", width * 3 / 4, height / 4}};
            for (const auto& q : quadrants)
            {
                const uint8_t* p = &pixels[(size_t(q.y) * size_t(width) + size_t(q.x)) * 4];
                char hex[8];
                std::snprintf(hex, sizeof(hex), "%02x%02x%02x", p[0], p[1], p[2]);
                line += std::string(" ") + q.name + " " + hex;
            }
            std::printf("%s\n", line.c_str());
        }
    }
}

int main(int argc, char** argv)
{
    Host host;
    int frames = 3;
    bool graphics = false, device = true, splash = false, unload = false, report = false, targets = false, reflectionProbe = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 10000)
                return Usage(argv[0]);
            frames = int(value);
        }
        else if (std::strcmp(argv[i], "--graphics") == 0)
            graphics = true;
        else if (std::strcmp(argv[i], "--no-device") == 0)
            device = false;
        else if (std::strcmp(argv[i], "--splash") == 0)
            splash = true;
        else if (std::strcmp(argv[i], "--unload") == 0)
            unload = true;
        else if (std::strcmp(argv[i], "--report") == 0)
            report = true;
        else if (std::strcmp(argv[i], "--events") == 0)
            s_PrintEvents = true;
        else if (std::strcmp(argv[i], "--targets") == 0)
            targets = true;
        else if (std::strcmp(argv[i], "--reflection-probe") == 0)
            reflectionProbe = true;
        else if (host.bundle.empty() && argv[i][0] != '-')
            host.bundle = argv[i];
        else
            return Usage(argv[0]);
    }
    if (host.bundle.empty())
        return Usage(argv[0]);
    if (char* absolute = realpath(host.bundle.c_str(), nullptr))
    {
        host.bundle = absolute;
        std::free(absolute);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const ZeltoHostCallbacks callbacks = {&DataBundleDir, &PostNotification, &RequestQuit, &host};
    ZeltoSetHostCallbacks(&callbacks);

    if (graphics && device)
        SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeGLESDevice);

    // As the host does: the program path only.
    const char* const hostArguments[] = {argv[0]};
    int failed = kZeltoStartupOK;
    if (!Step("ZeltoInitRuntime", failed = ZeltoInitRuntime(1, hostArguments)) ||
        (scripting_add_internal_call("Tavrin.Demo.EventLog::Record", reinterpret_cast<const void*>(&RecordEvent)), false) ||
        !Step("ZeltoInitApplicationNoGraphics", failed = ZeltoInitApplicationNoGraphics(host.bundle.c_str())) ||
        (graphics && !Step("ZeltoInitApplicationGraphics", failed = ZeltoInitApplicationGraphics())) ||
        (splash && (ShowSplashOnHostClock(), false)) || (report && (ScheduleAfterLoadCall(), false)) ||
        !Step("ZeltoLoadApplication", failed = ZeltoLoadApplication()))
    {
        ZeltoCleanup();
        std::printf("cleaned up after a failed start (engine running: %d)\n", ZeltoIsRunning());
        ZeltoSetHostCallbacks(nullptr);
        return 10 + failed;
    }
    if (report)
        ReportStartedEngine();
    const PPtr<ReflectionProbe> probe(reflectionProbe ? AddRealtimeProbe() : nullptr);

    for (int frame = 1; frame <= frames; ++frame)
    {
        ZeltoInputProcess();
        ZeltoPlayerLoop();
        s_SplashClock += 0.25;
        // The first scene loads on its own thread behind the splash: give it
        // a display interval's time.
        if (splash)
            usleep(16000);
        std::printf("frame %d\n", frame);
        if (targets)
            PrintCameraTargets(frame);
        std::printf("frame %d script events %d\n", frame, s_ScriptEvents);
    }
    if (reflectionProbe)
    {
        const ReflectionProbe* added = probe;
        if (added == nullptr)
            std::printf("reflection probe missing\n");
        else
            std::printf("reflection probe presented %d last frame %d\n", added->m_TextureValid ? 1 : 0, added->m_LastRenderedFrame);
        std::printf("reflection system %d\n", GetScriptableRuntimeReflectionSystem().HasWrapper() ? 1 : 0);
    }
    if (unload)
    {
        std::printf("scripts ask to unload\n");
        SetPlayerQuitRequests(false, true);
        ZeltoInputProcess();
        ZeltoPlayerLoop();
        std::printf("paused %d\n", ZeltoIsPaused());
        ZeltoPause(0);
        ZeltoInputProcess();
        ZeltoPlayerLoop();
        std::printf("resumed, paused %d\n", ZeltoIsPaused());
    }
    std::printf("scripts ask to quit\n");
    SetPlayerQuitRequests(true, false);
    ZeltoInputProcess();
    ZeltoPlayerLoop();
    const bool quitCleanly = host.quitCalls == 1 && ZeltoIsRunning() == 0;
    // A frame after the quit does nothing.
    ZeltoPlayerLoop();
    ZeltoCleanup();
    ZeltoSetHostCallbacks(nullptr);
    std::printf("script events %d\n", s_ScriptEvents);
    std::printf("%s\n", quitCleanly ? "quit cleanly" : "the engine did not quit through the host's handler");
    return quitCleanly ? 0 : 3;
}
