#include "Runtime/Allocator/AllocatorMessages.h"
#include <atomic>
#include <cstdio>

namespace
{
    constinit std::atomic<AllocatorMessageHook> g_MessageHook{nullptr};
}

AllocatorMessageHook SetAllocatorMessageHook(AllocatorMessageHook hook)
{
    return g_MessageHook.exchange(hook, std::memory_order_acq_rel);
}

void AllocatorMessage(LogMessageFlags flags, const char* file, int line, const char* format, ...)
{
    // A stack buffer: the allocator may be the one that cannot allocate.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (AllocatorMessageHook hook = g_MessageHook.load(std::memory_order_acquire))
        hook(flags, text);
    DebugStringToFileFormatted(flags, file, line, 0, "%s", text);
}

void AllocatorMessageText(LogMessageFlags flags, const char* file, int line, const char* text)
{
    if (AllocatorMessageHook hook = g_MessageHook.load(std::memory_order_acquire))
        hook(flags, text);
    DebugStringToFileData data;
    data.message = text;
    data.file = file;
    data.line = line;
    data.flags = flags;
    DebugStringToFile(data);
}
