#pragma once
// What one compiled program variant of a serialized shader reads: its
// vector, matrix, texture, buffer, constant-buffer, UAV and inline-sampler
// parameters and the keywords that select it. Each named record keeps its
// name in memory only; files keep m_NameIndex, an index into the pass's name
// table (SerializedPass), and the name comes back after reading
// (SerializedPass::ReconstructNamesFromTable).
//
// The Add* operations are called by the program-blob reader in the order the
// blob lists the parameters; the current constant buffer is the last one
// added. A struct member ("S.member") goes into struct S of the current
// constant buffer when it has one by that name.
//
// Threads: filled and read on the thread that loads or writes the shader.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/SerializedBindChannels.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

namespace ZezadoDad
{
    namespace serializeddetail
    {
        // A 32-bit value in memory stored as SInt8 (types, dimensions, row counts).
        template<class TransferFunction>
        void TransferAsSInt8(int32_t& value, const char* name, TransferFunction& transfer)
        {
            int8_t stored = int8_t(value);
            transfer.Transfer(stored, name);
            if (transfer.IsReading())
                value = stored;
        }
    }

    struct SerializedSubProgram
    {
        struct VectorParameter
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;
            int32_t m_ArraySize = 0;
            int32_t m_Type = 0;     // ShaderParamType
            int8_t m_Dim = 0;       // components

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
                transfer.Transfer(m_ArraySize, "m_ArraySize");
                serializeddetail::TransferAsSInt8(m_Type, "m_Type", transfer);
                transfer.Transfer(m_Dim, "m_Dim");
                transfer.Align();
            }
            static const char* GetTypeString() { return "VectorParameter"; }
        };

        struct MatrixParameter
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;
            int32_t m_ArraySize = 0;
            int32_t m_Type = 0;
            int8_t m_RowCount = 0;

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
                transfer.Transfer(m_ArraySize, "m_ArraySize");
                serializeddetail::TransferAsSInt8(m_Type, "m_Type", transfer);
                transfer.Transfer(m_RowCount, "m_RowCount");
                transfer.Align();
            }
            static const char* GetTypeString() { return "MatrixParameter"; }
        };

        struct TextureParameter
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;
            int32_t m_SamplerIndex = -1;
            bool m_MultiSampled = false;
            int32_t m_Dim = 0;      // TextureDimension

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
                transfer.Transfer(m_SamplerIndex, "m_SamplerIndex");
                transfer.Transfer(m_MultiSampled, "m_MultiSampled");
                serializeddetail::TransferAsSInt8(m_Dim, "m_Dim", transfer);
                transfer.Align();
            }
            static const char* GetTypeString() { return "TextureParameter"; }
        };

        struct BufferBinding
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
            }
            static const char* GetTypeString() { return "BufferBinding"; }
        };

        struct UAVParameter
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;
            int32_t m_OriginalIndex = -1;

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
                transfer.Transfer(m_OriginalIndex, "m_OriginalIndex");
            }
            static const char* GetTypeString() { return "UAVParameter"; }
        };

        struct SamplerParameter
        {
            uint32_t sampler = 0;   // InlineSamplerType
            int32_t bindPoint = -1;

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(sampler, "sampler");
                transfer.Transfer(bindPoint, "bindPoint");
            }
            static const char* GetTypeString() { return "SamplerParameter"; }
        };

        struct StructParameter
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            int32_t m_Index = -1;
            int32_t m_ArraySize = 0;
            int32_t m_StructSize = 0;
            dynamic_array<VectorParameter> m_VectorMembers{ kMemShader };
            dynamic_array<MatrixParameter> m_MatrixMembers{ kMemShader };

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_Index, "m_Index");
                transfer.Transfer(m_ArraySize, "m_ArraySize");
                transfer.Transfer(m_StructSize, "m_StructSize");
                transfer.Transfer(m_VectorMembers, "m_VectorMembers");
                transfer.Align();
                transfer.Transfer(m_MatrixMembers, "m_MatrixMembers");
                transfer.Align();
            }
            static const char* GetTypeString() { return "StructParameter"; }
        };

        struct ConstantBuffer
        {
            core::string m_Name{ kMemShader };
            int32_t m_NameIndex = -1;
            dynamic_array<MatrixParameter> m_MatrixParams{ kMemShader };
            dynamic_array<VectorParameter> m_VectorParams{ kMemShader };
            dynamic_array<StructParameter> m_StructParams{ kMemShader };
            int32_t m_Size = 0;

            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.Transfer(m_NameIndex, "m_NameIndex");
                transfer.Transfer(m_MatrixParams, "m_MatrixParams");
                transfer.Align();
                transfer.Transfer(m_VectorParams, "m_VectorParams");
                transfer.Align();
                transfer.Transfer(m_StructParams, "m_StructParams");
                transfer.Align();
                transfer.Transfer(m_Size, "m_Size");
            }
            static const char* GetTypeString() { return "ConstantBuffer"; }
        };

        enum : uint32_t { kNoBlobIndex = 0xFFFFFFFFu };

        // The entry of the shader's program chunk table that holds this
        // variant's compiled program, or kNoBlobIndex.
        uint32_t m_BlobIndex = kNoBlobIndex;
        SerializedBindChannels m_Channels;
        // Graphics tier the variant is limited to; 3 and above: any tier.
        int32_t m_ShaderHardwareTier = 3;
        int32_t m_GpuProgramType = 0;   // ShaderGpuProgramType, 0 unknown
        int32_t m_ShaderRequirements = 0;
        dynamic_array<VectorParameter> m_VectorParams{ kMemShader };
        dynamic_array<MatrixParameter> m_MatrixParams{ kMemShader };
        dynamic_array<TextureParameter> m_TextureParams{ kMemShader };
        dynamic_array<BufferBinding> m_BufferParams{ kMemShader };
        dynamic_array<ConstantBuffer> m_ConstantBuffers{ kMemShader };
        dynamic_array<BufferBinding> m_ConstantBufferBindings{ kMemShader };
        dynamic_array<UAVParameter> m_UAVParams{ kMemShader };
        dynamic_array<SamplerParameter> m_Samplers{ kMemShader };
        dynamic_array<uint16_t> m_GlobalKeywordIndices{ kMemShader };
        dynamic_array<uint16_t> m_LocalKeywordIndices{ kMemShader };
        // In memory only: built from the keyword indices after reading.
        ShaderKeywordSet m_KeywordSet;
        // In memory only: the compiled code, filled when the record is made
        // from a program chunk.
        dynamic_array<uint8_t> m_Code{ kMemShader };
        // In memory only: the bind channels were converted from the older
        // channel numbering, so the requirement bits are in the older
        // numbering too.
        bool m_IsPre2018 = false;

        void SetConstBuffer(core::string_ref name, int32_t size);
        void BindCB(core::string_ref name, int32_t index);
        void AddVectorParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t type, int32_t dimension);
        void AddMatrixParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount);
        // Dropped when no constant buffer was set yet.
        void AddStructParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t structSize);
        void AddTextureParam(core::string_ref name, int32_t index, int32_t samplerIndex, bool multiSampled, int32_t dimension);
        void AddUAVParam(core::string_ref name, int32_t index, int32_t originalIndex);
        void AddSamplerParam(uint32_t samplerType, int32_t bindPoint);

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(3);
            transfer.Transfer(m_BlobIndex, "m_BlobIndex");
            transfer.Transfer(m_Channels, "m_Channels");
            bool keywordsRead = false;
            if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
            {
                // Before local keywords existed there was one index list.
                if (transfer.IsVersionSmallerOrEqual(2))
                {
                    transfer.Transfer(m_GlobalKeywordIndices, "m_KeywordIndices");
                    transfer.Align();
                    m_LocalKeywordIndices.clear();
                    keywordsRead = true;
                }
            }
            if (!keywordsRead)
            {
                transfer.Transfer(m_GlobalKeywordIndices, "m_GlobalKeywordIndices");
                transfer.Align();
                transfer.Transfer(m_LocalKeywordIndices, "m_LocalKeywordIndices");
                transfer.Align();
            }
            serializeddetail::TransferAsSInt8(m_ShaderHardwareTier, "m_ShaderHardwareTier", transfer);
            serializeddetail::TransferAsSInt8(m_GpuProgramType, "m_GpuProgramType", transfer);
            transfer.Align();
            transfer.Transfer(m_VectorParams, "m_VectorParams");
            transfer.Align();
            transfer.Transfer(m_MatrixParams, "m_MatrixParams");
            transfer.Align();
            transfer.Transfer(m_TextureParams, "m_TextureParams");
            transfer.Align();
            transfer.Transfer(m_BufferParams, "m_BufferParams");
            transfer.Align();
            transfer.Transfer(m_ConstantBuffers, "m_ConstantBuffers");
            transfer.Align();
            transfer.Transfer(m_ConstantBufferBindings, "m_ConstantBufferBindings");
            transfer.Align();
            transfer.Transfer(m_UAVParams, "m_UAVParams");
            transfer.Align();
            transfer.Transfer(m_Samplers, "m_Samplers");
            transfer.Align();
            transfer.Transfer(m_ShaderRequirements, "m_ShaderRequirements");
        }
        static const char* GetTypeString() { return "SerializedSubProgram"; }

    private:
        // The struct of the current constant buffer named by the text before
        // the first '.', or null.
        StructParameter* FindStructForMember(core::string_ref name, core::string_ref& memberName);
    };
}
