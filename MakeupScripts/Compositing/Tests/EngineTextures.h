/*
 * Each port wraps one engine object, created in its constructor or, for a material, handed to it,
 * and destroyed in its destructor; copying is deleted so that this happens once. EngineGraphics
 * hands the wrappers out through the port interfaces and turns a texture that failed to initialise
 * into a null result. A texture is filled either by LoadRawTextureData followed by Apply, or in
 * one step by LoadAndApply. Materials receive textures as port types, and EngineTextureOf casts
 * them back to reach the engine object. Pointers from the Engine() accessors are borrowed and last
 * only as long as their wrapper.
 */
#pragma once
// The compositing's graphics ports over the engine's own textures, render
// textures and materials: what the pixel tests and the upload benchmark run
// the filters on (EngineGraphicsPorts.h adds the test fixture). Textures
// sample nearest texels with clamped edges, so a CPU reference of a shader
// reads the same texels. Every engine object is destroyed with its port.
// Main thread, with graphics started on the device.
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/Graphics/TextureScripting.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::compositing::enginetest
{
class EngineTexture2D final : public compositing::Texture2D
{
public:
    // `uploadOnly`: one level without a CPU copy, filled only by
    // LoadAndApply straight from the caller's bytes.
    EngineTexture2D(int32_t width, int32_t height, int32_t format, bool mips, bool uploadOnly = false)
        : m_UploadOnly(uploadOnly)
    {
        m_Texture = Object::Produce<::Texture2D>();
        m_Texture->Reset();
        // uploadOnly wins over mips: with both true the flags are kTextureCreationNoCpuPixels and
        // the last argument is 1, so no mip chain is asked for. With mips alone that argument is
        // -1.
        const uint32_t flags = uploadOnly ? kTextureCreationNoCpuPixels : mips ? kTextureCreationMipChain : kTextureCreationNone;
        m_Valid = m_Texture->InitTexture(width, height, static_cast<TextureFormat>(format), flags, 1, mips && !uploadOnly ? -1 : 1);
        if (uploadOnly)
            m_Texture->SetIsReadable(false);
        TextureSettings& settings = m_Texture->GetSettingsForEdit();
        settings.m_FilterMode = kTexFilterNearest;
        settings.m_WrapU = settings.m_WrapV = kTexWrapClamp;
        m_Texture->ApplySettings();
    }
    ~EngineTexture2D() override { DestroySingleObject(m_Texture); }
    EngineTexture2D(const EngineTexture2D&) = delete;
    EngineTexture2D& operator=(const EngineTexture2D&) = delete;

    // The result of InitTexture, kept because a constructor cannot return it. The engine object
    // exists even when this is false, so the destructor still has one to destroy.
    bool IsValid() const { return m_Valid; }
    int32_t GetWidth() const override { return m_Texture->GetDataWidth(); }
    int32_t GetHeight() const override { return m_Texture->GetDataHeight(); }
    int32_t GetFormat() const override { return static_cast<int32_t>(m_Texture->GetTextureFormat()); }
    bool LoadRawTextureData(const void* data, size_t size) override
    {
        // Null or empty input returns false before the engine is called.
        return data != nullptr && size != 0 && m_Texture->LoadRawTextureData(data, size);
    }
    void Apply(bool updateMipmaps) override { m_Texture->Apply(updateMipmaps, false); }
    bool LoadAndApply(const void* data, size_t size) override
    {
        // A texture with a CPU copy takes the base class's path. The call is qualified because an
        // unqualified one would dispatch back to this override and recurse without end.
        if (!m_UploadOnly)
            return compositing::Texture2D::LoadAndApply(data, size);
        return data != nullptr && size != 0 && m_Texture->UploadRawTextureDataToGpu(data, size);
    }
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override
    {
        // The engine returns its own array type, so the bytes are copied over; assign replaces
        // whatever the caller's vector held.
        const dynamic_array<uint8_t> data = m_Texture->GetRawTextureData();
        bytes.assign(data.begin(), data.end());
    }
    ::Texture2D* Engine() const { return m_Texture; }

private:
    ::Texture2D* m_Texture = nullptr;
    bool m_Valid = false;
    bool m_UploadOnly = false;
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
        // The descriptor has to be complete before this call, since Create allocates from its size
        // and format. A failure is only recorded in m_Created; the settings are applied either
        // way.
        m_Created = m_Texture->Create();
        m_Texture->ApplySettings();
    }
    ~EngineRenderTexture() override { DestroySingleObject(m_Texture); }
    EngineRenderTexture(const EngineRenderTexture&) = delete;
    EngineRenderTexture& operator=(const EngineRenderTexture&) = delete;

    // Tells how Create went in the constructor. Release does not reset it, so it is no sign that
    // the surface still exists.
    bool IsCreated() const { return m_Created; }
    int32_t GetWidth() const override { return m_Texture->GetDataWidth(); }
    int32_t GetHeight() const override { return m_Texture->GetDataHeight(); }
    void Release() override { m_Texture->Release(); }
    ::RenderTexture* Engine() const { return m_Texture; }

private:
    ::RenderTexture* m_Texture = nullptr;
    bool m_Created = false;
};

