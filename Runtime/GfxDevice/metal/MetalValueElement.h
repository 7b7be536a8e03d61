#pragma once
// How a value of a parameter set's value stream (GpuProgramParameters.h)
// lands in its constant buffer on Metal: what one element reads from the
// stream and where it goes (MetalValueElement), the conversions of typed
// values, and the layout walk's way into a context's constant buffers
// (MetalConstantBuffersSink). The walk itself is GpuProgramMetal's
// ApplyValueSections.
//
// Ownership and threads: plain functions and a sink over the calling
// thread's constant buffers; nothing is kept.
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include <cstddef>
#include <cstdint>

class ConstantBuffersMetal;

namespace metal
{
// What one element of a value parameter takes: `components` floats read
// from the stream, elements `sourceStride` bytes apart there and
// `destinationStride` bytes apart in the buffer. A matrix is 16 floats 64
// bytes apart on both sides; a float (a position below the set's float
// count) one float, 4 apart; a two-component vector 2 floats, 16 apart in
// the stream and 8 in the buffer; any other vector 4 floats, 16 apart in the
// stream and in the buffer (a one-column value past the floats, 4 in the
// buffer).
struct MetalValueElement
{
    uint32_t components;
    uint32_t sourceStride;
    uint32_t destinationStride;
};
MetalValueElement ValueElementOf(const GpuProgramParameters::ValueParameter& p, uint32_t position, uint32_t floatCount);

// Converts `count` floats (count <= 16) by a parameter type into `out`
// (64 bytes of room): 0 as given, 2 a byte each (1 unless 0.0), 3 IEEE
// halves, 4 16-bit integers and every other type 32-bit integers, truncated
// toward zero and held to the integer's range (NaN as 0). Returns the bytes
// written.
uint32_t ConvertConstantValues(int32_t type, const float* values, uint32_t count, uint8_t* out);
// Bytes ConvertConstantValues writes for `count` floats of that type.
uint32_t ConvertedSize(int32_t type, uint32_t count);
} // namespace metal

// One copy of stream bytes into a buffer: `bytes` bytes at `from` (from the
// start of the source) to `to` in the buffer; for a type other than 0 the
// bytes are floats, converted on the way (ConvertedSize bytes land).
struct MetalValueCopy
{
    uint32_t from;
    uint32_t to;
    uint32_t bytes;
    int32_t type;
};

// The walk's way into a context's constant buffers: a buffer found by name
// and size (none for a negative name or a size of 0 or less), writes at
// negative offsets dropped.
class MetalConstantBuffersSink final : public MetalConstantSink
{
public:
    explicit MetalConstantBuffersSink(ConstantBuffersMetal& buffers) : m_Buffers(buffers) {}
    int FindCbIndex(int32_t name, int32_t size) override;
    void WriteConstant(int index, int offset, const void* bytes, size_t size) override;

private:
    ConstantBuffersMetal& m_Buffers;
};
