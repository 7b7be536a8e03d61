/*
 * Keeps the list of scenes and drives each one from load request to removal. A load lists the
 * scene, records it as waiting and hands an operation to the preload manager; that operation later
 * brackets its main-thread integration with a begin and an end call, which mark the scene loaded
 * and may make it active. Unloading runs the other way: pick another active scene, destroy the
 * roots, announce, drop the level managers, release. Scenes and operations are reference counted,
 * so each list that holds one must release it exactly once. The installed hooks, the global
 * callbacks and a process-wide manager pointer are shared by all of this.
 */
#include "Runtime/SceneManager/SceneManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/UnloadUnusedAssetsOperation.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>

CallbackArray2<const SceneLoadTiming&, const core::string&> RuntimeSceneManager::sceneTiming;

namespace
{
    RuntimeSceneManager* s_SceneManager = nullptr;

    bool Contains(const dynamic_array<ZeltoScene*>& list, const ZeltoScene* scene)
    {
        return std::find(list.begin(), list.end(), scene) != list.end();
    }

    // Removes the first entry of the scene, keeping the order of the rest.
    bool Erase(dynamic_array<ZeltoScene*>& list, const ZeltoScene* scene)
    {
        auto it = std::find(list.begin(), list.end(), scene);
        if (it == list.end())
            return false;
        list.erase(it);
        return true;
    }

    // Walks depth first. A transform with a game object is covered by that object's component
    // loop; one without adds its own ID, so it is not lost. Null children are skipped.
    void CollectHierarchy(Transform& transform, core::hash_set<int32_t>& ids)
    {
        GameObject* gameObject = transform.GetGameObjectPtr();
        if (gameObject != nullptr)
        {
            ids.insert(gameObject->GetInstanceID());
            for (int i = 0; i < gameObject->GetComponentCount(); ++i)
                ids.insert(gameObject->GetComponentAtIndex(i).GetInstanceID());
        }
        else
            ids.insert(transform.GetInstanceID());
        for (Transform* child : transform.GetChildren())
            if (child != nullptr)
                CollectHierarchy(*child, ids);
    }

    void DestroyHierarchyHighLevel(GameObject& root)
    {
        DestroyObjectHighLevel(&root);
    }

    void QueueUnloadUnusedAssets()
    {
        // Nobody here waits for the collection, so the reference returned by the creation is given
        // up at once.
        CreateUnloadUnusedAssetsOperation(true, false)->Release();
    }

    void UnloadUnusedAssetsNow()
    {
        UnloadUnusedAssetsImmediate(true, false);
    }

    SceneManagerHooks DefaultHooks()
    {
        // Value initialisation leaves the members not set below null, which is what the callers
        // test before they call a hook.
        SceneManagerHooks hooks{};
        hooks.destroyGameObjectHierarchy = &DestroyHierarchyHighLevel;
        hooks.queueUnloadUnusedAssets = &QueueUnloadUnusedAssets;
        hooks.unloadUnusedAssetsImmediate = &UnloadUnusedAssetsNow;
        return hooks;
    }

    SceneManagerHooks s_Hooks = DefaultHooks();

    int64_t Ticks()
    {
        return int64_t(Dodozar_Timer_GetHighPrecisionTimerTicks());
    }

    double MillisecondsSince(int64_t start)
    {
        // The factor turns ticks into nanoseconds and the division turns those into milliseconds:
        // with a factor of 1, 2500000 ticks give 2.5.
        return double(Ticks() - start) * Dodozar_Timer_TickToNanosecondsConversionFactor / 1000000.0;
    }
}

void SetSceneManagerHooks(const SceneManagerHooks* hooks)
{
    // The whole record is replaced, not merged with the defaults. A caller that fills in
    // sceneLoaded alone therefore also switches off both unused-asset collections, while hierarchy
    // destruction still works through its fallback.
    s_Hooks = hooks != nullptr ? *hooks : DefaultHooks();
}

const SceneManagerHooks& GetSceneManagerHooks()
{
    return s_Hooks;
}

SceneCallbacks& GetSceneCallbacks()
{
    // Built on the first call, so code that registers during static initialisation finds a
    // constructed record.
    static SceneCallbacks s_Callbacks;
    return s_Callbacks;
}

