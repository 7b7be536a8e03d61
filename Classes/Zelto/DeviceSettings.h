#pragma once
// What the engine and the host layer learn about the device: identifiers,
// name, system, model, processor count, memory and language, the device
// generation derived from the hardware model, and what follows from the
// generation (upside-down support, supported orientations, stylus, screen
// DPI), plus the font fallback list. The application's folders
// (ZeltoDataBundleDir and kin) are the host platform layer's
// (Platform/Foundation/HostFolders.h).
//
// The device's values come from Platform/UIKit's Device record (this
// machine's uname and sysconf unless a host or a test sets them). String
// results are UTF-8 C strings copied once and kept for the life of the
// process; a missing value gives null and is not kept, so the next call
// asks again. A generation of 0 and a processor count below 1 are asked
// again too.
//
// Threads: main thread or start-up; no locks (the caches are plain
// statics, as the callers never race on them).
#include <cstdint>

extern "C"
{
    const char* ZeltoAdvertisingIdentifier();
    bool ZeltoAdvertisingTrackingEnabled();
    const char* ZeltoVendorIdentifier();
    const char* ZeltoDeviceUniqueIdentifier();
    bool ZeltoGetLowPowerModeEnabled();
    bool ZeltoGetWantsSoftwareDimming();
    void ZeltoSetWantsSoftwareDimming(int enabled);
    const char* ZeltoDeviceName();
    const char* ZeltoSystemName();
    const char* ZeltoSystemVersion();
    const char* ZeltoDeviceModel();
    int ZeltoDeviceCPUCount();
    int ZeltoGetPhysicalMemory();
    const char* ZeltoSystemLanguage();

    int ParseDeviceGeneration(const char* model);
    int ZeltoDeviceGeneration();
    bool ZeltoDeviceSupportsUpsideDown();
    int ZeltoDeviceSupportedOrientations();
    bool ZeltoDeviceIsStylusTouchSupported();
    bool ZeltoDeviceCanShowWideColor();
    float ZeltoDeviceDPI();
    const char** ZeltoFontFallbacks();
}

namespace zelto
{
// The DPI of a generation (0 when the table has none).
float DPIForGeneration(int generation);
bool GenerationSupportsUpsideDown(int generation);
bool GenerationSupportsStylus(int generation);
// Forgets every kept value, so tests can change the device (the strings
// handed out before stay valid: they are never freed).
void ResetDeviceSettingsForTests();
} // namespace zelto
