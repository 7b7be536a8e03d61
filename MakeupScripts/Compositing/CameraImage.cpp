#include "MakeupScripts/Compositing/CameraImage.h"

#include <algorithm>
#include <cstring>

namespace tavrin::compositing
{
int32_t BytesPerPixel(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::RGB:
    case ImageFormat::BGR: return 3;
    case ImageFormat::RGBA:
    case ImageFormat::BGRA:
    case ImageFormat::ARGB:
    case ImageFormat::ABGR: return 4;
    case ImageFormat::Luminance:
    case ImageFormat::YUV:
    case ImageFormat::YUV2: return 1;
    }
    return 0;
}

OwnedImage::OwnedImage(int32_t width, int32_t height, ImageFormat format)
    : m_Width(std::max(width, 0)), m_Height(std::max(height, 0)), m_Format(format),
      m_Bytes(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height) * static_cast<size_t>(BytesPerPixel(format)))
{
}

ImagePlaneView OwnedImage::GetPlane0() const
{
    return ImagePlaneView{m_Width, m_Height, BytesPerPixel(m_Format), m_Bytes.empty() ? nullptr : m_Bytes.data(),
                          m_Bytes.size()};
}

void OwnedImage::SetBuffer(const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || m_Bytes.empty())
        return;
    std::memcpy(m_Bytes.data(), bytes, std::min(count, m_Bytes.size()));
}
} // namespace tavrin::compositing
