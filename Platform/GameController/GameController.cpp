/*
 * Keeps one list of connected controllers and one availability flag in a single state, made on
 * first use and shared by the static methods.
 */
#include "Platform/GameController/GameController.h"

#include <algorithm>

namespace gamecontroller
{
namespace
{
    struct FrameworkState
    {
        bool available = true;
        std::vector<std::shared_ptr<Controller>> controllers;
    };
    FrameworkState& State()
    {
        static FrameworkState state;
        return state;
    }
} // namespace

bool Framework::IsAvailable()
{
    return State().available;
}

void Framework::SetAvailable(bool available)
{
    State().available = available;
}

const std::vector<std::shared_ptr<Controller>>& Framework::Controllers()
{
    return State().controllers;
}

void Framework::Connect(std::shared_ptr<Controller> controller)
{
    // Null is ignored, so the list has no empty entries; connecting twice lists a controller
    // twice.
    if (controller)
        State().controllers.push_back(std::move(controller));
}

void Framework::Disconnect(const Controller* controller)
{
    auto& list = State().controllers;
    // Matches by address and drops all matches, keeping the others in order.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == controller; }), list.end());
}

void Framework::Reset()
{
    State() = FrameworkState{};
}
} // namespace gamecontroller
