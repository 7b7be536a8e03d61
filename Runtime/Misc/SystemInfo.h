#pragma once
// Facts about the device, read from this machine; each can be overridden so
// that tests (and hosts) can present another device.
#include <cstdint>

namespace systeminfo
{
    // Physical memory in megabytes.
    int32_t GetPhysicalMemoryMB();
    // Number of processor cores online.
    int32_t GetProcessorCount();
    // Number of cores this process may run on (its affinity mask, as a user
    // pinning the process sets it); the processor count override wins when
    // set, and the online count stands in when the mask cannot be read.
    int32_t GetUsableProcessorCount();
    // The machine's identifier (/etc/machine-id); never null, may be empty.
    const char* GetDeviceUniqueIdentifier();

    // A value of 0 or less (null for the identifier) restores the real one.
    // The identifier override is not copied: it must outlive its use.
    void SetPhysicalMemoryMBOverride(int32_t megabytes);
    void SetProcessorCountOverride(int32_t count);
    void SetDeviceUniqueIdentifierOverride(const char* identifier);
}
