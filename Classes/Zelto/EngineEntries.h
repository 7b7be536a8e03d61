#pragma once
// The engine entry points the host layer calls, gathered in one table so
// that the host layer's sequences (launch, deferred start, activation,
// resignation, termination, the frame loop) can be tested against a
// recording engine: a process runs the real engine's start-up once and can
// never start it again after its clean-up.
//
// DefaultEngineEntries() holds the real functions (HostEntryPoints.h,
// PlayerPause.h, iPhoneInput.h, HostDisplayInterface.h,
// PlayerPlatformUtilities.h). Every member of the table in use is non-null.
//
// Threads: SetEngineEntries on the main thread while no host-layer call is
// running; the table is read on the main thread and, for nothing but
// isPaused, on the present thread.
#include "PlatformDependent/iPhonePlayer/HostEntryPoints.h"

namespace zelto
{
struct EngineEntries
{
    void (*setHostCallbacks)(const ZeltoHostCallbacks* callbacks);
    int (*initRuntime)(int argc, const char* const* argv);
    int (*initApplicationNoGraphics)(const char* applicationPath);
    int (*initApplicationGraphics)();
    int (*loadApplication)();
    void (*playerLoop)();
    void (*cleanup)();
    int (*isRunning)();

    int (*isPaused)();
    void (*pause)(int pause);
    void (*willPause)();
    void (*willResume)();
    void (*setPlayerFocus)(int focused);
    void (*lowMemory)();
    void (*inputProcess)();
    void (*deliverUIEvents)();

    int (*getRenderingAPIs)(int capacity, int* out);
    void (*updateDisplayListCache)(void* const* handles, int count);
    void (*invalidateDisplayDataCache)(void* handle);
    int (*getTargetFPS)();
    bool (*useCustomAppBackgroundBehavior)();
};

EngineEntries DefaultEngineEntries();
const EngineEntries& GetEngineEntries();
// Installs a table (members left null take the default); returns the one
// it replaces.
EngineEntries SetEngineEntries(const EngineEntries& entries);
} // namespace zelto
