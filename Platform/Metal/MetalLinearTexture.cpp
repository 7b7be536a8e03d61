// Linear texture memory rules of our Metal.
#include "Platform/Metal/MetalLinearTexture.h"

#include <algorithm>

namespace mtl
{
size_t MinimumLinearTextureAlignmentForPixelFormat(const Device& device, PixelFormat format)
{
    (void)device;
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    if (info == nullptr)
        return 0;
    return std::max<size_t>(16, info->blockWidth > 1 ? info->bytesPerPixel : 0);
}
} // namespace mtl
