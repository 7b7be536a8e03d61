#pragma once
// What the filter graph reads of a camera image (the bridge's image proxy):
// whether its format equals one of the predefined formats, and its planes'
// sizes and bytes (plane 0 for the packed formats; Y and interleaved UV for
// YUV2, the NV12 layout; Y, U and V for YUV, the I420 layout, the chroma
// planes at half the width and height, rounded up). The script component adapts the image proxy (format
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
// The planes of a predefined format (1 for the packed ones).
int32_t PlaneCount(ImageFormat format);
// A readable name of the layout ("BGRA", "Y/UV (NV12)", ...).
const char* FormatName(ImageFormat format);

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
    // Plane `index`; an image without that plane gives an empty view.
    virtual ImagePlaneView GetPlane(int32_t index) const { return index == 0 ? GetPlane0() : ImagePlaneView{}; }
};

// The layout's name among the predefined formats, or "unknown".
const char* FormatNameOf(const CameraImage& image);

using CameraImagePtr = std::shared_ptr<const CameraImage>;

// A planar image (YUV: Y, U, V; YUV2: Y, interleaved UV) that owns its
// zero-filled planes, laid out one after another as a camera delivers
// them. Width and height below 0 count as 0.
class OwnedPlanarImage final : public CameraImage
{
public:
    OwnedPlanarImage(int32_t width, int32_t height, ImageFormat format);

    bool HasFormat(ImageFormat format) const override { return format == m_Format; }
    ImagePlaneView GetPlane0() const override { return GetPlane(0); }
    ImagePlaneView GetPlane(int32_t index) const override;
    // Plane `index`'s bytes (empty past the last plane).
    uint8_t* PlaneBytes(int32_t index);

private:
    struct PlaneLayout
    {
        int32_t width = 0, height = 0, bytesPerPixel = 0;
        size_t offset = 0, size = 0;
    };
    ImageFormat m_Format;
    std::vector<PlaneLayout> m_Planes;
    std::vector<uint8_t> m_Bytes;
};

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
