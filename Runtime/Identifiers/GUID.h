#pragma once
#include <cstddef>
#include <cstdint>

// A 128-bit identifier; all zero means "no GUID".
struct ZeltoGUID
{
    uint32_t data[4] = { 0, 0, 0, 0 };

    bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }
    bool operator==(const ZeltoGUID& o) const { return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3]; }
    bool operator!=(const ZeltoGUID& o) const { return !(*this == o); }
};

// Parses the 32-digit text form: four groups of eight hexadecimal digits,
// each group one word with its first digit least significant. Anything else
// gives the all-zero GUID.
ZeltoGUID StringToGUID(const char* text, size_t length);
ZeltoGUID StringToGUID(const char* text);
