#include "Libraries/Plugins/iOS/EngineHostLayer.h"

#include "Platform/Foundation/HostFolders.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"

namespace tavrin
{
namespace
{
    HostServices& Current()
    {
        static HostServices* services = new HostServices(DefaultHostServices());
        return *services;
    }
} // namespace

HostServices DefaultHostServices()
{
    HostServices services;
    services.sendMessage = &ZeltoSendMessage;
    services.mainBundlePath = [] {
        const char* folder = ZeltoDataBundleDir();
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
    Current() = std::move(services);
}
} // namespace tavrin
