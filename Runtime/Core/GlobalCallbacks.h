#pragma once
// The engine's process-wide event arrays. Each member is a fixed array of
// listeners for one engine event; the record is constant-initialised, so any
// static may register before or during load.
#include <cstdint>
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Logging/LogAssert.h"

// Types of the subsystems that raise or receive the events; only referred to
// here. The enums keep an int base wherever they are defined.
enum AssemblyLoadFailure : int;
enum SceneLoadingMode : int;
enum LightType : int;
enum ZeltoGfxDeviceEventType : int;
class AwakeFromLoadQueue;
class GameObject;
class ZeltoScene;
class GarbageCollectorThreadState;
class MonoScriptCache;
class Camera;
class BaseRenderer;
struct IndexList;
struct RendererCullData;
struct RendererCullingCallbackProperties;
struct LocalLightCullingParameters;
class CullResults;
struct ActiveLights;

struct GlobalCallbacks
{
    enum { kRendererTypeCount = 17 };

    constexpr GlobalCallbacks() = default;
    GlobalCallbacks(const GlobalCallbacks&) = delete;
    GlobalCallbacks& operator=(const GlobalCallbacks&) = delete;

    CallbackArray reserved0;  // 0: kept so every member stays at its position
    CallbackArray timeReset; // 1
    CallbackArray1<AssemblyLoadFailure> scriptDomainReloaded; // 2
    CallbackArray1<int> sceneUnloaded; // 3
    CallbackArray reserved4;  // 4: kept so every member stays at its position
    CallbackArray gameSceneUnloaded; // 5
    CallbackArray preloadThreadStarted; // 6
    CallbackArray3<int, AwakeFromLoadQueue&, SceneLoadingMode> sceneAwakeCompleted; // 7
    CallbackArray reserved8;  // 8: kept so every member stays at its position
    CallbackArray reserved9;  // 9: kept so every member stays at its position
    CallbackArray2<GameObject&, ZeltoScene*> gameObjectChangedScene; // 10
    CallbackArray reserved11;  // 11: kept so every member stays at its position
    CallbackArray1<int> splashScreenStateChanged; // 12
    CallbackArray1<GarbageCollectorThreadState&> garbageCollectSharedAssets; // 13
    CallbackArray1<MonoScriptCache*> scriptCacheCreated; // 14
    CallbackArray afterLoadCleanup; // 15
    CallbackArray reserved16;  // 16: kept so every member stays at its position
    CallbackArray reserved17;  // 17: kept so every member stays at its position
    CallbackArray engineInitializedNoGraphics; // 18
    CallbackArray gfxDeviceInitializing; // 19
    CallbackArray engineGraphicsInitialized; // 20
    CallbackArray playerGraphicsInitialized; // 21
    CallbackArray graphicsCapsInitialized; // 22
    CallbackArray reserved23;  // 23: kept so every member stays at its position
    CallbackArray beforeCleanupAllObjects; // 24
    CallbackArray sceneObjectsDestroyed; // 25
    CallbackArray afterCleanupAllObjects; // 26
    CallbackArray reserved27;  // 27: kept so every member stays at its position
    // 28: just before the script domain reloads; whatever holds script
    // objects or methods (job reflection data, cached delegates) drops them.
    CallbackArray beforeScriptDomainReload; // 28
    CallbackArray reserved29;  // 29: kept so every member stays at its position
    CallbackArray reserved30;  // 30: kept so every member stays at its position
    CallbackArray scriptManagerLoaded; // 31
    CallbackArray reserved32;  // 32: kept so every member stays at its position
    CallbackArray reserved33;  // 33: kept so every member stays at its position
    CallbackArray reserved34;  // 34: kept so every member stays at its position
    CallbackArray reserved35;  // 35: kept so every member stays at its position
    CallbackArray reserved36;  // 36: kept so every member stays at its position
    CallbackArray1<bool> playerPaused; // 37
    CallbackArray reserved38;  // 38: kept so every member stays at its position
    CallbackArray lowMemory; // 39
    CallbackArray playerCleanup; // 40
    CallbackArray enteringPlayMode; // 41: play mode is about to start
    CallbackArray reserved42;  // 42: kept so every member stays at its position
    CallbackArray reserved43;  // 43: kept so every member stays at its position
    CallbackArray reserved44;  // 44: kept so every member stays at its position
    CallbackArray reserved45;  // 45: kept so every member stays at its position
    CallbackArray firstSceneLoading; // 46
    CallbackArray1<const Camera&> cameraCustomRender; // 47
    CallbackArray1<Camera*> cameraStandaloneRender; // 48
    CallbackArray2<IndexList*, RendererCullData*> sceneCullingResults; // 49
    // 50-66: one array per renderer type, indexed by the renderer's type number.
    CallbackArray3<BaseRenderer**, uint64_t, const RendererCullingCallbackProperties&> rendererCullingCallbacks[kRendererTypeCount];
    CallbackArray3<const DebugStringToFileData&, LogType, bool> logMessage; // 67
    CallbackArray2<ZeltoScene*, ZeltoScene*> activeSceneChanged; // 68
    CallbackArray2<ZeltoScene*, ZeltoScene*> scenesMerged; // 69
    CallbackArray5<const LocalLightCullingParameters&, const CullResults&, ActiveLights&, int&, LightType> customLightsCulling; // 70
    CallbackArray lightProbesUpdated; // 71
    CallbackArray1<bool> sceneLoadIntegrated; // 72
    CallbackArray reserved73;  // 73: kept so every member stays at its position
    CallbackArray1<ZeltoGfxDeviceEventType> gfxDeviceEvent; // 74
    // 75: the global managers (settings included) are loaded and checked;
    // the runtime-initialise-on-load methods of start-up run here.
    CallbackArray globalManagersLoaded; // 75

    static GlobalCallbacks& Get();
};
