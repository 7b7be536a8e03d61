#pragma once
// A set of shader keywords: 320 bits, one per keyword index. Indices 0..255
// are the global keywords every shader shares, 256..319 the keywords local to
// one shader. A plain 40-byte value: any thread may copy, combine and test
// sets it owns; combining and comparing take five word operations.
#include <cstdint>

struct ShaderKeywordSet
{
    enum
    {
        kMaxKeywords = 320,
        kGlobalKeywordCount = 256,
        kFirstLocalKeyword = 256,
        kLocalKeywordCount = 64,
        kWords = 5,
    };
    uint64_t words[kWords] = { 0, 0, 0, 0, 0 };

    // Indices outside 0..319 (a refused keyword's -1 among them) are ignored
    // by the setters and never enabled.
    void Enable(uint32_t index) { if (index < kMaxKeywords) words[index / 64] |= uint64_t(1) << (index % 64); }
    void Disable(uint32_t index) { if (index < kMaxKeywords) words[index / 64] &= ~(uint64_t(1) << (index % 64)); }
    bool IsEnabled(uint32_t index) const { return index < kMaxKeywords && (words[index / 64] >> (index % 64)) & 1; }

    void Reset()
    {
        for (uint64_t& w : words)
            w = 0;
    }
    bool IsEmpty() const { return (words[0] | words[1] | words[2] | words[3] | words[4]) == 0; }
    bool IntersectsWith(const ShaderKeywordSet& o) const
    {
        return ((words[0] & o.words[0]) | (words[1] & o.words[1]) | (words[2] & o.words[2]) |
                (words[3] & o.words[3]) | (words[4] & o.words[4])) != 0;
    }
    int Count() const
    {
        int n = 0;
        for (uint64_t w : words)
            n += __builtin_popcountll(w);
        return n;
    }

    ShaderKeywordSet& operator|=(const ShaderKeywordSet& o)
    {
        for (int i = 0; i < kWords; ++i)
            words[i] |= o.words[i];
        return *this;
    }
    ShaderKeywordSet& operator&=(const ShaderKeywordSet& o)
    {
        for (int i = 0; i < kWords; ++i)
            words[i] &= o.words[i];
        return *this;
    }
    bool operator==(const ShaderKeywordSet& o) const
    {
        for (int i = 0; i < kWords; ++i)
            if (words[i] != o.words[i])
                return false;
        return true;
    }
    bool operator!=(const ShaderKeywordSet& o) const { return !(*this == o); }
};

// Walks the enabled indices of a set in ascending order. Works on a copy of
// the set (ten 32-bit words), so the set may change meanwhile.
class ShaderEnabledKeywordEnumerator
{
public:
    explicit ShaderEnabledKeywordEnumerator(const ShaderKeywordSet& set);

    // Advances to the next enabled index; false past the last one.
    bool MoveNext();
    // The index MoveNext stopped at.
    int GetCurrent() const { return m_Current; }
    // Continues with the local keywords (index 256 on), skipping the rest of
    // the global ones.
    void JumpToLocalKeywords();

private:
    enum { kWords32 = ShaderKeywordSet::kWords * 2 };
    uint32_t m_Words[kWords32];
    int m_Word = 0;
    int m_Base = 0;
    int m_Current = -1;
};
