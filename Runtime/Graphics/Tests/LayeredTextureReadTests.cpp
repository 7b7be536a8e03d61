// Volume and 2D-array textures read back from their serialized form: a
// written texture reads back whole, and a damaged description (sizes past
// the limits, a mip count or format creation refuses, bytes that do not
// match) leaves an empty texture with one error and reaches no device.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LayeredTextureReadTestsFile
{

namespace
{
    // Offset of the int32 run format, width, height, depth, mip count in a
    // written form (unique in the small forms these tests write).
    size_t FindDescription(const std::vector<uint8_t>& bytes, const int32_t (&fields)[5])
    {
        // Every byte offset is tried, not only aligned ones, and the first match wins. A buffer
        // shorter than the run is never read, and no match gives size_t(-1), which callers must
        // check before using it as an offset.
        for (size_t at = 0; at + sizeof(fields) <= bytes.size(); ++at)
            if (std::memcmp(bytes.data() + at, fields, sizeof(fields)) == 0)
                return at;
        return size_t(-1);
    }

    // Reads the fields only. AwakeFromLoad is left to the caller, so that the texture can be
    // checked before anything is uploaded.
    template<class T>
    void Read(T& texture, const std::vector<uint8_t>& bytes)
    {
        StreamedBinaryRead reader(bytes.data(), bytes.size(), 0u);
        texture.VirtualRedirectTransfer(reader);
    }

    // Which description field a case overwrites, and with what.
    enum Field { kFormat, kWidth, kHeight, kDepth, kMips };
    // The field values follow the order of the written run, so a field is also its index there:
    // kDepth is 3 and sits 12 bytes in.
    struct DamageCase
    {
        Field field;
        int32_t value;
        const char* what;
    };
    // Each case damages one field and leaves the rest describing a 4 x 4 x 4 RGBA8 texture with
    // one mip. A depth of 2, for example, is a valid size but needs 128 bytes where 256 were
    // written.
    const DamageCase kDamage[] = {
        { kWidth, 0x08000000, "width past every limit" },
        { kWidth, -4, "negative width" },
        { kHeight, 0, "zero height with bytes" },
        { kDepth, 4096, "depth past the limit" },
        { kDepth, 2, "bytes that do not match the sizes" },
        { kMips, 9, "more mips than the chain has" },
        { kMips, 0, "no mip level" },
        { kFormat, 0, "no format" },
        { kFormat, 5000, "an unknown format" },
    };

    // Returns a filled texture that the caller must destroy, together with its written bytes and
    // the offset of the description in them.
    template<class T>
    T* MakeWritten(std::vector<uint8_t>& bytes, size_t& description)
    {
        T* texture = Object::Produce<T>();
        EXPECT_TRUE(texture->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, 0, 1));
        // Multiplying by 3 modulo 256 gives each of the 256 bytes a different value, so moved or
        // swapped data cannot compare equal.
        for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
            texture->GetImageData()[i] = uint8_t(i * 3 + 1);
        bytes = ToVector(WriteForm(*texture));
        const int32_t fields[5] = { int32_t(kFormatRGBA8_UNorm), 4, 4, 4, 1 };
        description = FindDescription(bytes, fields);
        return texture;
    }

    template<class T>
    void ExpectRoundTrip(RecordingGfxDevice& recorder, const char* upload)
    {
        std::vector<uint8_t> bytes;
        size_t description = 0;
        T* written = MakeWritten<T>(bytes, description);
        T* read = Object::Produce<T>();
        Read(*read, bytes);
        EXPECT_EQ(4, read->GetDataWidth());
        EXPECT_EQ(4, read->GetDepth());
        EXPECT_EQ(kFormatRGBA8_UNorm, read->GetFormat());
        // Asserted before the comparison below, which would read past the smaller buffer if the
        // sizes differed.
        ASSERT_EQ(written->GetDataSize(), read->GetDataSize());
        ASSERT_NE(nullptr, read->GetImageData());
        EXPECT_EQ(0, std::memcmp(written->GetImageData(), read->GetImageData(), size_t(read->GetDataSize())));
        // The upload happens here and not during the read. The written texture was never uploaded,
        // so the count of one belongs to the texture read back.
        read->AwakeFromLoad(kDidLoadFromDisk);
        EXPECT_EQ(1u, recorder.CountCalls(upload));
        DestroySingleObject(read);
        DestroySingleObject(written);
    }

    template<class T>
    void ExpectDamageRefused(RecordingGfxDevice& recorder, const char* upload, const char* error)
    {
        for (const DamageCase& c : kDamage)
        {
            std::vector<uint8_t> bytes;
            size_t description = 0;
            T* written = MakeWritten<T>(bytes, description);
            // The cases need only the bytes, so the source texture goes before anything is
            // recorded or logged.
            DestroySingleObject(written);
            // Without this check, a run that was not found would make the copy below write outside
            // the buffer.
            ASSERT_NE(size_t(-1), description);
            std::memcpy(bytes.data() + description + sizeof(int32_t) * c.field, &c.value, sizeof(int32_t));
            // Calls and log lines are collected afresh for each case, so an earlier case cannot
            // make a later one pass or fail.
            recorder.ClearCalls();
            ScopedLogCapture log;
            T* read = Object::Produce<T>();
            Read(*read, bytes);
            EXPECT_TRUE(log.Contains(error)) << c.what;
            EXPECT_EQ(0, read->GetDataWidth()) << c.what;
            EXPECT_EQ(0, read->GetDataHeight()) << c.what;
            EXPECT_EQ(0, read->GetDepth()) << c.what;
            EXPECT_EQ(nullptr, read->GetImageData()) << c.what;
            EXPECT_EQ(0u, read->GetDataSize()) << c.what;
            read->AwakeFromLoad(kDidLoadFromDisk);
            // A direct request for an upload must be ignored as well, not just the one made after
            // loading.
            read->UpdateImageData(true);
            EXPECT_EQ(0u, recorder.CountCalls(upload)) << c.what;
            EXPECT_FALSE(read->IsUploadedToDevice()) << c.what;
            DestroySingleObject(read);
        }
    }

    // A texture that was never initialized also has zero sizes and no bytes, but it is a valid
    // form: reading it must log nothing, unlike the damaged forms, and must not upload either.
    template<class T>
    void ExpectEmptyReadsQuietly(RecordingGfxDevice& recorder, const char* upload)
    {
        T* empty = Object::Produce<T>();
        const std::vector<uint8_t> bytes = ToVector(WriteForm(*empty));
        DestroySingleObject(empty);
        ScopedLogCapture log;
        T* read = Object::Produce<T>();
        Read(*read, bytes);
        EXPECT_TRUE(log.GetLines().empty());
        read->AwakeFromLoad(kDidLoadFromDisk);
        EXPECT_EQ(0u, recorder.CountCalls(upload));
        DestroySingleObject(read);
    }
}

