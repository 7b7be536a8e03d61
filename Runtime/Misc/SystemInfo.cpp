/*
 * Answers each query from an override if one is set, otherwise from sysconf, the affinity mask or
 * the machine-id files. Memory and processor counts are read again at every call, while the
 * identifier is read once and kept. The overrides are atomics initialised at compile time, so they
 * can be used even from other files' static constructors.
 */
#include "Runtime/Misc/SystemInfo.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace
{
    constinit std::atomic<int32_t> g_PhysicalMemoryOverride{0};
    constinit std::atomic<int32_t> g_ProcessorCountOverride{0};
    constinit std::atomic<const char*> g_IdentifierOverride{nullptr};

    // Reads the first line of a file into buffer; false when missing or empty.
    bool ReadFirstLine(const char* path, char* buffer, size_t size)
    {
        FILE* file = std::fopen(path, "r");
        if (!file)
            return false;
        // A line longer than the buffer is cut to size - 1 characters.
        const bool read = std::fgets(buffer, int(size), file) != nullptr;
        std::fclose(file);
        if (!read)
            return false;
        buffer[std::strcspn(buffer, "\r\n")] = '\0';
        return buffer[0] != '\0';
    }

    // Tries the second path only when the first file is missing or its first line is empty; if
    // both fail the text stays empty.
    struct MachineIdentifier
    {
        char text[128] = "";
        MachineIdentifier()
        {
            if (!ReadFirstLine("/etc/machine-id", text, sizeof(text)) &&
                !ReadFirstLine("/var/lib/dbus/machine-id", text, sizeof(text)))
                text[0] = '\0';
        }
    };
}

int32_t systeminfo::GetPhysicalMemoryMB()
{
    if (int32_t value = g_PhysicalMemoryOverride.load(std::memory_order_relaxed); value > 0)
        return value;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Multiplied in 64 bits before the shift to megabytes: 262144 pages of 4096 bytes give 1024.
    return int32_t((uint64_t(pages) * uint64_t(pageSize)) >> 20);
}

int32_t systeminfo::GetProcessorCount()
{
    if (int32_t value = g_ProcessorCountOverride.load(std::memory_order_relaxed); value > 0)
        return value;
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int32_t(count) : 1;
}

int32_t systeminfo::GetUsableProcessorCount()
{
    if (int32_t value = g_ProcessorCountOverride.load(std::memory_order_relaxed); value > 0)
        return value;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // A failed call or an empty mask falls through to the online count.
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
        if (const int count = CPU_COUNT(&mask); count > 0)
            return int32_t(count);
    return GetProcessorCount();
}

const char* systeminfo::GetDeviceUniqueIdentifier()
{
    if (const char* value = g_IdentifierOverride.load(std::memory_order_acquire))
        return value;
    static const MachineIdentifier identifier;
    return identifier.text;
}

void systeminfo::SetPhysicalMemoryMBOverride(int32_t megabytes) { g_PhysicalMemoryOverride.store(megabytes, std::memory_order_relaxed); }
void systeminfo::SetProcessorCountOverride(int32_t count) { g_ProcessorCountOverride.store(count, std::memory_order_relaxed); }
// The release store pairs with the acquire load in GetDeviceUniqueIdentifier, so a reader that
// sees the pointer also sees the text written before it was set.
void systeminfo::SetDeviceUniqueIdentifierOverride(const char* identifier) { g_IdentifierOverride.store(identifier, std::memory_order_release); }
