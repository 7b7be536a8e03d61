/*
 * Expands brace format strings and turns integers into decimal, fixed, scientific, general or
 * hexadecimal text. FormatToInternal scans the format from left to right, copies literal text,
 * splits each placeholder into name, alignment and spec, and calls the argument's formatter, which
 * appends straight to the output. Integers reach FormatInteger through the FormatValueTo overloads
 * as a sign, a magnitude and a bit pattern, and the first letter of the spec picks the writer. A
 * placeholder that is not closed or matches no argument raises no error; its text stays in the
 * output.
 */
#include "Runtime/Strings/Format.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

namespace core
{
namespace
{
    // Writes the decimal digits of value; returns how many.
    int DecimalDigits(uint64_t value, char* out)
    {
        // A uint64_t has at most 20 decimal digits, so 24 chars are enough here and in the
        // callers' buffers. No terminator is written, so callers must use the returned count.
        char tmp[24];
        int n = 0;
        // The test comes after the body so that 0 still yields one digit.
        do
        {
            tmp[n++] = char('0' + value % 10);
            value /= 10;
        }
        while (value != 0);
        for (int i = 0; i < n; ++i)
            out[i] = tmp[n - 1 - i];
        return n;
    }

    // Writes whole bytes, so the digit count is even before padding: 0 gives 00 and 0xABC gives
    // 0ABC. With minDigits 5, 0xABC gets one more zero and becomes 00ABC.
    void AppendHexBytes(core::string& output, uint64_t value, int minDigits, bool upperCase)
    {
        const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
        int bytes = 1;
        // Looks for the highest non-zero byte; if bytes 7 to 1 are all zero, the count stays at 1.
        for (int b = 7; b > 0; --b)
            if ((value >> (8 * b)) & 0xFF) { bytes = b + 1; break; }
        int written = bytes * 2;
        if (minDigits > written)
            output.append(size_t(minDigits - written), '0');
        for (int b = bytes - 1; b >= 0; --b)
        {
            uint8_t byte = uint8_t(value >> (8 * b));
            output.push_back(digits[byte >> 4]);
            output.push_back(digits[byte & 15]);
        }
    }

    // 10^precision compared exactly; false when 10^precision does not fit.
    bool ExceedsPowerOfTen(uint64_t value, int precision)
    {
        if (precision < 0)
            return true;
        uint64_t power = 1;
        for (int i = 0; i < precision; ++i)
        {
            // Checked before multiplying, because unsigned overflow would wrap silently. A power
            // too large for 64 bits is above every possible value, hence false.
            if (power > UINT64_MAX / 10)
                return false;
            power *= 10;
        }
        return value > power;
    }

    // Shared integer formatting. `negative` says the original value was a
    // negative int (magnitude already in `magnitude`), `hexValue` the bit
    // pattern written in hexadecimal, `is64` the type's width for "G".
    void FormatInteger(core::string& output, core::string_ref spec, bool negative, uint64_t magnitude, uint64_t hexValue, bool is64)
    {
        // An empty spec acts as G. The sign is pushed before the digits in the cases below, so it
        // does not count towards the precision: -5 with d3 gives -005.
        char kind = spec.empty() ? 'G' : spec[0];
        switch (kind)
        {
            case 'D': case 'd':
                if (negative) output.push_back('-');
                FormatIntAsDecimal(output, ParsePrecision(spec, 0), magnitude);
                return;
            case 'E': case 'e':
                if (negative) output.push_back('-');
                FormatIntAsScientific(output, ParsePrecision(spec, 6), 3, kind == 'E', magnitude);
                return;
            case 'F': case 'f':
                if (negative) output.push_back('-');
                FormatIntAsFixed(output, ParsePrecision(spec, 2), magnitude);
                return;
            case 'X': case 'x':
                // No minus sign here: a negative int shows up as its bit pattern, so -1 with X
                // gives FFFFFFFF.
                AppendHexBytes(output, hexValue, ParsePrecision(spec, 0), kind == 'X');
                return;
            // Takes G, g and any letter not handled above. The default precisions never lead to
            // scientific form, since 10^10 is above every 32-bit value and 10^20 does not fit in
            // 64 bits. With G2, 1234 exceeds 100 and becomes 1.23E+03, while 100 itself stays
            // decimal.
            default:
            {
                int precision = ParsePrecision(spec, is64 ? 20 : 10);
                // A negative int is compared as signed, so it never exceeds the power.
                bool scientific = !negative && ExceedsPowerOfTen(magnitude, precision);
                if (negative) output.push_back('-');
                if (scientific)
                    FormatIntAsScientific(output, precision, 2, kind == 'G', magnitude);
                else
                    FormatIntAsDecimal(output, 0, magnitude);
                return;
            }
        }
    }

