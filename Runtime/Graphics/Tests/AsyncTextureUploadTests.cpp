// Textures whose pixels stay in a resource file, uploaded through the
// asynchronous upload manager with a scripted reader: what reaches the
// device, mip skips, failed reads, and deletion while an upload is pending.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

// Its own namespace: test files share translation units in unity builds.
namespace AsyncTextureUploadTestsFile
{

namespace
{
    // A start that is neither zero nor a multiple of 256, so the expected bytes depend on it:
    // FileByte(1000) is 232, since 1000 - 3 * 256 = 232. A read that began at file position 0
    // would deliver 0 first and fail the byte comparisons.
    constexpr uint32_t kFileOffset = 1000;

    // A cubemap array whose pixels stay in the resource file, as its file
    // holds it: the description, no image bytes, the file location.
    struct CubemapArrayFileForm
    {
        int32_t format = int32_t(kFormatRGBA8_UNorm);
        int32_t width = 0, cubemapCount = 0, mipCount = 1;
        // Byte count of the whole array, every face and level, although the image data itself is
        // written empty.
        uint32_t dataSize = 0;
        StreamingInfo streamData;

        // WriteForm produces the bytes and MakeTypeTree the description from this one function, so
        // order and names stay in step between them. SafeBinaryRead then matches the fields
        // against that tree. A field may move here without harm to the match, but its name must
        // remain one that CubemapArray asks for.
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            core::string name("cube array");
            transfer.Transfer(name, "m_Name");
            int32_t fallback = 4;
            transfer.Transfer(fallback, "m_ForcedFallbackFormat");
            bool downscale = false;
            transfer.Transfer(downscale, "m_DownscaleFallback");
            // The bool before this takes a single byte; the padding brings the position back to a
            // boundary before the 32-bit fields that follow.
            transfer.Align();
            int32_t colorSpace = 0;
            transfer.Transfer(colorSpace, "m_ColorSpace");
            transfer.Transfer(format, "m_Format");
            transfer.Transfer(width, "m_Width");
            transfer.Transfer(cubemapCount, "m_CubemapCount");
            transfer.Transfer(mipCount, "m_MipCount");
            transfer.Transfer(dataSize, "m_DataSize");
            TextureSettings settings;
            transfer.Transfer(settings, "m_TextureSettings");
            bool readable = false;
            transfer.Transfer(readable, "m_IsReadable");
            transfer.Align();
            // A zero count followed by zero bytes: nothing is copied, so the null pointer is never
            // read. The pixels can then be found only through m_StreamData, which is written last.
            int32_t count = 0;
            transfer.TransferTypeless(&count, "image data");
            transfer.TransferTypelessData(0, nullptr);
            transfer.Transfer(streamData, "m_StreamData");
        }
        static const char* GetTypeString() { return "CubemapArray"; }
    };

