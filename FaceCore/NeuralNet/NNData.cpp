#include "FaceCore/NeuralNet/NNData.h"

#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace Qett
{
    size_t ElementSize(EDataType type)
    {
        switch (type)
        {
            case UINT8: return 1;
            case FLOAT32: return 4;
        }
        return 0;
    }

    NNData::NNData(ImageUtils::ELayoutType layout_, EDataType dataType_, int32_t channels_, int32_t width_,
                   int32_t height_, void* buffer)
        : layout(layout_), dataType(dataType_), channels(channels_), width(width_), height(height_),
          external(buffer != nullptr), data(buffer)
    {
        if (buffer != nullptr)
            return;
        const size_t elementSize = ElementSize(dataType);
        if (elementSize == 0)
            return;
        // A negative count or a byte size that does not fit is asked of the
        // array allocator as the largest size, so the allocation fails cleanly
        // instead of allocating a wrapped-around small block.
        const int64_t count = ElementCount();
        size_t bytes = std::numeric_limits<size_t>::max();
        if (count >= 0 && uint64_t(count) <= std::numeric_limits<size_t>::max() / elementSize)
            bytes = size_t(count) * elementSize;
        if (bytes == std::numeric_limits<size_t>::max())
            throw std::bad_array_new_length();
        data = new unsigned char[bytes];
    }

    NNData::~NNData()
    {
        if (!external && data != nullptr)
            delete[] static_cast<unsigned char*>(data);
    }

    namespace ImageUtils
    {
        namespace
        {
            template <typename S, typename D>
            inline D Convert(S value)
            {
                if constexpr (std::is_same_v<S, D>)
                    return value;
                else if constexpr (std::is_same_v<S, float>)
                    return D(value * 255.0f); // truncates toward zero
                else
                {
                    // The single-precision reciprocal of 255 (0x3B808081).
                    constexpr float kInv255 = 1.0f / 255.0f;
                    return D(float(value) * kInv255);
                }
            }
        }

        template <typename S, typename D>
        bool TransformImage(const S* source, D* target, int32_t width, int32_t height, int32_t channels,
                            ELayoutType sourceLayout, ELayoutType targetLayout)
        {
            if (source == nullptr || target == nullptr || width < 1 || height < 1 || channels < 1)
                return false;
            const size_t w = size_t(width), h = size_t(height), c = size_t(channels);
            const size_t plane = w * h;
            if (sourceLayout == targetLayout || c == 1)
            {
                const size_t n = plane * c;
                if constexpr (std::is_same_v<S, D>)
                {
                    const auto* s = reinterpret_cast<const unsigned char*>(source);
                    auto* d = reinterpret_cast<unsigned char*>(target);
                    if (d + n * sizeof(D) <= s || s + n * sizeof(S) <= d)
                    {
                        std::memcpy(target, source, n * sizeof(D));
                        return true;
                    }
                }
                for (size_t i = 0; i < n; ++i)
                    target[i] = Convert<S, D>(source[i]);
            }
            else if (sourceLayout == PLANAR && targetLayout == INTERLEAVED)
            {
                for (size_t k = 0; k < c; ++k)
                {
                    const S* src = source + k * plane;
                    D* dst = target + k;
                    for (size_t i = 0; i < plane; ++i)
                        dst[i * c] = Convert<S, D>(src[i]);
                }
            }
            else
            {
                for (size_t k = 0; k < c; ++k)
                {
                    const S* src = source + k;
                    D* dst = target + k * plane;
                    for (size_t i = 0; i < plane; ++i)
                        dst[i] = Convert<S, D>(src[i * c]);
                }
            }
            return true;
        }

        template bool TransformImage<float, float>(const float*, float*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        template bool TransformImage<float, unsigned char>(const float*, unsigned char*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        template bool TransformImage<unsigned char, float>(const unsigned char*, float*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        template bool TransformImage<unsigned char, unsigned char>(const unsigned char*, unsigned char*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
    }

    namespace
    {
        template <typename S>
        void TransformTo(const NNData* source, NNData* target)
        {
            const S* src = static_cast<const S*>(source->data);
            if (target->dataType == FLOAT32)
                ImageUtils::TransformImage<S, float>(src, static_cast<float*>(target->data), source->width, source->height,
                                                     source->channels, source->layout, target->layout);
            else if (target->dataType == UINT8)
                ImageUtils::TransformImage<S, unsigned char>(src, static_cast<unsigned char*>(target->data), source->width,
                                                             source->height, source->channels, source->layout, target->layout);
        }
    }

    NNData* DataTransformer::processData(const NNData* source, NNData* target)
    {
        if (source == nullptr || target == nullptr)
            return target;
        if (source->dataType == FLOAT32)
            TransformTo<float>(source, target);
        else
            TransformTo<unsigned char>(source, target);
        return target;
    }
}
