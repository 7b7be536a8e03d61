// The blit's built-in copy shaders as the data folder ships them, on the
// OpenGL ES device (Mesa): every copy mode finds its shader by name and
// builds on the device; a format conversion keeps four distinct quadrants
// where they were; a picture's red channel written into a depth texture
// comes back out of it through the depth copy that a depth source selects;
// a slice of a 2D array texture is copied out, and a 2D texture into a
// slice, each the right way up.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BlitCopyShadersGLESTestsFile
{

constexpr int kSize = 32;
const char* const kCopyShaders[ImageFilters::kBlitCopyModeCount] = {
    "Hidden/BlitCopy", "Hidden/VR/BlitTexArraySlice", "Hidden/BlitCopyDepth", "Hidden/ConvertTexture", "Hidden/BlitToDepth",
    "Hidden/BlitToDepth_MSAA", "Hidden/VR/BlitTexArraySliceToDepth", "Hidden/VR/BlitTexArraySliceToDepth_MSAA",
    "Hidden/VR/BlitFromTex2DToTexArraySlice"};
// Red falls quadrant by quadrant, so a depth made of it tells them apart.
const rendertexturegles::Quadrants kFlipped = {{rendertexturegles::kFirst.colors[2], rendertexturegles::kFirst.colors[3],
                                                rendertexturegles::kFirst.colors[0], rendertexturegles::kFirst.colors[1]}};
const rendertexturegles::Quadrants kReds = {
    {ColorRGBAf(0.2f, 0, 0, 1), ColorRGBAf(0.4f, 0, 0, 1), ColorRGBAf(0.6f, 0, 0, 1), ColorRGBAf(0.8f, 0, 0, 1)}};

class BlitCopyShadersGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        // The nine shipped copy shaders, findable by name as in the data
        // folder's script mapper.
        m_Mapper.emplace([this](testsupport::ScopedScratchScriptMapper& mapper) {
            for (const char* name : kCopyShaders)
            {
                Shader* shader = m_Shaders->Load(name);
                ASSERT_NE(shader, nullptr) << name;
                mapper.Add(shader, name);
            }
        });
    }

    void TearDown() override
    {
        std::vector<Material*> made;
        for (int mode = 0; mode < ImageFilters::kBlitCopyModeCount; ++mode)
            if (Material* material = ImageFilters::GetBlitCopyMaterial(mode))
                made.push_back(material);
        ImageFilters::CleanupImageFilterGlobals();
        for (Material* material : made)
            DestroySingleObject(material);
        m_Mapper.reset();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    RenderTexture* NewArray(int slices)
    {
        RenderTexture* texture = NewTexture(kSize, kSize);
        RenderTextureDesc desc = texture->GetRenderTextureDesc();
        desc.dimension = kTexDim2DArray;
        desc.volumeDepth = slices;
        texture->SetRenderTextureDesc(desc);
        return texture;
    }

    void Clear(RenderTexture* texture, const ColorRGBAf& color, int slice = 0)
    {
        ASSERT_TRUE(RenderTexture::SetActive(texture, 0, -1, slice));
        m_Device->SetViewport(RectInt(0, 0, kSize, kSize));
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    }

    void Fill(RenderTexture* texture, const rendertexturegles::Quadrants& q, int slice = 0)
    {
        Clear(texture, ColorRGBAf(0, 0, 0, 1), slice);
        ClearQuadrants(kSize, kSize, q);
    }

    void Expect(RenderTexture* texture, const rendertexturegles::Quadrants& q, const char* what, int slice = 0)
    {
        ASSERT_TRUE(RenderTexture::SetActive(texture, 0, -1, slice));
        ExpectQuadrants(kSize, kSize, q, what);
    }

    std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(BlitCopyShadersGLESTest, EveryCopyModeFindsItsShaderAndItBuildsOnTheDevice)
{
    for (int mode = 0; mode < ImageFilters::kBlitCopyModeCount; ++mode)
    {
        Material* material = ImageFilters::GetBlitCopyMaterial(mode);
        ASSERT_NE(material, nullptr) << kCopyShaders[mode];
        ASSERT_NE(material->GetShader(), nullptr) << kCopyShaders[mode];
        EXPECT_TRUE(material->GetShader()->IsSupported()) << kCopyShaders[mode];
        EXPECT_TRUE(material->HasProperty(ZezadoDad::FastPropertyName("_MainTex"))) << kCopyShaders[mode] << ": the blit binds the source as _MainTex";
        EXPECT_EQ(ImageFilters::GetBlitCopyMaterial(mode), material) << "made once";
    }
}

TEST_F(BlitCopyShadersGLESTest, AConversionKeepsTheQuadrantsWhereTheyWere)
{
    RenderTexture* source = NewTexture(kSize, kSize);
    RenderTexture* destination = NewTexture(kSize, kSize);
    ASSERT_TRUE(source->Create() && destination->Create());
    Fill(source, rendertexturegles::kFirst);
    Clear(destination, ColorRGBAf(0, 0, 0, 1));
    Material* convert = ImageFilters::GetConvertTextureMaterial();
    ASSERT_NE(convert, nullptr);
    ImageFilters::Blit(*GetSharedPassContext(), source, destination, 0, convert, -1, ImageFilters::kBlitSetRenderTarget, -1, Vector2f(1, 1),
                       Vector2f(0, 0));
    Expect(destination, rendertexturegles::kFirst, "converted");
}

TEST_F(BlitCopyShadersGLESTest, ARedChannelWrittenAsDepthComesBackThroughTheDepthCopy)
{
    RenderTexture* picture = NewTexture(kSize, kSize);
    RenderTexture* depth = NewTexture(kSize, kSize, kFormatDepthAuto, kDepthFormatMin24bits_Stencil);
    RenderTexture* readable = NewTexture(kSize, kSize);
    ASSERT_TRUE(picture->Create() && depth->Create() && readable->Create());
    ASSERT_TRUE(depth->IsDepthTexture());
    Fill(picture, kReds);
    Clear(depth, ColorRGBAf(0, 0, 0, 1));
    Clear(readable, ColorRGBAf(0, 0, 1, 1));

    Material* toDepth = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitToDepth);
    ASSERT_NE(toDepth, nullptr);
    ImageFilters::Blit(*GetSharedPassContext(), picture, depth, 0, toDepth, -1, ImageFilters::kBlitSetRenderTarget, -1, Vector2f(1, 1),
                       Vector2f(0, 0));
    // The copy form picks the depth copy for a depth source.
    ImageFilters::Blit(*GetSharedPassContext(), depth, readable, -1, 0, Vector2f(1, 1), Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget);

    ASSERT_TRUE(RenderTexture::SetActive(readable));
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0x55);
    ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
    ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0));
    const int xs[2] = {kSize / 4, kSize * 3 / 4};
    const int ys[2] = {kSize / 4, kSize * 3 / 4};
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t* p = &pixels[(size_t(ys[i / 2]) * kSize + size_t(xs[i % 2])) * 4];
        EXPECT_NEAR(int(p[0]), int(kReds.colors[i].r * 255.0f + 0.5f), 2) << "quadrant " << i << ": its depth";
        EXPECT_NEAR(int(p[2]), int(kReds.colors[i].r * 255.0f + 0.5f), 2) << "quadrant " << i << ": the depth in every channel";
    }
}

TEST_F(BlitCopyShadersGLESTest, ArraySlicesCopyOutAndInTheRightWayUp)
{
    RenderTexture* array = NewArray(2);
    RenderTexture* flat = NewTexture(kSize, kSize);
    ASSERT_TRUE(array->Create() && flat->Create());
    Fill(array, kFlipped, 0);
    Fill(array, rendertexturegles::kFirst, 1);
    Clear(flat, ColorRGBAf(0, 0, 0, 1));

    // Slice 1 out: the copy form selects the array-slice copy.
    ImageFilters::Blit(*GetSharedPassContext(), array, flat, 1, 0, Vector2f(1, 1), Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget);
    Expect(flat, rendertexturegles::kFirst, "slice 1 copied out");

    // A 2D picture into slice 1 of the array; slice 0 keeps its own.
    Fill(flat, rendertexturegles::kSecond);
    ImageFilters::Blit(*GetSharedPassContext(), flat, array, 0, 1, Vector2f(1, 1), Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget);
    Expect(array, rendertexturegles::kSecond, "2D picture in slice 1", 1);
    Expect(array, kFlipped, "slice 0 untouched", 0);
}

} // namespace BlitCopyShadersGLESTestsFile