void DestroySceneGameObjectHierarchy(GameObject& root)
{
    if (s_Hooks.destroyGameObjectHierarchy != nullptr)
        s_Hooks.destroyGameObjectHierarchy(root);
    else
        DestroyHierarchyHighLevel(root);
}

// --- construction -------------------------------------------------------------

RuntimeSceneManager::RuntimeSceneManager()
    : m_Scenes(kMemSceneManager)
    , m_WaitingForLoading(kMemSceneManager)
    , m_ActiveScene(nullptr)
    , m_IntegratingScenes(kMemSceneManager)
    , m_DontDestroyOnLoad(ZELTO_NEW(ZeltoScene, kMemSceneManager)(kMemSceneManager, core::string("DontDestroyOnLoad"),
          core::string(), ZeltoGUID(), -1))
    , m_Loads(kMemSceneManager)
{
    // No load operation ever completes this scene, so its state is set by hand.
    m_DontDestroyOnLoad->SetLoadingState(ZeltoScene::kLoaded);
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.garbageCollectSharedAssets.Register(&MarkLevelGameManagerDependencies);
    callbacks.sceneUnloaded.Register(&SceneWasUnloaded);
    callbacks.activeSceneChanged.Register(&ActiveSceneChanged);
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    // Unregister first, so that no global event reaches these static handlers while the lists are
    // being taken apart.
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.garbageCollectSharedAssets.Unregister(&MarkLevelGameManagerDependencies);
    callbacks.sceneUnloaded.Unregister(&SceneWasUnloaded);
    callbacks.activeSceneChanged.Unregister(&ActiveSceneChanged);
    // A load still queued must not come back to a manager that is gone.
    for (LoadSceneOperation* operation : m_Loads)
    {
        operation->Cancel();
        operation->Release();
    }
    m_Loads.clear();
    for (ZeltoScene* scene : m_WaitingForLoading)
        scene->Release();
    // This gives up the list's references without unloading: no roots are destroyed and no unload
    // event is sent. A scene that also has another holder lives on until that holder releases it.
    for (ZeltoScene* scene : m_Scenes)
        scene->Release();
    m_DontDestroyOnLoad->Release();
}

// --- script and callback notifications ----------------------------------------

void RuntimeSceneManager::SceneWasUnloaded(int handle)
{
    if (s_Hooks.sceneUnloaded != nullptr)
        s_Hooks.sceneUnloaded(handle);
}

// The script side knows scenes by handle, so a missing scene on either side is passed as 0.
void RuntimeSceneManager::ActiveSceneChanged(ZeltoScene* oldScene, ZeltoScene* newScene)
{
    if (s_Hooks.activeSceneChanged != nullptr)
        s_Hooks.activeSceneChanged(oldScene != nullptr ? oldScene->GetHandle() : 0, newScene != nullptr ? newScene->GetHandle() : 0);
}

void RuntimeSceneManager::MarkLevelGameManagerDependencies(GarbageCollectorThreadState& thread)
{
    // Every listed scene's level managers stay loaded, with what they use.
    if (s_SceneManager == nullptr)
        return;
    // Being static, the handler reaches the scenes through the process-wide pointer. Slots run
    // from kFirstLevelManagerSlot, so the loop index is shifted before it is used.
    for (ZeltoScene* scene : s_SceneManager->m_Scenes)
        for (int slot = 0; slot < ZeltoScene::kLevelManagerCount; ++slot)
            MarkInstanceIDAsRoot(scene->GetLevelGameManagerID(slot + ZeltoScene::kFirstLevelManagerSlot), thread);
}

// --- loading -------------------------------------------------------------------

LoadSceneOperation* RuntimeSceneManager::LoadSceneAsync(const core::string& path, const core::string& sceneFilePath,
    const core::string& sharedAssetsPath, const ZeltoGUID& guid, int buildIndex, const InternalLoadSceneParameters& parameters,
    ZeltoScene** outScene)
{
    // The scene is listed before its load has even started, so GetSceneCount and GetScene see it
    // at once, in the loading state.
    ZeltoScene* scene = ZELTO_NEW(ZeltoScene, kMemSceneLoad)(kMemSceneLoad, path, sharedAssetsPath, guid, buildIndex);
    if (outScene != nullptr)
        *outScene = scene;
    // The list takes the initial reference.
    m_Scenes.push_back(scene);
    return LoadSceneAsyncInto(*scene, sceneFilePath, parameters);
}

