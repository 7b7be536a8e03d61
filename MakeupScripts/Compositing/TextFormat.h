#pragma once
// Composite formatting of the compositing's name texts: "{0}", "{1}", ...
// in a format are replaced by the arguments of those positions (a position
// without an argument is kept as written), and numbers are written in the
// invariant form (a point as decimal separator, the shortest text that
// reads back to the same float). Plain functions, any thread.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments);
std::string FormatFloat(float value);
} // namespace tavrin::compositing
