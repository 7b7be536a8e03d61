// Uploads of the OpenGL ES texture records: the format the pixels are
// stored in (the given one, or the first along its fallback chain that this
// context can store and sample, reached by converting on the CPU), channel
// swizzles for formats stored under another layout, and the array and
// cube-array uploads.
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <vector>

namespace
{
    int32_t MipExtent(int32_t size, int32_t mip) { return std::max(size >> mip, 1); }

    // Whether the capability record lets the device sample the format (the
    // sampling bit, 0, of the per-format usage table).
    bool CanSample(GraphicsFormat format)
    {
        return (GetGraphicsCaps().formatUsageDenied[format] & 1u) == 0;
    }
}

GraphicsFormat TexturesGLES::UploadFormatFor(GraphicsFormat format) const
{
    if (format <= kFormatNone || format >= kGraphicsFormatCount)
        return kFormatNone;
    GraphicsFormat current = format;
    // The chain is shorter than the number of formats; a loop ends it.
    for (int steps = 0; steps < kGraphicsFormatCount && current > kFormatNone && current < kGraphicsFormatCount; ++steps)
    {
        if (m_Api.GetTranslate().GetFormatDesc(current).internalFormat != 0 && CanSample(current))
            return current;
        const GraphicsFormat next = GetDesc(current).fallbackFormat;
        if (next == current || next == format)
            break;
        current = next;
    }
    return kFormatNone;
}

GraphicsFormat TexturesGLES::ChooseUploadFormat(const char* operation, GraphicsFormat format) const
{
    const GraphicsFormat upload = UploadFormatFor(format);
    if (upload == kFormatNone)
        ErrorStringMsg("%s: no supported upload format found for format %s (%d)", operation, GetFormatString(format).c_str(),
                       static_cast<int>(format));
    return upload;
}

void TexturesGLES::ApplySwizzle(const Texture& texture, GraphicsFormat source)
{
    // Formats stored under another layout (alpha in red, BGRA as RGBA) are
    // put right by the texture's swizzle where the context has one.
    const GraphicsCapsGLES* caps = m_Api.GetGlesCaps();
    if (caps == nullptr || !caps->hasTextureSwizzle || texture.format != source || Is16BitPackedFormat(source))
        return;
    // Stored in its own order: GL reads it right without a swizzle.
    if (m_Api.GetTranslate().GetFormatDesc(source).flags & TranslateGLES::kFormatStoredBlueFirst)
        return;
    const FormatDesc& desc = GetDesc(source);
    if (desc.swizzle[0] == kFormatSwizzleR && desc.swizzle[1] == kFormatSwizzleG && desc.swizzle[2] == kFormatSwizzleB &&
        desc.swizzle[3] == kFormatSwizzleA)
        return;
    // A layout that orders all four channels (BGRA, ARGB) names the channel
    // each stored position holds; the texture's swizzle wants the opposite,
    // the stored position each channel is read from. BGRA is its own
    // inverse, ARGB is not. Other layouts (alpha in red) already name the
    // source of each channel.
    int32_t swizzle[4] = {static_cast<int32_t>(desc.swizzle[0]), static_cast<int32_t>(desc.swizzle[1]),
                          static_cast<int32_t>(desc.swizzle[2]), static_cast<int32_t>(desc.swizzle[3])};
    uint32_t channels = 0;
    for (int i = 0; i < 4; ++i)
        if (swizzle[i] >= static_cast<int32_t>(kFormatSwizzleR) && swizzle[i] <= static_cast<int32_t>(kFormatSwizzleA))
            channels |= 1u << swizzle[i];
    if (channels == 0xFu)
        for (int position = 0; position < 4; ++position)
            swizzle[desc.swizzle[position]] = position;
    m_Api.TextureSwizzle(texture.name, texture.target, swizzle[0], swizzle[1], swizzle[2], swizzle[3]);
}

