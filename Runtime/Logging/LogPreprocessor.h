#pragma once
// The hook through which the scripting layer gives logged messages their
// script stack trace (and may point the file and line at the script frame
// that logged). Only messages whose stack-trace mode is ScriptOnly pass
// through it.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LogAssert.h"

// The text type the preprocessor fills: the engine string, under the label
// its owner gives it (the sink's are charged to "Log").
typedef core::string LogPreprocessorString;

typedef void (*LogPreprocessor)(const LogPreprocessorString& message, LogPreprocessorString& handlerStackTrace,
                                LogPreprocessorString& consoleStackTrace, LogPreprocessorString& file,
                                int* line, int* column, LogMessageFlags flags, int32_t instanceID);

// Installs the preprocessor; null removes it.
void RegisterLogPreprocessor(LogPreprocessor preprocessor);
LogPreprocessor GetLogPreprocessor();
