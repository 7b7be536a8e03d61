#pragma once
// The runtime scene manager: the list of scenes, the active scene, the
// scenes whose load has not completed and the "DontDestroyOnLoad" scene.
// It starts scene loads (a LoadSceneOperation run by the preload manager),
// completes them when the operation integrates, unloads and merges scenes,
// and reports scene events to the global callbacks and the script side.
//
// Ownership: the scene list holds one reference on each listed scene, the
// waiting-for-loading list one on each scene still loading, and each load
// operation one on its scene. The DontDestroyOnLoad scene belongs to the
// manager and is never listed. Scenes own no objects (see ZeltoScene.h).
//
// Threads: main thread only. Scene references may be released on the
// loading thread (they are atomic).
//
// Failures: unloading the last loaded scene is refused with a warning;
// unloading a scene that is loading, unloading or not listed is refused
// silently; GetScene of an unknown handle is null. Resetting the manager
// while a load is under way cancels the load first: the loading thread stops
// before the scene's lists are touched again and the operation completes
// without activating the scene, which is gone.
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/SceneManager/ZeltoScene.h"

#include <cstdint>

class AwakeFromLoadQueue;
class GameObject;
class LoadSceneOperation;

enum SceneLoadingMode : int
{
    // Replaces the loaded scenes.
    kSceneLoadingSingle = 0,
    kSceneLoadingAdditive = 1,
    // The first scene of the build (start-up).
    kSceneLoadingFirstScene = 2,
    // Additive, without the scene post-processing.
    kSceneLoadingAdditiveWithoutPostProcessing = 5,
};

// Local physics mode 0 is the only one: it creates no physics scene.
enum LocalPhysicsMode : int
{
    kLocalPhysicsNone = 0,
};

struct InternalLoadSceneParameters
{
    SceneLoadingMode loadingMode = kSceneLoadingSingle;
    LocalPhysicsMode localPhysicsMode = kLocalPhysicsNone;
    bool mustCompleteNextFrame = false;
};

struct CreateSceneParameters
{
    LocalPhysicsMode localPhysicsMode = kLocalPhysicsNone;
};

enum UnloadSceneOptions : int
{
    kUnloadSceneNone = 0,
    // Also destroys the objects of the scene file outside its hierarchy.
    kUnloadAllEmbeddedSceneObjects = 1,
};

// What a timing listener receives once per completed scene load.
struct SceneLoadTiming
{
    int32_t buildIndex;
    float performMs;
    float integrateMainThreadMs;
    float timeSlicedMs;
    float totalMs;
};

// What the scene manager calls in other subsystems. A null member means
// "not available": nothing is called. The defaults destroy hierarchies with
// the high-level destruction of game objects and collect unused assets
// through the preload manager (script references followed); the script-side
// events and the level-was-loaded message have no default.
struct SceneManagerHooks
{
    // Destroys a game object with its hierarchy and components; null falls
    // back to the high-level destruction, so scene objects never outlive
    // their scene.
    void (*destroyGameObjectHierarchy)(GameObject& root);
    // Queues an unused-asset collection after a single-scene load.
    void (*queueUnloadUnusedAssets)();
    // Collects unused assets at once (full reset); waits for every queued
    // load.
    void (*unloadUnusedAssetsImmediate)();
    // The script side's scene events; a scene is passed as its handle.
    void (*sceneLoaded)(int32_t handle, SceneLoadingMode mode);
    void (*sceneUnloaded)(int32_t handle);
    void (*activeSceneChanged)(int32_t oldHandle, int32_t newHandle);
    // Sends a message with an int argument to every object.
    void (*sendLevelWasLoaded)(int buildIndex);
};
// Copies the hooks; null restores the defaults.
void SetSceneManagerHooks(const SceneManagerHooks* hooks);
const SceneManagerHooks& GetSceneManagerHooks();

// Scene events the global callback record has no list for.
struct SceneCallbacks
{
    CallbackArray3<int, AwakeFromLoadQueue&, SceneLoadingMode> sceneLoadedBeforeAwake;
    CallbackArray levelWasLoaded;
    CallbackArray1<GameObject&> cullingMaskChanged;
    CallbackArray beforeFirstScene;
};
SceneCallbacks& GetSceneCallbacks();

class RuntimeSceneManager
{
public:
    // Listeners told the build index, the four times and the scene's name
    // once per completed scene load.
    static CallbackArray2<const SceneLoadTiming&, const core::string&> sceneTiming;

