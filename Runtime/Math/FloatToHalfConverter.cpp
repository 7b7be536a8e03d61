/*
 * Builds the exponent table that float-to-half conversion reads, and registers that work as a
 * start-up step. Entries hold doubled half bits, so the conversion can add 1 and halve to round.
 */
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

FloatToHalfConverter::ExponentEntry FloatToHalfConverter::m_ExponentTable[256];

void FloatToHalfConverter::InitializePrecomputeTables()
{
    for (int e = 0; e < 256; ++e)
    {
        ExponentEntry& entry = m_ExponentTable[e];
        if (e <= 101)
        {
            entry.base = 0;  // below 2^-25: zero
            entry.shift = 24;
        }
        else if (e <= 112)
        {
            // For 2^-15, e is 112: base 0x400 halves to 0x200, which is 512 steps of 2^-24.
            entry.base = uint16_t(0x400 >> (112 - e));  // half subnormals
            entry.shift = uint8_t(125 - e);
        }
        else if (e <= 142)
        {
            // For 1.0, e is 127: 15 << 11 is 0x7800, which halves to 0x3C00.
            entry.base = uint16_t((e - 112) << 11);  // normal halves
            entry.shift = 12;
        }
        else if (e <= 254)
        {
            entry.base = 0xF800;  // overflow: infinity
            // A shift of 24 clears the whole 23-bit mantissa.
            entry.shift = 24;
        }
        else
        {
            entry.base = 0xF800;  // infinity and NaN keep the top mantissa bits
            entry.shift = 12;
        }
    }
}

void InitializeHalfConversionTables(void*)
{
    FloatToHalfConverter::InitializePrecomputeTables();
}

static RegisterRuntimeInitializeAndCleanup s_HalfConversionTablesRegistrar(InitializeHalfConversionTables, nullptr, 0);
