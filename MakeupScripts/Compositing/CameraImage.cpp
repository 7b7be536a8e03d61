/*
 * Describes the predefined image formats and implements two images that own their bytes, one
 * planar and one single-plane. Both size their buffer once, in the constructor, from the clamped
 * width and height and the bytes per pixel. The plane views they return are pointers into that
 * buffer, so a view must not outlive its image.
 */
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
    // For the planar formats this covers the Y plane alone; the two bytes of an interleaved UV
    // pair are set in the OwnedPlanarImage constructor.
    case ImageFormat::Luminance:
    case ImageFormat::YUV:
    case ImageFormat::YUV2: return 1;
    }
    // Reached by a value outside the enum, such as a cast integer; an OwnedImage of that format
    // gets no bytes.
    return 0;
}

int32_t PlaneCount(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::YUV: return 3;
    case ImageFormat::YUV2: return 2;
    default: return 1;
    }
}

const char* FormatName(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::RGB: return "RGB";
    case ImageFormat::RGBA: return "RGBA";
    case ImageFormat::BGR: return "BGR";
    case ImageFormat::BGRA: return "BGRA";
    case ImageFormat::ARGB: return "ARGB";
    case ImageFormat::ABGR: return "ABGR";
    case ImageFormat::Luminance: return "luminance";
    case ImageFormat::YUV: return "Y/U/V (I420)";
    case ImageFormat::YUV2: return "Y/UV (NV12)";
    }
    return "unknown";
}

const char* FormatNameOf(const CameraImage& image)
{
    // Relies on the enum codes running without gaps from RGB to YUV2; a format added after YUV2
    // needs a new upper bound here.
    for (int32_t code = static_cast<int32_t>(ImageFormat::RGB); code <= static_cast<int32_t>(ImageFormat::YUV2); ++code)
        if (image.HasFormat(static_cast<ImageFormat>(code)))
            return FormatName(static_cast<ImageFormat>(code));
    return "unknown";
}

OwnedPlanarImage::OwnedPlanarImage(int32_t width, int32_t height, ImageFormat format) : m_Format(format)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Rounding up keeps a chroma sample for an odd last column or row: 5x3 gives 3x2 chroma, so
    // YUV2 takes 15 + 12 = 27 bytes and YUV 15 + 6 + 6 = 27.
    const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    m_Planes.push_back({width, height, 1, 0, 0});
    if (format == ImageFormat::YUV2)
        m_Planes.push_back({chromaWidth, chromaHeight, 2, 0, 0});
    else if (format == ImageFormat::YUV)
    {
        m_Planes.push_back({chromaWidth, chromaHeight, 1, 0, 0});
        m_Planes.push_back({chromaWidth, chromaHeight, 1, 0, 0});
    }
    size_t offset = 0;
    for (PlaneLayout& plane : m_Planes)
    {
        plane.offset = offset;
        plane.size = static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height) *
                     static_cast<size_t>(plane.bytesPerPixel);
        offset += plane.size;
    }
    m_Bytes.assign(offset, 0);
}

ImagePlaneView OwnedPlanarImage::GetPlane(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Planes.size())
        return {};
    const PlaneLayout& plane = m_Planes[static_cast<size_t>(index)];
    return {plane.width, plane.height, plane.bytesPerPixel, plane.size ? m_Bytes.data() + plane.offset : nullptr,
            plane.size};
}

uint8_t* OwnedPlanarImage::PlaneBytes(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Planes.size() || m_Planes[static_cast<size_t>(index)].size == 0)
        return nullptr;
    return m_Bytes.data() + m_Planes[static_cast<size_t>(index)].offset;
}

// The byte count reads m_Width and m_Height, so those members must stay declared before m_Bytes.
// Clamping first matters too, as a negative size cast to size_t would become huge.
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
    // A shorter source leaves the rest of the plane as it was, and a longer one is cut off.
    if (bytes == nullptr || m_Bytes.empty())
        return;
    std::memcpy(m_Bytes.data(), bytes, std::min(count, m_Bytes.size()));
}
} // namespace tavrin::compositing
