// LoadImage over the PNG and JPEG decoders: the format matrix against the
// fixtures' source pixels and the libraries' direct decodes, the error image
// for everything that does not decode, and how the texture is prepared.
#include "Modules/ImageConversion/ImageConversion.h"
#include "Modules/ImageConversion/JpegDecoder.h"
#include "Modules/ImageConversion/PngDecoder.h"
#include "Modules/ImageConversion/Tests/ImageFixtures.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include <cmath>
#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ImageConversionTestsFile
{

using namespace imagefixtures;

namespace
{
    // Gives every test a fresh device with an upload recorder, and helpers that read the texture's
    // pixels back.
    class LoadImageTest : public TextureTest
    {
    protected:
        // The base set-up runs first, and the device is started on top of it.
        void SetUp() override
        {
            TextureTest::SetUp();
            StartDevice();
        }
        // Bytes of level 0, texture row y (row 0 is the bottom).
        static const uint8_t* Row(Texture2D& texture, int y)
        {
            ImageReference image;
            EXPECT_TRUE(texture.GetWriteImageReference(&image, 0, 0));
            return image.GetRowPtr(y);
        }
        // Checks that a failed load replaced size, format and mip count as well as the pixels. The
        // ASSERT lines leave this helper early, so rows of a texture with another layout are not
        // compared; the calling test goes on.
        static void ExpectErrorImage(Texture2D& texture)
        {
            ASSERT_EQ(texture.GetDataWidth(), 8);
            ASSERT_EQ(texture.GetDataHeight(), 8);
            ASSERT_EQ(texture.GetTextureFormat(), kTexFormatRGB24);
            EXPECT_EQ(texture.GetMipmapCount(), 1);
            // A row is 8 pixels of 3 bytes, so row 2 starts at byte 48 of the reference image.
            for (int y = 0; y < 8; ++y)
                EXPECT_EQ(std::memcmp(Row(texture, y), kDummyErrorImage + y * 24, 24), 0) << "row " << y;
        }
    };

    // The ARGB pixel a PNG test card's pixel (x, y) must decode to.
    void ExpectedArgb(const PngSpec& spec, uint32_t x, uint32_t y, uint8_t out[4])
    {
        // Bit depth matters only for palette files below; 16-bit files are expected to come out as
        // the same 8-bit sample.
        auto s = [&](int c) { return Sample(x, y, c); };
        switch (spec.colorType)
        {
            // The cases are PNG's own colour type codes. Alpha goes first, is 0xFF where the file
            // has none, and grey is repeated in the three colour bytes.
            case 0: out[0] = 0xFF; out[1] = out[2] = out[3] = s(0); break;
            case 2: out[0] = 0xFF; out[1] = s(0); out[2] = s(1); out[3] = s(2); break;
            case 4: out[0] = s(1); out[1] = out[2] = out[3] = s(0); break;
            case 6: out[0] = s(3); out[1] = s(0); out[2] = s(1); out[3] = s(2); break;
            case 3:
            {
                // The mask keeps the bits a palette index can hold: at 4 bits a sample of 0x5A
                // becomes index 10, whose colour starts at byte 30 of the palette.
                const int index = s(0) & ((1 << spec.bitDepth) - 1);
                out[0] = spec.paletteAlpha[index];
                std::memcpy(out + 1, &spec.palette[index * 3], 3);
                break;
            }
        }
    }

    // One row of the format matrix. colorType holds the PNG header code: 0 grey, 2 RGB, 3 palette,
    // 4 grey with alpha, 6 RGB with alpha.
    struct PngCase
    {
        const char* name;
        int colorType, bitDepth;
        bool interlaced;
    };
}

namespace imageconversiontests
{
    // The file with its frame header (baseline or progressive) declaring
    // another size; empty when it has none.
    std::vector<uint8_t> WithJpegFrameSize(std::vector<uint8_t> file, uint32_t width, uint32_t height)
    {
        // The bound keeps file[i + 8] inside the data, so a file shorter than nine bytes falls
        // through to the empty result. Only the first marker found is patched.
        for (size_t i = 0; i + 8 < file.size(); ++i)
            if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
            {
                // After the two marker bytes come two of length and one of precision, then height
                // before width, both big-endian. A height of 8192 is stored as 0x20, 0x00; values
                // above 65535 would lose their upper bits.
                file[i + 5] = uint8_t(height >> 8);
                file[i + 6] = uint8_t(height);
                file[i + 7] = uint8_t(width >> 8);
                file[i + 8] = uint8_t(width);
                return file;
            }
        return {};
    }
}

TEST(LoadImageErrorImage, IsARedQuestionMarkOnWhite)
{
    // Stored rows bottom first; the red columns of each row.
    const char* rows[8] = {"...XX...", "...XX...", "........", "...XX...", "....XX..", ".XX..XX.", ".XX..XX.", "..XXXX.."};
    // The first two strings are the dot of the mark, the blank one is the gap and the rest is the
    // hook.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Pixels are packed without row padding: x 3 in row 1 is pixel 11, at byte 33.
            const uint8_t* p = kDummyErrorImage + (y * 8 + x) * 3;
            const bool red = rows[y][x] == 'X';
            // Red and white share a full red channel, so only green and blue tell them apart.
            EXPECT_EQ(p[0], 0xFF);
            EXPECT_EQ(p[1], red ? 0 : 0xFF) << x << "," << y;
            EXPECT_EQ(p[2], red ? 0 : 0xFF) << x << "," << y;
        }
}

