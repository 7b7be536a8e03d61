#pragma once
// A 32-bit mask (the native value of a layer mask).
#include <cstdint>

struct BitField
{
    uint32_t m_Bits;

    BitField() = default;
    constexpr explicit BitField(uint32_t bits) : m_Bits(bits) {}

    bool operator==(const BitField& o) const { return m_Bits == o.m_Bits; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits");
        // Version 1 data kept only the low 16 layers; a mask that held layer 5
        // there meant "every layer from 5 up", so the upper half is filled in.
        if (transfer.IsReading() && transfer.IsVersionSmallerOrEqual(1) && (m_Bits & 32u) != 0)
            m_Bits |= 0xFFFF0000u;
    }
    static const char* GetTypeString() { return "BitField"; }
};