    // Finds the end of the placeholder that starts after "{": the next
    // single "}", stepping over doubled braces. npos when there is none.
    size_t FindPlaceholderEnd(core::string_ref format, size_t start)
    {
        size_t i = start;
        while (i < format.size())
        {
            char c = format[i];
            // Pairs are taken from the left, so in "{0}}" the two closing braces form a pair and
            // no end is found; the whole text then comes out as "{0}".
            if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c)
            {
                i += 2;
                continue;
            }
            if (c == '}')
                return i;
            ++i;
        }
        return core::string_ref::npos;
    }
}

// Skips the letter and parses the rest: "d3" gives 3, while "d" or an empty spec gives the
// default.
int ParsePrecision(core::string_ref spec, int defaultValue)
{
    if (spec.size() < 2)
        return defaultValue;
    return StringToInt(spec.substr(1));
}

// Appends the minus sign itself and returns the magnitude, so the caller only has to write the
// digits after it.
uint64_t HandleNegativeInts(core::string& output, int64_t value)
{
    if (value < 0)
    {
        output.push_back('-');
        // Subtracting as unsigned keeps the lowest int64_t valid: its magnitude, 2^63, does not
        // fit in the signed type.
        return uint64_t(0) - uint64_t(value);
    }
    return uint64_t(value);
}

// minDigits only adds leading zeros and never cuts digits; zero or a negative value means no
// padding.
void FormatIntAsDecimal(core::string& output, int minDigits, uint64_t value)
{
    char digits[24];
    int n = DecimalDigits(value, digits);
    if (minDigits > n)
        output.append(size_t(minDigits - n), '0');
    output.append(digits, size_t(n));
}

// An integer has no fraction, so the decimals are all zeros: 42 with 2 gives 42.00. Below 1 the
// point is left out too.
void FormatIntAsFixed(core::string& output, int decimals, uint64_t value)
{
    FormatIntAsDecimal(output, 0, value);
    if (decimals >= 1)
    {
        output.push_back('.');
        output.append(size_t(decimals), '0');
    }
}

// Works on the decimal digits, without floating point, so large values lose nothing before
// rounding. 12355 with 2 decimals and 3 exponent digits gives 1.24E+004.
void FormatIntAsScientific(core::string& output, int decimals, int exponentDigits, bool upperCase, uint64_t value)
{
    if (decimals < 0)
        decimals = 0;
    char digits[24];
    int n = DecimalDigits(value, digits);
    int exponent = n - 1;
    int kept = n;
    // Only decimals + 1 digits are kept. The first dropped digit alone decides the rounding, and a
    // 5 rounds up.
    if (n > decimals + 1)
    {
        kept = decimals + 1;
        if (digits[kept] >= '5')
        {
            int i = kept - 1;
            // Carries leftwards through nines. For 9996 with 2 decimals, 999 turns into 000 and i
            // ends at -1, which leads to 1.00E+004.
            while (i >= 0)
            {
                if (digits[i] == '9') { digits[i] = '0'; --i; }
                else { ++digits[i]; break; }
            }
            if (i < 0)
            {
                // The carry left the first digit: 9.99 becomes 1.00 and the
                // exponent grows.
                digits[0] = '1';
                for (int k = 1; k < kept; ++k)
                    digits[k] = '0';
                ++exponent;
            }
        }
    }
    output.push_back(digits[0]);
    if (decimals >= 1)
    {
        output.push_back('.');
        // Short values have fewer digits than asked for, and zeros fill the rest: 5 with 2
        // decimals gives 5.00.
        int fraction = kept - 1;
        output.append(digits + 1, size_t(fraction));
        if (decimals > fraction)
            output.append(size_t(decimals - fraction), '0');
    }
    output.push_back(upperCase ? 'E' : 'e');
    // The exponent is the digit count minus one, or one more after a carry, so it is never
    // negative.
    output.push_back('+');
    FormatIntAsDecimal(output, exponentDigits, uint64_t(exponent));
}

void FormatValueTo(core::string& output, int value, core::string_ref spec)
{
    bool negative = value < 0;
    // Widened to 64 bits before negating, so the lowest int gives 2147483648 without signed
    // overflow.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
    // The cast through uint32_t keeps hexadecimal at 32 bits; widening the int directly would add
    // four FF bytes to negative values.
    FormatInteger(output, spec, negative, magnitude, uint64_t(uint32_t(value)), false);
}

void FormatValueTo(core::string& output, unsigned int value, core::string_ref spec)
{
    FormatInteger(output, spec, false, value, value, false);
}

void FormatValueTo(core::string& output, unsigned long value, core::string_ref spec)
{
    // unsigned long is 4 or 8 bytes depending on the platform, and the default G precision follows
    // its size.
    FormatInteger(output, spec, false, value, value, sizeof(unsigned long) == 8);
}

