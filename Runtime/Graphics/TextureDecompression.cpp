/*
 * Decodes ETC, ETC2, EAC and PVRTC textures on the CPU into plain pixels, and hands ASTC on to
 * DecompressASTC. DecompressNativeTextureFormat checks the arguments and the source size, then
 * switches on the linear format. The ETC and EAC paths end in DecodeEtcImage, which picks block
 * readers and decoders as function pointers and gives them to the templated block walk; formats
 * with two 8-byte halves per block merge them in the destination pixel. PVRTC has its own
 * per-pixel loop, because each pixel blends colours from four blocks. No mutable state is kept
 * between calls.
 */
#include "Runtime/Graphics/TextureDecompression.h"

#include "Runtime/Graphics/ASTCDecompression.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/TextureBlockDispatch.h"

#include <algorithm>
#include <cstring>

namespace
{
    // ---- ETC2 / EAC -------------------------------------------------------------------

    const int kEtcModifiers[8][4] = {{2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},   {13, 42, -13, -42},
                                     {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183}};
    // Offsets for T and H mode, indexed by a 3-bit value. They are added to or subtracted from all
    // three channels of a base colour alike, so they change brightness only.
    const int kEtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
    // One row per 4-bit table number, one column per 3-bit pixel index. The first four columns
    // hold the negative steps (0 to 3 darken), the last four the steps at or above zero.
    const int kEacModifiers[16][8] = {
        {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12}, {-2, -4, -6, -13, 1, 3, 5, 12},
        {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},  {-4, -7, -8, -11, 3, 6, 7, 10},  {-3, -5, -8, -11, 2, 4, 7, 10},
        {-2, -6, -8, -10, 1, 5, 7, 9},  {-2, -5, -8, -10, 1, 4, 7, 9},   {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
        {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},    {-3, -5, -7, -9, 2, 4, 6, 8},
    };

    // One decoded block: RGBA per pixel, index y * 4 + x.
    using BlockPixels = uint8_t[16][4];

    // Modifiers and distances push sums below 0 or above 255, so values must saturate here; a
    // plain cast would wrap, turning 260 into 4.
    inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
    // Puts byte 0 in bits 56 to 63, so the bit positions used by the ETC and EAC decoders hold on
    // any host byte order and p needs no alignment.
    inline uint64_t ReadBigEndian64(const uint8_t* p)
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    // Takes count bits starting at bit low, where bit 0 is the least significant. count must stay
    // below 32 for the result to fit; Bits(v, 59, 5) reads the top five bits of the first byte.
    inline uint32_t Bits(uint64_t v, int low, int count) { return uint32_t((v >> low) & ((uint64_t(1) << count) - 1)); }
    // Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255 and 10
    // gives 170. The helpers below do the same by refilling the low bits from the top ones, so 0
    // maps to 0 and the maximum to 255; with Expand5, 16 gives 132.
    inline int Expand4(uint32_t c) { return int(c * 17); }
    inline int Expand5(uint32_t c) { return int((c << 3) | (c >> 2)); }
    inline int Expand6(uint32_t c) { return int((c << 2) | (c >> 4)); }
    inline int Expand7(uint32_t c) { return int((c << 1) | (c >> 6)); }
    // Three-bit two's complement: 3 stays 3, 4 becomes -4 and 7 becomes 3 - 4 = -1.
    inline int SignExtend3(uint32_t v) { return int(v & 3) - int(v & 4); }

    // Index bits of pixel (x, y): msb * 2 + lsb.
    inline int PixelIndex(uint64_t v, int x, int y)
    {
        // Pixels are numbered down the columns, not along the rows. Pixel (1, 2) has its low bit
        // at bit 6 and its high bit at bit 22.
        const int bit = x * 4 + y;
        return int(((v >> (bit + 16)) & 1) << 1 | ((v >> bit) & 1));
    }

    // Takes colour as unclamped int so that callers can pass base plus modifier directly. Alpha is
    // stored as given.
    void SetPixel(BlockPixels& out, int x, int y, int r, int g, int b, uint8_t a)
    {
        uint8_t* p = out[y * 4 + x];
        p[0] = Clamp255(r);
        p[1] = Clamp255(g);
        p[2] = Clamp255(b);
        p[3] = a;
    }

    // Colour of an ETC2 block (RGB or punch-through), alpha 255 or 0.
    void DecodeEtc2Block(uint64_t v, bool punchThrough, BlockPixels& out)
    {
        // In a punch-through block this bit no longer selects individual mode; it says whether the
        // block is fully opaque. That is why individual mode below also requires !punchThrough.
        const bool diffBit = Bits(v, 33, 1) != 0;
        const bool opaque = !punchThrough || diffBit;
        const bool flip = Bits(v, 32, 1) != 0;
        int base[2][3];
        if (!punchThrough && !diffBit)
        {
            // Individual mode: two 4-bit colours.
            for (int c = 0; c < 3; ++c)
            {
                base[0][c] = Expand4(Bits(v, 60 - c * 8, 4));
                base[1][c] = Expand4(Bits(v, 56 - c * 8, 4));
            }
        }
        else
        {
            // The second base colour is the first plus a signed 3-bit delta. A sum outside 0 to 31
            // is no valid colour and instead selects another mode: red 30 + 3 = 33 means T mode.
            // The tests must run in the order red, green, blue, since the first overflow decides
            // and the later channels then hold other data.
            const int r = int(Bits(v, 59, 5)) + SignExtend3(Bits(v, 56, 3));
            const int g = int(Bits(v, 51, 5)) + SignExtend3(Bits(v, 48, 3));
            const int b = int(Bits(v, 43, 5)) + SignExtend3(Bits(v, 40, 3));
            if (r < 0 || r > 31)
            {
                // T mode.
                const int c1[3] = {Expand4(Bits(v, 59, 2) << 2 | Bits(v, 56, 2)), Expand4(Bits(v, 52, 4)), Expand4(Bits(v, 48, 4))};
                const int c2[3] = {Expand4(Bits(v, 44, 4)), Expand4(Bits(v, 40, 4)), Expand4(Bits(v, 36, 4))};
                // The distance index is split around bit 33, which still holds the differential or
                // opaque flag, so two bits come from above it and one from below.
                const int d = kEtcDistances[Bits(v, 34, 2) << 1 | Bits(v, 32, 1)];
                // T mode paints one colour unchanged and the other at three brightness levels. The
                // order of the entries matters: the pixel index selects them directly, and entry 2
                // is the one that turns transparent in a non-opaque punch-through block.
                const int paint[4][3] = {{c1[0], c1[1], c1[2]},
                                         {c2[0] + d, c2[1] + d, c2[2] + d},
                                         {c2[0], c2[1], c2[2]},
                                         {c2[0] - d, c2[1] - d, c2[2] - d}};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const int i = PixelIndex(v, x, y);
                        // Transparent pixels are written as black with alpha 0 rather than with
                        // the colour of entry 2, so averaging or filtering sees zero in all four
                        // channels.
                        if (!opaque && i == 2)
                            SetPixel(out, x, y, 0, 0, 0, 0);
                        else
                            SetPixel(out, x, y, paint[i][0], paint[i][1], paint[i][2], 255);
                    }
                return;
            }
            if (g < 0 || g > 31)
            {
                // H mode.
                const int c1[3] = {Expand4(Bits(v, 59, 4)), Expand4(Bits(v, 56, 3) << 1 | Bits(v, 52, 1)),
                                   Expand4(Bits(v, 51, 1) << 3 | Bits(v, 47, 3))};
                const int c2[3] = {Expand4(Bits(v, 43, 4)), Expand4(Bits(v, 39, 4)), Expand4(Bits(v, 35, 4))};
                // Packs each colour as red, green, blue from the top, so the comparison below
                // looks at red first, then green, then blue.
                const uint32_t v1 = uint32_t(c1[0] << 16 | c1[1] << 8 | c1[2]), v2 = uint32_t(c2[0] << 16 | c2[1] << 8 | c2[2]);
                // Only two distance bits are stored; the third is carried by the order of the two
                // colours. Swapping c1 and c2 would therefore change the distance as well: equal
                // colours give a last bit of 1 and so an odd index.
                const int d = kEtcDistances[Bits(v, 34, 1) << 2 | Bits(v, 32, 1) << 1 | (v1 >= v2 ? 1u : 0u)];
                const int paint[4][3] = {{c1[0] + d, c1[1] + d, c1[2] + d},
                                         {c1[0] - d, c1[1] - d, c1[2] - d},
                                         {c2[0] + d, c2[1] + d, c2[2] + d},
                                         {c2[0] - d, c2[1] - d, c2[2] - d}};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const int i = PixelIndex(v, x, y);
                        if (!opaque && i == 2)
                            SetPixel(out, x, y, 0, 0, 0, 0);
                        else
                            SetPixel(out, x, y, paint[i][0], paint[i][1], paint[i][2], 255);
                    }
                return;
            }
            if (b < 0 || b > 31)
            {
                // Planar mode: always opaque.
                const int o[3] = {Expand6(Bits(v, 57, 6)), Expand7(Bits(v, 56, 1) << 6 | Bits(v, 49, 6)),
                                  Expand6(Bits(v, 48, 1) << 5 | Bits(v, 43, 2) << 3 | Bits(v, 39, 3))};
                const int h[3] = {Expand6(Bits(v, 34, 5) << 1 | Bits(v, 32, 1)), Expand7(Bits(v, 25, 7)), Expand6(Bits(v, 19, 6))};
                const int vv[3] = {Expand6(Bits(v, 13, 6)), Expand7(Bits(v, 6, 7)), Expand6(Bits(v, 0, 6))};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        int c[3];
                        // Adding 2 before the shift rounds to nearest. With o = 0, h = 255 and vv
                        // = 0, pixel (3, 0) gives (765 + 2) >> 2 = 191. The plane can leave the
                        // byte range: o = 255 with h = vv = 0 gives -127 at (3, 3), which SetPixel
                        // clamps to 0.
                        for (int k = 0; k < 3; ++k)
                            c[k] = (x * (h[k] - o[k]) + y * (vv[k] - o[k]) + 4 * o[k] + 2) >> 2;
                        SetPixel(out, x, y, c[0], c[1], c[2], 255);
                    }
                return;
            }
            // Differential mode.
            base[0][0] = Expand5(Bits(v, 59, 5));
            base[0][1] = Expand5(Bits(v, 51, 5));
            base[0][2] = Expand5(Bits(v, 43, 5));
            // The three overflow checks have returned by now, so r, g and b are within 0 to 31 and
            // the casts to unsigned lose nothing.
            base[1][0] = Expand5(uint32_t(r));
            base[1][1] = Expand5(uint32_t(g));
            base[1][2] = Expand5(uint32_t(b));
        }
        // Individual and differential mode share the rest: each half of the block has its own base
        // colour and its own modifier table.
        const int table[2] = {int(Bits(v, 37, 3)), int(Bits(v, 34, 3))};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // With flip set the halves are the top and bottom two rows, otherwise the left and
                // right two columns.
                const int sub = flip ? (y < 2 ? 0 : 1) : (x < 2 ? 0 : 1);
                const int i = PixelIndex(v, x, y);
                if (!opaque && i == 2)
                {
                    SetPixel(out, x, y, 0, 0, 0, 0);
                    continue;
                }
                // Each table row is ordered small plus, large plus, small minus, large minus,
                // matching msb * 2 + lsb. With table 0, a base of 132 and index 3 the result is
                // 132 - 8 = 124. In a non-opaque block index 0 means the bare base colour, as
                // index 2 has been given to transparency.
                const int m = (!opaque && i == 0) ? 0 : kEtcModifiers[table[sub]][i];
                SetPixel(out, x, y, base[sub][0] + m, base[sub][1] + m, base[sub][2] + m, 255);
            }
    }

    // An EAC block's 8-bit values into one channel of the block.
    void DecodeEacBlock(uint64_t v, BlockPixels& out, int channel)
    {
        const int base = int(Bits(v, 56, 8));
        // A multiplier of 0 makes the whole block flat at the base value. With base 128,
        // multiplier 2 and table 0, index 3 gives 128 - 30 = 98 and index 7 gives 128 + 28 = 156.
        const int multiplier = int(Bits(v, 52, 4));
        const int* modifiers = kEacModifiers[Bits(v, 48, 4)];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // The sixteen 3-bit indices fill the low 48 bits from the top, column by column:
                // pixel (0, 0) sits at bits 45 to 47 and pixel (3, 3) at bits 0 to 2.
                const int index = int(Bits(v, 45 - 3 * (4 * x + y), 3));
                out[y * 4 + x][channel] = Clamp255(base + multiplier * modifiers[index]);
            }
    }

    // How the source block is built: kRGB, kPunchThrough and kR are 8 bytes per block, kRGBA and
    // kRG are 16 bytes in two halves.
    enum class EtcSource
    {
        kRGB,
        kPunchThrough,
        kRGBA,
        kR,
        kRG,
    };
    // The destination pixel. A new value needs a case in PixelBytes, WritePixel, ReadPixel and the
    // DecoderFor switch, which must all agree on its size and channel order.
    enum class Layout
    {
        kRGBA8888,
        kRGB565,
        kRGBA4444,
        kR8,
        kRG8,
    };

    // Must equal the number of bytes WritePixel stores for the same layout, because DecodeEtcImage
    // uses it to choose the pixel step.
    int PixelBytes(Layout layout)
    {
        switch (layout)
        {
            case Layout::kRGBA8888: return 4;
            case Layout::kRGB565:
            case Layout::kRGBA4444:
            case Layout::kRG8: return 2;
            case Layout::kR8: return 1;
        }
        return 4;
    }

    // Narrow layouts drop the low bits without rounding, and channels the layout lacks are
    // discarded. The 16-bit layouts are stored in the host's byte order with red in the top bits;
    // memcpy is used since p may not be 2-byte aligned.
    void WritePixel(uint8_t* p, const uint8_t* c, Layout layout)
    {
        switch (layout)
        {
            case Layout::kRGBA8888: std::memcpy(p, c, 4); break;
            case Layout::kRGB565:
            {
                const uint16_t w = uint16_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
                std::memcpy(p, &w, 2);
                break;
            }
            case Layout::kRGBA4444:
            {
                const uint16_t w = uint16_t((c[0] >> 4) << 12 | (c[1] >> 4) << 8 | (c[2] >> 4) << 4 | (c[3] >> 4));
                std::memcpy(p, &w, 2);
                break;
            }
            case Layout::kR8: p[0] = c[0]; break;
            case Layout::kRG8:
                p[0] = c[0];
                p[1] = c[1];
                break;
        }
    }

    // The channels a pixel holds, for decoders that write some of them
    // (the alpha and colour halves of an RGBA block, the green half of RG).
    void ReadPixel(const uint8_t* p, uint8_t* c, Layout layout)
    {
        switch (layout)
        {
            // For the layouts below, missing channels read back as 0 and missing alpha as 255.
            // Widening repeats bits, so narrowing again in WritePixel returns the stored value: a
            // 4-bit 10 reads as 170, and 170 >> 4 is 10. A second pass over a pixel thus does not
            // degrade what the first one wrote.
            case Layout::kRGBA8888: std::memcpy(c, p, 4); break;
            case Layout::kRGB565:
            {
                uint16_t w;
                std::memcpy(&w, p, 2);
                c[0] = uint8_t(Expand5((w >> 11) & 31));
                c[1] = uint8_t(Expand6((w >> 5) & 63));
                c[2] = uint8_t(Expand5(w & 31));
                c[3] = 255;
                break;
            }
            case Layout::kRGBA4444:
            {
                uint16_t w;
                std::memcpy(&w, p, 2);
                c[0] = uint8_t(Expand4((w >> 12) & 15));
                c[1] = uint8_t(Expand4((w >> 8) & 15));
                c[2] = uint8_t(Expand4((w >> 4) & 15));
                c[3] = uint8_t(Expand4(w & 15));
                break;
            }
            case Layout::kR8: c[0] = p[0]; c[1] = c[2] = 0; c[3] = 255; break;
            case Layout::kRG8: c[0] = p[0]; c[1] = p[1]; c[2] = 0; c[3] = 255; break;
        }
    }

    // What one half of a block decodes into, and which channels it owns.
    enum class BlockPart
    {
        kColorOpaque,   // ETC2 colour, alpha 255: the whole pixel
        kPunchThrough,  // ETC2 colour with its 1-bit alpha: the whole pixel
        kColorOnly,     // ETC2 colour of an RGBA block: red, green, blue
        kAlpha,         // EAC alpha of an RGBA block
        kRed,           // EAC red: the whole pixel (green, blue 0, alpha 255)
        kGreen,         // EAC green of an RG block
    };

    // A block decoder of the block walk (TextureBlockDispatch.h): decodes
    // the block and writes its patch; on a 2 x 2 grid each patch pixel is
    // the average of the block's 2 x 2 pixels under it.
    template<Layout L, BlockPart P>
    void DecodeBlockPart(uint64_t v, uint8_t* dst, int pitch, int gridWidth, int gridHeight, int patchWidth, int patchHeight, int bytesPerPixel)
    {
        BlockPixels px = {};
        // Bit k says that this part owns channel k. Parts with 0xF replace the whole pixel; the
        // others must keep what the destination already holds in the remaining channels.
        uint8_t mask = 0xF;
        switch (P)
        {
            case BlockPart::kColorOpaque: DecodeEtc2Block(v, false, px); break;
            case BlockPart::kPunchThrough: DecodeEtc2Block(v, true, px); break;
            case BlockPart::kColorOnly: DecodeEtc2Block(v, false, px); mask = 0x7; break;
            case BlockPart::kAlpha: DecodeEacBlock(v, px, 3); mask = 0x8; break;
            case BlockPart::kRed:
                // DecodeEacBlock fills red only, so the other channels get their fixed values
                // here. Green is set to 0 as well, which means that in an RG block this part has
                // to run before kGreen.
                for (auto& p : px)
                {
                    p[1] = p[2] = 0;
                    p[3] = 255;
                }
                DecodeEacBlock(v, px, 0);
                break;
            case BlockPart::kGreen: DecodeEacBlock(v, px, 1); mask = 0x2; break;
        }
        // Block pixels per patch pixel on each axis: a grid of 4 gives 1, a plain copy, and a grid
        // of 2 gives 2. Grid sizes must divide 4 and must not be 0.
        const int sx = 4 / gridWidth, sy = 4 / gridHeight;
        // The patch may be smaller than the grid at the right and bottom edges. The step comes
        // from the grid and not from the patch, so clipping drops pixels without changing the
        // scale.
        for (int y = 0; y < patchHeight; ++y)
            for (int x = 0; x < patchWidth; ++x)
            {
                uint8_t c[4];
                for (int k = 0; k < 4; ++k)
                {
                    int sum = 0;
                    for (int j = 0; j < sy; ++j)
                        for (int i = 0; i < sx; ++i)
                            sum += px[(y * sy + j) * 4 + x * sx + i][k];
                    // The average is rounded down: 10, 20, 30 and 41 add up to 101 and give 25.
                    c[k] = uint8_t(sum / (sx * sy));
                }
                // pitch is counted in bytes. Widening before the multiplication keeps large images
                // from overflowing int.
                uint8_t* p = dst + size_t(y) * size_t(pitch) + size_t(x) * size_t(bytesPerPixel);
                if (mask != 0xF)
                {
                    // The alpha part runs this on pixels whose colour has not been decoded yet; it
                    // writes the old colour back, and the colour part then replaces it while
                    // keeping the alpha.
                    uint8_t have[4];
                    ReadPixel(p, have, L);
                    for (int k = 0; k < 4; ++k)
                        if ((mask & (1 << k)) == 0)
                            c[k] = have[k];
                }
                WritePixel(p, c, L);
            }
    }

    // Turns the run-time part into a decoder instance with layout and part fixed at compile time,
    // so no choice is left to be made per pixel through run-time arguments. The overload below
    // does the same for the layout.
    template<Layout L>
    ETCBlockDecoder DecoderFor(BlockPart part)
    {
        switch (part)
        {
            case BlockPart::kColorOpaque: return &DecodeBlockPart<L, BlockPart::kColorOpaque>;
            case BlockPart::kPunchThrough: return &DecodeBlockPart<L, BlockPart::kPunchThrough>;
            case BlockPart::kColorOnly: return &DecodeBlockPart<L, BlockPart::kColorOnly>;
            case BlockPart::kAlpha: return &DecodeBlockPart<L, BlockPart::kAlpha>;
            case BlockPart::kRed: return &DecodeBlockPart<L, BlockPart::kRed>;
            case BlockPart::kGreen: return &DecodeBlockPart<L, BlockPart::kGreen>;
        }
        return &DecompressNoBlock;
    }

    ETCBlockDecoder DecoderFor(Layout layout, BlockPart part)
    {
        switch (layout)
        {
            case Layout::kRGBA8888: return DecoderFor<Layout::kRGBA8888>(part);
            case Layout::kRGB565: return DecoderFor<Layout::kRGB565>(part);
            case Layout::kRGBA4444: return DecoderFor<Layout::kRGBA4444>(part);
            case Layout::kR8: return DecoderFor<Layout::kR8>(part);
            case Layout::kRG8: return DecoderFor<Layout::kRG8>(part);
        }
        return &DecompressNoBlock;
    }

    // Every block through the block walk, patches clipped to the image so
    // a padded destination keeps its padding.
    void DecodeEtcImage(EtcSource source, Layout layout, void* dst, const void* src, int width, int height, int dstWidth)
    {
        // Defaults for formats with a single 8-byte half: the second half reads nothing and its
        // decoder does nothing, so one walk serves both block sizes.
        ETCBlockReader readFirst = &Get64BitBlock, readSecond = &ReadNoBlock;
        ETCBlockDecoder decodeFirst = &DecompressNoBlock, decodeSecond = &DecompressNoBlock;
        switch (source)
        {
            case EtcSource::kRGB: decodeFirst = DecoderFor(layout, BlockPart::kColorOpaque); break;
            case EtcSource::kPunchThrough: decodeFirst = DecoderFor(layout, BlockPart::kPunchThrough); break;
            case EtcSource::kRGBA:
                // The first 8 bytes of an RGBA block hold alpha and the last 8 the colour. Each
                // decoder keeps the other's channels, so both must run for a pixel to be complete.
                readFirst = &Get128BitBlockStart;
                decodeFirst = DecoderFor(layout, BlockPart::kAlpha);
                readSecond = &Get128BitBlockEnd;
                decodeSecond = DecoderFor(layout, BlockPart::kColorOnly);
                break;
            case EtcSource::kR: decodeFirst = DecoderFor(layout, BlockPart::kRed); break;
            case EtcSource::kRG:
                // Red goes first because its decoder rewrites the whole pixel with green 0; run
                // after green, it would erase it.
                readFirst = &Get128BitBlockStart;
                decodeFirst = DecoderFor(layout, BlockPart::kRed);
                readSecond = &Get128BitBlockEnd;
                decodeSecond = DecoderFor(layout, BlockPart::kGreen);
                break;
        }
        uint8_t* out = static_cast<uint8_t*>(dst);
        const uint8_t* blocks = static_cast<const uint8_t*>(src);
        // The pixel size is a template argument of the walk, hence one instance for each size
        // PixelBytes can return.
        switch (PixelBytes(layout))
        {
            case 1: DecompressETC2DispatchPitched<1>(readFirst, decodeFirst, readSecond, decodeSecond, out, blocks, width, height, width, height, dstWidth); break;
            case 2: DecompressETC2DispatchPitched<2>(readFirst, decodeFirst, readSecond, decodeSecond, out, blocks, width, height, width, height, dstWidth); break;
            default: DecompressETC2DispatchPitched<4>(readFirst, decodeFirst, readSecond, decodeSecond, out, blocks, width, height, width, height, dstWidth); break;
        }
    }

    // ---- PVRTC ----------------------------------------------------------------------------

    struct PvrColor
    {
        int r, g, b, a;  // r, g, b in 5 bits, a in 4 bits
    };

    // Colour A (low half, 15 bits with its opaque flag) or B (high half).
    PvrColor UnpackPvrColor(uint32_t colorWord, bool colorB)
    {
        // Bit 15 of each half is its opaque flag. Bit 0 of the low half belongs to the block's
        // modulation mode, so colour A has one blue bit fewer than colour B.
        const uint32_t c = colorB ? (colorWord >> 16) : (colorWord & 0xFFFF);
        PvrColor out;
        if (c & 0x8000)
        {
            out.r = int((c >> 10) & 31);
            out.g = int((c >> 5) & 31);
            // Blue of A has 4 bits here and is widened to 5 by repeating its top bit: 8 gives 16 +
            // 1 = 17, and 15 gives 31.
            out.b = colorB ? int(c & 31) : int(((c >> 1) & 15) << 1 | ((c >> 4) & 1));
            out.a = 15;
        }
        else
        {
            const auto to5 = [](uint32_t v4) { return int(v4 << 1 | v4 >> 3); };
            // Translucent colours trade colour bits for 3 bits of alpha. Shifting left by one
            // gives even values up to 14, so full alpha (15) is reached only with the opaque flag.
            // Colour channels shrink to 4 bits, and blue of A to 3.
            out.a = int(((c >> 12) & 7) << 1);
            out.r = to5((c >> 8) & 15);
            out.g = to5((c >> 4) & 15);
            out.b = colorB ? to5(c & 15) : int(((c >> 1) & 7) << 2 | ((c >> 1) & 7) >> 1);
        }
        return out;
    }

    // Blocks are stored in Morton order: the bits of x and y alternate, with y in the lower bit of
    // each pair. Both block counts must be powers of two, or indices would collide or run past the
    // end.
    uint32_t TwiddleIndex(uint32_t blocksX, uint32_t blocksY, uint32_t x, uint32_t y)
    {
        const uint32_t minDim = std::min(blocksX, blocksY);
        uint32_t index = 0, shift = 0;
        for (uint32_t bit = 1; bit < minDim; bit <<= 1, shift += 2)
        {
            if (y & bit)
                index |= 1u << shift;
            if (x & bit)
                index |= 1u << (shift + 1);
        }
        uint32_t minBits = 0;
        while ((1u << minBits) < minDim)
            ++minBits;
        // When the sides differ, the bits left over from the longer one go on top, which lays
        // square tiles one after another. With 4 x 2 blocks, x = 3 and y = 1 give 1 + 2 for the
        // interleaved bits and 1 << 2 for the rest: index 7. For a square grid this adds 0.
        index |= ((blocksX > blocksY ? x : y) >> minBits) << shift;
        return index;
    }

    inline bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
}

