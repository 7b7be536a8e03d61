// Scene load of 10,000 game objects (with their transforms, 100 roots of 99
// children): the scene load through the preload manager, driven frame by
// frame as the player loop would, against the obvious alternative, the
// persistent manager reading the whole file on the main thread in one go.
// Reported: objects per second, and for the scene load the main thread's
// time per preloading step (mean and worst) while it runs, and the load's
// own report of its loading-thread part and its main-thread completion; the
// steps follow each other without a pause, so "steps" counts calls, not
// display frames.
#include "Platform/Foundation/HostFolders.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/Tests/SceneTestSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
    constexpr int kRoots = 100;
    constexpr int kChildren = 99;
    constexpr int kGameObjects = kRoots * (kChildren + 1);

    // The data folder the benchmarks share, removed with everything in it
    // when the process exits (files still open go with their last close).
    std::string& ScratchRoot()
    {
        static std::string* s_Root = new std::string();
        return *s_Root;
    }
    void RemoveScratchRoot()
    {
        std::error_code ignored;
        if (!ScratchRoot().empty())
            std::filesystem::remove_all(ScratchRoot(), ignored);
    }

    void StartOnce()
    {
        static bool s_Started = false;
        if (s_Started)
            return;
        s_Started = true;
        char pattern[] = "/tmp/tavrin-scene-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        const std::string root = pattern;
        ScratchRoot() = root;
        std::atexit(&RemoveScratchRoot);
        foundation::SetSandboxRoot((root + "/sandbox").c_str());
        foundation::SetMainBundlePath((root + "/App.app").c_str());
        FileSystem::Start();
        GetFileSystem()->SetCurrentDirectory(core::string(root.c_str()));
        InitializeAsyncReadManager();
        EnsureObjectSystemInitialized();
        AwakeFromLoadQueue::InitializeClass();
        DataFolderSource source;
        for (int r = 0; r < kRoots; ++r)
        {
            DataFolderGameObject node;
            node.name = "Root " + std::to_string(r);
            for (int c = 0; c < kChildren; ++c)
            {
                DataFolderGameObject child;
                child.name = "Child " + std::to_string(c);
                node.children.push_back(child);
            }
            source.level0.push_back(node);
        }
        std::string error;
        std::vector<std::string> notes;
        if (!DataFolder::Write(source, root, error, notes))
        {
            RemoveScratchRoot();
            std::abort();
        }
        InitPathNamePersistentManager();
    }

    // The load's own timing report: the loading thread's part and the
    // main-thread completion.
    double s_PerformMs = 0;
    double s_CompletionMs = 0;
    void RecordTiming(const SceneLoadTiming& timing, const core::string&)
    {
        s_PerformMs += timing.performMs;
        s_CompletionMs += timing.integrateMainThreadMs;
    }

    void BM_SceneLoadAsync(benchmark::State& state)
    {
        StartOnce();
        s_PerformMs = s_CompletionMs = 0;
        RuntimeSceneManager::sceneTiming.Register(&RecordTiming);
        double steps = 0, mainThreadMs = 0, worstFrameMs = 0;
        for (auto _ : state)
        {
            ZeltoScene* scene = nullptr;
            LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(core::string("Assets/Big.zelto"),
                core::string("level0"), core::string(), ZeltoGUID(), 0, InternalLoadSceneParameters{ kSceneLoadingAdditive }, &scene);
            while (!operation->IsDone())
            {
                const auto start = std::chrono::steady_clock::now();
                GetPreloadManager()->UpdatePreloading();
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                steps += 1;
                mainThreadMs += ms;
                worstFrameMs = ms > worstFrameMs ? ms : worstFrameMs;
            }
            operation->Release();
            state.PauseTiming();
            ZeltoResetSceneManager();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kGameObjects);
        state.counters["steps"] = steps / double(state.iterations());
        state.counters["mean_frame_ms"] = mainThreadMs / steps;
        state.counters["worst_frame_ms"] = worstFrameMs;
        state.counters["perform_ms"] = s_PerformMs / double(state.iterations());
        state.counters["completion_ms"] = s_CompletionMs / double(state.iterations());
        RuntimeSceneManager::sceneTiming.Unregister(&RecordTiming);
    }
    BENCHMARK(BM_SceneLoadAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_LoadFileCompletelyOnMainThread(benchmark::State& state)
    {
        StartOnce();
        for (auto _ : state)
        {
            GetPersistentManager().LoadFileCompletely(core::string("level0"));
            state.PauseTiming();
            scenetest::DestroyAllGameObjectHierarchies();
            GetPersistentManager().UnloadStream(core::string("level0"), true);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kGameObjects);
    }
    BENCHMARK(BM_LoadFileCompletelyOnMainThread)->Unit(benchmark::kMillisecond)->UseRealTime();
}
