#include "Runtime/SceneManager/LoadSceneOperation.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectRegistryReserve.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"
#include "Runtime/SceneManager/PreloadData.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <vector>

namespace
{
    // Objects awoken in time slices while the scene still loads, instead of
    // waiting for the single main-thread completion. The classes may be
    // absent from this build: a missing one matches nothing. Looked up by
    // name once per load, not once per object of the scene file.
    class TimeslicableSceneAssetTypes
    {
    public:
        TimeslicableSceneAssetTypes()
        {
            static const char* const kTimeSlicable[] = { "Material", "Sprite", "AnimationClip", "Texture", "AudioClip", "Mesh" };
            for (size_t i = 0; i < kCount; ++i)
                m_Types[i] = Zelto::Type::FindTypeByName(kTimeSlicable[i]);
        }
        bool Contains(const Zelto::Type& type) const
        {
            for (const Zelto::Type* base : m_Types)
                if (type.IsDerivedFrom(base))
                    return true;
            return false;
        }

    private:
        static constexpr size_t kCount = 6;
        const Zelto::Type* m_Types[kCount];
    };

    // Only installed integration services can awaken objects one by one;
    // without them everything waits for the main-thread completion.
    bool CanIntegrateTimeSliced()
    {
        return GetPreloadObjectServices() != nullptr;
    }

    void UnloadStreamUnlessMemoryFile(PersistentManager& manager, const core::string& path)
    {
        if (!path.empty() && !manager.HasMemoryOrCachedSerializedFile(path))
            manager.UnloadStream(path, false);
    }
}

LoadSceneOperation::LoadSceneOperation(MemLabelId label, ZeltoScene& scene, const core::string& sceneFilePath,
    SceneLoadingMode mode, bool mustCompleteNextFrame)
    : LoadOperation(label)
    , m_Scene(&scene)
    , m_SceneFilePath(sceneFilePath)
    , m_SceneAwakeQueue(kMemSceneLoad)
    , m_RegistryReserved(false)
    , m_LoadingMode(mode)
    , m_AllowSceneActivation(true)
    , m_FinishedOnce(false)
    , m_MustCompleteNextFrame(mustCompleteNextFrame)
    , m_Cancelled(false)
    , m_SceneObjectIDs(kMemSceneLoad)
    , m_SceneFileFailed(false)
{
    m_Scene->Retain();
}

LoadSceneOperation::~LoadSceneOperation()
{
    // Objects read but never integrated (the operation was dropped at stop).
    DiscardLoadedObjects();
    m_Scene->Release();
}

void LoadSceneOperation::Cancel()
{
    Mutex::AutoLock lock(m_SceneListsMutex);
    m_Cancelled.store(true, std::memory_order_release);
}

void LoadSceneOperation::SetFinalTiming(float performMs, float integrateMainThreadMs, float timeSlicedMs, float totalMs)
{
    const SceneLoadTiming timing{ m_Scene->GetBuildIndex(), performMs, integrateMainThreadMs, timeSlicedMs, totalMs };
    RuntimeSceneManager::sceneTiming.Invoke(timing, m_Scene->GetName());
}

