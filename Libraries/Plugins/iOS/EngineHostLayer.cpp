/*
 * Keeps one process-wide set of host services and builds its default from the real host layer.
 * Start-up and controller creation are wrapped as callables, and a small adapter puts the concrete
 * controller behind the interface the makeup engine uses. Replacing the set fills in the two
 * services that commands and file lookup rely on, while the host layer's own two may stay empty.
 */
#include "Libraries/Plugins/iOS/EngineHostLayer.h"

#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/Foundation/HostFolders.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"

namespace tavrin
{
namespace
{
    HostServices& Current()
    {
        // Allocated once on first use and never deleted, so the services stay usable while other
        // static objects are destroyed at process exit.
        static HostServices* services = new HostServices(DefaultHostServices());
        return *services;
    }

    // The host layer's application controller as the makeup engine drives
    // it. The view is the controller's ZeltoView (a uikit::View).
    class HostLayerAppController final : public ZeltoAppControllerInterface
    {
    public:
        // Shares ownership, so the concrete controller lives at least as long as this adapter.
        explicit HostLayerAppController(std::shared_ptr<ZeltoAppController> controller) : m_Controller(std::move(controller)) {}
        void applicationDidFinishLaunchingWithOptions() override { m_Controller->applicationDidFinishLaunchingWithOptions(); }
        void applicationDidBecomeActive() override { m_Controller->applicationDidBecomeActive(); }
        void applicationWillResignActive() override { m_Controller->applicationWillResignActive(); }
        void applicationWillEnterForeground() override { m_Controller->applicationWillEnterForeground(); }
        void applicationDidEnterBackground() override { m_Controller->applicationDidEnterBackground(); }
        // Hands out a raw pointer without ownership; it is valid only while the view is kept alive
        // elsewhere.
        void* zeltoView() override { return m_Controller->zeltoView().get(); }

    private:
        std::shared_ptr<ZeltoAppController> m_Controller;
    };
} // namespace

HostServices DefaultHostServices()
{
    HostServices services;
    services.sendMessage = &ZeltoSendMessage;
    // The host layer: its start-up (the engine runtime among it) and its one
    // application controller, which refuses a second engine in the process.
    services.initialize = [](int argumentCount, char** arguments) { ZeltoInitialize(argumentCount, arguments); };
    services.createAppController = []() -> std::shared_ptr<ZeltoAppControllerInterface> {
        std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
        // Passes the refusal on as null; an adapter around a null controller would crash at its
        // first forwarded call.
        if (controller == nullptr)
            return nullptr;
        return std::make_shared<HostLayerAppController>(std::move(controller));
    };
    services.mainBundlePath = [] {
        const char* folder = ZeltoDataBundleDir();
        // Building a std::string from a null pointer is undefined, so a missing folder becomes an
        // empty path.
        return std::string(folder != nullptr ? folder : "");
    };
    return services;
}

const HostServices& GetHostServices()
{
    return Current();
}

void SetHostServices(HostServices services)
{
    const HostServices defaults = DefaultHostServices();
    if (services.sendMessage == nullptr)
        services.sendMessage = defaults.sendMessage;
    if (!services.mainBundlePath)
        services.mainBundlePath = defaults.mainBundlePath;
    // Overwrites the stored object in place, so a reference obtained earlier from GetHostServices
    // sees the new services too.
    Current() = std::move(services);
}
} // namespace tavrin
