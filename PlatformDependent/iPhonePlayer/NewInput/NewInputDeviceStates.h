#pragma once
// The state layouts of the player's input devices, as their STAT events
// carry them from offset 24 (packed, little-endian), with their state format
// codes and the device commands they answer.
#include "Modules/Input/InputEventData.h"

#include <cstdint>

namespace iphone
{
    enum NewInputStateFormat : uint32_t
    {
        kFormatTouch = InputFourCC('T', 'O', 'U', 'C'),
        kFormatPen = InputFourCC('P', 'E', 'N', ' '),
        kFormatKeyboard = InputFourCC('K', 'E', 'Y', 'S'),
        kFormatGameController = InputFourCC('I', 'G', 'C', ' '),
        kFormatAccelerometer = InputFourCC('A', 'C', 'C', 'L'),
        kFormatGyroscope = InputFourCC('G', 'Y', 'R', 'O'),
        kFormatGravity = InputFourCC('G', 'R', 'V', ' '),
        kFormatAttitude = InputFourCC('A', 'T', 'T', 'D'),
        kFormatLinearAcceleration = InputFourCC('L', 'A', 'C', 'C'),
    };

    enum NewInputIOCTL : int32_t
    {
        kIOCTLEnable = int32_t(InputFourCC('E', 'N', 'B', 'L')),
        kIOCTLDisable = int32_t(InputFourCC('D', 'S', 'B', 'L')),
        kIOCTLQueryEnabled = int32_t(InputFourCC('Q', 'E', 'N', 'B')),
        kIOCTLGetSamplingFrequency = int32_t(InputFourCC('S', 'M', 'P', 'L')),
        kIOCTLSetSamplingFrequency = int32_t(InputFourCC('S', 'S', 'P', 'L')),
        kIOCTLGetKeyboardLayout = int32_t(InputFourCC('K', 'B', 'L', 'T')),
    };

#pragma pack(push, 1)
    struct TouchInputState
    {
        int32_t touchId;
        float position[2];
        float delta[2];
        float pressure;
        float radius[2];
        uint8_t phase;  // 1 began, 2 moved, 3 ended, 4 cancelled
        uint8_t reserved[2];
        uint8_t flags;  // bit 0: indirect touch
    };
    static_assert(sizeof(TouchInputState) == 36, "a touch event is 60 bytes");

    struct PenInputState
    {
        float position[2];
        float reserved0[2];
        float tilt[2];
        float pressure;
        float reserved1;
        uint16_t buttons;  // bit 0: tip in contact
        uint16_t reserved2;
    };
    static_assert(sizeof(PenInputState) == 36, "a pen event is 60 bytes");

    struct KeyboardInputState
    {
        uint8_t keys[16];
    };
    static_assert(sizeof(KeyboardInputState) == 16, "a keyboard event is 40 bytes");

    struct GameControllerInputState
    {
        enum Button
        {
            kDpadUp = 0, kDpadDown, kDpadLeft, kDpadRight, kLeftStickButton, kRightStickButton, kLeftShoulder,
            kRightShoulder, kLeftTrigger, kRightTrigger, kX, kY, kA, kB, kMenu, kOptions,
        };
        uint32_t buttons;
        float buttonValues[16];
        float axes[4];  // left stick x, y, right stick x, y
    };
    static_assert(sizeof(GameControllerInputState) == 84, "a game controller event is 108 bytes");

    struct Vector3InputState
    {
        float value[3];
    };
    struct QuaternionInputState
    {
        float value[4];
    };

    // The layout KBLT fills: a length, then UTF-16 units.
    struct IOCTLGetKeyboardLayout
    {
        uint16_t length;
        uint16_t units[1];
    };
#pragma pack(pop)
}
