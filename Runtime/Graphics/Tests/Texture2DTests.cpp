/*
 * Checks Texture2D through creation, pixel access, readback from the device, mip generation and
 * serialization. Most tests share the TextureTest fixture, which starts a recording device and
 * produces textures; each test destroys the textures it makes. Refusals are checked from two
 * sides, by the message in a ScopedLogCapture and by the state the texture is left in. The
 * serialization tests write either a real texture or a hand-built form to bytes, then read those
 * bytes into a fresh texture, so a result can come only from the stream.
 */
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace Texture2DTestsFile
{

namespace
{
    // One row of the creation table: the arguments for InitTexture, its expected result and a
    // piece of the expected message. The message is matched as a substring, so a row may give just
    // the part that matters.
    struct CreationCase
    {
        int width, height;
        TextureFormat format;
        uint32_t flags;
        int mipCount;
        bool ok;
        const char* message;  // null: none expected
    };
}

TEST_F(TextureTest, CreationChecksTable)
{
    StartDevice();
    // Denies sampling for this one format, which makes the RHalf row fail for lack of device
    // support although the format value itself is valid.
    GetGraphicsCaps().formatUsageDenied[GetGraphicsFormat(kTexFormatRHalf, kTexColorSpaceLinear)] = 1u << kFormatUsageSample;
    // The rows sit close to the limits. A width of 16384 passes and 16385 fails; a 4 by 4 texture
    // has the levels 4, 2 and 1, so 3 mips pass and 4 fail. The float rows need 16384 * 16384 * 16
    // = 2^32 bytes, which would be 0 in 32-bit arithmetic and so look like a tiny allocation.
    const CreationCase cases[] = {
        {16385, 4, kTexFormatRGBA32, 0, 1, false, "Texture has out of range width / height"},
        {-1, 4, kTexFormatRGBA32, 0, 1, false, "Texture has out of range width / height"},
        {4, 4, TextureFormat(0), 0, 1, false, "Invalid texture format (0) for Texture2D"},
        {4, 4, TextureFormat(35), 0, 1, false, "Invalid texture format (35) for Texture2D"},
        {4, 4, kTexFormatRHalf, 0, 1, false, "TextureFormat 15 is not supported on this platform"},
        {4, 4, kTexFormatRGBA32, kTextureCreationMipChain, 4, false, "Invalid mip count (4) for 4 by 4 Texture2D."},
        // 4 GiB of float pixels: refused, never created over a wrapped size.
        {16384, 16384, kTexFormatRGBAFloat, 0, 1, false, "too large"},
        {16384, 16384, kTexFormatRGBAFloat, kTextureCreationMipChain, 0, false, "too large"},
        {16384, 4, kTexFormatRGBA32, 0, 1, true, nullptr},
        {4, 4, kTexFormatRGBA32, kTextureCreationMipChain, 3, true, nullptr},
    };
    for (const CreationCase& c : cases)
    {
        Texture2D* texture = NewTexture();
        // A new capture for each row, so a message logged by an earlier row cannot satisfy this
        // one.
        ScopedLogCapture log;
        EXPECT_EQ(c.ok, texture->InitTexture(c.width, c.height, c.format, c.flags, 1, c.mipCount)) << c.width << "x" << c.height << " " << c.format;
        if (c.message != nullptr)
        {
            // A refused creation has to log exactly one line and leave no pixel data behind; a
            // second line would mean that work went on after the first failed check.
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size()) << "one error line";
            EXPECT_EQ(nullptr, texture->GetPixelDataForTests());
        }
        else
            ASSERT_NE(nullptr, texture->GetPixelDataForTests());
        DestroySingleObject(texture);
    }
}

