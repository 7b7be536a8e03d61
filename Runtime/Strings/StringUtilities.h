#pragma once
// Free functions on C strings, core::string and string views. Case-insensitive
// operations fold only ASCII A-Z; comparisons treat characters as unsigned.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

extern const char kHexToLiteral[17];

inline char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// ASCII letters A-Z to a-z; every other byte unchanged.
core::string ToLower(const core::string& text);
void ToLowerInplace(core::string& text);

bool BeginsWith(const char* text, const char* prefix);
bool BeginsWithCaseInsensitive(const char* text, const char* prefix);
bool BeginsWith(core::string_ref text, core::string_ref prefix);
bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWith(const char* text, const char* suffix);

int StrCmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, size_t n);
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);
const char* StrStr(const char* text, const char* pattern);

// Letters, then "://".
bool IsURL(core::string_ref text);

// Leading blanks, an optional sign, then digits (wrapping, no overflow check).
int32_t StringToInt(core::string_ref text);
int64_t StringToSInt64(core::string_ref text);
// Sign, digits, optional "." and fraction digits; no exponent. `consumed`
// (optional) receives the bytes read.
float SimpleStringToFloat(const char* text, int* consumed = nullptr);

core::string IntToString(int32_t value);
core::string UnsignedIntToString(uint32_t value);
core::string Int64ToString(int64_t value);
core::string UnsignedInt64ToString(uint64_t value);
core::string DoubleToString(double value);

// vsnprintf into the buffer; the last byte is always zero. Returns the
// formatted length, or size when the text was cut.
int FormatBuffer(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VFormatBuffer(char* buffer, int size, const char* format, va_list args);
core::string VFormat(const char* format, va_list args);
core::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
core::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "{0}".."{9}" replaced by the C-string arguments, which end with a null
// pointer (at most 10 are taken).
core::string FormatOrdered(const char* format, ...);
// One pass over the format; with a null output it only measures. Returns the
// size including the terminating zero.
size_t FormatOrderedProcess(const char* format, const char* const* args, const size_t* lengths, int count, char* output);

void HexStringToBytes(const char* hex, size_t count, void* out);
void BytesToHexString(const void* data, size_t count, char* out);
core::string FormatBytes(int64_t count);

void strcpy_truncate(char* destination, const char* source, size_t destinationSize, size_t sourceLength);

core::string Append(const char* a, const char* b);
core::string Append(const core::string& a, const char* b);

core::string Trim(const core::string& text, const char* set = " \t\n\r\v\f");
void Split(core::string_ref text, char separator, std::vector<core::string>& parts, size_t maxParts = 0);

void replace_string(core::string& text, const char* from, const char* to, size_t startPosition = 0);
void replace_string(core::string& text, const core::string& from, const core::string& to, size_t startPosition = 0);
void replace_string(core::string_with_label<kMemTempAllocId>& text, const char* from, const char* to, size_t startPosition = 0);

namespace core
{
    string_ref Trim(string_ref text, const char* set = " \t\n\r\v\f");
    void Split(string_ref text, char separator, dynamic_array<string_ref>& parts, size_t maxParts = 0);
    typedef void (*SplitCallback)(string_ref piece, void* userData);
    void Split(string_ref text, char separator, SplitCallback callback, void* userData, size_t maxParts = 0);
}
