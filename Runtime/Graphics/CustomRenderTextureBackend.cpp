#include "Runtime/Graphics/CustomRenderTextureBackend.h"

#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PassApply.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/TexEnv.h"

uint32_t EngineCustomRenderTextureBackend::ComputeMaterialCRC(Material& material)
{
    return material.ComputeCRC();
}

void EngineCustomRenderTextureBackend::GetMaterialTextures(Material& material, dynamic_array<Texture*>& out)
{
    const ShaderPropertySheet& sheet = material.GetProperties();
    for (int i = sheet.GetTypeBegin(kShaderPropertyTexture); i < sheet.GetTypeEnd(kShaderPropertyTexture); ++i)
    {
        const ShaderPropertySheet::TextureProperty* value =
            sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(i)));
        if (Texture* texture = Texture::FindTextureByID(value->texEnv.m_TextureID))
            out.push_back(texture);
    }
}

void EngineCustomRenderTextureBackend::SetVector(Material& material, ZezadoDad::FastPropertyName name, const Vector4f& value)
{
    material.SetVector(name, value);
}

void EngineCustomRenderTextureBackend::SetVectorArray(Material& material, ZezadoDad::FastPropertyName name, const Vector4f* values, int count)
{
    material.SetVectorArray(name, values, count);
}

void EngineCustomRenderTextureBackend::SetFloatArray(Material& material, ZezadoDad::FastPropertyName name, const float* values, int count)
{
    material.SetFloatArray(name, values, count);
}

void EngineCustomRenderTextureBackend::SetTexture(Material&, ZezadoDad::FastPropertyName, Texture*)
{
    // Materials take textures through their texture setters, which arrive
    // with the texture-ID list; until then the self-texture inputs stay
    // unset on the engine backend.
}

bool EngineCustomRenderTextureBackend::SetPass(Material& material, int pass)
{
    Shader* shader = material.GetShader();
    ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return false;
    int subShader = -1;
    ZezadoDad::FixupSubShaderAndPassIndices(*runtime, subShader, pass);
    ZezadoDad::Pass* p = runtime->GetSubShader(subShader).GetPass(pass);
    ShaderPassContext context;
    context.properties = ZezadoDad::GetDefaultPassContextSheet();
    return p->ApplyPass(0, &material.GetProperties(), context, shader, subShader, pass, nullptr, nullptr, nullptr) != -1;
}

Material* EngineCustomRenderTextureBackend::CreateBlitMaterial()
{
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
    if (shader == nullptr)
        return nullptr;
    return Material::CreateMaterial(shader, Object::HideFlags(61));
}

void EngineCustomRenderTextureBackend::DestroyBlitMaterial(Material* material)
{
    if (material != nullptr)
        DestroySingleObject(material);
}
