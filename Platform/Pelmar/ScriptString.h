// Script strings seen from C++ and number text in the invariant culture:
// formatting, composite formatting and parsing, never consulting the
// process or thread locale.
#pragma once

#include "Platform/Pelmar/ScriptArray.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmar
{
// ---- Strings ---------------------------------------------------------------

// Numbers as the invariant culture writes them in the general format: a
// point as decimal separator, 7 significant digits for 32-bit floats and 15
// for 64-bit ones, the exponent form ("1E+08", "1E-05") outside the range
// where the plain form is exact, "NaN", "Infinity", "-Infinity". Built on
// std::to_chars, so no process or thread locale is ever consulted.
PELMAR_API std::string FormatInvariant(float value);
PELMAR_API std::string FormatInvariant(double value);
PELMAR_API std::string FormatInvariant(int64_t value);
inline std::string FormatInvariant(int32_t value)
{
    return FormatInvariant(static_cast<int64_t>(value));
}

// Object.ToString in the invariant culture, with an optional standard
// numeric format for numbers: "G" or none (the general format above), "F"
// and a count of places (fixed-point; 2 places without a count; ties round
// away from zero on the general format's digits), "D" and a count (integers
// padded with zeros). A string is itself, a boolean "True" or "False", null
// is empty, another object the result of its class's ToString method or
// else its class's full name. System.FormatException for another format.
PELMAR_API std::string ToStringInvariant(PelmarObject* obj, std::string_view format = {});
// Composite formatting (String.Format) in the invariant culture: "{0}",
// "{1,-8}" (padded to 8, left-aligned), "{2:F3}", with "{{" and "}}" for
// braces. System.FormatException for a malformed item or an index past the
// arguments.
PELMAR_API std::string FormatComposite(std::string_view format, std::span<PelmarObject* const> args);

// Invariant-culture parsing: optional surrounding white space and sign,
// digits with a point, an exponent, "NaN", "Infinity". False on anything
// else, and for integers out of range.
PELMAR_API bool TryParseInvariant(std::string_view text, double& value);
PELMAR_API bool TryParseInvariant(std::string_view text, float& value);
PELMAR_API bool TryParseInvariant(std::string_view text, int32_t& value);
// The same, raising System.FormatException (System.OverflowException for an
// integer out of range) instead of answering false.
PELMAR_API double ParseDouble(std::string_view text);
PELMAR_API int32_t ParseInt32(std::string_view text);

PELMAR_API PelmarString* NewString(std::string_view utf8);
PELMAR_API std::string ToUtf8(const PelmarString* str);

// A script string seen from C++. The UTF-16 units are viewed in place.
class StringRef
{
public:
    StringRef(PelmarString* str = nullptr) : m_String(str) {}
    static StringRef New(std::string_view utf8) { return StringRef(NewString(utf8)); }

    PelmarString* Get() const { return m_String; }
    bool IsNull() const { return m_String == nullptr; }
    int32_t Length() const { return Checked()->length; }
    // char16_t and the runtime's uint16_t units share size and
    // representation, so the view aliases the string's storage.
    std::u16string_view View() const
    {
        const PelmarString* str = Checked();
        return {reinterpret_cast<const char16_t*>(pelmar_string_data(str)), static_cast<size_t>(str->length)};
    }
    std::string Utf8() const { return ToUtf8(Checked()); }
    static bool IsNullOrEmpty(StringRef str) { return str.IsNull() || str.m_String->length == 0; }
    // String equality: ordinal, by UTF-16 units; two nulls are equal.
    friend bool operator==(StringRef a, StringRef b)
    {
        if (a.IsNull() || b.IsNull())
            return a.IsNull() && b.IsNull();
        return a.View() == b.View();
    }

private:
    const PelmarString* Checked() const
    {
        if (!m_String)
            ThrowNullReference();
        return m_String;
    }
    PelmarString* m_String;
};

template<>
struct ScriptClassTraits<StringRef> : ScriptClassTraits<PelmarString*>
{
};

// String.Format(format, args) as a new script string; args may be null.
// System.ArgumentNullException for a null format.
PELMAR_API PelmarString* StringFormat(PelmarString* format, ArrayRef<PelmarObject*> args);
} // namespace pelmar