// Each file is checked twice: against a direct libpng decode, and against values computed from the
// samples without any decoder, so an error common to both decodes would still show.
TEST_F(LoadImageTest, PngFormatMatrixMatchesSourceAndDirectDecode)
{
    const PngCase cases[] = {
        {"rgb8", 2, 8, false},       {"rgba8", 6, 8, false},         {"grey8", 0, 8, false},
        {"grey-alpha8", 4, 8, false}, {"palette4-trns", 3, 4, false}, {"palette8-trns", 3, 8, false},
        {"rgb16", 2, 16, false},     {"rgba16", 6, 16, false},       {"grey1", 0, 1, false},
        {"grey2", 0, 2, false},      {"rgb8-interlaced", 2, 8, true}, {"rgba16-interlaced", 6, 16, true},
    };
    for (const PngCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The odd width makes sub-byte rows end inside a byte: at 1 bit, 13 pixels take two bytes
        // and leave three bits unused.
        const uint32_t w = 13, h = 7;
        PngSpec spec = MakePng(w, h, c.colorType, c.bitDepth, c.interlaced);
        if (c.colorType == 0 && c.bitDepth < 8)
        {
            // Sub-byte grey scales to 8 bits: compare against the direct decode only.
        }
        const std::vector<uint8_t> file = EncodePng(spec);
        ASSERT_FALSE(file.empty());
        uint32_t dw = 0, dh = 0;
        const std::vector<uint8_t> direct = DecodePngDirect(file, dw, dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);

        Texture2D* texture = NewTexture();
        ASSERT_TRUE(LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, false));
        ASSERT_EQ(texture->GetDataWidth(), int(w));
        ASSERT_EQ(texture->GetDataHeight(), int(h));
        // Files without alpha load as ARGB32 too, so one comparison of four bytes a pixel serves
        // the whole table.
        ASSERT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
        for (uint32_t y = 0; y < h; ++y)
        {
            // The file's first row lands in the texture's last row.
            const uint8_t* row = Row(*texture, int(h - 1 - y));
            EXPECT_EQ(std::memcmp(row, direct.data() + size_t(w) * 4 * y, size_t(w) * 4), 0) << "row " << y;
            // ExpectedArgb returns the raw sample for grey, which is not the scaled value that
            // these depths decode to.
            if (c.colorType == 0 && c.bitDepth < 8)
                continue;
            for (uint32_t x = 0; x < w; ++x)
            {
                uint8_t want[4];
                ExpectedArgb(spec, x, y, want);
                ASSERT_EQ(std::memcmp(row + x * 4, want, 4), 0) << x << "," << y << " got " << int(row[x * 4]) << " " << int(row[x * 4 + 1]) << " " << int(row[x * 4 + 2]) << " " << int(row[x * 4 + 3]) << " want " << int(want[0]) << " " << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
            }
        }
        // Exactly one upload shows that the texture is not sent once for its new storage and again
        // for its pixels.
        EXPECT_EQ(Recorder().GetTextureUploads(texture->GetTextureID()).size(), 1u);
        DestroySingleObject(texture);
    }
}

