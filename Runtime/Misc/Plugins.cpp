#include "Runtime/Misc/Plugins.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace
{
    typedef std::vector<ZeltoPluginEntry, LabelledStlAllocator<ZeltoPluginEntry, kMemManagerId>> EntryVector;

    struct Registry
    {
        Mutex mutex;
        EntryVector entries;
        Mutex folderMutex;
        std::string folder;
    };
    Registry& GetRegistry()
    {
        // Never destroyed: the render marker may run on the render thread
        // while statics are torn down.
        static Registry* registry = ZELTO_NEW(Registry, kMemManager)();
        return *registry;
    }

    bool IsPlainName(const core::string& name)
    {
        if (name.empty() || name == "." || name == "..")
            return false;
        for (char c : name)
            if (c == '/' || c == '\0')
                return false;
        return true;
    }

    std::string Canonical(const std::string& path)
    {
        char resolved[PATH_MAX];
        return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
    }

    void InstallMarkerHandler(void*) { GfxDevice::SetCustomMarkerHandler(&PluginsRenderMarker); }
    void RemoveMarkerHandler(void*) { GfxDevice::SetCustomMarkerHandler(nullptr); }
    RegisterRuntimeInitializeAndCleanup s_MarkerHandlerRegistrar(InstallMarkerHandler, RemoveMarkerHandler, 0);
}

void SetPluginFolder(const core::string& folder)
{
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.folderMutex);
    registry.folder.assign(folder.c_str(), folder.size());
}

core::string GetPluginFolder()
{
    Registry& registry = GetRegistry();
    {
        Mutex::AutoLock lock(registry.folderMutex);
        if (!registry.folder.empty())
            return core::string(registry.folder.c_str());
    }
    return AppendPathName(GetApplicationPath(), "Frameworks");
}

core::string FindPluginExecutable(const core::string& name)
{
    if (!IsPlainName(name))
        return core::string();
    // A plug-in is a file of the operating system (the loader reads it), not
    // an entry of a mounted archive: asked of the system directly.
    const core::string path = AppendPathNameExtension(AppendPathName(GetPluginFolder(), name), "bundle");
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? path : core::string();
}

void* LoadPluginExecutable(const core::string& path, bool logErrors)
{
    const std::string folder = Canonical(GetPluginFolder().c_str());
    const std::string file = path.empty() ? std::string() : Canonical(path.c_str());
    if (folder.empty() || file.empty() || file.size() <= folder.size() + 1 || file.compare(0, folder.size(), folder) != 0 ||
        file[folder.size()] != '/')
    {
        if (logErrors)
            WarningStringMsg("Plugins: Couldn't open %s, error: %s", path.c_str(), "not a library inside the plug-in folder");
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW);
    if (handle == nullptr && logErrors)
    {
        const char* error = dlerror();
        WarningStringMsg("Plugins: Couldn't open %s, error: %s", path.c_str(), error != nullptr ? error : "unknown");
    }
    return handle;
}

void* LoadPluginFunction(void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle, name);
}

void UnloadPluginExecutable(void* handle)
{
    if (handle != nullptr)
        dlclose(handle);
}

void PluginsAddEntry(const ZeltoPluginEntry& entry)
{
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    registry.entries.push_back(entry);
}

void PluginsClearEntries()
{
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    EntryVector().swap(registry.entries);
}

int PluginsGetCount()
{
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    return int(registry.entries.size());
}

void PluginsSetGraphicsDevice(void* device, int renderer, ZeltoGfxDeviceEventType event)
{
    if (event == kZeltoGfxDeviceEventInitialize)
        SetZeltoGraphicsRenderer(renderer);
    GlobalCallbacks::Get().gfxDeviceEvent.Invoke(event);
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    for (const ZeltoPluginEntry& entry : registry.entries)
        if (entry.setGraphicsDevice != nullptr)
            entry.setGraphicsDevice(device, renderer, int(event));
}

void PluginsRenderMarker(int eventId)
{
    if (!IsGfxDevice())
        return;
    GfxDevice* device = GetRealGfxDevice();
    if (device == nullptr)
        return;
    Registry& registry = GetRegistry();
    Mutex::AutoLock lock(registry.mutex);
    for (const ZeltoPluginEntry& entry : registry.entries)
        if (entry.renderEvent != nullptr)
        {
            device->BeforePluginRender();
            entry.renderEvent(eventId);
            device->AfterPluginRender();
        }
}

int GetAudioEffectDefinitions(int index, ZeltoAudioEffectDefinition*** definitions)
{
    int (*function)(ZeltoAudioEffectDefinition***) = nullptr;
    {
        Registry& registry = GetRegistry();
        Mutex::AutoLock lock(registry.mutex);
        if (index >= 0 && size_t(index) < registry.entries.size())
            function = registry.entries[size_t(index)].getAudioEffectDefinitions;
    }
    return function != nullptr ? function(definitions) : 0;
}

void PluginsInitializePreloadedPlugins()
{
}
