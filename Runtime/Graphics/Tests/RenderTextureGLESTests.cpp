// Render textures on the OpenGL ES device (Mesa through surfaceless EGL):
// targets made, activated and cleared through the engine, then read back,
// four quadrants of distinct colours each, so a flip, a swapped target or a
// wrong viewport fails.
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"

// Its own namespace: test files share translation units in unity builds.
namespace RenderTextureGLESTestsFile
{

using namespace rendertexturegles;

// Two render textures keep their own contents: clearing the second after
// the first leaves the first as it was when it is active again.
TEST_F(RenderTextureGLESTest, EachTargetKeepsWhatWasClearedIntoIt)
{
    RenderTexture* first = NewTexture(64, 32);
    RenderTexture* second = NewTexture(48, 48);
    ASSERT_TRUE(first->Create());
    ASSERT_TRUE(second->Create());

    ASSERT_TRUE(RenderTexture::SetActive(first));
    ClearQuadrants(64, 32, kFirst);
    ASSERT_TRUE(RenderTexture::SetActive(second));
    ClearQuadrants(48, 48, kSecond);

    ASSERT_TRUE(RenderTexture::SetActive(first));
    ExpectQuadrants(64, 32, kFirst, "first");
    ASSERT_TRUE(RenderTexture::SetActive(second));
    ExpectQuadrants(48, 48, kSecond, "second");
}

// A temporary target from the pool draws like a created one, and the same
// description given back and taken again is the same texture, contents kept.
TEST_F(RenderTextureGLESTest, PooledTemporaryTargetIsReusedWithItsContents)
{
    RenderBufferManager::Textures& pool = GetRenderBufferManager();
    RenderTexture* temp = pool.GetTempBuffer(32, 32, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone);
    ASSERT_NE(temp, nullptr);
    ASSERT_TRUE(RenderTexture::SetActive(temp));
    ClearQuadrants(32, 32, kSecond);
    ExpectQuadrants(32, 32, kSecond, "temporary");
    pool.ReleaseTempBuffer(temp);

    RenderTexture* again = pool.GetTempBuffer(32, 32, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone);
    EXPECT_EQ(again, temp);
    ASSERT_TRUE(RenderTexture::SetActive(again));
    ExpectQuadrants(32, 32, kSecond, "reused temporary");
    pool.ReleaseTempBuffer(again);
}

// Activating a target sends its viewport to GL only when the target is
// carried out; the device must still report the viewport it was asked for,
// so a save and restore around other work (as texture conversion does) puts
// back the whole new target, not the viewport GL last had.
TEST_F(RenderTextureGLESTest, ViewportSavedAfterActivationIsTheRequestedOne)
{
    RenderTexture* first = NewTexture(64, 32);
    RenderTexture* second = NewTexture(16, 16);
    ASSERT_TRUE(first->Create());
    ASSERT_TRUE(second->Create());

    ASSERT_TRUE(RenderTexture::SetActive(second));
    ClearQuadrants(16, 16, kSecond);
    ExpectQuadrants(16, 16, kSecond, "source");

    ASSERT_TRUE(RenderTexture::SetActive(first));
    const RectInt saved = m_Device->GetViewport();
    EXPECT_EQ(saved, RectInt(0, 0, 64, 32)) << "the activated target's whole area";
    m_Device->SetViewport(RectInt(4, 4, 8, 8));
    EXPECT_EQ(m_Device->GetViewport(), RectInt(4, 4, 8, 8)) << "a request before the target is carried out";
    m_Device->SetViewport(saved);

    // The restored viewport covers the target: the blit stretches the
    // source's quadrants over all of it.
    ASSERT_TRUE(m_Device->BlitTexture(second->GetTextureID()));
    ExpectQuadrants(64, 32, kSecond, "blit over the restored viewport");
    EXPECT_EQ(m_Device->GetViewport(), RectInt(0, 0, 64, 32));
}
} // namespace RenderTextureGLESTestsFile