// ---- block readers ----------------------------------------------------------------------

uint64_t Get64BitBlock(const uint8_t* src, int index)
{
    // index counts blocks, not bytes. The size_t cast keeps the byte offset from overflowing int
    // on large images.
    return ReadBigEndian64(src + size_t(index) * 8);
}
uint64_t Get128BitBlockStart(const uint8_t* src, int index)
{
    return ReadBigEndian64(src + size_t(index) * 16);
}
uint64_t Get128BitBlockEnd(const uint8_t* src, int index)
{
    // Skips the first 8 bytes of the 16-byte block, which Get128BitBlockStart returns.
    return ReadBigEndian64(src + size_t(index) * 16 + 8);
}
uint64_t ReadNoBlock(const uint8_t*, int)
{
    return 0;
}
// Stands in where a format has no second half; it leaves the destination untouched.
void DecompressNoBlock(uint64_t, uint8_t*, int, int, int, int, int, int) {}

// ---- entry points ---------------------------------------------------------------------

void DecompressETC2_RGB8_RGB565(void* dst, const void* src, int w, int h, int dw, int)
{
    // In these wrappers the unnamed last argument, the destination height, is not used: h alone
    // limits the rows. dst must hold pixels of the layout named here.
    DecodeEtcImage(EtcSource::kRGB, Layout::kRGB565, dst, src, w, h, dw);
}
void DecompressETC2_RGB8_RGBA8888(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kRGB, Layout::kRGBA8888, dst, src, w, h, dw);
}
void DecompressETC2_RGB8A1_RGBA4444(void* dst, const void* src, int w, int h, int dw, int)
{
    // The 1-bit alpha, 0 or 255 after decoding, becomes 0 or 15 in the 4-bit channel.
    DecodeEtcImage(EtcSource::kPunchThrough, Layout::kRGBA4444, dst, src, w, h, dw);
}
void DecompressETC2_RGB8A1_RGBA8888(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kPunchThrough, Layout::kRGBA8888, dst, src, w, h, dw);
}
void DecompressETC2_RGBA8_RGBA4444(void* dst, const void* src, int w, int h, int dw, int)
{
    // Alpha and colour arrive in two passes over the same 16-bit pixels, joined through ReadPixel
    // and WritePixel.
    DecodeEtcImage(EtcSource::kRGBA, Layout::kRGBA4444, dst, src, w, h, dw);
}
void DecompressETC2_RGBA8_RGBA8888(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kRGBA, Layout::kRGBA8888, dst, src, w, h, dw);
}
void DecompressEAC_R_R(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kR, Layout::kR8, dst, src, w, h, dw);
}
void DecompressEAC_R_R001(void* dst, const void* src, int w, int h, int dw, int)
{
    // Green and blue become 0 and alpha 255 here, since the red part writes the whole pixel.
    DecodeEtcImage(EtcSource::kR, Layout::kRGBA8888, dst, src, w, h, dw);
}
void DecompressEAC_RG_RG(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kRG, Layout::kRG8, dst, src, w, h, dw);
}
void DecompressEAC_RG_RG01(void* dst, const void* src, int w, int h, int dw, int)
{
    DecodeEtcImage(EtcSource::kRG, Layout::kRGBA8888, dst, src, w, h, dw);
}

