#pragma once
// A job system with worker threads for a test's scope, as the engine runs
// one: made when the process has none, shut down and destroyed at the end of
// the scope; a job system the process already has is left as it is.
// Test thread only; not copyable.
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

namespace testsupport
{
class ScopedJobSystem
{
public:
    ScopedJobSystem() : m_Owns(GetJobQueue() == nullptr)
    {
        if (m_Owns)
            JobSystem::CreateJobSystem();
    }
    ~ScopedJobSystem()
    {
        if (!m_Owns)
            return;
        JobSystem::ShutdownJobThreads();
        JobSystem::DestroyJobSystem();
    }
    ScopedJobSystem(const ScopedJobSystem&) = delete;
    ScopedJobSystem& operator=(const ScopedJobSystem&) = delete;

private:
    bool m_Owns;
};
} // namespace testsupport
