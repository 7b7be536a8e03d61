// The test helper that captures console lines is itself called on every
// thread that logs (a scene load's loading thread logs while the main thread
// pumps it and asks what was logged), so it must keep every line whichever
// thread wrote it.
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LogCaptureTestsFile
{

TEST(LogCaptureTest, LinesLoggedOnSeveralThreadsWhileAnotherAsksAreAllKept)
{
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 2000;
    ScopedLogCapture log;
    std::atomic<int> running{ kThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kLinesEach; ++i)
                printf_console("thread %d line %d\n", t, i);
            running.fetch_sub(1);
        });
    // The asking thread reads the lines while they grow, as a test does
    // between pumps of a load. It pauses between asks, as such a test does:
    // asking back to back would hold the lock nearly all the time and starve
    // the logging threads (minutes under the sanitizers).
    int asked = 0;
    while (running.load() > 0)
    {
        log.Contains("thread 0 line 1999");
        ++asked;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string>& lines = log.GetLines();
    ASSERT_EQ(size_t(kThreads * kLinesEach), lines.size()) << "lines lost or torn (asked " << asked << " times)";
    const std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), distinct.size());
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(log.Contains(("thread " + std::to_string(t) + " line " + std::to_string(kLinesEach - 1)).c_str()));
}
} // namespace LogCaptureTestsFile