void DecompressETC2_RGB(GraphicsFormat dstFormat, void* dst, const void* src, int w, int h, int dw, int dh)
{
    // These three selectors each know two destination formats; for a different one they write
    // nothing and do not report it.
    if (dstFormat == kFormatB5G6R5_UNorm)
        DecompressETC2_RGB8_RGB565(dst, src, w, h, dw, dh);
    else if (dstFormat == kFormatRGBA8_UNorm)
        DecompressETC2_RGB8_RGBA8888(dst, src, w, h, dw, dh);
}
void DecompressETC2_RGBA1(GraphicsFormat dstFormat, void* dst, const void* src, int w, int h, int dw, int dh)
{
    if (dstFormat == kFormatRGBA4_UNorm)
        DecompressETC2_RGB8A1_RGBA4444(dst, src, w, h, dw, dh);
    else if (dstFormat == kFormatRGBA8_UNorm)
        DecompressETC2_RGB8A1_RGBA8888(dst, src, w, h, dw, dh);
}
void DecompressETC2_RGBA8(GraphicsFormat dstFormat, void* dst, const void* src, int w, int h, int dw, int dh)
{
    if (dstFormat == kFormatRGBA4_UNorm)
        DecompressETC2_RGBA8_RGBA4444(dst, src, w, h, dw, dh);
    else if (dstFormat == kFormatRGBA8_UNorm)
        DecompressETC2_RGBA8_RGBA8888(dst, src, w, h, dw, dh);
}

