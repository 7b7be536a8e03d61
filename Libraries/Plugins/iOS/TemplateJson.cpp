/*
 * Reads and writes the members of JSON objects under one set of rules, so that odd input turns
 * into a default instead of an error. ParseObject turns text into a document, the Read functions
 * look members up through Find, the Write functions add members through WriteMember, and
 * ToPrettyText prints the result. NestsDeeperThan works on the raw text and needs no document.
 * Values written must use the allocator of the document they end up in, and pointers and
 * references returned by the readers last only as long as the value read, except for the shared
 * empty object.
 */
#include "Libraries/Plugins/iOS/TemplateJson.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrin::templatejson
{
namespace
{
    constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

    // The double whose shortest text is the float's shortest text, so the
    // writer prints 0.1 for 0.1f and the float reads back unchanged.
    double ShortestDouble(float value)
    {
        // JSON has no form for infinity or NaN.
        if (!std::isfinite(value))
            return 0.0;
        char text[32];
        // to_chars writes no terminator, so one byte is held back for the NUL that strtod needs.
        // Widening 0.7f directly would print 0.699999988079071; by way of the text "0.7" it prints
        // 0.7.
        const std::to_chars_result written = std::to_chars(text, text + sizeof(text) - 1, value);
        *written.ptr = '\0';
        return std::strtod(text, nullptr);
    }

    // Gives 0 to 15, or -1 for a character that is no hex digit.
    int HexDigit(char c)
    {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }

    // The byte offset of a "u" escape of a low surrogate that does not
    // follow a high one, or npos. The parser refuses a high surrogate
    // left alone but takes a lone low one as three bytes that are no UTF-8,
    // which the writer then puts out as they are and the parser (which
    // validates the encoding) refuses: a template read from such text
    // could not be read back once written.
    size_t LoneLowSurrogate(std::string_view text)
    {
        bool inString = false;
        // True only while the escape just passed was a high surrogate; anything that comes between
        // the two halves clears it.
        bool afterHigh = false;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            if (!inString)
            {
                // Outside a string only a quote matters, because the text has already parsed as
                // JSON and a backslash can then stand only inside a string.
                inString = c == '"';
                continue;
            }
            if (c == '"')
            {
                inString = false;
                afterHigh = false;
                continue;
            }
            if (c != '\\' || i + 1 >= text.size())
            {
                afterHigh = false;
                continue;
            }
            // Steps over both characters of a short escape. An escaped quote therefore does not
            // end the string, and an escaped backslash followed by a plain u is not taken for a
            // unicode escape.
            if (text[i + 1] != 'u' || i + 5 >= text.size())
            {
                afterHigh = false;
                ++i;
                continue;
            }
            unsigned unit = 0;
            bool hex = true;
            for (size_t k = 2; k < 6; ++k)
            {
                const int d = HexDigit(text[i + k]);
                hex = hex && d >= 0;
                unit = unit * 16 + unsigned(d < 0 ? 0 : d);
            }
            // D83D followed directly by DE00 is a pair and passes; DE00 alone, or after any other
            // character, is reported at its backslash.
            if (hex && unit >= 0xDC00 && unit <= 0xDFFF && !afterHigh)
                return i;
            // A low half that completed a pair clears the flag too, so a second low half straight
            // after it is reported.
            afterHigh = hex && unit >= 0xD800 && unit <= 0xDBFF;
            // Together with the loop's own step this passes the six bytes of the escape.
            i += 5;
        }
        return std::string_view::npos;
    }
} // namespace

// With duplicate keys the first one wins, as FindMember searches from the front.
const JsonValue* Find(const JsonValue& object, const char* key)
{
    if (!object.IsObject())
        return nullptr;
    const JsonValue::ConstMemberIterator member = object.FindMember(key);
    return member != object.MemberEnd() ? &member->value : nullptr;
}

// A static value, so ReadObject can return a reference to it that stays good; each key looked up
// in it is absent.
const JsonValue& EmptyObject()
{
    static const JsonValue empty(rapidjson::kObjectType);
    return empty;
}

TemplateText ReadText(const JsonValue& object, const char* key)
{
    const JsonValue* value = Find(object, key);
    if (value == nullptr || !value->IsString())
        return std::nullopt;
    // Copied by length, so a NUL character inside the string does not cut it short.
    return std::string(value->GetString(), value->GetStringLength());
}

// The caller sets `value` to its default beforehand, and that default survives a missing or
// non-numeric member.
void ReadFloat(const JsonValue& object, const char* key, float& value)
{
    const JsonValue* found = Find(object, key);
    if (found == nullptr || !found->IsNumber())
        return;
    const double number = found->GetDouble();
    constexpr double kMax = std::numeric_limits<float>::max();
    // The limits are compared as doubles before the cast: 1e39 becomes about 3.4028235e38, and
    // -1e39 the negative of it.
    value = number > kMax ? float(kMax) : number < -kMax ? float(-kMax) : float(number);
}

double ReadDouble(const JsonValue& object, const char* key, double absent)
{
    const JsonValue* found = Find(object, key);
    return found != nullptr && found->IsNumber() ? found->GetDouble() : absent;
}

