#pragma once
// The serialized shader tree: properties, sub-shaders, passes with their
// render state and, per program stage, the compiled variants with the
// reflection data of their parameters. The variants' code is not here: each
// sub-program names an entry of the shader's program data by index
// (Shader::GetBlobData).
//
// After any read the pass name tables are turned back into names and keyword
// sets (ReconstructNamesFromTable); before a write they are rebuilt from them
// (CreateNamesTable). The owning Shader does both around its transfer.
//
// Threads: the thread that loads or writes the shader.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/SerializedPass.h"
#include "Runtime/Utilities/dynamic_array.h"

class ShaderKeywordData;

namespace ZezadoDad
{
    struct SerializedTextureProperty
    {
        core::string m_DefaultName{ kMemShader };
        int32_t m_TexDim = 1;   // TextureDimension

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_DefaultName, "m_DefaultName");
            transfer.Transfer(m_TexDim, "m_TexDim");
        }
        static const char* GetTypeString() { return "SerializedTextureProperty"; }
    };

    struct SerializedProperty
    {
        // Property kinds.
        enum Type : int32_t { kColor = 0, kVector = 1, kFloat = 2, kRange = 3, kTexture = 4 };
        // m_Flags: the value is given as a gamma-space colour.
        enum : uint32_t { kFlagHDR = 0x10, kFlagGammaColor = 0x20 };

        core::string m_Name{ kMemShader };
        core::string m_Description{ kMemShader };
        dynamic_array<core::string> m_Attributes{ kMemShader };
        int32_t m_Type = kColor;
        uint32_t m_Flags = 0;
        float m_DefValue[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        SerializedTextureProperty m_DefTexture;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Name, "m_Name");
            transfer.Transfer(m_Description, "m_Description");
            transfer.Transfer(m_Attributes, "m_Attributes");
            transfer.Align();
            transfer.Transfer(m_Type, "m_Type");
            transfer.Transfer(m_Flags, "m_Flags");
            transfer.Transfer(m_DefValue[0], "m_DefValue[0]");
            transfer.Transfer(m_DefValue[1], "m_DefValue[1]");
            transfer.Transfer(m_DefValue[2], "m_DefValue[2]");
            transfer.Transfer(m_DefValue[3], "m_DefValue[3]");
            transfer.Transfer(m_DefTexture, "m_DefTexture");
        }
        static const char* GetTypeString() { return "SerializedProperty"; }
    };

    struct SerializedProperties
    {
        dynamic_array<SerializedProperty> m_Props{ kMemShader };

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Props, "m_Props");
            transfer.Align();
        }
        static const char* GetTypeString() { return "SerializedProperties"; }
    };

    struct SerializedSubShader
    {
        dynamic_array<SerializedPass> m_Passes{ kMemShader };
        SerializedTagMap m_Tags;
        int32_t m_LOD = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Passes, "m_Passes");
            transfer.Align();
            transfer.Transfer(m_Tags, "m_Tags");
            transfer.Transfer(m_LOD, "m_LOD");
        }
        static const char* GetTypeString() { return "SerializedSubShader"; }
    };

    struct SerializedShaderDependency
    {
        core::string from{ kMemShader };
        core::string to{ kMemShader };

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(from, "from");
            transfer.Transfer(to, "to");
        }
        static const char* GetTypeString() { return "SerializedShaderDependency"; }
    };

    struct SerializedShader
    {
        SerializedProperties m_PropInfo;
        dynamic_array<SerializedSubShader> m_SubShaders{ kMemShader };
        core::string m_Name{ kMemShader };
        core::string m_CustomEditorName{ kMemShader };
        core::string m_FallbackName{ kMemShader };
        dynamic_array<SerializedShaderDependency> m_Dependencies{ kMemShader };
        bool m_DisableNoSubshadersMessage = false;

        // Every pass of every sub-shader, in order.
        void CreateNamesTable(ShaderKeywordData& keywordData);
        void ReconstructNamesFromTable(ShaderKeywordData& keywordData);

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_PropInfo, "m_PropInfo");
            transfer.Transfer(m_SubShaders, "m_SubShaders");
            transfer.Align();
            transfer.Transfer(m_Name, "m_Name");
            transfer.Transfer(m_CustomEditorName, "m_CustomEditorName");
            transfer.Transfer(m_FallbackName, "m_FallbackName");
            transfer.Transfer(m_Dependencies, "m_Dependencies");
            transfer.Align();
            transfer.Transfer(m_DisableNoSubshadersMessage, "m_DisableNoSubshadersMessage");
            transfer.Align();
        }
        static const char* GetTypeString() { return "SerializedShader"; }
    };
}
