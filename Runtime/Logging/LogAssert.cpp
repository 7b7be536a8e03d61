/*
 * Turns log messages into clean-log entries and console text. A message enters as a
 * DebugStringToFileData; its flags give a log type, and that type's stack-trace mode decides
 * whether the preprocessor is asked for traces. DebugStringToFilePostprocessedStacktrace then
 * reports it to the global callback, the clean-entry handlers and the console, in that order.
 * Modes and hooks are atomics, the clean-entry list is guarded by a mutex, and nesting is counted
 * per thread. Allocator messages join the same path through a sink installed at load time.
 */
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Logging/LogPreprocessor.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ThreadSpecificValue.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

namespace
{
    const char kNoStacktraceText[] = "Stacktrace is not supported on this platform.";

    // Indexed by LogType.
    constinit std::atomic<int32_t> gStackTraceLogType[LogType_NumLevels] = {
        kStackTraceLogTypeScriptOnly,  // Error
        kStackTraceLogTypeScriptOnly,  // Assert
        kStackTraceLogTypeScriptOnly,  // Warning
        kStackTraceLogTypeNone,        // Log
        kStackTraceLogTypeScriptOnly,  // Exception
        kStackTraceLogTypeScriptOnly,  // Debug
    };
    // A separate table, so that SetStackTraceLogType can tell a forced mode from an ordinary one.
    // The mode in effect is read from gStackTraceLogType alone.
    constinit std::atomic<int32_t> gStackTraceLogTypeOverride[LogType_NumLevels] = {
        kStackTraceLogTypeNoOverride, kStackTraceLogTypeNoOverride, kStackTraceLogTypeNoOverride,
        kStackTraceLogTypeNoOverride, kStackTraceLogTypeNoOverride, kStackTraceLogTypeNoOverride,
    };

    // constinit gives these hooks their null values before any constructor runs, so messages
    // logged during static initialisation find a valid state.
    constinit std::atomic<LogEntryHandler> gLogEntryHandler{nullptr};
    constinit std::atomic<LogPreprocessor> gLogPreprocessor{nullptr};
    constinit std::atomic<FILE*> gConsoleFile{nullptr};

    // Guards the per-type tables, including against negative values cast to LogType.
    bool IsValidLogType(LogType type) { return type >= 0 && type < LogType_NumLevels; }

    // ---- per-thread log depth ----------------------------------------------
    // Each thread counts the messages it is handling. The slot renews itself
    // at runtime clean-up (order -1000000), which resets every thread's depth.
    // Built on first use and never destroyed: messages may be logged by other
    // statics' constructors and destructors.
    ThreadSpecificValue<int32_t>& GetLogDepth()
    {
        // Placement new into static storage registers no destructor, which is what keeps the
        // object usable during static destruction.
        alignas(ThreadSpecificValue<int32_t>) static unsigned char storage[sizeof(ThreadSpecificValue<int32_t>)];
        static ThreadSpecificValue<int32_t>* depth = new (storage) ThreadSpecificValue<int32_t>();
        return *depth;
    }
    // Load-time creation, so the slot exists before runtime start registers it.
    [[maybe_unused]] ThreadSpecificValue<int32_t>& gLogDepthAtLoad = GetLogDepth();

    // Increments the calling thread's depth for its scope.
    class AutoRecursionLock
    {
    public:
        AutoRecursionLock() : m_Depth(GetLogDepth())
        {
            // The depth is kept in m_Value as well, so GetDepth still answers for this message
            // after nested messages have raised and lowered the thread's count. The outermost
            // message gets 1.
            m_Value = static_cast<int32_t>(m_Depth) + 1;
            m_Depth = m_Value;
        }
        ~AutoRecursionLock() { m_Depth = static_cast<int32_t>(m_Depth) - 1; }
        int32_t GetDepth() const { return m_Value; }
    private:
        ThreadSpecificValue<int32_t>& m_Depth;
        int32_t m_Value;
    };

