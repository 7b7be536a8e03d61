#pragma once
// The engine's log sink and the macros engine code logs with.
#include <cstdarg>
#include <cstdint>

struct CppLogEntry;

typedef int32_t LogMessageFlags;
enum : LogMessageFlags
{
    kError = 0x1,
    kAssert = 0x2,
    kLog = 0x4,
    kFatal = 0x10,            // raises the debug trap after the message is written
    kAssetImportError = 0x40,
    kAssetImportWarning = 0x80,
    kScriptingError = 0x100,
    kScriptingWarning = 0x200,
    kScriptingLog = 0x400,
    kScriptCompileError = 0x800,
    kScriptCompileWarning = 0x1000,
    kMayIgnoreLineNumber = 0x4000,
    kScriptingException = 0x20000,
    kDontExtractStacktrace = 0x40000,
    kScriptingAssertion = 0x200000,
    kStacktraceIsPostprocessed = 0x400000,
};

enum LogType : int32_t
{
    LogType_Error = 0,
    LogType_Assert = 1,
    LogType_Warning = 2,
    LogType_Log = 3,
    LogType_Exception = 4,
    LogType_Debug = 5,
    LogType_NumLevels
};

// The log record; passed by reference and never kept by the sink.
struct DebugStringToFileData
{
    const char* message = "";
    const char* reserved = "";
    const char* handlerStackTrace = "";
    const char* consoleStackTrace = "";
    const char* file = "";
    int32_t line = 0;
    int32_t column = -1;
    LogMessageFlags flags = 0;
    int32_t instanceID = 0;
    int32_t identifier = 0;
    void (*entryCallback)(const CppLogEntry&) = nullptr;
    bool notifyCallbacks = true;
};

void DebugStringToFile(const DebugStringToFileData& data);

// Formats with printf rules and logs with the given flags.
void DebugStringToFileFormatted(LogMessageFlags flags, const char* file, int line, int32_t instanceID, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Plain console output (log type "Debug").
void printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printf_consolev(LogType type, const char* format, va_list args);

#define ErrorString(msg) DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "%s", (msg))
#define WarningString(msg) DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, 0, "%s", (msg))
#define LogString(msg) DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, "%s", (msg))
#define ErrorStringMsg(...) DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, __VA_ARGS__)
#define WarningStringMsg(...) DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, 0, __VA_ARGS__)
#define LogStringMsg(...) DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, __VA_ARGS__)
#define AssertMsg(cond, ...) do { if (!(cond)) DebugStringToFileFormatted(kAssert, __FILE__, __LINE__, 0, __VA_ARGS__); } while (0)
#define Assert(cond) AssertMsg(cond, "Assertion failed: %s", #cond)