    // Joins a local upload manager to the scripted reader and makes it the current manager, so
    // textures queue their reads there. A test plays the remaining stages by hand: it completes
    // the read through reader, then calls Pass for the device side. That lets it check the state
    // between two stages, such as a finished read that has not been uploaded yet.
    class AsyncTextureUploadTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            // StartDevice has to come before Pass, which dereferences m_Device. The manager gets
            // its read function before it becomes the current one, so no texture can queue a read
            // while the function is still unset.
            TextureTest::SetUp();
            StartDevice();
            manager.SetReadFunction(&ScriptedReader::Read);
            SetAsyncUploadManager(&manager);
            Pass();
        }
        void TearDown() override
        {
            // Fails the reads a test left outstanding, one per call, until CompleteNext reports
            // that it found none. The pass below can then finish what is queued instead of leaving
            // uploads that still wait for a read.
            while (reader.CompleteNext(false))
            {
            }
            Pass(1000);
            // Unhooked before Shutdown, so nothing can be queued on a manager that has ended. The
            // base TearDown comes last because the pass above still needs the device.
            SetAsyncUploadManager(nullptr);
            manager.Shutdown();
            TextureTest::TearDown();
        }
        // Plays one turn of the device thread, handing finished reads to the device within a
        // budget of sliceMS milliseconds. A full second is far more than these small textures
        // need, so a test can expect one call to upload what is ready.
        void Pass(int sliceMS = 1000) { manager.AsyncResourceUpload(*m_Device->GetDevice(), sliceMS, AsyncUploadManagerSettings()); }

        // A non-readable texture (of `kind`) whose pixels lie at kFileOffset
        // of a resource file.
        template<class Kind = Texture2D>
        Kind* FileTexture(int size, int mipCount, int imageCount = 1, uint32_t streamSize = 0)
        {
            // The description takes the normal load path: written to bytes, then read back through
            // a type tree into a newly produced object. The same form serves Texture2D and
            // Cubemap, told apart by Kind and imageCount. No upload is started here; the caller
            // does that with AwakeFromLoadThreaded or BeginAsyncUpload, and must end the object
            // with DestroySingleObject.
            texforms::Texture2DForm<2> form;
            form.width = form.height = size;
            form.format = kTexFormatRGBA32;
            form.mipCount = mipCount;
            form.readable = false;
            form.imageCount = imageCount;
            // The size of one image with its levels, whereas the file range below spans all the
            // images. For 16 x 16 with 5 levels one image is 4 * (256 + 64 + 16 + 4 + 1) = 1364
            // bytes, and the six faces of a cubemap take 8184.
            form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mipCount));
            form.streamData.offset = kFileOffset;
            // Zero asks for the exact range. Another value makes the range disagree with the
            // description, which is how the five-face cubemap is built.
            form.streamData.size = streamSize != 0 ? streamSize : uint32_t(form.completeImageSize) * uint32_t(imageCount);
            form.streamData.path = "archive:/texture.resS";
            const dynamic_array<uint8_t> bytes = WriteForm(form);
            TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
            Kind* texture = Object::Produce<Kind>();
            SafeBinaryRead read(tree, bytes.data(), bytes.size());
            texture->VirtualRedirectTransfer(read);
            return texture;
        }
        // The byte expected from the scripted reader for a file position: its low eight bits.
        // Expected pixels follow from the position alone, so no test needs a stored file to
        // compare with.
        static uint8_t FileByte(uint64_t position) { return uint8_t(position & 0xFF); }

        // Declared before manager and therefore destroyed after it, since members are destroyed in
        // reverse order.
        ScriptedReader reader;
        AsyncUploadManager manager;
    };
}

TEST_F(AsyncTextureUploadTest, FilePixelsReachTheDeviceAndTheTextureCountsAsUploaded)
{
    Texture2D* texture = FileTexture(16, 5);
    // Issues the read. The fence fetched next stands for this upload and is what the manager is
    // asked about later; AwakeFromLoad follows only at the end, once the device has the pixels.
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
    // The step of 13 shares no factor with 256, so the samples run through different low bytes
    // instead of repeating a few. It checks 105 of the 1364 bytes.
    for (uint64_t i = 0; i < size; i += 13)
        ASSERT_EQ(FileByte(kFileOffset + i), uploads[0].bytes[size_t(i)]) << i;
    // The second half of the load takes over the finished upload: from here on the texture must
    // count as uploaded and be found by its ID.
    texture->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_TRUE(texture->IsUploadedToDevice());
    EXPECT_EQ(texture, Texture::FindTextureByID(texture->GetTextureID()));
    DestroySingleObject(texture);
}

TEST_F(AsyncTextureUploadTest, AMipSkipReadsOnlyTheKeptLevelsAndUploadsFewerLevels)
{
    Texture2D* texture = FileTexture(64, 7);
    // Two of the seven levels are skipped, so the top level becomes 64 >> 2 = 16 and 7 - 2 = 5
    // levels remain.
    ASSERT_TRUE(texture->BeginAsyncUpload(2).IsValid());
    reader.CompleteNext(true);
    Pass();
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(16, uploads[0].width);
    EXPECT_EQ(16, uploads[0].height);
    EXPECT_EQ(5, uploads[0].mipCount);
    // Levels 0 and 1 take 64 * 64 * 4 + 32 * 32 * 4 = 20480 bytes, so the kept data starts at file
    // position 21480. Byte 777 still lies in the first kept level, which is 1024 bytes long.
    const uint64_t skippedBytes = CalculateMipMapOffset(64, 64, kTexFormatRGBA32, 2);
    ASSERT_EQ(CalculateImageSizeWithMipCount(16, 16, kTexFormatRGBA32, 5), uploads[0].bytes.size());
    EXPECT_EQ(FileByte(kFileOffset + skippedBytes), uploads[0].bytes[0]);
    EXPECT_EQ(FileByte(kFileOffset + skippedBytes + 777), uploads[0].bytes[777]);
    DestroySingleObject(texture);
}

