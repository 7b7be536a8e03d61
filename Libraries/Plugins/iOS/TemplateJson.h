#pragma once
// The reading and writing rules that every template record of the host
// interface shares, so that each record's reader and writer is a list of
// its keys and nothing else.
//
// Reading (from a parsed JSON object; anything that is not an object reads
// as an object without keys):
// - text: a string is stored; an absent key, a null or a value that is not
//   a string leaves the field without a value (the interface's text type is
//   a string, so a number under a text key has no place to go);
// - 32-bit float: only a number is stored, converted with the float range's
//   limits (a double beyond it becomes the largest float, never an
//   undefined conversion); anything else keeps the field's value;
// - flag: JSON true, or a number other than zero;
// - unsigned 32-bit id: an integer keeps its low 32 bits (a negative one is
//   carried as its two's complement); a fractional number is truncated
//   first; anything else is 0;
// - a list key whose value is not an array is an empty list, and array
//   elements that are not objects are skipped.
//
// Writing: a text field without a value is left out; floats are written
// with the shortest decimal text that reads back as the same float (0.1,
// not 0.10000000149011612); a value that is not finite, which no reader can
// produce but a host can set, is written as 0 rather than as invalid JSON.
//
// Text in and out is UTF-8; input that is not valid UTF-8 does not parse.
//
// Threads: none of these keep state.
#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin
{
using JsonValue = rapidjson::Value;
using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
// A text field of a record: no value is not the same as an empty text.
using TemplateText = std::optional<std::string>;

namespace templatejson
{
    // The member under `key`, or null when `object` is no object or lacks it.
    const JsonValue* Find(const JsonValue& object, const char* key);
    // The empty object that absent nested records are read from.
    const JsonValue& EmptyObject();

    TemplateText ReadText(const JsonValue& object, const char* key);
    // Stores into `value` only when the key holds a number.
    void ReadFloat(const JsonValue& object, const char* key, float& value);
    // The number under the key as a double; `absent` when there is none.
    double ReadDouble(const JsonValue& object, const char* key, double absent);
    bool ReadFlag(const JsonValue& object, const char* key);
    uint32_t ReadUInt32(const JsonValue& object, const char* key);
    // The nested object under the key, or EmptyObject().
    const JsonValue& ReadObject(const JsonValue& object, const char* key);

    // The array under the key, or null when the key holds no array.
    const JsonValue* ReadArray(const JsonValue& object, const char* key);

    void WriteText(JsonValue& object, const char* key, const TemplateText& text, JsonAllocator& allocator);
    void WriteFloat(JsonValue& object, const char* key, float value, JsonAllocator& allocator);
    void WriteDouble(JsonValue& object, const char* key, double value, JsonAllocator& allocator);
    void WriteFlag(JsonValue& object, const char* key, bool value, JsonAllocator& allocator);
    void WriteUInt32(JsonValue& object, const char* key, uint32_t value, JsonAllocator& allocator);
    void WriteMember(JsonValue& object, const char* key, JsonValue&& value, JsonAllocator& allocator);

    // The template files' limits, the engine's own (its template reader in
    // the script side refuses a file past them whole): a host that listed
    // such a file's templates would offer effects every create of which is
    // refused. A text over kMaxTemplateFileBytes, or whose objects and
    // arrays nest deeper than kMaxTemplateNesting anywhere (unknown keys
    // included, strings skipped), reads as an empty repository.
    inline constexpr size_t kMaxTemplateFileBytes = size_t{16} << 20;
    inline constexpr int kMaxTemplateNesting = 64;
    bool NestsDeeperThan(std::string_view text, int levels);

    // Parses UTF-8 text whose top level must be an object; false (with the
    // reason in `error` when given) for anything else, a string escape of
    // a surrogate that is not half of a pair included (what such a string
    // held would be written out as no UTF-8). Nesting is parsed without
    // recursion, so deep input cannot exhaust the stack.
    bool ParseObject(std::string_view text, rapidjson::Document& document, std::string* error);

    // Pretty-printed UTF-8 text of a value (two spaces of indentation, one
    // member per line).
    std::string ToPrettyText(const JsonValue& value);
} // namespace templatejson
} // namespace tavrin
