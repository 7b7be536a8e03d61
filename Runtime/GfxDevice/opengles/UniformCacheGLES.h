#pragma once
// The CPU copy of a GLSL program's plain uniforms, with a stamp per uniform
// telling when its value last changed, so that binding a GL program
// uploads only the uniforms that changed since that GL program last
// received values. One cache serves every variant of a program; each
// variant keeps its own last-submit stamp and locations.
//
// Values start as the quiet-NaN bit pattern, so a first application always
// counts as a change. The cache keeps the highest stamp it ever stored, so a
// bind can tell without looking at every uniform that nothing is due. Small values (fewer than 17 floats) are compared bit
// for bit before they are stored; larger ones are always stored.
//
// Ownership: a GlslGpuProgramGLES owns its cache. Threads: the context's
// thread. Nothing throws.
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class ApiGLES;

class UniformCacheGLES
{
public:
    struct Uniform
    {
        int32_t name;
        uint32_t offset; // in floats
        uint32_t stamp;
    };

    UniformCacheGLES() = default;

    // Sizes the cache for the value parameters and fills locations with
    // each parameter's reflected location.
    void Create(const dynamic_array<GpuProgramParameters::ValueParameter>& values, dynamic_array<int32_t>& locations);
    // Stores count elements of data for value parameter index (in
    // 32-bit words); returns whether the cache changed. Called by the
    // applier with already converted words.
    bool Store(uint32_t index, const void* data, uint32_t words, uint32_t stamp);
    // Uploads every uniform whose stamp is not below lastSubmitStamp.
    // Returns how many were uploaded.
    int Submit(ApiGLES& api, uint32_t lastSubmitStamp, const dynamic_array<GpuProgramParameters::ValueParameter>& values,
               const dynamic_array<int32_t>& locations) const;

    // The highest stamp any Store changed a value with (0 before any): a
    // Submit with a lastSubmitStamp above it uploads nothing.
    uint32_t GetLatestStamp() const { return m_LatestStamp; }

    size_t GetUniformCount() const { return m_Uniforms.size(); }
    const Uniform& GetUniform(size_t i) const { return m_Uniforms[i]; }
    const float* GetStorage() const { return m_Storage.data(); }

private:
    dynamic_array<Uniform> m_Uniforms{kMemGfxDevice};
    dynamic_array<float, 16> m_Storage{kMemGfxDevice};
    uint32_t m_LatestStamp = 0;
};
