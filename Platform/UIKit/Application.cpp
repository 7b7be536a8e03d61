/*
 * Keeps the application's settings and the device's values in two objects that are built on first
 * use and never deleted, so they outlast static destruction at exit. Both resets assign fresh
 * values over the existing object, so references handed out earlier stay valid and see the
 * defaults.
 */
#include "Platform/UIKit/Application.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace uikit
{
Application& Application::Shared()
{
    static Application* application = new Application();
    return *application;
}

std::optional<std::string> Application::InfoString(const std::string& key) const
{
    auto it = m_Info.find(key);
    if (it == m_Info.end())
        return std::nullopt;
    return it->second;
}

void Application::SetInfoString(const std::string& key, std::optional<std::string> value)
{
    if (value)
        m_Info[key] = *value;
    else
        m_Info.erase(key);
}

void Application::Reset()
{
    *this = Application();
}

DeviceInfo Device::MachineDefaults()
{
    DeviceInfo info;
    struct utsname name = {};
    if (uname(&name) == 0)
    {
        info.model = name.machine;
        info.name = name.nodename;
        info.systemName = name.sysname;
        info.systemVersion = name.release;
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it cannot tell; the count then falls back to 1.
    info.cpuCount = cpus > 0 ? int(cpus) : 1;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        info.physicalMemory = uint64_t(pages) * uint64_t(pageSize);
    return info;
}

DeviceInfo& Device::Current()
{
    static DeviceInfo* info = new DeviceInfo(MachineDefaults());
    return *info;
}

void Device::Reset()
{
    Current() = MachineDefaults();
}
} // namespace uikit
