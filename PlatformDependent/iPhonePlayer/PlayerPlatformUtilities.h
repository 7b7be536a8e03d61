#pragma once
// Small services of the player platform between the engine and the host
// layer: string conversion, system facts, the idle timer, file flags, the
// settings getters the host layer reads and the target frame rate it runs at.
// (The file flags, iphone::SetFileFlags, live with the local file system:
// Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemiPhone.h.)
//
// Platform strings are UTF-8 `std::string`s here; "missing" is a null
// pointer. Conversions never fail: missing or invalid UTF-8 input becomes an
// empty string.
//
// The player settings and the time manager live on other floors: their
// values reach this file through PlayerPlatformServices (null hooks answer
// the settings' defaults: false, 0; a target frame rate of -1).
//
// Threads: main thread (the string conversions keep no state and may be
// called anywhere).
#include "Runtime/Containers/CoreString.h"

#include <cstdint>
#include <string>

struct PlayerPlatformServices
{
    bool (*useOSAutorotation)() = nullptr;
    int (*showActivityIndicatorOnLoading)() = nullptr;
    int (*accelerometerFrequency)() = nullptr;
    bool (*useCustomAppBackgroundBehavior)() = nullptr;
    bool (*hideHomeButton)() = nullptr;
    // Bits: 1 top, 2 left, 4 bottom, 8 right.
    int (*deferSystemGesturesMode)() = nullptr;
    // The time manager's target frame rate.
    int (*targetFrameRate)() = nullptr;
    // The device's system version text ("16.4"); the running kernel's
    // release without a hook.
    const char* (*systemVersion)() = nullptr;
};
PlayerPlatformServices SetPlayerPlatformServices(const PlayerPlatformServices& services);

// UTF-8 text of a platform string; empty for null or invalid UTF-8.
std::string MakeString(const std::string* platformString);
// The same, under the name the host layer's code uses.
std::string CreateCppStringFromNSString(const std::string* platformString);
// A platform string from UTF-8 text: empty (never missing) for null or
// invalid UTF-8.
std::string MakeNSString(const char* text);
std::string MakeNSString(const core::string& text);

bool IsIdleTimerEnabled();
void SetIdleTimerEnabled(bool enabled);

namespace systeminfo
{
    const char* GetDeviceSystemVersion();
    // major * 10000 + minor * 100 + patch of the system version; missing
    // parts count 0. Cached once non-zero.
    int GetOperatingSystemNumeric();
    // Parses a version text as above (0 when it does not start with a number).
    int ParseOperatingSystemNumeric(const char* versionText);
    // Physical memory rounded up to a power of two, divided by 4.
    int GetVideoMemoryMBApple(const char* deviceName);
    int VideoMemoryMBFromPhysical(int physicalMB);
    // Forgets the cached operating-system number (tests).
    void ResetOperatingSystemNumericForTests();
}

namespace IOSScripting
{
    bool GetHideHomeButton();
    int GetDeferSystemGesturesMode();
}

extern "C"
{
    bool ZeltoUseAnimatedAutorotation();
    int ZeltoGetShowActivityIndicatorOnLoading();
    int ZeltoGetAccelerometerFrequency();
    bool ZeltoGetUseCustomAppBackgroundBehavior();
    // Each returns its masked bit itself (1, 2, 4 or 8), or 0.
    int ZeltoGetDeferSystemGesturesTopEdge();
    int ZeltoGetDeferSystemGesturesLeftEdge();
    int ZeltoGetDeferSystemGesturesBottomEdge();
    int ZeltoGetDeferSystemGesturesRightEdge();
    bool ZeltoGetHideHomeButton();
    // The target frame rate; 30 for a value below 1.
    int ZeltoGetTargetFPS();
}
