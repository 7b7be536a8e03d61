#pragma once
// For the web request tests: the background job queue for a test's
// duration, and a bounded wait that runs the main thread's jobs meanwhile
// (redirects of a request without a script domain resolve there).
#include "Runtime/Jobs/BackgroundJobQueue.h"

#include <chrono>
#include <functional>
#include <thread>

namespace webrequesttest
{
// Creates the queue when the process has none and destroys it afterwards.
class BackgroundQueueScope
{
public:
    BackgroundQueueScope() : m_Created(GetBackgroundJobQueue() == nullptr)
    {
        if (m_Created)
            CreateBackgroundJobQueue();
    }
    ~BackgroundQueueScope()
    {
        if (m_Created)
            DestroyBackgroundJobQueue();
    }
    BackgroundQueueScope(const BackgroundQueueScope&) = delete;
    BackgroundQueueScope& operator=(const BackgroundQueueScope&) = delete;

private:
    bool m_Created;
};

// True once `done` holds; false after `seconds`.
inline bool WaitPumping(const std::function<bool()>& done, double seconds = 10.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    return done();
}
} // namespace webrequesttest
