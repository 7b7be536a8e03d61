#pragma once
// The compositing's graphics ports over the engine's own textures, render
// textures and materials, with the packed compositing shaders, on the
// OpenGL ES device (Mesa through surfaceless EGL): what the pixel tests and
// the upload benchmark run the filters on. Scene objects stay the fakes'
// (CompositingFakes.h); a fake camera renders by drawing each screen plane
// it carries as a full-target quad with the plane's material instance into
// its target render texture, with the camera callbacks around it.
//
// The fixture (EngineCompositingTest) starts graphics on the device, the
// object system and the shader builder, and destroys every engine object it
// made at tear-down.
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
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
#include <vector>

namespace tavrin::compositing::enginetest
{
class EngineTexture2D final : public compositing::Texture2D
{
public:
    EngineTexture2D(int32_t width, int32_t height, int32_t format, bool mips)
    {
        m_Texture = Object::Produce<::Texture2D>();
        m_Texture->Reset();
        m_Valid = m_Texture->InitTexture(width, height, static_cast<TextureFormat>(format),
                                         mips ? kTextureCreationMipChain : kTextureCreationNone, 1, mips ? -1 : 1);
        TextureSettings& settings = m_Texture->GetSettingsForEdit();
        settings.m_FilterMode = kTexFilterNearest;
        settings.m_WrapU = settings.m_WrapV = kTexWrapClamp;
        m_Texture->ApplySettings();
    }
    ~EngineTexture2D() override { DestroySingleObject(m_Texture); }
    EngineTexture2D(const EngineTexture2D&) = delete;
    EngineTexture2D& operator=(const EngineTexture2D&) = delete;

    bool IsValid() const { return m_Valid; }
    int32_t GetWidth() const override { return m_Texture->GetDataWidth(); }
    int32_t GetHeight() const override { return m_Texture->GetDataHeight(); }
    int32_t GetFormat() const override { return static_cast<int32_t>(m_Texture->GetTextureFormat()); }
    bool LoadRawTextureData(const void* data, size_t size) override
    {
        return data != nullptr && size != 0 && m_Texture->LoadRawTextureData(data, size);
    }
    void Apply(bool updateMipmaps) override { m_Texture->Apply(updateMipmaps, false); }
    void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY) override
    {
        m_Texture->ReadPixels(0, x, y, width, height, destX, destY, false, false);
    }
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override
    {
        const dynamic_array<uint8_t> data = m_Texture->GetRawTextureData();
        bytes.assign(data.begin(), data.end());
    }
    ::Texture2D* Engine() const { return m_Texture; }

private:
    ::Texture2D* m_Texture = nullptr;
    bool m_Valid = false;
};

class EngineRenderTexture final : public compositing::RenderTexture
{
public:
    EngineRenderTexture(int32_t width, int32_t height)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.colorFormat = kFormatRGBA8_UNorm;
        m_Texture = Object::Produce<::RenderTexture>();
        m_Texture->Reset();
        m_Texture->SetRenderTextureDesc(desc);
        m_Texture->AwakeFromLoad(AwakeFromLoadMode(4));
        TextureSettings& settings = m_Texture->GetSettingsForEdit();
        settings.m_FilterMode = kTexFilterNearest;
        settings.m_WrapU = settings.m_WrapV = kTexWrapClamp;
        m_Created = m_Texture->Create();
        m_Texture->ApplySettings();
    }
    ~EngineRenderTexture() override { DestroySingleObject(m_Texture); }
    EngineRenderTexture(const EngineRenderTexture&) = delete;
    EngineRenderTexture& operator=(const EngineRenderTexture&) = delete;

    bool IsCreated() const { return m_Created; }
    int32_t GetWidth() const override { return m_Texture->GetDataWidth(); }
    int32_t GetHeight() const override { return m_Texture->GetDataHeight(); }
    void Release() override { m_Texture->Release(); }
    ::RenderTexture* Engine() const { return m_Texture; }

private:
    ::RenderTexture* m_Texture = nullptr;
    bool m_Created = false;
};

