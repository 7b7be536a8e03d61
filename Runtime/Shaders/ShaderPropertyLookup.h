#pragma once
// Finding the value a shader property has for one draw: the local sheet
// first, then the global sheet, then (for built-in names) the calling
// thread's device built-in values, then a default. Every result says where
// the value came from, so callers that record values for later can tell a
// sheet entry from a device slot.
//
// Threads: no lock is taken; the sheets belong to the caller's thread or are
// read-only while rendering, and the device is the calling thread's
// (GetGfxDevice). Pointers in a result stay valid until the sheet or device
// they point into changes. A built-in name on a thread without a device
// resolves to the default.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <cstdint>

namespace shaderprops
{
    enum PropertySource : int32_t
    {
        kSourceLocalSheet = 0,
        kSourceGlobalSheet = 1,
        kSourceBuiltin = 2,
        kSourceUnsetName = 3,
        kSourceDefault = 4,
    };

    // Where a value lives: `value` points at it; `offset` is its byte offset
    // in the sheet's value buffer, the untagged built-in index, or -1 for a
    // default.
    struct PropertyLocation
    {
        const void* value;
        int32_t offset;
        int32_t arraySize;
        int32_t source;
    };

    PropertyLocation GetFloat(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name);
    PropertyLocation GetVector(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name);
    PropertyLocation GetMatrix(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name);
    // Buffers: an entry whose buffer handle is 0 does not count and the search
    // goes on. No built-in step.
    PropertyLocation GetComputeBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name);
    PropertyLocation GetConstantBuffer(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name);

    // Texture slots. `value` points at a ZezadoDad::TexEnv for sources 0, 1
    // and 4 and at the device's built-in ::TexEnv for source 2 (the two
    // records have the same 24-byte layout). A sheet entry counts when it
    // has a texture of the requested dimension (kTexDimAny: any); an entry
    // without one falls back to the built-in texture its default name tags,
    // when the device has one of that dimension. The default is an empty
    // slot of the requested dimension (`isShadowSampler` picks the shadow
    // comparison variant's record; both are empty until built-in textures
    // exist).
    PropertyLocation GetTexEnv(const ShaderPropertySheet* local, const ShaderPropertySheet* global, ZezadoDad::FastPropertyName name,
                               TextureDimension dimension, bool isShadowSampler);
    // Only the given sheet: its entry, or the built-in slot its default name
    // tags when the entry lacks a usable texture (possibly null); null when
    // the sheet has no such texture property.
    const void* GetTexEnvLocalOnly(const ShaderPropertySheet* sheet, ZezadoDad::FastPropertyName name, TextureDimension dimension);
}

// The calling thread's device built-in texture slot of a tagged texture
// name, when it holds a texture of `dimension` (kTexDimAny: any); else null.
const ::TexEnv* GetBuiltinTexEnv(ZezadoDad::FastPropertyName name, TextureDimension dimension);

// The default values lookups fall back to.
extern const float kDefaultFloat;
extern const ComputeBufferID kDefaultComputeBufferID;
extern const ShaderPropertySheet::ConstantBufferProperty kDefaultConstantBufferProperty;