// A gAMA chunk brings the file's pixels to the usual encoding (screen gamma
// 2.2): the common gAMA of 1/2.2 decodes unchanged (mid-grey stays 128),
// others are corrected, out = in ^ (1 / (file gamma x 2.2)).
TEST_F(LoadImageTest, PngGammaChunkCorrectsToTheUsualEncoding)
{
    // The first two are the usual gamma, exact and as commonly rounded; the last two need
    // correction. For a sample of 128, gamma 1.0 gives about 186 and 1/1.8 about 145.
    const double gammas[] = {1.0 / 2.2, 0.45455, 1.0, 1.0 / 1.8};
    for (double gamma : gammas)
    {
        SCOPED_TRACE(gamma);
        PngSpec spec = MakePng(16, 4, 2, 8);
        spec.gamma = gamma;
        const std::vector<uint8_t> file = EncodePng(spec);
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> direct = DecodePngDirect(file, w, h);
        Texture2D* texture = NewTexture();
        ASSERT_TRUE(LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, false));
        // 0.45455 x 2.2 is 1.00001, so the tolerance puts the rounded value with the exact one.
        const bool usual = std::fabs(gamma * 2.2 - 1.0) < 1e-3;
        int changed = 0;
        for (uint32_t y = 0; y < h; ++y)
        {
            const uint8_t* row = Row(*texture, int(h - 1 - y));
            EXPECT_EQ(std::memcmp(row, direct.data() + w * 4 * y, w * 4), 0);
            for (uint32_t x = 0; x < w; ++x)
            {
                const double in = Sample(x, y, 0) / 255.0;
                const double want = usual ? Sample(x, y, 0) : 255.0 * std::pow(in, 1.0 / (gamma * 2.2));
                // Byte 1 of an ARGB pixel is red, which is sample channel 0. Corrected values may
                // differ by one step of rounding; usual ones must match exactly.
                EXPECT_NEAR(row[x * 4 + 1], want, usual ? 0.0 : 1.01) << x << "," << y;
                // Counts altered pixels, so the checks after the loops can tell a correction that
                // ran from one that was skipped.
                changed += row[x * 4 + 1] != Sample(x, y, 0);
            }
        }
        if (usual)
            EXPECT_EQ(changed, 0);
        else
            EXPECT_GT(changed, 0);
        DestroySingleObject(texture);
    }
    // Mid-grey in a file of the usual gamma stays mid-grey.
    PngSpec grey = MakePng(4, 4, 0, 8);
    grey.gamma = 1.0 / 2.2;
    // Every sample is the same, so neither row order nor the choice of pixel affects the value
    // read back.
    for (uint8_t& v : grey.rows)
        v = 128;
    const std::vector<uint8_t> file = EncodePng(grey);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, false));
    EXPECT_EQ(Row(*texture, 0)[1], 128);
    DestroySingleObject(texture);
}

