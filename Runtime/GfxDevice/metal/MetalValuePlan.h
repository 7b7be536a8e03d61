#pragma once
// MetalValuePlan: the value sections of one parameter set's value stream
// (GpuProgramParameters.h) worked out once into flat copies, so a draw
// copies its values into the constant buffers without walking the layout.
//
// A plan describes the stream PrepareValues writes for its set: the loose
// section, then per constant buffer either its full section or the lone
// end word of a buffer bound from a buffer property. It checks every header
// word and end word it passes over, so a stream of any other shape (an
// overriding stream holding only some values, or bytes that are no stream
// at all) is never read as if it were one: from the first section that
// differs on, the values go through the layout walk instead
// (GpuProgramMetal::ApplyValueSections), which writes what it always wrote.
// For every stream the bytes that reach the constant buffers are the walk's.
//
// The per-element rules (what one element of a parameter reads from the
// stream and writes to its buffer) are MetalValueElement, shared by the walk
// and the plan; consecutive float elements that are contiguous on both
// sides become one copy. Elements that would fall outside their buffer, or
// before its start, are left out as the walk refuses them.
//
// Ownership and threads: a plan is immutable once built; GpuProgramMetal
// keeps the plans of the sets it ran with (GetValuePlan) and frees them with
// itself, and any thread may apply one. Apply writes only into the given
// constant buffers (the calling thread's context).
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/Utilities/dynamic_array.h"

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

// One copy of a plan: `bytes` bytes of stream at `from` (from the start of
// its section) to `to` in the buffer; for a type other than 0 the bytes are
// floats, converted on the way (ConvertedSize bytes land).
struct MetalValueCopy
{
    uint32_t from;
    uint32_t to;
    uint32_t bytes;
    int32_t type;
};

class MetalValuePlan
{
public:
    struct Section
    {
        int32_t constantBuffer; // position in the set's constant buffers; -1 the loose section
        uint32_t size;          // bytes of the full section, end word included
        uint32_t firstCheck, checkCount;
        uint32_t firstCopy, copyCount;
    };
    // A word the stream must hold at `at` (from its section's start): a
    // value's header or the section's end.
    struct Check
    {
        uint32_t at;
        uint32_t word;
    };

    explicit MetalValuePlan(const GpuProgramParameters& params);

    uint64_t GetStamp() const { return m_Stamp; }
    // False for a set whose stream positions do not fit the plan's 32 bits.
    bool IsUsable() const { return m_Usable; }
    const dynamic_array<Section>& GetSections() const { return m_Sections; }
    const dynamic_array<MetalValueCopy>& GetCopies() const { return m_Copies; }

    // Writes `values`' value sections into `constants`; `records` gives the
    // record index of each of the set's constant buffers (-1: not
    // registered, nothing written). A section the plan does not describe
    // goes, with every one after it, to `program`'s walk into `sink`.
    // Returns the position after the value sections.
    const uint8_t* Apply(const uint8_t* values, ConstantBuffersMetal& constants, const int32_t* records, size_t recordCount, const GpuProgramMetal& program,
                         const GpuProgramParameters& params, MetalConstantSink& sink) const
    {
        return ApplyFrom(values, 0, 0, constants, records, recordCount, program, params, sink, nullptr);
    }
    // Apply from section `firstSection` on, which starts `start` bytes into
    // `values` (the sections before it are left alone: the caller knows the
    // buffers hold them). With `sectionEnds` (room for one entry per
    // section), entry s receives where section s ended, in bytes from
    // `values`, for every section the plan applied itself;
    // `plannedSections` receives the index after the last of those: the
    // section count unless a section of another shape sent the rest to the
    // walk.
    const uint8_t* ApplyFrom(const uint8_t* values, size_t firstSection, uint32_t start, ConstantBuffersMetal& constants, const int32_t* records,
                             size_t recordCount, const GpuProgramMetal& program, const GpuProgramParameters& params, MetalConstantSink& sink,
                             uint32_t* sectionEnds, size_t* plannedSections = nullptr) const;

private:
    void AddSection(int32_t constantBuffer, const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floatCount, int32_t bufferSize);

    uint64_t m_Stamp;
    bool m_Usable = true;
    dynamic_array<Section> m_Sections;
    dynamic_array<Check> m_Checks;
    dynamic_array<MetalValueCopy> m_Copies;
};

// The walk's way into a context's constant buffers: a buffer found by name
// and size (none for a negative name or a size of 0 or less), writes at
// negative offsets dropped. The plan finds and drops the same.
class MetalConstantBuffersSink final : public MetalConstantSink
{
public:
    explicit MetalConstantBuffersSink(ConstantBuffersMetal& buffers) : m_Buffers(buffers) {}
    int FindCbIndex(int32_t name, int32_t size) override;
    void WriteConstant(int index, int offset, const void* bytes, size_t size) override;

private:
    ConstantBuffersMetal& m_Buffers;
};
