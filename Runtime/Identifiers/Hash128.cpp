#include "Runtime/Identifiers/Hash128.h"
#include <cstring>

Hash128::Hash128(const void* data, size_t length)
{
    Reset();
    if (data != nullptr)
        std::memcpy(hashData.bytes, data, length < 16 ? length : 16);
}

core::string Hash128ToString(const Hash128& hash)
{
    static const char kDigits[] = "0123456789abcdef";
    char text[32];
    for (int i = 0; i < 16; ++i)
    {
        text[2 * i] = kDigits[hash.hashData.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[hash.hashData.bytes[i] & 15];
    }
    return core::string(text, 32);
}
