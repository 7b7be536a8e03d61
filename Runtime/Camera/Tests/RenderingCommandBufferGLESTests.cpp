// Command-buffer replay on the OpenGL ES device (Mesa, surfaceless EGL):
// four scissored clears of distinct colours into one render texture and a
// blit of it through the packed "Hidden/BlitCopy" shader into another land
// in the right quadrants, and the render texture bound before the replay is
// bound again afterwards.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandBufferWriter.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderingCommandBufferGLESTestsFile
{

// A recorded stream is replayed on a real OpenGL ES device and judged by the pixels it leaves. The
// fixture brings up the device first, then the pass context and the packed shaders, and takes them
// down in reverse. The test paints one texture through scissored clears, blits it into a second,
// and keeps a third bound throughout to show that the replay puts the earlier target back without
// drawing into it.
class CommandBufferGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kSize = 32;

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the shaders would be loaded with no working device.
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
    }
    void TearDown() override
    {
        // Materials go while their shaders and the device still exist.
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::vector<Object*> m_Objects;
    // Optional, so that it can be built after the device in SetUp and dropped before the device in
    // TearDown, which plain members could not do.
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(CommandBufferGLESTest, ScissoredClearsAndABlitLandInTheirQuadrants)
{
    Shader* shader = m_Shaders->Load("Hidden/BlitCopy");
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Material* copy = Material::CreateMaterial(shader, Object::kHideNone);
    // Handed to the fixture at once, so that TearDown destroys it even when an assertion below
    // ends the test early.
    m_Objects.push_back(copy);
    RenderTexture* painted = NewTexture(kSize, kSize);
    RenderTexture* copied = NewTexture(kSize, kSize);
    RenderTexture* before = NewTexture(kSize, kSize);
    ASSERT_TRUE(painted->Create() && copied->Create() && before->Create());
    // Black is a known content for the bound target, so a stray clear or blit into it would show
    // in the first quadrant check.
    RenderTexture::SetActive(before);
    m_Device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);

    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer);
    buffer->SetName("quadrants");
    const int32_t paintedIndex = buffer->AddRenderTexture(painted);
    const int32_t copiedIndex = buffer->AddRenderTexture(copied);
    const int32_t copyMaterial = buffer->AddMaterial(copy);
    RenderingCommandBufferWriter writer(*buffer);
    writer.SetRenderTarget(RenderCommandTarget::Entry(paintedIndex));
    const int h = kSize / 2;
    // With h at 16 the corners are (0,0), (16,0), (0,16) and (16,16), in the same order as the
    // colours of kFirst.
    const RectInt rects[4] = {RectInt(0, 0, h, h), RectInt(h, 0, h, h), RectInt(0, h, h, h), RectInt(h, h, h, h)};
    for (int i = 0; i < 4; ++i)
    {
        // The scissor confines each clear to its own 16 by 16 square; without it the last clear
        // would paint over the other three.
        writer.EnableScissor(rects[i]);
        writer.ClearRenderTarget(kGfxClearColor, rendertexturegles::kFirst.colors[i], 1.0f, 0);
    }
    // Turned off before the blit, which must cover the whole target and not just the last square.
    writer.DisableScissor();
    writer.Blit(RenderCommandTarget::Entry(paintedIndex), RenderCommandTarget::Entry(copiedIndex), copyMaterial, -1);
    ScopedLogCapture log;
    // No node queue is passed, since the stream has no mesh draws that need resolving.
    buffer->ExecuteCommandBuffer(*GetSharedPassContext(), nullptr, 0, nullptr, kComputeQueueTypeGraphics, nullptr);
    buffer->Release();
    EXPECT_FALSE(log.Contains("CommandBuffer")) << "every reference resolves";

    EXPECT_EQ(RenderTexture::GetActive(0), before) << "the target from before the replay";
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    // The check reads whichever target is active, so this one must come before painted and copied
    // are bound.
    ExpectQuadrants(kSize, kSize, rendertexturegles::Quadrants{{ColorRGBAf(0, 0, 0, 1), ColorRGBAf(0, 0, 0, 1), ColorRGBAf(0, 0, 0, 1),
                                                                ColorRGBAf(0, 0, 0, 1)}},
                    "untouched");
    RenderTexture::SetActive(painted);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "scissored clears");
    RenderTexture::SetActive(copied);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "blit");
}

} // namespace RenderingCommandBufferGLESTestsFile
