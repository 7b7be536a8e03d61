#include "Runtime/Misc/SystemInfo.h"
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace SystemInfoTestsFile
{

TEST(SystemInfo, ReportsThisMachine)
{
    const long long bytes = (long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
    EXPECT_EQ(systeminfo::GetPhysicalMemoryMB(), int32_t(bytes >> 20));
    EXPECT_EQ(systeminfo::GetProcessorCount(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    const char* id = systeminfo::GetDeviceUniqueIdentifier();
    ASSERT_NE(id, nullptr);
    std::ifstream machineId("/etc/machine-id");
    std::string expected;
    if (machineId && std::getline(machineId, expected))
    {
        EXPECT_EQ(std::string(id), expected);
    }
    EXPECT_EQ(std::strchr(id, '\n'), nullptr);
}

TEST(SystemInfo, EachValueCanBeOverriddenAndRestored)
{
    const int32_t memory = systeminfo::GetPhysicalMemoryMB();
    const int32_t cores = systeminfo::GetProcessorCount();
    const std::string id = systeminfo::GetDeviceUniqueIdentifier();
    systeminfo::SetPhysicalMemoryMBOverride(1024);
    systeminfo::SetProcessorCountOverride(3);
    systeminfo::SetDeviceUniqueIdentifierOverride("test-device");
    EXPECT_EQ(systeminfo::GetPhysicalMemoryMB(), 1024);
    EXPECT_EQ(systeminfo::GetProcessorCount(), 3);
    EXPECT_STREQ(systeminfo::GetDeviceUniqueIdentifier(), "test-device");
    systeminfo::SetPhysicalMemoryMBOverride(0);
    systeminfo::SetProcessorCountOverride(-1);
    systeminfo::SetDeviceUniqueIdentifierOverride(nullptr);
    EXPECT_EQ(systeminfo::GetPhysicalMemoryMB(), memory);
    EXPECT_EQ(systeminfo::GetProcessorCount(), cores);
    EXPECT_EQ(systeminfo::GetDeviceUniqueIdentifier(), id);
}
} // namespace SystemInfoTestsFile
