#pragma once
// The GI kit's worker threads: HLRTThreadGroup runs the kit's parallel
// steps on engine threads named "EnlightenWorker"; HLRTManager is the kit's
// multithreaded update manager with the engine's system type; and
// ComputeThreadCount decides how many workers the kit gets.
//
// Ownership: the group is made by the runtime manager's Prepare and handed
// to the update manager, which owns it (Init when it starts working, Run for
// each parallel step, Shutdown when it stops, Release when destroyed).
// Threads: Run is called by the thread inside the kit's Update and blocks
// until every worker has run its processor to the end; each worker touches
// only its own wrapper. Shutdown (and the destructor) wakes every waiting
// worker through its start semaphore and joins it.
#include "Platform/GIKit/UpdateManager.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>

class Thread;

// At least 1: usage (a percentage, clamped to 0-100) of the processors,
// truncated; a result below 2 gives 1.
int ComputeThreadCount(int processorCount, int cpuUsagePercent);
// The same with the active graphics tier's realtimeGICPUUsage.
int ComputeThreadCount(int processorCount);

class HLRTThreadGroup : public Enlighten::IThreadGroup
{
public:
    // A semaphore with a count the group can reset (waking what waits).
    struct CountedSemaphore
    {
        std::atomic<int32_t> count{0};
        Semaphore system;
        void Signal();
        void Wait();
        void Reset();
    };
    struct TaskProcessorWrapper
    {
        Thread* thread = nullptr;
        Enlighten::TaskProcessor* processor = nullptr;
        CountedSemaphore start;
        CountedSemaphore done;
    };

    static HLRTThreadGroup* Create(int threadCount);

    void Release() override;
    ~HLRTThreadGroup() override;
    void Init() override;
    void Shutdown() override { ClearData(); }
    int GetNumThreads() override { return m_ThreadCount; }
    void Run(Enlighten::TaskProcessor* processors, const char* name) override;

    void AllocData();
    void ClearData();
    void ExitThreads();
    void StartupThreads();
    static void* TUpdateFunction(void* wrapper);

    size_t GetStartedThreadCount() const { return m_Threads.size(); }

private:
    explicit HLRTThreadGroup(int threadCount);

    int32_t m_ThreadCount = 1;
    dynamic_array<Thread*> m_Threads{kMemGI};
    dynamic_array<TaskProcessorWrapper*> m_Wrappers{kMemGI};
};

// The engine's update manager: the kit's with the engine's system type.
class HLRTManager : public Enlighten::MultithreadCpuUpdateManager
{
public:
    explicit HLRTManager(const Enlighten::UpdateManagerProperties& properties) : MultithreadCpuUpdateManager(properties) {}
    void Release() override;

protected:
    Enlighten::BaseSystem* AllocateSystemInternal() override;
};

struct DynamicOutputTextures;
class ZeltoGPUTexture;

// A kit system of the engine: it writes its output straight into the
// shared textures of its atlas (null until those are made). Destroyed by
// the kit (on the kit's worker thread once added): it then gives back the
// user references its texture set holds for it.
class AtlasedSystem : public Enlighten::CpuSystem
{
public:
    ~AtlasedSystem() override;
    // Writes pending output through the GPU textures, then marks the set's
    // irradiance and directionality dirty and records whether each is ready.
    void UpdateGpuTexture() override;

    DynamicOutputTextures* m_OutputTextures = nullptr;
    // The user references of the set this system took (two when complete).
    int32_t m_UserReferences = 0;
    // The GPU textures given to the solution space (it owns and releases them).
    ZeltoGPUTexture* m_GpuTextures[2] = {};
};
