// Volume and 2D-array textures: creation limits (in 64 bits), mip counts,
// the single device upload and the CPU mip rebuild.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace Texture3DTestsFile
{

namespace
{
    // A row shared by the volume and the array tables, where depth means the number of slices for
    // an array. The message is matched as a substring.
    struct LimitCase
    {
        int width, height, depth;
        GraphicsFormat format;
        uint32_t flags;
        bool ok;
        const char* message;  // null: none expected
    };
}

TEST_F(TextureTest, Texture3DCreationLimits)
{
    // This device level allows sizes that are not powers of two only without mips: the 6 by 4 by 4
    // volume is refused in the first row with flag 1 and accepted in the last row with flag 0.
    StartDevice(1);
    // The 2048 cube needs 2^33 texels of 4 bytes, or 2^35 bytes, whose low 32 bits are all zero.
    // The next row, 2048 * 1024 * 256 * 4, is exactly 2^31 bytes and is refused too, so the 2 GB
    // limit itself is already too large.
    const LimitCase cases[] = {
        { 6, 4, 4, kFormatRGBA8_UNorm, 1, false, "NPOT Texture3D is not supported (6x4x4)" },
        { 4, 4, 4, GraphicsFormat(151), 0, false, "Invalid texture format (151) for Texture3D" },
        { 4, 4, 4, GraphicsFormat(-3), 0, false, "Invalid texture format (-3) for Texture3D" },
        { 4, 4, 4, kFormatRGBA_DXT5_UNorm, 0, false, "Texture3D does not support compressed formats (format 101)" },
        { 2049, 1, 1, kFormatRGBA8_UNorm, 0, false, "Texture3D has out of range width / height / depth (2049x1x1, max allowed 2048)" },
        { 4, -4, 4, kFormatRGBA8_UNorm, 0, false, "out of range width / height / depth (4x-4x4" },
        { 4, 4, 0, kFormatRGBA8_UNorm, 0, false, "out of range" },
        // 32 GB: refused by the 64-bit size, not wrapped into a small block.
        { 2048, 2048, 2048, kFormatRGBA8_UNorm, 0, false, "Texture3D (2048x2048x2048) is too large, currently up to 2GB is allowed" },
        { 2048, 1024, 256, kFormatRGBA8_UNorm, 0, false, "too large" },
        { 2048, 1, 1, kFormatRGBA8_UNorm, 0, true, nullptr },
        { 6, 4, 4, kFormatRGBA8_UNorm, 0, true, nullptr },
    };
    for (const LimitCase& c : cases)
    {
        Texture3D* texture = Object::Produce<Texture3D>();
        ScopedLogCapture log;
        EXPECT_EQ(c.ok, texture->InitTexture(c.width, c.height, c.depth, c.format, c.flags, 1)) << c.width << "x" << c.height << "x" << c.depth;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size());
            // No block may have been allocated for a refused size.
            EXPECT_EQ(nullptr, texture->GetImageData());
        }
        else
            EXPECT_NE(nullptr, texture->GetImageData());
        DestroySingleObject(texture);
    }
}

