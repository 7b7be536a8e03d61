// Pixels on the OpenGL ES device (Mesa, surfaceless EGL): an off-screen
// camera's frame clears its 64 x 64 render texture to its background colour,
// and a blit through the packed "Hidden/BlitCopy" shader copies a texture of
// four distinct quadrants the right way up, or upside down when the source
// is marked as stored bottom-up.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CameraGLESTestsFile
{

class CameraGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
    }

    void TearDown() override
    {
        m_Maker.DestroyAll();
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        // A test stopped between registering the copy shader and taking it
        // away still gives the slot back.
        m_Mapper.reset();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // The source filled with quadrants, the destination cleared black.
    void Blit(RenderTexture* source, RenderTexture* destination, Material& material)
    {
        ImageFilters::Blit(*GetSharedPassContext(), source, destination, 0, &material, -1, ImageFilters::kBlitSetRenderTarget, -1,
                           Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    }

    // "Hidden/BlitCopy" findable by name for the copy blits.
    void RegisterBlitCopy()
    {
        Shader* shader = m_Shaders->Load("Hidden/BlitCopy");
        ASSERT_TRUE(shader != nullptr && shader->IsSupported());
        m_Mapper.emplace();
        m_Mapper->Add(shader, "Hidden/BlitCopy");
    }
    void UnregisterBlitCopy()
    {
        Material* copy = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
        ImageFilters::CleanupImageFilterGlobals();
        if (copy != nullptr)
            DestroySingleObject(copy);
        m_Mapper.reset();
    }

    static rendertexturegles::Quadrants UpsideDown(const rendertexturegles::Quadrants& q)
    {
        return rendertexturegles::Quadrants{{q.colors[2], q.colors[3], q.colors[0], q.colors[1]}};
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_ManagerHooks;
    cameratestsupport::CameraMaker m_Maker;
    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::vector<Object*> m_Objects;
    std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(CameraGLESTest, AnOffscreenCameraClearsItsRenderTextureToItsBackground)
{
    RenderManager::SetHooks(RenderManagerHooks());
    RenderTexture* target = NewTexture(kSize, kSize);
    ASSERT_TRUE(target->Create());
    RenderTexture::SetActive(target);
    ClearQuadrants(kSize, kSize, rendertexturegles::kFirst);  // something to clear away

    Camera* camera = m_Maker.Make("Offscreen");
    ASSERT_NE(camera, nullptr);
    camera->SetTargetTexture(target);
    camera->SetClearFlags(kCameraClearSolidColor);
    const ColorRGBAf background(0.2f, 0.4f, 0.6f, 1.0f);
    camera->SetBackgroundColor(background);
    GetRenderManager().RenderOffscreenCameras();

    RenderTexture::SetActive(target);
    const rendertexturegles::Quadrants expected = {{background, background, background, background}};
    ExpectQuadrants(kSize, kSize, expected, "camera clear");
}

TEST_F(CameraGLESTest, ABlitLandsTheRightWayUpAndFlippedWhenTheSourceIsStoredBottomUp)
{
    Shader* shader = m_Shaders->Load("Hidden/BlitCopy");
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    m_Objects.push_back(material);

    RenderTexture* source = NewTexture(kSize, kSize);
    RenderTexture* destination = NewTexture(kSize, kSize);
    ASSERT_TRUE(source->Create());
    ASSERT_TRUE(destination->Create());
    RenderTexture::SetActive(source);
    ClearQuadrants(kSize, kSize, rendertexturegles::kFirst);

    Blit(source, destination, *material);
    EXPECT_FALSE(destination->GetFlipped()) << "rows in the order samplers expect";
    RenderTexture::SetActive(destination);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "plain blit");

    // A source whose rows are stored bottom-up (negative vertical texel
    // size, as on devices whose coordinates start at the top).
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool openGLCoords = caps.usesOpenGLTextureCoords;
    caps.usesOpenGLTextureCoords = false;
    source->CorrectVerticalTexelSize(false);
    caps.usesOpenGLTextureCoords = openGLCoords;
    float texelX = 0.0f, texelY = 0.0f;
    source->GetTexelSize(texelX, texelY);
    ASSERT_LT(texelY, 0.0f);

    RenderTexture::SetActive(destination);
    m_Device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    Blit(source, destination, *material);
    EXPECT_TRUE(destination->GetFlipped()) << "the destination records the flip";
    RenderTexture::SetActive(destination);
    ExpectQuadrants(kSize, kSize, UpsideDown(rendertexturegles::kFirst), "flipped blit");
}

// A camera frame whose image filter writes another picture into its
// destination: the chain reads and writes the camera's own texture, so the
// filter draws into a pool temporary and the chain copies that back, both
// with the copy material found by name. The new picture arrives in the
// camera's texture the right way up only when both blits keep it so.
RenderTexture* s_Picture = nullptr;
std::vector<std::pair<RenderTexture*, RenderTexture*> >* s_FilterCalls = nullptr;

void PictureFilter(Object*, RenderTexture* source, RenderTexture* destination)
{
    s_FilterCalls->emplace_back(source, destination);
    ImageFilters::Blit(*GetSharedPassContext(), s_Picture, destination, -1, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f),
                       ImageFilters::kBlitSetRenderTarget);
}

TEST_F(CameraGLESTest, AFiltersChainThroughATemporaryKeepsTheImageTheRightWayUp)
{
    RenderManager::SetHooks(RenderManagerHooks());
    Shader* shader = m_Shaders->Load("Hidden/BlitCopy");
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    testsupport::ScopedScratchScriptMapper mapper;
    mapper.Add(shader, "Hidden/BlitCopy");
    RenderBufferManager::CleanupRenderBufferManager();
    RenderBufferManager::InitRenderBufferManager();

    RenderTexture* picture = NewTexture(kSize, kSize);
    ASSERT_TRUE(picture->Create());
    RenderTexture::SetActive(picture);
    ClearQuadrants(kSize, kSize, rendertexturegles::kFirst);
    RenderTexture* target = NewTexture(kSize, kSize);
    ASSERT_TRUE(target->Create());
    RenderTexture::SetActive(target);
    ClearQuadrants(kSize, kSize, rendertexturegles::kSecond);
    std::vector<std::pair<RenderTexture*, RenderTexture*> > calls;
    s_FilterCalls = &calls;
    s_Picture = picture;

    Camera* camera = m_Maker.Make("Filtered");
    ASSERT_NE(camera, nullptr);
    camera->SetTargetTexture(target);
    camera->SetClearFlags(kCameraClearNothing);
    ImageFilter filter;
    filter.component = camera;
    filter.renderFunction = &PictureFilter;
    camera->AddImageFilter(filter);
    GetRenderManager().RenderOffscreenCameras();
    camera->RemoveImageFilter(filter);
    s_FilterCalls = nullptr;
    s_Picture = nullptr;

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, target);
    EXPECT_NE(calls[0].second, target) << "the filter writes a temporary";
    RenderTexture::SetActive(target);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "after the filter chain");

    Material* copy = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
    EXPECT_NE(copy, nullptr) << "found by name and cached";
    ImageFilters::CleanupImageFilterGlobals();
    if (copy != nullptr)
        DestroySingleObject(copy);
}

