#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <cstring>

BuiltinShaderParamValues::BuiltinShaderParamValues()
    : m_Dirty(false)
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
    if (std::memcmp(m_Vectors, o.m_Vectors, sizeof(m_Vectors)) != 0 || std::memcmp(m_Matrices, o.m_Matrices, sizeof(m_Matrices)) != 0)
        return false;
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
        if (!(m_TexEnvs[i] == o.m_TexEnvs[i]))
            return false;
    return true;
}
