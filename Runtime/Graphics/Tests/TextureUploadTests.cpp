/*
 * Runs textures through creation, pixel loading and upload, then checks what the device was
 * actually sent. A test starts a device, takes a texture from the fixture, fills it if its bytes
 * matter, and calls Apply or a direct upload. The Recorder lists uploads by texture handle, so the
 * main and the unscaled GPU texture are checked separately. Log captures open shortly before the
 * calls expected to complain, and a refusal is proved by an upload count that has not moved. The
 * crunch tests share a decoder slot and a version variable, which a scope object puts back.
 */
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Platform/Crunch/CrunchDecoder.h"
#include "Runtime/Graphics/TextureUpload.h"

#include <algorithm>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace TextureUploadTestsFile
{

// The mip chain makes 100x60 go to the next powers of two, 128x64, on both handles: the main
// texture holds the image scaled to that size, the unscaled one holds it padded. The texel size
// still follows the data, 1/100 by 1/60.
TEST_F(TextureTest, RestrictedNpotWithMipsUploadsScaledAndPaddedTextures)
{
    StartDevice(1);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32, kTextureCreationMipChain, 1, 0));
    texture->Apply(false, false);
    const std::vector<RecordedTextureUpload> main = Recorder().GetTextureUploads(texture->GetTextureID());
    const std::vector<RecordedTextureUpload> unscaled = Recorder().GetTextureUploads(texture->GetUnscaledHandleForTests());
    ASSERT_EQ(1u, main.size());
    ASSERT_EQ(1u, unscaled.size());
    EXPECT_EQ(128, main[0].width);
    EXPECT_EQ(64, main[0].height);
    EXPECT_EQ(128, unscaled[0].width);
    EXPECT_EQ(64, unscaled[0].height);
    float x = 0, y = 0;
    texture->GetNpotTexelSize(x, y);
    EXPECT_FLOAT_EQ(1.0f / 100, x);
    EXPECT_FLOAT_EQ(1.0f / 60, y);
    EXPECT_TRUE(texture->HasUnscaledTexture());

    // What shaders bind: the scaled texture at its GPU size, or the unscaled
    // one at the data size; decode values from the usage mode and colour space.
    Texture::SetActiveColorSpace(kLinearColorSpace);
    // This setter only stores the field. The stored space counts here because the active colour
    // space was made linear just before; in a gamma project GetActiveTextureColorSpace would
    // report linear, and the decode values would be computed from that.
    texture->SetStoredColorSpaceNoDirtyNoApply(kTexColorSpaceSRGB);
    texture->SetUsageMode(TextureUsageMode(2));
    TextureRef ref;
    ref.Init(texture, true);
    EXPECT_EQ(texture->GetTextureID(), ref.texture);
    EXPECT_EQ(128.0f, ref.width);
    EXPECT_FLOAT_EQ(34.493244f, ref.decode[0]);
    // The width is the 100 texels of data although the GPU texture behind this handle is 128 wide,
    // because the unscaled branch reads GetDataWidth.
    ref.Init(texture, false);
    EXPECT_EQ(texture->GetUnscaledHandleForTests(), ref.texture);
    EXPECT_EQ(100.0f, ref.width);
    // The same ref is reused on purpose: Init resets every field before it looks at the source, so
    // the handle from the previous call must be gone.
    ref.Init(nullptr, true);
    EXPECT_FALSE(ref.texture.IsValid());
    DestroySingleObject(texture);
}

// The counterpart of the test above: with a single level the same 100x60 image needs neither
// scaling nor padding, so one upload arrives and the unscaled handle receives none.
TEST_F(TextureTest, RestrictedNpotWithoutMipsUploadsOneTextureOfTheDataSize)
{
    StartDevice(1);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32));
    std::vector<uint8_t> frame(100 * 60 * 4);
    // The value wraps at 256, and since 13 is odd it runs through all 256 byte values before
    // repeating, so shifted or swapped bytes show up in the comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 13);
    ASSERT_TRUE(texture->LoadRawTextureData(frame.data(), frame.size()));
    texture->Apply(false, false);
    const std::vector<RecordedTextureUpload> main = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, main.size());
    EXPECT_EQ(100, main[0].width);
    EXPECT_EQ(60, main[0].height);
    EXPECT_EQ(frame, main[0].bytes) << "the device saw the loaded bytes";
    EXPECT_TRUE(Recorder().GetTextureUploads(texture->GetUnscaledHandleForTests()).empty());
    const std::vector<RecordedGfxCall> samplers = Recorder().GetCalls("SetTextureSamplingParams");
    ASSERT_FALSE(samplers.empty());
    // The last call is checked because it holds the parameters in force at the end. The commas on
    // both sides make the search match whole arguments, so an 11 cannot pass for a 1.
    EXPECT_NE(std::string::npos, samplers.back().arguments.find(",1,1,1,")) << samplers.back().arguments;
    DestroySingleObject(texture);
}

