#include "Runtime/Strings/StringUtilities.h"

#include <cctype>
#include <cstdio>
#include <cstring>

const char kHexToLiteral[17] = "0123456789abcdef";

namespace
{
    bool IsBlankForNumbers(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

    // The largest text FormatOrdered builds on the stack.
    const size_t kOrderedStackBuffer = 1999;

    template<class UInt>
    UInt ParseDigitsWrapping(core::string_ref text, bool& negative)
    {
        size_t i = 0;
        while (i < text.size() && IsBlankForNumbers(text[i]))
            ++i;
        negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        {
            negative = text[i] == '-';
            ++i;
        }
        UInt value = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = UInt(value * 10u + UInt(text[i] - '0'));
        return value;
    }

    core::string PrintNumber(const char* format, ...) __attribute__((format(printf, 1, 2)));
    core::string PrintNumber(const char* format, ...)
    {
        // Large enough for "%f" of any double (the widest is about 320
        // characters), so no value can overflow it.
        char buffer[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        if (n < 0)
            return core::string(kMemString);
        return core::string(buffer, size_t(n) < sizeof(buffer) ? size_t(n) : sizeof(buffer) - 1, kMemString);
    }

    template<class StringType>
    void ReplaceImpl(StringType& text, const char* from, size_t fromLength, const char* to, size_t toLength, size_t start, MemLabelId label)
    {
        if (fromLength == 0 || start >= text.size())
            return;
        if (fromLength == toLength)
        {
            char* data = text.data();
            if (fromLength == 1)
            {
                for (size_t i = start; i < text.size(); ++i)
                    if (data[i] == from[0])
                        data[i] = to[0];
                return;
            }
            size_t pos = start;
            while ((pos = text.find(from, pos, fromLength)) != core::string::npos)
            {
                std::memmove(data + pos, to, toLength);
                pos += toLength;
            }
            return;
        }

        // The replacement may come from the text itself, so build a new one.
        core::string result(label);
        if (text.size() >= 15)
            result.reserve(text.size());
        result.append(text.data(), start);
        size_t pos = start;
        for (;;)
        {
            size_t found = text.find(from, pos, fromLength);
            if (found == core::string::npos)
                break;
            result.append(text.data() + pos, found - pos);
            result.append(to, toLength);
            pos = found + fromLength;
        }
        result.append(text.data() + pos, text.size() - pos);
        text.assign(result.data(), result.size());
    }

    template<class Emit>
    void SplitImpl(core::string_ref text, char separator, size_t maxParts, Emit emit)
    {
        size_t taken = 0;
        size_t i = 0;
        const size_t n = text.size();
        while (i < n)
        {
            while (i < n && text[i] == separator)
                ++i;
            if (i >= n)
                break;
            if (maxParts != 0 && taken + 1 == maxParts)
            {
                // The rest of the text becomes the final piece.
                emit(text.substr(i));
                return;
            }
            size_t start = i;
            while (i < n && text[i] != separator)
                ++i;
            emit(text.substr(start, i - start));
            ++taken;
        }
    }
}

bool BeginsWith(const char* text, const char* prefix)
{
    if (text == nullptr || prefix == nullptr)
        return prefix == nullptr || prefix[0] == '\0';
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix)
            return false;
    return true;
}

bool BeginsWithCaseInsensitive(const char* text, const char* prefix)
{
    if (text == nullptr || prefix == nullptr)
        return prefix == nullptr || prefix[0] == '\0';
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || ToLower(*text) != ToLower(*prefix))
            return false;
    return true;
}

bool BeginsWith(core::string_ref text, core::string_ref prefix)
{
    return text.size() >= prefix.size() && (prefix.size() == 0 || std::memcmp(text.data(), prefix.data(), prefix.size()) == 0);
}

bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    return textLength >= suffixLength && std::strncmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength)
{
    return textLength >= suffixLength && StrNICmp(text + textLength - suffixLength, suffix, suffixLength) == 0;
}

bool EndsWith(const char* text, const char* suffix)
{
    return EndsWith(text, std::strlen(text), suffix, std::strlen(suffix));
}

int StrCmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *x == *y)
        ++x, ++y;
    return int(*x) - int(*y);
}

int StrNCmp(const char* a, const char* b, size_t n)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
    {
        if (x[i] != y[i] || x[i] == 0)
            return int(x[i]) - int(y[i]);
    }
    return 0;
}

int StrICmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y)
    {
        unsigned char cx = (unsigned char)ToLower(char(*x)), cy = (unsigned char)ToLower(char(*y));
        if (cx != cy || cx == 0)
            return int(cx) - int(cy);
    }
}