    RuntimeSceneManager();
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    // --- loading -------------------------------------------------------------
    // Lists a new scene and queues its load; the caller owns one reference
    // on the returned operation. `outScene` receives the scene.
    LoadSceneOperation* LoadSceneAsync(const core::string& path, const core::string& sceneFilePath,
        const core::string& sharedAssetsPath, const ZeltoGUID& guid, int buildIndex,
        const InternalLoadSceneParameters& parameters, ZeltoScene** outScene);
    // The synchronous form: waits for every queued load; the loaded scene.
    ZeltoScene* LoadScene(const core::string& path, const core::string& sceneFilePath,
        const core::string& sharedAssetsPath, const ZeltoGUID& guid, int buildIndex,
        const InternalLoadSceneParameters& parameters);
    LoadSceneOperation* LoadSceneAsyncInto(ZeltoScene& scene, const core::string& sceneFilePath,
        const InternalLoadSceneParameters& parameters);
    // The first scene of the build: "level0" with "sharedassets0.assets",
    // build index 0, mode 2. Async when a splash is shown (the caller keeps
    // the operation and holds scene activation); else synchronous (null).
    LoadSceneOperation* PlayerLoadFirstScene(const core::string& path, bool splash);

    ZeltoScene* CreateScene(const CreateSceneParameters& parameters);
    // A created scene made active.
    bool PrepareNewBootstrapScene();

    // --- called by the scene-load operation ---------------------------------
    void BeginIntegrateMainThread(ZeltoScene* scene);
    void EndIntegrateMainThread(ZeltoScene* scene, SceneLoadingMode mode);
    void RemoveWaitingForLoadingScene(ZeltoScene* scene);
    // Whether the scene is still in the scene list or waiting for its load.
    bool IsSceneKnown(const ZeltoScene* scene) const;

    // --- unloading -----------------------------------------------------------
    bool CanUnloadScene(ZeltoScene* scene);
    bool UnloadScene(ZeltoScene* scene, UnloadSceneOptions options = kUnloadSceneNone);
    void UnloadSceneInternal(ZeltoScene* scene, UnloadSceneOptions options);
    bool RemoveAndDeleteScene(ZeltoScene* scene);
    // Every scene and every scene game object not marked editor-only.
    void UnloadGameScene();
    void UnloadAllScenesWithoutDestroyingGameObjects(void (*callback)(ZeltoScene&));
    void UnloadAllScenesAndDestroyAllGameObjects();
    // Cancels the queued and running loads, then drops their scenes.
    void ClearAndUnloadWaitingForLoadingScenes();

    // --- queries -------------------------------------------------------------
    bool SetActiveScene(ZeltoScene& scene);
    // The active scene, else the innermost scene being integrated, else null.
    ZeltoScene* GetActiveScene() const;
    virtual ZeltoScene* GetScene(int32_t handle);
    int GetLoadedSceneCount() const;
    void GetLoadedScenes(dynamic_array<ZeltoScene*>& scenes) const;
    int GetSceneCount() const { return int(m_Scenes.size()); }
    ZeltoScene* GetSceneAt(int index) const { return m_Scenes[index]; }
    ZeltoScene& GetDontDestroyOnLoadScene() { return *m_DontDestroyOnLoad; }
    const dynamic_array<ZeltoScene*>& GetWaitingForLoadingScenes() const { return m_WaitingForLoading; }

    void CollectDontDestroyOnLoadObjects(core::hash_set<int32_t>& objects);
    virtual void MergeScenes(ZeltoScene* source, ZeltoScene* destination);

    // Tells the change of scene of a game object; checks the culling masks.
    static void OnGameObjectChangedScene(GameObject& gameObject, ZeltoScene* newScene, ZeltoScene* oldScene);
    static void HandleChangingPhysicsScenes(GameObject& gameObject, ZeltoScene* newScene, ZeltoScene* oldScene);

private:
    static void SceneWasUnloaded(int handle);
    static void ActiveSceneChanged(ZeltoScene* oldScene, ZeltoScene* newScene);
    static void MarkLevelGameManagerDependencies(class GarbageCollectorThreadState& state);

    dynamic_array<ZeltoScene*> m_Scenes;
    dynamic_array<ZeltoScene*> m_WaitingForLoading;
    ZeltoScene* m_ActiveScene;
    dynamic_array<ZeltoScene*> m_IntegratingScenes;
    ZeltoScene* m_DontDestroyOnLoad;
    // Loads queued or running, one reference each, so a reset can cancel
    // them; dropped when they complete.
    dynamic_array<LoadSceneOperation*> m_Loads;

    friend class LoadSceneOperation;
    void ForgetLoad(LoadSceneOperation* operation);
};

// The process-wide manager, created on first use. Main thread.
RuntimeSceneManager& GetSceneManager();
RuntimeSceneManager* GetSceneManagerIfExists();
// Destroys the manager (runtime clean-up, tests).
void ReleaseSceneManager();

// Destroys a game object with its hierarchy (through the installed hook, or
// the manager's own destruction).
void DestroySceneGameObjectHierarchy(GameObject& root);

// Exported for the host: unloads every scene and destroys every scene game
// object, cancelling loads under way first.
extern "C" __attribute__((visibility("default"))) void ZeltoResetSceneManager();
