/*
 * Holds the process-wide host flags and back buffer settings as function-local statics, built at
 * first use, and prints assertion messages.
 */
#include "Classes/Zelto/HostLayerState.h"

#include "Classes/Zelto/BackbufferSettings.h"

namespace zelto
{
HostLayerState& HostLayerState::Get()
{
    static HostLayerState state;
    return state;
}

void HostLayerState::ResetStartFlags()
{
    // The rendering API and enableRunLoopAcceptInput are left as they are; ResetForTests clears
    // those too.
    zeltoAppReady = false;
    startZeltoScheduled = false;
    didResignActive = false;
    wasPausedExternal = false;
    skipPresent = false;
    forceInterfaceOrientationMask = 0;
    renderingInited = false;
}

void HostLayerState::ResetForTests()
{
    ResetStartFlags();
    renderingAPI = 0;
    enableRunLoopAcceptInput = false;
}

BackbufferSettings& GetBackbufferSettings()
{
    static BackbufferSettings settings;
    return settings;
}
} // namespace zelto

#include <cstdio>

namespace zelto
{
void ReportAssertion(const char* message)
{
    // Flushing puts the message out even if the process dies right after.
    std::printf("Assertion failed: %s\n", message);
    std::fflush(stdout);
}
} // namespace zelto
