// A mesh drawn with a material's pass: first what reaches the device (the
// recording device), then pixels on the OpenGL ES device (Mesa), where the
// packed unlit shader samples the texture the material holds. The texture
// has four quarters of distinct colours and the quad covers the middle of
// the target, so a flip, a wrong viewport or an unbound texture fails.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshMaterialDrawTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // The unit quad of the data folder's "Textured Quad" (-0.5..0.5, UVs
    // from the bottom-left corner).
    Mesh* MakeQuad()
    {
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        mesh->SetVertices(positions, 4);
        mesh->SetUv(0, uv, 2, 4);
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        return mesh;
    }

    Shader* LoadPacked(const char* name, std::vector<Shader*>& made)
    {
        return shadertest::LoadPackedShader(name, made);
    }

    void DestroyShaders(std::vector<Shader*>& shaders)
    {
        for (Shader* shader : shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        shaders.clear();
    }

    // ---- what reaches the device ----------------------------------------------------------

    class MeshMaterialDrawTest : public shadertest::PackedShaderTest
    {
    protected:
        void TearDown() override
        {
            for (Object* object : m_Objects)
                DestroySingleObject(object);
            PackedShaderTest::TearDown();
        }
        std::vector<Object*> m_Objects;
    };

    TEST_F(MeshMaterialDrawTest, TheSubMeshIsDrawnWithTheMeshsBuffersAfterThePass)
    {
        Shader* shader = Load("Tavrin/Unlit Texture");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        Mesh* mesh = MakeQuad();
        m_Objects = {material, mesh};
        ShaderPassContext context;
        Recorder().ClearCalls();
        ASSERT_TRUE(DrawMeshWithMaterial(*mesh, 0, *material, 0, context, Matrix4x4f::identity));
        const std::vector<std::string> calls = Recorder().GetCallStrings();
        int shaders = -1, draw = -1;
        for (size_t i = 0; i < calls.size(); ++i)
        {
            if (calls[i].rfind("SetShaders", 0) == 0 && shaders < 0)
                shaders = int(i);
            if (calls[i].rfind("DrawBuffers", 0) == 0)
            {
                EXPECT_LT(draw, 0) << "one draw";
                draw = int(i);
            }
        }
        ASSERT_GE(shaders, 0);
        ASSERT_GE(draw, 0);
        EXPECT_LT(shaders, draw) << "the pass is set before the draw";
        // Two-byte indices, one stream of position and UV (20 bytes), one
        // triangle range of six indices over four vertices.
        EXPECT_NE(calls[size_t(draw)].find(",2,1,"), std::string::npos) << calls[size_t(draw)];
        EXPECT_NE(calls[size_t(draw)].find(":20,"), std::string::npos) << calls[size_t(draw)];
        EXPECT_NE(calls[size_t(draw)].find(",[0 0 6 0 0 4]"), std::string::npos) << calls[size_t(draw)];
    }

    TEST_F(MeshMaterialDrawTest, NothingIsDrawnForAMissingSubMeshOrAnEmptyMesh)
    {
        Shader* shader = Load("Tavrin/Unlit Texture");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        Mesh* mesh = MakeQuad();
        Mesh* empty = Object::Produce<Mesh>();
        empty->Reset();
        m_Objects = {material, mesh, empty};
        ShaderPassContext context;
        Recorder().ClearCalls();
        EXPECT_FALSE(DrawMeshWithMaterial(*mesh, 1, *material, 0, context, Matrix4x4f::identity));
        EXPECT_FALSE(DrawMeshWithMaterial(*mesh, -1, *material, 0, context, Matrix4x4f::identity));
        EXPECT_FALSE(DrawMeshWithMaterial(*empty, 0, *material, 0, context, Matrix4x4f::identity));
        for (const std::string& call : Recorder().GetCallStrings())
            EXPECT_NE(call.rfind("DrawBuffers", 0), 0u) << call;
    }

    // ---- pixels on the OpenGL ES device -----------------------------------------------------

    using Colors = std::array<std::array<uint8_t, 4>, 4>; // bottom-left, bottom-right, top-left, top-right
    const Colors kQuarters = {{{230, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 220, 255}, {240, 220, 50, 255}}};
    const Colors kOtherQuarters = {{{10, 120, 250, 255}, {250, 130, 10, 255}, {128, 0, 128, 255}, {0, 128, 128, 255}}};
    const std::array<uint8_t, 4> kBackground = {26, 26, 36, 255};

    class MeshMaterialDrawGLESTest : public rendertexturegles::RenderTextureGLESTest
    {
    protected:
        static constexpr int kWidth = 64, kHeight = 48;

        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
            // Shaders are checked against the engine-wide caps: they list
            // the program types this device runs.
            GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.glesProgramTypeCount == 0)
            {
                const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
                caps.glesProgramTypeCount = device.glesProgramTypeCount;
                std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
            }
            m_Target = NewTexture(kWidth, kHeight);
            ASSERT_TRUE(m_Target->Create());
            ASSERT_TRUE(RenderTexture::SetActive(m_Target));
        }

        void TearDown() override
        {
            for (Object* object : m_Objects)
                DestroySingleObject(object);
            DestroyShaders(m_Shaders);
            Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
            RenderTextureGLESTest::TearDown();
        }

        Texture2D* MakeTexture(const Colors& quarters)
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->Reset();
            EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
            std::vector<ColorRGBA32> pixels(16);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    const auto& c = quarters[(y >= 2 ? 2 : 0) + (x >= 2 ? 1 : 0)];
                    pixels[size_t(y) * 4 + x] = ColorRGBA32(c[0], c[1], c[2], c[3]);
                }
            texture->SetPixels32(0, pixels.data(), 16);
            texture->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
            texture->GetSettingsForEdit().m_WrapU = texture->GetSettingsForEdit().m_WrapV = kTexWrapClamp;
            texture->Apply(false, false);
            m_Objects.push_back(texture);
            return texture;
        }

        Material* MakeMaterial(Texture2D* texture)
        {
            Shader* shader = LoadPacked("Tavrin/Unlit Texture", m_Shaders);
            EXPECT_TRUE(shader != nullptr && shader->IsSupported());
            Material* material = Material::CreateMaterial(shader, Object::kHideNone);
            material->SetTexture(FastPropertyName("_MainTex"), texture);
            m_Objects.push_back(material);
            return material;
        }

        // Clears, sets an orthographic camera and draws the quad scaled to
        // the middle 75% of the target.
        bool Draw(Material& material)
        {
            Mesh* mesh = MakeQuad();
            m_Objects.push_back(mesh);
            m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
            m_Device->Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.1f, 0.14f, 1.0f), 1.0f, 0);
            Matrix4x4f projection;
            projection.SetOrtho(-1, 1, -1, 1, -1, 1);
            m_Device->SetViewMatrix(Matrix4x4f::identity);
            m_Device->SetProjectionMatrix(projection);
            m_Device->UpdateViewProjectionMatrix();
            Matrix4x4f world;
            world.SetScale(Vector3f(1.5f, 1.5f, 1.0f));
            ShaderPassContext context;
            return DrawMeshWithMaterial(*mesh, 0, material, 0, context, world);
        }

        // Reads the target back and checks a table: each quarter of the quad,
        // and the background at the corners, within ±1.
        void ExpectPicture(const Colors& quarters, const char* what, float tint = 1.0f)
        {
            std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x55);
            ImageReference image(kWidth, kHeight, kWidth * 4, kFormatRGBA8_UNorm, pixels.data());
            ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kWidth, kHeight, 0, 0)) << what;
            struct Point
            {
                float x, y; // fractions from the bottom-left corner
                int quarter; // -1: background
            };
            const Point table[] = {{0.3f, 0.3f, 0}, {0.7f, 0.3f, 1}, {0.3f, 0.7f, 2}, {0.7f, 0.7f, 3}, {0.15f, 0.15f, 0}, {0.85f, 0.85f, 3},
                                   {0.05f, 0.05f, -1}, {0.95f, 0.05f, -1}, {0.05f, 0.95f, -1}, {0.95f, 0.95f, -1}};
            for (const Point& p : table)
            {
                const int x = int(p.x * kWidth), y = int(p.y * kHeight);
                const uint8_t* got = &pixels[(size_t(y) * kWidth + x) * 4];
                for (int c = 0; c < 4; ++c)
                {
                    const int expected = p.quarter < 0 ? kBackground[c] : (c == 3 ? 255 : int(quarters[p.quarter][c] * tint + 0.5f));
                    EXPECT_NEAR(int(got[c]), expected, 1) << what << " at (" << x << ", " << y << "), channel " << c;
                }
            }
        }

        Shader::RuntimeFormHooks m_PreviousHooks;
        shadertest::ScopedBuiltinParamNames m_Names;
        std::vector<Shader*> m_Shaders;
        std::vector<Object*> m_Objects;
        RenderTexture* m_Target = nullptr;
    };

    TEST_F(MeshMaterialDrawGLESTest, TheMaterialsTextureIsSampledOnTheQuad)
    {
        Material* material = MakeMaterial(MakeTexture(kQuarters));
        ASSERT_TRUE(Draw(*material));
        ExpectPicture(kQuarters, "first draw");
    }

    // A texture and a tint set on the material after a draw reach the
    // sampler and the fragment stage of the next draw. Both textures are
    // made first, so the one an upload left bound is not the one drawn.
    TEST_F(MeshMaterialDrawGLESTest, ATextureAndTintSetOnTheMaterialReachTheNextDraw)
    {
        Texture2D* first = MakeTexture(kQuarters);
        Texture2D* second = MakeTexture(kOtherQuarters);
        Material* material = MakeMaterial(first);
        ASSERT_TRUE(Draw(*material));
        ExpectPicture(kQuarters, "first texture");
        material->SetTexture(FastPropertyName("_MainTex"), second);
        ASSERT_TRUE(Draw(*material));
        ExpectPicture(kOtherQuarters, "second texture");
        material->SetTexture(FastPropertyName("_MainTex"), first);
        material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
        ASSERT_TRUE(Draw(*material));
        ExpectPicture(kQuarters, "first texture, half tint", 0.5f);
    }
}
} // namespace MeshMaterialDrawTestsFile
