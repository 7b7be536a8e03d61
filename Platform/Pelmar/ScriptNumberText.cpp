// Number text in the invariant culture (formatting, composite formatting
// and parsing, all on std::to_chars and std::from_chars so that no locale is
// consulted) and the conversions of script strings.
#include "Platform/Pelmar/ScriptString.h"

#include "Platform/Pelmar/Metadata.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace pelmar
{
namespace
{
// A finite value rounded to `precision` significant digits (1 to 99), as
// the scientific form of std::to_chars gives them: digits d0 d1 ... stand
// for d0.d1... x 10^exponent. False when the text does not fit.
template<class T>
bool ScientificDigits(T value, int precision, std::string& digits, int& exponent, bool& negative)
{
    // Room for the longest precision a format may ask for ("G99"): sign,
    // 99 digits, point and exponent.
    char buffer[128];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, precision - 1);
    if (error != std::errc())
        return false;
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t e = text.find('e');
    negative = text.front() == '-';
    digits.clear();
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    return true;
}

// The general format with a precision: the digits of the value rounded to
// that many significant digits, trailing zeros dropped, laid out plainly
// for exponents from -4 to precision - 1 and as d.dddE+XX otherwise.
template<class T>
std::string FormatGeneral(T value, int precision)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    std::string digits;
    int exponent = 0;
    bool negative = false;
    if (!ScientificDigits(value, precision, digits, exponent, negative))
        return "NaN";
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0")
        return "0"; // negative zero prints as zero

    std::string result = negative ? "-" : "";
    if (exponent >= precision || exponent < -4)
    {
        result += digits[0];
        if (digits.size() > 1)
            result.append(".").append(digits, 1);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        result += exponent < 0 ? "E-" : "E+";
        if (magnitude < 10)
            result += '0';
        result += std::to_string(magnitude);
    }
    else if (exponent < 0)
    {
        result.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    }
    else
    {
        const size_t integerDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= integerDigits)
            result += digits + std::string(integerDigits - digits.size(), '0');
        else
            result += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
    return result;
}

// The fixed-point format with `decimals` places: the value is first taken
// to the significant digits of the general format (7 for 32-bit floats, 15
// for 64-bit ones), then rounded half away from zero at the last place, so
// 1.25 gives "1.3" with one place and 2.675 "2.68" with two. A result that
// is all zeros has no sign.
template<class T>
std::string FormatFixed(T value, int decimals, int precision)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    std::string digits;
    int exponent = 0;
    bool negative = false;
    if (!ScientificDigits(value, precision, digits, exponent, negative))
        return "NaN";

    // Keep the digits down to the last decimal place.
    const int keep = exponent + 1 + decimals;
    if (keep < 0)
        digits.clear();
    else if (static_cast<size_t>(keep) < digits.size())
    {
        const bool roundUp = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (roundUp)
        {
            size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            if (i == 0)
            {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
            else
                ++digits[i - 1];
        }
    }
    // Lay the kept digits out around the point: digit i stands for the
    // place 10^(exponent - i).
    const auto digitAt = [&](int index) {
        return index >= 0 && static_cast<size_t>(index) < digits.size() ? digits[static_cast<size_t>(index)] : '0';
    };
    std::string integer, fraction;
    for (int index = 0; index <= exponent; ++index)
        integer += digitAt(index);
    if (integer.empty())
        integer.push_back('0');
    for (int place = 0; place < decimals; ++place)
        fraction += digitAt(exponent + 1 + place);
    const bool zero =
        integer.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
    std::string result = negative && !zero ? "-" : "";
    result += integer;
    if (decimals > 0)
        result.append(".").append(fraction);
    return result;
}

// Whether the decimal number text (digits with an optional point and
// exponent, already validated) is below one in magnitude. The number is
// 0.dddd x 10^(places + exponent), where d is its first nonzero digit and
// places is how many places that digit lies left of the point (negative
// when zeros follow the point first).
bool BelowOne(std::string_view text)
{
    const size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return true;
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    int64_t magnitude = first < point ? static_cast<int64_t>(point - first) : -static_cast<int64_t>(first - point - 1);
    if (e != std::string_view::npos)
    {
        std::string_view exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
            exponent.remove_prefix(1);
        // Exponents beyond any range saturate; only the sign of the sum matters.
        int64_t value = 0;
        for (char c : exponent)
            value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
        magnitude += negative ? -value : value;
    }
    return magnitude <= 0;
}

