#pragma once
// Collects the console lines logged while it lives (and keeps them off the
// console), without their closing newline; restores the previous handler when it goes.
#include "Runtime/Logging/LogAssert.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

class XRTestLogCapture
{
public:
    XRTestLogCapture() : m_Previous(SetLogEntryHandler(&Capture)) { s_Lines().clear(); }
    ~XRTestLogCapture()
    {
        SetLogEntryHandler(m_Previous);
        s_Lines().clear();
    }
    const std::vector<std::string>& Lines() const { return s_Lines(); }
    bool Has(const std::string& text) const
    {
        for (const std::string& line : s_Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string>& s_Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static bool Capture(LogType, const char* format, va_list args)
    {
        char buffer[4096];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        s_Lines().push_back(line);
        return false;
    }
    LogEntryHandler m_Previous;
};
