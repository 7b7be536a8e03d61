#pragma once

#include <cstddef>
#include <cstdint>

namespace Qett
{
    // Element type of a tensor. Codes other than these two are carried through
    // descriptors but never converted.
    enum EDataType : int32_t
    {
        UINT8 = 0,
        FLOAT32 = 1,
    };

    namespace ImageUtils
    {
        // PLANAR: channel-major (all of channel 0, then channel 1, ...).
        // INTERLEAVED: channel-minor (each pixel's channels are consecutive).
        // Rows are tightly packed in both.
        enum ELayoutType : int32_t
        {
            PLANAR = 0,
            INTERLEAVED = 1,
        };

        // Converts a width x height x channels image between layouts and element
        // types (byte <-> float scales by 255). Returns false, touching nothing,
        // for a null buffer or a non-positive extent.
        template <typename S, typename D>
        bool TransformImage(const S* source, D* target, int32_t width, int32_t height, int32_t channels,
                            ELayoutType sourceLayout, ELayoutType targetLayout);

        extern template bool TransformImage<float, float>(const float*, float*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        extern template bool TransformImage<float, unsigned char>(const float*, unsigned char*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        extern template bool TransformImage<unsigned char, float>(const unsigned char*, float*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
        extern template bool TransformImage<unsigned char, unsigned char>(const unsigned char*, unsigned char*, int32_t, int32_t, int32_t, ELayoutType, ELayoutType);
    }

    // One tensor (an image of one or more channels). Either borrows a caller's
    // buffer (external) or owns an array it allocated itself.
    class NNData
    {
    public:
        NNData(ImageUtils::ELayoutType layout, EDataType dataType, int32_t channels, int32_t width, int32_t height,
               void* buffer = nullptr);
        virtual ~NNData();

        NNData(const NNData&) = delete;
        NNData& operator=(const NNData&) = delete;

        // channels x width x height; negative when an extent is negative, the
        // largest value when the product does not fit.
        int64_t ElementCount() const
        {
            int64_t count = 0;
            if (__builtin_mul_overflow(int64_t(channels) * int64_t(width), int64_t(height), &count))
                return INT64_MAX;
            return count;
        }

        ImageUtils::ELayoutType layout;
        EDataType dataType;
        int32_t channels;
        int32_t width;
        int32_t height;
        bool external;
        void* data;
    };

    // Bytes per element of a convertible element type, 0 for any other code.
    size_t ElementSize(EDataType type);

    class DataTransformer
    {
    public:
        // Converts source into target's buffer, using the source's extents.
        static NNData* processData(const NNData* source, NNData* target);
    };
}
