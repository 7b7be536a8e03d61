#pragma once
// LightmapSettingsManager: keeps every loaded scene's lightmap settings and
// render settings by scene handle and merges what additively loaded scenes
// bring into the settings in force (those in manager slot 22): lightmaps,
// realtime-GI scene mappings and light probes, renumbering the lightmap
// indices of the affected renderers so they still name the right maps.
// On unload the scene's share is removed and the renderers that stay are
// shifted back; when the active scene changes, the new one takes over the
// merged lightmaps and mapping.
//
// Ownership: the maps point at objects their scenes own. The manager is
// created at runtime start-up, which also hooks it to the scene events
// (after a loaded scene awoke, scene unloaded, active scene changed), and
// is destroyed at clean-up.
//
// Threads: main thread only. Failures: a lightmaps-mode mismatch on an
// additive load is a warning (the mode in force stays); nothing else here
// reports. A frame with nothing loading or unloading costs nothing.
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Utilities/dynamic_array.h"

class AwakeFromLoadQueue;
class LightmapSettings;
class LightProbes;
class Object;
class Renderer;
class ZeltoScene;
struct GISettings;
enum SceneLoadingMode : int;

class LightmapSettingsManager
{
public:
    LightmapSettingsManager();

    // Stores each non-null pointer under the handle (replacing an entry).
    void AddSceneSettings(int sceneHandle, LightmapSettings* lightmapSettings, Object* renderSettings);
    void RemoveSceneSettings(int sceneHandle);
    LightmapSettings* GetSceneLightmapSettings(int sceneHandle) const;
    Object* GetSceneRenderSettings(int sceneHandle) const;
    // The probes of that scene's lightmap settings, or null.
    LightProbes* GetLightProbes(int sceneHandle) const;

    static LightmapSettings& GetMergedLightmapSettings();
    static LightmapSettings* GetMergedLightmapSettingsPtr();

    // The scene event handlers.
    static void SceneLoadedAfterAwake(int sceneHandle, AwakeFromLoadQueue& queue, SceneLoadingMode mode);
    static void DidUnloadScene(int sceneHandle);
    static void DidChangeActiveScene(ZeltoScene* previous, ZeltoScene* next);
    static void WipeSettings();

    size_t GetSceneCount() const { return m_LightmapSettings.size(); }

private:
    core::hash_map<int, Object*> m_RenderSettings;
    core::hash_map<int, LightmapSettings*> m_LightmapSettings;
};

// Renumbers the static and dynamic lightmap indices of the renderers; the
// no-lightmap markers 0xFFFE and 0xFFFF never move, and two zero offsets
// change nothing.
void OffsetLightmapIndices(const dynamic_array<Renderer*>& renderers, const RemapLightmapIndex& remapStatic,
                           const RemapLightmapIndex& remapDynamic);

// Runtime start-up and clean-up call these (a second Initialize does
// nothing); they create the manager and hook it to the scene events.
void InitializeLightmapSettingsManager();
void CleanupLightmapSettingsManager();
LightmapSettingsManager* GetLightmapSettingsManagerPtr();
LightmapSettingsManager& GetLightmapSettingsManager();

// The GI settings in force, for writing (the shared record is unshared
// first, every call). Expects lightmap settings in force.
GISettings& GetGISettings();