    // ---- clean-entry handlers ----------------------------------------------
    Mutex& GetLogHandlerListMutex()
    {
        // Built on first use: messages may be logged by other statics' constructors.
        static Mutex g_LogHandlerListMutex;
        return g_LogHandlerListMutex;
    }
    CleanLogEntryHandler* gCleanLogHandlers = nullptr;  // under kMemLog
    uint32_t gCleanLogHandlerCount = 0;
    uint32_t gCleanLogHandlerCapacity = 0;

    // ---- remembered repeating messages -------------------------------------
    struct RepeatingLogMessage
    {
        core::string message;  // under "Utility", like the set
        LogMessageFlags flags;
        int32_t instanceID;

        // Two messages count as the same when instance, flags and text all match. The integers are
        // compared first, so the texts are compared just when both are equal.
        bool operator<(const RepeatingLogMessage& o) const
        {
            if (instanceID != o.instanceID)
                return instanceID < o.instanceID;
            if (flags != o.flags)
                return flags < o.flags;
            return message < o.message;
        }
    };
    typedef std::set<RepeatingLogMessage, std::less<RepeatingLogMessage>, LabelledStlAllocator<RepeatingLogMessage, kMemUtilityId> > RepeatingLogMessageSet;

    // Until the runtime sets this up, GetIfInitialized gives null and repeating messages are
    // logged without being remembered.
    RuntimeStatic<RepeatingLogMessageSet> gRepeatingLogMessages(kMemUtility, 16, "Log System", "LogMessages", 0);

    // ---- formatting helpers ------------------------------------------------
    // Formats into a stack buffer, or a labelled heap block for long texts.
    class FormattedText
    {
    public:
        // vsnprintf returns the full length without the terminator, even when it truncates. A text
        // of 1023 characters fits the buffer; one of 1024 is formatted again into a block of 1025
        // bytes. The caller keeps ownership of args and must still call va_end on it.
        FormattedText(const char* format, va_list args)
        {
            va_list measure;
            va_copy(measure, args);  // the list is walked twice
            const int length = std::vsnprintf(m_Buffer, sizeof(m_Buffer), format, measure);
            va_end(measure);
            if (length < 0)
            {
                // A formatting error leaves an empty string, so c_str() stays usable.
                m_Buffer[0] = '\0';
                return;
            }
            if (static_cast<size_t>(length) >= sizeof(m_Buffer))
            {
                m_Heap = static_cast<char*>(ZELTO_MALLOC(kMemLog, static_cast<size_t>(length) + 1));
                va_list again;
                va_copy(again, args);
                std::vsnprintf(m_Heap, static_cast<size_t>(length) + 1, format, again);
                va_end(again);
            }
        }
        ~FormattedText()
        {
            if (m_Heap != nullptr)
                ZELTO_FREE(kMemLog, m_Heap);
        }
        // The object may own a heap block, and a copy would free it a second time.
        FormattedText(const FormattedText&) = delete;
        FormattedText& operator=(const FormattedText&) = delete;
        const char* c_str() const { return m_Heap != nullptr ? m_Heap : m_Buffer; }

    private:
        char m_Buffer[1024];
        char* m_Heap = nullptr;
    };

    const char* NonNull(const char* text) { return text != nullptr ? text : ""; }

