#pragma once
// The host layer's process-wide flags, in one record.
//
// The start flags (startZeltoScheduled, zeltoAppReady) and the activity
// flags belong to the engine run of the current application controller:
// making a new controller resets them, so a second controller never
// inherits a stale "already scheduled" or "already ready".
//
// Threads: main thread, except skipPresent and didResignActive, which the
// present thread reads (atomics, no lock).
#include <atomic>

namespace zelto
{
struct HostLayerState
{
    // Set by showGameUI once the first scene is loaded.
    bool zeltoAppReady = false;
    // startZelto has been scheduled for this controller.
    bool startZeltoScheduled = false;
    std::atomic<bool> didResignActive{false};
    bool wasPausedExternal = false;
    std::atomic<bool> skipPresent{false};
    int forceInterfaceOrientationMask = 0;

    // The rendering API (0 until chosen); chosen once per process.
    int renderingAPI = 0;
    bool renderingInited = false;
    bool enableRunLoopAcceptInput = false;

    static HostLayerState& Get();
    // Clears the flags of one engine run (not the rendering API).
    void ResetStartFlags();
    // Everything, the rendering API too (tests).
    void ResetForTests();
};
} // namespace zelto

namespace zelto
{
// A programming error of the host layer's callers (wrong call order, a
// value out of range): prints "Assertion failed: <message>" at once and
// returns, so the caller goes on with the value at hand.
void ReportAssertion(const char* message);
} // namespace zelto
