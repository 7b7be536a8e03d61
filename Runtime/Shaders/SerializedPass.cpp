#include "Runtime/Shaders/SerializedPass.h"

#include "Runtime/Shaders/ShaderKeywordMap.h"

#include <sparsehash/dense_hash_map>

namespace ZezadoDad
{
    namespace
    {
        // Calls `visit` on every named record of a sub-program in the order
        // indices are handed out.
        template<class SubProgram, class Visit>
        void ForEachNamedRecord(SubProgram& sub, Visit visit)
        {
            for (auto& p : sub.m_VectorParams) visit(p);
            for (auto& p : sub.m_MatrixParams) visit(p);
            for (auto& p : sub.m_TextureParams) visit(p);
            for (auto& p : sub.m_UAVParams) visit(p);
            for (auto& cb : sub.m_ConstantBuffers) visit(cb);
            for (auto& cb : sub.m_ConstantBuffers)
            {
                for (auto& p : cb.m_VectorParams) visit(p);
                for (auto& p : cb.m_MatrixParams) visit(p);
                for (auto& s : cb.m_StructParams) visit(s);
                for (auto& s : cb.m_StructParams)
                {
                    for (auto& p : s.m_VectorMembers) visit(p);
                    for (auto& p : s.m_MatrixMembers) visit(p);
                }
            }
            for (auto& p : sub.m_ConstantBufferBindings) visit(p);
            for (auto& p : sub.m_BufferParams) visit(p);
        }

        int32_t IndexOf(std::map<core::string, int32_t>& table, const core::string& name)
        {
            auto found = table.find(name);
            if (found != table.end())
                return found->second;
            const int32_t index = int32_t(table.size());
            table.emplace(name, index);
            return index;
        }
    }

    void SerializedPass::CreateNamesTable(ShaderKeywordData& keywordData)
    {
        m_NameIndices.clear();
        dynamic_array<core::string> globalNames(kMemTempAlloc);
        dynamic_array<core::string> localNames(kMemTempAlloc);
        for (int slot = 0; slot < kProgramSlots; ++slot)
        {
            if ((m_ProgramMask & (1u << slot)) == 0)
                continue;
            for (SerializedSubProgram& sub : m_Programs[slot].m_SubPrograms)
            {
                ForEachNamedRecord(sub, [this](auto& record) { record.m_NameIndex = IndexOf(m_NameIndices, record.m_Name); });
                globalNames.clear();
                localNames.clear();
                keywordData.GetNames(sub.m_KeywordSet, globalNames, localNames);
                sub.m_GlobalKeywordIndices.clear();
                sub.m_LocalKeywordIndices.clear();
                for (const core::string& name : localNames)
                    sub.m_LocalKeywordIndices.push_back(uint16_t(IndexOf(m_NameIndices, name)));
                for (const core::string& name : globalNames)
                    sub.m_GlobalKeywordIndices.push_back(uint16_t(IndexOf(m_NameIndices, name)));
            }
        }
    }

    void SerializedPass::ReconstructNamesFromTable(ShaderKeywordData& keywordData)
    {
        google::dense_hash_map<int32_t, const core::string*> names(m_NameIndices.size());
        names.set_empty_key(-1);
        for (const auto& entry : m_NameIndices)
            if (entry.second != -1)
                names.insert(std::make_pair(entry.second, &entry.first));

        const auto lookup = [&names](int32_t index) -> const core::string* {
            if (index == -1)
                return nullptr;
            auto found = names.find(index);
            return found != names.end() ? found->second : nullptr;
        };

        for (int slot = 0; slot < kProgramSlots; ++slot)
        {
            if ((m_ProgramMask & (1u << slot)) == 0)
                continue;
            for (SerializedSubProgram& sub : m_Programs[slot].m_SubPrograms)
            {
                ForEachNamedRecord(sub, [&lookup](auto& record) {
                    if (const core::string* name = lookup(record.m_NameIndex))
                        record.m_Name = *name;
                });
                sub.m_KeywordSet.Reset();
                for (uint16_t index : sub.m_GlobalKeywordIndices)
                    if (const core::string* name = lookup(index))
                        sub.m_KeywordSet.Enable(uint32_t(keywordData.GetGlobalMap().Create(*name, 1)));
                for (uint16_t index : sub.m_LocalKeywordIndices)
                    if (const core::string* name = lookup(index))
                        sub.m_KeywordSet.Enable(uint32_t(keywordData.GetLocalMap().Create(*name, 1)));
            }
        }
    }
}

namespace ZezadoDad
{
    void SerializedPass::ConvertPre2018BindChannels()
    {
        for (int slot = 1; slot < kProgramSlots; ++slot)
            for (SerializedSubProgram& sub : m_Programs[slot].m_SubPrograms)
            {
                PatchPre2018VertexBindChannels(sub.m_Channels);
                sub.m_IsPre2018 = true;
            }
    }
}

#include "Runtime/Shaders/SerializedShader.h"

namespace ZezadoDad
{
    void SerializedShader::CreateNamesTable(ShaderKeywordData& keywordData)
    {
        for (SerializedSubShader& sub : m_SubShaders)
            for (SerializedPass& pass : sub.m_Passes)
                pass.CreateNamesTable(keywordData);
    }

    void SerializedShader::ReconstructNamesFromTable(ShaderKeywordData& keywordData)
    {
        for (SerializedSubShader& sub : m_SubShaders)
            for (SerializedPass& pass : sub.m_Passes)
                pass.ReconstructNamesFromTable(keywordData);
    }
}