int StrNICmp(const char* a, const char* b, size_t n)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char cx = (unsigned char)ToLower(char(x[i])), cy = (unsigned char)ToLower(char(y[i]));
        if (cx != cy || cx == 0)
            return int(cx) - int(cy);
    }
    return 0;
}

const char* StrStr(const char* text, const char* pattern) { return std::strstr(text, pattern); }

bool IsURL(core::string_ref text)
{
    size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        ++i;
    return i > 0 && i + 3 <= text.size() && text[i] == ':' && text[i + 1] == '/' && text[i + 2] == '/';
}

int32_t StringToInt(core::string_ref text)
{
    bool negative;
    uint32_t v = ParseDigitsWrapping<uint32_t>(text, negative);
    return int32_t(negative ? uint32_t(0u - v) : v);
}

int64_t StringToSInt64(core::string_ref text)
{
    bool negative;
    uint64_t v = ParseDigitsWrapping<uint64_t>(text, negative);
    return int64_t(negative ? uint64_t(0u - v) : v);
}

float SimpleStringToFloat(const char* text, int* consumed)
{
    if (text == nullptr)
    {
        if (consumed) *consumed = 0;
        return 0.0f;
    }
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (*p++ - '0');
    if (*p == '.')
    {
        ++p;
        double scale = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            value += (*p++ - '0') * scale;
            scale *= 0.1;
        }
    }
    if (consumed)
        *consumed = int(p - text);
    return float(negative ? -value : value);
}

core::string ToLower(const core::string& text)
{
    core::string lower(text);
    ToLowerInplace(lower);
    return lower;
}

void ToLowerInplace(core::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = ToLower(text[i]);
}

core::string IntToString(int32_t value) { return PrintNumber("%i", value); }
core::string UnsignedIntToString(uint32_t value) { return PrintNumber("%u", value); }
core::string Int64ToString(int64_t value) { return PrintNumber("%lli", (long long)value); }
core::string UnsignedInt64ToString(uint64_t value) { return PrintNumber("%llu", (unsigned long long)value); }
core::string DoubleToString(double value) { return PrintNumber("%f", value); }

int VFormatBuffer(char* buffer, int size, const char* format, va_list args)
{
    if (buffer == nullptr || size <= 0)
        return 0;
    int n = std::vsnprintf(buffer, size_t(size), format, args);
    buffer[size - 1] = '\0';
    if (n < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    return n >= size ? size : n;
}

int FormatBuffer(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VFormatBuffer(buffer, size, format, args);
    va_end(args);
    return n;
}

core::string VFormat(const char* format, va_list args)
{
    char buffer[10240];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (n < 0)
        return core::string(kMemString);
    return core::string(buffer, std::strlen(buffer), kMemString);
}

core::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core::string result = VFormat(format, args);
    va_end(args);
    return result;
}

core::string FormatString(const char* format, ...)
{
    char buffer[10241];
    va_list args;
    va_start(args, format);
    int n = VFormatBuffer(buffer, int(sizeof(buffer)), format, args);
    va_end(args);
    if (n <= 0)
        return core::string(kMemString);
    size_t length = size_t(n) < 10240 ? size_t(n) : 10240;
    return core::string(buffer, length, kMemTempAlloc);
}

size_t FormatOrderedProcess(const char* format, const char* const* args, const size_t* lengths, int count, char* output)
{
    size_t size = 0;
    auto emit = [&](const char* data, size_t n) {
        if (output != nullptr)
            std::memcpy(output + size, data, n);
        size += n;
    };
    const char* p = format;
    while (*p != '\0')
    {
        if (p[0] == '{' && p[1] == '{') { emit("{", 1); p += 2; continue; }
        if (p[0] == '}' && p[1] == '}') { emit("}", 1); p += 2; continue; }
        if (p[0] != '{') { emit(p, 1); ++p; continue; }

        const char* close = std::strchr(p + 1, '}');
        if (close == nullptr)
            break;  // an unterminated placeholder ends the output
        char d = p[1];
        if (d >= '0' && d <= '9')
        {
            int index = d - '0';
            if (index < count)
                emit(args[index], lengths[index]);
            else
            {
                emit("{", 1);
                emit(p + 1, size_t(close - (p + 1)));
                emit("}", 1);
            }
        }
        p = close + 1;
    }
    if (output != nullptr)
        output[size] = '\0';
    return size + 1;
}

