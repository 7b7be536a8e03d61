#include "Runtime/GfxDevice/ColorGamut.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Utilities/dynamic_array.h"

// The platform layer's answer (the host layer implements it).
extern "C" int PlatformIsColorGamutSupported(int gamut);

namespace
{
    dynamic_array<int32_t> s_SupportedGamuts(kMemGfxDevice);
    int s_CurrentGamut = 0;
    int64_t s_CachedFrame = -1;

    int64_t CurrentFrame()
    {
        const TimeManager* time = GetTimeManagerPtr();
        return time != nullptr ? time->GetFrameCount() : -1;
    }

    // HDR output needs a device of the kinds that have it (renderers 2, 18
    // and 21) reporting it active; this build's devices (OpenGL ES, Metal)
    // are none of them, so it is never active here.
    bool HDROutputActive() { return false; }

    // A later start of the runtime reads its own settings afresh.
    RegisterRuntimeInitializeAndCleanup s_ColorGamutRegistrar(nullptr, [](void*) { ResetColorGamuts(); }, 0);
}

void InitColorGamuts()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    s_SupportedGamuts.clear();
    if (settings != nullptr)
        s_SupportedGamuts = settings->m_ColorGamuts;
    s_CurrentGamut = s_SupportedGamuts.empty() ? 0 : s_SupportedGamuts[0];
}

int GetActiveColorGamutNonCached()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings == nullptr)
        return 0;
    if (HDROutputActive())
        return 4;
    for (int32_t gamut : settings->m_ColorGamuts)
        if (PlatformIsColorGamutSupported(gamut) != 0)
            return gamut;
    return 0;
}

int GetActiveColorGamut()
{
    if (s_SupportedGamuts.empty())
        InitColorGamuts();
    const int64_t frame = CurrentFrame();
    if (frame == s_CachedFrame)
        return s_CurrentGamut;
    s_CurrentGamut = GetActiveColorGamutNonCached();
    s_CachedFrame = frame;
    return s_CurrentGamut;
}

void ResetColorGamuts()
{
    s_SupportedGamuts.clear();
    s_CurrentGamut = 0;
    s_CachedFrame = -1;
}
