#pragma once
// What the ray-tracing shader hands the device: the description a program is
// created from, one scope's resource tables before a dispatch, and the
// device object of an acceleration structure.
//
// Ownership: the tables point into the shader's runtime data and are valid
// for the call only; the device copies what it keeps.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

// An output bind point with this bit set binds a texture, clear a buffer.
constexpr uint32_t kRayTracingBindPointTextureBit = 0x80000000u;

struct RayTracingShaderDesc
{
    const char* name = nullptr;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
};

struct RayTracingShaderFunctionResources
{
    int textureCount = 0;
    const TextureID* textureIDs = nullptr;
    const int32_t* textureDimensions = nullptr;
    const int32_t* textureBindPoints = nullptr;

    int bufferCount = 0;
    const ComputeBufferID* bufferIDs = nullptr;
    const int32_t* bufferBindPoints = nullptr;

    int outputCount = 0;
    const uint32_t* outputBindPoints = nullptr;
    const ComputeBufferID* outputBufferIDs = nullptr;
    const TextureID* outputTextureIDs = nullptr;
    const int32_t* outputDimensions = nullptr;
};

// The device's acceleration structure: the buffer identity shaders bind it
// by (0: nothing built).
struct RayTracingAccelerationStructure
{
    ComputeBufferID bufferID = 0;
};
