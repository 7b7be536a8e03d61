#pragma once
// The debug trap and process exit go through replaceable hooks, so a host (or
// a test) can observe the out-of-memory and fatal paths without the process
// being killed.

typedef void (*DebugTrapHook)();
typedef void (*ProcessExitHook)(int status);

// Installs a hook and returns the previous one; null restores the default
// (raise SIGTRAP, resp. exit with the status).
DebugTrapHook SetDebugTrapHook(DebugTrapHook hook);
ProcessExitHook SetProcessExitHook(ProcessExitHook hook);

// Raises the debug trap through the hook.
void RaiseDebugTrap();
// Ends the process with the status through the hook. Returns only when a
// replaced hook returns; callers must then unwind normally.
void ExitProcess(int status);