// Covers both coding modes and one, three and four components. Neither 37 nor 21 is a multiple of
// 8, so the last blocks of each row and column are only partly used.
TEST_F(LoadImageTest, JpegMatchesDirectDecode)
{
    struct JpegCase
    {
        const char* name;
        int components;
        bool progressive;
    } cases[] = {{"baseline", 3, false}, {"progressive", 3, true}, {"grey", 1, false}, {"cmyk", 4, false}};
    for (const JpegCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = EncodeJpeg(37, 21, c.components, c.progressive);
        ASSERT_FALSE(file.empty());
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> direct = DecodeJpegDirect(file, w, h);
        Texture2D* texture = NewTexture();
        // The table does not say which case should fail: the direct decode decides, and an empty
        // result from it stands for a refusal.
        const bool ok = LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, false);
        // A colour conversion the library refuses fails both ways alike.
        ASSERT_EQ(ok, !direct.empty());
        // There are no reference pixels after a refusal, so the error image is what remains to be
        // checked.
        if (!ok)
        {
            ExpectErrorImage(*texture);
            DestroySingleObject(texture);
            continue;
        }
        ASSERT_EQ(texture->GetDataWidth(), 37);
        ASSERT_EQ(texture->GetDataHeight(), 21);
        // JPEG has no alpha and loads as three bytes a pixel, unlike the PNG cases.
        ASSERT_EQ(texture->GetTextureFormat(), kTexFormatRGB24);
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(std::memcmp(Row(*texture, int(h - 1 - y)), direct.data() + w * 3 * y, w * 3), 0) << "row " << y;
        DestroySingleObject(texture);
    }
}

namespace
{
    // Overwrites a 32-bit big-endian value of a PNG header field.
    std::vector<uint8_t> WithIhdrSize(std::vector<uint8_t> file, uint32_t width, uint32_t height)
    {
        const uint8_t bytes[8] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                  uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height)};
        // Eight signature bytes, four of chunk length and four of chunk type come first, so width
        // lies at 16 and height at 20. The file must hold at least 33 bytes, up to the end of the
        // CRC.
        std::memcpy(file.data() + 16, bytes, 8);
        // Fix the IHDR CRC so only the size is wrong.
        uint32_t crc = 0xFFFFFFFFu;
        // A PNG chunk's CRC covers its type and data but not its length: here 4 + 13 bytes, from
        // 12 to 28, with the result stored at 29.
        for (size_t i = 12; i < 29; ++i)
        {
            crc ^= file[i];
            // Bitwise CRC-32: subtracting the low bit from zero gives a mask of all ones or all
            // zeros, so the polynomial is applied only when that bit is set.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        file[29] = uint8_t(crc >> 24);
        file[30] = uint8_t(crc >> 16);
        file[31] = uint8_t(crc >> 8);
        file[32] = uint8_t(crc);
        return file;
    }
}

// Whatever is wrong with the bytes, and at whatever stage it is found, the caller must see the
// same outcome: false, the error image and an upload of it.
TEST_F(LoadImageTest, BadDataGivesTheErrorImageAndFalse)
{
    const std::vector<uint8_t> png = EncodePng(MakePng(64, 64, 6, 8));
    const std::vector<uint8_t> jpeg = EncodeJpeg(64, 64, 3, false);
    const std::vector<uint8_t> progressive = EncodeJpeg(64, 64, 3, true);
    std::vector<uint8_t> pngBadCrc = png;
    // The file ends with the 12 bytes of IEND, preceded by the 4-byte CRC of the last IDAT, so
    // this byte lies four before that CRC.
    pngBadCrc[pngBadCrc.size() - 20] ^= 0x55;  // inside the last IDAT
    std::vector<uint8_t> jpegDamaged = jpeg;
    // The zeros replace bytes without changing the file's length, which makes this damage and not
    // truncation.
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40; ++i)
        jpegDamaged[i] = 0x00;
    const std::string gif = "GIF89a....";
    struct Case
    {
        const char* name;
        // The 20-byte PNG stops right after the width field. Dropping the last 12 bytes removes
        // just the IEND chunk, so every row decodes and the failure comes only from png_read_end.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"gif", std::vector<uint8_t>(gif.begin(), gif.end())},
        {"ff-garbage", {0xFF, 0x00, 0x12, 0x34}},
        {"89-garbage", {0x89, 0x00, 0x12, 0x34}},
        {"png-truncated-header", std::vector<uint8_t>(png.begin(), png.begin() + 20)},
        {"png-truncated-pixels", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"png-no-iend", std::vector<uint8_t>(png.begin(), png.end() - 12)},
        {"png-bad-crc", pngBadCrc},
        {"png-too-wide", WithIhdrSize(png, 16385, 4)},
        {"png-over-pixel-limit", WithIhdrSize(png, 16384, 16384)},
        {"png-promises-more-than-it-holds", WithIhdrSize(png, 8192, 8192)},
        {"jpeg-truncated-header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30)},
        {"jpeg-truncated-pixels", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
        {"jpeg-progressive-truncated", std::vector<uint8_t>(progressive.begin(), progressive.begin() + progressive.size() / 2)},
        {"jpeg-damaged", jpegDamaged},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture2D* texture = NewTexture();
        // Size, format and mip chain all differ from the error image, so a failed load that left
        // the texture alone would be noticed.
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationMipChain));
        ScopedLogCapture log;
        // The empty case passes a null pointer with size 0, which must be refused without being
        // read.
        EXPECT_FALSE(LoadMemoryBufferIntoTexture(*texture, c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(),
                                                 kLoadImageUncompressed, false));
        ExpectErrorImage(*texture);
        // The error image is uploaded like a loaded one.
        const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
        // Has to stop the test when nothing was uploaded, because back() needs an element.
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(uploads.back().width, 8);
        DestroySingleObject(texture);
    }
}