template<class T>
bool ParseFloating(std::string_view text, T& value)
{
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text == "Infinity" || text == "NaN")
    {
        value = text == "NaN" ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
        value = negative ? -value : value;
        return true;
    }
    // from_chars would also take "inf" and "nan" spellings, and a sign again.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return false;
    T parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return false;
    // Out of range leaves parsed untouched: a number below one underflowed
    // to zero, any other overflowed. "1e-400" and "0.000...01" are both
    // below one, so the sign of the exponent alone does not tell.
    if (error == std::errc::result_out_of_range)
        parsed = BelowOne(text) ? T(0) : std::numeric_limits<T>::infinity();
    value = negative ? -parsed : parsed;
    return true;
}
} // namespace

std::string_view Trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// ---- Strings ---------------------------------------------------------------

std::string FormatInvariant(float value)
{
    return FormatGeneral(value, 7);
}

std::string FormatInvariant(double value)
{
    return FormatGeneral(value, 15);
}

std::string FormatInvariant(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

namespace
{
[[noreturn]] void ThrowBadSpecifier()
{
    Throw("FormatException", "Format specifier was invalid.");
}

// The decimal digits of an integer of any width, UInt64 beyond Int64's
// range included.
template<class T>
std::string IntegerText(T value)
{
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
}

// A standard numeric format: a letter and an optional count of 0 to 99.
// G (or none) is the general format, F fixed-point, D (integers only)
// zero-padded digits.
template<class T>
std::string FormatNumber(T value, std::string_view specifier)
{
    constexpr bool kFloating = std::is_floating_point_v<T>;
    constexpr int kPrecision = sizeof(T) == 4 ? 7 : 15;
    char letter = 'G';
    int count = -1;
    if (!specifier.empty())
    {
        letter = static_cast<char>(specifier.front() & ~0x20); // upper case
        const std::string_view digits = specifier.substr(1);
        if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            ThrowBadSpecifier();
        if (!digits.empty())
            std::from_chars(digits.data(), digits.data() + digits.size(), count);
    }
    switch (letter)
    {
    case 'G':
        if constexpr (kFloating)
            return FormatGeneral(value, count > 0 ? count : kPrecision);
        else
            return IntegerText(value);
    case 'F':
        if constexpr (kFloating)
            return FormatFixed(value, count < 0 ? 2 : count, kPrecision);
        else
        {
            std::string text = IntegerText(value);
            if (count != 0)
                text.append(1, '.').append(static_cast<size_t>(count < 0 ? 2 : count), '0');
            return text;
        }
    case 'D':
        if constexpr (!kFloating)
        {
            std::string digits = IntegerText(value);
            const bool negative = digits.front() == '-';
            if (negative)
                digits.erase(0, 1);
            if (count > 0 && digits.size() < static_cast<size_t>(count))
                digits.insert(0, static_cast<size_t>(count) - digits.size(), '0');
            return negative ? "-" + digits : digits;
        }
        else
            ThrowBadSpecifier();
    default:
        ThrowBadSpecifier();
    }
}

// Object.ToString of a script object: its own ToString method when its
// class has one, the class's full name otherwise.
std::string ObjectText(PelmarObject* obj)
{
    for (PelmarClass* c = obj->klass; c; c = c->parent)
        for (PelmarMethod* method : c->methods)
            if (method->name == "ToString" && method->params.empty() && method->invoker &&
                (method->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && method->returnType->type == PELMAR_TYPE_STRING)
            {
                PelmarString* text = nullptr;
                InvokeMethod(method, c->IsValueType() ? pelmar_object_unbox(obj) : obj, nullptr, &text);
                return text ? StringToUtf8(text) : std::string();
            }
    return ClassFullName(obj->klass);
}
} // namespace

std::string ToStringInvariant(PelmarObject* obj, std::string_view format)
{
    if (!obj)
        return std::string();
    const CoreClasses& core = g_Runtime->core;
    const PelmarClass* klass = obj->klass;
    const void* value = klass->IsValueType() ? pelmar_object_unbox(obj) : nullptr;
    const auto read = [value](auto sample) {
        std::memcpy(&sample, value, sizeof(sample));
        return sample;
    };
    if (klass == core.string)
        return StringToUtf8(reinterpret_cast<PelmarString*>(obj));
    if (klass == core.single)
        return FormatNumber(read(0.0f), format);
    if (klass == core.doubleClass)
        return FormatNumber(read(0.0), format);
    if (klass == core.int32)
        return FormatNumber(read(int32_t{}), format);
    if (klass == core.int64)
        return FormatNumber(read(int64_t{}), format);
    if (klass == core.uint32)
        return FormatNumber(read(uint32_t{}), format);
    if (klass == core.int16)
        return FormatNumber(read(int16_t{}), format);
    if (klass == core.uint16)
        return FormatNumber(read(uint16_t{}), format);
    if (klass == core.byte)
        return FormatNumber(read(uint8_t{}), format);
    if (klass == core.sbyte)
        return FormatNumber(read(int8_t{}), format);
    if (klass == core.uint64)
        return FormatNumber(read(uint64_t{}), format);
    if (klass == core.boolean)
        return read(false) ? "True" : "False";
    if (klass == core.charClass)
    {
        const uint16_t unit = read(uint16_t{});
        return StringToUtf8(NewString(&unit, 1));
    }
    return ObjectText(obj);
}

namespace
{
// The largest index and alignment a format item may give, plus one.
constexpr int kFormatLimit = 1000000;
} // namespace

std::string FormatComposite(std::string_view format, std::span<PelmarObject* const> args)
{
    const auto bad = [] { Throw("FormatException", "Input string was not in a correct format."); };
    std::string result;
    result.reserve(format.size() + 16 * args.size());
    for (size_t i = 0; i < format.size();)
    {
        const char c = format[i];
        if (c == '}')
        {
            if (i + 1 >= format.size() || format[i + 1] != '}')
                bad();
            result += '}';
            i += 2;
            continue;
        }
        if (c != '{')
        {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '{')
        {
            result += '{';
            i += 2;
            continue;
        }
        // {index[,alignment][:format]}
        const size_t close = format.find('}', i);
        if (close == std::string_view::npos)
            bad();
        std::string_view item = format.substr(i + 1, close - i - 1);
        std::string_view specifier;
        if (const size_t colon = item.find(':'); colon != std::string_view::npos)
        {
            specifier = item.substr(colon + 1);
            item = item.substr(0, colon);
        }
        int alignment = 0;
        if (const size_t comma = item.find(','); comma != std::string_view::npos)
        {
            const std::string_view width = Trim(item.substr(comma + 1));
            const auto [end, error] = std::from_chars(width.data(), width.data() + width.size(), alignment);
            if (width.empty() || error != std::errc() || end != width.data() + width.size())
                bad();
            // As the runtime's own formatting: a width that large is a
            // mistake, not a request for megabytes of spaces.
            if (alignment <= -kFormatLimit || alignment >= kFormatLimit)
                Throw("FormatException", "Index or alignment in the format string is too large.");
            item = item.substr(0, comma);
        }
        item = Trim(item);
        size_t index = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), index);
        if (item.empty() || error != std::errc() || end != item.data() + item.size())
            bad();
        if (index >= args.size())
            Throw("FormatException",
                  "Index (zero based) must be greater than or equal to zero and less than the size of the argument "
                  "list.");
        std::string text = ToStringInvariant(args[index], specifier);
        // The width counts UTF-16 units, as script strings do: one per
        // UTF-8 lead byte, two for a four-byte sequence.
        const size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
        size_t units = 0;
        for (const char c : text)
            units += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
        if (units < width)
            text.insert(alignment < 0 ? text.size() : 0, width - units, ' ');
        result += text;
        i = close + 1;
    }
    return result;
}

