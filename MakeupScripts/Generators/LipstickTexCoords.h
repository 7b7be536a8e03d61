#pragma once
// The constant texture-coordinate text of the lipstick mesh (u v pairs,
// single spaces, vertex order). Static data; any thread.
#include <string_view>

namespace tavrin::makeup
{
std::string_view LipstickTexCoordsText();
} // namespace tavrin::makeup
