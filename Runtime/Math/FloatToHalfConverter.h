#pragma once
// Float to half conversion through a 256-entry table indexed by the float's
// biased exponent (round half up, overflow to infinity, quiet NaNs).
#include <cstdint>
#include <cstring>

class FloatToHalfConverter
{
public:
    struct ExponentEntry
    {
        uint16_t base;   // half exponent bits (or subnormal leading bit), doubled for rounding
        uint8_t shift;   // right shift of the 23-bit mantissa
    };

    // Fills the table; run once at start-up before any conversion.
    static void InitializePrecomputeTables();

    static uint16_t Convert(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
        const uint32_t exponent = (bits >> 23) & 0xFFu;
        const uint32_t mantissa = bits & 0x7FFFFFu;
        const ExponentEntry& e = m_ExponentTable[exponent];
        const uint32_t v = e.base | (mantissa >> e.shift);
        if (exponent == 0xFFu && mantissa != 0)
            return uint16_t(sign | ((v >> 1) & 0x7FFFu) | 0x100u);
        return uint16_t(sign | (((v & 0xFFFFu) + 1u) >> 1));
    }

    static ExponentEntry m_ExponentTable[256];
};

// The registered start-up step that builds the table.
void InitializeHalfConversionTables(void* userData);
