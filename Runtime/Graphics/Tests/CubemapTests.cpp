// Cubemaps: creation checks, the six-face upload, CPU mips and what a
// non-readable cubemap keeps.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace CubemapTestsFile
{

namespace
{
    // Each cubemap comes back unowned, so every test destroys its own with DestroySingleObject.
    Cubemap* NewCubemap() { return Object::Produce<Cubemap>(); }

    // Every byte of face f is 10 * (f + 1) at level 0.
    void FillFaces(Cubemap& cubemap)
    {
        // The pixel data must exist already, so call this after creation and before the CPU copy
        // is dropped. Levels above 0 are not written here, so the right value in a higher level
        // can only come from a mip rebuild.
        const SharedTextureData* pixels = cubemap.GetPixelDataForTests();
        for (int f = 0; f < 6; ++f)
        {
            const uint64_t level0 = CalculateImageSize(pixels->GetWidth(), pixels->GetHeight(), pixels->GetFormat());
            std::memset(pixels->GetImageData(f), 10 * (f + 1), size_t(level0));
        }
    }
}

TEST_F(TextureTest, CubemapCreationChecks)
{
    // One creation attempt under a given NPOT capability. A null message marks a case that must
    // succeed, otherwise it is the single error expected in the log.
    struct Case
    {
        int npot, width, height, mips;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        { 2, 64, 32, 1, false, "Cubemap faces must be square" },
        { 1, 48, 48, 0, false, "NPOT Cubemaps are not supported" },
        { 1, 48, 48, 1, true, nullptr },
        { 2, 48, 48, 0, true, nullptr },
        { 2, 16, 16, 5, true, nullptr },
    };
    for (const Case& c : cases)
    {
        // The old device goes first: its shutdown resets the capabilities.
        m_Device.reset();
        StartDevice(c.npot);
        Cubemap* cubemap = NewCubemap();
        ScopedLogCapture log;
        // Any mip count but 1 asks for a chain. That is why 48x48 at capability 1 is refused with
        // mips 0 and taken with mips 1.
        const uint32_t flags = c.mips != 1 ? uint32_t(kTextureCreationMipChain) : 0u;
        EXPECT_EQ(c.ok, cubemap->InitCubemapTexture(c.width, c.height, kFormatRGBA8_UNorm, flags, 1, c.mips, 0)) << c.width << "x" << c.height;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size());
        }
        else
        {
            EXPECT_EQ(6, cubemap->GetImageCount()) << "six faces whatever image count is passed";
            EXPECT_EQ(kTexDimCUBE, cubemap->GetDimension());
        }
        DestroySingleObject(cubemap);
    }
}

TEST_F(TextureTest, CubemapUploadsSixFacesClampedAndKeepsNoCopyWhenNotReadable)
{
    StartDevice();
    Cubemap* cubemap = CubemapScripting::Create(4, 0, kFormatRGBA8_UNorm, kTextureCreationMipChain, 0);
    ASSERT_NE(nullptr, cubemap);
    FillFaces(*cubemap);
    // Wrap mode 0 is requested, yet the checks below expect 1 on all three axes.
    cubemap->SetWrapMode(0);
    // Marked before Apply, so the upload leaves no CPU pixels behind, which the null
    // GetPixelDataForTests below confirms.
    cubemap->MarkNoLongerReadable();
    cubemap->Apply(true, false);
    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(cubemap->GetTextureID());
    ASSERT_FALSE(uploads.empty());
    const RecordedTextureUpload& last = uploads.back();
    EXPECT_EQ("UploadTextureCube", last.operation);
    // A 4x4 chain has levels of 4x4, 2x2 and 1x1 texels: 64 + 16 + 4 = 84 bytes per face, 504 for
    // six.
    const uint64_t face = CalculateImageSizeWithMipCount(4, 4, kTexFormatRGBA32, 3);
    ASSERT_EQ(6 * face, last.bytes.size());
    for (int f = 0; f < 6; ++f)
    {
        // Faces lie one after another, each with its whole chain. Face 2 starts at byte 168 and
        // its level 1 at 168 + 64 = 232, and both must hold 30.
        EXPECT_EQ(10 * (f + 1), last.bytes[size_t(f * face)]) << "face " << f;
        // Level 1 was rebuilt from level 0 of the same face.
        EXPECT_EQ(10 * (f + 1), last.bytes[size_t(f * face + 4 * 4 * 4)]) << "face " << f << " mip 1";
    }
    EXPECT_EQ(1, cubemap->GetSettings().m_WrapU);
    EXPECT_EQ(1, cubemap->GetSettings().m_WrapV);
    EXPECT_EQ(1, cubemap->GetSettings().m_WrapW);
    EXPECT_TRUE(cubemap->IsUploadedToDevice());
    EXPECT_EQ(nullptr, cubemap->GetPixelDataForTests());
    ScopedLogCapture log;
    // With the pixels gone there are no faces to rebuild from, so the call logs an error.
    cubemap->RebuildMipMap();
    EXPECT_TRUE(log.Contains("Cubemap must have 6 faces"));
    DestroySingleObject(cubemap);
}

TEST_F(TextureTest, CubemapWithoutDataIsNotUploaded)
{
    StartDevice();
    // Never initialised, so it has neither a size nor six images, and the upload must stop before
    // reaching the device.
    Cubemap* cubemap = NewCubemap();
    ScopedLogCapture log;
    cubemap->UploadTexture();
    EXPECT_TRUE(log.Contains("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6"));
    EXPECT_EQ(0u, Recorder().CountCalls("UploadTextureCube"));
    EXPECT_FALSE(cubemap->IsUploadedToDevice());
    DestroySingleObject(cubemap);
}

TEST_F(TextureTest, CubemapUploadRefusesDataThatIsNotSixFaces)
{
    StartDevice();
    const uint8_t bytes[64] = {};
    // A 2x2 RGBA8 face takes 2 * 2 * 4 = 16 bytes, so six need 96. The calls offer 60 bytes, then
    // the right total with a null pointer, then a face size of zero.
    EXPECT_FALSE(UploadCubemapData(TextureID(5), bytes, 60, 16, 2, 2, 1, kFormatRGBA8_UNorm, 0, *m_Device->GetDevice()));
    EXPECT_FALSE(UploadCubemapData(TextureID(5), nullptr, 96, 16, 2, 2, 1, kFormatRGBA8_UNorm, 0, *m_Device->GetDevice()));
    EXPECT_FALSE(UploadCubemapData(TextureID(5), bytes, 64, 0, 2, 2, 1, kFormatRGBA8_UNorm, 0, *m_Device->GetDevice()));
    EXPECT_EQ(0u, Recorder().CountCalls("UploadTextureCube"));
}

TEST_F(TextureTest, CubemapMipRebuildOfACompressedFormatIsRefused)
{
    StartDevice();
    Cubemap* cubemap = NewCubemap();
    // Creation with a compressed format must succeed, chain included, so that the refusal below
    // belongs to the rebuild alone.
    ASSERT_TRUE(cubemap->InitCubemapTexture(8, 8, kFormatRGBA_DXT5_UNorm, kTextureCreationMipChain, 6, 0, 0));
    ScopedLogCapture log;
    cubemap->RebuildMipMap();
    EXPECT_TRUE(log.Contains("Rebuilding mipmaps of compressed textures is not supported"));
    DestroySingleObject(cubemap);
}
} // namespace CubemapTestsFile
