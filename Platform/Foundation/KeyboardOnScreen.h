#pragma once
// The host's on-screen keyboard. This build runs without a touch keyboard:
// there is never one shown, so hiding it does nothing.
class KeyboardOnScreen
{
public:
    static void Hide() {}
};