// Each limit step drops one top level and halves the size, but never below 8 pixels. 256 with
// limit 2 gives 256 >> 2 = 64 and 9 - 2 = 7 levels. 16 with limit 5 stops after one step, at 8
// with 4 levels, and 8 loses nothing. A texture that ignores the limit keeps all 9 levels.
TEST_F(TextureTest, MasterTextureLimitSkipsTopMipsDownToEightPixels)
{
    StartDevice();
    struct Case
    {
        int size, mips, limit;
        bool ignore;
        int expectSize, expectMips;
    };
    const Case cases[] = {
        {256, 9, 2, false, 64, 7},
        {256, 9, 2, true, 256, 9},
        {16, 5, 5, false, 8, 4},
        {8, 4, 5, false, 8, 4},
    };
    for (const Case& c : cases)
    {
        // Stored without a reload, so it acts on the texture uploaded below. Both the limit and
        // the ignore flag have to be set before Apply, since the levels to skip are settled by the
        // upload.
        Texture::SetMasterTextureLimit(c.limit, false);
        Texture2D* texture = NewTexture();
        ASSERT_TRUE(texture->InitTexture(c.size, c.size, kTexFormatRGBA32, kTextureCreationMipChain, 1, c.mips));
        texture->SetIgnoreMasterTextureLimit(c.ignore);
        texture->Apply(false, false);
        const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
        ASSERT_EQ(1u, uploads.size());
        EXPECT_EQ(c.expectSize, uploads[0].width) << c.size << " limit " << c.limit;
        EXPECT_EQ(c.expectMips, uploads[0].mipCount) << c.size << " limit " << c.limit;
        DestroySingleObject(texture);
    }
}

// A 16x16 image on a device limited to 4 is neither cut down nor dropped: one texel of four bytes
// is uploaded under the texture's own handle, so whatever binds that handle still finds a texture.
TEST_F(TextureTest, TooLargeForTheDeviceBecomesTheDummyTexture)
{
    StartDevice(2, 4);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32));
    texture->Apply(false, false);
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(1, uploads[0].width);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x80, 0x80, 0xFF}), uploads[0].bytes);
    DestroySingleObject(texture);
}

// Once Apply has dropped the CPU pixels, the GPU texture is the only copy left. A plain unload
// therefore leaves it alone, as nothing could upload it again, and only the forced unload removes
// it. Reading the pixels back then gives an empty result and a log message.
TEST_F(TextureTest, NoLongerReadableKeepsTheGpuTextureUntilForced)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationMipChain));
    texture->Apply(false, true);
    EXPECT_EQ(nullptr, texture->GetPixelDataForTests());
    EXPECT_FALSE(texture->CanReuploadDataToGfxDevice());
    texture->UnloadFromGfxDevice(false);
    EXPECT_TRUE(Recorder().HasTexture(texture->GetTextureID()));
    texture->UnloadFromGfxDevice(true);
    EXPECT_FALSE(Recorder().HasTexture(texture->GetTextureID()));
    ScopedLogCapture log;
    EXPECT_TRUE(texture->GetRawTextureData().empty());
    EXPECT_TRUE(log.Contains("Texture needs to be marked as Read/Write"));
    DestroySingleObject(texture);
}

TEST_F(TextureTest, ImageUploadRefusesAnotherSize)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNoCpuPixels));
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // The third argument is the byte length of a row: 8 texels of 4 bytes make 32 here, and 4
    // texels make 16 for the matching image below, which reads just the first 64 bytes of the same
    // buffer.
    ImageReference wrong(8, 8, 32, kTexFormatRGBA32, pixels.data());
    EXPECT_FALSE(texture->UploadImageToGfxDevice(wrong, 0));
    ImageReference right(4, 4, 16, kTexFormatRGBA32, pixels.data());
    EXPECT_TRUE(texture->UploadImageToGfxDevice(right, 0));
    EXPECT_TRUE(texture->UploadImageToGfxDevice(right, 0));
    // One call of each kind: the first accepted image creates the storage, the second updates it.
    // A third call here would mean that the 8x8 image had been sent.
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTexture2D"));
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTextureSubData2D"));
    DestroySingleObject(texture);
}

