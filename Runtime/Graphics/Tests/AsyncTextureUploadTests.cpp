// Textures whose pixels stay in a resource file, uploaded through the
// asynchronous upload manager with a scripted reader: what reaches the
// device, mip skips, failed reads, and deletion while an upload is pending.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

namespace
{
    constexpr uint32_t kFileOffset = 1000;

    class AsyncTextureUploadTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            TextureTest::SetUp();
            StartDevice();
            manager.SetReadFunction(&ScriptedReader::Read);
            SetAsyncUploadManager(&manager);
            Pass();
        }
        void TearDown() override
        {
            while (reader.CompleteNext(false))
            {
            }
            Pass(1000);
            SetAsyncUploadManager(nullptr);
            manager.Shutdown();
            TextureTest::TearDown();
        }
        void Pass(int sliceMS = 1000) { manager.AsyncResourceUpload(*m_Device->GetDevice(), sliceMS, AsyncUploadManagerSettings()); }

        // A non-readable texture (of `kind`) whose pixels lie at kFileOffset
        // of a resource file.
        template<class Kind = Texture2D>
        Kind* FileTexture(int size, int mipCount, int imageCount = 1, uint32_t streamSize = 0)
        {
            texforms::Texture2DForm<2> form;
            form.width = form.height = size;
            form.format = kTexFormatRGBA32;
            form.mipCount = mipCount;
            form.readable = false;
            form.imageCount = imageCount;
            form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mipCount));
            form.streamData.offset = kFileOffset;
            form.streamData.size = streamSize != 0 ? streamSize : uint32_t(form.completeImageSize) * uint32_t(imageCount);
            form.streamData.path = "archive:/texture.resS";
            const dynamic_array<uint8_t> bytes = WriteForm(form);
            TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
            Kind* texture = Object::Produce<Kind>();
            SafeBinaryRead read(tree, bytes.data(), bytes.size());
            texture->VirtualRedirectTransfer(read);
            return texture;
        }
        static uint8_t FileByte(uint64_t position) { return uint8_t(position & 0xFF); }

        ScriptedReader reader;
        AsyncUploadManager manager;
    };
}

TEST_F(AsyncTextureUploadTest, FilePixelsReachTheDeviceAndTheTextureCountsAsUploaded)
{
    Texture2D* texture = FileTexture(16, 5);
    texture->AwakeFromLoadThreaded();
    const AsyncFence fence = texture->GetAsyncFence();
    ASSERT_TRUE(fence.IsValid());
    ASSERT_EQ(1, reader.IssuedCount());
    reader.CompleteNextOnReaderThread(true);
    EXPECT_EQ(0u, Recorder().CountCalls("UploadTexture2D")) << "uploads only on the device thread's pass";
    Pass();
    EXPECT_TRUE(manager.HasCompleted(fence));
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(16, uploads[0].width);
    EXPECT_EQ(5, uploads[0].mipCount);
    const uint64_t size = CalculateImageSizeWithMipCount(16, 16, kTexFormatRGBA32, 5);
    ASSERT_EQ(size, uploads[0].bytes.size());
    for (uint64_t i = 0; i < size; i += 13)
        ASSERT_EQ(FileByte(kFileOffset + i), uploads[0].bytes[size_t(i)]) << i;
    texture->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_TRUE(texture->IsUploadedToDevice());
    EXPECT_EQ(texture, Texture::FindTextureByID(texture->GetTextureID()));
    DestroySingleObject(texture);
}

TEST_F(AsyncTextureUploadTest, AMipSkipReadsOnlyTheKeptLevelsAndUploadsFewerLevels)
{
    Texture2D* texture = FileTexture(64, 7);
    ASSERT_TRUE(texture->BeginAsyncUpload(2).IsValid());
    reader.CompleteNext(true);
    Pass();
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(16, uploads[0].width);
    EXPECT_EQ(16, uploads[0].height);
    EXPECT_EQ(5, uploads[0].mipCount);
    const uint64_t skippedBytes = CalculateMipMapOffset(64, 64, kTexFormatRGBA32, 2);
    ASSERT_EQ(CalculateImageSizeWithMipCount(16, 16, kTexFormatRGBA32, 5), uploads[0].bytes.size());
    EXPECT_EQ(FileByte(kFileOffset + skippedBytes), uploads[0].bytes[0]);
    EXPECT_EQ(FileByte(kFileOffset + skippedBytes + 777), uploads[0].bytes[777]);
    DestroySingleObject(texture);
}

TEST_F(AsyncTextureUploadTest, AFailedReadLeavesTheTextureNotUploadedAndSaysWhy)
{
    Texture2D* texture = FileTexture(16, 1);
    texture->SetName("skin");
    ScopedLogCapture log;
    texture->AwakeFromLoadThreaded();
    const AsyncFence fence = texture->GetAsyncFence();
    reader.CompleteNextOnReaderThread(false);
    EXPECT_TRUE(manager.HasCompleted(fence));
    EXPECT_TRUE(manager.HasFailed(fence));
    EXPECT_TRUE(log.Contains("async texture load: failed to load skin from archive:/texture.resS"));
    Pass();
    texture->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_FALSE(texture->IsUploadedToDevice());
    EXPECT_TRUE(Recorder().GetTextureUploads(texture->GetTextureID()).empty());
    EXPECT_TRUE(texture->HasCpuPixels()) << "the pixel record is kept";
    DestroySingleObject(texture);
}

