#pragma once
// Connected game controllers as the host layer polls them: the framework
// (which may be missing), the list of controllers in connection order, and
// each controller's vendor, attachment, profiles (extended gamepad, basic
// gamepad, motion) with their current element values, and its pause
// handler.
//
// This machine has no controllers: a host with its own, or a test,
// connects Controller records and sets their values; PressPause stands for
// the controller's pause button, which calls the pause handler.
//
// Ownership: the list holds its controllers (shared pointers).
// Threads: main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gamecontroller
{
struct ButtonInput
{
    bool pressed = false;
    float value = 0.0f;  // 0-1
};
struct DirectionPad
{
    ButtonInput up, down, left, right;
    float x = 0.0f, y = 0.0f;
};
struct Thumbstick
{
    float x = 0.0f, y = 0.0f;
};
struct Vector3
{
    double x = 0, y = 0, z = 0;
};
struct Quaternion
{
    double x = 0, y = 0, z = 0, w = 1;
};

struct ExtendedGamepad
{
    DirectionPad dpad;
    ButtonInput buttonA, buttonB, buttonX, buttonY;
    ButtonInput leftShoulder, rightShoulder, leftTrigger, rightTrigger;
    Thumbstick leftThumbstick, rightThumbstick;
    // Elements newer controllers have.
    std::optional<ButtonInput> leftThumbstickButton, rightThumbstickButton, buttonMenu, buttonOptions;
};
struct Gamepad
{
    DirectionPad dpad;
    ButtonInput buttonA, buttonB, buttonX, buttonY;
    ButtonInput leftShoulder, rightShoulder;
};
struct Motion
{
    Vector3 gravity, userAcceleration, rotationRate;
    Quaternion attitude;
    // False for controllers that measure gravity only.
    bool hasAttitudeAndRotationRate = false;
};

class Controller
{
public:
    using PauseHandler = std::function<void(Controller&)>;

    std::string vendorName;
    bool attachedToDevice = false;
    std::optional<ExtendedGamepad> extendedGamepad;
    std::optional<Gamepad> gamepad;
    std::optional<Motion> motion;

    const PauseHandler& ControllerPausedHandler() const { return m_PauseHandler; }
    void SetControllerPausedHandler(PauseHandler handler) { m_PauseHandler = std::move(handler); }
    // The pause button: calls the handler, if any.
    void PressPause()
    {
        if (m_PauseHandler)
            m_PauseHandler(*this);
    }

private:
    PauseHandler m_PauseHandler;
};

class Framework
{
public:
    // Whether the framework can be loaded (true unless a test says not).
    static bool IsAvailable();
    static void SetAvailable(bool available);
    static const std::vector<std::shared_ptr<Controller>>& Controllers();
    static void Connect(std::shared_ptr<Controller> controller);
    static void Disconnect(const Controller* controller);
    // Available, no controllers (tests).
    static void Reset();
};
} // namespace gamecontroller
