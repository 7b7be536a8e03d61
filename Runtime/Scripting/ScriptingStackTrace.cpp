#include "Runtime/Scripting/ScriptingStackTrace.h"
#include <atomic>

namespace
{
    constinit std::atomic<ScriptingStackTraceProvider> gStackTraceProvider{nullptr};
}

void SetScriptingStackTraceProvider(ScriptingStackTraceProvider provider)
{
    gStackTraceProvider.store(provider, std::memory_order_release);
}

void ExtractStacktrace(const LogPreprocessorString&, LogPreprocessorString& handlerStackTrace,
                       LogPreprocessorString& consoleStackTrace, LogPreprocessorString& file,
                       int* line, int* column, LogMessageFlags, int32_t)
{
    ScriptingStackTraceProvider provider = gStackTraceProvider.load(std::memory_order_acquire);
    if (provider == nullptr)
        return;
    LogPreprocessorString stackTrace;
    if (!provider(stackTrace, file, line, column))
        return;
    handlerStackTrace = stackTrace;
    consoleStackTrace = stackTrace;
}