void LoadSceneOperation::Perform()
{
    PersistentManager* manager = GetPersistentManagerIfExists();
    if (manager == nullptr)
    {
        SetProgress(kReadProgressCeiling);
        return;
    }

    // The preload list: the assets PreloadData names.
    dynamic_array<int32_t> preload(kMemSceneLoad);
    const core::string sharedAssetsPath = m_Scene->GetSharedAssetsPath();
    if (!sharedAssetsPath.empty() && ContinueLoading())
    {
        const int32_t id = manager->GetInstanceIDFromPathAndFileID(sharedAssetsPath, 1);
        Object* object = InstanceIDToObjectPartiallyLoadedThreadSafe(id, true);
        if (object == nullptr && id != 0)
            object = manager->ReadObjectThreaded(id, kLockFlagNone);
        if (object != nullptr && object->Is<PreloadData>())
            static_cast<PreloadData*>(object)->GetInstanceIDArray(preload);
    }

    // Classification of the scene file's objects, in file order.
    dynamic_array<int64_t> fileIDs(kMemSceneLoad);
    dynamic_array<size_t> nonHierarchyPositions(kMemSceneLoad);
    dynamic_array<size_t> awakePositions(kMemSceneLoad);
    {
        dynamic_array<int64_t> allIDs(kMemSceneLoad);
        dynamic_array<const Zelto::Type*> types(kMemSceneLoad);
        manager->Lock(kMutexLock);
        manager->GetAllFileIDsAndTypesFromPath(m_SceneFilePath, allIDs, types);
        manager->Unlock(kMutexLock);
        const TimeslicableSceneAssetTypes timeslicable;
        for (size_t i = 0; i < allIDs.size(); ++i)
        {
            const Zelto::Type* type = i < types.size() ? types[i] : nullptr;
            if (type != nullptr && type->IsDerivedFrom(TypeOf<GlobalGameManager>()))
                continue;
            if (type != nullptr && !type->IsDerivedFrom(TypeOf<GameObject>()) && !type->IsDerivedFrom(TypeOf<Zelto::Component>()) &&
                !type->IsDerivedFrom(TypeOf<LevelGameManager>()))
                nonHierarchyPositions.push_back(fileIDs.size());
            if (type != nullptr && !timeslicable.Contains(*type))
                awakePositions.push_back(fileIDs.size());
            fileIDs.push_back(allIDs[i]);
        }
    }

    LoadProgress progress(&GetProgressField(), kReadProgressCeiling, float(fileIDs.size() + preload.size()));
    progress.AddCallback(&AddToTimeSliceAwakeFromLoadQueueProgressCallback, &GetAwakeQueue());

    if (ContinueLoading())
        manager->LoadObjectsThreaded(preload.data(), int(preload.size()), progress, false, kLockFlagNone);
    preload.clear_dealloc();

    if (!sharedAssetsPath.empty() && ContinueLoading())
    {
        // The whole shared-assets file; its object count joins the total.
        manager->LoadFileCompletelyThreaded(sharedAssetsPath, nullptr, nullptr, -1, kLoadFlagNone, progress, kLockFlagNone);
        if (CanIntegrateTimeSliced())
            manager->ExtractTimeSliceAwakeFromLoadQueue(GetAwakeQueue(), kLockFlagNone);
    }

    // The scene file, under the manager's lock to the end. Its objects get
    // a range of IDs of their own that no longer resolves once the load is
    // over: they leave their file as they are read, and a second load of it
    // makes new ones.
    manager->Lock(kMutexLock);
    std::vector<int32_t> sceneIDs(fileIDs.size(), 0);
    if (ContinueLoading())
        m_SceneFileFailed = !manager->LoadFileCompletelyThreaded(m_SceneFilePath, fileIDs.data(), sceneIDs.data(),
            int(fileIDs.size()), kLoadFlagPreallocateIDs, progress, kMutexLock);

    {
        Mutex::AutoLock lock(m_SceneListsMutex);
        if (!IsCancelled())
        {
            dynamic_array<int32_t>& nonHierarchy = m_Scene->GetNonHierarchyObjects();
            nonHierarchy.clear();
            for (size_t position : nonHierarchyPositions)
                if (sceneIDs[position] != 0)
                    nonHierarchy.push_back(sceneIDs[position]);
        }
    }

    // The scene's hierarchy and managers wait for the completion; its cheap
    // assets, and whatever else is still queued, are awoken in time slices.
    dynamic_array<int32_t> awakeIDs(kMemSceneLoad);
    awakeIDs.reserve(awakePositions.size());
    for (size_t position : awakePositions)
        awakeIDs.push_back(sceneIDs[position]);
    manager->ExtractAwakeFromLoadQueue(awakeIDs.data(), int(awakeIDs.size()), m_SceneAwakeQueue, kMutexLock);
    if (CanIntegrateTimeSliced() && !IsCancelled())
    {
        manager->ExtractTimeSliceAwakeFromLoadQueue(GetAwakeQueue(), kMutexLock);
    }
    else
    {
        // Nobody awakens objects one by one (or the load is cancelled and
        // the completion unloads what it read): the rest of the scene waits
        // in the awake queue too.
        manager->ExtractAwakeFromLoadQueue(m_SceneAwakeQueue);
    }
    m_SceneObjectIDs.assign(sceneIDs.begin(), sceneIDs.end());

    UnloadStreamUnlessMemoryFile(*manager, m_SceneFilePath);
    UnloadStreamUnlessMemoryFile(*manager, sharedAssetsPath);
    SetProgress(kReadProgressCeiling);
    manager->Unlock(kMutexLock);
}

