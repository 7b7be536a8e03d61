#pragma once
// What our Metal asks of texture memory laid out linearly in a buffer (a
// staging upload's rows): the alignment of each row's start.
//
// Pure function of the format; any thread.
#include "Platform/Metal/Metal.h"

#include <cstddef>

namespace mtl
{
// Bytes each row of a linear texture of `format` must start at a multiple
// of: 16, or the block size of a compressed format when larger; 0 for a
// format the device does not know.
size_t MinimumLinearTextureAlignmentForPixelFormat(const Device& device, PixelFormat format);
} // namespace mtl
