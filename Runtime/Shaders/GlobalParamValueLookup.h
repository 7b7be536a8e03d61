#pragma once
// Where compute and ray-tracing shaders find the values of parameters never
// set explicitly: the device's built-in tables for built-in names, the pass
// context's sheet (or the shared one) for the rest, and the float-to-integer
// conversions applied to values taken from the globals.
// Threads: the main thread (the shared pass context is main-thread data).
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ShaderPassContext;
class ShaderPropertySheet;
class BuiltinShaderParamValues;

namespace GlobalParamValues
{
    // Truncation toward zero; NaN gives 0 and values beyond the range clamp
    // (a cast would be undefined there).
    int32_t FloatToInt(float v);
    uint32_t FloatToUInt(float v);

    // The context's sheet; null context: the shared pass context's.
    const ShaderPropertySheet* SheetOf(const ShaderPassContext* context);
    // The value of a property of that type: its bytes and element count.
    bool FindSheetValue(const ShaderPropertySheet* sheet, ZezadoDad::FastPropertyName name, int type, const uint8_t*& data, uint32_t& count);
    // For a built-in name: the table entry's bytes, element count and byte
    // size, and true. False for any other name (or a built-in index beyond
    // its table: data stays null).
    bool FindBuiltinValue(const BuiltinShaderParamValues& builtins, ZezadoDad::FastPropertyName name, const uint8_t*& data, uint32_t& count,
                          size_t& bytes);

    // Bytes a value of a constant-buffer parameter occupies: 16 per column
    // and element for matrices, 16 per element for arrays, 4 per column
    // otherwise; never negative. The counts come from stored shader data, so
    // each is clamped (to 65,536, beyond any buffer's 64 KiB) before
    // multiplying: no product overflows, and callers clamp to the buffer.
    int64_t ParamValueBytes(int32_t rows, int32_t columns, int32_t arraySize);

    // Writes `size` bytes at `data` as the value of a parameter at `offset`
    // in a constant buffer's CPU copy (`buffer`, `bufferSize` bytes), at
    // most `valueBytes` of them (ParamValueBytes) and never past the
    // buffer. A value taken from the globals for an integer parameter
    // (`type` 1, 4 or 5, 5 unsigned) has its first float converted. The
    // bytes are written when they differ or `dirty` is already set; returns
    // whether they were (the caller marks the buffer dirty).
    bool WriteParamValue(uint8_t* buffer, int64_t bufferSize, int64_t offset, int64_t valueBytes, int type, bool fromGlobals, const void* data,
                         size_t size, bool dirty);

    // The value a global gives a parameter of kind 0 (float), 1 (vector) or
    // 2 (matrix) with `arraySize` elements: `sourceCount` elements of
    // `sourceBytes` bytes at `data`. Vectors and matrices take up to the
    // parameter's element count; a float array is spread one float per
    // 16-byte slot; a source shorter than the value (a built-in record read
    // as a vector or matrix) gives its bytes and zeros after. Returns the
    // byte count; `value` points at `data` or into `scratch`, which the
    // caller keeps until it has used the value.
    size_t ShapeValue(int kind, int32_t arraySize, const uint8_t* data, uint32_t sourceCount, size_t sourceBytes,
                      dynamic_array<uint8_t>& scratch, const uint8_t*& value);
}
