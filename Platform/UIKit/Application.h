#pragma once
// The application object and the device, as the host layer reads them.
//
// Application: whether interaction events are ignored, the status-bar
// orientation, whether view animations are enabled, the information
// dictionary's keys (strings, integers and booleans a test or the host
// sets), and Post of the platform's life-cycle notifications.
//
// Device: the values the device would report (model identifier, name,
// system name and version, identifier for the vendor, low-power mode,
// preferred languages, processor count, physical memory, whether it
// generates orientation notifications). They default to this machine's
// (uname, sysconf) where it has them; tests set them.
//
// Threads: main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace uikit
{
class Application
{
public:
    static Application& Shared();

    bool IsIgnoringInteractionEvents() const { return m_IgnoringInteraction; }
    void SetIgnoringInteractionEvents(bool on) { m_IgnoringInteraction = on; }
    int StatusBarOrientation() const { return m_StatusBarOrientation; }
    void SetStatusBarOrientation(int o) { m_StatusBarOrientation = o; }
    bool AreAnimationsEnabled() const { return m_Animations; }
    void SetAnimationsEnabled(bool on) { m_Animations = on; }

    // The main bundle's information dictionary (absent keys: nullopt).
    std::optional<std::string> InfoString(const std::string& key) const;
    void SetInfoString(const std::string& key, std::optional<std::string> value);

    // Forgets everything set (tests).
    void Reset();

private:
    bool m_IgnoringInteraction = false;
    int m_StatusBarOrientation = 1;
    bool m_Animations = true;
    std::map<std::string, std::string> m_Info;
};

struct DeviceInfo
{
    std::optional<std::string> model;          // "hw.machine"
    std::optional<std::string> name;
    std::optional<std::string> systemName;
    std::optional<std::string> systemVersion;
    std::optional<std::string> vendorIdentifier;
    std::vector<std::string> languages;        // preferred, first is current
    bool lowPowerMode = false;
    int cpuCount = 0;
    uint64_t physicalMemory = 0;
    bool generatesOrientationNotifications = false;
};

class Device
{
public:
    static DeviceInfo& Current();
    // This machine's values (tests call it to start from a known state).
    static DeviceInfo MachineDefaults();
    static void Reset();
};
} // namespace uikit