// Walks the whole mip chain of a texture whose sides are not powers of two. The requested mip
// count of 0 together with the mip chain flag yields the full chain, here 7 levels, because the
// longer side 100 needs six halvings to reach 1.
TEST_F(TextureTest, FullChainOnAFullNpotDevice)
{
    StartDevice(2);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreationMipChain, 1, 0));
    EXPECT_EQ(7, texture->GetMipmapCount());
    // Each level's side is the previous one halved, rounded down, and
    // starts where the previous one ends.
    const int32_t sides[7][2] = {{100, 60}, {50, 30}, {25, 15}, {12, 7}, {6, 3}, {3, 1}, {1, 1}};
    // Level 0 is the origin for the offsets below, which makes the check independent of where the
    // block was allocated.
    ImageReference base;
    ASSERT_TRUE(texture->GetWriteImageReference(&base, 0, 0));
    ptrdiff_t expectedOffset = 0;
    for (int mip = 0; mip < 7; ++mip)
    {
        ImageReference level;
        ASSERT_TRUE(texture->GetWriteImageReference(&level, 0, mip)) << mip;
        EXPECT_EQ(sides[mip][0], level.GetWidth()) << mip;
        EXPECT_EQ(sides[mip][1], level.GetHeight()) << mip;
        EXPECT_EQ(expectedOffset, level.GetImageData() - base.GetImageData()) << mip;
        // Four bytes per pixel and no padding between rows or levels. The levels start at 0,
        // 24000, 30000, 31500, 31836, 31908 and 31920.
        expectedOffset += ptrdiff_t(sides[mip][0]) * sides[mip][1] * 4;
    }
    // The sum over the chain: (6000 + 1500 + 375 + 84 + 18 + 3 + 1) * 4 = 31924.
    EXPECT_EQ(31924u, texture->GetRawTextureData().size());
    DestroySingleObject(texture);
}

// Pixel data is shared by reference, and a write has to copy it first while someone else holds a
// reference. The unshare counter makes that copy visible.
TEST_F(TextureTest, CopyOnWriteCopiesOnlyWhileTheDeviceHoldsThePixels)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32));
    std::vector<uint8_t> frame(8 * 8 * 4, 0x11);
    // The usual frame loop of load and apply. The count stays 0 only if no reference from an
    // earlier Apply is still held at the next load.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(texture->LoadRawTextureData(frame.data(), frame.size()));
        texture->Apply(false, false);
    }
    EXPECT_EQ(0u, texture->GetUnshareCopyCount());

    // Takes a second reference, as a pending device upload would. The next write must therefore go
    // to a new block, leaving 0x11 in the held one and 0x22 in the texture's own. The reference
    // has to be given back with Release.
    SharedTextureData* held = texture->AcquireSharedTextureData();
    frame.assign(frame.size(), 0x22);
    ASSERT_TRUE(texture->LoadRawTextureData(frame.data(), frame.size()));
    EXPECT_EQ(1u, texture->GetUnshareCopyCount());
    EXPECT_EQ(0x11, held->GetData()[0]) << "the held pixels are not written";
    EXPECT_EQ(0x22, texture->GetPixelDataForTests()->GetData()[0]);
    held->Release();
    DestroySingleObject(texture);
}

TEST_F(TextureTest, PixelsRoundTripAndRefusals)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationMipChain));
    const ColorRGBAf red(1, 0, 0, 1);
    std::vector<ColorRGBAf> block(4, red);
    texture->SetPixels(1, 1, 2, 2, 4, block.data(), 0);
    ColorRGBA32 out[4];
    ASSERT_TRUE(texture->GetPixels(1, 1, 2, 2, 0, out));
    // The last of the four pixels read is texel (2, 2), the far corner of the written block, so a
    // wrong row step in either direction of the trip would show here.
    EXPECT_EQ(255, out[3].r);
    EXPECT_EQ(0, out[3].g);

    ScopedLogCapture log;
    // Level 5 does not exist: a 4 by 4 texture has levels 0 to 2.
    texture->SetPixels(0, 0, 1, 1, 1, block.data(), 5);
    EXPECT_TRUE(log.Contains("Invalid mip level"));
    std::vector<ColorRGBA32> colors(15);
    // Kept to prove that the refused call below wrote nothing. It passes 15 colours where level 0
    // needs 16, and a partial copy would be as wrong as an overrun.
    const uint8_t before = texture->GetPixelDataForTests()->GetData()[0];
    texture->SetPixels32(0, colors.data(), 15);
    EXPECT_TRUE(log.Contains("SetPixels32 called with invalid number of pixels in the array"));
    EXPECT_EQ(before, texture->GetPixelDataForTests()->GetData()[0]);
    DestroySingleObject(texture);
}

