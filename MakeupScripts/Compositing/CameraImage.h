#pragma once
// What the filter graph reads of a camera image (the bridge's image proxy):
// whether its format equals one of the predefined formats, and plane 0's
// size and bytes. The script component adapts the image proxy (format
// equality as the proxies compare formats: plane count and every plane's
// sampling, bytes per pixel and name); OwnedImage is the graph's own image,
// made by a GPU read-back, and what tests feed.
//
// Images travel through CPU events as shared, read-only objects. Main thread
// only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrin::compositing
{
// The predefined camera-image formats, by their code.
enum class ImageFormat : int32_t
{
    RGB = 1,
    RGBA = 2,
    BGR = 3,
    BGRA = 4,
    ARGB = 5,
    ABGR = 6,
    Luminance = 7,
    YUV = 8,  // three planes
    YUV2 = 9, // two planes (Y, interleaved UV)
};

// Bytes per pixel of plane 0 of a predefined format.
int32_t BytesPerPixel(ImageFormat format);

// Plane 0: rows packed at width x bytes per pixel.
struct ImagePlaneView
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    const uint8_t* data = nullptr; // null when the plane has no buffer
    size_t size = 0;               // bytes
};

class CameraImage
{
public:
    virtual ~CameraImage() = default;
    // True when the image's format equals the predefined format `format`.
    virtual bool HasFormat(ImageFormat format) const = 0;
    virtual ImagePlaneView GetPlane0() const = 0;
};

using CameraImagePtr = std::shared_ptr<const CameraImage>;

// An image of one of the single-plane formats that owns its bytes.
class OwnedImage final : public CameraImage
{
public:
    // Zero-filled; width and height below 0 count as 0.
    OwnedImage(int32_t width, int32_t height, ImageFormat format);

    bool HasFormat(ImageFormat format) const override { return format == m_Format; }
    ImagePlaneView GetPlane0() const override;

    ImageFormat GetFormat() const { return m_Format; }
    // Copies min(bytes, plane size) bytes to the start of the plane.
    void SetBuffer(const uint8_t* bytes, size_t count);
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    int32_t m_Width;
    int32_t m_Height;
    ImageFormat m_Format;
    std::vector<uint8_t> m_Bytes;
};
} // namespace tavrin::compositing