    // The format attribute lets the compiler check the arguments at each call against the format
    // string.
    void ConsoleRoutine(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ConsoleRoutine(LogType type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        printf_consolev(type, format, args);
        va_end(args);
    }
}

// ---- classification ---------------------------------------------------------

LogType LogMessageFlagsToLogType(LogMessageFlags flags)
{
    // The order of the tests ranks the types: a message carrying both an exception and an error
    // bit is an exception. Flags that match no group, zero included, fall through to a plain log.
    if (flags & kScriptingException)
        return LogType_Exception;
    if (flags & (kError | kFatal | kAssetImportError | kScriptingError | kScriptCompileError))  // 0x951
        return LogType_Error;
    if (flags & (kAssert | kScriptingAssertion))  // 0x200002
        return LogType_Assert;
    if (flags & (kAssetImportWarning | kScriptingWarning | kScriptCompileWarning))  // 0x1280
        return LogType_Warning;
    return LogType_Log;
}

// Ranks differently from LogMessageFlagsToLogType: log bits are tested first, and whatever matches
// nothing is an error. A message with just kScriptCompileWarning is therefore a warning for the
// callbacks and the clean log, but goes to the console as an error. Exceptions also end up as
// errors here.
LogType LogMessageFlagsToConsoleLogType(LogMessageFlags flags)
{
    if (flags & (kLog | kScriptingLog))  // 0x404
        return LogType_Log;
    if (flags & (kAssetImportWarning | kScriptingWarning))  // 0x280
        return LogType_Warning;
    if (flags & (kAssert | kScriptingAssertion))  // 0x200002
        return LogType_Assert;
    return LogType_Error;
}

// Maps a script's log type to one scripting flag. LogType_Debug and out-of-range values become
// assertions. Bit 0 of options suppresses the stack trace: LogType_Warning with options 1 gives
// kScriptingWarning | kDontExtractStacktrace.
LogMessageFlags LogTypeOptionsToLogMessageFlags(LogType type, int32_t options)
{
    LogMessageFlags flags;
    switch (type)
    {
        case LogType_Error: flags = kScriptingError; break;
        case LogType_Assert: flags = kScriptingAssertion; break;
        case LogType_Warning: flags = kScriptingWarning; break;
        case LogType_Log: flags = kScriptingLog; break;
        case LogType_Exception: flags = kScriptingException; break;
        default: flags = kScriptingAssertion; break;
    }
    if (options & 1)
        flags |= kDontExtractStacktrace;
    return flags;
}

// Returns null for an invalid type, so callers must check before printing.
const char* GetLogTypeName(LogType type)
{
    static const char* const kNames[LogType_NumLevels] = {"Error", "Assert", "Warning", "Log", "Exception", "Debug"};
    return IsValidLogType(type) ? kNames[type] : nullptr;
}

// ---- stack-trace modes --------------------------------------------------------

StackTraceLogType GetStackTraceLogType(LogType type)
{
    if (!IsValidLogType(type))
        return kStackTraceLogTypeNone;
    return static_cast<StackTraceLogType>(gStackTraceLogType[type].load(std::memory_order_relaxed));
}

StackTraceLogType GetStackTraceLogTypeOverride(LogType type)
{
    if (!IsValidLogType(type))
        return kStackTraceLogTypeNoOverride;
    return static_cast<StackTraceLogType>(gStackTraceLogTypeOverride[type].load(std::memory_order_relaxed));
}

void SetStackTraceLogType(LogType type, StackTraceLogType mode)
{
    if (!IsValidLogType(type))
        return;
    // A forced mode wins over what the settings ask for.
    const int32_t forced = gStackTraceLogTypeOverride[type].load(std::memory_order_relaxed);
    gStackTraceLogType[type].store(forced != kStackTraceLogTypeNoOverride ? forced : mode, std::memory_order_relaxed);
}

// Forcing a mode also writes it to the table in use, so it takes effect at once. Passing
// kStackTraceLogTypeNoOverride only lifts the lock: the forced mode stays in effect until the next
// SetStackTraceLogType for that type.
void SetStackTraceLogTypeOverride(LogType type, StackTraceLogType mode)
{
    if (!IsValidLogType(type))
        return;
    gStackTraceLogTypeOverride[type].store(mode, std::memory_order_relaxed);
    if (mode != kStackTraceLogTypeNoOverride)
        gStackTraceLogType[type].store(mode, std::memory_order_relaxed);
}

void SetStackTraceLogTypeOverride(StackTraceLogType mode)
{
    for (int type = 0; type < LogType_NumLevels; ++type)
        SetStackTraceLogTypeOverride(static_cast<LogType>(type), mode);
}

// ---- hooks ----------------------------------------------------------------------

LogEntryHandler SetLogEntryHandler(LogEntryHandler handler)
{
    // Returns the previous handler in the same atomic step, so a caller can restore it later
    // without losing a change made in between.
    return gLogEntryHandler.exchange(handler, std::memory_order_acq_rel);
}

void RegisterLogPreprocessor(LogPreprocessor preprocessor)
{
    gLogPreprocessor.store(preprocessor, std::memory_order_release);
}

LogPreprocessor GetLogPreprocessor()
{
    return gLogPreprocessor.load(std::memory_order_acquire);
}

// ---- console ----------------------------------------------------------------------

void printf_consolev(LogType type, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // Both the handler and the console walk the argument list: each gets its own copy.
    if (LogEntryHandler handler = gLogEntryHandler.load(std::memory_order_acquire))
    {
        va_list handlerArgs;
        va_copy(handlerArgs, args);
        const bool write = handler(type, format, handlerArgs);
        va_end(handlerArgs);
        if (!write)
            return;
    }

    FILE* console = gConsoleFile.load(std::memory_order_acquire);
    if (console == nullptr)
    {
        // The stream is looked up on first use and then remembered. Threads arriving together all
        // store the same stdout, so the order of their stores does not matter.
        console = stdout;
        if (console == nullptr)
            return;
        gConsoleFile.store(console, std::memory_order_release);
    }

    va_list consoleArgs;
    va_copy(consoleArgs, args);
    std::vfprintf(console, format, consoleArgs);
    va_end(consoleArgs);
    // Flushing after each text means it has left the stdio buffer before a trap or crash can
    // follow.
    std::fflush(console);
}

void printf_console(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf_consolev(LogType_Debug, format, args);
    va_end(args);
}

// Each routine differs just in its log type. The variadic arguments must be packed in the named
// function itself, which is why this is a macro that generates whole functions.
#define DEFINE_CONSOLE_ROUTINE(name, type)      \
    void name(const char* format, ...)          \
    {                                           \
        va_list args;                           \
        va_start(args, format);                 \
        printf_consolev(type, format, args);    \
        va_end(args);                           \
    }
DEFINE_CONSOLE_ROUTINE(InternalErrorConsole, LogType_Error)
DEFINE_CONSOLE_ROUTINE(InternalAssertConsole, LogType_Assert)
DEFINE_CONSOLE_ROUTINE(InternalWarningConsole, LogType_Warning)
DEFINE_CONSOLE_ROUTINE(InternalLogConsole, LogType_Log)
#undef DEFINE_CONSOLE_ROUTINE

// ---- clean-entry handlers ------------------------------------------------------------

void AddCleanLogEntryHandler(CleanLogEntryHandler handler)
{
    if (handler == nullptr)
        return;
    Mutex::AutoLock lock(GetLogHandlerListMutex());
    if (gCleanLogHandlerCount == gCleanLogHandlerCapacity)
    {
        // Capacity grows 0, 4, 8, 16, so adding stays cheap. The same handler may be added more
        // than once and is then called once per entry.
        const uint32_t capacity = gCleanLogHandlerCapacity == 0 ? 4 : gCleanLogHandlerCapacity * 2;
        gCleanLogHandlers = static_cast<CleanLogEntryHandler*>(ZELTO_REALLOC_(kMemLog, gCleanLogHandlers, capacity * sizeof(CleanLogEntryHandler)));
        gCleanLogHandlerCapacity = capacity;
    }
    gCleanLogHandlers[gCleanLogHandlerCount++] = handler;
}

void RemoveCleanLogEntryHandler(CleanLogEntryHandler handler)
{
    Mutex::AutoLock lock(GetLogHandlerListMutex());
    for (uint32_t i = 0; i < gCleanLogHandlerCount; ++i)
    {
        if (gCleanLogHandlers[i] == handler)
        {
            // Closes the gap and keeps the call order. With three handlers and i = 1, one entry
            // moves down. The ranges overlap, hence memmove. Returning here removes just the first
            // match, so a handler added twice needs two removals.
            std::memmove(gCleanLogHandlers + i, gCleanLogHandlers + i + 1, (gCleanLogHandlerCount - i - 1) * sizeof(CleanLogEntryHandler));
            --gCleanLogHandlerCount;
            return;
        }
    }
}

void CleanLogHandler(LogType type, const char* format, ...)
{
    // The lock is held while the handlers run, so another thread cannot move or free the list
    // during the walk. It also means a slow handler delays other threads that log.
    Mutex::AutoLock lock(GetLogHandlerListMutex());
    if (gCleanLogHandlers == nullptr)
        return;
    va_list args;
    va_start(args, format);
    for (uint32_t i = 0; i < gCleanLogHandlerCount; ++i)
    {
        // Every handler walks the list from the start.
        va_list copy;
        va_copy(copy, args);
        gCleanLogHandlers[i](type, format, copy);
        va_end(copy);
    }
    va_end(args);
}

void ReleaseLogHandlers()
{
    Mutex::AutoLock lock(GetLogHandlerListMutex());
    if (gCleanLogHandlers != nullptr)
        ZELTO_FREE(kMemLog, gCleanLogHandlers);
    // Pointer, count and capacity go back to their starting values together, so a later
    // AddCleanLogEntryHandler starts over with four places.
    gCleanLogHandlers = nullptr;
    gCleanLogHandlerCount = 0;
    gCleanLogHandlerCapacity = 0;
}

// ---- the sink -----------------------------------------------------------------------

void DebugStringToFile(const DebugStringToFileData& data)
{
    const LogType type = LogMessageFlagsToLogType(data.flags);

    StackTraceLogType mode = kStackTraceLogTypeNone;
    if (!(data.flags & kDontExtractStacktrace))
    {
        mode = GetStackTraceLogType(type);
        // The message already carries its traces, so they are passed on untouched instead of being
        // overwritten by the steps below.
        if ((data.flags & kStacktraceIsPostprocessed) && mode != kStackTraceLogTypeNone)
        {
            DebugStringToFilePostprocessedStacktrace(data);
            return;
        }
    }

    // The caller's data is const, while the preprocessor may change the file, line and column, so
    // those changes go into a copy.
    DebugStringToFileData copy = data;
    // The copy will point into these strings, so they must live until the last call of this
    // function has returned.
    core::string handlerStackTrace(kMemLog);
    core::string consoleStackTrace(kMemLog);
    core::string file(kMemLog);

    if (mode == kStackTraceLogTypeFull)
    {
        handlerStackTrace = kNoStacktraceText;
        consoleStackTrace = kNoStacktraceText;
    }
    else if (mode == kStackTraceLogTypeScriptOnly)
    {
        if (LogPreprocessor preprocessor = GetLogPreprocessor())
        {
            file = NonNull(data.file);
            const core::string message(NonNull(data.message), kMemLog);
            preprocessor(message, handlerStackTrace, consoleStackTrace, file, &copy.line, &copy.column, data.flags, data.instanceID);
            copy.file = file.c_str();
        }
    }

    // Set even when no trace was produced. The pointers are then empty strings and not null, a
    // difference the console layout below depends on.
    copy.handlerStackTrace = handlerStackTrace.c_str();
    copy.consoleStackTrace = consoleStackTrace.c_str();
    DebugStringToFilePostprocessedStacktrace(copy);
}

void DebugStringToFilePostprocessedStacktrace(const DebugStringToFileData& data)
{
    const LogType type = LogMessageFlagsToLogType(data.flags);
    const char* message = NonNull(data.message);

    // Counted before the limit is tested; the destructor lowers the count again on the early
    // return as well.
    AutoRecursionLock recursion;
    // A third nested message on one thread (logged while handling a message
    // that was itself logged from a callback) is dropped: it would recurse.
    if (recursion.GetDepth() > 2)
        return;

    // Only the outermost message is reported, so a callback that logs does
    // not hear its own messages.
    if (recursion.GetDepth() == 1 && data.notifyCallbacks)
        GlobalCallbacks::Get().logMessage.Invoke(data, type, CurrentThread::IsMainThread());

    if (type == LogType_Assert)
    {
        const char* handlerStackTrace = data.handlerStackTrace;
        if (handlerStackTrace != nullptr && handlerStackTrace[0] != '\0')
        {
            core::string text(message, kMemLog);
            text += '\n';
            text += handlerStackTrace;
            // The message is passed as an argument and not as the format, so percent signs in it
            // are printed as they are.
            CleanLogHandler(LogType_Assert, "Assertion failed: %s\n\n", text.c_str());
        }
        else
            CleanLogHandler(LogType_Assert, "Assertion failed: %s\n\n", message);
    }
    else
        CleanLogHandler(type, "%s\n\n", message);

    const LogType consoleType = LogMessageFlagsToConsoleLogType(data.flags);

    // Scripting errors and warnings show their file and line even when stack traces are switched
    // off. Other messages do so just when their type's mode is not None and extraction is allowed.
    const bool forcedLongForm = (data.flags & (kScriptingError | kScriptingWarning)) != 0;
    bool longForm;
    if (data.flags & kDontExtractStacktrace)
        longForm = forcedLongForm;
    else
        longForm = forcedLongForm || GetStackTraceLogType(type) != kStackTraceLogTypeNone;

    if (longForm)
    {
        const char* consoleStackTrace = data.consoleStackTrace;
        const bool hasStackTrace = consoleStackTrace != nullptr && consoleStackTrace[0] != '\0';
        const bool multiLine = consoleStackTrace != nullptr || std::strchr(message, '\n') != nullptr;
        const char* separator = multiLine ? "\n" : "";
        const char* ending = multiLine ? "\n\n" : "\n";
        if (hasStackTrace)
        {
            core::string text(message, kMemLog);
            text += '\n';
            text += consoleStackTrace;
            ConsoleRoutine(consoleType, "%s %s(Filename: %s Line: %i)%s", text.c_str(), separator, NonNull(data.file), data.line, ending);
        }
        else
            ConsoleRoutine(consoleType, "%s %s(Filename: %s Line: %i)%s", message, separator, NonNull(data.file), data.line, ending);
    }
    else
        ConsoleRoutine(consoleType, "%s\n", message);

    // Comes last, so a fatal message has gone through the handlers and the console before the trap
    // stops the process.
    if (data.flags & kFatal)
        RaiseDebugTrap();
}

void DebugStringToFile(const char* message, const char* file, int line, int column, LogMessageFlags flags,
                       int32_t instanceID, int32_t identifier, void (*entryCallback)(const CppLogEntry&))
{
    // Replaces null texts with empty ones and fills the record; the pointers are borrowed, so
    // message and file need to live just for the duration of this call.
    DebugStringToFileData data;
    data.message = NonNull(message);
    data.file = NonNull(file);
    data.line = line;
    data.column = column;
    data.flags = flags;
    data.instanceID = instanceID;
    data.identifier = identifier;
    data.entryCallback = entryCallback;
    DebugStringToFile(data);
}

void DebugStringToFileFormatted(LogMessageFlags flags, const char* file, int line, int32_t instanceID, const char* format, ...)
{
    if (format == nullptr)
        format = "";
    va_list args;
    va_start(args, format);
    // Formats before logging, so the finished text can contain percent signs without being
    // interpreted again. text owns any heap block and outlives the call that uses it.
    FormattedText text(format, args);
    va_end(args);
    DebugStringToFile(text.c_str(), file, line, -1, flags, instanceID);
}

// ---- repeating messages ----------------------------------------------------------------

void LogRepeatingStringWithFlags(const char* text, LogMessageFlags flags, int32_t instanceID)
{
    text = NonNull(text);
    if (RepeatingLogMessageSet* remembered = gRepeatingLogMessages.GetIfInitialized())
    {
        RepeatingLogMessage entry{core::string(text, kMemUtility), flags, instanceID};
        // insert reports false when an equal message is already remembered, and the repeat is
        // dropped. The message is remembered before it is logged.
        if (!remembered->insert(std::move(entry)).second)
            return;
    }
    DebugStringToFileData data;
    data.message = text;
    data.line = 0;
    data.column = -1;
    data.flags = flags;
    data.instanceID = instanceID;
    DebugStringToFile(data);
}

void ClearRepeatingLogMessageState()
{
    // After this, each repeating message is logged once more. If the set does not exist yet, there
    // is nothing to forget.
    if (RepeatingLogMessageSet* remembered = gRepeatingLogMessages.GetIfInitialized())
        remembered->clear();
}

// ---- long texts ----------------------------------------------------------------------------

void DebugTextLineByLine(const char* text, int maxLineLength)
{
    if (text == nullptr)
        return;
    // -1 asks for the default; any other length that cannot make progress
    // gets it too rather than looping forever.
    const size_t limit = maxLineLength > 0 ? static_cast<size_t>(maxLineLength) : 1023;

    char stackPiece[1024];
    char* piece = stackPiece;
    if (limit + 1 > sizeof(stackPiece))
        piece = static_cast<char*>(ZELTO_MALLOC(kMemLog, limit + 1));

    auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (isBreak(*text))
        ++text;
    while (*text != '\0')
    {
        // Finds the end of the line, or of the text if no break follows. With a limit of 4,
        // "abcdefgh" is printed as "abcd" and "efgh".
        size_t length = std::strcspn(text, "\r\n");
        const bool cut = length > limit;
        if (cut)
            length = limit;
        std::memcpy(piece, text, length);
        piece[length] = '\0';
        printf_console("%s\n", piece);
        text += length;
        // After a cut the rest of the line comes next, so there is no break to skip. After a whole
        // line the entire run of breaks is skipped, so \r\n counts as one break and blank lines
        // are not printed.
        if (!cut)
            while (isBreak(*text))
                ++text;
    }

    if (piece != stackPiece)
        ZELTO_FREE(kMemLog, piece);
}

// ---- the allocators' messages -------------------------------------------------------------

// The allocators sit below the log and never call it; their messages reach it
// through this sink, installed before the library's other static
// constructors run (and removed after the last destructor), so that every
// allocation message of the library's lifetime is logged.
namespace
{
    // LogAllocatorMessage assigns allocator flags to log flags without translating them. These
    // checks stop the build if either set of values changes alone.
    static_assert(LogMessageFlags(kAllocatorFatalBit) == kFatal && LogMessageFlags(kAllocatorErrorFlags) == kError
                      && LogMessageFlags(kAllocatorWarningFlags) == kScriptingWarning
                      && LogMessageFlags(kAllocatorLeakWarningFlags) == (kScriptingWarning | kDontExtractStacktrace),
                  "allocator flag words are log flag words");

