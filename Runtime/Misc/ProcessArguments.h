#pragma once
// The process arguments the engine reads its command-line options from. The
// host (or a test) sets them; until then there are none.
#include <string>
#include <string_view>

// Replaces the argument list with a copy of argv[0..argc).
void SetProcessArguments(int argc, const char* const* argv);

// True when an argument equals "-" + name, ASCII case folded.
bool HasARGV(std::string_view name);

// The first value after the argument "-" + name (ASCII case folded): the
// next argument unless it is empty or starts with "-" and a non-digit. Empty
// when the option is absent or has no value.
std::string GetFirstValueForARGV(std::string_view name);