// The device is built by hand here because the expected messages quote its limits, 8192 for a side
// and 2048 for the slices. Changing an option means changing the rows that name it.
TEST_F(TextureTest, Texture2DArrayCreationLimits)
{
    RecordingGfxDeviceOptions options;
    options.caps.maxTextureSize = 8192;
    options.caps.maxTextureArraySlices = 2048;
    options.threadable = false;
    m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
    // Sizes one past a limit, zero and negative values each name the dimension at fault. Two float
    // slices come to 2^31 bytes and are refused, so the limit is exclusive; 2048 of them come to
    // 2^41, which would be 0 in 32 bits. The accepted row uses the maximum slice count at 256 *
    // 256 * 2048 = 128 MiB.
    const LimitCase cases[] = {
        { 4, 4, 4, kFormatNone, 0, false, "Invalid texture format (0) for Texture2DArray" },
        { 4, 4, 4, GraphicsFormat(200), 0, false, "Invalid texture format (200) for Texture2DArray" },
        { 0, 4, 4, kFormatRGBA8_UNorm, 0, false, "Texture2DArray has out of range width (got 0 max supported 8192)" },
        { 4, 8193, 4, kFormatRGBA8_UNorm, 0, false, "Texture2DArray has out of range height (got 8193 max supported 8192)" },
        { 256, 256, 2049, kFormatRGBA8_UNorm, 0, false, "Texture2DArray has out of range depth (got 2049 max supported 2048)" },
        { 4, 4, -1, kFormatRGBA8_UNorm, 0, false, "out of range depth (got -1" },
        // 8192 x 8192 x 16 bytes = 1 GiB a slice: two slices reach 2 GB.
        { 8192, 8192, 2, kFormatRGBA32_SFloat, 0, false, "Texture2DArray is too large; only support up to 2GB sizes" },
        { 8192, 8192, 2048, kFormatRGBA32_SFloat, 0, false, "too large" },
        { 256, 256, 2048, kFormatR8_UNorm, 0, true, nullptr },
    };
    for (const LimitCase& c : cases)
    {
        Texture2DArray* texture = Object::Produce<Texture2DArray>();
        ScopedLogCapture log;
        EXPECT_EQ(c.ok, texture->InitTexture(c.width, c.height, c.depth, c.format, c.flags, 1)) << c.width << "x" << c.height << "x" << c.depth;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size());
        }
        DestroySingleObject(texture);
    }
    // Switched off after the table, so that the rows above test the limits and not the missing
    // capability. The arguments below are within those limits, which leaves the capability as the
    // reason for the refusal.
    GetGraphicsCaps().has2DArrayTextures = false;
    Texture2DArray* texture = Object::Produce<Texture2DArray>();
    ScopedLogCapture log;
    EXPECT_FALSE(texture->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, 0, 1));
    EXPECT_TRUE(log.Contains("Texture2DArray is not supported on this platform/GPU"));
    DestroySingleObject(texture);
}

TEST_F(TextureTest, LayeredTextureMipCounts)
{
    StartDevice();
    struct Case
    {
        uint32_t flags;
        int requested, expected;
    };
    // The longest side is 16, so the full chain is 16, 8, 4, 2, 1, or 5 levels. With flag 1, a
    // request of 0, -1 or more than 5 gives the full chain and 3 is kept as asked. Without the
    // flag there is one level whatever is requested.
    const Case cases[] = { { 1, 0, 5 }, { 1, -1, 5 }, { 1, 99, 5 }, { 1, 3, 3 }, { 0, 0, 1 }, { 0, 3, 1 } };
    for (const Case& c : cases)
    {
        Texture3D* volume = Object::Produce<Texture3D>();
        ASSERT_TRUE(volume->InitTexture(16, 8, 4, kFormatRGBA8_UNorm, c.flags, c.requested));
        EXPECT_EQ(c.expected, volume->GetMipmapCount()) << c.flags << " " << c.requested;
        Texture2DArray* array = Object::Produce<Texture2DArray>();
        ASSERT_TRUE(array->InitTexture(16, 8, 4, kFormatRGBA8_UNorm, c.flags, c.requested));
        EXPECT_EQ(c.expected, array->GetMipmapCount()) << c.flags << " " << c.requested;
        // Slices are stored at equal distances with nothing extra after the last, which the slice
        // addressing in the array upload test relies on.
        EXPECT_EQ(array->GetSliceSize() * 4, array->GetDataSize());
        DestroySingleObject(volume);
        DestroySingleObject(array);
    }
}

// Arguments have to be checked before the old block is given up. Were it released first, a refused
// call would leave the texture without pixels or with a size that no longer fits them.
TEST_F(TextureTest, AFailedCreationKeepsThePreviousData)
{
    StartDevice();
    Texture3D* volume = Object::Produce<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, 0, 1));
    uint8_t* before = volume->GetImageData();
    ScopedLogCapture log;
    EXPECT_FALSE(volume->InitTexture(4096, 4, 4, kFormatRGBA8_UNorm, 0, 1));
    // The same pointer and the old width together show that neither the block nor its description
    // was replaced.
    EXPECT_EQ(before, volume->GetImageData());
    EXPECT_EQ(4, volume->GetDataWidth());
    DestroySingleObject(volume);
}

