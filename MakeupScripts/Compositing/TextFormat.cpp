/*
 * Expands numbered placeholders in a single left-to-right pass and writes floats through the
 * standard character conversions, so the result does not depend on the locale.
 */
#include "MakeupScripts/Compositing/TextFormat.h"

#include <charconv>
#include <cmath>

namespace tavrin::compositing
{
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments)
{
    std::string text;
    text.reserve(format.size() + 16);
    size_t i = 0;
    while (i < format.size())
    {
        if (format[i] == '{')
        {
            const size_t close = format.find('}', i + 1);
            if (close != std::string_view::npos && close > i + 1)
            {
                size_t index = 0;
                const char* first = format.data() + i + 1;
                const char* last = format.data() + close;
                auto [end, error] = std::from_chars(first, last, index);
                // The digits must fill the braces completely: "{1a}" stops parsing at the a and
                // stays literal, as does an index past the last argument.
                if (error == std::errc() && end == last && index < arguments.size())
                {
                    text += *(arguments.begin() + index);
                    // Resuming after the brace means inserted text is not expanded again: an
                    // argument "{1}" appears as written.
                    i = close + 1;
                    continue;
                }
            }
        }
        // Only one character is copied on failure, so "{x{0}" still expands its inner "{0}".
        text += format[i];
        ++i;
    }
    return text;
}

std::string FormatFloat(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (error != std::errc())
        return "0";
    // -0 reads as 0 in the invariant form.
    std::string text(buffer, end);
    return text == "-0" ? std::string("0") : text;
}
} // namespace tavrin::compositing
