/*
 * Hands allocator messages to two independently replaceable receivers kept in atomics, an observer
 * hook and a sink. Both message calls end in Write, which runs the hook first and then either the
 * sink or the standard error fallback. Console text makes the same choice of sink or standard
 * error but bypasses the hook.
 */
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/ProcessHooks.h"
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
    // Constant-initialized, so messages sent from static constructors already find valid null
    // pointers here.
    constinit std::atomic<AllocatorMessageHook> g_MessageHook{nullptr};
    constinit std::atomic<const AllocatorLogSink*> g_Sink{nullptr};

    void Write(AllocatorMessageFlags flags, const char* file, int line, const char* text)
    {
        if (AllocatorMessageHook hook = g_MessageHook.load(std::memory_order_acquire))
            hook(flags, text);
        // Acquire pairs with the exchange in SetAllocatorLogSink, so the sink's function pointers
        // are visible before they are called.
        if (const AllocatorLogSink* sink = g_Sink.load(std::memory_order_acquire))
        {
            sink->log(flags, file, line, text);
            return;
        }
        std::fprintf(stderr, "%s\n(%s:%d)\n", text, file ? file : "", line);
        if (flags & kAllocatorFatalBit)
            RaiseDebugTrap();
    }
}

AllocatorMessageHook SetAllocatorMessageHook(AllocatorMessageHook hook)
{
    return g_MessageHook.exchange(hook, std::memory_order_acq_rel);
}

const AllocatorLogSink* SetAllocatorLogSink(const AllocatorLogSink* sink)
{
    return g_Sink.exchange(sink, std::memory_order_acq_rel);
}

void AllocatorMessage(AllocatorMessageFlags flags, const char* file, int line, const char* format, ...)
{
    // A stack buffer: the allocator may be the one that cannot allocate.
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Write(flags, file, line, text);
}

void AllocatorMessageText(AllocatorMessageFlags flags, const char* file, int line, const char* text)
{
    Write(flags, file, line, text);
}

void AllocatorConsoleText(const char* text)
{
    if (const AllocatorLogSink* sink = g_Sink.load(std::memory_order_acquire))
        sink->console(text);
    else
        std::fputs(text, stderr);
}