bool LoadSceneOperation::IntegrateTimeSliced(int budgetMs)
{
    const int64_t start = SliceClock::Now();
    if (!LoadOperation::IntegrateTimeSliced(budgetMs))
        return false;
    if (m_FinishedOnce || GetStatus() != kPerformed)
        return true;
    // The steps that put the completion off prepare it: work on the scene's
    // objects that nothing can see, taken out of the completion step and cut
    // to the rest of this step's budget.
    SliceClock clock(start, budgetMs);
    if (!PrepareCompletion(clock))
        return false;
    m_FinishedOnce = true;
    return false;
}

bool LoadSceneOperation::PrepareCompletion(SliceClock& clock)
{
    if (IsCancelled() || m_SceneFileFailed || m_SceneAwakeQueue.GetItemCount() == 0)
        return true;
    // Perform has returned (the status was read above): the queue's objects
    // are unregistered and only this operation holds them until the
    // completion registers them. At least one piece per step, so that a
    // step always moves the preparation on, whatever its budget.
    if (m_RegistryReserved)
        return true;
    if (!m_LinkCheck)
        m_LinkCheck.emplace(m_SceneAwakeQueue, kMemSceneLoad);
    do
    {
        if (m_LinkCheck->Step())
            break;
        clock.Integrated();
    } while (clock.TimeLeft());
    // Making room may rebuild the whole registry: it starts a step of its
    // own rather than adding its cost to a step already spent.
    if (!m_LinkCheck->IsFinished() || clock.GetItemCount() > 0)
        return false;
    m_LinkCheck.reset();
    ObjectCreationLock lock;
    ReserveObjectRegistryNoLock(m_SceneAwakeQueue.GetItemCount());
    m_RegistryReserved = true;
    return true;
}

void LoadSceneOperation::DiscardLoadedObjects()
{
    // Scene objects still waiting for their time slice go with the rest.
    if (!m_SceneObjectIDs.empty())
        if (PersistentManager* manager = GetPersistentManagerIfExists())
            manager->ExtractAwakeFromLoadQueue(m_SceneObjectIDs.data(), int(m_SceneObjectIDs.size()), m_SceneAwakeQueue,
                kLockFlagNone);
    m_SceneObjectIDs.clear();
    if (m_SceneAwakeQueue.GetItemCount() == 0)
        return;
    // Registered first, so that unloading goes the one way objects die.
    m_SceneAwakeQueue.RegisterObjectInstanceIDs();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (int queue = 0; queue < AwakeFromLoadQueue::kMaxQueues; ++queue)
        for (const AwakeFromLoadQueue::Item& item : m_SceneAwakeQueue.GetItems(queue))
            ids.push_back(item.instanceID);
    m_SceneAwakeQueue.Clear();
    for (int32_t id : ids)
        if (Object* object = Object::IDToPointer(id))
            UnloadObject(object);
}

void LoadSceneOperation::IntegrateMainThread()
{
    RuntimeSceneManager* sceneManager = GetSceneManagerIfExists();
    if (IsCancelled() || sceneManager == nullptr || !sceneManager->IsSceneKnown(m_Scene))
    {
        // The scene is gone: nothing is activated, what was read goes.
        DiscardLoadedObjects();
        GetAwakeQueue().Clear();
        SetProgress(1.0f);
        if (sceneManager != nullptr)
            sceneManager->ForgetLoad(this);
        return;
    }

    if (m_SceneFileFailed)
    {
        // A scene file that cannot be read leaves the scenes as they were:
        // its scene is dropped instead of replacing or joining them.
        ErrorStringMsg("The scene file '%s' could not be loaded.", m_SceneFilePath.c_str());
        DiscardLoadedObjects();
        GetAwakeQueue().Clear();
        sceneManager->RemoveWaitingForLoadingScene(m_Scene);
        m_Scene->SetLoadingState(ZeltoScene::kNotLoaded);
        sceneManager->RemoveAndDeleteScene(m_Scene);
        SetProgress(1.0f);
        sceneManager->ForgetLoad(this);
        return;
    }

    sceneManager->BeginIntegrateMainThread(m_Scene);
    GetAwakeQueue().Clear();
    CallbackArray1<bool>& loadingState = GetLoadingStateCallbacks();
    loadingState.Invoke(true);
    switch (m_LoadingMode)
    {
        case kSceneLoadingSingle:
        case kSceneLoadingFirstScene:
            PlayerLoadSceneFromThread();
            break;
        default:
            PostLoadSceneAdditive();
            break;
    }
    loadingState.Invoke(true);
    sceneManager->EndIntegrateMainThread(m_Scene, m_LoadingMode);
    m_SceneAwakeQueue.Clear();
    m_SceneObjectIDs.clear_dealloc();
    SetProgress(1.0f);
    sceneManager->ForgetLoad(this);
}

