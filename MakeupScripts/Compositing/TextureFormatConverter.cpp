/*
 * Scans two constant tables, one per direction, and returns the first match; a format without an
 * entry ends in NotSupportedError.
 */
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

#include <array>
#include <string>

namespace tavrin::compositing
{
namespace
{
constexpr const char* kNotSupported = "The image format is not supported by the texture format converter";

struct FormatEntry
{
    ImageFormat image;
    TextureFormatChoice texture;
};

// Camera format to texture format, walked in this order.
constexpr std::array<FormatEntry, 6> kFormatMap = {{
    {ImageFormat::ARGB, {kTextureARGB32, false}},
    {ImageFormat::BGRA, {kTextureBGRA32, false}},
    {ImageFormat::Luminance, {kTextureR8, false}},
    {ImageFormat::RGB, {kTextureRGB24, false}},
    {ImageFormat::BGR, {kTextureRGB24, true}},
    {ImageFormat::RGBA, {kTextureRGBA32, false}},
}};

struct ReverseEntry
{
    int32_t texture;
    ImageFormat image;
};

// The swap flag has no place here: a BGR image becomes RGB24 with swapRedBlue set, and RGB24
// converts back to plain RGB, so a caller needing the channel order must keep the flag itself. The
// array size must match the rows, since a larger one adds zeroed entries that the scan would also
// compare.
constexpr std::array<ReverseEntry, 5> kReverseFormatMap = {{
    {kTextureARGB32, ImageFormat::ARGB},
    {kTextureBGRA32, ImageFormat::BGRA},
    {kTextureR8, ImageFormat::Luminance},
    {kTextureRGB24, ImageFormat::RGB},
    {kTextureRGBA32, ImageFormat::RGBA},
}};
} // namespace

TextureFormatChoice TextureFormatConverter::Choose(const CameraImage& image)
{
    // The image is asked about each format in turn, so if it reports several, the earliest row
    // decides.
    for (const FormatEntry& entry : kFormatMap)
        if (image.HasFormat(entry.image))
            return entry.texture;
    throw NotSupportedError(std::string(kNotSupported) + ": " + FormatNameOf(image));
}

ImageFormat TextureFormatConverter::ConvertTextureFormat(int32_t textureFormat)
{
    for (const ReverseEntry& entry : kReverseFormatMap)
        if (entry.texture == textureFormat)
            return entry.image;
    throw NotSupportedError(kNotSupported);
}
} // namespace tavrin::compositing
