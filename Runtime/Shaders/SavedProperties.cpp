#include "Runtime/Shaders/SavedProperties.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture.h"

using ZezadoDad::FastPropertyName;

namespace ZeltoPropertySheet
{
    void MakeSortedTexEnvs(const TexEnvMap& map, SortedTexEnvs& out) { MakeSortedByName(map, out); }
    void MakeSortedFloats(const FloatMap& map, SortedFloats& out) { MakeSortedByName(map, out); }
    void MakeSortedColors(const ColorMap& map, SortedColors& out) { MakeSortedByName(map, out); }

    bool SavedProperties::AddNewShaderProps(const ShaderPropertySheet& sheet)
    {
        bool added = false;
        for (int i = sheet.GetTypeBegin(kShaderPropertyFloat); i < sheet.GetTypeEnd(kShaderPropertyFloat); ++i)
            added |= m_Floats.emplace(sheet.GetName(i), sheet.GetFloatValueInsRGBSpace(i)).second;
        for (int i = sheet.GetTypeBegin(kShaderPropertyVector); i < sheet.GetTypeEnd(kShaderPropertyVector); ++i)
        {
            if (ShaderPropertySheet::IsTextureAux(sheet.GetDesc(i)))
                continue;
            const Vector4f v = sheet.GetVectorValueInsRGBSpace(i);
            added |= m_Colors.emplace(sheet.GetName(i), ColorRGBAf(v.x, v.y, v.z, v.w)).second;
        }
        for (int i = sheet.GetTypeBegin(kShaderPropertyTexture); i < sheet.GetTypeEnd(kShaderPropertyTexture); ++i)
        {
            const FastPropertyName name = sheet.GetName(i);
            if (m_TexEnvs.count(name) != 0)
                continue;
            ZeltoTexEnv env;
            const core::string st = core::string(name.GetName()) + "_ST";
            const int stIndex = sheet.FindPropertyIndex(FastPropertyName(st.c_str()), kShaderPropertyVector);
            if (stIndex >= 0)
            {
                const Vector4f v = *sheet.GetValueAt<Vector4f>(ShaderPropertySheet::GetDescOffset(sheet.GetDesc(stIndex)));
                env.m_Scale = Vector2f(v.x, v.y);
                env.m_Offset = Vector2f(v.z, v.w);
            }
            m_TexEnvs.emplace(name, env);
            added = true;
        }
        return added;
    }

    void SavedProperties::AssignDefinedPropertiesTo(ShaderPropertySheet& sheet) const
    {
        for (const auto& kv : m_Floats)
            if (sheet.FindPropertyIndex(kv.first, kShaderPropertyFloat) >= 0)
                sheet.SetFloat(kv.first, kv.second, 0);
        for (const auto& kv : m_Colors)
            if (sheet.FindPropertyIndex(kv.first, kShaderPropertyVector) >= 0)
                sheet.SetVector(kv.first, Vector4f(kv.second.r, kv.second.g, kv.second.b, kv.second.a), 0);
        for (const auto& kv : m_TexEnvs)
        {
            if (sheet.FindPropertyIndex(kv.first, kShaderPropertyTexture) < 0)
                continue;
            ZezadoDad::FastTexturePropertyName texName(kv.first);
            // Checked: a stored reference may name an object of another class.
            Texture* texture = kv.second.m_Texture.instanceID != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(kv.second.m_Texture.instanceID)) : nullptr;
            sheet.SetTextureWithPlacement(texName, texture, kv.second.m_Scale, kv.second.m_Offset);
        }
    }

    void SavedProperties::AddNewSerializedProps(const SavedProperties& other)
    {
        for (const auto& kv : other.m_Floats)
            m_Floats.emplace(kv.first, kv.second);
        for (const auto& kv : other.m_Colors)
            m_Colors.emplace(kv.first, kv.second);
        for (const auto& kv : other.m_TexEnvs)
            m_TexEnvs.emplace(kv.first, kv.second);
    }
}