// When size and format already fit the decoded image, the load must reuse the storage and keep the
// creation flags.
TEST_F(LoadImageTest, MatchingTextureIsWrittenInPlaceKeepingItsMipChain)
{
    Texture2D* texture = NewTexture();
    // ARGB32 is what a PNG decodes to, even the RGB file used below; another format here would
    // force new storage.
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatARGB32, kTextureCreationMipChain | kTextureCreationKeepGpuTexture));
    const SharedTextureData* before = texture->GetPixelDataForTests();
    const std::vector<uint8_t> file = EncodePng(MakePng(8, 8, 2, 8));
    ASSERT_TRUE(LoadMemoryBufferIntoTextureInternal(*texture, file.data(), file.size(), kLoadImageUncompressed, false));
    // The same pixel data object before and after shows that nothing was reallocated.
    EXPECT_EQ(texture->GetPixelDataForTests(), before);
    // The levels are 8, 4, 2 and 1 pixels wide.
    EXPECT_EQ(texture->GetMipmapCount(), 4);
    EXPECT_NE(texture->GetCreationFlags() & kTextureCreationKeepGpuTexture, 0u);
    DestroySingleObject(texture);
}

TEST_F(LoadImageTest, MipChainIsRebuiltForTheNewSizeOrLeftOut)
{
    // Not square on purpose of the level count: the longer side decides it, so 16 x 8 has levels
    // 16, 8, 4, 2 and 1 wide.
    const std::vector<uint8_t> file = EncodePng(MakePng(16, 8, 6, 8));
    for (bool mips : {true, false})
    {
        Texture2D* texture = NewTexture();
        // A 4 x 4 chain has three levels, so finding five after the load means the chain was built
        // again for the new size.
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, mips ? kTextureCreationMipChain : kTextureCreationNone));
        ASSERT_TRUE(LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, false));
        EXPECT_EQ(texture->GetDataWidth(), 16);
        EXPECT_EQ(texture->GetMipmapCount(), mips ? 5 : 1);
        if (mips)
        {
            // The last level is the average of the image, not stale memory.
            ImageReference top, last;
            ASSERT_TRUE(texture->GetWriteImageReference(&top, 0, 0));
            // Level 4 is the single pixel at the end of the chain.
            ASSERT_TRUE(texture->GetWriteImageReference(&last, 0, 4));
            uint64_t sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    sum += top.GetRowPtr(y)[x * 4 + 1];
            // The sum runs over the red byte of 16 x 8 = 128 pixels. The margin of 8 leaves room
            // for rounding as each level is made from the one before.
            EXPECT_NEAR(last.GetRowPtr(0)[1], double(sum) / 128.0, 8.0);
        }
        DestroySingleObject(texture);
    }
}