// Gives null for an empty pointer and for a texture port that is neither of the two wrappers here,
// because dynamic_cast yields null in both cases. The caller must keep the port alive while it
// uses the result.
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
    // The engine material is destroyed in the destructor body, before the m_Textures member
    // releases its references, so the textures it points at outlive it.
    ~EngineMaterial() override { DestroySingleObject(m_Material); }
    EngineMaterial(const EngineMaterial&) = delete;
    EngineMaterial& operator=(const EngineMaterial&) = delete;

    std::shared_ptr<compositing::Material> Instantiate() const override
    {
        auto copy = std::make_shared<EngineMaterial>(::Material::CreateMaterial(*m_Material, Object::kHideNone));
        // The copy's engine material points at the same textures, so it needs its own references
        // to them. A later SetTexture on either material changes only that one's map.
        copy->m_Textures = m_Textures;
        return copy;
    }
    void SetFloat(std::string_view name, float value) override { m_Material->SetFloat(Name(name), value); }
    // Integers travel as floats, which are exact only up to 16777216 in magnitude: 16777217 would
    // arrive as 16777216.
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
        // The engine pointer is taken before the move empties the argument. The order also matters
        // for the old texture: the map assignment may drop its last reference, and by then the
        // engine material no longer points at it.
        m_Material->SetTexture(Name(name), EngineTextureOf(texture));
        m_Textures[std::string(name)] = std::move(texture); // the engine material holds no reference
    }
    ::Material* Engine() const { return m_Material; }

private:
    // A string_view need not end in a zero byte, so the name is copied into a string for c_str.
    // That temporary lives until the property name has been built.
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
        // On failure the local wrapper is the sole owner, so returning null also destroys the
        // engine texture.
        return texture->IsValid() ? texture : nullptr;
    }
    std::shared_ptr<compositing::Texture2D> CreateUploadTexture2D(int32_t width, int32_t height, int32_t format) override
    {
        if (!uploadWithoutCpuCopy)
            return CreateTexture2D(width, height, format, false);
        auto texture = std::make_shared<EngineTexture2D>(width, height, format, false, true);
        return texture->IsValid() ? texture : nullptr;
    }
    bool ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t width, int32_t height, std::span<uint8_t> destination,
                                  size_t rowBytes) override
    {
        // As the script binding widens them: sizes past a script int offer
        // or ask that much and no more.
        const int64_t size = int64_t(std::min<size_t>(destination.size(), size_t(INT32_MAX)));
        // The size above is clamped, so 3221225472 bytes are offered as 2147483647, but an
        // oversized stride becomes -1, since a clamped one would name different row offsets. An
        // ordinary 7680 passes unchanged.
        const int64_t stride = rowBytes > size_t(INT32_MAX) ? -1 : int64_t(rowBytes);
        return Texture2DScripting::ReadActiveTargetTopFirst(x, bottomRow, width, height, destination.data(), size, stride);
    }
    // Image decoding is not provided: the texture is left untouched and the caller is told it
    // failed.
    bool LoadImage(compositing::Texture2D&, std::span<const uint8_t>) override { return false; }
    std::shared_ptr<compositing::Material> LoadMaterial(std::string_view path) override
    {
        auto found = shaders.find(std::string(path));
        // A path can be present with a null shader, because RegisterMaterial stores whatever
        // LoadShader returned, so both cases are checked.
        if (found == shaders.end() || found->second == nullptr)
            return nullptr;
        // Every call creates a new material, so values set on one result do not show up in another
        // for the same path.
        return std::make_shared<EngineMaterial>(::Material::CreateMaterial(found->second, Object::kHideNone));
    }
    std::shared_ptr<compositing::Texture> WhiteTexture() override { return white; }
    std::string StreamingAssetsPath() override { return {}; }
    int32_t ScreenCopyFormat(int32_t, int32_t) override { return screenCopyFormat; }

    // The shaders are not owned here; the fixture destroys those it loaded at tear-down. Lookup is
    // by exact string, so a key must equal the whole path passed to LoadMaterial, folder included.
    std::map<std::string, Shader*> shaders; // resource path -> packed shader
    // The screen order uploads are put in (0: none, frames go up as they are).
    int32_t screenCopyFormat = 0;
    // Upload textures without a CPU copy (the engine's direct upload); off,
    // they are readable textures filled with LoadRawTextureData + Apply.
    bool uploadWithoutCpuCopy = true;
    std::shared_ptr<compositing::Texture> white;
};

} // namespace tavrin::compositing::enginetest
