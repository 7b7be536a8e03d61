/*
 * Checks reading and writing pixels in CPU memory, from single pixels through wrapped writes to
 * whole rectangles, together with shared exponent packing and the decode vectors for encoded
 * textures. Most tests write known colours into small local buffers and compare either the raw
 * bytes or the colours read back. Refused calls are checked from two sides: the logged message,
 * and a buffer filled beforehand that must come back unchanged. The log messages contain the
 * numeric value of the format, so renumbering the enum changes the expected texts.
 */
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ImagePixelsTestsFile
{

namespace
{
    // The half float formats convert through precomputed tables, which have to be filled before
    // the first such pixel is written or read.
    class ImagePixels : public ::testing::Test
    {
    protected:
        void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
    };

    // Copying with memcpy avoids alignment and aliasing trouble; the value comes out in the byte
    // order of the host.
    uint16_t Word16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }

    // Every format the pixel writers know: write an 8-bit colour and a float
    // colour, read both forms back.
    struct RoundTrip
    {
        GraphicsFormat format;
        ColorRGBA32 written;   // written from 8 bits
        ColorRGBA32 read8;     // read back as 8 bits
        float tolerance;       // of the float read against written / 255
    };

    TEST_F(ImagePixels, EveryPixelFormatRoundTrips)
    {
        const ColorRGBA32 c(200, 100, 50, 25);
        // Channels a format does not store read back as 255, so R8 turns (200, 100, 50, 25) into
        // (200, 255, 255, 255). Packed formats lose low bits: in four bits 200 becomes 12, which
        // expands to 12 * 17 = 204, and 25 becomes 1 and then 17.
        const RoundTrip kCases[] = {
            { kFormatR8_UNorm, c, ColorRGBA32(200, 255, 255, 255), 0 },
            { kFormatRG8_UNorm, c, ColorRGBA32(200, 100, 255, 255), 0 },
            { kFormatRGB8_UNorm, c, ColorRGBA32(200, 100, 50, 255), 0 },
            { kFormatRGBA8_UNorm, c, c, 0 },
            { kFormatR16_UNorm, c, ColorRGBA32(200, 255, 255, 255), 0.01f },
            { kFormatR16_SFloat, c, ColorRGBA32(200, 255, 255, 255), 0.001f },
            { kFormatRG16_SFloat, c, ColorRGBA32(200, 100, 255, 255), 0.001f },
            { kFormatRGBA16_SFloat, c, c, 0.001f },
            { kFormatR32_SFloat, c, ColorRGBA32(200, 255, 255, 255), 0 },
            { kFormatRG32_SFloat, c, ColorRGBA32(200, 100, 255, 255), 0 },
            { kFormatRGB32_SFloat, c, ColorRGBA32(200, 100, 50, 255), 0 },
            { kFormatRGBA32_SFloat, c, c, 0 },
            { kFormatAlpha8_UNorm, c, ColorRGBA32(255, 255, 255, 25), 0 },
            { kFormatBGR8_UNorm, c, ColorRGBA32(200, 100, 50, 255), 0 },
            { kFormatBGRA8_UNorm, c, c, 0 },
            { kFormatRGBA4_UNorm, c, ColorRGBA32(204, 102, 51, 17), 0.04f },
            { kFormatBGRA4_UNorm, c, ColorRGBA32(204, 102, 51, 17), 0.04f },
            { kFormatB5G6R5_UNorm, c, ColorRGBA32(206, 101, 49, 255), 0.04f },
            { kFormatRGB9E5_UFloat, c, ColorRGBA32(200, 100, 50, 255), 0.004f },
            { kFormatARGB8_UNorm, c, c, 0 },
        };
        for (const RoundTrip& k : kCases)
        {
            SCOPED_TRACE(GetFormatString(k.format).c_str());
            // Sixteen bytes hold the widest pixel in the table, four 32-bit floats.
            uint8_t pixel[16] = {};
            WritePixel(pixel, k.written, k.format);
            ColorRGBA32 back8;
            ReadPixel(&back8, pixel, k.format);
            EXPECT_EQ(back8.GetUInt32(), k.read8.GetUInt32()) << int(back8.r) << " " << int(back8.g) << " " << int(back8.b) << " " << int(back8.a);
            ColorRGBAf backF;
            ReadPixel(&backF, pixel, k.format);
            // Red alone is compared, against the expected 8-bit result divided by 255. R16 UNorm
            // needs a wide tolerance because an 8-bit 200 is stored as 200 * 256 = 51200, which
            // reads as 0.7813 and not 0.7843.
            EXPECT_NEAR(backF.r, k.read8.r / 255.0f, k.tolerance + 1e-6f);
            // Float writes land on the same pixel as the 8-bit write.
            uint8_t fromFloat[16] = {};
            WritePixel(fromFloat, k.written.ToColorRGBAf(), k.format);
            ColorRGBA32 floatBack;
            ReadPixel(&floatBack, fromFloat, k.format);
            // One step of a 4-bit channel is 255 / 15 = 17, so the packed formats may land on a
            // neighbouring level; the others may differ by one.
            EXPECT_NEAR(floatBack.r, back8.r, k.format == kFormatB5G6R5_UNorm || k.format == kFormatRGBA4_UNorm || k.format == kFormatBGRA4_UNorm ? 17 : 1);
        }
    }

    TEST_F(ImagePixels, EdgeValues)
    {
        uint8_t p[16] = {};
        // Out of range values clamp, 0.5 * 255 = 127.5 rounds up to 128, and NaN becomes 0.
        WritePixel(p, ColorRGBAf(1.2f, -0.1f, 0.5f, std::numeric_limits<float>::quiet_NaN()), kFormatRGBA8_UNorm);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 128);
        EXPECT_EQ(p[3], 0);
        WritePixel(p, ColorRGBA32(255, 0, 0, 0), kFormatR16_UNorm);
        // An 8-bit value goes into the high byte, 255 * 256 = 65280, while a float 1.0 fills the
        // whole range with 65535.
        EXPECT_EQ(Word16(p), 65280);
        ColorRGBA32 c8;
        ReadPixel(&c8, p, kFormatR16_UNorm);
        // The 8-bit read takes the high byte, which gives 255 again; scaling 65280 by 255 / 65535
        // would come to about 254.
        EXPECT_EQ(c8.r, 255);
        WritePixel(p, ColorRGBAf(1, 0, 0, 0), kFormatR16_UNorm);
        EXPECT_EQ(Word16(p), 65535);
        const uint16_t white = 0xFFFF, grey = 0x8410;
        ReadPixel(&c8, reinterpret_cast<const uint8_t*>(&white), kFormatB5G6R5_UNorm);
        EXPECT_EQ(c8.GetUInt32(), ColorRGBA32(255, 255, 255, 255).GetUInt32());
        ReadPixel(&c8, reinterpret_cast<const uint8_t*>(&grey), kFormatB5G6R5_UNorm);
        // 0x8410 splits into 16, 32 and 16 in 5, 6 and 5 bits. Expanded to eight bits these give
        // 132, 130 and 132, so a grey is not exactly neutral in this format.
        EXPECT_EQ(c8.GetUInt32(), ColorRGBA32(132, 130, 132, 255).GetUInt32());
        WritePixel(p, ColorRGBA32(0xA0, 0xB0, 0xC0, 0xD0), kFormatBGRA4_UNorm);
        // Each channel keeps its high nibble. From the top bits down the word holds A, R, G, B
        // here, and R, G, B, A for the RGBA4 case below.
        EXPECT_EQ(Word16(p), 0xDABC);
        WritePixel(p, ColorRGBA32(0xA0, 0xB0, 0xC0, 0xD0), kFormatRGBA4_UNorm);
        EXPECT_EQ(Word16(p), 0xABCD);
    }

    TEST_F(ImagePixels, ARGBFloatRoundTripsAndRefusesEightBitWrites)
    {
        uint8_t p[16] = {};
        WritePixel(p, ColorRGBAf(0.25f, 2.5f, -3.0f, 0.75f), kFormatARGB32_SFloat);
        float raw[4];
        std::memcpy(raw, p, 16);
        // Alpha is stored first and red follows it. The values pass through unclamped, 2.5 and -3
        // included, and are exact in binary, so plain equality works.
        EXPECT_EQ(raw[0], 0.75f);
        EXPECT_EQ(raw[1], 0.25f);
        ColorRGBAf back;
        ReadPixel(&back, p, kFormatARGB32_SFloat);
        EXPECT_EQ(back, ColorRGBAf(0.25f, 2.5f, -3.0f, 0.75f));
        ScopedLogCapture log;
        uint8_t before[16];
        std::memcpy(before, p, 16);
        WritePixel(p, ColorRGBA32(1, 2, 3, 4), kFormatARGB32_SFloat);
        EXPECT_TRUE(log.Contains("Unsupported GraphicsFormat(89) for SetPixel operations."));
        // A refused write logs and leaves the pixel as it was; the read below likewise leaves its
        // output colour alone.
        EXPECT_EQ(std::memcmp(before, p, 16), 0);
        ColorRGBAf untouched(9, 9, 9, 9);
        ReadPixel(&untouched, p, kFormatRGB10A2_UNorm);
        EXPECT_TRUE(log.Contains("Unsupported GraphicsFormat(75) for GetPixel operations."));
        EXPECT_EQ(untouched, ColorRGBAf(9, 9, 9, 9));
    }

    TEST_F(ImagePixels, SharedExponentPacking)
    {
        rgb9e5 v;
        float3_to_rgb9e5(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f), &v);
        // Red sits in the low nine bits, then green, blue and a five bit exponent. A channel is
        // worth mantissa * 2^(exponent - 24), so 256 with exponent 16 is 1.0, and 128 and 64 under
        // the same exponent are 0.5 and 0.25.
        EXPECT_EQ(v & 0x1FF, 256u);
        EXPECT_EQ((v >> 9) & 0x1FF, 128u);
        EXPECT_EQ((v >> 18) & 0x1FF, 64u);
        EXPECT_EQ(v >> 27, 16u);
        float3_to_rgb9e5(ColorRGBAf(65536.0f, 0, 0, 1), &v);
        // Too large a value saturates at the biggest one the format can hold, 511 * 2^7 = 65408.
        EXPECT_EQ(v & 0x1FF, 511u);
        EXPECT_EQ(v >> 27, 31u);
        float3_to_rgb9e5(ColorRGBAf(-1.0f, std::numeric_limits<float>::quiet_NaN(), 0, 1), &v);
        // Negative and NaN channels count as zero.
        EXPECT_EQ(v, 0u);
        ColorRGBAf c;
        float3_to_rgb9e5(ColorRGBAf(3.0f, 0.125f, 100.0f, 1), &v);
        rgb9e5_to_float3(v, &c);
        // The largest channel sets the exponent for all three. For 100 the step is 0.25, so small
        // channels beside it lose precision, and 0.125 is only half a step.
        EXPECT_NEAR(c.r, 3.0f, 0.5f);
        EXPECT_NEAR(c.b, 100.0f, 0.2f);
        EXPECT_EQ(c.a, 1.0f);
        // Rounding up to 512 moves to the next exponent.
        float3_to_rgb9e5(ColorRGBAf(1.999f, 0, 0, 1), &v);
        rgb9e5_to_float3(v, &c);
        // 1.999 * 256 is about 511.7 and rounds to 512, which does not fit nine bits. It is stored
        // as 256 with exponent 17, and 256 / 128 is exactly 2.
        EXPECT_EQ(c.r, 2.0f);
    }

    TEST_F(ImagePixels, SetImagePixelWraps)
    {
        uint8_t data[4 * 4 * 4] = {};
        ImageReference view(4, 4, 16, kFormatRGBA8_UNorm, data);
        const ColorRGBAf red(1, 0, 0, 1);
        struct Case { int x; int wrap; int column; };
        // Wrap 0 repeats and wrap 1 clamps. On four columns 9 repeats to 1 and clamps to 3. For -5
        // the C++ remainder is -1, which must be brought up to column 3.
        for (const Case& k : { Case{ -1, 0, 3 }, Case{ -1, 1, 0 }, Case{ 9, 0, 1 }, Case{ 9, 1, 3 }, Case{ -5, 0, 3 } })
        {
            std::memset(data, 0, sizeof(data));
            SetImagePixel(view, k.x, 1, k.wrap, 0, red);
            // Row 1 starts at byte 16. Checking red in all four columns shows that the write hit
            // the expected one and no other in that row.
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(data[16 + 4 * col], col == k.column ? 255 : 0) << k.x << " wrap " << k.wrap;
        }
        ImageReference empty;
        SetImagePixel(empty, 0, 0, 0, 0, red);  // nothing to write, nothing happens
    }

    TEST_F(ImagePixels, BlockReadAndWrite)
    {
        std::vector<uint8_t> data(8 * 6 * 4);
        std::vector<ColorRGBAf> colors(3 * 2);
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] = ColorRGBAf(i / 10.0f, 0.5f, 1.0f, 1.0f);
        // The rectangle covers columns 4 to 6 and rows 3 to 4 of an 8x6 image. The 6 before the
        // colours is the array length, here exactly 3 * 2.
        ASSERT_TRUE(SetImagePixelBlock(data.data(), 8, 6, kFormatRGBA8_UNorm, 4, 3, 3, 2, 6, colors.data()));
        std::vector<ColorRGBA32> out(6);
        ASSERT_TRUE(GetImagePixelBlock(data.data(), 8, 6, kFormatRGBA8_UNorm, 4, 3, 3, 2, out.data()));
        // The expectation repeats the conversion with its rounding: for i = 1, 25.5 + 0.5 gives
        // 26.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].r, uint8_t(i / 10.0f * 255.0f + 0.5f));
        EXPECT_EQ(data[(3 * 8 + 4) * 4 + 2], 255);
        EXPECT_EQ(data[(3 * 8 + 3) * 4 + 2], 0);  // left of the rectangle untouched
    }

    TEST_F(ImagePixels, BlockArgumentsAreCheckedInOrder)
    {
        // The fill value 7 lets the loop at the end prove that no refused call wrote into the
        // image.
        std::vector<uint8_t> data(4 * 4 * 4, 7);
        std::vector<ColorRGBA32> out(16);
        ColorRGBAf colors[16];
        struct Case { int x, y, w, h; const char* message; };
        // The order of the checks decides the message. The far edge is tested before a negative
        // origin, and y before x. A sum below zero also gets the far edge text: -2 + 1 reports it,
        // while -2 + 3 = 1 passes on to "-2 < 0". A sum past the int range must be refused, not
        // wrap round into the image.
        const Case kReads[] = {
            { 0, 0, 0, 1, "Width and height must be positive" },
            { -1, 0, 1, 1, "Texture rectangle is out of bounds (-1 < 0)" },
            { -1, -2, 3, 3, "Texture rectangle is out of bounds (-2 < 0)" },
            { 0, -2, 1, 1, "Texture rectangle is out of bounds (-2 + 1 > 4)" },
            { 3, 0, 2, 1, "Texture rectangle is out of bounds (3 + 2 > 4)" },
            { -1, 2, 1, 3, "Texture rectangle is out of bounds (2 + 3 > 4)" },
            { 2147483647, 0, 5, 1, "Texture rectangle is out of bounds (2147483647 + 5 > 4)" },
        };
        for (const Case& k : kReads)
        {
            ScopedLogCapture log;
            EXPECT_FALSE(GetImagePixelBlock(data.data(), 4, 4, kFormatRGBA8_UNorm, k.x, k.y, k.w, k.h, out.data()));
            // Checking stops at the first failure, so a rectangle with several faults still logs
            // one line.
            EXPECT_EQ(log.GetLines().size(), 1u);
            EXPECT_TRUE(log.Contains(k.message)) << k.message << " got " << (log.GetLines().empty() ? "" : log.GetLines()[0]);
        }
        ScopedLogCapture log;
        // Rectangles accept fewer formats than single pixels: RG8 here and BGRA4 below are refused
        // although ReadPixel and WritePixel handle them.
        EXPECT_FALSE(GetImagePixelBlock(data.data(), 4, 4, kFormatRG8_UNorm, 0, 0, 1, 1, out.data()));
        EXPECT_TRUE(log.Contains("Unsupported GraphicsFormat(6) for GetPixel operations."));
        EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, kFormatRGBA_DXT5_UNorm, 0, 0, 1, 1, 1, colors));
        EXPECT_TRUE(log.Contains("Unsupported GraphicsFormat(101) for SetPixel operations."));
        // A 2x2 rectangle needs four colours and the stated length is three.
        EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, kFormatRGBA8_UNorm, 0, 0, 2, 2, 3, colors));
        EXPECT_TRUE(log.Contains("Array size must be at least width*height"));
        EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, kFormatRGBA8_UNorm, 3, 0, 2, 2, 16, colors));
        EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds"));
        EXPECT_FALSE(SetImagePixelBlock(data.data(), 4, 4, kFormatBGRA4_UNorm, 0, 0, 1, 1, 16, colors));
        EXPECT_TRUE(log.Contains("Unsupported GraphicsFormat(67) for SetPixel operations."));
        for (uint8_t b : data)
            ASSERT_EQ(b, 7);
    }

    TEST_F(ImagePixels, CompressedBlockReads)
    {
        std::vector<uint8_t> blocks(4096, 0x5A);
        // The marker colour is compared again at the end, so a refused read that had written part
        // of its output would show.
        std::vector<ColorRGBA32> out(64, ColorRGBA32(1, 2, 3, 4));
        ScopedLogCapture log;
        EXPECT_FALSE(GetImagePixelBlock(blocks.data(), 16, 16, kFormatRGBA_DXT5_UNorm, 0, 0, 4, 4, out.data()));
        EXPECT_TRUE(log.Contains("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch)."));
        EXPECT_FALSE(GetImagePixelBlock(blocks.data(), 16, 16, kFormatRGBA_PVRTC_4BPP_UNorm, 4, 0, 4, 4, out.data()));
        // The signed EAC formats have no decoder: refused, the output left
        // as it was, never garbage reported as pixels.
        for (GraphicsFormat f : { kFormatR_EAC_SNorm, kFormatRG_EAC_SNorm })
        {
            // Without clearing, the message of the previous format would satisfy the check for the
            // next one.
            log.Clear();
            EXPECT_FALSE(GetImagePixelBlock(blocks.data(), 8, 8, f, 0, 0, 8, 8, out.data()));
            // A rectangle that does not start on a 4x4 block boundary must be refused just as the
            // whole image is.
            EXPECT_FALSE(GetImagePixelBlock(blocks.data(), 8, 8, f, 5, 6, 2, 2, out.data()));
            EXPECT_TRUE(log.Contains("for GetPixel operations."));
        }
        for (const ColorRGBA32& c : out)
            ASSERT_EQ(c.GetUInt32(), ColorRGBA32(1, 2, 3, 4).GetUInt32());
    }

    TEST_F(ImagePixels, DecodeVectors)
    {
        auto eq = [](TextureDecodeValues v, float x, float y, float z, float w) {
            EXPECT_FLOAT_EQ(v.x, x);
            EXPECT_FLOAT_EQ(v.y, y);
            EXPECT_FLOAT_EQ(v.z, z);
            EXPECT_FLOAT_EQ(v.w, w);
        };
        // In the sRGB colour space the factor is raised to 2.2: 5^2.2 = 34.493 here, and 2^2.2 =
        // 4.595 for usage 7. The linear cases keep the plain 5 and 2.
        eq(GetTextureDecodeValues(2, kTexColorSpaceSRGB), 34.493244f, 2.2f, 0, 1);
        eq(GetTextureDecodeValues(9, kTexColorSpaceLinear), 5, 1, 0, 1);
        eq(GetTextureDecodeValues(7, kTexColorSpaceSRGB), 4.5947938f, 1, 0, 0);
        eq(GetTextureDecodeValues(1, kTexColorSpaceLinear), 2, 1, 0, 0);
        eq(GetTextureDecodeValues(4, kTexColorSpaceSRGB), 2, 1, -1, 0);
        eq(GetTextureDecodeValues(0, kTexColorSpaceSRGB), 1, 1, 0, 0);
        // A usage without an encoding of its own gets the neutral vector, the same as usage 0.
        eq(GetTextureDecodeValues(12, kTexColorSpaceLinear), 1, 1, 0, 0);
        // In a linear project the intensity goes through the sRGB curve before it scales x, so 0.5
        // becomes about 0.214. In a gamma project it multiplies directly, as in 5 * 2 = 10 further
        // down.
        eq(GetTextureDecodeValuesWithIntensity(0, kTexColorSpaceLinear, kLinearColorSpace, 0.5f), std::pow(0.5f + 0.055f, 2.4f) / std::pow(1.055f, 2.4f), 1, 0, 0);
        eq(GetTextureDecodeValuesWithIntensity(0, kTexColorSpaceLinear, kGammaColorSpace, 0.5f), 0.5f, 1, 0, 0);
        eq(GetTextureDecodeValuesWithIntensity(1, kTexColorSpaceSRGB, kGammaColorSpace, 1.0f), std::pow(2.0f, 2.2f), 1, 0, 0);
        eq(GetTextureDecodeValuesWithIntensity(5, kTexColorSpaceLinear, kGammaColorSpace, 2.0f), 10.0f, 1, 0, 1);
        eq(GetTextureDecodeValuesWithIntensity(2, kTexColorSpaceSRGB, kLinearColorSpace, 1.0f), 34.493244f, 2.2f, 0, 1);
        // 0.02 lies on the straight part of the sRGB curve near black, hence the division by 12.92
        // instead of the power.
        eq(GetTextureDecodeValuesWithIntensity(0, kTexColorSpaceLinear, kLinearColorSpace, 0.02f), 0.02f / 12.92f, 1, 0, 0);
    }
}
} // namespace ImagePixelsTestsFile