// The request to drop the readable copy must hold on the failure path too, not only after a
// successful load.
TEST_F(LoadImageTest, MakeNonReadableAppliesToLoadedAndErrorImages)
{
    const std::vector<uint8_t> file = EncodePng(MakePng(4, 4, 2, 8));
    // Three bytes that begin neither a PNG nor a JPEG, so the second pass ends in the error image.
    const uint8_t junk[] = {1, 2, 3};
    for (int i = 0; i < 2; ++i)
    {
        Texture2D* texture = NewTexture();
        const bool ok = i == 0 ? LoadMemoryBufferIntoTexture(*texture, file.data(), file.size(), kLoadImageUncompressed, true)
                               : LoadMemoryBufferIntoTexture(*texture, junk, sizeof(junk), kLoadImageUncompressed, true);
        EXPECT_EQ(ok, i == 0);
        EXPECT_FALSE(texture->GetIsReadable());
        EXPECT_FALSE(texture->HasCpuPixels());  // released by the upload
        DestroySingleObject(texture);
    }
}

// Nothing here encodes DXT: loading into a DXT texture on a device that
// samples DXT fails as other failures do, with the error image in the
// texture (never storage left unwritten for the raw data to expose).
TEST_F(LoadImageTest, DxtTextureOnADxtDeviceFailsWithTheErrorImage)
{
    const std::vector<uint8_t> file = EncodePng(MakePng(8, 4, 2, 8));
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatDXT1));
    {
        ScopedLogCapture log;
        EXPECT_FALSE(ImageConversionBindings::LoadImage(*texture, file.data(), file.size(), false));
        EXPECT_TRUE(log.Contains("compressing the image to DXT is not supported"));
    }
    ExpectErrorImage(*texture);
    const dynamic_array<uint8_t> raw = texture->GetRawTextureData();
    // The size is 8 x 8 x 3 = 192 bytes. It is asserted first because the comparison below reads
    // as many bytes as raw reports.
    ASSERT_EQ(raw.size(), sizeof(kDummyErrorImage));
    EXPECT_EQ(std::memcmp(raw.data(), kDummyErrorImage, raw.size()), 0);
    DestroySingleObject(texture);

    // Without DXT5 sampling the image loads uncompressed.
    GetGraphicsCaps().formatUsageDenied[GetGraphicsFormat(kTexFormatDXT5, kTexColorSpaceLinear)] = 1u << kFormatUsageSample;
    // The first texture is gone, so the second load starts from fresh storage and its result owes
    // nothing to the failed one.
    texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32));
    EXPECT_TRUE(ImageConversionBindings::LoadImage(*texture, file.data(), file.size(), false));
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatARGB32);
    DestroySingleObject(texture);
}

// Uses the decoders without a texture, so the refusal is seen to come from the header step and not
// from later loading code.
TEST(ImageDecoderLimits, OversizedHeadersFailBeforeAnythingIsSized)
{
    const std::vector<uint8_t> png = EncodePng(MakePng(64, 64, 6, 8));
    struct Case
    {
        // At 8192 x 8192 each RGBA row needs 32768 + 1 bytes, 268443648 in all. Divided by the
        // deflate ratio of 1032 that takes a file of at least 260120 bytes, far more than a 64 x
        // 64 image fills.
        uint32_t width, height;
        bool ok;
    } cases[] = {{64, 64, true}, {8192, 8192, false}, {16385, 1, false}, {1, 0x7FFFFFFF, false}};
    for (const Case& c : cases)
    {
        PngDecoder decoder;
        const std::vector<uint8_t> file = WithIhdrSize(png, c.width, c.height);
        decoder.SetMemory(file.data(), file.size());
        // The error is already known after SetMemory, with no call to decode pixels.
        EXPECT_EQ(decoder.HasError(), !c.ok) << c.width << "x" << c.height;
        // The size is set only once every header check has passed, so a refused file reports 0.
        EXPECT_EQ(decoder.GetWidth(), c.ok ? c.width : 0u);
    }
    // A JPEG frame header of 16384 x 16384 (over the pixel limit) and one of
    // 8000 x 8000 (within it) on a file long enough to hold that many pixels
    // (zeros after the image): only the size differs.
    std::vector<uint8_t> jpeg = EncodeJpeg(16, 16, 3, false);
    // 64000000 pixels / 512 is 125000 bytes, exactly the least that lets 8000 x 8000 through the
    // pixels-per-byte bound.
    jpeg.resize(8000 * 8000 / 512, 0);
    for (uint32_t side : {16384u, 8000u})
    {
        const std::vector<uint8_t> file = imageconversiontests::WithJpegFrameSize(jpeg, side, side);
        JpegDecoder decoder;
        decoder.SetMemory(file.data(), file.size());
        EXPECT_EQ(decoder.HasError(), side == 16384u) << side;
    }
}

