// Value plans: a parameter set's value sections as flat copies, checked
// against the stream they are applied to.
#include "Runtime/GfxDevice/metal/MetalValuePlan.h"

#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr uint32_t kSectionEnd = 0xFFFFu;

uint32_t Load32(const uint8_t* at)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}
} // namespace

namespace
{
// Truncated toward zero and held to the integer's range, NaN as 0: a float
// outside the range has no integer of its own (converting it is undefined).
template<class T>
T TruncateToRange(float value)
{
    if (!(value == value))
        return 0;
    const double v = std::trunc(double(value));
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}
} // namespace

namespace metal
{
MetalValueElement ValueElementOf(const GpuProgramParameters::ValueParameter& p, uint32_t position, uint32_t floatCount)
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

uint32_t ConvertedSize(int32_t type, uint32_t count)
{
    switch (type)
    {
        case 2:
            return count;
        case 3:
        case 4:
            return 2 * count;
        default:
            return 4 * count;
    }
}

uint32_t ConvertConstantValues(int32_t type, const float* values, uint32_t count, uint8_t* out)
{
    switch (type)
    {
        case 0:
            std::memcpy(out, values, size_t(count) * 4);
            break;
        case 2:
            for (uint32_t i = 0; i < count; ++i)
                out[i] = values[i] != 0.0f ? 1 : 0;
            break;
        case 3:
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint16_t h = FloatToHalfConverter::Convert(values[i]);
                std::memcpy(out + 2 * i, &h, 2);
            }
            break;
        case 4:
            for (uint32_t i = 0; i < count; ++i)
            {
                const int16_t v = TruncateToRange<int16_t>(values[i]);
                std::memcpy(out + 2 * i, &v, 2);
            }
            break;
        default:
            for (uint32_t i = 0; i < count; ++i)
            {
                const int32_t v = TruncateToRange<int32_t>(values[i]);
                std::memcpy(out + 4 * i, &v, 4);
            }
            break;
    }
    return ConvertedSize(type, count);
}
} // namespace metal

MetalValuePlan::MetalValuePlan(const GpuProgramParameters& params)
    : m_Stamp(params.GetStamp()), m_Sections(kMemGfxDevice), m_Checks(kMemGfxDevice), m_Copies(kMemGfxDevice)
{
    AddSection(-1, params.GetValueParams(), params.GetFloatCount(), 0);
    const dynamic_array<GpuProgramParameters::ConstantBuffer>& buffers = params.GetConstantBuffers();
    for (size_t c = 0; c < buffers.size(); ++c)
        AddSection(int32_t(c), buffers[c].valueParams, buffers[c].floatCount, buffers[c].size);
}

void MetalValuePlan::AddSection(int32_t constantBuffer, const dynamic_array<GpuProgramParameters::ValueParameter>& values, uint32_t floatCount,
                                int32_t bufferSize)
{
    Section section;
    section.constantBuffer = constantBuffer;
    section.firstCheck = uint32_t(m_Checks.size());
    section.firstCopy = uint32_t(m_Copies.size());
    uint64_t at = 0;
    for (uint32_t i = 0; i < values.size(); ++i)
    {
        const GpuProgramParameters::ValueParameter& p = values[i];
        // What the stream's preparation writes for every value: its array
        // size (1 for a single value) and position in the header.
        const uint32_t count = p.arraySize > 0 ? uint32_t(p.arraySize) : 1u;
        m_Checks.push_back(Check{uint32_t(at), (count << 16) | (i & 0xFFFFu)});
        at += 4;
        const metal::MetalValueElement e = metal::ValueElementOf(p, i, floatCount);
        // Loose values have no buffer on Metal: checked, never written.
        for (uint32_t k = 0; k < count && constantBuffer >= 0; ++k)
        {
            const int64_t to = int64_t(p.index) + int64_t(k) * e.destinationStride;
            const uint32_t lands = metal::ConvertedSize(p.type, e.components);
            if (to < 0 || to + lands > int64_t(bufferSize))
                continue;
            const MetalValueCopy copy{uint32_t(at + uint64_t(k) * e.sourceStride), uint32_t(to), e.components * 4, p.type};
            MetalValueCopy* last = m_Copies.size() > section.firstCopy ? &m_Copies.back() : nullptr;
            // Float elements that follow on from the previous copy on both
            // sides extend it.
            if (last != nullptr && copy.type == 0 && last->type == 0 && last->from + last->bytes == copy.from && last->to + last->bytes == copy.to)
                last->bytes += copy.bytes;
            else
                m_Copies.push_back(copy);
        }
        at += uint64_t(count) * e.sourceStride;
    }
    m_Checks.push_back(Check{uint32_t(at), kSectionEnd});
    // Positions are 32-bit: a set whose stream would not fit is walked.
    if (at + 4 > 0x7FFFFFFFull)
        m_Usable = false;
    section.size = uint32_t(at + 4);
    section.checkCount = uint32_t(m_Checks.size()) - section.firstCheck;
    section.copyCount = uint32_t(m_Copies.size()) - section.firstCopy;
    m_Sections.push_back(section);
}

const uint8_t* MetalValuePlan::ApplyFrom(const uint8_t* values, size_t firstSection, uint32_t start, ConstantBuffersMetal& constants,
                                         const int32_t* records, size_t recordCount, const GpuProgramMetal& program, const GpuProgramParameters& params,
                                         MetalConstantSink& sink, uint32_t* sectionEnds, size_t* plannedSections) const
{
    if (plannedSections != nullptr)
        *plannedSections = firstSection;
    if (values == nullptr)
        return nullptr;
    const uint8_t* data = values + start;
    for (size_t s = firstSection; s < m_Sections.size(); ++s)
    {
        const Section& section = m_Sections[s];
        // A section that is its end word alone (a constant buffer bound from
        // a buffer property) holds nothing, as the walk reads it; no value's
        // header is ever that word.
        if (section.checkCount > 1 && Load32(data) == kSectionEnd)
            data += 4;
        else
        {
            const Check* check = m_Checks.data() + section.firstCheck;
            bool same = true;
            for (uint32_t i = 0; i < section.checkCount && same; ++i)
                same = Load32(data + check[i].at) == check[i].word;
            if (!same)
                return program.ApplyValueSections(params, int(s), data, sink);
            const int32_t record = section.constantBuffer >= 0 && size_t(section.constantBuffer) < recordCount ? records[section.constantBuffer] : -1;
            if (record >= 0 && section.copyCount != 0)
                constants.WriteCopies(record, data, m_Copies.data() + section.firstCopy, section.copyCount);
            data += section.size;
        }
        if (sectionEnds != nullptr)
            sectionEnds[s] = uint32_t(data - values);
        if (plannedSections != nullptr)
            *plannedSections = s + 1;
    }
    return data;
}

int MetalConstantBuffersSink::FindCbIndex(int32_t name, int32_t size)
{
    if (name < 0 || size <= 0)
        return -1;
    return m_Buffers.FindCbIndex(MakeCbKey(uint32_t(name), uint32_t(size)));
}

void MetalConstantBuffersSink::WriteConstant(int index, int offset, const void* bytes, size_t size)
{
    if (index >= 0 && offset >= 0)
        m_Buffers.WriteConstant(index, uint32_t(offset), bytes, uint32_t(size));
}