TEST_F(TextureTest, RawDataCopiesExactlyTheImageSize)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32));
    // The image needs 2 * 2 * 4 = 16 bytes. A longer source is accepted and its last 4 bytes are
    // ignored, while 15 bytes are refused because the copy would read past the source.
    std::vector<uint8_t> more(20, 0x5A);
    EXPECT_TRUE(texture->LoadRawTextureData(more.data(), more.size()));
    const dynamic_array<uint8_t> raw = texture->GetRawTextureData();
    EXPECT_EQ(16u, raw.size());
    EXPECT_FALSE(texture->LoadRawTextureData(more.data(), 15));
    DestroySingleObject(texture);

    // A texture that was never initialized has no pixels. Asking for them gives an empty array and
    // is not an error, so nothing may be logged.
    Texture2D* empty = NewTexture();
    ScopedLogCapture log;
    EXPECT_TRUE(empty->GetRawTextureData().empty());
    EXPECT_TRUE(log.GetLines().empty());
    DestroySingleObject(empty);
}

TEST_F(TextureTest, ReadPixelsClipsAndRefusesNegativeSizes)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(128, 64, kTexFormatRGBA32));
    // Starts the record afresh, so the counts below cover just the reads of this test.
    Recorder().ClearCalls();
    // The source rectangle starts at x = -10 and is 100 wide. The 10 columns left of the source
    // are cut off, which leaves 90 columns from x = 0, still written at destination x = 5.
    texture->ReadPixels(0, -10, 0, 100, 10, 5, 0, false, false);
    std::vector<RecordedGfxCall> reads = Recorder().GetCalls("ReadbackImage");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ("0,0,90,10,5,0", reads[0].arguments);
    // Past the texture's right edge: clipped to what fits.
    texture->ReadPixels(0, 0, 0, 200, 10, 100, 0, false, false);
    reads = Recorder().GetCalls("ReadbackImage");
    // The record keeps growing, so the second read is entry 1.
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ("0,0,28,10,100,0", reads[1].arguments);

    ScopedLogCapture log;
    // Unlike a rectangle that overlaps in part, a negative width or a destination starting at x =
    // 128, one past the last column, is refused. Neither may reach the device, so the count below
    // stays at 2.
    texture->ReadPixels(0, 0, 0, -1, 10, 0, 0, false, false);
    EXPECT_TRUE(log.Contains("Negative read pixels rectangle width"));
    texture->ReadPixels(0, 0, 0, 10, 10, 128, 0, false, false);
    EXPECT_TRUE(log.Contains("Trying to read pixels out of bounds"));
    EXPECT_EQ(2u, Recorder().GetCalls("ReadbackImage").size());
    DestroySingleObject(texture);
}

