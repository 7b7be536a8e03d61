#pragma once
// Scopes for tests of threaded texture creation: the engine-wide switch and
// job workers, each put back as they were at the end of the scope.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

namespace threadedcreation
{
    struct ScopedSwitch
    {
        bool previous = GfxDevice::s_ThreadedTextureCreationEnabled.load();
        explicit ScopedSwitch(bool on) { GfxDevice::s_ThreadedTextureCreationEnabled = on; }
        ~ScopedSwitch() { GfxDevice::s_ThreadedTextureCreationEnabled = previous; }
        ScopedSwitch(const ScopedSwitch&) = delete;
        ScopedSwitch& operator=(const ScopedSwitch&) = delete;
    };

    // Job workers for the scope when wanted, unless a job system already runs.
    struct ScopedJobWorkers
    {
        bool owned = false;
        explicit ScopedJobWorkers(bool wanted)
        {
            owned = wanted && GetJobQueue() == nullptr;
            if (owned)
                JobSystem::CreateJobSystem();
        }
        ~ScopedJobWorkers()
        {
            if (owned)
            {
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
        ScopedJobWorkers(const ScopedJobWorkers&) = delete;
        ScopedJobWorkers& operator=(const ScopedJobWorkers&) = delete;
    };
}
