#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Core/RuntimeStatic.h"

namespace
{
    RuntimeStatic<GUIEventManager> s_GUIEventManager(kMemInput, kDefaultMemoryAlignment, "Managers", "GUIEventManager");
}

void InputEvent::Init(int display)
{
    *this = InputEvent();
    type = kIgnore;
    displayIndex = display;
}

void GUIEventManager::QueueEvent(const InputEvent& event)
{
    switch (event.type)
    {
        case 9:
        case 10:
        case 11:
        case 15:
        case 16:
        case 20:
        case 21:
            return;
        default:
            m_Events.push_back(event);
    }
}

GUIEventManager& GetGUIEventManager()
{
    return *s_GUIEventManager.EnsureInitialized();
}
