#pragma once
// The fixture of the compositing's pixel tests: its graphics ports over the
// engine (EngineTextures.h) with the packed compositing shaders, on the
// OpenGL ES device (Mesa through surfaceless EGL). Scene objects stay the fakes'
// (CompositingFakes.h); a fake camera renders by drawing each screen plane
// it carries as a full-target quad with the plane's material instance into
// its target render texture, with the camera callbacks around it.
//
// The fixture (EngineCompositingTest) starts graphics on the device, the
// object system and the shader builder, and destroys every engine object it
// made at tear-down.
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/EngineTextures.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <span>
#include <vector>

namespace tavrin::compositing::enginetest
{
// Graphics on the OpenGL ES device with the packed compositing shaders.
class EngineCompositingTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        // Programs reflect the built-in matrices by these names.
        m_NamesWereBuilt = AreBuiltinShaderParamNamesInitialized();
        if (!m_NamesWereBuilt)
            InitializeBuiltinShaderParamNames();
        m_PreviousHooks = Shader::GetRuntimeFormHooks();
        Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
        GraphicsCaps& caps = GetGraphicsCaps();
        if (caps.glesProgramTypeCount == 0)
        {
            const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
            caps.glesProgramTypeCount = device.glesProgramTypeCount;
            std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
        }
        std::string error;
        ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", m_Source, error)) << error;
        m_Quad = MakeQuad();
    }

    void TearDown() override
    {
        if (m_Device != nullptr)
            ::RenderTexture::SetBackbufferActive();
        m_Keep.clear();
        if (m_Quad != nullptr)
            DestroySingleObject(m_Quad);
        for (Shader* shader : m_Shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        Shader::SetRuntimeFormHooks(m_PreviousHooks);
        Shader::HandleShadersWithErrors();
        if (!m_NamesWereBuilt)
            CleanupBuiltinShaderParamNames();
        RenderTextureGLESTest::TearDown();
    }

    // The packed shader of that name, read back as the loader reads it.
    Shader* LoadShader(const std::string& name)
    {
        for (const ShaderPackShader& description : m_Source.shaders)
        {
            if (description.name != name)
                continue;
            Shader* packed = Object::Produce<Shader>();
            m_Shaders.push_back(packed);
            std::string error;
            EXPECT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
            StreamedBinaryWrite w(kNoTransferInstructionFlags);
            w.TransferRoot(*packed);
            const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
            Shader* read = Object::Produce<Shader>();
            m_Shaders.push_back(read);
            StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
            r.TransferRoot(*read);
            EXPECT_FALSE(r.HasFailed());
            read->AwakeFromLoadThreaded();
            read->AwakeFromLoad(kDefaultAwakeFromLoad);
            EXPECT_TRUE(read->IsSupported()) << name;
            return read;
        }
        ADD_FAILURE() << "no packed shader " << name;
        return nullptr;
    }

    // Every shader the data folder's shader list describes.
    const ShaderPackSource& PackedSource() const { return m_Source; }

    // A material of a packed shader, by the compositing's material name.
    void RegisterMaterial(EngineGraphics& graphics, std::string_view materialName, const std::string& shaderName)
    {
        std::string path(names::kMaterialsFolder);
        path += materialName;
        graphics.shaders[path] = LoadShader(shaderName);
    }

    std::shared_ptr<EngineMaterial> MakeMaterial(const std::string& shaderName)
    {
        return std::make_shared<EngineMaterial>(::Material::CreateMaterial(LoadShader(shaderName), Object::kHideNone));
    }

    // A readable RGBA32 texture of rows bottom first.
    std::shared_ptr<EngineTexture2D> MakeTexture(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
    {
        auto texture = std::make_shared<EngineTexture2D>(width, height, kTextureRGBA32, false);
        EXPECT_TRUE(texture->LoadRawTextureData(rgba.data(), rgba.size()));
        texture->Apply(false);
        return texture;
    }

    // Draws a full-target quad with the material into the target. The quad
    // is a unit one scaled by `scale`: 2 covers the target; 1 suits a
    // vertex stage that places the corners over the view itself.
    void DrawQuad(EngineRenderTexture& target, EngineMaterial& material, bool clear = true, float scale = 2.0f)
    {
        ASSERT_TRUE(::RenderTexture::SetActive(target.Engine()));
        DrawQuadOnActive(target.GetWidth(), target.GetHeight(), material, clear, scale);
    }

    // DrawQuad into several colour targets of one size at once (fragment
    // output i into targets[i]), with the first one's depth.
    void DrawQuadInto(std::span<EngineRenderTexture* const> targets, EngineMaterial& material, float scale = 2.0f)
    {
        ASSERT_FALSE(targets.empty());
        RenderSurfaceHandle colors[8];
        ::RenderTexture* textures[8] = {};
        ASSERT_LE(targets.size(), std::size(colors));
        for (size_t i = 0; i < targets.size(); ++i)
        {
            colors[i] = targets[i]->Engine()->GetColorSurfaceHandle();
            textures[i] = targets[i]->Engine();
        }
        ASSERT_TRUE(::RenderTexture::SetActive(int(targets.size()), colors, targets[0]->Engine()->GetDepthSurfaceHandle(), textures, 0,
                                               -1, 0, ::RenderTexture::kSetActiveNone));
        DrawQuadOnActive(targets[0]->GetWidth(), targets[0]->GetHeight(), material, true, scale);
    }

    // The quad drawn over the active target(s) of the given size.
    void DrawQuadOnActive(int32_t width, int32_t height, EngineMaterial& material, bool clear, float scale)
    {
        m_Device->SetViewport(RectInt(0, 0, width, height));
        if (clear)
            m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, -1, 1);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetProjectionMatrix(projection);
        m_Device->UpdateViewProjectionMatrix();
        Matrix4x4f world;
        world.SetScale(Vector3f(scale, scale, 1.0f));
        ShaderPassContext context;
        EXPECT_TRUE(DrawMeshWithMaterial(*m_Quad, 0, *material.Engine(), 0, context, world));
    }

    // The active target's RGBA bytes, rows bottom first.
    std::vector<uint8_t> ReadBack(int32_t width, int32_t height)
    {
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x55);
        ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
        EXPECT_TRUE(m_Device->ReadbackImage(image, 0, 0, width, height, 0, 0));
        return pixels;
    }

    // A fake camera's render: each plane it carries drawn with its material
    // instance into the camera's target, the callbacks around it.
    void Render(testing::CompositingWorld& world, testing::FakeCamera* camera)
    {
        auto* target = dynamic_cast<EngineRenderTexture*>(camera->target.get());
        ASSERT_NE(target, nullptr) << "the camera has no render texture";
        world.callbacks.RaisePreRender(camera);
        bool clear = camera->clearFlags != kClearDepthOnly && camera->clearFlags != kClearNothing;
        for (testing::FakeGameObject* plane : world.objects.PlanesOf(camera))
        {
            auto* material = dynamic_cast<EngineMaterial*>(plane->renderer->GetMaterial());
            ASSERT_NE(material, nullptr);
            DrawQuad(*target, *material, clear);
            clear = false;
        }
        ASSERT_TRUE(::RenderTexture::SetActive(target->Engine()));
        world.callbacks.RaisePostRender(camera);
    }

    // Keeps an object alive until tear-down (before the device goes).
    template<class T>
    std::shared_ptr<T> Keep(std::shared_ptr<T> object)
    {
        m_Keep.push_back(object);
        return object;
    }

private:
    static ::Mesh* MakeQuad()
    {
        ::Mesh* mesh = Object::Produce<::Mesh>();
        mesh->Reset();
        const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0),
                                       Vector3f(-0.5f, 0.5f, 0)};
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        mesh->SetVertices(positions, 4);
        mesh->SetUv(0, uv, 2, 4);
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        return mesh;
    }

    ShaderPackSource m_Source;
    std::vector<Shader*> m_Shaders;
    ::Mesh* m_Quad = nullptr;
    Shader::RuntimeFormHooks m_PreviousHooks;
    bool m_NamesWereBuilt = true;
    std::vector<std::shared_ptr<void>> m_Keep;
};
} // namespace tavrin::compositing::enginetest
