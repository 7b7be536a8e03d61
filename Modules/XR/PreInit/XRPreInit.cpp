/*
 * Carries set-up answers from an optional plug-in library to the engine's graphics start-up.
 * Building the singleton registers a hook; when graphics initialisation invokes it, Initialize
 * publishes the registration table and then opens the library named at boot. The library's entry
 * point comes back through the thunk to ImplRegisterPreInitProvider, which stores a copy of the
 * provider. The query methods read that copy under the same mutex, and each falls back to a fixed
 * answer when its own function pointer is null, so a provider may fill in just some of them.
 */
#include "Modules/XR/PreInit/XRPreInit.h"

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Plugins.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <cstring>

namespace
{
    RuntimeStatic<XRPreInit> s_XRPreInit(kMemVR, 16, "XR", "XRPreInit", 0);

    void ThunkRegisterPreInitProvider(const ZeltoXRPreInitProvider* provider)
    {
        if (provider != nullptr)
            XRPreInit::Get().ImplRegisterPreInitProvider(*provider);
    }
    const IZeltoXRPreInitInterface s_PreInitInterface = {&ThunkRegisterPreInitProvider};

    void beforeInitializeEngineGraphicsRegistrator()
    {
        XRPreInit::Get().Initialize();
    }

    // A plain file name: no separator, no parent reference, not empty.
    bool IsPlainLibraryName(const char* name)
    {
        // The name must not be null here; Initialize returns before this on a null option value.
        // The ".." test matches anywhere, so "my..lib" is refused as well as "../lib".
        return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
               std::strstr(name, "..") == nullptr;
    }

    // Writes an empty string and counts its terminator: capacity 64 with a buffer gives count 1,
    // while capacity 0 or a null buffer gives count 0 and leaves the buffer alone.
    bool EmptyExtensions(unsigned capacity, unsigned* count, char* buffer)
    {
        if (capacity != 0 && buffer != nullptr)
        {
            buffer[0] = '\0';
            if (count != nullptr)
                *count = 1;
        }
        else if (count != nullptr)
        {
            *count = 0;
        }
        return true;
    }
}

XRPreInit::XRPreInit()
{
    CallbackArray& hook = GlobalCallbacks::Get().gfxDeviceInitializing;
    if (!hook.IsRegistered(&beforeInitializeEngineGraphicsRegistrator))
        hook.Register(&beforeInitializeEngineGraphicsRegistrator);
    SetIXRPreInit(this);
}

XRPreInit::~XRPreInit()
{
    // Withdraw the object from the engine core and the hook list before the library closes. A hook
    // left registered would reach for the singleton again through Get().
    SetIXRPreInit(nullptr);
    GlobalCallbacks::Get().gfxDeviceInitializing.Unregister(&beforeInitializeEngineGraphicsRegistrator);
    UnloadLibrary();
}

void XRPreInit::UnloadLibrary()
{
    {
        // The provider's functions live in the library: forget them first.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Provider = ZeltoXRPreInitProvider{};
    }
    UnloadPluginExecutable(m_Library);
    m_Library = nullptr;
}

XRPreInit& XRPreInit::Get()
{
    return *s_XRPreInit.EnsureInitialized();
}

XRPreInit* XRPreInit::GetIfInitialized()
{
    return s_XRPreInit.GetIfInitialized();
}

void XRPreInit::Initialize()
{
    // The table goes into the registry before the library opens, because the library's entry point
    // receives that registry and needs the table to register its provider.
    if (IZeltoInterfaces* interfaces = GetZeltoInterfaces())
        interfaces->RegisterInterfaceSplit(kZeltoXRPreInitInterfaceHigh, kZeltoXRPreInitInterfaceLow,
                                           reinterpret_cast<IZeltoInterface*>(const_cast<IZeltoXRPreInitInterface*>(&s_PreInitInterface)));
    const BootConfig::Data& config = BootConfig::GetGlobalConfig();
    if (!config.HasKey(kXRPreInitLibraryBootOption))
        return;
    const char* name = config.GetValue(kXRPreInitLibraryBootOption);
    // A second graphics initialisation registers the table again but stops here while a library is
    // still open.
    if (name == nullptr || m_Library != nullptr)
        return;
    LoadPreInitLibrary(name);
}

void XRPreInit::LoadPreInitLibrary(const char* name)
{
    if (!IsPlainLibraryName(name))
    {
        ErrorStringMsg("XR: pre-initialisation library '%s' refused: it must be a plain file name in the plug-in folder", name);
        return;
    }
    const core::string path = FindPluginExecutable(core::string(name));
    if (path.empty())
    {
        ErrorStringMsg("XR: pre-initialisation library '%s' not found in the plug-in folder", name);
        return;
    }
    void* library = LoadPluginExecutable(path, true);  // logs its own failure
    if (library == nullptr)
        return;
    XRSDKPreInitFunction entry = reinterpret_cast<XRSDKPreInitFunction>(LoadPluginFunction(library, kXRPreInitEntryPoint));
    if (entry == nullptr)
    {
        ErrorStringMsg("XR: pre-initialisation library '%s' has no entry point %s; not used", name, kXRPreInitEntryPoint);
        // m_Library is not set yet, so UnloadLibrary would not know this handle; it has to be
        // closed here.
        UnloadPluginExecutable(library);
        return;
    }
    // Keep the handle before running library code. m_Mutex must not be held across the entry call:
    // a provider registering from inside it takes that mutex, which is not recursive.
    m_Library = library;
    entry(GetZeltoInterfaces());
}

void XRPreInit::ImplRegisterPreInitProvider(const ZeltoXRPreInitProvider& provider)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Provider = provider;
}

bool XRPreInit::GetPreInitFlags(unsigned long long* flags) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The provider function runs with the lock held, so UnloadLibrary, which needs the lock to
    // clear the provider, cannot close the library in the middle of a query.
    if (m_Provider.GetPreInitFlags != nullptr)
        return m_Provider.GetPreInitFlags(m_Provider.userData, flags);
    if (flags != nullptr)
        *flags = 0;
    return true;
}

bool XRPreInit::GetGraphicsAdapterId(ZeltoXRPreInitRenderer renderer, unsigned long long rendererData,
                                     unsigned long long* adapterId) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Provider.GetGraphicsAdapterId != nullptr)
        return m_Provider.GetGraphicsAdapterId(m_Provider.userData, renderer, rendererData, adapterId);
    if (adapterId != nullptr)
        *adapterId = 0;
    return false;
}

bool XRPreInit::GetVulkanInstanceExtensions(unsigned capacity, unsigned* count, char* buffer) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Provider.GetVulkanInstanceExtensions != nullptr)
        return m_Provider.GetVulkanInstanceExtensions(m_Provider.userData, capacity, count, buffer);
    return EmptyExtensions(capacity, count, buffer);
}

bool XRPreInit::GetVulkanDeviceExtensions(unsigned capacity, unsigned* count, char* buffer) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Provider.GetVulkanDeviceExtensions != nullptr)
        return m_Provider.GetVulkanDeviceExtensions(m_Provider.userData, capacity, count, buffer);
    return EmptyExtensions(capacity, count, buffer);
}
