#pragma once
// Test helper: captures every console line the log sink writes while it is in
// scope (the lines are not printed), and optionally swallows the debug trap
// that fatal messages raise.
//
// Threads: the sink calls the capture on whichever thread logs (a loading
// thread logs while the main thread pumps it), so capturing, Contains and
// Clear take the lines' lock. GetLines hands out the list itself: read it
// only once no other thread can log any more.
#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ScopedLogCapture
{
public:
    explicit ScopedLogCapture(bool ignoreDebugTrap = false)
    {
        {
            std::lock_guard<std::mutex> lock(LinesMutex());
            Lines().clear();
        }
        TrapCount() = 0;
        m_PreviousHandler = SetLogEntryHandler(Capture);
        m_ReplacedTrap = ignoreDebugTrap;
        if (ignoreDebugTrap)
            m_PreviousTrap = SetDebugTrapHook(CountTrap);
    }
    ~ScopedLogCapture()
    {
        SetLogEntryHandler(m_PreviousHandler);
        if (m_ReplacedTrap)
            SetDebugTrapHook(m_PreviousTrap);
    }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    const std::vector<std::string>& GetLines() const { return Lines(); }
    bool Contains(const char* text) const
    {
        std::lock_guard<std::mutex> lock(LinesMutex());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    int GetTrapCount() const { return TrapCount().load(); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(LinesMutex());
        Lines().clear();
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_Lines;
        return s_Lines;
    }
    static std::mutex& LinesMutex()
    {
        static std::mutex s_Mutex;
        return s_Mutex;
    }
    static std::atomic<int>& TrapCount()
    {
        static std::atomic<int> s_Count{0};
        return s_Count;
    }
    static bool Capture(LogType, const char* format, va_list args)
    {
        char buffer[2048];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        std::string line(buffer);
        std::lock_guard<std::mutex> lock(LinesMutex());
        Lines().push_back(std::move(line));
        return false;
    }
    static void CountTrap() { ++TrapCount(); }

    LogEntryHandler m_PreviousHandler = nullptr;
    DebugTrapHook m_PreviousTrap = nullptr;
    bool m_ReplacedTrap = false;
};
