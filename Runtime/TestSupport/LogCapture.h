#pragma once
// Test helper: captures every console line the log sink writes while it is in
// scope (the lines are not printed), and optionally swallows the debug trap
// that fatal messages raise.
#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Logging/LogAssert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class ScopedLogCapture
{
public:
    explicit ScopedLogCapture(bool ignoreDebugTrap = false)
    {
        Lines().clear();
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
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    int GetTrapCount() const { return TrapCount().load(); }
    void Clear() { Lines().clear(); }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_Lines;
        return s_Lines;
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
        Lines().push_back(buffer);
        return false;
    }
    static void CountTrap() { ++TrapCount(); }

    LogEntryHandler m_PreviousHandler = nullptr;
    DebugTrapHook m_PreviousTrap = nullptr;
    bool m_ReplacedTrap = false;
};