    void LogAllocatorMessage(AllocatorMessageFlags flags, const char* file, int line, const char* text)
    {
        DebugStringToFileData data;
        data.message = NonNull(text);
        data.file = NonNull(file);
        data.line = line;
        data.flags = flags;
        DebugStringToFile(data);
    }

    // Goes straight to the console as LogType_Debug, bypassing the callbacks and clean-entry
    // handlers. The "%s" keeps percent signs in the text literal.
    void WriteAllocatorConsoleText(const char* text) { printf_console("%s", text); }

    // Constant-initialised, so the installer below can hand out its address before ordinary
    // constructors have run.
    constinit const AllocatorLogSink kAllocatorLogSink{&LogAllocatorMessage, &WriteAllocatorConsoleText};

    struct AllocatorLogSinkInstaller
    {
        AllocatorLogSinkInstaller() { SetAllocatorLogSink(&kAllocatorLogSink); }
        ~AllocatorLogSinkInstaller() { SetAllocatorLogSink(nullptr); }
    };
    // 101 is the earliest priority open to user code, since lower ones are reserved for the
    // implementation. Destruction runs in reverse order, so the sink is also among the last things
    // removed.
    __attribute__((init_priority(101))) AllocatorLogSinkInstaller gAllocatorLogSinkInstaller;
}
