#pragma once
// A hardware keyboard's keys, as the engine view's key commands: the
// platform reports presses and auto-repeats only, never releases, so a
// table of keys believed down keeps when each was last seen, and a key is
// released half a second after its last press or repeat (measured on a
// monotonic clock, so a change of the wall clock neither sticks nor drops
// keys). Each command goes to the engine twice: its characters as text to
// the device-based input, and a key code to the key state.
//
// While the on-screen keyboard is visible (status 0) the view offers no
// commands, so typing goes to the on-screen editor.
//
// Threads: main thread only.
#include "Platform/UIKit/KeyCommand.h"


namespace zelto
{
struct KeyCommandEngineCalls
{
    // ZeltoSendKeyboardCommand by default.
    void (*sendKeyboardCommand)(const uint16_t* units, int count) = nullptr;
    void (*setKeyboardKeyState)(int key, bool down) = nullptr;
    int (*stringToKey)(const char* name) = nullptr;
    double (*now)() = nullptr;  // seconds, monotonic
};
// Null members: the engine's own (and the steady clock). Returns the
// previous table.
KeyCommandEngineCalls SetKeyCommandEngineCalls(const KeyCommandEngineCalls& calls);
// Forgets the keys believed down (tests).
void ResetKeyCommandsForTests();
} // namespace zelto

// The view's keyboard methods (createKeyboard, keyCommands,
// isValidCodeForButton, handleCommand, processKeyboard) are ZeltoView's
// (ZeltoView.h); the platform asks the view for its commands and fires
// them through uikit::View::PressKey.
