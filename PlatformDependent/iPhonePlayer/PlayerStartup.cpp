#include "PlatformDependent/iPhonePlayer/PlayerStartup.h"

#include "PlatformDependent/CommonApple/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "Runtime/Misc/SplashScreen.h"
#include "PlatformDependent/CommonWebPlugin/ScriptMessageSend.h"
#include "PlatformDependent/iPhonePlayer/EngineGraphicsStartup.h"
#include "PlatformDependent/iPhonePlayer/PlayerLoopEntries.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/GraphicsLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/SceneManager/ZeltoScene.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Scripting/ExecutionOrderManager.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptSceneEvents.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

namespace
{
    constexpr const char* kGlobalManagersFile = "globalgamemanagers";
    constexpr const char* kGlobalManagersAssetsFile = "globalgamemanagers.assets";
    constexpr const char* kDataArchiveFile = "data.zelto3d";

    // What this process started, so clean-up undoes exactly that.
    struct StartupState
    {
        bool runtimeInitialized = false;
        bool scriptingStarted = false;
        bool engineStarted = false;
        bool jobSystemCreated = false;
        bool persistentManagerStarted = false;
        core::string previousDirectory;
        // Entry 0 of the build settings' scene list.
        core::string firstScene;
    };
    StartupState& State()
    {
        static StartupState s_State;
        return s_State;
    }

    // Classes are registered and numbered once per process: the registry
    // keeps them across a clean-up, and a process whose tools registered
    // them already (the data-folder writer does) must not do it twice.
    void RegisterAndInitializeClassesOnce()
    {
        if (Zelto::Type::FindTypeByName("GameObject") == nullptr)
            RegisterAndInitializeAllClasses();
    }

    // The error text of the settings load for the first global manager the
    // build has a class for that is not loaded; empty when all are.
    core::string MissingGlobalManager()
    {
        const ManagerContext& context = GetManagerContext();
        for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        {
            const Zelto::Type* type = context.m_ManagerClasses[slot];
            const Object* manager = GetManagerPtrFromContext(slot);
            if (type != nullptr && (manager == nullptr || !manager->Is(type)))
                return Format("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                              ManagerContext::GetSlotClassName(slot), slot);
        }
        return core::string();
    }

    bool IsGlobalManager(const Object& object)
    {
        for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
            if (GetManagerPtrFromContext(slot) == &object)
                return true;
        return false;
    }

    // Root game objects (and those without a transform) that are alive and
    // not persistent; `includeEditorOnly` also takes editor-only ones.
    void CollectRootSceneGameObjects(dynamic_array<int32_t>& ids, bool includeEditorOnly)
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
        for (Object* object : gameObjects)
        {
            if (object->IsPersistent() || (!includeEditorOnly && object->IsEditorOnlyObject()))
                continue;
            const Transform* transform = static_cast<GameObject*>(object)->QueryComponent<Transform>();
            if (transform == nullptr || transform->GetParent() == nullptr)
                ids.push_back(object->GetInstanceID());
        }
    }

    void DestroyRootSceneGameObjects(bool includeEditorOnly)
    {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        CollectRootSceneGameObjects(ids, includeEditorOnly);
        for (int32_t id : ids)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object, true);
    }
}

namespace
{
    // The player's clean-up once a scene load completed (the loader invokes
    // the after-load list): free temporary buffers go, the device forgets
    // the state it assumed, scripts drop what the old scene held, the
    // renderers of the new scene are brought up to date, calls waiting for
    // a load run, and the current quality level applies to what was loaded.
    void CleanupAfterLoad()
    {
        graphicsloop::CleanupAfterSceneLoad();
        if (GfxDevice* device = GetGfxDevice())
            device->InvalidateState();
        if (GetMonoManagerPtr() != nullptr)
            scripting_gc_collect_unsafe(scripting_gc_maxgeneration());
        if (RenderManager* renderManager = GetRenderManagerPtr())
            renderManager->UpdateAllRenderers();
        if (auto* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager)))
            delayed->Update(DelayedCallManager::kAfterSceneLoad);
        if (QualitySettings* quality = GetQualitySettingsPtr())
            quality->ApplySettings(quality->GetCurrentIndex(), false);
    }
}

