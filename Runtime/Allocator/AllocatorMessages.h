#pragma once
// Every message of the allocators goes through AllocatorMessage, which hands
// it to the log sink. An observer hook sees each message (flags and text)
// first: tests and tools use it to check warnings without parsing the log.
#include "Runtime/Logging/LogAssert.h"

typedef void (*AllocatorMessageHook)(LogMessageFlags flags, const char* message);

// Installs an observer and returns the previous one; null removes it.
AllocatorMessageHook SetAllocatorMessageHook(AllocatorMessageHook hook);

// Formats with printf rules, shows the text to the hook, then logs it with
// the flags (0x10 in the flags makes the sink raise the debug trap).
void AllocatorMessage(LogMessageFlags flags, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Same for a text that is already formatted (of any length).
void AllocatorMessageText(LogMessageFlags flags, const char* file, int line, const char* text);

// Flag words of the allocator messages.
enum : LogMessageFlags
{
    kAllocatorErrorFlags = kError,                               // 0x1
    kAllocatorFatalFlags = kError | kFatal,                      // 0x11
    kAllocatorWarningFlags = kScriptingWarning,                  // 0x200
    kAllocatorLeakWarningFlags = kScriptingWarning | kDontExtractStacktrace,  // 0x40200
    kAllocatorOutOfMemoryFlags = 0x8000 | kError | kFatal,       // 0x8011
};

#define ALLOCATOR_MESSAGE(flags, ...) AllocatorMessage((flags), __FILE__, __LINE__, __VA_ARGS__)
