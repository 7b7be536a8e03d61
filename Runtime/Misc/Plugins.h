#pragma once
// Native plug-ins: finding, opening and binding their libraries, and the
// registry that fans engine events out to registered plug-ins (graphics
// device life-cycle events, render events from command buffers, audio
// effect definitions).
//
// Plug-ins open only from the configured plug-in folder: by default
// "<application path>/Frameworks", or the folder a host or test sets. A name
// (which may come from a data file) is a plain file name; FindPluginExecutable
// gives "<folder>/<name>.bundle" when that file exists and nothing
// otherwise, and LoadPluginExecutable refuses any path that does not lie
// inside the folder once links are resolved. A bare name is never handed to
// the loader's own search.
//
// The registry lock is held while plug-in functions run from
// PluginsSetGraphicsDevice and PluginsRenderMarker: a plug-in must not call
// these operations back from them.
//
// Threads: the registry operations from any thread (one mutex); the render
// marker runs on the thread that executes device commands. Finding and
// opening on any thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

struct ZeltoAudioEffectDefinition;
class GfxDevice;

struct ZeltoPluginEntry
{
    void (*setGraphicsDevice)(void* device, int renderer, int eventType) = nullptr;
    void (*renderEvent)(int eventId) = nullptr;
    int (*getAudioEffectDefinitions)(ZeltoAudioEffectDefinition*** definitions) = nullptr;
};

// The folder plug-ins open from; an empty path restores the default.
void SetPluginFolder(const core::string& folder);
core::string GetPluginFolder();

// "<plug-in folder>/<name>.bundle" when it names an existing file (not a
// folder); empty for any other name (empty, with a "/", "." or "..") or when
// nothing is there.
core::string FindPluginExecutable(const core::string& name);
// Opens the library (immediate binding). Null for a path outside the plug-in
// folder, and when the loader fails; with logErrors each is warned about
// ("Plugins: Couldn't open %s, error: %s").
void* LoadPluginExecutable(const core::string& path, bool logErrors);
// The symbol's address, or null (also for a null handle or name).
void* LoadPluginFunction(void* handle, const char* name);
// Closes a library opened by LoadPluginExecutable (null is ignored).
void UnloadPluginExecutable(void* handle);

// Adds an entry to the registry (how a host registers a plug-in it opened).
void PluginsAddEntry(const ZeltoPluginEntry& entry);
// Empties the registry.
void PluginsClearEntries();
int PluginsGetCount();

// Remembers the renderer on an initialize event, invokes the engine's
// device-event callbacks, then every entry's device-event function.
void PluginsSetGraphicsDevice(void* device, int renderer, ZeltoGfxDeviceEventType event);
// Each entry's render-event function, bracketed by the real device's
// before/after plug-in render; nothing without a device.
void PluginsRenderMarker(int eventId);
// Entry `index`'s audio effect definitions: its count, or 0 for an index out
// of range or an entry without the function.
int GetAudioEffectDefinitions(int index, ZeltoAudioEffectDefinition*** definitions);
// Nothing to do on this platform.
void PluginsInitializePreloadedPlugins();