// Also serves a scene that already exists; it does not add the scene to m_Scenes, so listing is up
// to the caller. The operation's creation reference goes to the caller and the extra Retain
// belongs to m_Loads.
LoadSceneOperation* RuntimeSceneManager::LoadSceneAsyncInto(ZeltoScene& scene, const core::string& sceneFilePath,
    const InternalLoadSceneParameters& parameters)
{
    LoadSceneOperation* operation = ZELTO_NEW(LoadSceneOperation, kMemFile)(kMemFile, scene, sceneFilePath,
        parameters.loadingMode, parameters.mustCompleteNextFrame);
    // State, waiting list and load list are all filled in before the operation is queued, because
    // from then on it may run and its completion relies on these entries.
    scene.SetLoadingState(ZeltoScene::kLoading);
    scene.Retain();
    m_WaitingForLoading.push_back(&scene);
    operation->Retain();
    m_Loads.push_back(operation);
    GetPreloadManager()->AddToQueue(operation);
    // Only mode 0 replaces the loaded scenes and so leaves their assets unused. Additive loads and
    // the first scene skip the collection. It is requested after the load has been queued.
    if (parameters.loadingMode == kSceneLoadingSingle && s_Hooks.queueUnloadUnusedAssets != nullptr)
        s_Hooks.queueUnloadUnusedAssets();
    return operation;
}

ZeltoScene* RuntimeSceneManager::LoadScene(const core::string& path, const core::string& sceneFilePath,
    const core::string& sharedAssetsPath, const ZeltoGUID& guid, int buildIndex, const InternalLoadSceneParameters& parameters)
{
    // Works on a copy because the caller's parameters are const and may ask for a load spread over
    // frames.
    InternalLoadSceneParameters synchronous = parameters;
    synchronous.mustCompleteNextFrame = true;
    ZeltoScene* scene = nullptr;
    LoadSceneOperation* operation = LoadSceneAsync(path, sceneFilePath, sharedAssetsPath, guid, buildIndex, synchronous, &scene);
    if (operation != nullptr)
    {
        // Waits for everything in the queue, not just this load, so other pending loads may
        // complete and fire their events inside this call. The returned scene is borrowed: the
        // caller gets no reference on it, and its state is not examined here.
        GetPreloadManager()->WaitForAllAsyncOperationsToComplete();
        operation->Release();
    }
    return scene;
}

LoadSceneOperation* RuntimeSceneManager::PlayerLoadFirstScene(const core::string& path, bool splash)
{
    // Gives listeners and early objects an active, loaded scene before level0 exists. The
    // DontDestroyOnLoad root list is emptied after the listeners have run, so roots they left
    // there do not stay listed.
    PrepareNewBootstrapScene();
    GetSceneCallbacks().beforeFirstScene.Invoke();
    m_DontDestroyOnLoad->ClearRoots();
    InternalLoadSceneParameters parameters;
    parameters.loadingMode = kSceneLoadingFirstScene;
    const core::string level0("level0");
    const core::string shared("sharedassets0.assets");
    if (splash)
        return LoadSceneAsync(path, level0, shared, ZeltoGUID(), 0, parameters, nullptr);
    LoadScene(path, level0, shared, ZeltoGUID(), 0, parameters);
    return nullptr;
}

void RuntimeSceneManager::ForgetLoad(LoadSceneOperation* operation)
{
    // An operation no longer listed is ignored, which keeps a repeated call from releasing the
    // same reference twice. The Release may destroy the operation, so it comes last.
    auto it = std::find(m_Loads.begin(), m_Loads.end(), operation);
    if (it == m_Loads.end())
        return;
    m_Loads.erase(it);
    operation->Release();
}

ZeltoScene* RuntimeSceneManager::CreateScene(const CreateSceneParameters&)
{
    ZeltoScene* scene = ZELTO_NEW(ZeltoScene, kMemSceneManager)(kMemSceneManager, core::string(), core::string(), ZeltoGUID(), -1);
    m_Scenes.push_back(scene);
    // The level managers must exist before the scene counts as loaded, since SetActiveScene
    // accepts loaded scenes and registers their managers straight away.
    scene->CreateLevelGameManagers();
    scene->SetLoadingState(ZeltoScene::kLoaded);
    return scene;
}

