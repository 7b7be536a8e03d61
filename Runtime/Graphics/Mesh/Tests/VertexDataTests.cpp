/*
 * Exercises vertex layouts and the data stored in them: formats and stream placement produce
 * channel records, the records give strides, offsets and sizes, and the conversions, resizes and
 * clears then move bytes according to those records. The layout tests work on VertexDataInfo
 * alone, the others on VertexData with real memory. Expected offsets and values are written by
 * hand or computed by small helpers in the tests. Cases that must be refused also check that
 * earlier state or target bytes are unchanged, and many check the log as well.
 */
#include "Runtime/Graphics/Mesh/VertexData.h"

#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace VertexDataTestsFile
{

namespace
{
    class VertexDataTest : public ::testing::Test
    {
    protected:
        // The half-float tables have to be filled before any conversion to Float16. This runs
        // before every test, so filling them again must be harmless.
        void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
    };

    // Starts from the default formats and replaces one channel, so a test states only what it
    // changes.
    VertexAttributeFormats FormatsWith(int channel, uint8_t format, uint8_t dimension)
    {
        VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
        formats.formats[channel] = {format, dimension};
        return formats;
    }

    // Channel offsets need not suit the alignment of T, hence the copy instead of a cast.
    template<class T>
    T Read(const uint8_t* p)
    {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }

    // A vertex data with one channel whose first vertex holds `bytes`.
    void MakeSingleChannel(VertexData& data, int channel, uint8_t format, uint8_t dimension, uint32_t count, const void* bytes)
    {
        // An assertion in a helper leaves only the helper, so after a failure here the caller
        // continues with empty data.
        ASSERT_TRUE(data.Resize(count, 1u << channel, 0, VertexStreamsLayout::kDefault, FormatsWith(channel, format, dimension)));
        // The only channel starts at byte 0, so the data pointer is also the channel's address.
        // The caller's array must hold at least CalcSize() bytes, for example 12 for three floats.
        std::memcpy(data.GetDataPtr(), bytes, data.GetChannel(channel).CalcSize());
    }
}

TEST_F(VertexDataTest, LayoutTable)
{
    struct Case
    {
        const char* name;
        uint32_t count;
        ShaderChannelMask mask;
        VertexStreamsLayout layout;
        uint32_t vertexSize;
        uint8_t stride0, stride1;
        uint32_t offset1;
        uint64_t dataSize;
    };
    const ShaderChannelMask posNormalUv = 1u | 2u | (1u << kChannelTexCoord0);
    // One stream takes count times stride, so 10 * 12 = 120. In the split row the second stream
    // ends at 48 + 3 * 8 = 72: the 12-byte gap before it counts towards the size, but no padding
    // is added behind the last stream.
    const Case cases[] = {
        {"position only", 10, 1u, VertexStreamsLayout::kDefault, 12, 12, 0, 0, 120},
        {"position+normal+uv one stream", 3, posNormalUv, VertexStreamsLayout::kDefault, 32, 32, 0, 0, 96},
        // Stream 0 of 12 bytes x 3 ends at 36, stream 1 starts at 48.
        {"hot/cold split", 3, 1u | (1u << kChannelTexCoord0), VertexStreamsLayout::kSkinnedHotColdSplit, 20, 12, 8, 48, 72},
        {"zero vertices", 0, posNormalUv, VertexStreamsLayout::kDefault, 32, 32, 0, 0, 0},
        {"colour packs 4 bytes", 5, 1u | (1u << kChannelColor), VertexStreamsLayout::kDefault, 16, 16, 0, 0, 80},
    };
    for (const Case& c : cases)
    {
        VertexDataInfo info;
        ASSERT_TRUE(info.UpdateFormat(c.count, c.mask, 0, c.layout, VertexAttributeFormats::kDefault)) << c.name;
        EXPECT_EQ(c.mask, info.GetChannelMask()) << c.name;
        EXPECT_EQ(c.vertexSize, info.GetVertexSize()) << c.name;
        EXPECT_EQ(c.stride0, info.GetStream(0).stride) << c.name;
        EXPECT_EQ(c.stride1, info.GetStream(1).stride) << c.name;
        // The offset is compared only when a second stream exists.
        if (c.stride1 != 0)
        {
            EXPECT_EQ(c.offset1, info.GetStream(1).offset) << c.name;
        }
        EXPECT_EQ(c.dataSize, info.GetDataSize()) << c.name;
        // Joins the channel masks of all streams. The result must equal the requested mask, so
        // that no channel is left without a stream and no stream claims an absent one.
        ShaderChannelMask streamMasks = 0;
        for (int s = 0; s < kMaxVertexStreams; ++s)
            streamMasks |= info.GetStream(s).channelMask;
        EXPECT_EQ(c.mask, streamMasks) << c.name;
    }
}

TEST_F(VertexDataTest, UpdateFormat_PacksInLayoutOrderAndKeepsHighDimensionBits)
{
    VertexDataInfo info;
    VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
    formats.formats[kChannelColor] = {kFormatUNorm8, 4};
    ASSERT_TRUE(info.UpdateFormat(4, 1u | (1u << kChannelColor), 0, VertexStreamsLayout::kDefault, formats));
    info.GetChannelForWrite(kChannelColor).dimension |= 0x40;  // float fallback dimension
    // Re-adding position with the colour kept: the colour keeps its format and high bits.
    ASSERT_TRUE(info.UpdateFormat(4, 1u, 1u, VertexStreamsLayout::kDefault, FormatsWith(0, kFormatFloat16, 4)));
    EXPECT_EQ(kFormatFloat16, info.GetChannel(0).format);
    EXPECT_EQ(0, info.GetChannel(0).offset);
    // Float16 x 4 takes 8 bytes where the old position took 12, so the kept colour moves from
    // offset 12 to 8 and the stride becomes 12.
    EXPECT_EQ(8, info.GetChannel(kChannelColor).offset);
    // The low bits still say four components, and the 0x40 above them has survived the new layout.
    EXPECT_EQ(0x44, info.GetChannel(kChannelColor).dimension);
    EXPECT_EQ(12u, info.GetStream(0).stride);
    EXPECT_TRUE(info.IsDefaultChannelOrder());
}

TEST_F(VertexDataTest, UpdateFormat_RefusesBadFormatsStreamsAndDimensions)
{
    struct Case { const char* name; VertexAttributeFormats formats; VertexStreamsLayout layout; };
    VertexStreamsLayout badStream = VertexStreamsLayout::kDefault;
    // The high four bits of a layout byte name the stream and the low four the channel.
    badStream.channels[0] = 0x40;  // position in stream 4
    const Case cases[] = {
        {"format code 12", FormatsWith(0, 12, 3), VertexStreamsLayout::kDefault},
        {"dimension 0", FormatsWith(0, kFormatFloat, 0), VertexStreamsLayout::kDefault},
        {"dimension 5", FormatsWith(0, kFormatFloat, 5), VertexStreamsLayout::kDefault},
        {"stream 4", VertexAttributeFormats::kDefault, badStream},
    };
    for (const Case& c : cases)
    {
        // Captures the error lines the refusal is expected to write.
        ScopedLogCapture log;
        VertexDataInfo info;
        // Gives the object a valid state first, 7 vertices with normals, so that a refused update
        // which changed something would be noticed.
        ASSERT_TRUE(info.UpdateFormat(7, 1u << kChannelNormal, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
        EXPECT_FALSE(info.UpdateFormat(9, 1u, 0, c.layout, c.formats)) << c.name;
        EXPECT_FALSE(log.GetLines().empty()) << c.name;
        EXPECT_EQ(7u, info.GetVertexCount()) << c.name << ": a refused update changes nothing";
        EXPECT_EQ(1u << kChannelNormal, info.GetChannelMask()) << c.name;
    }
}

TEST_F(VertexDataTest, UpdateImplicitData_RefusesRecordsThatDoNotFit)
{
    // The record fields are stream, offset, format and dimension. In the last row the channel
    // would end at byte 250 + 16 = 266.
    struct Case { const char* name; VertexChannelInfo record; };
    const Case cases[] = {
        {"stream 9", {9, 0, kFormatFloat, 3}},
        {"format 200", {0, 0, 200, 3}},
        {"dimension 7", {0, 0, kFormatFloat, 7}},
        {"offset past the stride", {0, 250, kFormatFloat, 4}},
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        VertexDataInfo info;
        info.SetVertexCount(3);
        // The record is written directly, which bypasses the checks in UpdateFormat and leaves
        // UpdateImplicitData to find the problem.
        info.GetChannelForWrite(kChannelNormal) = c.record;
        EXPECT_FALSE(info.UpdateImplicitData()) << c.name;
        // A refused record must leave a size of zero, so nobody allocates or reads by it.
        EXPECT_EQ(0u, info.GetDataSize()) << c.name;
    }
}

TEST_F(VertexDataTest, DataSizeIsComputedIn64Bits)
{
    VertexDataInfo info;
    // 200 million vertices of 60 bytes: 12e9 bytes does not fit 32 bits.
    ASSERT_TRUE(info.UpdateFormat(200000000u, 1u | 2u | 4u | (1u << kChannelTexCoord0) | (1u << kChannelColor), 0, VertexStreamsLayout::kDefault,
                                  VertexAttributeFormats::kDefault));
    // The cast comes before the multiplication, so the expected product is formed in 64 bits too.
    // With this count, any stride of 22 bytes or more passes the 32-bit range.
    EXPECT_EQ(uint64_t(200000000u) * info.GetStream(0).stride, info.GetDataSize());
    // A second stream whose offset would pass 32 bits is refused.
    ScopedLogCapture log;
    // Both masks are 0, so the channels stay and only their placement changes. The total size may
    // exceed 32 bits, as shown above, but the offset of a stream may not.
    EXPECT_FALSE(info.UpdateFormat(200000000u, 0, 0, VertexStreamsLayout::kSkinnedHotColdSplit, VertexAttributeFormats::kDefault));
}

TEST_F(VertexDataTest, CalculateStreamsLayoutRoundTrips)
{
    // The order of the bytes is the packing order: channel 4 comes first, then channel 0, and 0x13
    // puts channel 3 into stream 1. Channels missing from the mask take no space.
    VertexStreamsLayout custom = {{0x04, 0x00, 0x13, 0x01, 0x02, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0}};
    VertexDataInfo info;
    const ShaderChannelMask mask = 1u | 2u | (1u << kChannelColor) | (1u << kChannelTexCoord0);
    ASSERT_TRUE(info.UpdateFormat(2, mask, 0, custom, VertexAttributeFormats::kDefault));
    EXPECT_FALSE(info.IsDefaultChannelOrder());
    // The layout is rebuilt from the placed records, stream by stream and by offset within a
    // stream. Channels 4, 0 and 1 of stream 0 come first, so 0x13 moves from third to fourth
    // place.
    const VertexStreamsLayout layout = info.CalculateStreamsLayout();
    EXPECT_EQ(0x04, layout.channels[0]);
    EXPECT_EQ(0x00, layout.channels[1]);
    EXPECT_EQ(0x01, layout.channels[2]);
    EXPECT_EQ(0x13, layout.channels[3]);
    VertexDataInfo again;
    ASSERT_TRUE(again.UpdateFormat(2, mask, 0, layout, info.GetAttributeFormats()));
    // The rebuilt layout lists its bytes in a different order but must lead to identical channel
    // records.
    EXPECT_EQ(info.GetChannels(), again.GetChannels());
}

// ---- conversions ----------------------------------------------------------------------------------

namespace
{
    // Decodes component i without using the code under test, so a mistake in the conversion is not
    // repeated in the expected value.
    float ExpectedRead(uint8_t format, const uint8_t* p, int i)
    {
        switch (format)
        {
            case kFormatFloat: return Read<float>(p + 4 * i);
            case kFormatFloat16:
            {
                const uint16_t h = Read<uint16_t>(p + 2 * i);
                const int e = (h >> 10) & 31, m = h & 1023;
                // Splits the half into exponent and mantissa: 0x3800 has exponent 14 and mantissa
                // 0, so it is 1024 * 2^-11 = 0.5, and 0x0001 is the subnormal 2^-24. Exponent 31
                // has no branch of its own, so infinities and NaN must not be passed in.
                const double v = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(1024 + m), e - 25);
                return float((h & 0x8000) ? -v : v);
            }
            case kFormatUNorm8: return float(p[i] / 255.0);
            default: return float(int8_t(p[i])) * (1.0f / 127.0f);
        }
    }
    // States how a float value must look once stored in the given format. For Float16 it relies on
    // the converter itself, so it checks which value reaches which place, not how halves are
    // rounded.
    void ExpectComponent(uint8_t format, const uint8_t* p, int i, float value, const char* what)
    {
        switch (format)
        {
            case kFormatFloat: EXPECT_EQ(value, Read<float>(p + 4 * i)) << what; break;
            case kFormatFloat16: EXPECT_EQ(FloatToHalfConverter::Convert(value), Read<uint16_t>(p + 2 * i)) << what; break;
            // Clamps to 0 and 1, then rounds to nearest by adding a half before truncation: 0.5
            // becomes 127.5 + 0.5 = 128.
            case kFormatUNorm8: EXPECT_EQ(uint8_t(255.0 * std::fmin(std::fmax(value, 0.0), 1.0) + 0.5), p[i]) << what; break;
            // Uses floor because truncation would round negative values towards zero. For -0.25
            // the sum is -31.75 + 0.5 = -31.25, which floor takes to -32 and truncation would take
            // to -31.
            default: EXPECT_EQ(int8_t(std::floor(127.0 * std::fmin(std::fmax(value, -1.0), 1.0) + 0.5)), int8_t(p[i])) << what; break;
        }
    }
}

TEST_F(VertexDataTest, CopyChannels_EveryFloatGroupPair)
{
    // Per source format, three components of a few representative values.
    const float floats[3] = {0.5f, -0.25f, 1.5f};
    const uint16_t halves[3] = {0x3800, 0xB400, 0x0001};  // 0.5, -0.25, smallest subnormal
    const uint8_t unorms[3] = {0, 128, 255};
    const uint8_t snorms[3] = {0x80, 0x40, 0x7F};  // -128, 64, 127
    // The format code is used as the index, so the order here must follow the codes of the four
    // formats.
    const void* sources[4] = {floats, halves, unorms, snorms};
    for (uint8_t s = 0; s <= kFormatSNorm8; ++s)
    {
        for (uint8_t d = 0; d <= kFormatSNorm8; ++d)
        {
            // The two normalised byte formats do not convert into each other; each other pair in
            // this group does.
            const bool unsupported = (s == kFormatUNorm8 && d == kFormatSNorm8) || (s == kFormatSNorm8 && d == kFormatUNorm8);
            // Two channels are needed because the added fourth component depends on the channel: 1
            // for a position, 0 for a normal.
            for (int channel : {int(kChannelPosition), int(kChannelNormal)})
            {
                std::string what = "format " + std::to_string(s) + " to " + std::to_string(d) + " channel " + std::to_string(channel);
                VertexData source;
                MakeSingleChannel(source, channel, s, 3, 1, sources[s]);
                ScopedLogCapture log;
                // The target asks for four components where the source has three, so each pair
                // also tests the fill.
                VertexData target(kMemVertexData, source, 1u << channel, VertexStreamsLayout::kDefault, FormatsWith(channel, d, 4));
                const uint8_t* out = target.GetDataPtr();
                if (unsupported)
                {
                    EXPECT_TRUE(log.Contains("Unsupported conversion of vertex data")) << what;
                    // The whole vertex must be zero, so a refused conversion leaves no
                    // uninitialised bytes behind.
                    for (uint32_t b = 0; b < target.GetVertexSize(); ++b)
                        EXPECT_EQ(0, out[b]) << what;
                    continue;
                }
                EXPECT_TRUE(log.GetLines().empty()) << what;
                // Equal formats are copied as bytes and the rest is zeroed, even for a position,
                // whose fourth component is then 0 and not 1.
                if (s == d)
                {
                    EXPECT_EQ(0, std::memcmp(out, sources[s], 3 * GetVertexFormatSize(s))) << what;
                    for (uint32_t b = 3 * GetVertexFormatSize(s); b < 4 * GetVertexFormatSize(s); ++b)
                        EXPECT_EQ(0, out[b]) << what << ": same format pads with zero bytes";
                    continue;
                }
                const uint8_t* in = static_cast<const uint8_t*>(sources[s]);
                for (int i = 0; i < 3; ++i)
                {
                    // Multiplying by the float 1/127 and dividing by 127 can differ in the last
                    // bit. SNorm8 to Float16 is expected to follow the division, the other SNorm8
                    // conversions the multiplication in ExpectedRead.
                    if (s == kFormatSNorm8 && d == kFormatFloat16)
                        ExpectComponent(d, out, i, float(int8_t(in[i])) / 127.0f, what.c_str());
                    else
                        ExpectComponent(d, out, i, ExpectedRead(s, in, i), what.c_str());
                }
                // The fill value goes through the target format as well, so a position's 1 is
                // stored as 255 in UNorm8 and as 127 in SNorm8.
                ExpectComponent(d, out, 3, channel == kChannelPosition ? 1.0f : 0.0f, what.c_str());
            }
        }
    }
}

TEST_F(VertexDataTest, CopyChannels_NamedValues)
{
    // Float x 3 positions into Float16 x 4: (x, y, z, 1); normals: (x, y, z, 0).
    const float xyz[3] = {1.0f, -2.0f, 0.5f};
    VertexData positions;
    MakeSingleChannel(positions, kChannelPosition, kFormatFloat, 3, 1, xyz);
    VertexData halves(kMemVertexData, positions, 1u, VertexStreamsLayout::kDefault, FormatsWith(0, kFormatFloat16, 4));
    // As halves, 0x3C00 is 1.0, 0xC000 is -2.0 and 0x3800 is 0.5. The last 0x3C00 is the added w.
    const uint16_t expected[4] = {0x3C00, 0xC000, 0x3800, 0x3C00};
    EXPECT_EQ(0, std::memcmp(expected, halves.GetDataPtr(), 8));

    // SNorm8 -128 reads as about -1.0079 (no clamp); UNorm8 255 as exactly 1.
    const uint8_t bytes[2] = {0x80, 0x7F};
    VertexData snorm;
    MakeSingleChannel(snorm, kChannelNormal, kFormatSNorm8, 2, 1, bytes);
    VertexData asFloat(kMemVertexData, snorm, 2u, VertexStreamsLayout::kDefault, FormatsWith(1, kFormatFloat, 2));
    EXPECT_FLOAT_EQ(-128.0f / 127.0f, Read<float>(asFloat.GetDataPtr()));
    EXPECT_FLOAT_EQ(1.0f, Read<float>(asFloat.GetDataPtr() + 4));

    // Half infinity and NaN survive into float; float NaN and -3 clamp into UNorm8 as 0.
    const uint16_t specials[2] = {0x7C00, 0x7E00};
    VertexData half;
    MakeSingleChannel(half, kChannelTexCoord0, kFormatFloat16, 2, 1, specials);
    VertexData wide(kMemVertexData, half, 1u << kChannelTexCoord0, VertexStreamsLayout::kDefault, FormatsWith(kChannelTexCoord0, kFormatFloat, 2));
    EXPECT_TRUE(std::isinf(Read<float>(wide.GetDataPtr())));
    EXPECT_TRUE(std::isnan(Read<float>(wide.GetDataPtr() + 4)));
    const float odd[2] = {NAN, -3.0f};
    VertexData odds;
    MakeSingleChannel(odds, kChannelColor, kFormatFloat, 2, 1, odd);
    VertexData clamped(kMemVertexData, odds, 1u << kChannelColor, VertexStreamsLayout::kDefault, FormatsWith(kChannelColor, kFormatUNorm8, 2));
    EXPECT_EQ(0, clamped.GetDataPtr()[0]);
    EXPECT_EQ(0, clamped.GetDataPtr()[1]);

    // Same format Float x 2 into Float x 4 of a position: zeros, not 1.0.
    const float uv[2] = {3.0f, 4.0f};
    VertexData two;
    MakeSingleChannel(two, kChannelPosition, kFormatFloat, 2, 1, uv);
    VertexData four(kMemVertexData, two, 1u, VertexStreamsLayout::kDefault, FormatsWith(0, kFormatFloat, 4));
    EXPECT_EQ(0.0f, Read<float>(four.GetDataPtr() + 12));
}

TEST_F(VertexDataTest, CopyChannels_EveryIntegerPair)
{
    // Two components: a negative-looking pattern and a small value.
    const uint8_t formats[6] = {kFormatUInt8, kFormatSInt8, kFormatUInt16, kFormatSInt16, kFormatUInt32, kFormatSInt32};
    const bool isSigned[6] = {false, true, false, true, false, true};
    for (int si = 0; si < 6; ++si)
    {
        for (int di = 0; di < 6; ++di)
        {
            const uint8_t s = formats[si], d = formats[di];
            const uint32_t sSize = GetVertexFormatSize(s), dSize = GetVertexFormatSize(d);
            // Component 0: all bits set in the source width; component 1: 0x5A.
            uint8_t in[8] = {};
            std::memset(in, 0xFF, sSize);
            // Only the lowest byte of the second component is set, assuming little-endian order.
            // 0x5A is positive in every width, so widening and narrowing must both preserve it.
            in[sSize] = 0x5A;
            VertexData source;
            MakeSingleChannel(source, kChannelBlendIndices, s, 2, 1, in);
            ScopedLogCapture log;
            VertexData target(kMemVertexData, source, 1u << kChannelBlendIndices, VertexStreamsLayout::kDefault, FormatsWith(kChannelBlendIndices, d, 3));
            EXPECT_TRUE(log.GetLines().empty()) << int(s) << " to " << int(d);
            const uint8_t* out = target.GetDataPtr();
            // Widening a signed source sign-extends; an unsigned source zero-extends;
            // narrowing keeps the low bits.
            const int64_t value = isSigned[si] ? -1 : int64_t((uint64_t(1) << (8 * sSize)) - 1);
            // Cuts the value down to the target width. SInt8 to UInt16 gives -1 and so 0xFFFF,
            // UInt8 to UInt16 gives 0x00FF, and UInt32 to UInt8 gives 0xFF. The test for 8 bytes
            // avoids a shift by 64, which is undefined.
            const uint64_t expected0 = uint64_t(value) & ((dSize == 8 ? ~0ull : (1ull << (8 * dSize)) - 1));
            // These start at zero because the copies below fill only the lowest dSize bytes.
            uint64_t got0 = 0, got1 = 0, got2 = 0;
            std::memcpy(&got0, out, dSize);
            std::memcpy(&got1, out + dSize, dSize);
            std::memcpy(&got2, out + 2 * dSize, dSize);
            EXPECT_EQ(expected0, got0) << int(s) << " to " << int(d);
            EXPECT_EQ(0x5Au, got1) << int(s) << " to " << int(d);
            EXPECT_EQ(0u, got2) << int(s) << " to " << int(d) << ": extra components are zero";
        }
    }
}

TEST_F(VertexDataTest, CopyChannels_UnsupportedPairsLogAndKeepOtherChannels)
{
    struct Case { uint8_t s, d; };
    // The pairs cover 16-bit normalised formats in both directions and the crossing between float
    // and integer formats.
    const Case cases[] = {{kFormatUNorm16, kFormatFloat}, {kFormatFloat, kFormatSNorm16}, {kFormatFloat, kFormatUInt8}, {kFormatSInt16, kFormatFloat16},
                          {kFormatUNorm16, kFormatSNorm16}};
    for (const Case& c : cases)
    {
        VertexData source;
        VertexAttributeFormats formats = FormatsWith(kChannelTexCoord0, c.s, 2);
        ASSERT_TRUE(source.Resize(1, 1u | (1u << kChannelTexCoord0), 0, VertexStreamsLayout::kDefault, formats));
        const float position[3] = {7, 8, 9};
        std::memcpy(source.GetDataPtr(), position, 12);
        // The source bytes are not zero, so zeros in the target cannot be the result of a copy.
        std::memset(source.GetDataPtr() + 12, 0x11, source.GetChannel(kChannelTexCoord0).CalcSize());
        ScopedLogCapture log;
        VertexData target(kMemVertexData, source, source.GetChannelMask(), VertexStreamsLayout::kDefault, FormatsWith(kChannelTexCoord0, c.d, 2));
        const std::string message = "Unsupported conversion of vertex data (format " + std::to_string(c.s) + " to " + std::to_string(c.d) + ", dimensions 2 to 2)";
        EXPECT_TRUE(log.Contains(message.c_str())) << message;
        // One channel that cannot be converted must not stop the remaining channels of the mask.
        EXPECT_EQ(0, std::memcmp(position, target.GetDataPtr(), 12)) << "the position is still copied";
        for (uint32_t b = 0; b < target.GetChannel(kChannelTexCoord0).CalcSize(); ++b)
            EXPECT_EQ(0, target.GetDataPtr()[12 + b]);
    }
}

TEST_F(VertexDataTest, CopyChannels_RefusesRecordsOutsideTheirStream)
{
    VertexData source;
    const float xyz[3] = {1, 2, 3};
    MakeSingleChannel(source, kChannelPosition, kFormatFloat, 3, 1, xyz);
    // The target records are built by hand, since UpdateFormat would not produce one that leaves
    // its stream.
    VertexChannelInfo channels[kShaderChannelCount] = {};
    channels[0] = {0, 8, kFormatFloat, 3};  // 8 + 12 bytes past a 12-byte stride
    VertexStreamInfo streams[kMaxVertexStreams] = {};
    streams[0].stride = 12;
    streams[0].channelMask = 1;
    uint8_t target[32] = {};
    ScopedLogCapture log;
    CopyChannels(1, 1u, source.GetStreams(), source.GetChannels().channels, source.GetDataPtr(), streams, channels, target);
    EXPECT_TRUE(log.Contains("Invalid vertex channel 0"));
    for (uint8_t b : target)
        EXPECT_EQ(0, b);
    // Used unchecked, this stream number would index past the end of the streams array.
    channels[0] = {5, 0, kFormatFloat, 3};  // stream 5
    CopyChannels(1, 1u, source.GetStreams(), source.GetChannels().channels, source.GetDataPtr(), streams, channels, target);
    for (uint8_t b : target)
        EXPECT_EQ(0, b);
}

// ---- resize, clear, copies ---------------------------------------------------------------------------

TEST_F(VertexDataTest, Resize_SingleStreamKeepsBlockAndZeroesNewVertices)
{
    VertexData data;
    ASSERT_TRUE(data.Resize(4, 1u, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
    for (uint32_t v = 0; v < 4; ++v)
    {
        const float p[3] = {float(v), float(v) + 0.5f, -float(v)};
        std::memcpy(data.GetDataPtr() + 12 * v, p, 12);
    }
    // Adding no channels keeps those already present, so only the vertex count grows.
    ASSERT_TRUE(data.Resize(8, 0, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
    ASSERT_EQ(96u, data.GetDataSize());
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(float(v) + 0.5f, Read<float>(data.GetDataPtr() + 12 * v + 4));
    // The four old vertices end at byte 48 and the eight new ones at 96. Reading on to byte 112
    // means that 16 allocated and zeroed bytes must follow the reported size.
    for (uint32_t b = 48; b < 96 + 16; ++b)
        EXPECT_EQ(0, data.GetDataPtr()[b]) << "new vertices and the spare bytes are zero";
}

TEST_F(VertexDataTest, Resize_TwoStreamsMovesStreamOne)
{
    VertexData data;
    const ShaderChannelMask mask = 1u | (1u << kChannelTexCoord0);
    ASSERT_TRUE(data.Resize(4, mask, 0, VertexStreamsLayout::kSkinnedHotColdSplit, VertexAttributeFormats::kDefault));
    ASSERT_EQ(48u, data.GetStream(1).offset);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const float uv[2] = {float(v), 10.0f + v};
        std::memcpy(data.GetDataPtr() + 48 + 8 * v, uv, 8);
        const float p = 100.0f + v;
        std::memcpy(data.GetDataPtr() + 12 * v, &p, 4);
    }
    ASSERT_TRUE(data.Resize(8, 0, 0, VertexStreamsLayout::kSkinnedHotColdSplit, VertexAttributeFormats::kDefault));
    // Eight positions of 12 bytes take 96 bytes, so stream 1 moves up from 48. Its old bytes, 48
    // to 79, lie within the range stream 0 now covers, so they must be saved or moved before that
    // range is zeroed.
    ASSERT_EQ(96u, data.GetStream(1).offset);
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(100.0f + v, Read<float>(data.GetDataPtr() + 12 * v));
        EXPECT_EQ(10.0f + v, Read<float>(data.GetDataPtr() + 96 + 8 * v + 4));
    }
    // The second texture coordinate of each added vertex must be zero at the stream's new place.
    for (uint32_t v = 4; v < 8; ++v)
        EXPECT_EQ(0.0f, Read<float>(data.GetDataPtr() + 96 + 8 * v + 4));
    // Resizing to zero vertices gives up the memory, and the data pointer becomes null.
    ASSERT_TRUE(data.Resize(0, 0, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
    EXPECT_EQ(nullptr, data.GetDataPtr());
}

TEST_F(VertexDataTest, ClearVertexDataChannels_ColourBytesAreFF)
{
    VertexData data;
    VertexAttributeFormats formats = FormatsWith(kChannelColor, kFormatFloat, 4);
    ASSERT_TRUE(data.Resize(3, 1u | (1u << kChannelColor), 0, VertexStreamsLayout::kDefault, formats));
    // Fills everything with a marker that is neither 0 nor 0xFF, so cleared and untouched bytes
    // can be told apart.
    std::memset(data.GetDataPtr(), 0x22, size_t(data.GetDataSize()));
    ClearVertexDataChannels(1, 100, 1u | (1u << kChannelColor), data);  // range clipped to 3 vertices
    const uint8_t* v0 = data.GetDataPtr();
    // Vertex 0 lies before the cleared range, so both its position and its colour keep the marker.
    EXPECT_EQ(0x22, v0[0]);
    EXPECT_EQ(0x22, v0[12]);
    for (uint32_t v = 1; v < 3; ++v)
    {
        const uint8_t* p = data.GetDataPtr() + 28 * v;
        for (int b = 0; b < 12; ++b)
            EXPECT_EQ(0, p[b]);
        // The fill works on bytes and ignores the format: the 16 bytes of a Float colour become
        // 0xFF each, which is not the float value 1.0.
        for (int b = 12; b < 28; ++b)
            EXPECT_EQ(0xFF, p[b]);
    }
    EXPECT_EQ(0, data.GetDataPtr()[data.GetDataSize()]) << "spare bytes untouched";
}

TEST_F(VertexDataTest, CopyConstructorRestrictsToMask)
{
    VertexData data;
    const ShaderChannelMask mask = 1u | 2u | (1u << kChannelTexCoord0);
    ASSERT_TRUE(data.Resize(2, mask, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
    // Numbers the 64 bytes by position, so a byte copied from the wrong place has the wrong value.
    for (uint32_t b = 0; b < data.GetDataSize(); ++b)
        data.GetDataPtr()[b] = uint8_t(b);
    VertexData whole(kMemVertexData, data, kShaderChannelsAll);
    EXPECT_EQ(mask, whole.GetChannelMask()) << "a wider mask copies what the source has";
    EXPECT_EQ(0, std::memcmp(data.GetDataPtr(), whole.GetDataPtr(), size_t(data.GetDataSize())));
    VertexData noNormals(kMemVertexData, data, 1u | (1u << kChannelTexCoord0));
    ASSERT_EQ(20u, noNormals.GetStream(0).stride);
    // In the source the second vertex starts at 32 and its texture coordinate at 24 within it.
    // Without normals the vertex starts at 20 and the coordinate at 12.
    EXPECT_EQ(0, std::memcmp(data.GetDataPtr() + 32 + 24, noNormals.GetDataPtr() + 20 + 12, 8)) << "second vertex's uv";
}

TEST_F(VertexDataTest, BuildSingleStreamChannelInfoAliases)
{
    VertexChannelInfo channels[kShaderChannelCount] = {};
    // The first mask lists the channels that receive space, 12 + 8 = 20 bytes. The second lists
    // channels that receive none and share the record of one already placed, so they do not add to
    // the stride.
    const uint32_t stride = BuildSingleStreamChannelInfo(channels, VertexAttributeFormats::kDefault, 1u | (1u << kChannelTexCoord0),
                                                         (1u << kShaderChannelTexCoord1) | 2u);
    EXPECT_EQ(20u, stride);
    EXPECT_EQ(channels[0], channels[1]) << "normal aliases the position placed before it";
    EXPECT_EQ(channels[kChannelTexCoord0], channels[kShaderChannelTexCoord1]);
    EXPECT_EQ(12, channels[kChannelTexCoord0].offset);
    VertexChannelInfo withDefaults[kShaderChannelCount] = {};
    // The position takes the format passed in and the colour the default one, so the stride is 12
    // + 4 = 16.
    EXPECT_EQ(16u, BuildSingleStreamChannelInfoWithDefaults(withDefaults, FormatsWith(0, kFormatFloat, 3), 1u, 1u << kChannelColor, 0));
    EXPECT_EQ(kFormatUNorm8, withDefaults[kChannelColor].format);
}

TEST_F(VertexDataTest, CalcChannelLayoutForCaps)
{
    VertexFormatSupport caps = VertexFormatSupport::All();
    // Bit n - 1 of the mask allows n components, so 0x8 allows four only and 0 rules the format
    // out altogether.
    caps.dimensionMask[kFormatUNorm8] = 0x8;  // only 4 components
    caps.dimensionMask[kFormatUNorm16] = 0;
    caps.dimensionMask[kFormatUInt8] = 0;
    VertexDataInfo info;
    VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
    formats.formats[kChannelColor] = {kFormatUNorm8, 3};
    formats.formats[kChannelTexCoord0] = {kFormatUNorm16, 2};
    formats.formats[kChannelBlendIndices] = {kFormatUInt8, 2};
    ASSERT_TRUE(info.UpdateFormat(1, 1u | (1u << kChannelColor) | (1u << kChannelTexCoord0) | (1u << kChannelBlendIndices), 0,
                                  VertexStreamsLayout::kDefault, formats));
    info.GetChannelForWrite(kChannelTexCoord0).dimension |= 0x30;  // falls back to Float x 3
    VertexAttributeFormats result;
    ShaderChannelMask changed = 0;
    VertexUtility::CalcChannelLayoutForCaps(caps, info, result, changed);
    // Three different ways out are expected. UNorm8 x 3 keeps its format and grows to the four
    // components allowed, UNorm16 turns into floats with the dimension kept in its high bits, and
    // UInt8 widens to UInt16 with the same two components.
    EXPECT_EQ((VertexFormatAndDimension{kFormatUNorm8, 4}), result.formats[kChannelColor]);
    EXPECT_EQ((VertexFormatAndDimension{kFormatFloat, 3}), result.formats[kChannelTexCoord0]);
    EXPECT_EQ((VertexFormatAndDimension{kFormatUInt16, 2}), result.formats[kChannelBlendIndices]);
    // The position is supported as it is and must not be reported as changed.
    EXPECT_EQ((1u << kChannelColor) | (1u << kChannelTexCoord0) | (1u << kChannelBlendIndices), changed);
}

TEST_F(VertexDataTest, SwapEndianessSwapsFloatsAndHalvesOnly)
{
    VertexData data;
    VertexAttributeFormats formats = FormatsWith(kChannelTexCoord0, kFormatFloat16, 2);
    ASSERT_TRUE(data.Resize(1, 1u | (1u << kChannelColor) | (1u << kChannelTexCoord0), 0, VertexStreamsLayout::kDefault, formats));
    const uint8_t bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::memcpy(data.GetDataPtr(), bytes, 20);
    data.SwapEndianess();
    // The three position floats are reversed in groups of four bytes and the two halves in pairs.
    // Bytes 13 to 16 are the colour, whose single-byte components have no byte order.
    const uint8_t expected[20] = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 13, 14, 15, 16, 18, 17, 20, 19};
    EXPECT_EQ(0, std::memcmp(expected, data.GetDataPtr(), 20));
}

TEST_F(VertexDataTest, DynamicBatchingCompatibilityTable)
{
    struct Case { const char* name; ShaderChannelMask mask; VertexAttributeFormats formats; VertexStreamsLayout layout; bool compatible; };
    const ShaderChannelMask uv = 1u << kChannelTexCoord0;
    const ShaderChannelMask color = 1u << kChannelColor;
    // The empty row is accepted, and so is the single colour channel at the end, so compatibility
    // restricts the channels present and does not require a position.
    const Case cases[] = {
        {"empty", 0, VertexAttributeFormats::kDefault, VertexStreamsLayout::kDefault, true},
        {"position, normal, uv", 1u | 2u | uv, VertexAttributeFormats::kDefault, VertexStreamsLayout::kDefault, true},
        {"half positions", 1u, FormatsWith(0, kFormatFloat16, 4), VertexStreamsLayout::kDefault, false},
        {"uv in stream 1", 1u | uv, VertexAttributeFormats::kDefault, VertexStreamsLayout::kSkinnedHotColdSplit, false},
        {"colour of 3 bytes breaks the multiple of 4", 1u | color, FormatsWith(kChannelColor, kFormatUNorm8, 3), VertexStreamsLayout::kDefault, false},
        {"normal before position", 1u | 2u, VertexAttributeFormats::kDefault,
         VertexStreamsLayout{{0x01, 0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0}}, false},
    };
    for (const Case& c : cases)
    {
        VertexDataInfo info;
        ASSERT_TRUE(info.UpdateFormat(4, c.mask, 0, c.layout, c.formats)) << c.name;
        EXPECT_EQ(c.compatible, info.IsCompatibleWithDynamicBatching()) << c.name;
    }
    VertexDataInfo single;
    // The call replaces the whole layout with one tightly packed channel: 5 vertices of 4 bytes
    // are 20 bytes, all in stream 0.
    ASSERT_TRUE(single.SetAsSingleChannel(5, kShaderChannelColor, {kFormatUNorm8, 4}));
    EXPECT_EQ(20u, single.GetDataSize());
    EXPECT_EQ(1u << kChannelColor, single.GetStream(0).channelMask);
    EXPECT_TRUE(single.IsCompatibleWithDynamicBatching());
}
} // namespace VertexDataTestsFile
