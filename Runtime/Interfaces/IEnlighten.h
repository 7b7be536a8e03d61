/*
 * A pure virtual interface with no code of its own, so the core can call a realtime GI module
 * without depending on its implementation. The types in the signatures that are passed by
 * reference only need forward declarations here, which keeps their headers out of every file that
 * includes this one. The path, sync and load calls name their scene by an int handle.
 */
#pragma once
// How the rest of the engine reaches realtime global illumination: the
// interface GetIEnlighten returns (null while realtime GI is absent).
// Threads: main thread only.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

class Renderer;
class LightmapSettings;
class EnlightenSceneMapping;
struct ColorRGBAf;
struct ActiveLights;
struct GlobalIlluminationStats
{
};

class IEnlighten
{
public:
    virtual bool FastUpdateEmissive(Renderer& renderer, const ColorRGBAf& color) = 0;
    virtual bool ScheduleMaterialUpdate(int systemIndex) = 0;
    virtual void GetDataPath(int sceneHandle, const LightmapSettings& settings, core::string& path) = 0;
    virtual void SyncRuntimeData(int sceneHandle) = 0;
    virtual void SyncRuntimeDataExplicit(int sceneHandle, const core::string& path, const EnlightenSceneMapping& mapping) = 0;
    virtual bool LoadData(int sceneHandle, const core::string& path, const EnlightenSceneMapping& mapping) = 0;
    virtual void UpdateAllMaterials() = 0;
    virtual void ScheduleEnvironmentUpdate() = 0;
    virtual void BeginLoading() = 0;
    virtual void GetProfilerStats(GlobalIlluminationStats& stats) = 0;
    virtual bool IsConverged() = 0;
    virtual bool GetSynchronousMode() = 0;
    virtual void SetSynchronousMode(bool synchronous) = 0;
    virtual int GetEnvironmentResolution() = 0;
    virtual bool SetEnvironmentData(const dynamic_array<float>& data) = 0;
    virtual int GetScheduledMaterialUpdatesCount() = 0;
    virtual bool GetAsyncMaterialUpdates() = 0;
    virtual void SetAsyncMaterialUpdates(bool async) = 0;
    virtual void AddCustomLights(const ActiveLights& lights) = 0;

protected:
    // Protected and not virtual: code holding an IEnlighten pointer cannot delete it. The module
    // has to be destroyed through its concrete type by whoever made it.
    ~IEnlighten() = default;
};
