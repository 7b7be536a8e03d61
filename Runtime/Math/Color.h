#pragma once
// Colours: four floats, and four bytes packed in one word.
#include "Runtime/Serialize/SerializationMetaFlags.h"

#include <cstdint>

struct ColorRGBAf
{
    float r, g, b, a;

    ColorRGBAf() = default;
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    bool operator==(const ColorRGBAf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ColorRGBAf& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // A stored layout marks the colour as one small fixed unit and each
        // channel as hidden. The marks belong to the layout only: the other
        // transfers give these bits meanings of their own.
        constexpr bool kDescribesLayout = requires { transfer.GetActiveNode(); };
        constexpr TransferMetaFlags kChannelFlags = kDescribesLayout ? kHideInEditorMask : kNoTransferFlags;
        transfer.Transfer(r, "r", kChannelFlags);
        transfer.Transfer(g, "g", kChannelFlags);
        transfer.Transfer(b, "b", kChannelFlags);
        transfer.Transfer(a, "a", kChannelFlags);
        // Added once the channels are described, so they don't inherit it.
        if constexpr (kDescribesLayout)
            transfer.GetActiveNode().m_MetaFlag |= kFixedSizeValueMask;
    }
    static const char* GetTypeString() { return "ColorRGBA"; }
};

struct ColorRGBA32
{
    uint8_t r, g, b, a;

    ColorRGBA32() = default;
    constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // The four bytes in memory order as one little-endian word.
    uint32_t GetUInt32() const { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24); }
    void SetUInt32(uint32_t v)
    {
        r = uint8_t(v);
        g = uint8_t(v >> 8);
        b = uint8_t(v >> 16);
        a = uint8_t(v >> 24);
    }
    ColorRGBAf ToColorRGBAf() const { return ColorRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t rgba = GetUInt32();
        transfer.Transfer(rgba, "rgba");
        SetUInt32(rgba);
    }
    static const char* GetTypeString() { return "ColorRGBA"; }
};

// RGB of a black body at the given temperature in kelvin (clamped to
// 1000..40000), alpha 1.
ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin);
