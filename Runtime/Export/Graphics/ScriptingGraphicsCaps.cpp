/*
 * Answers script questions about formats and the running device by handing the script's numbers to
 * the engine's capability and format functions. The two usage queries forward their numbers as
 * they come, while the conversions and the texture-format query first check that the number names
 * a format and only then cast it to the enum. Device queries fetch the device on each call and
 * have an answer for when there is none. Nothing is cached here, so calls need no particular
 * order.
 */
#include "Runtime/Export/Graphics/ScriptingGraphicsCaps.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

namespace
{
    // Zero (None) and negative numbers are turned away before the cast, so IsValidFormat sees
    // positive values only.
    bool NamesFormat(int32_t format)
    {
        return format > 0 && IsValidFormat(GraphicsFormat(format));
    }
    // The project's colour space as the player settings hold it (what
    // QualitySettings.activeColorSpace answers).
    ColorSpace ProjectColorSpace()
    {
        // Folds whatever is not linear into gamma, so callers have just two cases to handle.
        return GetActiveColorSpace() == kLinearColorSpace ? kLinearColorSpace : kGammaColorSpace;
    }
    // Both range checks run before the cast; kTexFormatTotalCount itself is already out of range.
    bool NamesTextureFormat(int32_t format)
    {
        return format > 0 && format < kTexFormatTotalCount && IsValidTextureFormat(TextureFormat(format));
    }
}

bool ScriptingGraphicsCaps::IsFormatSupported(int32_t graphicsFormat, int32_t usage)
{
    return IsFormatSupportedForScripts(graphicsFormat, usage);
}

bool ScriptingGraphicsCaps::SupportsTextureFormat(int32_t textureFormat)
{
    if (!NamesTextureFormat(textureFormat))
        return false;
    GraphicsFormat format = ::GetGraphicsFormat(TextureFormat(textureFormat), kTexColorSpaceLinear);
    if (format == kFormatNone)
        format = ::GetGraphicsFormat(TextureFormat(textureFormat), kTexColorSpaceSRGB);
    // A valid texture format may still have neither a linear nor an sRGB graphics format; it then
    // counts as unsupported.
    if (format == kFormatNone)
        return false;
    // An upload may fall back to another format, except for floating-point
    // and compressed data, which the fallback would not keep.
    const bool fallback = !IsIEEE754Format(format) && !IsCompressedFormat(format);
    // RGBA32 is neither floating point nor compressed, so an upload fallback is good enough for
    // it; a half-float format must be sampled exactly as it is.
    return ::IsFormatSupported(format, kFormatUsageSample, fallback ? kFormatSupportUploadFallback : kFormatSupportExact);
}

int32_t ScriptingGraphicsCaps::GetCompatibleFormat(int32_t graphicsFormat, int32_t usage)
{
    return ::GetCompatibleFormat(graphicsFormat, usage);
}

int32_t ScriptingGraphicsCaps::GetGraphicsFormat(int32_t defaultFormat)
{
    const int32_t colorSpace = ProjectColorSpace() == kLinearColorSpace ? 1 : 0;
    return GetGraphicsCaps().GetGraphicsFormat(defaultFormat, colorSpace);
}

int32_t ScriptingGraphicsCaps::GetGraphicsDeviceType()
{
    const GfxDevice* device = GetUncheckedGfxDevice();
    return device != nullptr ? int32_t(device->GetRenderer()) : int32_t(kGfxRendererNull);
}

int32_t ScriptingGraphicsCaps::GetScreenCopyFormat(int32_t width, int32_t height)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // Without a device the format is None, which matches neither comparison below and ends as 0.
    const GraphicsFormat format = device != nullptr ? device->GetBackBufferCopyFormat(width, height) : kFormatNone;
    if (format == kFormatRGBA8_UNorm)
        return int32_t(kTexFormatRGBA32);
    if (format == kFormatBGRA8_UNorm)
        return int32_t(kTexFormatBGRA32);
    return 0;
}

bool GraphicsFormatUtilityScripting::IsCompressedTextureFormat(int32_t textureFormat)
{
    // The bounds are inclusive: 12 and 34 are compressed, 13 and 35 are not.
    return (textureFormat >= 10 && textureFormat <= 12) || (textureFormat >= 24 && textureFormat <= 34) ||
           (textureFormat >= 41 && textureFormat <= 53) || (textureFormat >= 64 && textureFormat <= 71);
}

bool GraphicsFormatUtilityScripting::IsSRGBFormat(int32_t graphicsFormat)
{
    return NamesFormat(graphicsFormat) && ::IsSRGBFormat(GraphicsFormat(graphicsFormat));
}

int32_t GraphicsFormatUtilityScripting::GetGraphicsFormatForTextureFormat(int32_t textureFormat, bool sRGB)
{
    if (!NamesTextureFormat(textureFormat))
        return kFormatNone;
    // The project's colour space takes part here but not in the render-texture conversion below,
    // so sRGB = true can be answered differently by the two in a gamma project.
    return GetGraphicsFormat_Native_TextureFormat(TextureFormat(textureFormat), sRGB, ProjectColorSpace());
}

int32_t GraphicsFormatUtilityScripting::GetGraphicsFormatForRenderTextureFormat(int32_t renderTextureFormat, bool sRGB)
{
    // Zero is accepted here, unlike for texture formats, where it names nothing.
    if (renderTextureFormat < 0 || renderTextureFormat >= kRTFormatCount)
        return kFormatNone;
    return ::GetGraphicsFormat(RenderTextureFormat(renderTextureFormat), sRGB ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
}