// The per-frame upload without a CPU copy: the caller's bytes reach the
// device as they are (the first frame makes the storage, later frames
// update it), nothing is kept, and what the texture cannot take directly
// is refused before anything is uploaded.
TEST_F(TextureTest, DirectUploadSendsTheCallersBytesAndKeepsNoCopy)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 2, kTexFormatBGRA32, kTextureCreationNoCpuPixels, 1, 1));
    std::vector<uint8_t> frame(4 * 2 * 4 + 3); // extra bytes are ignored
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(texture->UploadRawTextureDataToGpu(frame.data(), frame.size()));
    // Every byte changes between the two uploads, so the comparison below can only succeed if the
    // second call sent the new contents and not something kept from the first.
    for (uint8_t& b : frame)
        b = uint8_t(b ^ 0x5A);
    ASSERT_TRUE(texture->UploadRawTextureDataToGpu(frame.data(), 4 * 2 * 4));
    EXPECT_FALSE(texture->HasCpuPixels());

    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTexture2D"));
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTextureSubData2D"));
    EXPECT_EQ(int32_t(GetGraphicsFormat(kTexFormatBGRA32, texture->GetActiveTextureColorSpace())), uploads[1].format);
    EXPECT_EQ(4, uploads[1].width);
    EXPECT_EQ(2, uploads[1].height);
    // The three-iterator std::equal does not know where the recorded bytes end, so the size has to
    // be asserted before 32 of them are compared.
    ASSERT_GE(uploads[1].bytes.size(), size_t(32));
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 32, uploads[1].bytes.begin()));

    ScopedLogCapture log;
    // A 4x2 image of 4-byte texels needs 32 bytes, so 31 is refused for being one short, and the
    // null pointer is refused although the size given with it would be enough.
    EXPECT_FALSE(texture->UploadRawTextureDataToGpu(frame.data(), 4 * 2 * 4 - 1));
    EXPECT_FALSE(texture->UploadRawTextureDataToGpu(nullptr, 64));
    EXPECT_EQ(2u, Recorder().GetTextureUploads(texture->GetTextureID()).size());
    EXPECT_TRUE(log.Contains("bytes for an image of 32"));

    // A texture with CPU pixels or a mip chain goes through LoadRawTextureData + Apply.
    Texture2D* readable = NewTexture();
    ASSERT_TRUE(readable->InitTexture(4, 2, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
    EXPECT_FALSE(readable->UploadRawTextureDataToGpu(frame.data(), frame.size()));
    Texture2D* mipped = NewTexture();
    ASSERT_TRUE(mipped->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNoCpuPixels | kTextureCreationMipChain, 1, 0));
    EXPECT_FALSE(mipped->UploadRawTextureDataToGpu(frame.data(), 256));
    EXPECT_TRUE(log.Contains("a direct upload needs an uncompressed texture of one level without CPU pixels"));
    EXPECT_TRUE(Recorder().GetTextureUploads(readable->GetTextureID()).empty());
    EXPECT_TRUE(Recorder().GetTextureUploads(mipped->GetTextureID()).empty());

    // Made no longer readable while its CPU copy is still there: the copy
    // is refreshed and uploaded, then dropped; later frames go direct.
    readable->MarkNoLongerReadable();
    ASSERT_TRUE(readable->UploadRawTextureDataToGpu(frame.data(), 32));
    EXPECT_FALSE(readable->HasCpuPixels());
    ASSERT_TRUE(readable->UploadRawTextureDataToGpu(frame.data(), 32));
    // The refused call on this texture sent nothing, so the list holds just the two accepted ones:
    // the refreshed copy first, which makes the storage, then the direct frame, which updates it.
    const std::vector<RecordedTextureUpload> refreshed = Recorder().GetTextureUploads(readable->GetTextureID());
    ASSERT_EQ(2u, refreshed.size());
    EXPECT_EQ("UploadTextureSubData2D", refreshed[1].operation);
    ASSERT_GE(refreshed[0].bytes.size(), size_t(32));
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 32, refreshed[0].bytes.begin()));
    DestroySingleObject(mipped);
    DestroySingleObject(readable);
    DestroySingleObject(texture);
}

