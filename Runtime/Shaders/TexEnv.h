#pragma once
// The texture slot record that property sheets keep for each texture
// property: which texture is bound, its dimension and VR usage, the
// dimension the shader property declares, and the built-in texture the
// property falls back to. A plain 24-byte value stored inside a sheet's
// value buffer (so it must stay trivially copyable).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include <cstdint>

struct GfxTextureParam;

namespace ZezadoDad
{
    struct SerializedTextureProperty;

    struct TexEnv
    {
        // 0 = none.
        TextureID m_TextureID;
        TextureDimension m_TexDim;
        // The dimension the property accepts; kTexDimAny accepts every one.
        TextureDimension m_RequiredTexDim;
        int32_t m_VRUsage;
        // A bool kept as 32 bits: the record's layout is fixed.
        int32_t m_Multisampled;
        // The built-in texture the property names as its default; -1 none.
        FastPropertyName m_DefaultTextureName;

        // Stores the texture's handle and dimension, then its VR usage and
        // whether it is multisampled (sampling type 1). A texture whose
        // dimension differs from the required one is still stored, after
        // the error "Error assigning %s texture to %s texture property
        // '%s': Dimensions must match".
        void SetTextureInfo(TextureID textureID, TextureDimension dimension, int32_t vrUsage, int32_t samplingType, FastPropertyName propertyName);

        // A slot with no texture, the declared dimension and the default
        // texture name of a serialized texture property.
        static TexEnv FromSerialized(const SerializedTextureProperty& property);

        // The binding of this slot for a program's sampler: unit and sampler
        // index first; a texture whose multisampling differs from the
        // sampler's is replaced by the default texture of its dimension
        // (logged), an empty slot binds that default too.
        void PrepareData(int32_t nameIndex, int32_t samplerIndex, bool samplerMultisampled, GfxTextureParam* out) const;
    };

    // The default texture of a dimension, installed by the built-in
    // textures (none installed: no texture). Main thread, at start-up.
    typedef TextureID (*DefaultTextureResolver)(TextureDimension dimension);
    void SetDefaultTextureResolver(DefaultTextureResolver resolver);
    DefaultTextureResolver GetDefaultTextureResolver();
    static_assert(sizeof(TexEnv) == 24, "texture records are laid out in 24 bytes");

    // "any", "2D", "3D", "CUBE", "2DArray", "CubeArray"; "any" for 0 and
    // unknown values.
    const char* GetTextureDimensionName(TextureDimension dimension);
}
