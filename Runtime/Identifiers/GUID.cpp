#include "Runtime/Identifiers/GUID.h"
#include <cstring>

namespace
{
    int HexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
}

ZeltoGUID StringToGUID(const char* text, size_t length)
{
    ZeltoGUID guid;
    if (text == nullptr || length != 32)
        return guid;
    ZeltoGUID parsed;
    for (int group = 0; group < 4; ++group)
    {
        uint32_t word = 0;
        for (int k = 0; k < 8; ++k)
        {
            int v = HexValue(static_cast<unsigned char>(text[group * 8 + k]));
            if (v < 0)
                return guid;
            // The first digit of a group is its least significant one.
            word |= uint32_t(v) << (4 * k);
        }
        parsed.data[group] = word;
    }
    return parsed;
}

ZeltoGUID StringToGUID(const char* text)
{
    return text ? StringToGUID(text, std::strlen(text)) : ZeltoGUID();
}