TEST_F(AsyncTextureUploadTest, AFailedReadLeavesTheTextureNotUploadedAndSaysWhy)
{
    Texture2D* texture = FileTexture(16, 1);
    // Given before the load starts because the error message checked below must contain it.
    texture->SetName("skin");
    ScopedLogCapture log;
    texture->AwakeFromLoadThreaded();
    const AsyncFence fence = texture->GetAsyncFence();
    reader.CompleteNextOnReaderThread(false);
    // A failed read completes the fence without any pass, so a caller waiting on it is not held
    // up. HasCompleted therefore says only that the work has ended; HasFailed has to be asked for
    // the outcome.
    EXPECT_TRUE(manager.HasCompleted(fence));
    EXPECT_TRUE(manager.HasFailed(fence));
    EXPECT_TRUE(log.Contains("async texture load: failed to load skin from archive:/texture.resS"));
    Pass();
    // Waking the texture after the failure must not mark it as uploaded, even though its fence has
    // completed.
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
    // Fetched while the object exists: the pointer may not be used after the destruction, but the
    // recorded device calls still have to be looked up by this ID.
    const TextureID id = texture->GetTextureID();
    DestroySingleObject(texture);
    // The read is still outstanding, so a deletion reaching the device now would come before the
    // upload to the same ID. It has to wait until that upload has gone through.
    EXPECT_EQ(0u, Recorder().CountCalls("DeleteTexture"));
    reader.CompleteNext(true);
    // Two passes, so that the upload and the deletion queued behind it both get a turn.
    Pass();
    Pass();
    std::vector<std::string> relevant;
    const std::string name = "tex#" + std::to_string(id.m_ID);
    for (const RecordedGfxCall& call : Recorder().GetCalls())
    {
        // rfind with position 0 can match only at the start, which makes this a prefix test on the
        // recorded argument text.
        if ((call.operation == "UploadTexture2D" || call.operation == "DeleteTexture") && call.arguments.rfind(name, 0) == 0)
            relevant.push_back(call.operation);
    }
    // The finalise step deletes any old texture first, then uploads; the
    // deletion queued by the destruction comes last.
    ASSERT_GE(relevant.size(), 2u);
    // Counting from the end leaves room for the earlier deletion the finalise step may record. The
    // size check above keeps the unsigned subtraction from wrapping.
    EXPECT_EQ("UploadTexture2D", relevant[relevant.size() - 2]);
    EXPECT_EQ("DeleteTexture", relevant.back());
    EXPECT_FALSE(Recorder().HasTexture(id));
}

TEST_F(AsyncTextureUploadTest, ACubemapReadWithAMipSkipUploadsSixTrimmedChains)
{
    // 8 x 8 is the smallest top level a skip may leave.
    const int size = 16, mips = 5;
    // Distance between two faces in the file, with all five levels included: 1364 bytes.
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
    // The device receives the faces packed without the skipped level: 256 + 64 + 16 + 4 = 340
    // bytes each, 2040 for the six.
    const uint64_t chain = CalculateImageSizeWithMipCount(8, 8, kTexFormatRGBA32, 4);
    ASSERT_EQ(6 * chain, uploads[0].bytes.size());
    const uint64_t skipped = CalculateMipMapOffset(size, size, kTexFormatRGBA32, 1);
    for (int f = 0; f < 6; ++f)
    {
        // Source and result advance by different strides. The kept part of face f begins 1364 * f
        // + 1024 bytes into the file range, but 340 * f bytes into the upload. Face 1 thus comes
        // from file position 1000 + 1364 + 1024 = 3388 and lands at byte 340.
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
        // A lower bound for the room behind the read bytes; a larger answer passes too.
        uint64_t minimumExtra;
    };
    // Used by the row that trims a cubemap: beside the bytes read, it must have room for six
    // chains that start at 8 x 8. The two rows without a skip ask for no such copy.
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
        // The read covers the full chains even in the row with a skip: 6 * 1364 = 8184 bytes for
        // the cubemap, 1364 for the 2D texture.
        instruction.readSize = CalculateImageSizeWithMipCount(c.size, c.size, kTexFormatRGBA32, c.mips) * (c.dimension == kTexDimCUBE ? 6 : 1);
        const uint64_t extra = CalculateAsyncTextureExtraSize(instruction);
        EXPECT_GE(extra, c.minimumExtra) << c.dimension << " skip " << c.skip;
        EXPECT_EQ(0u, (instruction.readSize + extra) % 4);
    }
    // readSize alone is already the largest 32-bit value, so any room added takes the total past
    // it. Zero is the refusal and cannot be confused with the answers above, which are at least 4.
    TextureUploadInstruction huge;
    huge.format = kTexFormatRGBA32;
    huge.readSize = uint64_t(UINT32_MAX);
    EXPECT_EQ(0u, CalculateAsyncTextureExtraSize(huge)) << "totals past 32 bits are refused";
}

