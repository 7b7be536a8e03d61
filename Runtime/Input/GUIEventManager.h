#pragma once
// The GUI event queue: input events (mouse, keys) waiting for the immediate
// mode GUI, queued by the platform's input code and emptied once per frame
// (the player loop's "GUIClearEvents"). Events of the types the GUI does not
// take from the queue (layout, repaint, the initial type 11 and the command
// and drag types 15, 16, 20, 21, plus 9 and 10) are dropped.
//
// Ownership: the queue owns copies of its events. The process-wide queue is
// created when the runtime initialises ("Managers", "GUIEventManager").
// Threads: main thread only.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <cstdint>
#include <deque>

struct InputEvent
{
    enum Type : int32_t
    {
        kMouseDown = 0,
        kMouseUp = 1,
        kMouseMove = 2,
        kMouseDrag = 3,
        kKeyDown = 4,
        kKeyUp = 5,
        kIgnore = 11,
    };
    enum Modifiers : int32_t
    {
        kShift = 1,
        kControl = 2,
        kAlt = 4,
        kCommand = 8,
    };

    int32_t type = kIgnore;
    // Pixels, y counted from the top of the screen.
    float mousePosition[2] = {};
    float delta[2] = {};
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    int32_t displayIndex = 0;
    // Empty: none.
    core::string commandName;

    // Type 11, everything else zero, the display index stored.
    void Init(int displayIndex);
};

class GUIEventManager
{
public:
    void QueueEvent(const InputEvent& event);
    void ClearEvents() { m_Events.clear(); }
    size_t GetEventCount() const { return m_Events.size(); }
    const InputEvent& GetEvent(size_t index) const { return m_Events[index]; }

private:
    std::deque<InputEvent, LabelledStlAllocator<InputEvent, kMemInputId> > m_Events;
};

GUIEventManager& GetGUIEventManager();
