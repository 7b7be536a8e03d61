/*
 * Answers the host layer's questions from a table of optional hooks and a little static state. The
 * settings getters read their hook through Ask at each call, so a changed answer shows at once.
 * The numeric system version is parsed from the version text and kept after the first non-zero
 * result; replacing the hooks does not drop it, so they belong in place before the first query.
 * The string conversions pass on only valid UTF-8.
 */
#include "PlatformDependent/iPhonePlayer/PlayerPlatformUtilities.h"

#include "Runtime/Misc/SystemInfo.h"

#include <cstdio>
#include <sys/utsname.h>
#include <utf8.h>

namespace
{
    PlayerPlatformServices s_Services;
    bool s_IdleTimerEnabled = true;
    int s_OperatingSystemNumeric = 0;

    template<class T>
    T Ask(T (*hook)(), T fallback)
    {
        return hook != nullptr ? hook() : fallback;
    }
}

PlayerPlatformServices SetPlayerPlatformServices(const PlayerPlatformServices& services)
{
    // The whole table is replaced, not merged: a hook left null in the new one goes back to its
    // fallback. The returned copy lets a caller restore the old table.
    const PlayerPlatformServices previous = s_Services;
    s_Services = services;
    return previous;
}

std::string MakeString(const std::string* platformString)
{
    if (platformString == nullptr || !utf8::is_valid(platformString->begin(), platformString->end()))
        return std::string();
    return *platformString;
}

std::string CreateCppStringFromNSString(const std::string* platformString)
{
    return MakeString(platformString);
}

std::string MakeNSString(const core::string& text)
{
    return MakeNSString(text.c_str());
}

std::string MakeNSString(const char* text)
{
    if (text == nullptr)
        return std::string();
    const std::string value(text);
    return utf8::is_valid(value.begin(), value.end()) ? value : std::string();
}

bool IsIdleTimerEnabled() { return s_IdleTimerEnabled; }
void SetIdleTimerEnabled(bool enabled) { s_IdleTimerEnabled = enabled; }

namespace systeminfo
{
    const char* GetDeviceSystemVersion()
    {
        // A missing hook and a hook that returns null both fall through to the kernel release.
        if (s_Services.systemVersion != nullptr)
            if (const char* version = s_Services.systemVersion())
                return version;
        static utsname s_Name;
        static const bool s_Known = uname(&s_Name) == 0;
        return s_Known ? s_Name.release : "";
    }

    int ParseOperatingSystemNumeric(const char* versionText)
    {
        int major = 0, minor = 0, patch = 0;
        // Parts that sscanf does not reach keep their 0: "16.4" gives 16 * 10000 + 4 * 100 + 0 =
        // 160400.
        if (versionText != nullptr)
            std::sscanf(versionText, "%d.%d.%d\n", &major, &minor, &patch);
        return major * 10000 + minor * 100 + patch;
    }

    int GetOperatingSystemNumeric()
    {
        // 0 doubles as "not parsed yet", so a text that yields 0 is parsed again at the next call.
        if (s_OperatingSystemNumeric == 0)
            s_OperatingSystemNumeric = ParseOperatingSystemNumeric(GetDeviceSystemVersion());
        return s_OperatingSystemNumeric;
    }

    void ResetOperatingSystemNumericForTests() { s_OperatingSystemNumeric = 0; }

    int VideoMemoryMBFromPhysical(int physicalMB)
    {
        if (physicalMB <= 0)
            return 0;
        // Held in 64 bits, since an input above 2^30 rounds up to 2^31, which a 32-bit int cannot
        // hold; the quarter fits again. 3000 becomes 4096 and gives 1024, while 1 and 2 give 0.
        int64_t rounded = 1;
        while (rounded < physicalMB)
            rounded <<= 1;
        return int(rounded / 4);
    }

    int GetVideoMemoryMBApple(const char*)
    {
        return VideoMemoryMBFromPhysical(GetPhysicalMemoryMB());
    }
}

namespace IOSScripting
{
    bool GetHideHomeButton() { return Ask(s_Services.hideHomeButton, false); }
    int GetDeferSystemGesturesMode() { return Ask(s_Services.deferSystemGesturesMode, 0); }
}

extern "C" bool ZeltoUseAnimatedAutorotation() { return Ask(s_Services.useOSAutorotation, false); }
extern "C" int ZeltoGetShowActivityIndicatorOnLoading() { return Ask(s_Services.showActivityIndicatorOnLoading, 0); }
extern "C" int ZeltoGetAccelerometerFrequency() { return Ask(s_Services.accelerometerFrequency, 0); }
extern "C" bool ZeltoGetUseCustomAppBackgroundBehavior() { return Ask(s_Services.useCustomAppBackgroundBehavior, false); }
extern "C" int ZeltoGetDeferSystemGesturesTopEdge() { return IOSScripting::GetDeferSystemGesturesMode() & 1; }
extern "C" int ZeltoGetDeferSystemGesturesLeftEdge() { return IOSScripting::GetDeferSystemGesturesMode() & 2; }
extern "C" int ZeltoGetDeferSystemGesturesBottomEdge() { return IOSScripting::GetDeferSystemGesturesMode() & 4; }
extern "C" int ZeltoGetDeferSystemGesturesRightEdge() { return IOSScripting::GetDeferSystemGesturesMode() & 8; }
extern "C" bool ZeltoGetHideHomeButton() { return IOSScripting::GetHideHomeButton(); }

extern "C" int ZeltoGetTargetFPS()
{
    const int target = Ask(s_Services.targetFrameRate, -1);
    // Without a hook the -1 becomes 30, as does 0; 60 stays 60.
    return target < 1 ? 30 : target;
}
