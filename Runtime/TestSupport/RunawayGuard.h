#pragma once
// Test helper: a bound on the part of a test that could run away (a loop
// that never ends, a structure that grows without end, as a reference graph
// written without de-duplication does). While the guard is in scope a
// watchdog thread samples the process's resident memory and the time
// spent; past either bound it prints which bound the guarded part exceeded
// and ends the process with a failure status. A regression then fails its
// test within seconds instead of exhausting the machine's memory.
//
// Within its bounds the guard costs one sleeping thread. One guard at a
// time per process; the guarded code runs on the thread that made it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

class ScopedRunawayGuard
{
public:
    // what names the guarded part in the message; growth is measured from
    // the resident memory when the guard starts.
    explicit ScopedRunawayGuard(std::string what, size_t memoryGrowthBytes = size_t(512) << 20,
                                std::chrono::seconds timeLimit = std::chrono::seconds(120))
        : m_What(std::move(what)), m_MemoryGrowth(memoryGrowthBytes), m_TimeLimit(timeLimit), m_Baseline(ResidentBytes())
    {
        m_Watchdog = std::thread([this] { Watch(); });
    }
    ~ScopedRunawayGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done = true;
        }
        m_Wake.notify_all();
        m_Watchdog.join();
    }
    ScopedRunawayGuard(const ScopedRunawayGuard&) = delete;
    ScopedRunawayGuard& operator=(const ScopedRunawayGuard&) = delete;

    // The resident memory of the process, 0 when it cannot be read.
    static size_t ResidentBytes()
    {
        FILE* file = std::fopen("/proc/self/statm", "r");
        if (file == nullptr)
            return 0;
        unsigned long size = 0, resident = 0;
        const int read = std::fscanf(file, "%lu %lu", &size, &resident);
        std::fclose(file);
        return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
    }

private:
    void Watch()
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_Wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_Done; }))
        {
            const size_t resident = ResidentBytes();
            if (resident > m_Baseline && resident - m_Baseline > m_MemoryGrowth)
                Fail("grew the resident memory by more than", m_MemoryGrowth >> 20, "MB");
            if (std::chrono::steady_clock::now() - start > m_TimeLimit)
                Fail("ran longer than", size_t(m_TimeLimit.count()), "s");
        }
    }
    [[noreturn]] void Fail(const char* bound, size_t limit, const char* unit)
    {
        std::fprintf(stderr, "\nRunaway: %s %s %zu %s; the test fails and the process ends.\n", m_What.c_str(), bound, limit, unit);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    std::string m_What;
    size_t m_MemoryGrowth;
    std::chrono::seconds m_TimeLimit;
    size_t m_Baseline;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Done = false;
    std::thread m_Watchdog;
};
