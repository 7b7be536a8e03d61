#pragma once
// The scene load: reads a scene's two files on the loading thread (the
// shared-assets file, whose object 1 is the PreloadData listing the assets
// to load first, then the scene file), hands the loaded objects to the main
// thread, and there swaps in or adds the scene, awakens its objects and
// announces it.
//
// Created by RuntimeSceneManager::LoadSceneAsyncInto, which gives it the
// scene (the operation holds one reference on it) and queues it with the
// preload manager. Ownership follows AsyncOperation: release your reference.
//
// Objects of the scene file become scene objects: they leave their file
// (not persistent), so loading the same file again makes new objects.
//
// Each file is read whole through the persistent manager's threaded file
// load (progress advanced per object). With preload integration services
// installed, the shared assets and the scene's cheap assets (materials,
// sprites, textures, meshes, audio and animation clips) are registered and
// awoken in time slices while the load goes on; the hierarchy, the level
// managers and every other scene object wait for the main-thread completion.
// Without services everything waits for the completion.
//
// Once the time-sliced queue is found drained after Perform returned, the
// completion is put off while the steps prepare it, within their budget (at
// least one piece per step), with work on the scene's still unregistered
// objects that nothing can observe: the transform links checked a transform
// at a time, then, at the start of a step of its own, room made in the
// object registry. The step after the one that finishes the preparation is
// the completion: it registers the objects, awakens them and announces the
// scene, in that order, so none of them can be found before activation and
// none wakes before a single load has unloaded the old scenes.
//
// Cancelling (the scene manager's reset): Cancel may be called on the main
// thread at any time. From its return on, the loading thread no longer
// touches the scene's lists and reads no further file (a file being read is
// finished); the main-thread completion then unloads what was read of the
// scene file, whether queued for the completion or for a time slice,
// instead of activating the scene.
//
// Threads: Perform on the loading thread, everything else on the main
// thread. A missing PreloadData or shared-assets file gives an empty preload
// list. A scene file that cannot be opened (missing or malformed) is logged
// at completion and its scene is dropped, leaving the other scenes, the
// active scene and their objects as they were.
#include "Runtime/PreloadManager/LoadOperation.h"
#include "Runtime/PreloadManager/SliceClock.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <optional>

class LoadSceneOperation : public LoadOperation
{
public:
    LoadSceneOperation(MemLabelId label, ZeltoScene& scene, const core::string& sceneFilePath, SceneLoadingMode mode,
        bool mustCompleteNextFrame);

    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation.load(std::memory_order_relaxed); }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation.store(allow, std::memory_order_relaxed); }
    // Tells the scene-timing listeners.
    void SetFinalTiming(float performMs, float integrateMainThreadMs, float timeSlicedMs, float totalMs) override;
    void Perform() override;
    // The time-sliced queue; completion is put off by one step the first
    // time it is found drained after Perform returned.
    bool IntegrateTimeSliced(int budgetMs) override;
    void IntegrateMainThread() override;
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }
    const char* GetDebugName() override { return "LoadSceneOperation"; }

    ZeltoScene& GetScene() { return *m_Scene; }
    SceneLoadingMode GetLoadingMode() const { return m_LoadingMode; }
    const core::string& GetSceneFilePath() const { return m_SceneFilePath; }

    // Main thread: see the contract above.
    void Cancel();
    bool IsCancelled() const { return m_Cancelled.load(std::memory_order_acquire); }

protected:
    ~LoadSceneOperation() override;

private:
    bool ContinueLoading() const { return !IsCancelled(); }
    // Appends the awake queue's scriptable objects (script components on
    // no game object) to the scene's non-hierarchy list.
    void AddScriptableObjectsToNonHierarchyList();
    void CompleteAwakeSequence();
    // Main thread, once Perform has returned and before activation: the
    // completion's preparation nobody can observe (the scene's transform
    // links checked while its objects are still unregistered, room in the
    // object registry for them), as far as the step's clock allows; true
    // once it is over.
    bool PrepareCompletion(SliceClock& clock);
    void PlayerLoadSceneFromThread();
    void PostLoadSceneAdditive();
    void LinkSceneRoots();
    // Registers and unloads what a cancelled load read.
    void DiscardLoadedObjects();

    ZeltoScene* m_Scene;
    core::string m_SceneFilePath;
    AwakeFromLoadQueue m_SceneAwakeQueue;
    // The completion's preparation: the transform link check under way
    // (none before the first preparing step or once the check is over), and
    // whether the object registry has room for the scene (the last piece).
    std::optional<AwakeFromLoadQueue::TransformLinkCheck> m_LinkCheck;
    bool m_RegistryReserved;
    SceneLoadingMode m_LoadingMode;
    std::atomic<bool> m_AllowSceneActivation;
    bool m_FinishedOnce;
    bool m_MustCompleteNextFrame;
    std::atomic<bool> m_Cancelled;
    // Every object read from the scene file (0 where none was), for the
    // discard of a cancelled load; written by Perform.
    dynamic_array<int32_t> m_SceneObjectIDs;
    // Set by Perform when the scene file cannot be opened.
    bool m_SceneFileFailed;
    // Held by the loading thread while it writes the scene's lists and by
    // Cancel, so that after Cancel the lists are never written again.
    Mutex m_SceneListsMutex;
};
