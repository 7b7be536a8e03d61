// How stream values land in Metal constant buffers: element rules,
// conversions, the walk's sink.
#include "Runtime/GfxDevice/metal/MetalValueElement.h"

#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <cmath>
#include <cstring>
#include <limits>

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
