#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"
#include "Runtime/Shaders/GrabPasses.h"

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace GrabPassTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    class GrabPassTest : public RenderTextureTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureTest::SetUp();
            StartDevice();
            m_Camera.pixelRect = RectInt(0, 0, kScreenWidth, kScreenHeight);
            m_Camera.renderRect = RectInt(0, 0, kScreenWidth, kScreenHeight);
        }
        void TearDown() override
        {
            ClearGrabPassFrameState();
            RenderTextureTest::TearDown();
        }

        int GrabCalls() const
        {
            const std::vector<std::string> calls = m_Device->GetRecordingDevice()->GetCallStrings();
            return int(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("GrabIntoRenderTexture(", 0) == 0; }));
        }

        // The texture ID a sheet holds under the name (0 when none).
        static uint32_t TextureIn(const ShaderPropertySheet& sheet, FastPropertyName name)
        {
            const int index = sheet.FindPropertyIndex(name, kShaderPropertyTexture);
            if (index < 0)
                return 0;
            return sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(index)))->texEnv.m_TextureID.m_ID;
        }

        GrabPassCamera m_Camera;
    };
}

TEST_F(GrabPassTest, NamedGrabIsTakenOncePerRenderLoopDefaultGrabAtEveryApplication)
{
    GrabPasses set(kMemShader);
    ShaderPropertySheet global(kMemShader);
    ShaderPropertySheet context(kMemShader);
    const FastPropertyName named("_GrabPassTestBehind");
    ASSERT_TRUE(set.Add(named, m_Camera, global));
    ASSERT_TRUE(set.Add(named, m_Camera, global));
    ASSERT_TRUE(set.Add(FastPropertyName(), m_Camera, global));
    EXPECT_EQ(set.GetEntryCount(), 2u);
    EXPECT_EQ(GrabCalls(), 0) << "collecting grabs nothing";

    set.ApplyGrabPass(named, context);
    set.ApplyGrabPass(named, context);
    EXPECT_EQ(GrabCalls(), 1);
    set.ApplyGrabPass(FastPropertyName(), context);
    set.ApplyGrabPass(FastPropertyName(), context);
    EXPECT_EQ(GrabCalls(), 3);

    // Both textures are published, the unnamed one as "_GrabTexture".
    const GrabPasses::Entry* entry = set.Find(named);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->rect, RectInt(0, 0, kScreenWidth, kScreenHeight));
    EXPECT_NE(TextureIn(context, named), 0u);
    EXPECT_NE(TextureIn(context, GetGrabTexturePropertyName()), 0u);
    EXPECT_NE(TextureIn(context, named), TextureIn(context, GetGrabTexturePropertyName()));
    EXPECT_EQ(TextureIn(global, named), TextureIn(context, named));
    EXPECT_EQ(TextureIn(global, GetGrabTexturePropertyName()), TextureIn(context, GetGrabTexturePropertyName()));
    // A name never collected: nothing happens.
    set.ApplyGrabPass(FastPropertyName("_GrabPassTestNever"), context);
    EXPECT_EQ(GrabCalls(), 3);
    EXPECT_EQ(TextureIn(context, FastPropertyName("_GrabPassTestNever")), 0u);
}

TEST_F(GrabPassTest, MainThreadGrabReusesANamedTextureUntilTheFrameStateIsCleared)
{
    ShaderPropertySheet context(kMemShader);
    const FastPropertyName named("_GrabPassTestMain");
    GrabPasses::ApplyGrabPassMainThread(named, nullptr, context);
    EXPECT_EQ(GrabCalls(), 0) << "no current camera, no grab";

    GrabPasses::ApplyGrabPassMainThread(named, &m_Camera, context);
    const uint32_t first = TextureIn(context, named);
    EXPECT_NE(first, 0u);
    GrabPasses::ApplyGrabPassMainThread(named, &m_Camera, context);
    EXPECT_EQ(GrabCalls(), 1) << "a named grab of this render loop is reused";
    EXPECT_EQ(TextureIn(context, named), first);

    GrabPasses::ApplyGrabPassMainThread(FastPropertyName(), &m_Camera, context);
    GrabPasses::ApplyGrabPassMainThread(FastPropertyName(), &m_Camera, context);
    EXPECT_EQ(GrabCalls(), 3) << "every default-name grab grabs";

    RenderBufferManager::Textures& pool = GetRenderBufferManager();
    EXPECT_EQ(pool.GetTakenCount(), 2u) << "the replaced default texture went back to the pool";
    ClearGrabPassFrameState();
    EXPECT_EQ(pool.GetTakenCount(), 0u);
    GrabPasses::ApplyGrabPassMainThread(named, &m_Camera, context);
    EXPECT_EQ(GrabCalls(), 4) << "after the clean-up the named grab is taken again";
    EXPECT_EQ(pool.GetTakenCount(), 1u);
}

TEST_F(GrabPassTest, DescriptionFollowsTheActiveTargetOrTheCamera)
{
    m_Camera.pixelRect = RectInt(10, 20, 300, 200);
    m_Camera.colorFormat = kFormatRGBA16_SFloat;
    RenderTextureDesc desc = GetDesiredRenderTextureDesc(m_Camera);
    EXPECT_EQ(desc.width, 300);
    EXPECT_EQ(desc.height, 200);
    EXPECT_EQ(desc.colorFormat, kFormatRGBA16_SFloat);
    EXPECT_EQ(desc.depthFormat, kDepthFormatNone);
    EXPECT_EQ(desc.flags, uint32_t(kRTFlagGenerateMips | kRTFlagAllowVerticalFlip));

    m_Camera.dynamicResolution = true;
    m_Camera.defaultColorFormat = kFormatRGBA8_UNorm;
    desc = GetDesiredRenderTextureDesc(m_Camera);
    EXPECT_EQ(desc.flags, uint32_t(kRTFlagGenerateMips | kRTFlagAllowVerticalFlip | kRTFlagDynamicScale | kRTFlagSRGB));

    RenderTexture* target = NewTexture(Desc(128, 64));
    ASSERT_TRUE(RenderTexture::SetActive(target));
    m_Camera.dynamicResolution = false;
    m_Camera.defaultColorFormat = kFormatNone;
    desc = GetDesiredRenderTextureDesc(m_Camera);
    EXPECT_EQ(desc.width, 128);
    EXPECT_EQ(desc.height, 64);
    EXPECT_EQ(desc.colorFormat, kFormatRGBA8_UNorm);
    EXPECT_EQ(desc.flags, uint32_t(kRTFlagGenerateMips | kRTFlagAllowVerticalFlip));
}
} // namespace GrabPassTestsFile