core::string FormatOrdered(const char* format, ...)
{
    const char* args[10];
    size_t lengths[10];
    int count = 0;
    va_list list;
    va_start(list, format);
    while (count < 10)
    {
        const char* a = va_arg(list, const char*);
        if (a == nullptr)
            break;
        args[count] = a;
        lengths[count] = std::strlen(a);
        ++count;
    }
    va_end(list);

    if (count == 0)
        return core::string(format, kMemString);
    size_t size = FormatOrderedProcess(format, args, lengths, count, nullptr);
    char stackBuffer[kOrderedStackBuffer];
    char* buffer = size <= sizeof(stackBuffer) ? stackBuffer : static_cast<char*>(ZELTO_MALLOC(kMemTempAlloc, size));
    FormatOrderedProcess(format, args, lengths, count, buffer);
    core::string result(buffer, size - 1, kMemString);
    if (buffer != stackBuffer)
        ZELTO_FREE(kMemTempAlloc, buffer);
    return result;
}

void HexStringToBytes(const char* hex, size_t count, void* out)
{
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return uint8_t(c - '0');
        if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
        return 0;
    };
    uint8_t* bytes = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((nibble(hex[2 * i]) << 4) | nibble(hex[2 * i + 1]));
}

void BytesToHexString(const void* data, size_t count, char* out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i)
    {
        out[2 * i] = kHexToLiteral[bytes[i] >> 4];
        out[2 * i + 1] = kHexToLiteral[bytes[i] & 15];
    }
}

core::string FormatBytes(int64_t count)
{
    if (count < 0)
        return core::string("Unknown", kMemString);
    if (count < 512)
        return PrintNumber("%lld B", (long long)count);
    if (count < 524288)
        return FormatString("%01.1f KB", double(count) / 1024.0);
    if (count <= 536870911)
        return FormatString("%01.1f MB", double(count / 1024) / 1024.0);
    return FormatString("%01.2f GB", double(count / 1048576) / 1024.0);
}

void strcpy_truncate(char* destination, const char* source, size_t destinationSize, size_t sourceLength)
{
    if (destination == nullptr || destinationSize == 0)
        return;
    size_t n = sourceLength < destinationSize - 1 ? sourceLength : destinationSize - 1;
    std::memmove(destination, source, n);
    destination[n] = '\0';
}

core::string Append(const char* a, const char* b)
{
    size_t la = std::strlen(a), lb = std::strlen(b);
    core::string result(kMemString);
    if (la + lb >= 15)
        result.reserve(la + lb);
    result.append(a, la);
    result.append(b, lb);
    return result;
}

core::string Append(const core::string& a, const char* b)
{
    size_t lb = std::strlen(b);
    core::string result(kMemString);
    if (a.size() + lb >= 15)
        result.reserve(a.size() + lb);
    result.append(a.data(), a.size());
    result.append(b, lb);
    return result;
}

core::string_ref core::Trim(core::string_ref text, const char* set)
{
    if (set == nullptr || set[0] == '\0')
        return text;
    size_t first = 0, last = text.size();
    while (first < last && std::strchr(set, text[first]) != nullptr && text[first] != '\0')
        ++first;
    while (last > first && std::strchr(set, text[last - 1]) != nullptr && text[last - 1] != '\0')
        --last;
    return text.substr(first, last - first);
}

core::string Trim(const core::string& text, const char* set)
{
    core::string_ref r = core::Trim(core::string_ref(text), set);
    return core::string(r.data(), r.size(), kMemString);
}

void Split(core::string_ref text, char separator, std::vector<core::string>& parts, size_t maxParts)
{
    SplitImpl(text, separator, maxParts, [&](core::string_ref piece) { parts.emplace_back(piece.data(), piece.size(), kMemString); });
}

void core::Split(core::string_ref text, char separator, dynamic_array<core::string_ref>& parts, size_t maxParts)
{
    SplitImpl(text, separator, maxParts, [&](core::string_ref piece) { parts.push_back(piece); });
}

void core::Split(core::string_ref text, char separator, SplitCallback callback, void* userData, size_t maxParts)
{
    if (callback == nullptr)
        return;
    SplitImpl(text, separator, maxParts, [&](core::string_ref piece) { callback(piece, userData); });
}

void replace_string(core::string& text, const char* from, const char* to, size_t startPosition)
{
    if (from == nullptr || to == nullptr)
        return;
    ReplaceImpl(text, from, std::strlen(from), to, std::strlen(to), startPosition, kMemString);
}

void replace_string(core::string& text, const core::string& from, const core::string& to, size_t startPosition)
{
    // Copies guard against from/to being the text itself.
    core::string f(from), t(to);
    ReplaceImpl(text, f.data(), f.size(), t.data(), t.size(), startPosition, kMemString);
}

void replace_string(core::string_with_label<kMemTempAllocId>& text, const char* from, const char* to, size_t startPosition)
{
    if (from == nullptr || to == nullptr)
        return;
    ReplaceImpl(text, from, std::strlen(from), to, std::strlen(to), startPosition, kMemTempAlloc);
}
