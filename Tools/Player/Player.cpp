// tavrin-player <data folder> [--frames N]
// Boots the engine from a data folder the way the player does, without
// graphics: the script runtime from "<data folder>/Managed", the global
// managers from "globalgamemanagers" (the script manager opens the listed
// assemblies), the first scene "level0" with its script components, then N
// frames (default 4) of the native player loop on the engine's time manager,
// whose clock this program sets 1/30 s further for each frame (so runs do
// not depend on how busy the machine is). After the second frame it sends
// two host messages through ZeltoSendMessage: "OnHostMessage" to
// "Script Host", and the same to "Script Host/Spinning Anchor", which has no
// receiver for it. Then it shuts the engine down and prints the event log
// the demo scripts recorded, one line per event.
//
// The demo scripts record events through the internal call
// "Tavrin.Demo.EventLog::Record", which this program registers: the log is
// kept here, so events of the shutdown (OnDisable, OnDestroy) are printed
// after the script runtime is gone.
//
// Exit status: 0 when the scripts ran, 1 when start-up failed (the player's
// line is printed), 2 on bad arguments, 3 when the engine started but no
// script recorded an event (missing assembly, unbound scripts).
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "PlatformDependent/iPhonePlayer/PlayerStartup.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string>& EventLog()
    {
        static std::vector<std::string> s_Events;
        return s_Events;
    }

    void RecordEvent(ScriptingBackendNativeStringPtrOpaque* event)
    {
        EventLog().push_back(scripting_cpp_string_for(Marshalling::ToString(event)).c_str());
    }

    void PrintAssemblies()
    {
        const MonoManager* scripts = GetMonoManagerPtr();
        if (scripts == nullptr)
        {
            std::printf("  no script manager in the global managers\n");
            return;
        }
        const dynamic_array<core::string>& names = scripts->GetAssemblyNames();
        for (size_t i = 0; i < names.size(); ++i)
            std::printf("  assembly %s: %s\n", names[i].c_str(),
                        scripts->GetImageFromAssemblyIndex(int(i)) != nullptr ? "loaded" : "not loaded");
    }

    void CountScene(Transform& transform, int& gameObjects, int& scripts, int& bound)
    {
        ++gameObjects;
        GameObject& gameObject = transform.GetGameObject();
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            if (auto* behaviour = dynamic_cast<RediZizudezor*>(&gameObject.GetComponentAtIndex(i)))
            {
                ++scripts;
                bound += behaviour->GetInstance() != nullptr ? 1 : 0;
            }
        for (Transform* child : transform.GetChildren())
            CountScene(*child, gameObjects, scripts, bound);
    }

    void PrintScene()
    {
        ZeltoScene* scene = GetSceneManager().GetActiveScene();
        if (scene == nullptr)
        {
            std::printf("  no active scene\n");
            return;
        }
        dynamic_array<Transform*> roots(kMemTempAlloc);
        scene->GetRoots(roots);
        int gameObjects = 0, scripts = 0, bound = 0;
        for (Transform* root : roots)
            CountScene(*root, gameObjects, scripts, bound);
        std::printf("  scene \"%s\": %zu roots, %d game objects, %d script components (%d bound)\n", scene->GetName().c_str(),
                    roots.size(), gameObjects, scripts, bound);
    }

    // The time manager's clock: the frame's given time.
    double ReadFrameTime(void* userData) { return *static_cast<const double*>(userData); }

    int Usage(const char* program)
    {
        std::fprintf(stderr, "usage: %s <data folder> [--frames N]\n", program);
        return 2;
    }
}

int main(int argc, char** argv)
{
    std::string dataFolder;
    int frames = 4;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > 10000)
                return Usage(argv[0]);
            frames = int(value);
        }
        else if (dataFolder.empty() && argv[i][0] != '-')
            dataFolder = argv[i];
        else
            return Usage(argv[0]);
    }
    if (dataFolder.empty())
        return Usage(argv[0]);
    // The engine's current directory becomes the data folder; a relative
    // path would then name something else.
    if (char* absolute = realpath(dataFolder.c_str(), nullptr))
    {
        dataFolder = absolute;
        std::free(absolute);
    }
    const core::string folder(dataFolder.c_str());
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("start-up from %s\n", dataFolder.c_str());
    // As a host does: the program path only; options come from elsewhere.
    SetupArgv(1, argv);
    RuntimeInitialize();
    scripting_add_internal_call("Tavrin.Demo.EventLog::Record", reinterpret_cast<const void*>(&RecordEvent));

    std::printf("script runtime: %s/Managed\n", dataFolder.c_str());
    if (!PlayerInitScripting(folder))
    {
        PlayerCleanup(true);
        RuntimeCleanup();
        return 1;
    }
    std::printf("engine: global managers from globalgamemanagers\n");
    if (!PlayerInitEngineNoGraphics(folder, DeleteLastPathNameComponent(folder)))
    {
        PlayerCleanup(true);
        RuntimeCleanup();
        return 1;
    }
    PrintAssemblies();

    std::printf("first scene: level0\n");
    PlayerLoadFirstScene(false);
    PrintScene();

    // The global managers brought the time manager; without it the frames
    // would run on a clock stopped at zero.
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
    {
        std::printf("no time manager in the global managers\n");
        PlayerCleanup(true);
        RuntimeCleanup();
        return 1;
    }
    double frameTime = 0.0;
    time->SetTimeSource(&ReadFrameTime, &frameTime);
    for (int frame = 1; frame <= frames; ++frame)
    {
        frameTime = frame / 30.0;
        PlayerLoop();
        std::printf("--- frame %d: frame count %lld, game time %.3f s\n", frame, static_cast<long long>(time->GetFrameCount()),
                    time->GetFrameTime());
        if (frame == 2)
        {
            std::printf("host: ZeltoSendMessage(\"Script Host\", \"OnHostMessage\", \"hello from the host\")\n");
            ZeltoSendMessage("Script Host", "OnHostMessage", "hello from the host");
            std::printf("host: ZeltoSendMessage(\"Script Host/Spinning Anchor\", \"OnHostMessage\", \"anyone?\")\n");
            ZeltoSendMessage("Script Host/Spinning Anchor", "OnHostMessage", "anyone?");
        }
    }
    time->SetTimeSource(nullptr, nullptr);

    std::printf("shutdown\n");
    PlayerCleanup(true);
    RuntimeCleanup();

    std::printf("event log (%zu events):\n", EventLog().size());
    for (size_t i = 0; i < EventLog().size(); ++i)
        std::printf("  %3zu %s\n", i + 1, EventLog()[i].c_str());
    if (EventLog().empty())
    {
        std::printf("no script recorded an event\n");
        return 3;
    }
    return 0;
}