bool ReadFlag(const JsonValue& object, const char* key)
{
    const JsonValue* found = Find(object, key);
    if (found == nullptr)
        return false;
    if (found->IsBool())
        return found->GetBool();
    // 0.5 counts as true, while the string "true" is no number and reads as false.
    return found->IsNumber() && found->GetDouble() != 0.0;
}

uint32_t ReadUInt32(const JsonValue& object, const char* key)
{
    const JsonValue* found = Find(object, key);
    if (found == nullptr || !found->IsNumber())
        return 0;
    // Catches the integers from zero up, so only negative ones reach the signed case below.
    // 4294967297 keeps its low 32 bits and becomes 1; -1234 becomes 4294966062.
    if (found->IsUint64())
        return uint32_t(found->GetUint64());
    if (found->IsInt64())
        return uint32_t(found->GetInt64());
    // A fraction or an integer beyond 64 bits: truncated, and kept only
    // while it fits the 64-bit conversion.
    const double truncated = std::trunc(found->GetDouble());
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // Both bounds are strict because 2^63 itself does not fit int64_t, and converting a double out
    // of range is undefined.
    if (!(truncated > -kLimit && truncated < kLimit))
        return 0;
    // The step through int64_t keeps negative numbers defined: -2.7 is truncated to -2 and becomes
    // 4294967294. A number written as 1e10 also comes this way and becomes 1410065408.
    return uint32_t(int64_t(truncated));
}

// The result is an object in every case, so callers can read nested keys without a null check.
const JsonValue& ReadObject(const JsonValue& object, const char* key)
{
    const JsonValue* found = Find(object, key);
    return found != nullptr && found->IsObject() ? *found : EmptyObject();
}

const JsonValue* ReadArray(const JsonValue& object, const char* key)
{
    const JsonValue* found = Find(object, key);
    return found != nullptr && found->IsArray() ? found : nullptr;
}

// The key is referenced, not copied, so it must outlive the object; a string literal does. `value`
// is moved from and left null. Existing members are not searched, so writing a key twice gives two
// members.
void WriteMember(JsonValue& object, const char* key, JsonValue&& value, JsonAllocator& allocator)
{
    object.AddMember(JsonValue(rapidjson::StringRef(key)), value, allocator);
}

void WriteText(JsonValue& object, const char* key, const TemplateText& text, JsonAllocator& allocator)
{
    if (!text)
        return;
    // This constructor copies the characters into the allocator, so the record's string may change
    // or go away before the object is printed.
    WriteMember(object, key, JsonValue(text->data(), rapidjson::SizeType(text->size()), allocator), allocator);
}

void WriteFloat(JsonValue& object, const char* key, float value, JsonAllocator& allocator)
{
    WriteMember(object, key, JsonValue(ShortestDouble(value)), allocator);
}

void WriteDouble(JsonValue& object, const char* key, double value, JsonAllocator& allocator)
{
    WriteMember(object, key, JsonValue(std::isfinite(value) ? value : 0.0), allocator);
}

void WriteFlag(JsonValue& object, const char* key, bool value, JsonAllocator& allocator)
{
    WriteMember(object, key, JsonValue(value), allocator);
}

void WriteUInt32(JsonValue& object, const char* key, uint32_t value, JsonAllocator& allocator)
{
    // Stored as unsigned, so an id above 2^31 prints as 4294966062 and not as a negative number.
    WriteMember(object, key, JsonValue(unsigned(value)), allocator);
}

bool ParseObject(std::string_view text, rapidjson::Document& document, std::string* error)
{
    document.Parse<kParseFlags>(text.data(), text.size());
    // Runs only after a successful parse, since the walk relies on well-formed strings; otherwise
    // the parser's own error is the one reported.
    if (!document.HasParseError())
        if (const size_t lone = LoneLowSurrogate(text); lone != std::string_view::npos)
        {
            if (error != nullptr)
                *error = std::string(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid)) + " (at byte " +
                         std::to_string(lone) + ")";
            // The parsed tree is dropped, so a caller that goes on in spite of the false result
            // finds no keys and not the malformed string.
            document.SetObject();
            return false;
        }
    if (document.HasParseError())
    {
        if (error != nullptr)
            *error = std::string(rapidjson::GetParseError_En(document.GetParseError())) + " (at byte " +
                     std::to_string(document.GetErrorOffset()) + ")";
        return false;
    }
    // Valid JSON such as [1] ends here. The document keeps that array, which Find treats as having
    // no keys.
    if (!document.IsObject())
    {
        if (error != nullptr)
            *error = "the top level is not an object";
        return false;
    }
    return true;
}

std::string ToPrettyText(const JsonValue& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    // The value replays itself into the writer, so members come out in the order in which they
    // were added.
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
// Counts open brackets of both kinds together, without checking that they match; that is left to
// the parser. With `levels` 2, [[1]] passes and [[[1]]] is too deep.
bool NestsDeeperThan(std::string_view text, int levels)
{
    // The same walk as the engine's reader makes before it parses.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // Skips the escaped character, so an escaped quote does not end the string and
            // brackets after it are still taken as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            // Stops at the first bracket past the limit, so the rest of an overly deep text is not
            // walked.
            if (++depth > levels)
                return true;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return false;
}
} // namespace tavrin::templatejson