// A part of the image once the device holds it: on a device that takes
// no rectangle out of the image's rows, a rectangle goes as its rows whole
// (the texels beside it are this image's too), and the upload says so; a
// rectangle outside the image is refused before anything is sent.
TEST_F(TextureTest, DirectRectUploadSendsItsRowsWhereTheDeviceTakesNoRectangle)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatBGRA32, kTextureCreationNoCpuPixels, 1, 1));
    std::vector<uint8_t> frame(4 * 4 * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(texture->UploadRawTextureDataToGpu(frame.data(), frame.size()));
    // The rectangle starts at column 1, row 1 and is 2 by 2. It comes out as x 0, width 4, with y
    // 1 and height 2 unchanged, and the kRows result tells the caller that more than the rectangle
    // was sent.
    ASSERT_EQ(TextureUploadSent::kRows, texture->UploadRawTextureRectToGpu(frame.data(), frame.size(), 1, 1, 2, 2));
    std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(2u, uploads.size());
    EXPECT_EQ("UploadTextureSubData2D", uploads[1].operation);
    EXPECT_EQ(0, uploads[1].x);
    EXPECT_EQ(1, uploads[1].y);
    EXPECT_EQ(4, uploads[1].width);
    EXPECT_EQ(2, uploads[1].height);
    ASSERT_GE(uploads[1].bytes.size(), size_t(32));
    // A row is 4 texels of 4 bytes, 16 bytes in all, so rows 1 and 2 are bytes 16 up to 48 of the
    // frame.
    EXPECT_TRUE(std::equal(frame.begin() + 16, frame.begin() + 48, uploads[1].bytes.begin()));

    ScopedLogCapture log;
    // One rectangle for each way out of a 4x4 image: columns 3 + 2 = 5 pass the right edge, column
    // -1 lies before the left one, and rows 3 + 2 = 5 pass the last row. The end must be checked
    // as well as the start, since column 3 and row 3 are valid by themselves.
    EXPECT_EQ(TextureUploadSent::kNothing, texture->UploadRawTextureRectToGpu(frame.data(), frame.size(), 3, 0, 2, 1));
    EXPECT_EQ(TextureUploadSent::kNothing, texture->UploadRawTextureRectToGpu(frame.data(), frame.size(), -1, 0, 1, 1));
    EXPECT_EQ(TextureUploadSent::kNothing, texture->UploadRawTextureRectToGpu(frame.data(), frame.size(), 0, 3, 1, 2));
    EXPECT_TRUE(log.Contains("columns 3 to 5 are not the image's 4"));
    EXPECT_EQ(2u, Recorder().GetTextureUploads(texture->GetTextureID()).size());
    DestroySingleObject(texture);
}

// Loading accepts the container without decoding it, so the missing decoder shows only in Apply.
// That logs both the failed query and the failed decompression, and leaves the device without an
// upload.
TEST_F(TextureTest, CrunchWithoutADecoderUploadsNothing)
{
    StartDevice();
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatDXT1Crunched));
    const uint8_t container[16] = {'c', 'r', 'n'};
    ASSERT_TRUE(texture->LoadRawTextureData(container, sizeof(container)));
    ScopedLogCapture log;
    texture->Apply(false, false);
    EXPECT_TRUE(log.Contains("Failed getting crunch texture info."));
    EXPECT_TRUE(log.Contains("Failed to decompress Crunch texture data (size 8x8 format 28 mips 1)"));
    EXPECT_EQ(0u, Recorder().CountCalls("UploadTexture2D"));
    DestroySingleObject(texture);
}

namespace
{
    // A stand-in decoder: every level of every face becomes bytes of value
    // level + 1; the version word is what the test sets.
    uint32_t g_FakeVersion = 1;
    // Only its address matters: it gives FakeBegin a non-null context to return, and none of the
    // fake functions reads it.
    int g_FakeContext = 0;
    crunch::Context FakeBegin(const void*, size_t) { return &g_FakeContext; }
    // Describes the same 8x8 DXT1 image with one level whatever the container holds, so a texture
    // tested with this decoder has to be created with that size.
    bool FakeInfo(crunch::Context, crunch::TextureInfo& info)
    {
        info.width = info.height = 8;
        info.levels = 1;
        info.faces = 1;
        info.format = crunch::kFormatDXT1;
        info.bytesPerBlock = 8;
        info.userData[0] = g_FakeVersion;
        return true;
    }
    // Fills each face buffer over its whole size and ignores the row pitch, which is enough
    // because all bytes of a level are equal.
    bool FakeUnpack(crunch::Context, void** faces, uint32_t faceCount, uint32_t faceSize, uint32_t, uint32_t level)
    {
        for (uint32_t i = 0; i < faceCount; ++i)
            std::memset(faces[i], int(level + 1), faceSize);
        return true;
    }
    bool FakeEnd(crunch::Context) { return true; }
    const crunch::Decoder kFakeDecoder = { &FakeBegin, &FakeInfo, &FakeUnpack, &FakeEnd };