void FormatValueTo(core::string& output, unsigned long long value, core::string_ref spec)
{
    FormatInteger(output, spec, false, value, value, true);
}

namespace detail
{
    void FormatToInternal(core::string& output, core::string_ref format, const FormatArgs& args)
    {
        // The format length is only a first estimate; arguments can still make the string grow.
        if (format.size() >= output.capacity())
            output.reserve(format.size());

        size_t i = 0;
        const size_t n = format.size();
        while (i < n)
        {
            size_t literalStart = i;
            while (i < n && format[i] != '{' && format[i] != '}')
                ++i;
            output.append(format.data() + literalStart, i - literalStart);
            if (i >= n)
                break;

            char c = format[i];
            // Must come before the single-brace cases, or "{{" would be taken as the start of a
            // placeholder.
            if (i + 1 < n && format[i + 1] == c)
            {
                output.push_back(c);
                i += 2;
                continue;
            }
            if (c == '}')
            {
                output.push_back('}');
                ++i;
                continue;
            }

            // With no closing brace, only the "{" is copied and scanning resumes right after it,
            // so later text is still expanded.
            size_t end = FindPlaceholderEnd(format, i + 1);
            if (end == core::string_ref::npos)
            {
                output.push_back('{');
                ++i;
                continue;
            }

            // Doubled braces inside the placeholder become single ones.
            core::string placeholder(kMemTempAlloc);
            core::string_ref raw = format.substr(i + 1, end - (i + 1));
            // A single character cannot hold a doubled brace, so it is assigned as it is.
            if (raw.size() > 1)
            {
                for (size_t k = 0; k < raw.size(); ++k)
                {
                    placeholder.push_back(raw[k]);
                    if ((raw[k] == '{' || raw[k] == '}') && k + 1 < raw.size() && raw[k + 1] == raw[k])
                        ++k;
                }
            }
            else
            {
                placeholder.assign(raw);
            }

            core::string_ref text(placeholder);
            core::string_ref name = text, alignmentText, spec;
            size_t comma = placeholder.find(',');
            // The colon is searched from the comma onwards, since alignment precedes the spec.
            // "1,5:d3" splits into name 1, alignment 5 and spec d3.
            size_t colon = placeholder.find(':', comma == core::string::npos ? 0 : comma);
            if (comma != core::string::npos)
            {
                name = text.substr(0, comma);
                if (colon != core::string::npos)
                {
                    alignmentText = text.substr(comma + 1, colon - comma - 1);
                    spec = text.substr(colon + 1);
                }
                else
                {
                    alignmentText = text.substr(comma + 1);
                }
            }
            else if (colon != core::string::npos)
            {
                name = text.substr(0, colon);
                spec = text.substr(colon + 1);
            }
            int alignment = alignmentText.empty() ? 0 : StringToInt(alignmentText);

            int index = -1;
            // A leading digit means a position; anything else is compared with the argument names,
            // and the first match wins.
            if (!name.empty() && name[0] >= '0' && name[0] <= '9')
            {
                index = StringToInt(name);
            }
            else
            {
                for (int a = 0; a < args.count; ++a)
                {
                    // The mask must be tested before NameOf, which reads the argument's memory as
                    // a name pointer and would misread an unnamed value.
                    if ((args.namedMask & (1u << a)) == 0)
                        continue;
                    const char* argName = NameOf(args.values[a]);
                    if (argName != nullptr && core::string_ref(argName) == name)
                    {
                        index = a;
                        break;
                    }
                }
            }

            if (index >= 0 && index < args.count)
            {
                // The formatter appends directly to the output, so its text length is the growth
                // in size. A positive alignment puts spaces in front, a negative one behind: 7
                // with "{0,5:d3}" gives two spaces and 007. Text already as wide as asked is kept
                // whole.
                size_t before = output.size();
                args.formatters[index](output, spec, &args.values[index]);
                size_t written = output.size() - before;
                // Widened first, because negating the lowest int would overflow.
                size_t width = size_t(alignment < 0 ? -int64_t(alignment) : int64_t(alignment));
                if (alignment != 0 && written < width)
                {
                    size_t pad = width - written;
                    if (alignment > 0)
                        output.insert(before, pad, ' ');
                    else
                    {
                        output.append(pad, ' ');
                    }
                }
            }
            else
            {
                // No argument matches, so the placeholder is written back, with its doubled braces
                // already reduced to single ones.
                output.push_back('{');
                output.append(placeholder);
                output.push_back('}');
            }
            i = end + 1;
        }
    }

    core::string FormatInternal(core::string_ref format, const FormatArgs& args)
    {
        core::string result(kMemTempAlloc);
        FormatToInternal(result, format, args);
        return result;
    }
}
}