// Runs the generator on plain buffers, without a texture or device. Levels lie one behind the
// other in the buffer, and the caller must provide room for all of them.
TEST(TextureMipMaps, GoldensOfTheCpuGenerator)
{
    FloatToHalfConverter::InitializePrecomputeTables();
    // 4x4 RGBA32 in four uniform quadrants: level 1 is the quadrant colours,
    // level 2 their average.
    uint8_t chain[(16 + 4 + 1) * 4] = {};
    // Row y and column x choose the quadrant (y / 2) * 2 + x / 2, so texel (3, 1) takes colour 1.
    // Level 1 then begins at byte 16 * 4 = 64 and level 2 at byte 80.
    const uint8_t quad[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(chain + (y * 4 + x) * 4, quad[(y / 2) * 2 + x / 2], 4);
    CreateMipMap(chain, 4, 4, 1, 3, kFormatRGBA8_UNorm);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(0, std::memcmp(chain + 64 + q * 4, quad[q], 4)) << "quadrant " << q;
    const uint8_t* top = chain + 80;
    // Each colour channel is 255 in two quadrants and 0 in the other two, an average of 127.5. The
    // tolerance allows rounding either way; alpha is 255 throughout and must be exact.
    EXPECT_NEAR(127, top[0], 1);
    EXPECT_NEAR(127, top[1], 1);
    EXPECT_NEAR(127, top[2], 1);
    EXPECT_EQ(255, top[3]);

    // A 4x4x3 R8 volume: level 1 is 2x2x1, the truncated average of the
    // downscaled slices 0 and 1; slice 2 is ignored.
    uint8_t volume[48 + 4] = {};
    std::memset(volume, 10, 16);
    std::memset(volume + 16, 21, 16);
    std::memset(volume + 32, 200, 16);
    CreateMipMap(volume, 4, 4, 3, 2, kFormatR8_UNorm);
    // (10 + 21) / 2 = 15.5 is cut to 15. Rounding up would give 16, and including slice 2 would
    // give a far larger value.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(15, volume[48 + i]);

    uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With a mip count of 1 there is nothing to build. Byte 4 is where a second level would start,
    // so it must keep its 5.
    CreateMipMap(untouched, 1, 1, 1, 1, kFormatRGBA8_UNorm);
    EXPECT_EQ(5, untouched[4]);
    ScopedLogCapture log;
    CreateMipMap(untouched, 0, 4, 1, 2, kFormatRGBA8_UNorm);
    EXPECT_TRUE(log.Contains("Invalid width (0) or height (4) used for creating mipmaps."));
}

TEST_F(TextureTest, SerializedVersionTwoReadsBack)
{
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 2, kTexFormatRGBA32, kTextureCreationMipChain));
    // 4 by 2, 2 by 1 and 1 by 1 make 11 texels, or 44 bytes. Each byte holds its own index, so any
    // shift or swap on the way changes the comparison.
    std::vector<uint8_t> bytes(texture->GetPixelDataForTests()->GetImageSize());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    ASSERT_TRUE(texture->LoadRawTextureData(bytes.data(), bytes.size()));
    StreamedBinaryWrite writer;
    texture->VirtualRedirectTransfer(writer);
    DestroySingleObject(texture);

    Texture2D* read = NewTexture();
    // The reader works on the writer's buffer, which therefore has to outlive it.
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    read->VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(4, read->GetDataWidth());
    EXPECT_EQ(2, read->GetDataHeight());
    EXPECT_EQ(3, read->GetMipmapCount());
    const dynamic_array<uint8_t> raw = read->GetRawTextureData();
    ASSERT_EQ(bytes.size(), raw.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), raw.data(), bytes.size()));
    DestroySingleObject(read);
}

// The old layout has a flag where the current one has a level count, so the count must be worked
// out from the size: 256, 128, 64, 32, 16, 8, 4, 2, 1 are 9 levels. The type tree built from the
// form tells the reader which fields the old data holds.
TEST_F(TextureTest, SerializedVersionOneMipFlagGivesTheFullChain)
{
    texforms::Texture2DForm<1> form;
    form.width = 256;
    form.height = 128;
    form.format = 4;
    form.mipMap = true;
    // Must be the size of the full chain, since the reader compares the stored size with the one
    // that follows from the description.
    form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(256, 128, kTexFormatRGBA32, 9));
    form.imageCount = 1;
    form.bytes.assign(size_t(form.completeImageSize), 0x42);
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    TypeTree tree = MakeTypeTree<texforms::Texture2DForm<1>>();
    Texture2D* texture = NewTexture();
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    texture->VirtualRedirectTransfer(reader);
    EXPECT_EQ(9, texture->GetMipmapCount());
    ASSERT_NE(nullptr, texture->GetPixelDataForTests());
    EXPECT_EQ(0x42, texture->GetPixelDataForTests()->GetData()[100]);
    DestroySingleObject(texture);
}

