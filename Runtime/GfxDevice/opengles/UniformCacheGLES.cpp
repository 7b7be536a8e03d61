/*
 * Lays a program's uniform values out back to back in one float array and uploads the recently
 * changed ones through glUniform calls. Create fixes the layout and must come first, since Store
 * and Submit find a value by its position in that layout. Store writes a value and its stamp, and
 * Submit compares those stamps with the caller's. Submit changes nothing in the cache, so several
 * GL programs can draw on it, each with its own stamp and locations.
 */
#include "Runtime/GfxDevice/opengles/UniformCacheGLES.h"

#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ReflectionGLES.h"

#include <cstring>

namespace
{
    // A non-array parameter counts as one element, so it still gets storage and a valid GL count.
    uint32_t ElementCount(const GpuProgramParameters::ValueParameter& value)
    {
        return static_cast<uint32_t>(value.arraySize > 1 ? value.arraySize : 1);
    }
}

void UniformCacheGLES::Create(const dynamic_array<GpuProgramParameters::ValueParameter>& values, dynamic_array<int32_t>& locations)
{
    m_Uniforms.clear();
    locations.clear();
    uint32_t offset = 0;
    for (const GpuProgramParameters::ValueParameter& value : values)
    {
        m_Uniforms.push_back(Uniform{value.name, offset, 0});
        locations.push_back(value.index);
        // Offsets count 32-bit words: a float4 array of 3 followed by a 4x4 matrix gives offsets 0
        // and 12, and 28 words in total.
        offset += ElementCount(value) * value.rows * value.columns;
    }
    m_Storage.resize_uninitialized(offset);
    const uint32_t nan = 0x7FC00000u;
    for (uint32_t i = 0; i < offset; ++i)
        std::memcpy(&m_Storage[i], &nan, 4);
}

bool UniformCacheGLES::Store(uint32_t index, const void* data, uint32_t words, uint32_t stamp)
{
    if (index >= m_Uniforms.size())
        return false;
    Uniform& uniform = m_Uniforms[index];
    // A uniform's room ends where the next one starts, or at the end of the storage for the last.
    // Longer input is cut to fit, so it can't overwrite its neighbour.
    const uint32_t end = index + 1 < m_Uniforms.size() ? m_Uniforms[index + 1].offset : static_cast<uint32_t>(m_Storage.size());
    if (uniform.offset + words > end)
        words = end - uniform.offset;
    float* destination = m_Storage.data() + uniform.offset;
    // A 4x4 matrix, 16 words, is still compared. An equal value keeps its old stamp, so Submit
    // won't see it as new.
    if (words < 17 && std::memcmp(destination, data, words * 4u) == 0)
        return false;
    std::memcpy(destination, data, words * 4u);
    uniform.stamp = stamp;
    if (stamp > m_LatestStamp)
        m_LatestStamp = stamp;
    return true;
}

// glUniform calls write to the program in use, so the one that owns these locations must be
// current. A stamp equal to lastSubmitStamp is uploaded again.
int UniformCacheGLES::Submit(ApiGLES& api, uint32_t lastSubmitStamp, const dynamic_array<GpuProgramParameters::ValueParameter>& values,
                             const dynamic_array<int32_t>& locations) const
{
    int uploaded = 0;
    const size_t count = m_Uniforms.size() < values.size() ? m_Uniforms.size() : values.size();
    for (size_t i = 0; i < count && i < locations.size(); ++i)
    {
        const Uniform& uniform = m_Uniforms[i];
        if (uniform.stamp < lastSubmitStamp)
            continue;
        const GpuProgramParameters::ValueParameter& value = values[i];
        const int32_t location = locations[i];
        if (location < 0)
            continue;
        const GLsizei n = static_cast<GLsizei>(ElementCount(value));
        const float* data = m_Storage.data() + uniform.offset;
        const bool vectorized = (value.flags & gles::kValueParamVectorized) != 0;
        if (value.rows == 1)
        {
            if (value.type == kShaderParamFloat || value.type == kShaderParamHalf)
            {
                switch (value.columns)
                {
                case 1: api.glUniform1fv(location, n, data); break;
                case 2: api.glUniform2fv(location, n, data); break;
                case 3: api.glUniform3fv(location, n, data); break;
                case 4: api.glUniform4fv(location, n, data); break;
                // This continues the outer loop, so an unsupported shape isn't counted as
                // uploaded.
                default: continue;
                }
            }
            else if (value.type == kShaderParamUInt)
            {
                const GLuint* words = reinterpret_cast<const GLuint*>(data);
                switch (value.columns)
                {
                case 1: api.glUniform1uiv(location, n, words); break;
                case 2: api.glUniform2uiv(location, n, words); break;
                case 3: api.glUniform3uiv(location, n, words); break;
                case 4: api.glUniform4uiv(location, n, words); break;
                default: continue;
                }
            }
            else
            {
                // The storage holds raw bits, so integers are reinterpreted, not converted from
                // float.
                const GLint* words = reinterpret_cast<const GLint*>(data);
                switch (value.columns)
                {
                case 1: api.glUniform1iv(location, n, words); break;
                case 2: api.glUniform2iv(location, n, words); break;
                case 3: api.glUniform3iv(location, n, words); break;
                case 4: api.glUniform4iv(location, n, words); break;
                default: continue;
                }
            }
        }
        else if (value.rows == 3 && value.columns == 3)
        {
            if (vectorized)
                api.glUniform3fv(location, n * 3, data);
            else
                api.glUniformMatrix3fv(location, n, GL_FALSE, data);
        }
        else if (value.rows == 4 && value.columns == 4)
        {
            // A vectorized matrix goes up as plain vectors: an array of 2 becomes 8 vec4s.
            if (vectorized)
                api.glUniform4fv(location, n * 4, data);
            else
                api.glUniformMatrix4fv(location, n, GL_FALSE, data);
        }
        else
            continue;
        ++uploaded;
    }
    return uploaded;
}
