/*
 * Holds a kernel's bindings in fixed-size parallel arrays, where index i means the same slot
 * throughout a group and the group's count tells how many leading slots are in use.
 * SetTextureParam and SetBufferParam fill in IDs and dimensions, ValidateDispatch checks them, and
 * BeforeDispatch passes the arrays to the device by pointer.
 */
#pragma once
// The runtime tables of one compute kernel: what the shader binds for it and
// what the device gets before a dispatch. Private to the compute shader's
// implementation files.
#include "Runtime/Shaders/ComputeShader.h"

struct ComputeShader::KernelData
{
    ComputeProgramHandle program;
    // Indexed like m_ConstantBuffers; -1 means this kernel does not use the buffer, which also
    // keeps AfterDispatch from clearing its dirty bit.
    int32_t cbBindPoints[kMaxComputeConstantBuffers];

    int textureCount = 0;
    int32_t textureBindPoints[kMaxComputeTextures];
    int32_t textureSamplerBindPoints[kMaxComputeTextures];
    TextureID textureIDs[kMaxComputeTextures];
    int32_t textureDimensions[kMaxComputeTextures];

    int builtinSamplerCount = 0;
    uint32_t builtinSamplers[kMaxComputeBuiltinSamplers];
    int32_t builtinSamplerBindPoints[kMaxComputeBuiltinSamplers];

    int inBufferCount = 0;
    int32_t inBufferBindPoints[kMaxComputeInputBuffers];
    uint64_t inBufferDeviceValues[kMaxComputeInputBuffers];
    ComputeBufferID inBufferIDs[kMaxComputeInputBuffers];

    int outputCount = 0;
    // Each entry also carries kComputeBindPointTextureBit, which tells whether the slot's texture
    // ID or buffer ID applies.
    uint32_t outputBindPoints[kMaxComputeOutputs];
    uint64_t outputDeviceValues[kMaxComputeOutputs];
    ComputeBufferID outputBufferIDs[kMaxComputeOutputs];
    TextureID outputTextureIDs[kMaxComputeOutputs];
    int32_t outputDimensions[kMaxComputeOutputs];
    uint8_t outputMipLevels[kMaxComputeOutputs];

    // Loose uniforms the device reports (devices without constant buffers).
    dynamic_array<ComputeShaderParam> uniforms{kMemShader};
    // Textures and buffers still taken from the globals.
    NameMap resources;

    // The plain arrays have no initial values of their own, so every entry is set here. A buffer
    // ID of 0 is what ValidateDispatch reports as not set.
    KernelData()
    {
        for (int i = 0; i < kMaxComputeConstantBuffers; ++i)
            cbBindPoints[i] = -1;
        for (int i = 0; i < kMaxComputeTextures; ++i)
        {
            textureBindPoints[i] = textureSamplerBindPoints[i] = -1;
            textureIDs[i] = TextureID();
            textureDimensions[i] = kTexDim2D;
        }
        for (int i = 0; i < kMaxComputeBuiltinSamplers; ++i)
        {
            builtinSamplers[i] = 0;
            builtinSamplerBindPoints[i] = -1;
        }
        for (int i = 0; i < kMaxComputeInputBuffers; ++i)
        {
            inBufferBindPoints[i] = -1;
            inBufferDeviceValues[i] = ~uint64_t(0);
            inBufferIDs[i] = 0;
        }
        for (int i = 0; i < kMaxComputeOutputs; ++i)
        {
            outputBindPoints[i] = 0xFFFFFFFFu;
            outputDeviceValues[i] = ~uint64_t(0);
            outputBufferIDs[i] = 0;
            outputTextureIDs[i] = TextureID();
            outputDimensions[i] = kTexDim2D;
            outputMipLevels[i] = 0;
        }
    }
};