bool RuntimeSceneManager::PrepareNewBootstrapScene()
{
    ZeltoScene* scene = CreateScene(CreateSceneParameters());
    return scene != nullptr && SetActiveScene(*scene);
}

// --- completion of a load ------------------------------------------------------------

void RuntimeSceneManager::BeginIntegrateMainThread(ZeltoScene* scene)
{
    // Used as a stack, so that an integration started within another one ends first. No reference
    // is taken; the top entry stands in as the active scene while there is none.
    m_IntegratingScenes.push_back(scene);
}

void RuntimeSceneManager::EndIntegrateMainThread(ZeltoScene* scene, SceneLoadingMode mode)
{
    // An end without a matching begin does nothing, and the script side is not told either.
    if (m_IntegratingScenes.empty())
        return;
    // Marking the scene loaded has to come before SetActiveScene below, which refuses any other
    // state.
    m_IntegratingScenes.back()->SetLoadingState(ZeltoScene::kLoaded);
    RemoveWaitingForLoadingScene(scene);
    ZeltoScene* popped = m_IntegratingScenes.back();
    m_IntegratingScenes.pop_back();
    // Fills an empty slot only, so an additive load leaves the current active scene alone. The
    // script event follows, and its handler already sees the final active scene.
    if (m_ActiveScene == nullptr)
        SetActiveScene(*popped);
    if (s_Hooks.sceneLoaded != nullptr)
        s_Hooks.sceneLoaded(scene->GetHandle(), mode);
}

void RuntimeSceneManager::RemoveWaitingForLoadingScene(ZeltoScene* scene)
{
    // The release depends on the entry having been found, so a scene already taken off by a reset
    // is not released again.
    if (Erase(m_WaitingForLoading, scene))
        scene->Release();
}

bool RuntimeSceneManager::IsSceneKnown(const ZeltoScene* scene) const
{
    // Compares addresses and never reads the scene, so the question can be asked about a pointer
    // whose scene may be gone.
    return Contains(m_Scenes, scene) || Contains(m_WaitingForLoading, scene);
}

// --- unloading -------------------------------------------------------------------

bool RuntimeSceneManager::CanUnloadScene(ZeltoScene* scene)
{
    // Membership is tested before the state is read, so an unlisted pointer is never followed.
    if (scene == nullptr || !Contains(m_Scenes, scene))
        return false;
    switch (scene->GetLoadingState())
    {
        case ZeltoScene::kNotLoaded:
            return true;
        case ZeltoScene::kLoading:
        case ZeltoScene::kUnloading:
            return false;
        case ZeltoScene::kLoaded:
            break;
    }
    // The scene is itself loaded here, so a count of 1 means it is the only one. With A loaded and
    // B still loading the count is 1 and A is refused; once B completes, A may go.
    if (GetLoadedSceneCount() == 1)
    {
        WarningStringMsg("Unloading the last loaded scene %s(build index: %d), is not supported. Please use "
                         "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
            scene->GetPath().c_str(), scene->GetBuildIndex());
        return false;
    }
    return true;
}

bool RuntimeSceneManager::UnloadScene(ZeltoScene* scene, UnloadSceneOptions options)
{
    if (!CanUnloadScene(scene))
        return false;
    // From here on CanUnloadScene refuses this scene, so a listener or destroyed object that asks
    // for the same unload again gets false instead of a nested unload.
    scene->SetLoadingState(ZeltoScene::kUnloading);
    UnloadSceneInternal(scene, options);
    RemoveAndDeleteScene(scene);
    return true;
}

