// A grab pass on the OpenGL ES device: what was drawn into the camera's
// target is copied into the pooled grab texture the pass publishes, read
// back by quadrants of distinct colours.
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/GrabPasses.h"

// Its own namespace: test files share translation units in unity builds.
namespace GrabPassGLESTestsFile
{

using namespace rendertexturegles;
using ZezadoDad::FastPropertyName;

namespace
{
    class GrabPassGLESTest : public RenderTextureGLESTest
    {
    protected:
        void TearDown() override
        {
            ClearGrabPassFrameState();
            RenderTextureGLESTest::TearDown();
        }

        static RenderTexture* GrabTextureIn(const ShaderPropertySheet& sheet, FastPropertyName name)
        {
            const int index = sheet.FindPropertyIndex(name, kShaderPropertyTexture);
            if (index < 0)
                return nullptr;
            const TextureID id = sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(index)))->texEnv.m_TextureID;
            return dynamic_cast<RenderTexture*>(Texture::FindTextureByID(id));
        }
    };
}

TEST_F(GrabPassGLESTest, GrabCopiesTheCamerasTargetIntoThePublishedTexture)
{
    RenderTexture* target = NewTexture(64, 48);
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));
    ClearQuadrants(64, 48, kFirst);

    GrabPassCamera camera;
    camera.pixelRect = RectInt(0, 0, 64, 48);
    camera.renderRect = camera.pixelRect;
    camera.targetTexture = target;
    ShaderPropertySheet context(kMemShader);
    const FastPropertyName name("_GrabPassGLESBehind");
    GrabPasses::ApplyGrabPassMainThread(name, &camera, context);
    RenderTexture* grabbed = GrabTextureIn(context, name);
    ASSERT_NE(grabbed, nullptr);
    ASSERT_NE(grabbed, target);
    EXPECT_EQ(grabbed->GetDataWidth(), 64);
    EXPECT_EQ(grabbed->GetDataHeight(), 48);

    // Drawing on after the grab does not reach the grabbed copy.
    ClearQuadrants(64, 48, kSecond);
    ASSERT_TRUE(RenderTexture::SetActive(grabbed));
    ExpectQuadrants(64, 48, kFirst, "grab texture");
    ASSERT_TRUE(RenderTexture::SetActive(target));
    ExpectQuadrants(64, 48, kSecond, "camera target");
}
} // namespace GrabPassGLESTestsFile
