// Placeholder sink so that dependent areas build before logging lands.
// Replaced by the real sink.
#include "Runtime/Logging/LogAssert.h"
#include <csignal>
#include <cstdio>

void DebugStringToFile(const DebugStringToFileData& data)
{
    // Only the message is used here; the other fields of the record have no effect. A null message
    // prints as an empty line.
    std::fprintf(stdout, "%s\n", data.message ? data.message : "");
    std::fflush(stdout);
}

void DebugStringToFileFormatted(LogMessageFlags flags, const char* file, int line, int32_t instanceID, const char* format, ...)
{
    // Text past 4095 characters is cut, since vsnprintf keeps one byte for the terminator.
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    DebugStringToFileData data;
    // Pointing at the stack buffer is enough, because the sink has printed the text before this
    // function returns.
    data.message = buffer;
    data.file = file;
    data.line = line;
    data.flags = flags;
    data.instanceID = instanceID;
    DebugStringToFile(data);
}

void printf_consolev(LogType, const char* format, va_list args)
{
    // No line break is added, so the caller's format must carry its own.
    std::vfprintf(stdout, format, args);
    std::fflush(stdout);
}

void printf_console(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf_consolev(LogType_Debug, format, args);
    va_end(args);
}