TEST_F(AsyncTextureUploadTest, ACubemapWhoseFileRangeIsNotSixFacesIsNotUploaded)
{
    // One 8 x 8 level is 256 bytes, so the range holds 1280 where six faces need 1536. The
    // mismatch has to be noticed before anything is read, hence the check of the issue count
    // beside the invalid fence.
    const uint32_t face = uint32_t(CalculateImageSizeWithMipCount(8, 8, kTexFormatRGBA32, 1));
    Cubemap* cubemap = FileTexture<Cubemap>(8, 1, 6, face * 5);
    EXPECT_FALSE(cubemap->BeginAsyncUpload(0).IsValid());
    EXPECT_EQ(0, reader.IssuedCount());
    DestroySingleObject(cubemap);
}

TEST_F(AsyncTextureUploadTest, ACubemapArrayReadFromTheFileReachesTheDeviceWhole)
{
    // Held by reference, so the assignments below change the capabilities that the loading and
    // upload code sees.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTextureArraySlices = 2048;
    const int size = 8, cubes = 2, mips = 4;
    const uint64_t face = ComputeTextureSize(size, size, kFormatRGBA8_UNorm, mips);
    // Six faces per cube: 340 * 6 * 2 = 4080 bytes.
    const uint64_t whole = face * 6 * cubes;
    struct Case
    {
        bool deviceHasCubeArrays;
        uint32_t streamSize;
        bool started;   // the read is issued
        bool uploaded;  // the device got the array
    };
    const Case cases[] = {
        { true, uint32_t(whole), true, true },
        // The file range cannot hold every face: nothing is read.
        { true, uint32_t(whole - 1), false, false },
        // A device without cube arrays fails the upload, not reports success.
        { false, uint32_t(whole), true, false },
    };
    for (const Case& c : cases)
    {
        // Support is switched on for every row while the array loads; the row's own value is
        // applied only after the read has been issued. The third row thus reaches the device pass
        // with support gone, which tests a failure at upload rather than at load.
        caps.hasCubeArrayTextures = true;
        CubemapArrayFileForm form;
        form.width = size;
        form.cubemapCount = cubes;
        form.mipCount = mips;
        form.dataSize = uint32_t(whole);
        form.streamData.offset = kFileOffset;
        form.streamData.size = c.streamSize;
        form.streamData.path = "archive:/cubes.resS";
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        TypeTree tree = MakeTypeTree<CubemapArrayFileForm>();
        CubemapArray* array = Object::Produce<CubemapArray>();
        SafeBinaryRead read(tree, bytes.data(), bytes.size());
        array->VirtualRedirectTransfer(read);
        ASSERT_EQ(face, array->GetFaceSize());
        ASSERT_EQ(nullptr, array->GetImageData()) << "the pixels stay in the file";

        // The reader counts over the whole test, so a row can judge only the difference it makes.
        const int issuedBefore = reader.IssuedCount();
        ScopedLogCapture log;
        array->AwakeFromLoadThreaded();
        const AsyncFence fence = array->GetAsyncFence();
        EXPECT_EQ(c.started, fence.IsValid()) << c.streamSize;
        EXPECT_EQ(c.started ? 1 : 0, reader.IssuedCount() - issuedBefore);
        caps.hasCubeArrayTextures = c.deviceHasCubeArrays;
        if (c.started)
        {
            reader.CompleteNextOnReaderThread(true);
            Pass();
            EXPECT_TRUE(manager.HasCompleted(fence));
            // The fence completes in either case; it must report failure exactly when the array
            // did not reach the device.
            EXPECT_EQ(!c.uploaded, manager.HasFailed(fence));
        }
        const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(array->GetTextureID());
        ASSERT_EQ(c.uploaded ? 1u : 0u, uploads.size()) << c.deviceHasCubeArrays << " " << c.streamSize;
        if (c.uploaded)
        {
            EXPECT_EQ("UploadTextureCubeArray", uploads[0].operation);
            EXPECT_EQ(size, uploads[0].width);
            EXPECT_EQ(cubes, uploads[0].depth);
            EXPECT_EQ(mips, uploads[0].mipCount);
            ASSERT_EQ(whole, uploads[0].bytes.size());
            for (uint64_t i = 0; i < whole; i += 11)
                ASSERT_EQ(FileByte(kFileOffset + i), uploads[0].bytes[size_t(i)]) << i;
            EXPECT_FALSE(log.Contains("AsyncResourceUpload failed."));
        }
        else if (c.started)
        {
            EXPECT_TRUE(log.Contains("AsyncResourceUpload failed."));
        }
        DestroySingleObject(array);
        Pass();
    }
}