TEST_F(CameraGLESTest, ABlitWithoutASourceGrabsTheActiveTargetAndABadPassDrawsNothing)
{
    RegisterBlitCopy();
    RenderTexture* screen = NewTexture(kSize, kSize);
    RenderTexture* grabbed = NewTexture(kSize, kSize);
    ASSERT_TRUE(screen->Create());
    ASSERT_TRUE(grabbed->Create());
    RenderTexture::SetActive(screen);
    ClearQuadrants(kSize, kSize, rendertexturegles::kSecond);
    ImageFilters::Blit(*GetSharedPassContext(), nullptr, grabbed, -1, 0, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f), ImageFilters::kBlitSetRenderTarget);
    RenderTexture::SetActive(grabbed);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kSecond, "grabbed");

    Material* copy = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
    ASSERT_NE(copy, nullptr);
    RenderTexture::SetActive(grabbed);
    ClearQuadrants(kSize, kSize, rendertexturegles::kFirst);
    {
        ScopedLogCapture capture;
        ImageFilters::Blit(*GetSharedPassContext(), screen, grabbed, 0, copy, 5, ImageFilters::kBlitSetRenderTarget, -1, Vector2f(1.0f, 1.0f),
                           Vector2f(0.0f, 0.0f));
        EXPECT_TRUE(capture.Contains("Invalid pass number (5) for Graphics.Blit (Material"));
    }
    RenderTexture::SetActive(grabbed);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "untouched by the refused blit");
    UnregisterBlitCopy();
}

// An HDR stack draws into an intermediate. The first camera clears nothing,
// so it starts from a copy of what its texture held, and the stack's end
// copies the intermediate back: the picture survives the round trip.
TEST_F(CameraGLESTest, AnIntermediateStartsFromTheTargetsContentAndEndsInIt)
{
    RenderManager::SetHooks(RenderManagerHooks());
    RegisterBlitCopy();
    Object* previousSettings = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
    TierGraphicsSettings tier;
    tier.useHDR = true;
    for (int i = 0; i < GraphicsSettings::kTierCount; ++i)
        settings->SetTierSettings(i, tier);
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, settings);

    RenderTexture* target = NewTexture(kSize, kSize);
    ASSERT_TRUE(target->Create());
    RenderTexture::SetActive(target);
    ClearQuadrants(kSize, kSize, rendertexturegles::kFirst);
    Camera* camera = m_Maker.Make("HDR");
    ASSERT_NE(camera, nullptr);
    camera->SetTargetTexture(target);
    camera->SetClearFlags(kCameraClearNothing);
    camera->SetHDR(true);

    // The stack state the render manager makes says where the camera draws.
    dynamic_array<int32_t> list(kMemTempAlloc);
    list.push_back(camera->GetInstanceID());
    CameraStacks stacks(kMemTempAlloc);
    FindCameraStacks(list, stacks);
    ASSERT_EQ(stacks.size(), 1u);
    CameraStackRenderingState probe;
    probe.BeginRenderingStack(stacks[0], true);
    EXPECT_EQ(probe.GetTargetType(), kCameraTargetIntermediate) << "an 8-bit texture with HDR";

    GetRenderManager().RenderOffscreenCameras();
    RenderTexture::SetActive(target);
    ExpectQuadrants(kSize, kSize, rendertexturegles::kFirst, "after the round trip");

    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, previousSettings);
    DestroySingleObject(settings);
    UnregisterBlitCopy();
}

}
