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
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"

#include <cstddef>
#include <cstdint>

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
// Inline: the layout walk asks it for every value it writes.
inline MetalValueElement ValueElementOf(const GpuProgramParameters::ValueParameter& p, uint32_t position, uint32_t floatCount)
{
    const bool matrix = (p.flags & GpuProgramParameters::ValueParameter::kIsMatrix) != 0;
    const bool scalar = !matrix && position < floatCount;
    MetalValueElement e;
    // The stream's own stride: every element of an array sits 4, 16 or 64
    // bytes from the previous one, whatever part of it the parameter reads.
    e.sourceStride = matrix ? 64 : scalar ? 4 : 16;
    e.components = matrix ? 16 : scalar ? 1 : (p.columns == 2 ? 2 : 4);
    // In the buffer a two-component vector packs at 8, wider vectors at 16,
    // a matrix at 64, a scalar at 4.
    e.destinationStride = matrix ? 64 : p.columns <= 1 ? 4 : p.columns == 2 ? 8 : 16;
    return e;
}

// Converts `count` floats (count <= 16) by a parameter type into `out`
// (64 bytes of room): 0 as given, 2 a byte each (1 unless 0.0), 3 IEEE
// halves, 4 16-bit integers and every other type 32-bit integers, truncated
// toward zero and held to the integer's range (NaN as 0). Returns the bytes
// written.
uint32_t ConvertConstantValues(int32_t type, const float* values, uint32_t count, uint8_t* out);
// Bytes ConvertConstantValues writes for `count` floats of that type.
uint32_t ConvertedSize(int32_t type, uint32_t count);
} // namespace metal

// The walk's way into a context's constant buffers: a buffer found by name
// and size (none for a negative name or a size of 0 or less), writes at
// negative offsets dropped. With `records` (ConstantBuffersMetal::RecordsOf
// for the set the walk reads, valid while the store's records stay as they
// are) constant buffer c's record is records[c], found once per set and
// layout rather than by name for every section walked.
// The class is final and its calls inline: the layout walk is instantiated
// for it (GpuProgramMetal::ApplyValueSections), so a value reaches the
// store's inline write without a virtual call.
class MetalConstantBuffersSink final : public MetalConstantSink
{
public:
    explicit MetalConstantBuffersSink(ConstantBuffersMetal& buffers, const int32_t* records = nullptr) : m_Buffers(buffers), m_Records(records) {}
    int FindCbIndex(int32_t name, int32_t size) override
    {
        if (name < 0 || size <= 0)
            return -1;
        return m_Buffers.FindCbIndex(MakeCbKey(uint32_t(name), uint32_t(size)));
    }
    // Constant buffer `c` of the walked set, of that name and size.
    int RecordOf(size_t c, int32_t name, int32_t size) { return m_Records != nullptr ? m_Records[c] : FindCbIndex(name, size); }
    void WriteConstant(int index, int offset, const void* bytes, size_t size) override
    {
        if (index >= 0 && offset >= 0)
            m_Buffers.WriteConstant(index, uint32_t(offset), bytes, uint32_t(size));
    }

private:
    ConstantBuffersMetal& m_Buffers;
    const int32_t* m_Records;
};
