// Scene load of 10,000 game objects (with their transforms, 100 roots of 99
// children): the scene load through the preload manager, driven frame by
// frame as the player loop would, against the obvious alternative, the
// persistent manager reading the whole file on the main thread in one go.
// Reported: objects per second, and for the scene load the main thread's
// time per preloading step (mean and longest, against the per-frame
// integration budget the preload manager gives itself), and the load's own
// report of its loading-thread part and its main-thread completion, with the
// process's first and latest ten completions side by side. The fair peer
// is the blocking read with the scene load's own flags (preallocated IDs);
// the plain blocking read stays beside it for reference.
//
// The frame loop: the argument is the frame period in microseconds. 0 runs
// the steps back to back (a loading screen whose frames cost nothing: the
// wall time is the load's own latency, nothing waits for a frame boundary).
// A period above 0 models a paced loop: one step per frame, then the main
// thread sleeps until the frame's end (the rest of a real frame, rendering
// and presenting, is idle here); the wall time then includes waiting for the
// frame after the read ends. Both count every step and every sleep.
#include "Platform/Foundation/HostFolders.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/PreloadManager/LoadProgress.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/LoadSceneOperation.h"
#include "Runtime/SceneManager/Tests/SceneTestSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <time.h>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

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

    // The calling thread's CPU time: a step's own work, without the time
    // the scheduler gave other processes of a busy machine.
    double ThreadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1000000.0;
    }

    // CPU time the loading thread ("Loading.PreloadManager") has had so far,
    // read from the process's task list; 0 before it runs.
    double LoadingThreadCpuMs()
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr)
            return 0;
        double ms = 0;
        while (dirent* entry = readdir(tasks))
        {
            const std::string folder = std::string("/proc/self/task/") + entry->d_name;
            std::string name;
            std::getline(std::ifstream(folder + "/comm"), name);
            if (name.rfind("Loading.Preload", 0) != 0)
                continue;
            double ns = 0;
            std::ifstream(folder + "/schedstat") >> ns;
            ms = ns / 1000000.0;
            break;
        }
        closedir(tasks);
        return ms;
    }

    void BM_SceneLoadAsync(benchmark::State& state)
    {
        StartOnce();
        s_PerformMs = s_CompletionMs = 0;
        RuntimeSceneManager::sceneTiming.Register(&RecordTiming);
        const auto framePeriod = std::chrono::microseconds(state.range(0));
        double steps = 0, mainThreadMs = 0, longestStepMs = 0, longestStepCpuMs = 0, completionCpuMs = 0,
               longestOtherStepCpuMs = 0;
        const double loadingCpuStart = LoadingThreadCpuMs();
        // Each completing step of the process, in load order (kept across
        // the runs the library makes of this function).
        static std::vector<double>& completionsCpuMs = *new std::vector<double>();
        for (auto _ : state)
        {
            ZeltoScene* scene = nullptr;
            LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(core::string("Assets/Big.zelto"),
                core::string("level0"), core::string(), ZeltoGUID(), 0, InternalLoadSceneParameters{ kSceneLoadingAdditive }, &scene);
            while (!operation->IsDone())
            {
                const auto start = std::chrono::steady_clock::now();
                const double startCpu = ThreadCpuMs();
                GetPreloadManager()->UpdatePreloading();
                const double cpuMs = ThreadCpuMs() - startCpu;
                const auto end = std::chrono::steady_clock::now();
                longestStepCpuMs = cpuMs > longestStepCpuMs ? cpuMs : longestStepCpuMs;
                if (operation->IsDone())
                {
                    completionCpuMs += cpuMs;
                    completionsCpuMs.push_back(cpuMs);
                }
                else
                    longestOtherStepCpuMs = cpuMs > longestOtherStepCpuMs ? cpuMs : longestOtherStepCpuMs;
                const double ms = std::chrono::duration<double, std::milli>(end - start).count();
                steps += 1;
                mainThreadMs += ms;
                longestStepMs = ms > longestStepMs ? ms : longestStepMs;
                if (framePeriod.count() > 0 && !operation->IsDone())
                    std::this_thread::sleep_until(start + framePeriod);
            }
            operation->Release();
            state.PauseTiming();
            ZeltoResetSceneManager();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kGameObjects);
        state.counters["steps"] = steps / double(state.iterations());
        state.counters["mean_step_ms"] = mainThreadMs / steps;
        // The longest time the main thread was held by one step, over every
        // iteration, and the per-frame budget it is measured against.
        state.counters["longest_step_ms"] = longestStepMs;
        state.counters["longest_step_cpu_ms"] = longestStepCpuMs;
        // The longest step before the completing one (the time slices and
        // the completion's preparation).
        state.counters["longest_other_step_cpu_ms"] = longestOtherStepCpuMs;
        state.counters["budget_ms"] = PreloadManager::GetIntegrationBudgetForPriority(GetPreloadManager()->GetLoadingThreadPriority());
        state.counters["perform_ms"] = s_PerformMs / double(state.iterations());
        state.counters["completion_ms"] = s_CompletionMs / double(state.iterations());
        // Load-independent figures: the loading thread's CPU time per load
        // and the completing step's; together the load's critical path on an
        // idle machine, to set against the blocking load's CPU time.
        const double loadingCpuMs = (LoadingThreadCpuMs() - loadingCpuStart) / double(state.iterations());
        state.counters["loading_cpu_ms"] = loadingCpuMs;
        state.counters["completion_cpu_ms"] = completionCpuMs / double(state.iterations());
        state.counters["critical_cpu_ms"] = loadingCpuMs + completionCpuMs / double(state.iterations());
        // Whether the completion drifts with the loads the process has done:
        // the mean of the process's first and of its latest ten completing
        // steps.
        if (!completionsCpuMs.empty())
        {
            const size_t n = std::min<size_t>(10, completionsCpuMs.size());
            state.counters["early_completion_cpu_ms"] =
                std::accumulate(completionsCpuMs.begin(), completionsCpuMs.begin() + n, 0.0) / double(n);
            state.counters["late_completion_cpu_ms"] = std::accumulate(completionsCpuMs.end() - n, completionsCpuMs.end(), 0.0) / double(n);
        }
        RuntimeSceneManager::sceneTiming.Unregister(&RecordTiming);
    }
    BENCHMARK(BM_SceneLoadAsync)->ArgName("frame_us")->Arg(0)->Arg(16667)->Unit(benchmark::kMillisecond)->UseRealTime();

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

    // The same work as the scene load's file read: the scene file's objects
    // listed by file ID and given one preallocated range of instance IDs
    // (the flag the scene load passes, which alone makes a whole-file read
    // cheaper), read and integrated on the main thread in one go.
    void BM_LoadFileCompletelyOnMainThreadSameFlags(benchmark::State& state)
    {
        StartOnce();
        PersistentManager& manager = GetPersistentManager();
        const core::string path("level0");
        for (auto _ : state)
        {
            dynamic_array<int64_t> fileIDs(kMemSceneLoad);
            dynamic_array<const Zelto::Type*> types(kMemSceneLoad);
            manager.Lock(kMutexLock);
            manager.GetAllFileIDsAndTypesFromPath(path, fileIDs, types);
            std::vector<int32_t> instanceIDs(fileIDs.size(), 0);
            LoadProgress progress(nullptr, 1.0f, 0.0f);
            const bool read = manager.LoadFileCompletelyThreaded(path, fileIDs.data(), instanceIDs.data(), int(fileIDs.size()),
                                                                 kLoadFlagPreallocateIDs, progress, kMutexLock);
            if (read)
                manager.IntegrateAllThreadedObjects();
            manager.Unlock(kMutexLock);
            if (!read)
            {
                state.SkipWithError("level0 could not be read");
                break;
            }
            state.PauseTiming();
            scenetest::DestroyAllGameObjectHierarchies();
            manager.UnloadStream(path, true);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kGameObjects);
    }
    BENCHMARK(BM_LoadFileCompletelyOnMainThreadSameFlags)->Unit(benchmark::kMillisecond)->UseRealTime();
}