TEST_F(TextureTest, VolumeMipsAverageSlicePairsAndUploadInOneCall)
{
    StartDevice();
    Texture3D* volume = Object::Produce<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, kTextureCreationMipChain, 0));
    EXPECT_EQ(3, volume->GetMipmapCount());
    // Slice s of level 0 holds 10 + 20 s everywhere.
    for (int s = 0; s < 4; ++s)
        std::memset(volume->GetImageData() + s * 4 * 4 * 4, 10 + 20 * s, 4 * 4 * 4);
    // Set before the update, because the upload is the moment when a volume that is not readable
    // drops its CPU copy.
    volume->SetIsReadable(false);
    volume->UpdateImageData(true);
    // The contents are checked in the recorded upload, since the volume's own pixels are gone by
    // now.
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(volume->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("UploadTexture3D", uploads[0].operation);
    EXPECT_EQ(4, uploads[0].depth);
    EXPECT_EQ(3, uploads[0].mipCount);
    // Level 0 takes 4 * 4 * 4 texels of 4 bytes, 256 in all. Level 1 adds 32 and level 2 adds 4,
    // so the upload holds 292 bytes.
    const size_t level1 = 4 * 4 * 4 * 4;
    ASSERT_EQ(level1 + 2 * 2 * 2 * 4 + 4, uploads[0].bytes.size());
    // The slices hold 10, 30, 50 and 70. Level 1 has two slices, (10 + 30) / 2 = 20 at byte 256
    // and (50 + 70) / 2 = 60 at byte 272; level 2 is (20 + 60) / 2 = 40 at byte 288.
    EXPECT_EQ(20, uploads[0].bytes[level1]) << "slices 0 and 1 averaged";
    EXPECT_EQ(60, uploads[0].bytes[level1 + 2 * 2 * 4]) << "slices 2 and 3 averaged";
    EXPECT_EQ(40, uploads[0].bytes[level1 + 2 * 2 * 2 * 4]) << "the last level";
    EXPECT_TRUE(volume->IsUploadedToDevice());
    EXPECT_EQ(nullptr, volume->GetImageData()) << "non-readable: the CPU copy goes after upload";
    DestroySingleObject(volume);
    // The device texture must be deleted once, even though the CPU copy went long before.
    EXPECT_EQ(1u, Recorder().CountCalls("DeleteTexture"));
}

// In contrast to a volume, an array keeps a complete mip chain inside each slice, and slices are
// not mixed when mips are built.
TEST_F(TextureTest, ArraySlicesUploadTogetherAndRebuildTheirOwnMips)
{
    StartDevice();
    Texture2DArray* array = Object::Produce<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(2, 2, 3, kFormatRGBA8_UNorm, kTextureCreationMipChain, 0));
    // Level 0 of the three slices gets 30, 60 and 90. Each slice is uniform, so its own level 1
    // must repeat its value; averaging across slices would give 45 for the first pair.
    for (int s = 0; s < 3; ++s)
        std::memset(array->GetImageData() + s * array->GetSliceSize(), 30 * (s + 1), 2 * 2 * 4);
    array->UpdateImageData(true);
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(array->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("UploadTexture2DArray", uploads[0].operation);
    ASSERT_EQ(array->GetDataSize(), uploads[0].bytes.size());
    // Level 1 of a slice follows the 2 * 2 * 4 = 16 bytes of its level 0, so it lies at s * slice
    // size + 16.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(30 * (s + 1), uploads[0].bytes[size_t(s * array->GetSliceSize() + 2 * 2 * 4)]) << "slice " << s << " level 1";
    GetGraphicsCaps().has2DArrayTextures = false;
    // The capability is asked again at upload time, not just at creation. The record is
    // cumulative, so a count still at 1 means this call sent nothing.
    array->UploadTexture();
    EXPECT_EQ(1u, Recorder().GetTextureUploads(array->GetTextureID()).size()) << "no upload without device support";
    DestroySingleObject(array);
}
} // namespace Texture3DTestsFile