void DecompressPVRTC(void* dst, const void* src, int width, int height, int dstWidth, bool twoBitsPerPixel)
{
    const int blockW = twoBitsPerPixel ? 8 : 4, blockH = 4;
    // PVRTC has at least 2 x 2 blocks even for smaller images, so a 4 x 4 image at 4 bits per
    // pixel still reads 4 blocks, 32 bytes. GetDecompressionSourceSize uses the same minimum and
    // the two must stay in step.
    const uint32_t blocksX = uint32_t(std::max(width / blockW, 2)), blocksY = uint32_t(std::max(height / blockH, 2));
    const uint8_t* data = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    auto word = [&](uint32_t bx, uint32_t by, int half) {
        // Each 8-byte block is two little-endian words: half 0 holds the modulation and half 1 the
        // two colours. The modulo wraps block coordinates around the image edges.
        const uint8_t* p = data + size_t(TwiddleIndex(blocksX, blocksY, bx % blocksX, by % blocksY)) * 8 + half * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // The modulation weight (eighths) of pixel (px, py) of its block, and
    // whether it is a punch-through transparent pixel.
    auto modulation = [&](uint32_t bx, uint32_t by, int px, int py, bool& transparent) {
        const uint32_t mod = word(bx, by, 0);
        const bool modeFlag = (word(bx, by, 1) & 1) != 0;
        transparent = false;
        if (!twoBitsPerPixel)
        {
            // Two bits per pixel, row by row from the lowest bit.
            const int m = int((mod >> (2 * (py * 4 + px))) & 3);
            if (modeFlag)
            {
                // Values 1 and 2 both mean an even mix, and 2 also makes the pixel transparent.
                // The 2-bpp path below leaves transparent false.
                static const int kPunch[4] = {0, 4, 4, 8};
                transparent = m == 2;
                return kPunch[m];
            }
            static const int kWeights[4] = {0, 3, 5, 8};
            return kWeights[m];
        }
        if (!modeFlag)
            return ((mod >> (py * 8 + px)) & 1) ? 8 : 0;
        // Interpolated 2-bpp modulation: pixels of one checkerboard colour
        // carry 2-bit values (16 of them, row by row); the others take the
        // mean of their stored neighbours: all four, or, when the block's
        // bit 0 is set, the two of one direction that bit 20 picks
        // (vertical when set). Those two flag bits are lost to the values
        // they sat in: the first value's low bit repeats its high bit, and
        // the centre value's (bit 20's) low bit repeats its high bit when
        // the direction flag is in use.
        static const int kWeights[4] = {0, 3, 5, 8};
        auto storedValues = [&](uint32_t x, uint32_t y) {
            uint32_t m = word(x, y, 0);
            // Bit 0 set means bit 20 is used as the direction flag, so the centre value, pixel (4,
            // 2) in bits 20 and 21, takes its low bit from bit 21. The next step repairs the first
            // value the same way, leaving it only 0 or 3, that is weight 0 or 8.
            if (m & 1)
                m = (m & (1u << 21)) ? (m | (1u << 20)) : (m & ~(1u << 20));
            return (m & 2) ? (m | 1u) : (m & ~1u);
        };
        auto stored = [&](int x, int y) {
            uint32_t bxx = bx, byy = by;
            // Coordinates may step one pixel outside the block. Adding blocksX - 1 instead of
            // subtracting 1 avoids unsigned underflow before the modulo. The shifts by 8 and 4 are
            // even, so a neighbour of an unstored pixel is a stored one in the next block too.
            if (x < 0) { x += 8; bxx += blocksX - 1; }
            if (x > 7) { x -= 8; bxx += 1; }
            if (y < 0) { y += 4; byy += blocksY - 1; }
            if (y > 3) { y -= 4; byy += 1; }
            bxx %= blocksX;
            byy %= blocksY;
            // A neighbour without interpolation holds one bit per pixel.
            if ((word(bxx, byy, 1) & 1) == 0)
                return ((word(bxx, byy, 0) >> (y * 8 + x)) & 1) ? 8 : 0;
            // Only every second pixel is stored, so halving the row-by-row position gives its
            // slot: (4, 2) is 20 / 2 = 10, and (7, 3) is 31 / 2 = 15.
            const int slot = (y * 8 + x) / 2;
            return kWeights[(storedValues(bxx, byy) >> (2 * slot)) & 3];
        };
        if (((px + py) & 1) == 0)
            return stored(px, py);
        // The rounding term is half the divisor: neighbours 0, 3, 5 and 8 give (16 + 2) / 4 = 4.
        if ((mod & 1) == 0)
            return (stored(px - 1, py) + stored(px + 1, py) + stored(px, py - 1) + stored(px, py + 1) + 2) / 4;
        if (mod & (1u << 20))
            return (stored(px, py - 1) + stored(px, py + 1) + 1) / 2;
        return (stored(px - 1, py) + stored(px + 1, py) + 1) / 2;
    };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // The four blocks whose centres surround the pixel, and its
            // position between them in pixels.
            const int gx = x - blockW / 2, gy = y - blockH / 2;
            // Adding the full image size keeps the dividend positive, as C++ division rounds
            // towards zero and would put pixels left of the first centre in the wrong block. With
            // 4-pixel blocks and blocksX = 2, x = 0 has gx = -2: (-2 + 8) / 4 = 1 and fx = 2, so
            // it blends block 1 with block 0 across the edge.
            const uint32_t bx0 = uint32_t((gx + int(blocksX) * blockW) / blockW) % blocksX;
            const uint32_t by0 = uint32_t((gy + int(blocksY) * blockH) / blockH) % blocksY;
            const int fx = (gx + int(blocksX) * blockW) % blockW, fy = (gy + int(blocksY) * blockH) % blockH;
            const uint32_t bx1 = (bx0 + 1) % blocksX, by1 = (by0 + 1) % blocksY;
            // Bilinear weights for the top left, top right, bottom left and bottom right block.
            // They always add up to blockW * blockH, the total used as divisor below.
            const int wP = (blockW - fx) * (blockH - fy), wQ = fx * (blockH - fy), wR = (blockW - fx) * fy, wS = fx * fy;
            const int total = blockW * blockH;
            int ca[4] = {}, cb[4] = {};
            const uint32_t bxs[4] = {bx0, bx1, bx0, bx1}, bys[4] = {by0, by0, by1, by1};
            const int ws[4] = {wP, wQ, wR, wS};
            for (int k = 0; k < 4; ++k)
            {
                const uint32_t colorWord = word(bxs[k], bys[k], 1);
                const PvrColor a = UnpackPvrColor(colorWord, false), b = UnpackPvrColor(colorWord, true);
                ca[0] += a.r * ws[k]; ca[1] += a.g * ws[k]; ca[2] += a.b * ws[k]; ca[3] += a.a * ws[k];
                cb[0] += b.r * ws[k]; cb[1] += b.g * ws[k]; cb[2] += b.b * ws[k]; cb[3] += b.a * ws[k];
            }
            // Interpolated 5-bit (alpha 4-bit) values to 8 bits, rounding.
            uint8_t a8[4], b8[4];
            for (int c = 0; c < 4; ++c)
            {
                // Divides by the largest possible sum, so a channel at its maximum in all four
                // blocks gives exactly 255.
                const int maxIn = c == 3 ? 15 : 31;
                a8[c] = uint8_t((ca[c] * 255 + maxIn * total / 2) / (maxIn * total));
                b8[c] = uint8_t((cb[c] * 255 + maxIn * total / 2) / (maxIn * total));
            }
            bool transparent = false;
            // The colours come from four blocks, but the weight comes from the block that contains
            // the pixel, hence x and not gx.
            const int w = modulation(uint32_t(x / blockW) % blocksX, uint32_t(y / blockH) % blocksY, x % blockW, y % blockH, transparent);
            uint8_t* p = out + (size_t(y) * size_t(dstWidth) + size_t(x)) * 4;
            // w runs from 0 (all colour A) to 8 (all colour B). Output is four bytes per pixel in
            // the order red, green, blue, alpha, and dstWidth is counted in pixels.
            for (int c = 0; c < 4; ++c)
                p[c] = uint8_t((a8[c] * (8 - w) + b8[c] * w) / 8);
            // Only alpha is cleared; the mixed colour stays in the pixel.
            if (transparent)
                p[3] = 0;
        }
}

