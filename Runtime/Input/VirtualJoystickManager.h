#pragma once
// The virtual joystick registry: joysticks that scripts or plug-ins connect by
// name, numbered after the physical joysticks the platform reports. The
// physical names are refreshed at most once a second, through the platform's
// joystick-name provider (none installed: no physical joysticks).
//
// Also the cursor store (Cursors): the default and current cursor textures
// and hotspots.
//
// Ownership: process-wide objects created when the runtime initialises (the
// cursor store on first use).
// Threads: main thread only.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class VirtualJoystickManager
{
public:
    typedef void JoystickNamesProvider(dynamic_array<core::string>& names);

    VirtualJoystickManager();

    // Connects (or looks up) the joystick of that name; returns the number of
    // physical joysticks plus its position; -1 for a null name. Callers add 1
    // to address joystick slots.
    int Connect(const char* name);
    void SetConnectedState(const char* name, bool connected);

    size_t GetVirtualJoystickCount() const { return m_Virtual.size(); }
    bool IsConnected(size_t index) const { return m_Virtual[index].connected; }
    const dynamic_array<core::string>& GetPhysicalNames() const { return m_PhysicalNames; }

    void SetJoystickNamesProvider(JoystickNamesProvider* provider) { m_Provider = provider; }

private:
    struct VirtualJoystick
    {
        core::string name;
        bool connected;
    };
    void RefreshPhysicalNames();

    double m_LastRefresh = -2.0;
    dynamic_array<core::string> m_PhysicalNames;
    dynamic_array<VirtualJoystick> m_Virtual;
    JoystickNamesProvider* m_Provider = nullptr;
};

VirtualJoystickManager& GetVirtualJoystickManager();
int ConnectVirtualJoystick(const char* name);
void SetVirtualJoystickConnectedState(const char* name, bool connected);

struct CursorRecord
{
    int32_t textureInstanceID = 0;
    float hotspot[2] = {};
};

class Cursors
{
public:
    // With a texture (its instance ID): it becomes the default and current
    // cursor and the cursor-changed flag is set. 0 does nothing.
    static void InitializeCursors(int32_t textureInstanceID, float hotspotX, float hotspotY);
    static Cursors& Get();

    CursorRecord defaultCursor;
    CursorRecord currentCursor;
    bool cursorChanged = false;
};
