#pragma once
// The byte layout the lip-analysis fuzz target reads, shared with its seed
// writer: width, height, bytes per pixel, a format selector, a crop flag and
// crop bytes, 32 point bytes (16 lip points, x then y, spread a little past
// the image on every side), then the plane's bytes (possibly fewer than its
// size says).
#include "MakeupScripts/Generators/LipAnalysis.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace LipAnalysisFuzzInput
{
inline constexpr size_t kHeader = 9 + 32;
inline constexpr std::array<int32_t, 6> kFormats = {3, 4, 5, 14, 63, 7};

inline float PointFraction(uint8_t byte) { return float(byte) / 200.0f - 0.1f; }

class BytePlane final : public tavrin::makeup::ImagePlane
{
public:
    int32_t w = 0, h = 0;
    float bpp = 1.0f;
    std::span<const uint8_t> bytes;
    int32_t GetWidth() const override { return w; }
    int32_t GetHeight() const override { return h; }
    float GetBytesPerPixel() const override { return bpp; }
    size_t GetByteCount() const override { return bytes.size(); }
    uint8_t GetByte(size_t index) const override { return bytes[index]; }
};
} // namespace LipAnalysisFuzzInput