uint64_t GetDecompressionSourceSize(GraphicsFormat format, int width, int height)
{
    // A result of 0 means that there is nothing to decode, either because of the dimensions or
    // because the format is not handled; the caller treats both as failure.
    if (width <= 0 || height <= 0)
        return 0;
    const GraphicsFormat linear = GetLinearFormat(format);
    // Partly covered blocks count in full: 5 x 5 pixels need 2 x 2 blocks, so 32 bytes at 8 bytes
    // per block.
    const uint64_t blocks4 = uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4);
    switch (linear)
    {
        case kFormatRGB_PVRTC_2BPP_UNorm:
        case kFormatRGBA_PVRTC_2BPP_UNorm:
            return uint64_t(std::max(width / 8, 2)) * uint64_t(std::max(height / 4, 2)) * 8;
        case kFormatRGB_PVRTC_4BPP_UNorm:
        case kFormatRGBA_PVRTC_4BPP_UNorm:
            return uint64_t(std::max(width / 4, 2)) * uint64_t(std::max(height / 4, 2)) * 8;
        case kFormatRGB_ETC_UNorm:
        case kFormatRGB_ETC2_UNorm:
        case kFormatRGBA_ETC2_punchthrough_UNorm:
        case kFormatR_EAC_UNorm:
            return blocks4 * 8;
        case kFormatRGBA_ETC2_UNorm:
        case kFormatRG_EAC_UNorm:
            return blocks4 * 16;
        default:
            break;
    }
    if (IsASTCFormat(linear))
    {
        const int bw = int(GetBlockWidth(linear)), bh = int(GetBlockHeight(linear));
        // ASTC uses 16 bytes per block whatever its footprint, again rounding up: 10 x 10 pixels
        // in 6 x 6 blocks take 2 x 2 blocks, or 64 bytes.
        return uint64_t((width + bw - 1) / bw) * uint64_t((height + bh - 1) / bh) * 16;
    }
    return 0;
}