// Sizes the device only takes scaled or padded: the file upload makes the
// same copies the synchronous upload makes from the same pixels (the scaled
// one on the main texture, the padded one on the unscaled texture, or the
// padded one alone for padded usage).
TEST_F(AsyncTextureUploadTest, ScaledAndPaddedCopiesMatchTheSynchronousUpload)
{
    struct Case
    {
        const char* what;
        int width, height, mips;
        TextureFormat format;
        int usage;
        int npotSupport;  // 1: non-power-of-two sizes with mips are only taken scaled
        // Whether a second texture is expected beside the main one. It also decides how many pairs
        // of handles are compared below.
        bool unscaled;
        int mainWidth, mainHeight;  // the main texture's size on the device
    };
    // Scaling takes each axis to the next power of two: 24 becomes 32, and 100 x 60 becomes 128 x
    // 64. Rows with mips use full chains, for instance 100, 50, 25, 12, 6, 3, 1 for seven levels.
    const Case cases[] = {
        { "non-power-of-two with mips", 24, 24, 5, kTexFormatRGBA32, 0, 1, true, 32, 32 },
        { "non-power-of-two with mips, padded usage", 24, 24, 5, kTexFormatRGBA32, 6, 1, false, 32, 32 },
        { "non-power-of-two oblong with mips", 100, 60, 7, kTexFormatRGBA32, 0, 1, true, 128, 64 },
        { "non-power-of-two without mips, restricted", 100, 60, 1, kTexFormatRGBA32, 0, 1, false, 100, 60 },
        { "non-power-of-two with mips, full support", 24, 24, 5, kTexFormatRGBA32, 0, 2, false, 24, 24 },
        // Blocks of 4: a block texture off the multiple is decoded on the
        // main texture (RGBA32 needs no multiple of 4, so it keeps its size
        // unless mips on a restricted device ask for a power of two) and
        // has its blocks copied on the unscaled one at the next multiple.
        { "6x6 DXT1 without mips", 6, 6, 1, kTexFormatDXT1, 0, 2, true, 6, 6 },
        { "6x6 DXT1 without mips, restricted", 6, 6, 1, kTexFormatDXT1, 0, 1, true, 6, 6 },
        { "6x6 DXT1 with mips, restricted", 6, 6, 3, kTexFormatDXT1, 0, 1, true, 8, 8 },
        { "6x6 DXT1 with mips, full support", 6, 6, 3, kTexFormatDXT1, 0, 2, true, 6, 6 },
        { "30x30 DXT1 without mips", 30, 30, 1, kTexFormatDXT1, 0, 2, true, 30, 30 },
        { "8x8 DXT1 with mips", 8, 8, 4, kTexFormatDXT1, 0, 1, false, 8, 8 },
        { "12x12 DXT1 with mips, full support", 12, 12, 4, kTexFormatDXT1, 0, 2, false, 12, 12 },
        { "12x12 DXT1 with mips, restricted", 12, 12, 4, kTexFormatDXT1, 0, 1, true, 16, 16 },
    };
    for (const Case& c : cases)
    {
        // Each row needs a device with its own npotSupport, so the one from SetUp is replaced, the
        // old one being released before the new one starts.
        m_Device.reset();
        StartDevice(c.npotSupport);
        Pass();
        const int32_t imageSize = int32_t(CalculateImageSizeWithMipCount(c.width, c.height, c.format, c.mips));
        texforms::Texture2DForm<2> form;
        form.width = c.width;
        form.height = c.height;
        form.format = c.format;
        form.mipCount = c.mips;
        form.imageCount = 1;
        form.usage = c.usage;
        form.completeImageSize = imageSize;
        // Describes the type and not the values, so one tree serves both the readable record and
        // the file-backed one.
        TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();

        // The synchronous side: the same pixels, readable, uploaded at load.
        form.bytes.resize(size_t(imageSize));
        // The same bytes the scripted reader gives for positions from kFileOffset on. Both
        // textures therefore start from equal pixels, and a difference on the device can only come
        // from the way they were uploaded.
        for (int32_t i = 0; i < imageSize; ++i)
            form.bytes[size_t(i)] = FileByte(kFileOffset + uint64_t(i));
        const dynamic_array<uint8_t> cpuBytes = WriteForm(form);
        Texture2D* cpu = Object::Produce<Texture2D>();
        {
            SafeBinaryRead read(tree, cpuBytes.data(), cpuBytes.size());
            cpu->VirtualRedirectTransfer(read);
        }
        cpu->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);

        // The file side.
        form.bytes.clear();
        // The form is reused, so size, format, levels and usage cannot differ between the sides.
        // What changes is where the pixels lie and whether they are readable.
        form.readable = false;
        form.streamData.offset = kFileOffset;
        form.streamData.size = uint32_t(imageSize);
        form.streamData.path = "archive:/texture.resS";
        const dynamic_array<uint8_t> fileBytes = WriteForm(form);
        Texture2D* file = Object::Produce<Texture2D>();
        {
            SafeBinaryRead read(tree, fileBytes.data(), fileBytes.size());
            file->VirtualRedirectTransfer(read);
        }
        file->AwakeFromLoadThreaded();
        const AsyncFence fence = file->GetAsyncFence();
        ASSERT_TRUE(fence.IsValid()) << c.what;
        reader.CompleteNextOnReaderThread(true);
        Pass();
        ASSERT_TRUE(manager.HasCompleted(fence)) << c.what;
        EXPECT_FALSE(manager.HasFailed(fence)) << c.what;
        file->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        EXPECT_TRUE(file->IsUploadedToDevice()) << c.what;
        EXPECT_EQ(c.unscaled, file->HasUnscaledTexture()) << c.what;
        EXPECT_EQ(c.unscaled, cpu->HasUnscaledTexture()) << c.what;
        EXPECT_EQ(cpu->GetGPUWidth(), file->GetGPUWidth()) << c.what;
        EXPECT_EQ(cpu->GetGPUHeight(), file->GetGPUHeight()) << c.what;
        float cpuTexelX = 0, cpuTexelY = 0, fileTexelX = 0, fileTexelY = 0;
        cpu->GetNpotTexelSize(cpuTexelX, cpuTexelY);
        file->GetNpotTexelSize(fileTexelX, fileTexelY);
        EXPECT_EQ(cpuTexelX, fileTexelX) << c.what;
        EXPECT_EQ(cpuTexelY, fileTexelY) << c.what;

        const std::pair<TextureID, TextureID> handles[2] = { { cpu->GetTextureID(), file->GetTextureID() },
                                                             { cpu->GetUnscaledHandleForTests(), file->GetUnscaledHandleForTests() } };
        // Pair 0 is the main texture, pair 1 the unscaled one, compared only where the row expects
        // it. The synchronous upload is the reference for sizes, levels, format and bytes. The
        // main size is also checked against the row's fixed numbers, so two sides that agree on a
        // wrong size still fail.
        for (int h = 0; h < (c.unscaled ? 2 : 1); ++h)
        {
            const std::vector<RecordedTextureUpload> expected = Recorder().GetTextureUploads(handles[h].first);
            const std::vector<RecordedTextureUpload> got = Recorder().GetTextureUploads(handles[h].second);
            ASSERT_EQ(1u, expected.size()) << c.what << ", texture " << h;
            ASSERT_EQ(1u, got.size()) << c.what << ", texture " << h;
            if (h == 0)
            {
                EXPECT_EQ(c.mainWidth, got[0].width) << c.what;
                EXPECT_EQ(c.mainHeight, got[0].height) << c.what;
            }
            EXPECT_EQ(expected[0].width, got[0].width) << c.what << ", texture " << h;
            EXPECT_EQ(expected[0].height, got[0].height) << c.what << ", texture " << h;
            EXPECT_EQ(expected[0].mipCount, got[0].mipCount) << c.what << ", texture " << h;
            EXPECT_EQ(expected[0].format, got[0].format) << c.what << ", texture " << h;
            EXPECT_TRUE(expected[0].bytes == got[0].bytes) << c.what << ", texture " << h << ": the pixels differ";
        }
        if (!c.unscaled)
        {
            // Without an expected second texture, nothing may have been uploaded under the
            // unscaled handle either.
            EXPECT_TRUE(Recorder().GetTextureUploads(file->GetUnscaledHandleForTests()).empty()) << c.what;
        }
        DestroySingleObject(cpu);
        DestroySingleObject(file);
    }
}
} // namespace AsyncTextureUploadTestsFile
