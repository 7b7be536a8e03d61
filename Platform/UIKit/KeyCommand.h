#pragma once
// Hardware key commands: an input (UTF-16 units; empty for a modifier key
// alone) with its modifier flags, as a responder registers them and the
// system reports a press or an auto-repeat of one. The special inputs
// (arrows, escape) are fixed strings of their own.
//
// Threads: plain values.
#include <cstdint>
#include <string>

namespace uikit
{
enum KeyModifierFlags : int64_t
{
    kKeyModifierAlphaShift = 0x10000,
    kKeyModifierShift = 0x20000,
    kKeyModifierControl = 0x40000,
    kKeyModifierAlternate = 0x80000,
    kKeyModifierCommand = 0x100000,
    kKeyModifierNumericPad = 0x200000,
};

inline const std::u16string& KeyInputUpArrow()
{
    static const std::u16string s(1, char16_t(0xF700));
    return s;
}
inline const std::u16string& KeyInputDownArrow()
{
    static const std::u16string s(1, char16_t(0xF701));
    return s;
}
inline const std::u16string& KeyInputLeftArrow()
{
    static const std::u16string s(1, char16_t(0xF702));
    return s;
}
inline const std::u16string& KeyInputRightArrow()
{
    static const std::u16string s(1, char16_t(0xF703));
    return s;
}
inline const std::u16string& KeyInputEscape()
{
    static const std::u16string s(1, char16_t(0x1B));
    return s;
}

struct KeyCommand
{
    std::u16string input;
    int64_t modifierFlags = 0;
};
} // namespace uikit