TEST_F(TextureTest, WrittenLayeredTexturesReadBackWhole)
{
    StartDevice();
    ExpectRoundTrip<Texture3D>(Recorder(), "UploadTexture3D");
    ExpectRoundTrip<Texture2DArray>(Recorder(), "UploadTexture2DArray");
}

TEST_F(TextureTest, DamagedVolumeDescriptionLeavesAnEmptyTextureThatIsNeverUploaded)
{
    StartDevice();
    ExpectDamageRefused<Texture3D>(Recorder(), "UploadTexture3D", "Texture3D '' has inconsistent serialized data");
}

TEST_F(TextureTest, DamagedArrayDescriptionLeavesAnEmptyTextureThatIsNeverUploaded)
{
    StartDevice();
    ExpectDamageRefused<Texture2DArray>(Recorder(), "UploadTexture2DArray", "Texture2DArray '' has inconsistent serialized data");
}

TEST_F(TextureTest, NeverCreatedLayeredTexturesReadBackEmptyWithoutAnError)
{
    StartDevice();
    ExpectEmptyReadsQuietly<Texture3D>(Recorder(), "UploadTexture3D");
    ExpectEmptyReadsQuietly<Texture2DArray>(Recorder(), "UploadTexture2DArray");
}
} // namespace LayeredTextureReadTestsFile