// Empties the scene but leaves it listed, and checks nothing: callers decide whether unloading is
// allowed and call RemoveAndDeleteScene afterwards.
void RuntimeSceneManager::UnloadSceneInternal(ZeltoScene* scene, UnloadSceneOptions options)
{
    if (scene == m_ActiveScene)
    {
        // The slot is cleared before a successor is chosen, so activeSceneChanged reports null as
        // the old scene and the script hook gets 0. The first other loaded scene in list order
        // wins; with none, the slot stays null and no event is sent.
        m_ActiveScene = nullptr;
        for (ZeltoScene* other : m_Scenes)
            if (other != scene && other->IsLoaded())
            {
                SetActiveScene(*other);
                break;
            }
    }
    // The oldest root is asked for afresh on each pass, because destroying one hierarchy can
    // change the root list.
    while (Transform* root = scene->GetOldestRoot())
    {
        // Read now, since the transform may no longer exist after the destruction. Removal by ID
        // then guarantees that the loop makes progress.
        const int32_t rootID = root->GetInstanceID();
        if (GameObject* gameObject = root->GetGameObjectPtr())
            DestroySceneGameObjectHierarchy(*gameObject);
        // Whatever the destruction did, the root leaves the list.
        ZeltoScene::RemoveRootFromScene(rootID);
    }
    if ((options & kUnloadAllEmbeddedSceneObjects) != 0)
        scene->UnloadNonHierarchyObjects();
    // Listeners run when the roots are gone but the level managers are still there and the handle
    // is still valid.
    GlobalCallbacks::Get().sceneUnloaded.Invoke(scene->GetHandle());
    scene->UnloadLevelGameManagers();
    scene->SetLoadingState(ZeltoScene::kNotLoaded);
}

bool RuntimeSceneManager::RemoveAndDeleteScene(ZeltoScene* scene)
{
    if (!Erase(m_Scenes, scene))
        return false;
    // m_ActiveScene holds no reference, so it must be cleared before the release, which may delete
    // the scene.
    if (m_ActiveScene == scene)
        m_ActiveScene = nullptr;
    scene->Release();
    return true;
}

void RuntimeSceneManager::UnloadGameScene()
{
    const int64_t start = Ticks();
    // Scenes still loading are left as they are. For the others, SetActiveScene and UnloadScene
    // now refuse any request made while their objects are being destroyed.
    for (ZeltoScene* scene : m_Scenes)
        if (scene->IsLoaded())
            scene->SetLoadingState(ZeltoScene::kUnloading);

    // Scene game objects: those of the scene roots (loaded scene objects
    // leave their files, so they are not persistent), skipping objects
    // marked editor-only.
    dynamic_array<int32_t> collected(kMemTempAlloc);
    {
        // The inner scope drops the raw pointers before anything is destroyed. Only instance IDs
        // are carried forward, because destroying a root also destroys other objects in the list.
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        for (Object* object : gameObjects)
            if (!object->IsPersistent() && !object->IsEditorOnlyObject())
                collected.push_back(object->GetInstanceID());
    }
    // Roots first, then whatever is left.
    for (int32_t id : collected)
    {
        // Null means that an earlier destruction already took this object.
        GameObject* gameObject = dynamic_cast<GameObject*>(Object::IDToPointer(id));
        if (gameObject == nullptr)
            continue;
        Transform* transform = gameObject->QueryComponent<Transform>();
        // With a root R and its child C, this pass destroys R and C goes with it, so both IDs find
        // nothing in the next pass. A game object without a transform counts as a root.
        if (transform == nullptr || transform->GetParent() == nullptr)
            DestroySceneGameObjectHierarchy(*gameObject);
    }
    for (int32_t id : collected)
        if (GameObject* gameObject = dynamic_cast<GameObject*>(Object::IDToPointer(id)))
            DestroySceneGameObjectHierarchy(*gameObject);

    UnloadAllScenesWithoutDestroyingGameObjects(nullptr);
    GlobalCallbacks::Get().gameSceneUnloaded.Invoke();
    printf_console("UnloadTime: %f ms\n", MillisecondsSince(start));
}

void RuntimeSceneManager::UnloadAllScenesWithoutDestroyingGameObjects(void (*callback)(ZeltoScene&))
{
    // The announcements get a pass of their own, so each listener call happens while all scenes
    // are still listed and keep their level managers. Given A loaded, B loading and C not loaded,
    // A is announced and cleared, C goes to the callback, and the list ends up holding just B.
    for (ZeltoScene* scene : m_Scenes)
    {
        const ZeltoScene::LoadingState state = scene->GetLoadingState();
        if (state == ZeltoScene::kLoaded || state == ZeltoScene::kUnloading)
        {
            scene->SetLoadingState(ZeltoScene::kUnloading);
            GlobalCallbacks::Get().sceneUnloaded.Invoke(scene->GetHandle());
        }
    }
    dynamic_array<ZeltoScene*> kept(kMemSceneManager);
    for (ZeltoScene* scene : m_Scenes)
    {
        if (scene->GetLoadingState() == ZeltoScene::kLoading)
        {
            // A kept scene carries its list reference over to the new list, so it is neither
            // retained nor released.
            kept.push_back(scene);
            continue;
        }
        if (scene->GetLoadingState() == ZeltoScene::kUnloading)
        {
            scene->UnloadLevelGameManagers();
            scene->ClearRoots();
        }
        else if (callback != nullptr)
            callback(*scene);
        scene->Release();
    }
    m_Scenes.swap(kept);
    // Cleared directly, so no activeSceneChanged event is sent.
    m_ActiveScene = nullptr;
}