void TexturesGLES::UploadImages(const Texture& texture, GraphicsFormat source, const uint8_t* data, size_t imageStride, int imageCount,
                                int width, int height, int depth, int mipCount)
{
    const GraphicsFormat stored = texture.format;
    const bool volume = texture.dimension == kTexDim3D;
    std::vector<uint8_t> converted;
    if (stored != source)
        converted.resize(static_cast<size_t>(ComputeMipmapSize(width, height, volume ? depth : 1, stored)));
    for (int image = 0; image < imageCount; ++image)
    {
        const uint8_t* pixels = data + imageStride * static_cast<size_t>(image);
        for (int mip = 0; mip < mipCount; ++mip)
        {
            const int32_t w = MipExtent(width, mip), h = MipExtent(height, mip), d = volume ? MipExtent(depth, mip) : 1;
            const size_t sourceSize = static_cast<size_t>(ComputeMipmapSize(w, h, d, source));
            if (stored == source)
            {
                m_Api.TextureImage(texture.name, texture.target, image, stored, mip, w, h, d, sourceSize, pixels);
            }
            else
            {
                ConvertMipmap(source, pixels, stored, converted.data(), w, h, d);
                m_Api.TextureImage(texture.name, texture.target, image, stored, mip, w, h, d,
                                   static_cast<size_t>(ComputeMipmapSize(w, h, d, stored)), converted.data());
            }
            pixels += sourceSize;
        }
    }
}

bool TexturesGLES::Upload2DArray(TextureID id, const uint8_t* data, size_t dataSize, size_t sliceDataSize, int width, int height,
                                 int sliceCount, GraphicsFormat format, int mipCount)
{
    static const char* kOperation = "UploadTexture2DArray";
    if (data != nullptr && width > 0 && height > 0 && sliceCount > 0 && mipCount > 0 && format > kFormatNone && format < kGraphicsFormatCount &&
        (sliceDataSize < ComputeTextureSize(width, height, format, mipCount) || dataSize / static_cast<size_t>(sliceCount) < sliceDataSize))
    {
        ErrorStringMsg("%s: %zu bytes (slices of %zu) for %d slices of %d levels of %dx%d", kOperation, dataSize, sliceDataSize, sliceCount,
                       mipCount, width, height);
        return false;
    }
    const GraphicsCaps* caps = m_Api.GetCaps();
    if (caps != nullptr && sliceCount > caps->maxTextureArraySlices && caps->maxTextureArraySlices > 0)
    {
        ErrorStringMsg("%s: %d slices exceed the context's %d", kOperation, sliceCount, caps->maxTextureArraySlices);
        return false;
    }
    const GraphicsFormat upload = ChooseUploadFormat(kOperation, format);
    if (upload == kFormatNone)
        return false;
    Texture* texture = Prepare(kOperation, id, kTexDim2DArray, width, height, sliceCount, upload, mipCount);
    if (texture == nullptr)
        return false;
    ApplySwizzle(*texture, format);
    if (data != nullptr)
        UploadImages(*texture, format, data, sliceDataSize, sliceCount, width, height, 1, mipCount);
    return true;
}

bool TexturesGLES::UploadCubeArray(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, int cubeCount,
                                   GraphicsFormat format, int mipCount)
{
    static const char* kOperation = "UploadTextureCubeArray";
    // The capability set-up marks cube-map arrays in the shader mask.
    const GraphicsCapsGLES* caps = m_Api.GetGlesCaps();
    if (caps == nullptr || (caps->engine.shaderCapsMask & 0x2000u) == 0)
    {
        ErrorStringMsg("%s: cube-map arrays are not supported on this context", kOperation);
        return false;
    }
    if (cubeCount <= 0 || cubeCount > (1 << 24))
    {
        ErrorStringMsg("%s: %d cubes", kOperation, cubeCount);
        return false;
    }
    const size_t faces = static_cast<size_t>(cubeCount) * 6;
    if (data != nullptr && size > 0 && mipCount > 0 && format > kFormatNone && format < kGraphicsFormatCount &&
        (faceDataSize < ComputeTextureSize(size, size, format, mipCount) || dataSize / faces < faceDataSize))
    {
        ErrorStringMsg("%s: %zu bytes (faces of %zu) for %d cubes of %d levels of %dx%d", kOperation, dataSize, faceDataSize, cubeCount, mipCount,
                       size, size);
        return false;
    }
    const GraphicsFormat upload = ChooseUploadFormat(kOperation, format);
    if (upload == kFormatNone)
        return false;
    Texture* texture = Prepare(kOperation, id, kTexDimCubeArray, size, size, static_cast<int>(faces), upload, mipCount);
    if (texture == nullptr)
        return false;
    ApplySwizzle(*texture, format);
    if (data != nullptr)
        UploadImages(*texture, format, data, faceDataSize, static_cast<int>(faces), size, size, 1, mipCount);
    return true;
}
