#pragma once
// The host layer's small platform services without a state machine of
// their own: the uncaught-exception handler (logs the exception, then hands
// it to the handler that was installed before), the executable-header
// pointer, the capture-permission answers and the store-review request.
// The trap that ends the process after an unhandled script exception is
// CrashedCheckBelowForHintsWhy (Platform/CrashReport).
//
// Threads: InitCrashHandling during start-up, RemoveCrashHandling at clean-up; the handler runs on the
// thread that failed; the rest from any thread.
#include <cstdint>

// Installs the handler once per call, keeping the one installed before (a
// second call keeps the same previous handler, never itself). The host
// layer's initialisation calls it (ZeltoInitialize).
void InitCrashHandling();
// Puts back the handler InitCrashHandling replaced, when this one is still
// the installed one (a handler installed after it may chain to it, so it
// then stays); the host layer's clean-up calls it. Nothing without one.
void RemoveCrashHandling();

extern "C"
{
    void ZeltoSetExecuteMachHeader(const void* header);
    const void* ZeltoGetExecuteMachHeader();
    // 2 for every media type; the platform is not asked.
    int ZeltoGetAVCapturePermission(int mediaType);
    void ZeltoRequestAVCapturePermission(int mediaType);
    // True when the platform's review controller exists and was asked.
    bool ZeltoRequestStoreReview();
}