PelmarString* StringFormat(PelmarString* format, ArrayRef<PelmarObject*> args)
{
    if (!format)
        pelmar_raise_exception(pelmar_get_exception_argument_null("format"));
    const std::span<PelmarObject* const> arguments =
        args.IsNull() ? std::span<PelmarObject* const>() : args.Elements();
    return NewString(FormatComposite(StringToUtf8(format), arguments));
}

bool TryParseInvariant(std::string_view text, double& value)
{
    return ParseFloating(text, value);
}

bool TryParseInvariant(std::string_view text, float& value)
{
    return ParseFloating(text, value);
}

bool TryParseInvariant(std::string_view text, int32_t& value)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+' && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

double ParseDouble(std::string_view text)
{
    double value = 0;
    if (!TryParseInvariant(text, value))
        Throw("FormatException", "Input string was not in a correct format.");
    return value;
}

int32_t ParseInt32(std::string_view text)
{
    int32_t value = 0;
    if (TryParseInvariant(text, value))
        return value;
    std::string_view digits = Trim(text);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    const bool allDigits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (allDigits)
        Throw("OverflowException", "Value was either too large or too small for an Int32.");
    Throw("FormatException", "Input string was not in a correct format.");
}

PelmarString* NewString(std::string_view utf8)
{
    return pelmar_string_new_len(utf8.data(), static_cast<uint32_t>(utf8.size()));
}

std::string ToUtf8(const PelmarString* str)
{
    if (!str)
        ThrowNullReference();
    return StringToUtf8(str);
}
} // namespace pelmar
