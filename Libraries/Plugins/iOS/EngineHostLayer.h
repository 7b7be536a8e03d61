#pragma once
// What the makeup engine needs of the engine's host layer and of the
// message queue, gathered in one place so that a host (or a test) can
// supply them.
//
// The engine's host layer (its application controller: launching, the
// lifecycle events, the rendering view) is a separate floor of the
// library. RozaZiRadide reaches it only through ZeltoAppControllerInterface
// and the two start-up functions of HostServices. A build without that
// floor leaves them empty: the engine then logs that it cannot start the
// host layer, and commands still queue their messages. This build has the
// floor (DefaultHostServices).
//
// Threads: SetHostServices on the main thread, before the engine is
// created; the services are read on the threads the engine's methods run on.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin
{
// The engine's application controller, as the makeup engine drives it.
class ZeltoAppControllerInterface
{
public:
    virtual ~ZeltoAppControllerInterface() = default;

    // Starts the engine without graphics, chooses the rendering API and
    // creates the view.
    virtual void applicationDidFinishLaunchingWithOptions() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationDidEnterBackground() = 0;
    // The view the engine renders into; null until it exists.
    virtual void* zeltoView() = 0;
};

struct HostServices
{
    // Queues a host message (target object, method, text); ZeltoSendMessage
    // by default. Any thread.
    void (*sendMessage)(const char* objectName, const char* methodName, const char* text) = nullptr;
    // Initialises the host layer and the engine runtime with the process's
    // arguments (only the first is passed). Empty: no host layer.
    std::function<void(int argumentCount, char** arguments)> initialize;
    // A new application controller. Empty: no host layer.
    std::function<std::shared_ptr<ZeltoAppControllerInterface>()> createAppController;
    // The application's main bundle folder, which holds "Data/Raw".
    std::function<std::string()> mainBundlePath;
};

// The services of this build: ZeltoSendMessage, the bundle folder of the
// host platform layer, and the host layer (Classes): ZeltoInitialize and a
// new ZeltoAppController (none while one exists or when the engine runtime
// did not start).
HostServices DefaultHostServices();
// The services in use; DefaultHostServices() until set.
const HostServices& GetHostServices();
// Replaces the services; an empty sendMessage or mainBundlePath is taken
// from the defaults.
void SetHostServices(HostServices services);
} // namespace tavrin
