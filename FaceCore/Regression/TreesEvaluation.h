#pragma once
// Evaluation of pixel-comparison trees around one landmark. The patch (its
// integer centre, size and whether it lies wholly inside the image) is
// worked out once per landmark and shared by all of its trees.

#include "FaceCore/Regression/TreesRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace KalethSDK::TreesRuntime
{
    // Float to int by truncation, with the value first brought into a range
    // where the conversion and the offset arithmetic below are defined (a
    // position that is not a number reads as far outside the image).
    inline int truncateClamped(float value, float limit)
    {
        if (!(value >= -limit))
            return static_cast<int>(-limit);
        if (value > limit)
            return static_cast<int>(limit);
        return static_cast<int>(value);
    }

    struct Patch
    {
        int r;
        int c;
        int size;
        bool inside;

        Patch(float row, float col, float scale, int height, int width)
        {
            r = truncateClamped(row, 268435456.0f);
            c = truncateClamped(col, 268435456.0f);
            size = truncateClamped(scale, 4194304.0f);
            // Offsets reach at most half the patch size either way, whatever
            // the sign of the size, so the half-size is taken as positive.
            const double h = std::abs(static_cast<double>(size)) * 0.5;
            inside = r - h >= 0.0 && c - h >= 0.0 && h + r <= height - 1.0 && h + c <= width - 1.0;
        }

        // Offset of one signed byte of a test word, in pixels.
        static int offset(std::int32_t word, int byte, int size)
        {
            const auto o = static_cast<std::int8_t>(static_cast<std::uint32_t>(word) >> (8 * byte));
            return (static_cast<int>(o) * size) >> 8;
        }

        int leaf(const Tree& tree, const std::uint8_t* pixels, int height, int width, int step, int mirrorSign) const
        {
            const std::int32_t* features = tree.features.data();
            const std::int8_t* thresholds = tree.thresholds.data();
            int node = 0;
            if (inside)
            {
                const std::uint8_t* centre = pixels + static_cast<std::ptrdiff_t>(r) * step + c;
                for (int d = 0; d < tree.depth; ++d)
                {
                    const std::int32_t word = features[node];
                    const int v1 = centre[static_cast<std::ptrdiff_t>(offset(word, 0, size)) * step +
                                          offset(word, 1, size) * mirrorSign];
                    const int v2 = centre[static_cast<std::ptrdiff_t>(offset(word, 2, size)) * step +
                                          offset(word, 3, size) * mirrorSign];
                    node = 2 * node + 1 + (thresholds[node] < v1 - v2 ? 1 : 0);
                }
            }
            else
            {
                for (int d = 0; d < tree.depth; ++d)
                {
                    const std::int32_t word = features[node];
                    const int v1 = getFeature(pixels, height, width, step, r + offset(word, 0, size),
                                              c + offset(word, 1, size) * mirrorSign);
                    const int v2 = getFeature(pixels, height, width, step, r + offset(word, 2, size),
                                              c + offset(word, 3, size) * mirrorSign);
                    node = 2 * node + 1 + (thresholds[node] < v1 - v2 ? 1 : 0);
                }
            }
            return node - ((1 << tree.depth) - 1);
        }
    };
}
