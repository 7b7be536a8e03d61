/*
 * Builds the texture for one kind of GI data. The kind number selects a row of fixed settings, and
 * the builder creates the object, initialises its storage, applies the settings, then clears and
 * uploads the pixels. Nothing is kept between calls, so each call yields a new texture.
 */
#include "Runtime/GI/GISystemTextures.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>
#include <cstring>

namespace
{
    struct KindSettings
    {
        const char* suffix;
        TextureFormat format;
        int32_t usage;
        int32_t colorSpace;
        uint32_t flags;
        bool pointFilter;
    };

    bool CanSampleRGB9e5() { return IsFormatSupported(GraphicsFormat(73), kFormatUsageSample, kFormatSupportExact); }

    KindSettings SettingsFor(int32_t type)
    {
        switch (type)
        {
            case 0: return {" Charting", kTexFormatRGBA32, 0, 1, 0, true};
            case 1: return {" Albedo", kTexFormatRGBA32, 0, 1, 0, true};
            case 2: return {" Emissive fp16", TextureFormat(17), 0, 0, 0, true};
            // Irradiance depends on the device. Format and usage mode must change together: RGB9e5
            // goes with usage 0, while the RGBA32 fallback goes with usage 9.
            case 3:
                return CanSampleRGB9e5() ? KindSettings{" Irradiance RGB9e5", kTexFormatRGB9e5Float, 0, 0, 0, false}
                                         : KindSettings{" Irradiance RGBM", kTexFormatRGBA32, 9, 0, 0, false};
            case 4: return {" Realtime Directionality", kTexFormatRGBA32, 0, 0, 0, false};
            case 5: return {" Baked", kTexFormatRGBA32, 2, 1, 0x20, false};
            case 6: return {" Baked Dir", kTexFormatRGBA32, 0, 1, 0x20, false};
            case 7: return {" Input Workspace", kTexFormatRGBA32, 0, 1, 0, true};
            case 9: return {" Baked Albedo", TextureFormat(5), 0, 1, 0, true};
            case 10: return {" Baked Emissive fp16", TextureFormat(17), 0, 0, 0, true};
            case 11: return {" Baked Charting", kTexFormatRGBA32, 0, 1, 0, true};
            case 12: return {" Baked Texel Validity", kTexFormatRGBA32, 0, 1, 0, true};
            case 13: return {" Baked UV Overlap", kTexFormatRGBA32, 0, 1, 0, true};
            case 14: return {" Baked Lightmap Culling", kTexFormatRGBA32, 0, 1, 0, true};
            // Kind 8 has no row, so like any number outside 0 to 14 it logs an error and still
            // gets a plain RGBA32 texture without a suffix.
            default:
                ErrorString("Explicitly handle all the GI texture types in BuildSystemTexture.");
                return {"", kTexFormatRGBA32, 0, 1, 0, false};
        }
    }
}

Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t type)
{
    // Tested before the settings lookup, so an empty size returns null without logging, even for
    // an unknown kind.
    if (width <= 0 || height <= 0)
        return nullptr;
    const KindSettings kind = SettingsFor(type);
    // Two ten-digit sizes and the longest suffix (24 characters) need 56 characters plus the
    // terminator, so 96 is enough.
    char name[96];
    std::snprintf(name, sizeof(name), "Zelto GI (%dx%d)%s", int(width), int(height), kind.suffix);

    Texture2D* texture = Object::Produce<Texture2D>();
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->SetHideFlags(Object::HideFlags(61));
    if (!texture->InitTexture(width, height, kind.format, kind.flags, 1, -1, 0))
    {
        // The object already exists here, so returning without destroying it would leak it.
        DestroySingleObject(texture);
        return nullptr;
    }
    texture->SetName(name);
    texture->SetUsageMode(TextureUsageMode(kind.usage));
    texture->SetWrapMode(1);
    texture->SetStoredColorSpace(TextureColorSpace(kind.colorSpace));
    if (kind.pointFilter)
        texture->SetFilterMode(0);
    texture->UnshareTextureData();
    ImageReference image;
    // The byte count comes from the image's own row size, so one clear fits each format in the
    // table.
    if (texture->GetWriteImageReference(&image, 0, 0) && image.GetImageData() != nullptr)
        std::memset(image.GetImageData(), 0, size_t(image.GetRowBytes()) * size_t(image.GetHeight()));
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}