bool DecompressNativeTextureFormat(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, size_t srcSize,
                                   int dstWidth, int dstHeight, void* dst)
{
    const uint64_t needed = GetDecompressionSourceSize(srcFormat, width, height);
    // This runs before any decoder because they do no bounds checks of their own. The size of dst
    // cannot be checked: the caller must provide dstWidth * dstHeight pixels of the output format.
    // Extra source bytes are accepted.
    if (needed == 0 || src == nullptr || dst == nullptr || srcSize < needed || dstWidth < width || dstHeight < height)
        return false;
    const GraphicsFormat linear = GetLinearFormat(srcFormat);
    switch (linear)
    {
        case kFormatRGB_PVRTC_2BPP_UNorm:
        case kFormatRGBA_PVRTC_2BPP_UNorm:
        case kFormatRGB_PVRTC_4BPP_UNorm:
        case kFormatRGBA_PVRTC_4BPP_UNorm:
            // TwiddleIndex works only for power-of-two sides. Width and height may still differ.
            if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
                return false;
            DecompressPVRTC(dst, src, width, height, dstWidth,
                            linear == kFormatRGB_PVRTC_2BPP_UNorm || linear == kFormatRGBA_PVRTC_2BPP_UNorm);
            return true;
        case kFormatRGB_ETC_UNorm:
        case kFormatRGB_ETC2_UNorm:
            DecompressETC2_RGB(dstFormat, dst, src, width, height, dstWidth, dstHeight);
            return true;
        case kFormatRGBA_ETC2_punchthrough_UNorm:
            DecompressETC2_RGBA1(dstFormat, dst, src, width, height, dstWidth, dstHeight);
            return true;
        case kFormatRGBA_ETC2_UNorm:
            DecompressETC2_RGBA8(dstFormat, dst, src, width, height, dstWidth, dstHeight);
            return true;
        case kFormatR_EAC_UNorm:
            // Formats other than R8 receive the four-byte RGBA8888 form, so dst must be sized for
            // it. The RG case below follows the same rule with RG8.
            if (dstFormat == kFormatR8_UNorm)
                DecompressEAC_R_R(dst, src, width, height, dstWidth, dstHeight);
            else
                DecompressEAC_R_R001(dst, src, width, height, dstWidth, dstHeight);
            return true;
        case kFormatRG_EAC_UNorm:
            if (dstFormat == kFormatRG8_UNorm)
                DecompressEAC_RG_RG(dst, src, width, height, dstWidth, dstHeight);
            else
                DecompressEAC_RG_RG01(dst, src, width, height, dstWidth, dstHeight);
            return true;
        default:
            break;
    }
    if (IsASTCFormat(linear))
        return DecompressASTC(linear, dstFormat, width, height, src, dstWidth, dstHeight, dst);
    return false;
}

bool DecompressNativeTextureFormat(TextureFormat srcFormat, TextureFormat dstFormat, int width, int height, const void* src, size_t srcSize,
                                   int dstWidth, int dstHeight, void* dst)
{
    // Both formats are looked up with the linear colour space, so no sRGB conversion is asked for;
    // values are copied as they are encoded.
    return DecompressNativeTextureFormat(GetGraphicsFormat(srcFormat, kTexColorSpaceLinear), GetGraphicsFormat(dstFormat, kTexColorSpaceLinear),
                                         width, height, src, srcSize, dstWidth, dstHeight, dst);
}

bool DecompressNativeTextureFormatWithMipLevel(TextureFormat srcFormat, TextureFormat dstFormat, int width, int height, int, const void* src,
                                               size_t srcSize, int dstWidth, int dstHeight, void* dst)
{
    // The unnamed int has no effect: width, height, src and srcSize must already describe the
    // level to be decoded.
    return DecompressNativeTextureFormat(srcFormat, dstFormat, width, height, src, srcSize, dstWidth, dstHeight, dst);
}