// A JPEG declaring more pixels than its bytes could hold (at most 512 a
// byte: a bit for every 8 x 8 block) is refused from its header, before
// the texture or the library's buffers are sized: such a file of a few
// hundred bytes used to cost hundreds of megabytes and seconds.
TEST(ImageDecoderLimits, JpegPixelsAreBoundedByTheBytesPresent)
{
    struct Case
    {
        const char* name;
        bool progressive;
        uint32_t width, height;
        bool ok;
    };
    const Case cases[] = {
        {"baseline as encoded", false, 64, 64, true},
        {"progressive as encoded", true, 64, 64, true},
        {"baseline 8192 x 8192", false, 8192, 8192, false},
        {"progressive 8192 x 8192", true, 8192, 8192, false},
        {"progressive 16384 x 4096", true, 16384, 4096, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The image data is that of a 64 x 64 picture in every case; only the declared size is
        // changed, so the file's length stays the same.
        const std::vector<uint8_t> encoded = EncodeJpeg(64, 64, 3, c.progressive, 50);
        const std::vector<uint8_t> file = imageconversiontests::WithJpegFrameSize(encoded, c.width, c.height);
        // WithJpegFrameSize returns nothing when it finds no frame header, and an empty file would
        // be refused for a different reason than the one tested.
        ASSERT_FALSE(file.empty());
        JpegDecoder decoder;
        decoder.SetMemory(file.data(), file.size());
        EXPECT_EQ(decoder.HasError(), !c.ok);
        // At the bound: exactly 512 pixels a byte passes, one more row not.
        const uint64_t budget = 512 * uint64_t(file.size());
        const uint32_t width = 512;
        // With a width of 512 the row count equals the file's length. For 1000 bytes the budget is
        // 512000 pixels: 1000 rows use it up exactly, and 1001 rows ask for 512512.
        const uint32_t rows = uint32_t(budget / width);
        for (uint32_t height : {rows, rows + 1})
        {
            const std::vector<uint8_t> edge = imageconversiontests::WithJpegFrameSize(encoded, width, height);
            JpegDecoder bounded;
            bounded.SetMemory(edge.data(), edge.size());
            // Patching keeps the length, so the budget taken from file holds for edge as well. The
            // comparison is strict, as in the decoder, so the exact bound passes.
            EXPECT_EQ(bounded.HasError(), uint64_t(width) * height > budget) << height;
        }
    }
}

// The decoders rely on this count: the JPEG source takes 0 as the end of the file, and the PNG
// callback treats any short count as a read error.
TEST(ImageDecoderMemoryRead, DeliversAtMostWhatIsLeft)
{
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // The context carries the position from call to call, so the three reads continue one another:
    // 3 bytes, then the 2 that remain, then none.
    ImageDecoder::MemoryReadContext memory{bytes, sizeof(bytes)};
    uint8_t out[8] = {};
    EXPECT_EQ(ImageDecoder::MemoryReadFunc(&memory, out, 3), 3u);
    EXPECT_EQ(ImageDecoder::MemoryReadFunc(&memory, out + 3, 8), 2u);
    EXPECT_EQ(ImageDecoder::MemoryReadFunc(&memory, out, 8), 0u);
    // Also shows that the read at the end wrote nothing, since it was aimed at the start of out.
    EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
}
} // namespace ImageConversionTestsFile