TEST_F(TextureTest, MalformedAssetsAreRefusedWithAMessage)
{
    // 340 bytes: 64 + 16 + 4 + 1 texels of 4 bytes.
    const int32_t good = int32_t(CalculateImageSizeWithMipCount(8, 8, kTexFormatRGBA32, 4));
    struct Damage
    {
        const char* what;
        void (*apply)(texforms::Texture2DForm<2>&);
    };
    // Each entry spoils a valid form in one respect. A width of 16 with 4 levels would need 680
    // bytes and not 340, 9 levels are more than the 4 an 8 by 8 image has, and a resource of 3
    // bytes cannot hold the image. The last entry gives the pixels two sources at once.
    const Damage damages[] = {
        {"width", [](texforms::Texture2DForm<2>& f) { f.width = 16; }},
        {"negative width", [](texforms::Texture2DForm<2>& f) { f.width = -8; }},
        {"huge width", [](texforms::Texture2DForm<2>& f) { f.width = 1 << 20; }},
        {"format", [](texforms::Texture2DForm<2>& f) { f.format = 37; }},
        {"mips", [](texforms::Texture2DForm<2>& f) { f.mipCount = 9; }},
        {"image size", [](texforms::Texture2DForm<2>& f) { f.completeImageSize -= 4; }},
        {"image count", [](texforms::Texture2DForm<2>& f) { f.imageCount = 2; }},
        {"zero image count", [](texforms::Texture2DForm<2>& f) { f.imageCount = 0; }},
        {"short data", [](texforms::Texture2DForm<2>& f) { f.bytes.resize(f.bytes.size() - 4); }},
        {"format changes size", [](texforms::Texture2DForm<2>& f) { f.format = 20; }},
        // A description without bytes may not make the reader allocate them.
        {"no bytes anywhere", [](texforms::Texture2DForm<2>& f) { f.bytes.clear(); }},
        {"resource size", [](texforms::Texture2DForm<2>& f) { f.bytes.clear(); f.streamData.path = "a.resS"; f.streamData.size = 3; }},
        {"inline and resource", [](texforms::Texture2DForm<2>& f) { f.streamData.path = "a.resS"; }},
    };
    for (const Damage& damage : damages)
    {
        // Rebuilt for every entry, so damages do not add up.
        texforms::Texture2DForm<2> form = texforms::MakeRGBA32(8, 8, 4, good);
        damage.apply(form);
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        Texture2D* texture = NewTexture();
        ScopedLogCapture log;
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        texture->VirtualRedirectTransfer(reader);
        EXPECT_TRUE(log.Contains("has inconsistent serialized data")) << damage.what;
        // A refused asset must leave an empty texture: a width kept without pixels would mislead
        // later code that sizes its access by it.
        EXPECT_EQ(nullptr, texture->GetPixelDataForTests()) << damage.what;
        EXPECT_EQ(0, texture->GetDataWidth()) << damage.what;
        DestroySingleObject(texture);
    }
    // The undamaged form loads.
    texforms::Texture2DForm<2> form = texforms::MakeRGBA32(8, 8, 4, good);
    // The control case: without it, a reader that refused everything would pass the loop above.
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    Texture2D* texture = NewTexture();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    texture->VirtualRedirectTransfer(reader);
    ASSERT_NE(nullptr, texture->GetPixelDataForTests());
    EXPECT_EQ(form.bytes[33], texture->GetPixelDataForTests()->GetData()[33]);
    DestroySingleObject(texture);

    // Pixels left in a resource file: described, but no bytes are made up.
    texforms::Texture2DForm<2> streamed = texforms::MakeRGBA32(8, 8, 4, good);
    streamed.bytes.clear();
    streamed.streamData.path = "a.resS";
    // The resource size has to equal the complete image size, or this would be the refused case
    // from the table.
    streamed.streamData.size = uint32_t(good);
    const dynamic_array<uint8_t> streamedBytes = WriteForm(streamed);
    Texture2D* fromFile = NewTexture();
    StreamedBinaryRead streamedReader(streamedBytes.data(), streamedBytes.size());
    fromFile->VirtualRedirectTransfer(streamedReader);
    // The data object exists and carries the dimensions, while its byte pointer is null. Code that
    // uses such a texture has to test both.
    ASSERT_NE(nullptr, fromFile->GetPixelDataForTests());
    EXPECT_EQ(nullptr, fromFile->GetPixelDataForTests()->GetData());
    EXPECT_EQ(8, fromFile->GetDataWidth());
    DestroySingleObject(fromFile);
}
} // namespace Texture2DTestsFile
