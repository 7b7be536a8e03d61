#pragma once
// Helpers for tests that need another thread to reach a state first.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace threadtest
{
    // Polls until the condition holds or the time runs out; returns whether
    // it held. Keeps tests free of fixed sleeps that are either too short on a
    // loaded machine or waste time on an idle one.
    template<class Condition>
    bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Lets a thread that has announced it is about to block actually block.
    inline void GiveTimeToBlock() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    // Stress loops run for a bounded time so the suite stays fast under the
    // sanitizers; the operation counts are still in the hundreds of thousands.
    inline std::chrono::milliseconds StressDuration() { return std::chrono::milliseconds(300); }

    // Lets stress threads that loop until `stop` run for the stress duration,
    // then stops and joins them.
    inline void StopAfterStressDuration(std::atomic<bool>& stop, std::vector<std::thread>& threads)
    {
        std::this_thread::sleep_for(StressDuration());
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
}
