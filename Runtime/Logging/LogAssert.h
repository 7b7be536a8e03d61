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

enum StackTraceLogType : int32_t
{
    kStackTraceLogTypeNone = 0,
    kStackTraceLogTypeScriptOnly = 1,
    kStackTraceLogTypeFull = 2,
    kStackTraceLogTypeNoOverride = -1,  // only in the override table
    kStackTraceLogTypeCount = 3
};

// The sink: classifies the record, attaches stack-trace text, tells the log
// callbacks and writes the console line. Never fails, never reports back.
void DebugStringToFile(const DebugStringToFileData& data);
// The second half of the sink, for records whose stack-trace texts are final.
void DebugStringToFilePostprocessedStacktrace(const DebugStringToFileData& data);

// Builds a record from the pieces and logs it.
void DebugStringToFile(const char* message, const char* file, int line, int column, LogMessageFlags flags,
                       int32_t instanceID = 0, int32_t identifier = 0, void (*entryCallback)(const CppLogEntry&) = nullptr);
// The same for an owned string (engine or standard string).
template<class String, class = decltype(static_cast<const char*>(((const String*)nullptr)->c_str()))>
inline void DebugStringToFile(const String& message, const char* file, int line, int column, LogMessageFlags flags,
                              int32_t instanceID = 0, int32_t identifier = 0, void (*entryCallback)(const CppLogEntry&) = nullptr)
{
    DebugStringToFile(message.c_str(), file, line, column, flags, instanceID, identifier, entryCallback);
}

// The log type a flag word stands for (Exception before Error, then Assert,
// Warning, Log).
LogType LogMessageFlagsToLogType(LogMessageFlags flags);
// The console routine's type for a flag word, chosen independently of the
// classification (a flag word of 0 is classified Log but written as an error).
LogType LogMessageFlagsToConsoleLogType(LogMessageFlags flags);
// The flags the script logging API uses for a (type, option) pair; option bit
// 0 means "no stack trace".
LogMessageFlags LogTypeOptionsToLogMessageFlags(LogType type, int32_t options);
// "Error", "Assert", "Warning", "Log", "Exception", "Debug"; null outside.
const char* GetLogTypeName(LogType type);

// Stack-trace modes per log type.
StackTraceLogType GetStackTraceLogType(LogType type);
StackTraceLogType GetStackTraceLogTypeOverride(LogType type);
void SetStackTraceLogType(LogType type, StackTraceLogType mode);
void SetStackTraceLogTypeOverride(StackTraceLogType mode);
void SetStackTraceLogTypeOverride(LogType type, StackTraceLogType mode);

// One handler sees every console line before it is written; returning false
// suppresses the line. The host installs it; null removes it.
typedef bool (*LogEntryHandler)(LogType type, const char* format, va_list args);
LogEntryHandler SetLogEntryHandler(LogEntryHandler handler);  // returns the previous one

// Clean-entry handlers: told every message once, without console decoration.
typedef bool (*CleanLogEntryHandler)(LogType type, const char* format, va_list args);
void AddCleanLogEntryHandler(CleanLogEntryHandler handler);
void RemoveCleanLogEntryHandler(CleanLogEntryHandler handler);
void CleanLogHandler(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReleaseLogHandlers();

// Logs a message once per (text, flags, instance ID) until the state is
// cleared; for messages that would otherwise repeat every frame.
void LogRepeatingStringWithFlags(const char* text, LogMessageFlags flags, int32_t instanceID = 0);
void ClearRepeatingLogMessageState();

// Writes a long text through printf_console one line at a time, cutting lines
// longer than maxLineLength (-1: 1023).
void DebugTextLineByLine(const char* text, int maxLineLength = -1);

// Formats with printf rules and logs with the given flags.
void DebugStringToFileFormatted(LogMessageFlags flags, const char* file, int line, int32_t instanceID, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Plain console output (log type "Debug").
void printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printf_consolev(LogType type, const char* format, va_list args);
void InternalErrorConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalAssertConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalWarningConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void InternalLogConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define ErrorString(msg) DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "%s", (msg))
#define WarningString(msg) DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, 0, "%s", (msg))
#define LogString(msg) DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, "%s", (msg))
#define ErrorStringMsg(...) DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, __VA_ARGS__)
#define WarningStringMsg(...) DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, 0, __VA_ARGS__)
#define LogStringMsg(...) DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, __VA_ARGS__)
#define AssertMsg(cond, ...) do { if (!(cond)) DebugStringToFileFormatted(kAssert, __FILE__, __LINE__, 0, __VA_ARGS__); } while (0)
#define Assert(cond) AssertMsg(cond, "Assertion failed: %s", #cond)
