/*
 * Holds both hooks in atomics, so a setter swaps in the new one and returns the old in a single
 * step.
 */
#include "Runtime/Allocator/ProcessHooks.h"
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace
{
    std::atomic<DebugTrapHook> g_DebugTrapHook{nullptr};
    std::atomic<ProcessExitHook> g_ProcessExitHook{nullptr};
}

DebugTrapHook SetDebugTrapHook(DebugTrapHook hook) { return g_DebugTrapHook.exchange(hook); }
ProcessExitHook SetProcessExitHook(ProcessExitHook hook) { return g_ProcessExitHook.exchange(hook); }

void RaiseDebugTrap()
{
    // One load, so the pointer tested is the one called even if another thread swaps it meanwhile.
    if (DebugTrapHook hook = g_DebugTrapHook.load())
        hook();
    else
        std::raise(SIGTRAP);
}

void ExitProcess(int status)
{
    if (ProcessExitHook hook = g_ProcessExitHook.load())
        hook(status);
    else
        std::exit(status);
}
