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

#include <vector>

namespace zelto
{
struct KeyCommandEngineCalls
{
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

// The commands the engine view offers now (none while the on-screen
// keyboard is visible); built once.
const std::vector<uikit::KeyCommand>& ZeltoViewKeyCommands();
// Every command the view registers.
const std::vector<uikit::KeyCommand>& ZeltoViewCreateKeyboard();
void ZeltoViewHandleCommand(const uikit::KeyCommand& command);
bool ZeltoViewIsValidCodeForButton(int code);
// The release step, once per frame.
void ZeltoViewProcessKeyboard();
