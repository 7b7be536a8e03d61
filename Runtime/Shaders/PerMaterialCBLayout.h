#pragma once
// A shader's per-material layout as the render pipeline's batcher reads it:
// the constant buffer "ZeltoPerMaterial" (size, members sorted by offset),
// the texture properties the programs sample (one slot each, at most 64),
// the built-in instancing mask and whether any sub-shader is compatible.
// Written once when the shader's runtime form is analysed
// (ShaderBatcherLayout.h); read by materials when they pack their values
// (SharedMaterialData::UpdatePerMaterialCB, UpdateTextureIDList).
//
// Plain data; main thread.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct PerMaterialCBLayout
{
    enum DataType : int32_t { kFloat = 0, kInt = 1, kBool = 2, kHalf = 3, kShort = 4, kUInt = 5 };
    static constexpr int kMaxTextureSlots = 64;

    struct Member
    {
        ZezadoDad::FastPropertyName name;
        int32_t propertyType = 0;   // 0 float, 1 vector, 2 matrix
        int32_t offset = 0;         // bytes from the buffer start
        int32_t count = 0;          // scalar slots converted
        int32_t dataType = kFloat;
        int32_t bytes = 0;          // count × the size of the data type
    };
    struct TextureSlot
    {
        ZezadoDad::FastPropertyName name;
        TextureDimension dimension = kTexDimNone;
    };

    // Bytes of the buffer; negative: the shader has no per-material buffer.
    int32_t size = -1;
    dynamic_array<Member> members{ kMemShader };
    dynamic_array<TextureSlot> textures{ kMemShader };
    uint32_t builtinInstancingMask = 0;
    // At least one sub-shader can be drawn by the batcher.
    bool compatible = false;

    void Clear()
    {
        size = -1;
        members.clear();
        textures.clear();
        builtinInstancingMask = 0;
        compatible = false;
    }
    // The shader keeps its per-material values in the batcher's buffer.
    bool UsesBatcherBuffer() const { return size >= 0; }
};
