#pragma once
// The records a compute shader asset stores per kernel and constant buffer,
// and the resource tables the shader hands to the device before a dispatch.
// They sit at the device layer because back ends fill them: resolving a
// compiled program's resources writes bind points, device values, constant
// buffers and loose uniforms into them.
//
// Names are interned property names. The stored form (a name as its text)
// is read and written by the member Transfer functions, instantiated only by
// the shader asset, which includes the name's serialization traits.
//
// Ownership: plain values; arrays carry the shader's memory label.
// Threads: the main thread (the device's thread on a device without a
// render worker).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// Per-kernel and per-shader table sizes.
enum : int
{
    kMaxComputeConstantBuffers = 16,
    kMaxComputeTextures = 64,
    kMaxComputeBuiltinSamplers = 32,
    kMaxComputeInputBuffers = 32,
    kMaxComputeOutputs = 8,
};

// A bind point with this bit set names a texture (image) output; clear, a
// buffer output. A constant-buffer bind point with it set names a buffer
// bound from a property instead of the shader's own.
constexpr uint32_t kComputeBindPointTextureBit = 0x80000000u;

// A value in a constant buffer (or a loose uniform of a device without
// constant buffers): type 1 and 4 signed, 5 unsigned integers, others floats.
struct ComputeShaderParam
{
    static const char* GetTypeString() { return "ComputeShaderParam"; }
    ZezadoDad::FastPropertyName name;
    int32_t type = 0;
    int32_t offset = 0; // bytes into the buffer; a loose uniform's location
    int32_t arraySize = 0;
    int32_t rowCount = 0;
    int32_t colCount = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(type, "type");
        transfer.Transfer(offset, "offset");
        transfer.Transfer(arraySize, "arraySize");
        transfer.Transfer(rowCount, "rowCount");
        transfer.Transfer(colCount, "colCount");
    }
};

struct ComputeShaderCB
{
    static const char* GetTypeString() { return "ComputeShaderCB"; }
    ZezadoDad::FastPropertyName name;
    int32_t byteSize = 0;
    dynamic_array<ComputeShaderParam> params{kMemShader};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(byteSize, "byteSize");
        transfer.Transfer(params, "params");
        transfer.Align();
    }
};

struct ComputeShaderResource
{
    static const char* GetTypeString() { return "ComputeShaderResource"; }
    ZezadoDad::FastPropertyName name;
    ZezadoDad::FastPropertyName generatedName;
    int32_t bindPoint = -1;
    int32_t samplerBindPoint = -1;
    int32_t texDimension = -1; // TextureDimension; -1 any
    // Filled by the device when it resolves the program (not stored). On
    // OpenGL ES a buffer's atomic counter: binding in the low 32 bits, byte
    // offset in the high 32; all bits set: none.
    uint64_t deviceValue = ~uint64_t(0);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(generatedName, "generatedName");
        transfer.Transfer(bindPoint, "bindPoint");
        transfer.Transfer(samplerBindPoint, "samplerBindPoint");
        transfer.Transfer(texDimension, "texDimension");
    }
};

struct ComputeShaderBuiltinSampler
{
    static const char* GetTypeString() { return "ComputeShaderBuiltinSampler"; }
    uint32_t sampler = 0;
    int32_t bindPoint = -1;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(sampler, "sampler");
        transfer.Transfer(bindPoint, "bindPoint");
    }
};

struct ComputeShaderKernel
{
    static const char* GetTypeString() { return "ComputeShaderKernel"; }
    ZezadoDad::FastPropertyName name;
    dynamic_array<ComputeShaderResource> cbs{kMemShader};
    dynamic_array<ComputeShaderResource> textures{kMemShader};
    dynamic_array<ComputeShaderBuiltinSampler> builtinSamplers{kMemShader};
    dynamic_array<ComputeShaderResource> inBuffers{kMemShader};
    dynamic_array<ComputeShaderResource> outBuffers{kMemShader};
    dynamic_array<uint8_t> code{kMemShader};
    // At most three values are kept; a longer stored list is read past.
    uint32_t threadGroupSize[3] = {0, 0, 0};
    uint32_t threadGroupSizeCount = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(cbs, "cbs");
        transfer.Align();
        transfer.Transfer(textures, "textures");
        transfer.Align();
        transfer.Transfer(builtinSamplers, "builtinSamplers");
        transfer.Align();
        transfer.Transfer(inBuffers, "inBuffers");
        transfer.Align();
        transfer.Transfer(outBuffers, "outBuffers");
        transfer.Align();
        transfer.Transfer(code, "code");
        transfer.Align();
        dynamic_array<uint32_t> groupSize{kMemTempAlloc};
        if constexpr (!TransferFunction::IsReading())
            groupSize.assign(threadGroupSize, threadGroupSize + threadGroupSizeCount);
        transfer.Transfer(groupSize, "threadGroupSize");
        if constexpr (TransferFunction::IsReading())
        {
            threadGroupSizeCount = groupSize.size() < 3 ? uint32_t(groupSize.size()) : 3u;
            for (uint32_t i = 0; i < 3; ++i)
                threadGroupSize[i] = i < threadGroupSizeCount ? groupSize[i] : 0;
        }
    }
};

// The resource tables of one kernel as the device binds them before a
// dispatch. Arrays are owned by the caller and valid during the call.
struct ComputeShaderResources
{
    int textureCount = 0;
    const TextureID* textureIDs = nullptr;
    const int32_t* textureDimensions = nullptr;
    const int32_t* textureBindPoints = nullptr;
    const int32_t* textureSamplerBindPoints = nullptr;

    int builtinSamplerCount = 0;
    const uint32_t* builtinSamplers = nullptr;
    const int32_t* builtinSamplerBindPoints = nullptr;

    int inBufferCount = 0;
    const ComputeBufferID* inBufferIDs = nullptr;
    const int32_t* inBufferBindPoints = nullptr;
    const uint64_t* inBufferDeviceValues = nullptr;

    int outputCount = 0;
    const ComputeBufferID* outputBufferIDs = nullptr;
    const TextureID* outputTextureIDs = nullptr;
    const int32_t* outputDimensions = nullptr;
    const uint8_t* outputMipLevels = nullptr;
    const uint32_t* outputBindPoints = nullptr; // kComputeBindPointTextureBit: a texture
    const uint64_t* outputDeviceValues = nullptr;
};
