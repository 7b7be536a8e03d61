/*
 * Creates, copies, assigns and compares blocks of built-in shader values. Both constructors draw a
 * fresh identity, whereas assignment keeps the target's identity and advances its write count, so
 * a cache comparing the pair notices either change. Equality looks at the dirty flag and the
 * values and ignores identity and write count.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <atomic>
#include <cstring>

uint64_t BuiltinShaderParamValues::NewIdentity()
{
    // Relaxed order is enough, since the numbers only have to differ. Counting starts at 1, so 0
    // is never handed out.
    static std::atomic<uint64_t> s_Next{ 1 };
    return s_Next.fetch_add(1, std::memory_order_relaxed);
}

BuiltinShaderParamValues::BuiltinShaderParamValues(const BuiltinShaderParamValues& other)
    : m_Identity(NewIdentity())
    , m_Dirty(other.m_Dirty)
{
    std::memcpy(m_Vectors, other.m_Vectors, sizeof(m_Vectors));
    std::memcpy(m_Matrices, other.m_Matrices, sizeof(m_Matrices));
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
        m_TexEnvs[i] = other.m_TexEnvs[i];
}

BuiltinShaderParamValues& BuiltinShaderParamValues::operator=(const BuiltinShaderParamValues& other)
{
    // Nothing changes here, so the write count must stay, and memcpy must not be given overlapping
    // ranges.
    if (&other == this)
        return *this;
    ++m_Writes;
    m_Dirty = other.m_Dirty;
    std::memcpy(m_Vectors, other.m_Vectors, sizeof(m_Vectors));
    std::memcpy(m_Matrices, other.m_Matrices, sizeof(m_Matrices));
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
        m_TexEnvs[i] = other.m_TexEnvs[i];
    return *this;
}

BuiltinShaderParamValues::BuiltinShaderParamValues()
    : m_Identity(NewIdentity())
    , m_Dirty(false)
{
    std::memset(m_Vectors, 0, sizeof(m_Vectors));
    std::memset(m_Matrices, 0, sizeof(m_Matrices));
    // The eight light positions start at x = 1.
    for (int i = 0; i < 8; ++i)
        m_Vectors[kShaderVecLightPosition0 + i].x = 1.0f;
    for (TexEnv& texEnv : m_TexEnvs)
        texEnv = TexEnv();
}

bool BuiltinShaderParamValues::operator==(const BuiltinShaderParamValues& o) const
{
    if (m_Dirty != o.m_Dirty)
        return false;
    // Compares bits, not numbers: 0.0 and -0.0 count as different.
    if (std::memcmp(m_Vectors, o.m_Vectors, sizeof(m_Vectors)) != 0 || std::memcmp(m_Matrices, o.m_Matrices, sizeof(m_Matrices)) != 0)
        return false;
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
        if (!(m_TexEnvs[i] == o.m_TexEnvs[i]))
            return false;
    return true;
}
