// The device's plain copy of a texture onto the active target
// (GfxDevice::CopyTextureImage) on Mesa's OpenGL ES: four distinct quadrant
// colours, so a copy that reverses the wrong rows, mirrors, swaps channels
// or lands offset fails; and the refusals, which must leave the target as
// it was.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace CopyTextureImageGLESTestsFile
{
using namespace rendertexturegles;

class CopyTextureImageGLESTest : public RenderTextureGLESTest
{
protected:
    // A source texture holding kFirst's quadrants.
    RenderTexture* Source(int width, int height, GraphicsFormat format = kFormatRGBA8_UNorm)
    {
        RenderTexture* source = NewTexture(width, height, format);
        EXPECT_TRUE(source->Create());
        RenderTexture::SetActive(source);
        ClearQuadrants(width, height, kFirst);
        return source;
    }
};

// Red first, and blue first where the context stores BGRA so (the camera's
// order, copied onto a screen stored the same way).
TEST_F(CopyTextureImageGLESTest, CopiesTheTextureOntoTheActiveTargetStraightOrWithItsRowsReversed)
{
    constexpr int kW = 32, kH = 16;
    // kFirst with its top and bottom halves exchanged.
    const Quadrants reversed = {{kFirst.colors[2], kFirst.colors[3], kFirst.colors[0], kFirst.colors[1]}};
    std::vector<GraphicsFormat> formats = {kFormatRGBA8_UNorm};
    const GfxDeviceGLES* gles = dynamic_cast<GfxDeviceGLES*>(m_Device);
    ASSERT_NE(gles, nullptr);
    if (gles->GetGlesCaps().hasTextureFormatBGRA8888)
        formats.push_back(kFormatBGRA8_UNorm);
    for (const GraphicsFormat format : formats)
    for (const bool flip : {false, true})
    {
        SCOPED_TRACE(flip ? "rows reversed" : "straight");
        SCOPED_TRACE(format == kFormatRGBA8_UNorm ? "RGBA8" : "BGRA8");
        RenderTexture* source = Source(kW, kH, format);
        RenderTexture* target = NewTexture(kW, kH, format);
        ASSERT_TRUE(target->Create());
        RenderTexture::SetActive(target);
        ClearQuadrants(kW, kH, kSecond);
        // A scissor left on by an earlier draw does not clip the copy.
        m_Device->SetScissorRect(RectInt(0, 0, 4, 4));
        EXPECT_TRUE(m_Device->CanCopyTextureImage(source->GetTextureID(), target->GetColorSurfaceHandle()));
        ASSERT_TRUE(m_Device->CopyTextureImage(source->GetTextureID(), flip));
        EXPECT_TRUE(m_Device->IsScissorEnabled()) << "the caller's scissor is back";
        m_Device->DisableScissor();
        ExpectQuadrants(kW, kH, flip ? reversed : kFirst, flip ? "reversed" : "straight");
        // The first and last rows too: a copy one row off fails here.
        std::vector<uint8_t> pixels(size_t(kW) * kH * 4, 0);
        ImageReference image(kW, kH, kW * 4, kFormatRGBA8_UNorm, pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kW, kH, 0, 0));
        const ColorRGBAf bottom = flip ? kFirst.colors[2] : kFirst.colors[0];
        const ColorRGBAf top = flip ? kFirst.colors[0] : kFirst.colors[2];
        EXPECT_EQ(pixels[0], uint8_t(bottom.r * 255));
        EXPECT_EQ(pixels[2], uint8_t(bottom.b * 255));
        EXPECT_EQ(pixels[size_t(kH - 1) * kW * 4 + 0], uint8_t(top.r * 255));
        EXPECT_EQ(pixels[size_t(kH - 1) * kW * 4 + 2], uint8_t(top.b * 255));
    }
}

TEST_F(CopyTextureImageGLESTest, ATextureItCannotCopyAsItIsIsRefusedAndTheTargetKept)
{
    constexpr int kW = 32, kH = 16;
    RenderTexture* target = NewTexture(kW, kH);
    ASSERT_TRUE(target->Create());
    struct Case
    {
        const char* what;
        int width, height;
        GraphicsFormat format;
    };
    const Case cases[] = {
        {"a smaller texture", kW / 2, kH, kFormatRGBA8_UNorm},
        {"a taller texture", kW, kH * 2, kFormatRGBA8_UNorm},
        {"another stored format", kW, kH, kFormatRGBA16_SFloat},
        // Onto a red-first target: stored blue first a copy would have to
        // convert it; held as RGBA behind a swizzle, a copy would not apply
        // the swizzle.
        {"BGRA", kW, kH, kFormatBGRA8_UNorm},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderTexture* source = Source(c.width, c.height, c.format);
        RenderTexture::SetActive(target);
        ClearQuadrants(kW, kH, kSecond);
        EXPECT_FALSE(m_Device->CanCopyTextureImage(source->GetTextureID(), target->GetColorSurfaceHandle()));
        EXPECT_FALSE(m_Device->CopyTextureImage(source->GetTextureID(), true));
        ExpectQuadrants(kW, kH, kSecond, c.what);
    }
    // A texture the device does not know.
    RenderTexture::SetActive(target);
    EXPECT_FALSE(m_Device->CopyTextureImage(TextureID(), false));
    ExpectQuadrants(kW, kH, kSecond, "an unknown texture");
}
// The copy keeps its read framebuffer from copy to copy with the texture
// last read attached. GL hands a deleted texture's name to the next one
// made, while the deleted texture lives on in that attachment: a copy
// after a deletion must read the texture there now, not the one before.
TEST_F(CopyTextureImageGLESTest, ACopyAfterATextureIsDeletedOrRemadeReadsTheTextureThereNow)
{
    constexpr int kW = 32, kH = 16;
    const Quadrants third = {{ColorRGBAf(0, 0, 0, 1), ColorRGBAf(1, 0, 1, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(1, 1, 0, 1)}};
    struct Case
    {
        const char* what;
        bool sameObject; // released and made again, else another texture
        int width, height; // the texture's size after
    };
    const Case cases[] = {
        {"released and made again", true, kW, kH},
        {"resized", true, kW * 2, kH},
        {"another texture made after a deletion", false, kW, kH},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderTexture* source = Source(kW, kH);
        RenderTexture* target = NewTexture(kW, kH);
        ASSERT_TRUE(target->Create());
        RenderTexture::SetActive(target);
        ClearQuadrants(kW, kH, kSecond);
        ASSERT_TRUE(m_Device->CopyTextureImage(source->GetTextureID(), false));
        ExpectQuadrants(kW, kH, kFirst, "the first copy");

        source->Release();
        RenderTexture* now = source;
        if (c.sameObject)
        {
            now->SetWidth(c.width);
            now->SetHeight(c.height);
        }
        else
            now = NewTexture(c.width, c.height);
        ASSERT_TRUE(now->Create());
        RenderTexture::SetActive(now);
        ClearQuadrants(c.width, c.height, third);
        RenderTexture* into = target;
        if (c.width != kW || c.height != kH)
        {
            into = NewTexture(c.width, c.height);
            ASSERT_TRUE(into->Create());
        }
        RenderTexture::SetActive(into);
        ClearQuadrants(c.width, c.height, kSecond);
        ASSERT_TRUE(m_Device->CopyTextureImage(now->GetTextureID(), false));
        ExpectQuadrants(c.width, c.height, third, c.what);
    }
}
} // namespace CopyTextureImageGLESTestsFile
