/*
 * Turns a flat sequence of parameter declarations into the nested records of one program variant.
 * SetConstBuffer opens a buffer that receives the vector, matrix and struct calls after it; before
 * the first one, vectors and matrices go to the variant's own lists. AddStructParam must come
 * before the members of its struct, because FindStructForMember searches only the structs already
 * added to the last buffer. Textures, UAVs, samplers and buffer bindings do not depend on that
 * state.
 */
#include "Runtime/Shaders/SerializedSubProgram.h"

#include <cstring>

namespace ZezadoDad
{
    namespace
    {
        core::string MakeName(core::string_ref name)
        {
            return core::string(name.data(), name.size(), kMemShader);
        }

        template<class Param>
        void Fill(Param& param, core::string_ref name, int32_t index, int32_t arraySize, int32_t type)
        {
            param.m_Name = MakeName(name);
            // -1 means the name has no place in a name table yet.
            param.m_NameIndex = -1;
            param.m_Index = index;
            param.m_ArraySize = arraySize;
            param.m_Type = type;
        }
    }

    // Splits at the first '.': "Light.color" (11 characters) gives struct "Light" and member
    // "color" (11 - 5 - 1 = 5 characters), and "a.b.c" gives "a" and "b.c". memberName is a view
    // into the characters of name and is written only on a match.
    SerializedSubProgram::StructParameter* SerializedSubProgram::FindStructForMember(core::string_ref name, core::string_ref& memberName)
    {
        if (m_ConstantBuffers.empty())
            return nullptr;
        const char* dot = static_cast<const char*>(std::memchr(name.data(), '.', name.size()));
        if (dot == nullptr)
            return nullptr;
        const core::string_ref structName(name.data(), size_t(dot - name.data()));
        for (StructParameter& s : m_ConstantBuffers.back().m_StructParams)
        {
            if (core::string_ref(s.m_Name) == structName)
            {
                memberName = core::string_ref(dot + 1, name.size() - structName.size() - 1);
                return &s;
            }
        }
        return nullptr;
    }

    void SerializedSubProgram::SetConstBuffer(core::string_ref name, int32_t size)
    {
        ConstantBuffer& cb = m_ConstantBuffers.emplace_back();
        cb.m_Name = MakeName(name);
        cb.m_Size = size;
    }

    // Records a name and slot only; the current constant buffer stays the same.
    void SerializedSubProgram::BindCB(core::string_ref name, int32_t index)
    {
        BufferBinding& binding = m_ConstantBufferBindings.emplace_back();
        binding.m_Name = MakeName(name);
        binding.m_Index = index;
    }

    // The target list is the matching struct's, else the last constant buffer's, else the
    // variant's own. A dotted name without a matching struct keeps its full text, so "Light.color"
    // is then stored under exactly that name.
    void SerializedSubProgram::AddVectorParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t type, int32_t dimension)
    {
        core::string_ref member;
        dynamic_array<VectorParameter>* list = &m_VectorParams;
        if (StructParameter* s = FindStructForMember(name, member))
        {
            list = &s->m_VectorMembers;
            name = member;
        }
        else if (!m_ConstantBuffers.empty())
            list = &m_ConstantBuffers.back().m_VectorParams;
        VectorParameter& param = list->emplace_back();
        Fill(param, name, index, arraySize, type);
        // Kept in 8 bits, so the dimension has to fit -128 to 127.
        param.m_Dim = int8_t(dimension);
    }

    // Chooses its target as AddVectorParam does; a struct member is stored without the struct
    // name.
    void SerializedSubProgram::AddMatrixParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount)
    {
        core::string_ref member;
        dynamic_array<MatrixParameter>* list = &m_MatrixParams;
        if (StructParameter* s = FindStructForMember(name, member))
        {
            list = &s->m_MatrixMembers;
            name = member;
        }
        else if (!m_ConstantBuffers.empty())
            list = &m_ConstantBuffers.back().m_MatrixParams;
        MatrixParameter& param = list->emplace_back();
        Fill(param, name, index, arraySize, type);
        param.m_RowCount = int8_t(rowCount);
    }

    void SerializedSubProgram::AddStructParam(core::string_ref name, int32_t index, int32_t arraySize, int32_t structSize)
    {
        // Members that follow a dropped struct find no match either and land in the variant's own
        // lists under their dotted names.
        if (m_ConstantBuffers.empty())
            return;
        StructParameter& s = m_ConstantBuffers.back().m_StructParams.emplace_back();
        s.m_Name = MakeName(name);
        s.m_Index = index;
        s.m_ArraySize = arraySize;
        s.m_StructSize = structSize;
    }

    void SerializedSubProgram::AddTextureParam(core::string_ref name, int32_t index, int32_t samplerIndex, bool multiSampled, int32_t dimension)
    {
        TextureParameter& param = m_TextureParams.emplace_back();
        param.m_Name = MakeName(name);
        param.m_Index = index;
        param.m_SamplerIndex = samplerIndex;
        param.m_MultiSampled = multiSampled;
        param.m_Dim = dimension;
    }

    void SerializedSubProgram::AddUAVParam(core::string_ref name, int32_t index, int32_t originalIndex)
    {
        UAVParameter& param = m_UAVParams.emplace_back();
        param.m_Name = MakeName(name);
        param.m_Index = index;
        param.m_OriginalIndex = originalIndex;
    }

    void SerializedSubProgram::AddSamplerParam(uint32_t samplerType, int32_t bindPoint)
    {
        m_Samplers.push_back(SamplerParameter{ samplerType, bindPoint });
    }
}