void RuntimeInitialize()
{
    StartupState& state = State();
    if (state.runtimeInitialized)
        return;
    MemoryManager::StaticInitialize();
    FileSystem::Start();
    // Loading the module manager runs every registered runtime initialiser
    // (object registry, profiler, plug-in interfaces) once.
    InitializeEngineModules();
    PlayerPrefs::Init();
    state.runtimeInitialized = true;
}

void RuntimeCleanup()
{
    StartupState& state = State();
    if (!state.runtimeInitialized)
        return;
    PlayerPrefs::Cleanup();
    CleanupEngineModules();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    FileSystem::Shutdown();
    PlayerLoopCleanup();
    state.runtimeInitialized = false;
}

bool PlayerInitScripting(const core::string& dataFolder)
{
    const core::string managed = AppendPathName(dataFolder, "Managed");
    static const char* const kArguments[] = {""};
    if (!InitializePelmarFromMain(managed, managed, 1, const_cast<const char**>(kArguments), false))
    {
        printf_console("   %s\n", "Pelmar initialization failed");
        return false;
    }
    ScriptingBackend::Install();
    InstallScriptMessageSend();
    // Scene loads, unloads and active-scene changes reach the scripts' events.
    InstallScriptSceneEvents();
    // The loading thread attaches to the script domain, as scene loads
    // create script objects there.
    GetPreloadManager()->SetScriptDomain(scripting_domain_get());
    State().scriptingStarted = true;
    return true;
}

bool InitializeEngineNoGraphics()
{
    JobSystem::CreateJobSystem();
    State().jobSystemCreated = true;
    InitializeBatchDelete();
    RegisterAndInitializeClassesOnce();
    ExecutionOrderManager::InitializeClass();
    AwakeFromLoadQueue::InitializeClass();
    ManagedAttributeManager::InitializeClass();
    SerializedFileManager::Initialize();
    InitializeAsyncReadManager();
    State().engineStarted = true;
    CallbackArray& afterLoad = GlobalCallbacks::Get().afterLoadCleanup;
    if (!afterLoad.IsRegistered(&CleanupAfterLoad))
        afterLoad.Register(&CleanupAfterLoad);
    GlobalCallbacks::Get().engineInitializedNoGraphics.Invoke();
    InitPlayerLoopCallbacks();
    InitScreenManager();
    InstallSplashScreenFrameHook();
    return true;
}

bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& applicationContentsPath)
{
    // The built-in resource file is the data folder's own: it is remapped
    // into the data folder itself rather than "<contents>/Data", since a
    // player's data folder need not be named "Data".
    (void)applicationContentsPath;
    StartupState& state = State();
    FileSystem* fileSystem = GetFileSystem();
    if (fileSystem == nullptr)
    {
        printf_console("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    state.previousDirectory = fileSystem->SetCurrentDirectory(dataFolder);
    InitPathNamePersistentManager();
    state.persistentManagerStarted = true;
    GetPersistentManager().SetPathRemap(core::string("library/zelto default resources"), AppendPathName(dataFolder, "zelto default resources"));

    if (!InitializeEngineNoGraphics())
    {
        printf_console("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    fileSystem->MountDataFolderFileSystem(dataFolder, AppendPathName(dataFolder, kDataArchiveFile));

    if (!IsFileCreated(AppendPathName(dataFolder, kGlobalManagersFile)))
    {
        printf_console("No GlobalGameManagers file was found at %s, quitting player!\n", dataFolder.c_str());
        return false;
    }
    // Every global manager the build has a class for (the settings
    // managers, tags, scripts, delayed calls, resources) loads here with the
    // preload data of the managers' asset file, which is what the graphics
    // start-up would do. Each of them must be there, and the build settings
    // must name a first scene from a compatible engine.
    core::string error = PlayerLoadGlobalManagers(core::string(kGlobalManagersFile), core::string(kGlobalManagersAssetsFile), ~0u);
    if (error.empty())
        error = MissingGlobalManager();
    if (error.empty())
        CheckBuildSettingsForStartup(state.firstScene, error);
    if (!error.empty())
    {
        printf_console("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    GlobalCallbacks::Get().globalManagersLoaded.Invoke();
    return true;
}

LoadSceneOperation* PlayerLoadFirstScene(bool async)
{
    // The first scene starts the game's clock from zero, as a played game.
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime(true);
    GlobalCallbacks::Get().firstSceneLoading.Invoke();
    // Start-up checked that the build settings name a first scene; its file
    // is "level0" whatever its path.
    return GetSceneManager().PlayerLoadFirstScene(State().firstScene, async);
}

void CleanupAllObjects()
{
    GlobalCallbacks::Get().beforeCleanupAllObjects.Invoke();
    // Roots first: a hierarchy goes with its root, and each behaviour is
    // disabled and told of its destruction on the way.
    DestroyRootSceneGameObjects(false);
    DestroyRootSceneGameObjects(true);

    // Every other object (assets, script assets, prefabs still loaded)
    // except the global managers, which go last in CleanupEngine.
    // Editor-only objects (the engine's hidden defaults, such as the default
    // material) go in a second pass, after everything that may use them.
    for (bool includeEditorOnly : { false, true })
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        for (Object* object : objects)
            if (!IsGlobalManager(*object) && (includeEditorOnly || !object->IsEditorOnlyObject()))
                ids.push_back(object->GetInstanceID());
        for (int32_t id : ids)
            if (Object* object = Object::IDToPointer(id))
            {
                if (object->IsPersistent())
                    UnloadObject(object);
                else
                    DestroySingleObject(object);
            }
    }
    GlobalCallbacks::Get().sceneObjectsDestroyed.Invoke();
}

void CleanupEngine()
{
    StartupState& state = State();
    if (!state.engineStarted)
        return;
    CleanupPlayerLoopCallbacks();
    GlobalCallbacks::Get().afterLoadCleanup.Unregister(&CleanupAfterLoad);
    RemoveSplashScreenFrameHook();
    ReleaseScreenManager();
    // The render worker plays what is queued before the objects its
    // commands name (programs, their parameters, surfaces) are freed.
    if (GfxDevice* device = GetGfxDevice())
    {
        GfxDeviceWaitForAllRenderJobsToComplete();
        device->FinishRendering();
    }
    CleanupAllObjects();
    ReleaseSceneManager();
    ZeltoScene::ResetRootTable();
    // The global managers, last slot first: the script manager (slot 5)
    // goes after the delayed calls (slot 8) that may still name behaviours.
    if (DelayedCallManager* delayed = static_cast<DelayedCallManager*>(GetManagerPtrFromContext(ManagerContext::kDelayedCallManager)))
        delayed->ClearAll();
    for (int slot = ManagerContext::kManagerCount - 1; slot >= 0; --slot)
        if (Object* manager = GetManagerPtrFromContext(slot))
        {
            SetManagerPtrInContext(slot, nullptr);
            if (manager->IsPersistent())
                UnloadObject(manager);
            else
                DestroySingleObject(manager);
        }
    SerializedFileManager::Cleanup();
    ManagedAttributeManager::CleanupClass();
    ExecutionOrderManager::CleanupClass();
    AwakeFromLoadQueue::CleanupClass();
    CleanupEngineGraphics();
    CleanupBatchDelete();
    JobSystem::ShutdownJobThreads();
    state.engineStarted = false;
}

bool PlayerCleanup(bool)
{
    StartupState& state = State();
    GlobalCallbacks::Get().playerCleanup.Invoke();
    ReleasePreloadManager();
    CleanupEngine();
    if (state.persistentManagerStarted)
    {
        CleanupPersistentManager();
        state.persistentManagerStarted = false;
    }
    CleanupAsyncReadManager();
    // Generated layouts refer to the classes of the files just closed.
    TypeTreeCache::Reset();
    if (state.scriptingStarted)
    {
        UninstallScriptSceneEvents();
        UninstallScriptMessageSend();
        ScriptingBackend::Uninstall();
        CleanupPelmar();
        state.scriptingStarted = false;
    }
    if (state.jobSystemCreated)
    {
        JobSystem::DestroyJobSystem();
        state.jobSystemCreated = false;
    }
    if (FileSystem* fileSystem = GetFileSystem(); fileSystem != nullptr && !state.previousDirectory.empty())
        fileSystem->SetCurrentDirectory(state.previousDirectory);
    state.previousDirectory.clear();
    state.firstScene.clear();
    return true;
}