inline ::Texture* EngineTextureOf(const std::shared_ptr<compositing::Texture>& texture)
{
    if (auto* t = dynamic_cast<EngineTexture2D*>(texture.get()))
        return t->Engine();
    if (auto* r = dynamic_cast<EngineRenderTexture*>(texture.get()))
        return r->Engine();
    return nullptr;
}

class EngineMaterial final : public testing::InstantiableMaterial
{
public:
    explicit EngineMaterial(::Material* material) : m_Material(material) {}
    ~EngineMaterial() override { DestroySingleObject(m_Material); }
    EngineMaterial(const EngineMaterial&) = delete;
    EngineMaterial& operator=(const EngineMaterial&) = delete;

    std::shared_ptr<compositing::Material> Instantiate() const override
    {
        auto copy = std::make_shared<EngineMaterial>(::Material::CreateMaterial(*m_Material, Object::kHideNone));
        copy->m_Textures = m_Textures;
        return copy;
    }
    void SetFloat(std::string_view name, float value) override { m_Material->SetFloat(Name(name), value); }
    void SetInt(std::string_view name, int32_t value) override { SetFloat(name, static_cast<float>(value)); }
    void SetVector(std::string_view name, const Vector4& v) override
    {
        m_Material->SetVector(Name(name), Vector4f(v.x, v.y, v.z, v.w));
    }
    void SetColor(std::string_view name, const Color& c) override
    {
        m_Material->SetColor(Name(name), ColorRGBAf(c.r, c.g, c.b, c.a));
    }
    void SetTexture(std::string_view name, std::shared_ptr<compositing::Texture> texture) override
    {
        m_Material->SetTexture(Name(name), EngineTextureOf(texture));
        m_Textures[std::string(name)] = std::move(texture); // the engine material holds no reference
    }
    ::Material* Engine() const { return m_Material; }

private:
    static ZezadoDad::FastPropertyName Name(std::string_view name) { return ZezadoDad::FastPropertyName(std::string(name).c_str()); }

    ::Material* m_Material;
    std::map<std::string, std::shared_ptr<compositing::Texture>> m_Textures;
};

// Textures and materials on the engine; materials by resource path from a
// table of packed shaders.
class EngineGraphics final : public compositing::GraphicsFactory
{
public:
    std::shared_ptr<compositing::Texture2D> CreateTexture2D(int32_t width, int32_t height, int32_t format,
                                                            bool mips) override
    {
        auto texture = std::make_shared<EngineTexture2D>(width, height, format, mips);
        return texture->IsValid() ? texture : nullptr;
    }
    bool LoadImage(compositing::Texture2D&, std::span<const uint8_t>) override { return false; }
    std::shared_ptr<compositing::Material> LoadMaterial(std::string_view path) override
    {
        auto found = shaders.find(std::string(path));
        if (found == shaders.end() || found->second == nullptr)
            return nullptr;
        return std::make_shared<EngineMaterial>(::Material::CreateMaterial(found->second, Object::kHideNone));
    }
    std::shared_ptr<compositing::Texture> WhiteTexture() override { return white; }
    std::string StreamingAssetsPath() override { return {}; }

    std::map<std::string, Shader*> shaders; // resource path -> packed shader
    std::shared_ptr<compositing::Texture> white;
};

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

    // Draws a full-target quad with the material into the target.
    void DrawQuad(EngineRenderTexture& target, EngineMaterial& material, bool clear = true)
    {
        ASSERT_TRUE(::RenderTexture::SetActive(target.Engine()));
        m_Device->SetViewport(RectInt(0, 0, target.GetWidth(), target.GetHeight()));
        if (clear)
            m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, -1, 1);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetProjectionMatrix(projection);
        m_Device->UpdateViewProjectionMatrix();
        Matrix4x4f world;
        world.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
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
    static Mesh* MakeQuad()
    {
        Mesh* mesh = Object::Produce<Mesh>();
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
    Mesh* m_Quad = nullptr;
    Shader::RuntimeFormHooks m_PreviousHooks;
    bool m_NamesWereBuilt = true;
    std::vector<std::shared_ptr<void>> m_Keep;
};
} // namespace tavrin::compositing::enginetest
