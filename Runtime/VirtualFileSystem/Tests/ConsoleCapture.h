#pragma once
// Collects every console and log line printed while it lives, instead of
// printing them.
#include "Runtime/Logging/LogAssert.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Collects the console lines printed while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture() { s_Lines.clear(); m_Previous = SetLogEntryHandler(&Capture); }
    ~ConsoleCapture() { SetLogEntryHandler(m_Previous); }
    const std::vector<std::string>& Lines() const { return s_Lines; }

private:
    static bool Capture(LogType, const char* format, va_list args)
    {
        char buffer[2048];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        s_Lines.push_back(buffer);
        return false;
    }

    LogEntryHandler m_Previous;
    static inline std::vector<std::string> s_Lines;
};