TEST_F(AsyncTextureUploadTest, DestroyingATextureWhileItsUploadIsPendingDeletesItBehindTheUpload)
{
    Texture2D* texture = FileTexture(8, 1);
    texture->AwakeFromLoadThreaded();
    const TextureID id = texture->GetTextureID();
    DestroySingleObject(texture);
    EXPECT_EQ(0u, Recorder().CountCalls("DeleteTexture"));
    reader.CompleteNext(true);
    Pass();
    Pass();
    std::vector<std::string> relevant;
    const std::string name = "tex#" + std::to_string(id.m_ID);
    for (const RecordedGfxCall& call : Recorder().GetCalls())
    {
        if ((call.operation == "UploadTexture2D" || call.operation == "DeleteTexture") && call.arguments.rfind(name, 0) == 0)
            relevant.push_back(call.operation);
    }
    // The finalise step deletes any old texture first, then uploads; the
    // deletion queued by the destruction comes last.
    ASSERT_GE(relevant.size(), 2u);
    EXPECT_EQ("UploadTexture2D", relevant[relevant.size() - 2]);
    EXPECT_EQ("DeleteTexture", relevant.back());
    EXPECT_FALSE(Recorder().HasTexture(id));
}

TEST_F(AsyncTextureUploadTest, ACubemapReadWithAMipSkipUploadsSixTrimmedChains)
{
    // 8 x 8 is the smallest top level a skip may leave.
    const int size = 16, mips = 5;
    const uint64_t face = CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mips);
    Cubemap* cubemap = FileTexture<Cubemap>(size, mips, 6);
    ASSERT_TRUE(cubemap->BeginAsyncUpload(1).IsValid());
    reader.CompleteNext(true);
    Pass();
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(cubemap->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("UploadTextureCube", uploads[0].operation);
    EXPECT_EQ(8, uploads[0].width);
    EXPECT_EQ(4, uploads[0].mipCount);
    const uint64_t chain = CalculateImageSizeWithMipCount(8, 8, kTexFormatRGBA32, 4);
    ASSERT_EQ(6 * chain, uploads[0].bytes.size());
    const uint64_t skipped = CalculateMipMapOffset(size, size, kTexFormatRGBA32, 1);
    for (int f = 0; f < 6; ++f)
    {
        for (uint64_t i = 0; i < chain; i += 7)
            ASSERT_EQ(FileByte(kFileOffset + f * face + skipped + i), uploads[0].bytes[size_t(f * chain + i)]) << "face " << f << " byte " << i;
    }
    DestroySingleObject(cubemap);
}

TEST_F(AsyncTextureUploadTest, RoomAfterTheReadIsSizedForEverythingTheJobsWrite)
{
    struct Case
    {
        TextureDimension dimension;
        int size, mips;
        uint32_t skip;
        uint64_t minimumExtra;
    };
    const uint64_t chain8 = CalculateImageMipMapSize(8, 8, kTexFormatRGBA32);
    const Case cases[] = {
        { kTexDim2D, 16, 5, 0, 4 },
        { kTexDimCUBE, 16, 5, 0, 4 },
        { kTexDimCUBE, 16, 5, 1, 4 + 6 * chain8 },
    };
    for (const Case& c : cases)
    {
        TextureUploadInstruction instruction;
        instruction.dimension = c.dimension;
        instruction.format = kTexFormatRGBA32;
        instruction.sourceWidth = instruction.sourceHeight = c.size;
        instruction.mipCount = c.mips;
        instruction.mipSkip = c.skip;
        instruction.readSize = CalculateImageSizeWithMipCount(c.size, c.size, kTexFormatRGBA32, c.mips) * (c.dimension == kTexDimCUBE ? 6 : 1);
        const uint64_t extra = CalculateAsyncTextureExtraSize(instruction);
        EXPECT_GE(extra, c.minimumExtra) << c.dimension << " skip " << c.skip;
        EXPECT_EQ(0u, (instruction.readSize + extra) % 4);
    }
    TextureUploadInstruction huge;
    huge.format = kTexFormatRGBA32;
    huge.readSize = uint64_t(UINT32_MAX);
    EXPECT_EQ(0u, CalculateAsyncTextureExtraSize(huge)) << "totals past 32 bits are refused";
}

TEST_F(AsyncTextureUploadTest, ACubemapWhoseFileRangeIsNotSixFacesIsNotUploaded)
{
    const uint32_t face = uint32_t(CalculateImageSizeWithMipCount(8, 8, kTexFormatRGBA32, 1));
    Cubemap* cubemap = FileTexture<Cubemap>(8, 1, 6, face * 5);
    EXPECT_FALSE(cubemap->BeginAsyncUpload(0).IsValid());
    EXPECT_EQ(0, reader.IssuedCount());
    DestroySingleObject(cubemap);
}
