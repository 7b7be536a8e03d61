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
