/*
 * Numbers named virtual joysticks after the physical ones and holds the cursor store. Connect
 * finds or adds the name, refreshes the physical names if they are stale, and returns their count
 * plus the entry's position. The free functions forward to one process-wide manager.
 */
#include "Runtime/Input/VirtualJoystickManager.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Platform/Dodozar.h"

#include <cstring>

namespace
{
    RuntimeStatic<VirtualJoystickManager> s_VirtualJoysticks(kMemInput, kDefaultMemoryAlignment, "Input", "VirtualJoystickManager");
    RuntimeStatic<Cursors> s_Cursors(kMemInput, kDefaultMemoryAlignment, "Input", "Cursors");
}

VirtualJoystickManager::VirtualJoystickManager() : m_PhysicalNames(kMemInput), m_Virtual(kMemInput)
{
}

void VirtualJoystickManager::RefreshPhysicalNames()
{
    const double now = Dodozar_Timer_GetTimeSinceStartupInSeconds();
    // m_LastRefresh starts at -2, so even a first call at time 0 refreshes, since 2 > 1.
    if (now - m_LastRefresh <= 1.0)
        return;
    m_LastRefresh = now;
    m_PhysicalNames.clear();
    if (m_Provider != nullptr)
        m_Provider(m_PhysicalNames);
}

int VirtualJoystickManager::Connect(const char* name)
{
    if (name == nullptr)
        return -1;
    size_t position = m_Virtual.size();
    for (size_t i = 0; i < m_Virtual.size(); ++i)
        if (m_Virtual[i].name == name)
        {
            position = i;
            break;
        }
    // A known name keeps its entry and its connected flag; only a new one starts as connected.
    if (position == m_Virtual.size())
        m_Virtual.push_back(VirtualJoystick{ core::string(name), true });
    RefreshPhysicalNames();
    // Entries are never removed, so positions hold, but the number moves with the physical count:
    // position 0 is 0 with no physical joysticks and 2 with two.
    return int(m_PhysicalNames.size() + position);
}

void VirtualJoystickManager::SetConnectedState(const char* name, bool connected)
{
    if (name == nullptr)
        return;
    // Connect keeps names unique, so at most one entry matches; an unknown name changes nothing.
    for (VirtualJoystick& joystick : m_Virtual)
        if (joystick.name == name)
            joystick.connected = connected;
}

VirtualJoystickManager& GetVirtualJoystickManager()
{
    return *s_VirtualJoysticks.EnsureInitialized();
}

int ConnectVirtualJoystick(const char* name)
{
    return GetVirtualJoystickManager().Connect(name);
}

void SetVirtualJoystickConnectedState(const char* name, bool connected)
{
    GetVirtualJoystickManager().SetConnectedState(name, connected);
}

void Cursors::InitializeCursors(int32_t textureInstanceID, float hotspotX, float hotspotY)
{
    Cursors& cursors = Get();
    if (textureInstanceID == 0)
        return;
    cursors.defaultCursor.textureInstanceID = textureInstanceID;
    cursors.defaultCursor.hotspot[0] = hotspotX;
    cursors.defaultCursor.hotspot[1] = hotspotY;
    cursors.currentCursor = cursors.defaultCursor;
    cursors.cursorChanged = true;
}

Cursors& Cursors::Get()
{
    return *s_Cursors.EnsureInitialized();
}
