#pragma once
// Audio-layer entry points that touch kit voices belong to the main thread.
// The check logs "Function <text> may only be called from main thread!" on
// any other thread and raises the debug trap (which ends the process when
// no debugger is attached); under the native test runner the call goes on.
// A call from another thread is a caller's error, never a result of input.
void __audio_mainthread_check_internal(const char* function);
