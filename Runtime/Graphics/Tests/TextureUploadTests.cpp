#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/Graphics/TextureUpload.h"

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
    texture->SetStoredColorSpaceNoDirtyNoApply(kTexColorSpaceSRGB);
    texture->SetUsageMode(TextureUsageMode(2));
    TextureRef ref;
    ref.Init(texture, true);
    EXPECT_EQ(texture->GetTextureID(), ref.texture);
    EXPECT_EQ(128.0f, ref.width);
    EXPECT_FLOAT_EQ(34.493244f, ref.decode[0]);
    ref.Init(texture, false);
    EXPECT_EQ(texture->GetUnscaledHandleForTests(), ref.texture);
    EXPECT_EQ(100.0f, ref.width);
    ref.Init(nullptr, true);
    EXPECT_FALSE(ref.texture.IsValid());
    DestroySingleObject(texture);
}

TEST_F(TextureTest, RestrictedNpotWithoutMipsUploadsOneTextureOfTheDataSize)
{
    StartDevice(1);
    Texture2D* texture = NewTexture();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTexFormatRGBA32));
    std::vector<uint8_t> frame(100 * 60 * 4);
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
    EXPECT_NE(std::string::npos, samplers.back().arguments.find(",1,1,1,")) << samplers.back().arguments;
    DestroySingleObject(texture);
}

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
    ImageReference wrong(8, 8, 32, kTexFormatRGBA32, pixels.data());
    EXPECT_FALSE(texture->UploadImageToGfxDevice(wrong, 0));
    ImageReference right(4, 4, 16, kTexFormatRGBA32, pixels.data());
    EXPECT_TRUE(texture->UploadImageToGfxDevice(right, 0));
    EXPECT_TRUE(texture->UploadImageToGfxDevice(right, 0));
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTexture2D"));
    EXPECT_EQ(1u, Recorder().CountCalls("UploadTextureSubData2D"));
    DestroySingleObject(texture);
}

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
