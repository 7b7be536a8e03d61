#pragma once
// Camera-image formats to engine texture formats and back. The upload of a
// camera frame asks for the texture format of an image; the GPU read-back
// asks for the camera-image format of a texture.
//
// A BGR frame has no 24-bit texture format of its own: its bytes are
// uploaded unchanged into a 24-bit RGB texture, so red and blue arrive
// swapped, and the conversion says so (`swapRedBlue`): whoever samples or
// weighs the channels of that texture or image swaps them back. BGRA has a
// texture format of its own and needs no swap.
//
// Process-wide constant tables; any thread.
#include "MakeupScripts/Compositing/CameraImage.h"
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <cstdint>
#include <stdexcept>

namespace tavrin::compositing
{
// The runtime's not-supported error.
class NotSupportedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TextureFormatChoice
{
    int32_t textureFormat = 0;
    bool swapRedBlue = false;
};

class TextureFormatConverter
{
public:
    // The texture format of plane 0 of the image (ARGB, BGRA, luminance,
    // RGB, BGR, RGBA). Throws NotSupportedError for any other format (ABGR,
    // the planar YUV formats).
    static int32_t ConvertImageFormat(const CameraImage& image) { return Choose(image).textureFormat; }
    static TextureFormatChoice Choose(const CameraImage& image);

    // The camera-image format of a texture format (ARGB32, BGRA32, R8,
    // RGB24, RGBA32; RGB24 always comes back as RGB). Throws
    // NotSupportedError for any other.
    static ImageFormat ConvertTextureFormat(int32_t textureFormat);
    static ImageFormat ConvertTextureFormat(const Texture2D& texture)
    {
        return ConvertTextureFormat(texture.GetFormat());
    }
};
} // namespace tavrin::compositing
