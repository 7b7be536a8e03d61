#pragma once
// Script stack traces for the log. The scripting layer registers
// ExtractStacktrace as the log preprocessor when the script runtime starts
// (RegisterLogPreprocessor) and removes it when the runtime stops. The text
// itself comes from the script runtime through a provider it installs; with
// no provider the traces stay empty and the record keeps its file and line.
#include "Runtime/Logging/LogPreprocessor.h"

// Fills the current script stack trace and may point file, line and column at
// the script frame that logged. Returns false when there is no script frame.
typedef bool (*ScriptingStackTraceProvider)(LogPreprocessorString& stackTrace, LogPreprocessorString& file, int* line, int* column);

// Installs the provider; null restores the empty default.
void SetScriptingStackTraceProvider(ScriptingStackTraceProvider provider);

// The log preprocessor of the scripting layer: both stack-trace texts receive
// the current script stack trace.
void ExtractStacktrace(const LogPreprocessorString& message, LogPreprocessorString& handlerStackTrace,
                       LogPreprocessorString& consoleStackTrace, LogPreprocessorString& file,
                       int* line, int* column, LogMessageFlags flags, int32_t instanceID);
