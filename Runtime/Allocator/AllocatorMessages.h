#pragma once
// Every message of the allocators goes through AllocatorMessage. The
// allocators sit below the log: they never call it. The logging layer
// installs a sink when it loads (SetAllocatorLogSink) and the messages reach
// the engine log through it; before that, or without it, they go to standard
// error and a fatal flag raises the debug trap here.
//
// An observer hook sees each message (flags and text) first, sink or not:
// tests and tools use it to check warnings without parsing the log.
// Both may be set from any thread; the calls read them atomically.
#include <cstdint>

// The log's flag word (the same bits the log sink reads).
typedef int32_t AllocatorMessageFlags;

enum : AllocatorMessageFlags
{
    kAllocatorFatalBit = 0x10,                         // the debug trap follows the message
    kAllocatorErrorFlags = 0x1,                        // error
    kAllocatorFatalFlags = 0x1 | kAllocatorFatalBit,   // 0x11
    kAllocatorWarningFlags = 0x200,                    // warning
    kAllocatorLeakWarningFlags = 0x200 | 0x40000,      // warning without a stack trace
    kAllocatorOutOfMemoryFlags = 0x8000 | 0x1 | kAllocatorFatalBit,  // 0x8011
};

typedef void (*AllocatorMessageHook)(AllocatorMessageFlags flags, const char* message);

// Installs an observer and returns the previous one; null removes it.
AllocatorMessageHook SetAllocatorMessageHook(AllocatorMessageHook hook);

// Where the messages go: `log` writes one record (and raises the trap for
// the fatal bit), `console` writes plain console text.
struct AllocatorLogSink
{
    void (*log)(AllocatorMessageFlags flags, const char* file, int line, const char* text);
    void (*console)(const char* text);
};

// Installs the sink (null: standard error); returns the previous one. The
// sink object must outlive its installation.
const AllocatorLogSink* SetAllocatorLogSink(const AllocatorLogSink* sink);

// Formats with printf rules, shows the text to the hook, then logs it with
// the flags.
void AllocatorMessage(AllocatorMessageFlags flags, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Same for a text that is already formatted (of any length).
void AllocatorMessageText(AllocatorMessageFlags flags, const char* file, int line, const char* text);

// Plain console text (the out-of-memory overview).
void AllocatorConsoleText(const char* text);

#define ALLOCATOR_MESSAGE(flags, ...) AllocatorMessage((flags), __FILE__, __LINE__, __VA_ARGS__)
