// The device's plain copy of a texture onto the active target
// (GfxDevice::CopyTextureImage) on Mesa's OpenGL ES: four distinct quadrant
// colours, so a copy that reverses the wrong rows, mirrors, swaps channels
// or lands offset fails; and the refusals, which must leave the target as
// it was.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Misc/ProcessArguments.h"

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

// The back buffer's stored channel order names the one texture format a
// copy onto it takes as it is (GetBackBufferCopyFormat), for its own size
// only, and CanCopyTextureImage agrees with it for each format: the host's
// back buffer red first (an RGBA8 renderbuffer) and blue first (a BGRA
// texture), on a device that stores BGRA8 textures blue first and on one
// that, without the extension, keeps them red first behind a swizzle (no
// format fits a blue-first back buffer then).
void ExpectTheBackBufferOrderNamesItsCopyFormat(GfxDevice& device)
{
    constexpr int kW = 32, kH = 16;
    GfxDeviceGLES* gles = dynamic_cast<GfxDeviceGLES*>(&device);
    ASSERT_NE(gles, nullptr);
    ApiGLES& api = gles->GetApi();
    const bool nativeBGRA = gles->GetGlesCaps().hasTextureFormatBGRA8888;
    RenderTexture* sources[2] = {};
    const GraphicsFormat formats[2] = {kFormatRGBA8_UNorm, kFormatBGRA8_UNorm};
    for (int i = 0; i < 2; ++i)
    {
        RenderTextureDesc desc;
        desc.width = kW;
        desc.height = kH;
        desc.colorFormat = formats[i];
        sources[i] = Object::Produce<RenderTexture>();
        sources[i]->Reset();
        sources[i]->SetRenderTextureDesc(desc);
        sources[i]->AwakeFromLoad(AwakeFromLoadMode(4));
        ASSERT_TRUE(sources[i]->Create());
    }
    // The context offers blue-first textures whatever the device makes of
    // them (a device told to ignore extensions still runs on it).
    const bool contextBGRA = std::string(reinterpret_cast<const char*>(api.glGetString(GL_EXTENSIONS))).find("GL_EXT_texture_format_BGRA8888") !=
                             std::string::npos;
    for (const bool blueFirst : {false, true})
    {
        if (blueFirst && !contextBGRA)
            continue;
        SCOPED_TRACE(blueFirst ? "a blue-first back buffer" : "a red-first back buffer");
        GLuint fbo = 0, texture = 0, renderbuffer = 0;
        api.glGenFramebuffers(1, &fbo);
        api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (blueFirst)
        {
            api.glGenTextures(1, &texture);
            api.glBindTexture(GL_TEXTURE_2D, texture);
            api.glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kW, kH, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
            api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        }
        else
        {
            api.glGenRenderbuffers(1, &renderbuffer);
            api.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
            api.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
            api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        }
        ASSERT_EQ(api.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        gles->SetBackBufferFramebuffer(gl::FramebufferHandle(fbo, api.GetContext()), kW, kH);
        device.InvalidateState();

        const GraphicsFormat expected = !blueFirst ? kFormatRGBA8_UNorm : nativeBGRA ? kFormatBGRA8_UNorm : kFormatNone;
        EXPECT_EQ(device.GetBackBufferCopyFormat(kW, kH), expected);
        // Asked again (the answer is kept per back buffer): the same.
        EXPECT_EQ(device.GetBackBufferCopyFormat(kW, kH), expected);
        EXPECT_EQ(device.GetBackBufferCopyFormat(kW + 1, kH), kFormatNone) << "another size is never copied";
        EXPECT_EQ(device.GetBackBufferCopyFormat(kW, kH / 2), kFormatNone) << "another size is never copied";
        EXPECT_EQ(device.GetBackBufferCopyFormat(0, 0), kFormatNone);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(device.CanCopyTextureImage(sources[i]->GetTextureID(), device.GetBackBufferColorSurface()), formats[i] == expected)
                << (i == 0 ? "RGBA8" : "BGRA8");

        gles->SetBackBufferFramebuffer(gl::FramebufferHandle(0, api.GetContext()));
        device.InvalidateState();
        api.glDeleteFramebuffers(1, &fbo);
        if (texture != 0)
            api.glDeleteTextures(1, &texture);
        if (renderbuffer != 0)
            api.glDeleteRenderbuffers(1, &renderbuffer);
    }
    for (RenderTexture* source : sources)
        DestroySingleObject(source);
}

TEST_F(CopyTextureImageGLESTest, TheBackBuffersChannelOrderNamesTheFormatItTakesAsACopy)
{
    ASSERT_TRUE(dynamic_cast<GfxDeviceGLES*>(m_Device)->GetGlesCaps().hasTextureFormatBGRA8888) << "Mesa offers blue-first textures";
    ExpectTheBackBufferOrderNamesItsCopyFormat(*m_Device);
}

// The device made as if the context had no GL_EXT_texture_format_BGRA8888
// ("force-clamped": it takes no extension's feature).
class CopyTextureImageWithoutBGRAGLESTest : public CopyTextureImageGLESTest
{
protected:
    void SetUp() override
    {
        const char* argv[] = {"test", "-force-clamped"};
        SetProcessArguments(2, argv);
        CopyTextureImageGLESTest::SetUp();
    }
    void TearDown() override
    {
        CopyTextureImageGLESTest::TearDown();
        SetProcessArguments(0, nullptr);
    }
};

TEST_F(CopyTextureImageWithoutBGRAGLESTest, TheBackBuffersChannelOrderNamesTheFormatItTakesAsACopy)
{
    ASSERT_FALSE(dynamic_cast<GfxDeviceGLES*>(m_Device)->GetGlesCaps().hasTextureFormatBGRA8888);
    ExpectTheBackBufferOrderNamesItsCopyFormat(*m_Device);
}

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
