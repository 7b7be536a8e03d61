// Copies and conversions on the OpenGL ES device (Mesa, surfaceless EGL),
// read back by quadrant colours: graphics start-up publishes the device's
// capabilities, so the engine's copy and conversion checks answer for it.
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"

#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureCopy.h"

// Its own namespace: test files share translation units in unity builds.
namespace TextureCopyGLESTestsFile
{

using namespace rendertexturegles;

namespace
{
    GraphicsFormat Packed565() { return GetGraphicsFormat(kTexFormatRGB565, kTexColorSpaceLinear); }

    class TextureCopyGLESTest : public RenderTextureGLESTest
    {
    protected:
        void TearDown() override
        {
            for (Texture2D* texture : m_Textures2D)
                DestroySingleObject(texture);
            RenderTextureGLESTest::TearDown();
        }

        // A texture whose quadrants hold the colours (bottom rows first, as
        // GL stores them), uploaded without mips.
        Texture2D* NewQuadrantTexture(int size, TextureFormat format, const Quadrants& q)
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            EXPECT_TRUE(texture->InitTexture(size, size, format, 0, 1, -1));
            std::vector<ColorRGBAf> pixels(size_t(size) * size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    pixels[size_t(y) * size + x] = q.colors[(y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0)];
            texture->SetPixels(0, 0, size, size, size * size, pixels.data());
            texture->UpdateImageDataDontTouchMipmap();
            m_Textures2D.push_back(texture);
            return texture;
        }

        std::vector<Texture2D*> m_Textures2D;
    };
}

TEST_F(TextureCopyGLESTest, StartUpPublishesTheDevicesCapabilities)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps& own = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
    EXPECT_EQ(caps.copyTextureSupport, 31) << "the context copies images (OpenGL ES 3.2 or the copy-image extension)";
    EXPECT_EQ(caps.maxTextureSize, own.maxTextureSize);
    EXPECT_GE(caps.maxTextureSize, 2048);
    EXPECT_TRUE(caps.usesOpenGLTextureCoords);
    EXPECT_TRUE(IsFormatSupported(kFormatRGBA8_UNorm, kFormatUsageRender));
    EXPECT_TRUE(IsFormatSupported(Packed565(), kFormatUsageRender));
    // Compressed desktop formats are not rendered to by this device.
    EXPECT_FALSE(IsFormatSupported(kFormatRGBA_DXT5_UNorm, kFormatUsageRender));
}

TEST_F(TextureCopyGLESTest, WholeCopyBetweenRenderTexturesReadsBackTheSourceQuadrants)
{
    RenderTexture* source = NewTexture(16, 16);
    RenderTexture* destination = NewTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    ClearQuadrants(16, 16, kSecond);
    ASSERT_TRUE(RenderTexture::SetActive(source));
    ClearQuadrants(16, 16, kFirst);
    RenderTexture::SetBackbufferActive();

    ASSERT_TRUE(CopyTexture(source, destination));
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    ExpectQuadrants(16, 16, kFirst, "destination after the copy");
    ASSERT_TRUE(RenderTexture::SetActive(source));
    ExpectQuadrants(16, 16, kFirst, "source unchanged");
}

TEST_F(TextureCopyGLESTest, RegionCopyMovesOneQuadrant)
{
    RenderTexture* source = NewTexture(16, 16);
    RenderTexture* destination = NewTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(source));
    ClearQuadrants(16, 16, kFirst);
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    ClearQuadrants(16, 16, kSecond);

    // The source's top-right quadrant into the destination's bottom-left.
    ASSERT_TRUE(CopyTexture(source, 0, 0, 8, 8, 8, 8, destination, 0, 0, 0, 0));
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    Quadrants expected = kSecond;
    expected.colors[0] = kFirst.colors[3];
    ExpectQuadrants(16, 16, expected, "after the region copy");
}

TEST_F(TextureCopyGLESTest, UploadedTextureCopiedIntoARenderTexture)
{
    Texture2D* source = NewQuadrantTexture(16, kTexFormatRGBA32, kFirst);
    RenderTexture* destination = NewTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    ClearQuadrants(16, 16, kSecond);
    ASSERT_TRUE(CopyTexture(source, 0, 0, destination, 0, 0));
    ASSERT_TRUE(RenderTexture::SetActive(destination));
    ExpectQuadrants(16, 16, kFirst, "the uploaded texels");
}

