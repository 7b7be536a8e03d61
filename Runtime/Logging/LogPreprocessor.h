#pragma once
// The hook through which the scripting layer gives logged messages their
// script stack trace (and may point the file and line at the script frame
// that logged). Only messages whose stack-trace mode is ScriptOnly pass
// through it.
#include <string>
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Logging/LogAssert.h"

// The text type the preprocessor fills. Kept as one alias so the sink and the
// scripting layer agree on it; charged to the log label.
typedef std::basic_string<char, std::char_traits<char>, LabelledStlAllocator<char, kMemLogId> > LogPreprocessorString;

typedef void (*LogPreprocessor)(const LogPreprocessorString& message, LogPreprocessorString& handlerStackTrace,
                                LogPreprocessorString& consoleStackTrace, LogPreprocessorString& file,
                                int* line, int* column, LogMessageFlags flags, int32_t instanceID);

// Installs the preprocessor; null removes it.
void RegisterLogPreprocessor(LogPreprocessor preprocessor);
LogPreprocessor GetLogPreprocessor();
