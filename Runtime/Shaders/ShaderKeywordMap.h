#pragma once
// The process-wide map of global shader keywords (name -> index). Only what
// native code outside the shader system needs so far: creating or finding a
// keyword and the 320-bit keyword set.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <cstddef>
#include <cstdint>

struct ShaderKeywordSet
{
    enum { kMaxKeywords = 320, kWords = 5 };
    uint64_t words[kWords] = { 0, 0, 0, 0, 0 };

    void Enable(uint32_t index) { if (index < kMaxKeywords) words[index / 64] |= uint64_t(1) << (index % 64); }
    bool IsEnabled(uint32_t index) const { return index < kMaxKeywords && (words[index / 64] >> (index % 64)) & 1; }
    bool IntersectsWith(const ShaderKeywordSet& o) const
    {
        for (int i = 0; i < kWords; ++i)
            if (words[i] & o.words[i])
                return true;
        return false;
    }
    int Count() const
    {
        int n = 0;
        for (uint64_t w : words)
            n += __builtin_popcountll(w);
        return n;
    }
};

class ShaderGlobalKeywordMap
{
public:
    ShaderGlobalKeywordMap();
    // The keyword's index, adding it when new. When every index is taken the
    // keyword is ignored (logged) and the last index is returned.
    uint32_t Create(const char* name, size_t length, int keywordType);
    size_t GetCount();

private:
    ReadWriteLock m_Lock;
    core::hash_map<core::string, uint32_t> m_Indices{ kMemShader };
    dynamic_array<core::string> m_Names{ kMemShader };
};

ShaderGlobalKeywordMap& GetDefaultGlobalKeywordMap();
