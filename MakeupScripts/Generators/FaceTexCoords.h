#pragma once
// The constant texture-coordinate text of the face mesh (u v pairs,
// single spaces, vertex order). Static data; any thread.
#include <string_view>

namespace tavrin::makeup
{
std::string_view FaceTexCoordsText();
} // namespace tavrin::makeup
