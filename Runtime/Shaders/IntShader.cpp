#include "Runtime/Shaders/IntShader.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/Material.h"

namespace ZezadoDad
{
    IntShader::IntShader()
        : m_Name(kMemShader)
        , m_CustomEditorName(kMemShader)
        , m_FallbackName(kMemShader)
        , m_Dependencies(kMemShader)
        , m_DefaultProperties(kMemShader)
        , m_SubShaders(kMemShader)
    {
    }

    IntShader::~IntShader()
    {
        for (SubShader*& sub : m_SubShaders)
            ZELTO_DELETE(sub, kMemShader);
    }

    IntShader* IntShader::CreateFromSerializedShader(const SerializedShader& serialized,
        dynamic_array<PPtr<Shader> >& dependencies, bool isBaked)
    {
        if (!isBaked)
            dependencies.clear();
        IntShader* shader = CreateFromSerializedShader(serialized);
        for (const SerializedSubShader& sub : serialized.m_SubShaders)
            if (SubShader* built = SubShader::CreateFromSerializedSubShader(sub, dependencies, isBaked))
                shader->m_SubShaders.push_back(built);
        return shader;
    }

    IntShader* IntShader::CreateFromSerializedShader(const SerializedShader& serialized)
    {
        IntShader* shader = ZELTO_NEW(IntShader, kMemShader)();
        if (serialized.m_FallbackName != serialized.m_Name)
            shader->m_FallbackName = serialized.m_FallbackName;
        shader->m_Name = serialized.m_Name;
        shader->m_CustomEditorName = serialized.m_CustomEditorName;
        for (const SerializedShaderDependency& dep : serialized.m_Dependencies)
            shader->m_Dependencies.emplace_back(dep.from, dep.to);
        BuildDefaultProperties(serialized.m_PropInfo.m_Props, shader->m_DefaultProperties);
        return shader;
    }

    void IntShader::BuildDefaultProperties(const dynamic_array<SerializedProperty>& props, ShaderPropertySheet& sheet)
    {
        sheet.Clear(false);
        for (const SerializedProperty& prop : props)
        {
            const FastPropertyName name(prop.m_Name.c_str());
            const bool gammaFlag = (prop.m_Flags & SerializedProperty::kFlagGammaColor) != 0;
            const Vector4f value(prop.m_DefValue[0], prop.m_DefValue[1], prop.m_DefValue[2], prop.m_DefValue[3]);
            switch (prop.m_Type)
            {
                case SerializedProperty::kColor:
                {
                    const bool hdr = (prop.m_Flags & SerializedProperty::kFlagHDR) != 0;
                    const bool gamma = hdr ? gammaFlag : true;
                    sheet.SetVector(name, value, gamma ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                }
                case SerializedProperty::kVector:
                    sheet.SetVector(name, value, gammaFlag ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                case SerializedProperty::kFloat:
                case SerializedProperty::kRange:
                    sheet.SetFloat(name, prop.m_DefValue[0], gammaFlag ? ShaderPropertySheet::kSetGammaColor : 0);
                    break;
                case SerializedProperty::kTexture:
                {
                    FastTexturePropertyName texName(name);
                    sheet.AddTextureFromInfo(texName, TextureDimension(prop.m_DefTexture.m_TexDim),
                        FastPropertyName(prop.m_DefTexture.m_DefaultName.c_str()));
                    break;
                }
                default:
                    break;
            }
        }
    }
}

ZezadoDad::IntShader* ShaderFromSerializedShader(const ZezadoDad::SerializedShader& serialized,
    dynamic_array<PPtr<Shader> >& dependencies, bool isBaked, Shader*)
{
    ZezadoDad::IntShader* shader = ZezadoDad::IntShader::CreateFromSerializedShader(serialized, dependencies, isBaked);
    if (shader->GetSubShaderCount() > 0)
        return shader;
    if (!serialized.m_DisableNoSubshadersMessage)
        printf_console("ERROR: Shader %s shader is not supported on this GPU (none of subshaders/fallbacks are suitable)\n", serialized.m_Name.c_str());
    ZELTO_DELETE(shader, kMemShader);
    return nullptr;
}

namespace
{
    ZezadoDad::IntShader* BuildFromParsedForm(Shader& shader)
    {
        ZezadoDad::SerializedShader* parsed = shader.GetParsedForm();
        return parsed != nullptr ? ShaderFromSerializedShader(*parsed, shader.GetDependencies(), shader.IsBaked(), &shader) : nullptr;
    }

    void DestroyRuntimeForm(ZezadoDad::IntShader* shader)
    {
        ZELTO_DELETE(shader, kMemShader);
    }
}

Shader::RuntimeFormHooks GetRuntimeShaderBuilderHooks()
{
    Shader::RuntimeFormHooks hooks;
    hooks.build = &BuildFromParsedForm;
    hooks.destroy = &DestroyRuntimeForm;
    hooks.resetCachedMaterialData = &Material::ResetAllCachedMaterialData;
    return hooks;
}