void LoadSceneOperation::LinkSceneRoots()
{
    // A loaded transform without a parent is a root of the scene being
    // loaded, in the order the file holds them.
    for (const AwakeFromLoadQueue::Item& item : m_SceneAwakeQueue.GetItems(AwakeFromLoadQueue::kTransformQueue))
    {
        Transform* transform = static_cast<Transform*>(m_SceneAwakeQueue.Resolve(item));
        if (transform != nullptr && transform->IsSceneRoot())
            ZeltoScene::AddRootToScene(*m_Scene, *transform);
    }
}

void LoadSceneOperation::AddScriptableObjectsToNonHierarchyList()
{
    // Script components that live on no game object (scriptable objects)
    // belong to the scene but to no hierarchy. Whether a script component
    // is one is known only once its script is bound, which happens as it
    // awakes: so this runs after the awake, not while the file is read.
    dynamic_array<int32_t>& nonHierarchy = m_Scene->GetNonHierarchyObjects();
    for (const AwakeFromLoadQueue::Item& item : m_SceneAwakeQueue.GetItems(AwakeFromLoadQueue::kManagedObjectHostQueue))
    {
        Object* object = m_SceneAwakeQueue.Resolve(item);
        if (object == nullptr || !object->Is<RediZizudezor>() || ManagedObjectHost::GetScriptType(*object) != kScriptTypeScriptableObject)
            continue;
        if (std::find(nonHierarchy.begin(), nonHierarchy.end(), item.instanceID) == nonHierarchy.end())
            nonHierarchy.push_back(item.instanceID);
    }
}

void LoadSceneOperation::CompleteAwakeSequence()
{
    m_Scene->ExtractLevelGameManagers(m_SceneAwakeQueue);
    if (m_LoadingMode == kSceneLoadingSingle || m_LoadingMode == kSceneLoadingFirstScene)
        m_Scene->RegisterLevelGameManagersWithManagerContext();
    GetSceneCallbacks().sceneLoadedBeforeAwake.Invoke(m_Scene->GetHandle(), m_SceneAwakeQueue, m_LoadingMode);
    m_SceneAwakeQueue.PersistentManagerAwakeFromLoad();
    AddScriptableObjectsToNonHierarchyList();
    LinkSceneRoots();
    GlobalCallbacks::Get().sceneAwakeCompleted.Invoke(m_Scene->GetHandle(), m_SceneAwakeQueue, m_LoadingMode);
}

void LoadSceneOperation::PlayerLoadSceneFromThread()
{
    RuntimeSceneManager& sceneManager = GetSceneManager();
    // What survives the scene change is hidden from the unload by the
    // editor-only mark for its duration.
    core::hash_set<int32_t> keep(kMemTempAlloc);
    sceneManager.CollectDontDestroyOnLoadObjects(keep);
    dynamic_array<int32_t> marked(kMemTempAlloc);
    for (int32_t id : keep)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || object->IsEditorOnlyObject())
            continue;
        object->SetHideFlags(Object::HideFlags(object->GetHideFlags() | Object::kDontSaveInEditor));
        marked.push_back(id);
    }
    GetLoadingStateCallbacks().Invoke(true);
    sceneManager.UnloadGameScene();
    for (int32_t id : marked)
        if (Object* object = Object::IDToPointer(id))
            object->SetHideFlags(Object::HideFlags(object->GetHideFlags() & ~Object::kDontSaveInEditor));

    m_SceneAwakeQueue.RegisterObjectInstanceIDs();
    CompleteAwakeSequence();
    GlobalCallbacks::Get().afterLoadCleanup.Invoke();
    GetLoadingStateCallbacks().Invoke(true);
    if (m_LoadingMode != kSceneLoadingFirstScene && GetSceneManagerHooks().sendLevelWasLoaded != nullptr)
        GetSceneManagerHooks().sendLevelWasLoaded(m_Scene->GetBuildIndex());
    GetSceneCallbacks().levelWasLoaded.Invoke();
    // The time the load took is no frame's time: the next frames start
    // from here instead of showing it as one huge step.
    if (TimeManager* time = GetTimeManagerPtr())
        time->DidFinishLoadingScene();
}

void LoadSceneOperation::PostLoadSceneAdditive()
{
    m_SceneAwakeQueue.RegisterObjectInstanceIDs();
    CompleteAwakeSequence();
    GetLoadingStateCallbacks().Invoke(true);
}
