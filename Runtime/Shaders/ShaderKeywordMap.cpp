#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Logging/LogAssert.h"

ShaderGlobalKeywordMap::ShaderGlobalKeywordMap() = default;

uint32_t ShaderGlobalKeywordMap::Create(const char* name, size_t length, int)
{
    core::string key(name ? name : "", name ? length : 0, kMemShader);
    AutoWriteLockT<ReadWriteLock> lock(m_Lock);
    auto found = m_Indices.find(key);
    if (found != m_Indices.end())
        return found->second;
    if (m_Names.size() >= ShaderKeywordSet::kMaxKeywords)
    {
        core::string used(kMemTempAlloc);
        for (const core::string& n : m_Names)
        {
            used.append(n);
            used.push_back(' ');
        }
        ErrorStringMsg("Maximum number (%d) of shader global keywords exceeded, keyword %s will be ignored.\n"
                       "You will have to delete some shaders or make them use less keywords.\nKeywords used in project now:\n%s",
                       int(ShaderKeywordSet::kMaxKeywords), key.c_str(), used.c_str());
        return ShaderKeywordSet::kMaxKeywords - 1;
    }
    uint32_t index = uint32_t(m_Names.size());
    m_Names.push_back(key);
    m_Indices.insert(key, index);
    return index;
}

size_t ShaderGlobalKeywordMap::GetCount()
{
    AutoReadLockT<ReadWriteLock> lock(m_Lock);
    return m_Names.size();
}

ShaderGlobalKeywordMap& GetDefaultGlobalKeywordMap()
{
    static ShaderGlobalKeywordMap s_Map;
    return s_Map;
}
