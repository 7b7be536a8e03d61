// The draw trace's suppression: a device's helper draws are left out on the
// thread that suppresses them, while draws other threads encode meanwhile
// (graphics jobs beside the render worker's clear) are still recorded.
#include "Runtime/GfxDevice/GfxDrawTrace.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
int g_JobProgram, g_HelperProgram;

std::vector<std::string> DrawLines(const GfxDrawTrace& trace)
{
    std::vector<std::string> draws;
    for (const std::string& line : trace.Lines())
        if (line.rfind("draw ", 0) == 0)
            draws.push_back(line);
    return draws;
}

TEST(GfxDrawTrace, ASuppressedHelperDrawIsLeftOutButAnotherThreadsDrawMeanwhileIsKept)
{
    GfxDrawTrace trace;
    trace.NameProgram(&g_JobProgram, "Job");
    trace.NameProgram(&g_HelperProgram, "Helper");

    std::mutex lock;
    std::condition_variable changed;
    bool suppressed = false, jobDrew = false;
    // The helper thread suppresses, draws its helper draw and holds the
    // suppression until the job thread has drawn.
    std::thread helper([&] {
        trace.Suppress(true);
        trace.Draw(&g_HelperProgram, nullptr, 1, nullptr, 0);
        {
            std::unique_lock<std::mutex> hold(lock);
            suppressed = true;
            changed.notify_all();
            changed.wait(hold, [&] { return jobDrew; });
        }
        trace.Suppress(false);
    });
    std::thread job([&] {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return suppressed; });
        }
        trace.Draw(&g_JobProgram, nullptr, 1, nullptr, 0);
        std::lock_guard<std::mutex> hold(lock);
        jobDrew = true;
        changed.notify_all();
    });
    helper.join();
    job.join();

    EXPECT_EQ(DrawLines(trace), std::vector<std::string>{"draw Job"});
    EXPECT_EQ(trace.DrawCount(), 1u);
}

TEST(GfxDrawTrace, SuppressionNestsAndLiftsOnTheSameThread)
{
    GfxDrawTrace trace;
    trace.NameProgram(&g_JobProgram, "Job");
    trace.Suppress(true);
    trace.Suppress(true);
    trace.Draw(&g_JobProgram, nullptr, 1, nullptr, 0);
    trace.Suppress(false);
    trace.Draw(&g_JobProgram, nullptr, 1, nullptr, 0);
    trace.Suppress(false);
    trace.Draw(&g_JobProgram, nullptr, 1, nullptr, 0);
    // An unmatched lift does not bank a count against the next suppression.
    trace.Suppress(false);
    trace.Suppress(true);
    trace.Draw(&g_JobProgram, nullptr, 1, nullptr, 0);
    trace.Suppress(false);
    EXPECT_EQ(DrawLines(trace), std::vector<std::string>{"draw Job"});
}
} // namespace
