// A pre-initialisation library as a provider would ship it: it exports the
// entry, finds the pre-initialisation table in the registry it is handed
// and registers a provider whose answers the tests recognise. It links
// nothing of the engine.
#include "Modules/XR/PreInit/XRPreInit.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

namespace
{
    int s_Calls = 0;

    bool Flags(void*, unsigned long long* flags)
    {
        *flags = 0x5A5Aull;
        return true;
    }
    bool Adapter(void*, ZeltoXRPreInitRenderer renderer, unsigned long long data, unsigned long long* adapter)
    {
        *adapter = static_cast<unsigned long long>(renderer) * 1000 + data;
        return true;
    }
}

extern "C" __attribute__((visibility("default"))) void XRSDKPreInit(IZeltoInterfaces* interfaces)
{
    ++s_Calls;
    if (interfaces == nullptr)
        return;
    auto* table = reinterpret_cast<IZeltoXRPreInitInterface*>(
        interfaces->GetInterfaceSplit(kZeltoXRPreInitInterfaceHigh, kZeltoXRPreInitInterfaceLow));
    if (table == nullptr)
        return;
    const ZeltoXRPreInitProvider provider = {nullptr, &Flags, &Adapter, nullptr, nullptr};
    table->RegisterPreInitProvider(&provider);
}

extern "C" __attribute__((visibility("default"))) int TestXRPreInitCalls()
{
    return s_Calls;
}
