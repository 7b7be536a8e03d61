#pragma once
// Script stack traces for the log. Every log entry and logged script
// exception carries the full trace as the script runtime produced it and a
// stripped one for reading: without the frames of the engine's own script
// layer and the runtime's wrappers, without addresses and unknown file
// names, with source paths relative to the current directory and each
// location written " (at path:line)".
//
// Threads: PostprocessStacktrace is a pure function of its input and the
// current directory and runs on any thread. ExtractStacktrace runs on any
// thread that logs and calls script code only on a thread attached to the
// runtime.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LogPreprocessor.h"

// A line that begins with a frame of the engine's script layer or the core
// library ("ZeltoEditor.", "ZeltoEngine.", "System.", "ZeltoScript.Lang.",
// "Boo.Lang."), exact and case-sensitive.
bool IsSystemStacktraceType(const core::string& line);
bool IsSystemStacktraceType(core::string_ref line);

// Replaces `stripped` with the stripped form of `fullTrace` (one frame per
// line, each kept line followed by "\n"); a null trace leaves it untouched.
void PostprocessStacktrace(const char* fullTrace, core::string& stripped);

// The log preprocessor the script manager installs: asks the script side
// for the current stack trace (StackTraceUtility.ExtractStackTrace), puts it
// (with "[file line n]" appended unless the message may ignore its line)
// into the full trace and its stripped form into the stripped trace. Does
// nothing for messages flagged kDontExtractStacktrace, on threads not
// attached to the runtime and before the manager can find the method; a
// failing extraction prints one console line and leaves both traces alone.
void ExtractStacktrace(const LogPreprocessorString& message, LogPreprocessorString& strippedStackTrace,
                       LogPreprocessorString& fullStackTrace, LogPreprocessorString& file,
                       int* line, int* column, LogMessageFlags flags, int32_t instanceID);
