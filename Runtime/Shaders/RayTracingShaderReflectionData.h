#pragma once
// What one compiled variant of a ray-tracing shader declares: its functions,
// the resources each of its two scopes binds (local and global), its
// constant buffers with their parameters, the compiled code and whether
// compilation failed. The ray-tracing shader object keeps one record per
// renderer (RayTracingShaderVariant), looks parameters up by name in them and
// checks dispatches against them; the device back end reads the binding
// values.
//
// Ownership: plain values. Copies are deep: every array (and each constant
// buffer's parameter array, each function's name) gets storage of its own,
// under the memory label of the array it copies, so a copy never shares
// storage with its source.
//
// A default record has no code; the shader object treats it as a variant
// that failed to compile (nothing can be dispatched with it).
#include "Runtime/Containers/CoreString.h"
// RayTracingShaderResourceScope.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

enum RayTracingShaderFunctionKind : int32_t
{
    kRayTracingFunctionRayGeneration = 1,
};


struct RayTracingShaderFunctionDesc
{
    core::string name;
    int32_t kind = 0;
    // The back end's per-function attributes (payload and attribute sizes
    // packed as 32 + 32 bits); copied as is.
    uint64_t attributes = 0;
};

struct RayTracingShaderResource
{
    ZezadoDad::FastPropertyName name;
    // Register and space the device binds the resource at.
    int32_t bindPoint = 0;
    int32_t bindSpace = 0;
    // The dimension a bound texture must have; -1 accepts any.
    int32_t textureDimension = -1;
    // Bit k: used by the k-th ray-generation function (in function order);
    // 0: used by every function.
    uint64_t rayGenerationMask = 0;
};

struct RayTracingShaderBuiltinSampler
{
    int32_t sampler = 0;    // the inline sampler's state
    int32_t bindPoint = 0;
};

struct RayTracingShaderParam
{
    ZezadoDad::FastPropertyName name;
    int32_t offset = 0;      // bytes from the constant buffer's start
    int32_t type = 0;        // the parameter's base type
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t arraySize = 0;
};

struct RayTracingShaderConstantBuffer
{
    // Name index in the low 32 bits, byte size in the high 32 bits.
    uint64_t header = 0;
    dynamic_array<RayTracingShaderParam> params;
};

struct RayTracingShaderResources
{
    dynamic_array<RayTracingShaderResource> textures;
    dynamic_array<RayTracingShaderBuiltinSampler> builtinSamplers;
    dynamic_array<RayTracingShaderResource> buffers;
    dynamic_array<RayTracingShaderResource> outputs;
    dynamic_array<RayTracingShaderConstantBuffer> constantBuffers;
    // Kept and copied with the others; nothing reads it.
    dynamic_array<RayTracingShaderResource> reserved;

    RayTracingShaderResources() = default;
    RayTracingShaderResources(const RayTracingShaderResources& other);
    RayTracingShaderResources& operator=(const RayTracingShaderResources& other) = default;
};

struct RayTracingShaderReflectionData
{
    dynamic_array<RayTracingShaderFunctionDesc> functions;
    RayTracingShaderResources resources[kRayTracingScopeCount];
    dynamic_array<uint8_t> code;
    bool hasErrors = false;

    RayTracingShaderReflectionData() = default;
    RayTracingShaderReflectionData(const RayTracingShaderReflectionData& other);
    RayTracingShaderReflectionData& operator=(const RayTracingShaderReflectionData& other) = default;

    // Something can be dispatched: code without compilation errors.
    bool IsDispatchable() const { return !code.empty() && !hasErrors; }
};

struct RayTracingShaderVariant
{
    int32_t renderer = 0;
    RayTracingShaderReflectionData data;
};