void RuntimeSceneManager::ClearAndUnloadWaitingForLoadingScenes()
{
    // Cancel first: once Cancel returns, the loading thread no longer writes
    // a scene's lists, and the completion will not activate the scene.
    for (LoadSceneOperation* operation : m_Loads)
        operation->Cancel();
    // Emptying the member first means that a RemoveWaitingForLoadingScene call during the
    // unloading below finds nothing and cannot release a reference this loop is about to release.
    dynamic_array<ZeltoScene*> waiting(kMemSceneManager);
    waiting.swap(m_WaitingForLoading);
    for (ZeltoScene* scene : waiting)
    {
        // The scene list still holds a reference, so the scene outlives the
        // release of the waiting list's.
        const bool listed = Contains(m_Scenes, scene);
        if (!listed)
        {
            scene->Release();
            continue;
        }
        scene->Release();
        // UnloadScene would refuse these scenes because they are still in the loading state, so
        // its two steps are called directly.
        UnloadSceneInternal(scene, kUnloadSceneNone);
        RemoveAndDeleteScene(scene);
    }
}

void RuntimeSceneManager::UnloadAllScenesAndDestroyAllGameObjects()
{
    // Must come first, since UnloadGameScene keeps scenes that are still loading. Afterwards the
    // object sweep there covers DontDestroyOnLoad objects too, as it searches by type and not by
    // scene, so their root list is cleared next. Assets are collected last, when the destroyed
    // objects no longer use them.
    ClearAndUnloadWaitingForLoadingScenes();
    UnloadGameScene();
    m_DontDestroyOnLoad->ClearRoots();
    if (s_Hooks.unloadUnusedAssetsImmediate != nullptr)
        s_Hooks.unloadUnusedAssetsImmediate();
}

// --- queries -------------------------------------------------------------------

bool RuntimeSceneManager::SetActiveScene(ZeltoScene& scene)
{
    // False means that nothing changed: the scene is not loaded or is active already, and no event
    // is sent.
    if (!scene.IsLoaded() || m_ActiveScene == &scene)
        return false;
    ZeltoScene* previous = m_ActiveScene;
    // Stored before the managers are registered and the event is sent, so listeners that ask for
    // the active scene get the new one.
    m_ActiveScene = &scene;
    scene.RegisterLevelGameManagersWithManagerContext();
    GlobalCallbacks::Get().activeSceneChanged.Invoke(previous, &scene);
    return true;
}

ZeltoScene* RuntimeSceneManager::GetActiveScene() const
{
    if (m_ActiveScene != nullptr)
        return m_ActiveScene;
    return m_IntegratingScenes.empty() ? nullptr : m_IntegratingScenes.back();
}

ZeltoScene* RuntimeSceneManager::GetScene(int32_t handle)
{
    for (ZeltoScene* scene : m_Scenes)
        if (scene->GetHandle() == handle)
            return scene;
    // The DontDestroyOnLoad scene is never listed, so its handle is compared separately.
    return m_DontDestroyOnLoad->GetHandle() == handle ? m_DontDestroyOnLoad : nullptr;
}

int RuntimeSceneManager::GetLoadedSceneCount() const
{
    int count = 0;
    for (ZeltoScene* scene : m_Scenes)
        if (scene->IsLoaded())
            ++count;
    return count;
}