TEST_F(TextureCopyGLESTest, ConvertTextureDrawsIntoAnotherFormat)
{
    Texture2D* source = NewQuadrantTexture(16, kTexFormatRGBA32, kFirst);
    Texture2D* converted = NewQuadrantTexture(16, kTexFormatRGB565, kSecond);
    ASSERT_TRUE(ConvertTexture(source, 0, converted, 0));

    // The conversion is GPU-only: look at it through a render texture of the
    // same format.
    RenderTexture* view = NewTexture(16, 16, Packed565(), kDepthFormatNone);
    ASSERT_TRUE(CopyTexture(converted, view));
    ASSERT_TRUE(RenderTexture::SetActive(view));
    ExpectQuadrants(16, 16, kFirst, "the converted texels");
    EXPECT_EQ(RenderTexture::GetActive(), view);
}

TEST_F(TextureCopyGLESTest, ConversionLeavesTheCallersTargetActiveAndItsContents)
{
    Texture2D* source = NewQuadrantTexture(8, kTexFormatRGBA32, kFirst);
    Texture2D* converted = NewQuadrantTexture(8, kTexFormatRGB565, kSecond);
    RenderTexture* target = NewTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(target));
    ClearQuadrants(16, 16, kSecond);
    ASSERT_TRUE(ConvertTexture(source, 0, converted, 0));
    EXPECT_EQ(RenderTexture::GetActive(), target);
    ExpectQuadrants(16, 16, kSecond, "the caller's target after the conversion");
}
// A direct upload of part of an image on a device that takes rectangles:
// a rectangle goes alone and says so (its neighbours keep the older
// picture), whole-width rows say they went as rows.
TEST_F(TextureCopyGLESTest, DirectRectUploadSaysWhetherTheRectangleWentAlone)
{
    constexpr int kSize = 16;
    const auto bytesOf = [](const Quadrants& q) {
        std::vector<uint8_t> bytes(size_t(kSize) * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const ColorRGBAf& c = q.colors[(y >= kSize / 2 ? 2 : 0) + (x >= kSize / 2 ? 1 : 0)];
                const float channels[4] = {c.r, c.g, c.b, c.a};
                for (int i = 0; i < 4; ++i)
                    bytes[(size_t(y) * kSize + size_t(x)) * 4 + size_t(i)] = uint8_t(channels[i] * 255.0f);
            }
        return bytes;
    };
    Texture2D* texture = Object::Produce<Texture2D>();
    m_Textures2D.push_back(texture);
    ASSERT_TRUE(texture->InitTexture(kSize, kSize, kTexFormatRGBA32, kTextureCreationNoCpuPixels, 1, 1));
    const std::vector<uint8_t> older = bytesOf(kSecond), newer = bytesOf(kFirst);
    ASSERT_TRUE(texture->UploadRawTextureDataToGpu(older.data(), older.size()));
    RenderTexture* view = NewTexture(kSize, kSize);
    // The bottom-left quadrant alone (rows bottom first, as the data runs).
    EXPECT_EQ(TextureUploadSent::kRectangle, texture->UploadRawTextureRectToGpu(newer.data(), newer.size(), 0, 0, kSize / 2, kSize / 2));
    ASSERT_TRUE(CopyTexture(texture, view));
    ASSERT_TRUE(RenderTexture::SetActive(view));
    Quadrants expected = kSecond;
    expected.colors[0] = kFirst.colors[0];
    ExpectQuadrants(kSize, kSize, expected, "after the rectangle");
    // The top rows whole.
    EXPECT_EQ(TextureUploadSent::kRows, texture->UploadRawTextureRectToGpu(newer.data(), newer.size(), 0, kSize / 2, kSize, kSize / 2));
    ASSERT_TRUE(CopyTexture(texture, view));
    ASSERT_TRUE(RenderTexture::SetActive(view));
    expected.colors[2] = kFirst.colors[2];
    expected.colors[3] = kFirst.colors[3];
    ExpectQuadrants(kSize, kSize, expected, "after the rows");
}
} // namespace TextureCopyGLESTestsFile
