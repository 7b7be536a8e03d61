#pragma once
// Test fixtures of LoadImage: PNG and JPEG files written in memory with the
// libraries' own encoders, and direct decodes by the libraries to compare
// against. Test and benchmark code only; the engine never encodes.
#include <cstdint>
#include <vector>

namespace imagefixtures
{
    struct PngSpec
    {
        uint32_t width = 0, height = 0;
        int colorType = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
        int bitDepth = 8;
        bool interlaced = false;
        double gamma = 0.0;  // file gamma of a gAMA chunk; 0: none
        // Palette images: RGB triples and per-entry alpha (tRNS).
        std::vector<uint8_t> palette, paletteAlpha;
        // Rows top first, packed as the colour type and bit depth say (16-bit
        // samples big-endian).
        std::vector<uint8_t> rows;
    };
    std::vector<uint8_t> EncodePng(const PngSpec& spec);

    // A deterministic test card: every sample a function of (x, y, channel).
    uint8_t Sample(uint32_t x, uint32_t y, int channel);
    // Spec of a test card of the given kind, with its rows filled.
    PngSpec MakePng(uint32_t width, uint32_t height, int colorType, int bitDepth, bool interlaced = false);

    // components 3 (RGB, JCS_RGB input), 4 (CMYK), 1 (grey).
    std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, int components, bool progressive, int quality = 90);
    // libjpeg-turbo's own decode to RGB24, rows top first; empty on error.
    std::vector<uint8_t> DecodeJpegDirect(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height);
    // libpng's own decode to ARGB32 (8-bit, grey and palette expanded, alpha
    // 0xFF where the file has none), rows top first; empty on error.
    std::vector<uint8_t> DecodePngDirect(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height);
}