    // Installs the fake decoder and keeps the one SetCrunchDecoder returns, to put it back at the
    // end of the scope. The version is reset too, so a test that lowers it, or leaves early on a
    // failed ASSERT, does not affect the next one.
    struct ScopedFakeCrunch
    {
        ScopedFakeCrunch() : previous(crunch::SetCrunchDecoder(&kFakeDecoder)) {}
        ~ScopedFakeCrunch() { crunch::SetCrunchDecoder(previous); g_FakeVersion = 1; }
        const crunch::Decoder* previous;
    };
}

TEST_F(TextureTest, CrunchContainersAreDecodedBeforeUpload)
{
    StartDevice();
    ScopedFakeCrunch fake;
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatDXT1Crunched));
    const uint8_t container[16] = {'c', 'r', 'n'};
    ASSERT_TRUE(texture->LoadRawTextureData(container, sizeof(container)));
    texture->Apply(false, false);
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    // The device gets plain DXT1, not the crunched format the texture was created with.
    EXPECT_EQ(int32_t(GetGraphicsFormat(kTexFormatDXT1, kTexColorSpaceLinear)), uploads[0].format);
    // 8x8 texels are 2x2 blocks of 8 bytes, 32 bytes in all, each holding level 0 + 1 = 1 from the
    // fake decoder.
    EXPECT_EQ(std::vector<uint8_t>(32, 1), uploads[0].bytes);
    // A temporary buffer: the device may not keep a pointer to it.
    const std::vector<RecordedGfxCall> calls = Recorder().GetCalls("UploadTexture2D");
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].arguments.find(",6,0")) << calls[0].arguments;

    // The texture still has its container, so a second Apply decodes again and now meets version
    // 0. It is refused, and the upload count stays at the one from before.
    g_FakeVersion = 0;
    ScopedLogCapture log;
    texture->Apply(false, false);
    EXPECT_TRUE(log.Contains("encoded with an older version of Crunch"));
    EXPECT_EQ(1u, Recorder().GetTextureUploads(texture->GetTextureID()).size());
    DestroySingleObject(texture);
}

// 30 is not a multiple of the 4-texel block, so the blocks go unchanged into an unscaled texture
// padded to 32, while the main texture keeps 30 and becomes RGBA32.
TEST_F(TextureTest, BlockTextureOffTheBlockGridGetsAPaddedUnscaledTexture)
{
    StartDevice(2);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(30, 30, kTexFormatDXT1));
    // 30 texels need 8 blocks a side once rounded up, and 8 * 8 blocks of 8 bytes make 512.
    std::vector<uint8_t> blocks(512);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i * 3);
    ASSERT_TRUE(texture->LoadRawTextureData(blocks.data(), blocks.size()));
    ScopedLogCapture log;  // no CPU decoder for DXT1 here
    texture->Apply(false, false);
    const std::vector<RecordedTextureUpload> main = Recorder().GetTextureUploads(texture->GetTextureID());
    const std::vector<RecordedTextureUpload> unscaled = Recorder().GetTextureUploads(texture->GetUnscaledHandleForTests());
    ASSERT_EQ(1u, main.size());
    ASSERT_EQ(1u, unscaled.size());
    EXPECT_EQ(30, main[0].width);
    EXPECT_EQ(int32_t(GetGraphicsFormat(kTexFormatRGBA32, kTexColorSpaceLinear)), main[0].format);
    EXPECT_EQ(32, unscaled[0].width);
    EXPECT_EQ(int32_t(GetGraphicsFormat(kTexFormatDXT1, kTexColorSpaceLinear)), unscaled[0].format);
    EXPECT_EQ(blocks, unscaled[0].bytes) << "the blocks are copied as they are";
    DestroySingleObject(texture);
}
} // namespace TextureUploadTestsFile