void RuntimeSceneManager::GetLoadedScenes(dynamic_array<ZeltoScene*>& scenes) const
{
    // Wider than GetLoadedSceneCount: scenes being loaded or unloaded are included as well. With
    // one loaded and one loading scene this adds two entries where the count is 1. Results are
    // appended to what the array already holds.
    for (ZeltoScene* scene : m_Scenes)
        if (scene->GetLoadingState() != ZeltoScene::kNotLoaded)
            scenes.push_back(scene);
}

void RuntimeSceneManager::CollectDontDestroyOnLoadObjects(core::hash_set<int32_t>& objects)
{
    objects.clear();
    dynamic_array<Transform*> roots(kMemTempAlloc);
    m_DontDestroyOnLoad->GetRoots(roots);
    for (Transform* root : roots)
        CollectHierarchy(*root, objects);
}

void RuntimeSceneManager::MergeScenes(ZeltoScene* source, ZeltoScene* destination)
{
    if (source == nullptr || destination == nullptr || source->GetHandle() == destination->GetHandle())
        return;
    dynamic_array<Transform*> roots(kMemTempAlloc);
    // The roots are copied out before the move, because afterwards the source can no longer name
    // them for the notifications.
    source->GetRoots(roots);
    destination->TakeRootsFrom(*source);
    for (Transform* root : roots)
        if (GameObject* gameObject = root->GetGameObjectPtr())
            OnGameObjectChangedScene(*gameObject, destination, source);
    // Sent while the source still exists and is listed. The unload that follows goes through the
    // usual checks and may be refused.
    GlobalCallbacks::Get().scenesMerged.Invoke(source, destination);
    UnloadScene(source, kUnloadSceneNone);
}

void RuntimeSceneManager::OnGameObjectChangedScene(GameObject& gameObject, ZeltoScene* newScene, ZeltoScene* oldScene)
{
    if (newScene != oldScene)
    {
        GlobalCallbacks::Get().gameObjectChangedScene.Invoke(gameObject, oldScene);
        HandleChangingPhysicsScenes(gameObject, newScene, oldScene);
    }
    // A missing scene counts as having the default mask, so moving between no scene and a scene
    // with that mask raises no culling event.
    const uint64_t newMask = newScene != nullptr ? newScene->GetSceneCullingMask() : ZeltoScene::kDefaultSceneCullingMask;
    const uint64_t oldMask = oldScene != nullptr ? oldScene->GetSceneCullingMask() : ZeltoScene::kDefaultSceneCullingMask;
    if (newMask != oldMask)
        GetSceneCallbacks().cullingMaskChanged.Invoke(gameObject);
}

void RuntimeSceneManager::HandleChangingPhysicsScenes(GameObject& gameObject, ZeltoScene* newScene, ZeltoScene* oldScene)
{
    // An inactive object must be left alone, since the Activate below would switch it on.
    if (!gameObject.IsActive())
        return;
    // Having no new scene always counts as a difference. Having no old scene does not, provided
    // there is a new one; with both present, a change in either the 3D or the 2D handle is enough.
    const bool differ = newScene == nullptr ||
        (oldScene != nullptr && (newScene->GetPhysicsSceneHandle() != oldScene->GetPhysicsSceneHandle() ||
                                    newScene->GetPhysicsScene2DHandle() != oldScene->GetPhysicsScene2DHandle()));
    if (!differ)
        return;
    // The off-and-on cycle runs the object's deactivation and activation again, this time with its
    // new scene in place.
    gameObject.Deactivate();
    gameObject.Activate();
}

// --- the process-wide manager ----------------------------------------------------

RuntimeSceneManager& GetSceneManager()
{
    // There is no locking, in keeping with main-thread use. The pointer is set once the
    // constructor has returned, so GetSceneManagerIfExists still gives null during construction.
    if (s_SceneManager == nullptr)
        s_SceneManager = ZELTO_NEW(RuntimeSceneManager, kMemSceneManager)();
    return *s_SceneManager;
}

RuntimeSceneManager* GetSceneManagerIfExists()
{
    return s_SceneManager;
}

void ReleaseSceneManager()
{
    ZELTO_DELETE(s_SceneManager, kMemSceneManager);
}

extern "C" void ZeltoResetSceneManager()
{
    // Creates the manager if there is none yet. The manager and its DontDestroyOnLoad scene
    // survive the reset, so new scenes can be loaded afterwards.
    GetSceneManager().UnloadAllScenesAndDestroyAllGameObjects();
}
