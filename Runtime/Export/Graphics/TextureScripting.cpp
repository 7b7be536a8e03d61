/*
 * Creates native textures for script objects and moves pixels between script memory, textures and
 * the active render target. Creation checks the format where one is given, makes the native
 * texture and links it to the script object; 2D and render textures are built step by step here,
 * the other kinds by their own factories followed by Bind. The transfer functions check the
 * script's sizes, pointers and rectangles before narrowing or using them. Refused input is logged
 * and nothing is transferred.
 */
#include "Runtime/Export/Graphics/TextureScripting.h"

#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <climits>
#include <cmath>

namespace
{
    // A script value that names no graphics format is refused before the
    // engine reads its tables with it.
    bool IsUsableFormat(GraphicsFormat format)
    {
        // None is tested by itself, so the refusal does not depend on how IsValidFormat treats it.
        if (format == kFormatNone || !IsValidFormat(format))
        {
            ErrorStringMsg("Invalid graphics format (%d) for a texture made by script.", int(format));
            return false;
        }
        return true;
    }
    // Links what a script creation made, or reports that it made nothing.
    template<class T>
    bool Bind(ScriptingObjectPtr scriptTexture, T* texture)
    {
        // The factory made nothing, so the script object stays unlinked and the caller gets false.
        if (texture == nullptr)
            return false;
        Scripting::ConnectScriptingWrapperToObject(scriptTexture, texture);
        return true;
    }
}

bool Texture2DScripting::Create(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t mipCount, GraphicsFormat format,
                                uint32_t flags, intptr_t nativeTexture)
{
    if (!IsUsableFormat(format))
        return false;
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    if (!texture->InitTexture(width, height, format, flags, 1, mipCount, nativeTexture))
    {
        // The script object is linked only after InitTexture succeeds, so a failed texture can be
        // destroyed here without leaving the script object pointing at it.
        DestroySingleObject(texture);
        return false;
    }
    Scripting::ConnectScriptingWrapperToObject(scriptTexture, texture);
    // Comes last, so the texture already has its size, format and script object when it awakes.
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return true;
}

bool Texture2DScripting::LoadRawData(Texture2D& texture, const void* data, int64_t size)
{
    // The sign is checked before the cast to size_t further down, where -1 would turn into an
    // enormous length.
    if (data == nullptr || size < 0 || size > int64_t(INT_MAX))
    {
        ErrorStringMsg("LoadRawTextureData: the data (%lld bytes at %p) is refused: a size must lie between 0 and %d bytes.", (long long)size,
                       data, INT_MAX);
        return false;
    }
    // The engine copies the texture's whole data size and refuses a
    // shorter buffer itself.
    return texture.LoadRawTextureData(data, size_t(size));
}

void Texture2DScripting::ReadPixels(Texture2D& texture, float x, float y, float width, float height, int32_t destX, int32_t destY,
                                    bool recalculateMipMaps)
{
    // Non-finite values would make the rounding undefined; they name no pixel.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || std::fabs(x) > 1e9f ||
        std::fabs(y) > 1e9f || std::fabs(width) > 1e9f || std::fabs(height) > 1e9f)
    {
        // Finite values beyond 1e9 in either direction land here too. That limit lies below the
        // int32 maximum of 2147483647, so the integer conversions below cannot overflow.
        ErrorString("ReadPixels: the source rectangle is not finite");
        return;
    }
    // Position and size are truncated toward zero, as script code's
    // integer conversion does.
    texture.ReadPixels(0, int32_t(x), int32_t(y), int32_t(width), int32_t(height), destX, destY, false, recalculateMipMaps);
}

// Copies a rectangle of the active colour target into the caller's memory as RGBA8, top row first.
// The buffer, the device, the target and the rectangle are checked in that order, and nothing is
// read until all four pass.
bool Texture2DScripting::ReadActiveTargetTopFirst(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination, int64_t size,
                                                  int64_t rowBytes)
{
    // Being 64-bit, it makes the products in the check below 64-bit as well, so a huge width
    // cannot wrap round and pass.
    constexpr int64_t kPixelBytes = 4;
    // The last row needs no padding after it. With width 100, height 50 and rows 512 bytes apart,
    // 49 * 512 + 400 = 25488 bytes are enough, not 25600.
    if (destination == nullptr || width <= 0 || height <= 0 || rowBytes < width * kPixelBytes || rowBytes > int64_t(INT_MAX) ||
        size < (height - 1) * rowBytes + width * kPixelBytes)
    {
        ErrorStringMsg("ReadPixels: a %dx%d rectangle cannot go into %lld bytes at %p with rows %lld bytes apart", width, height, (long long)size,
                       static_cast<void*>(destination), (long long)rowBytes);
        return false;
    }
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    // Having no device is answered with a plain false and no log entry, unlike the other refusals
    // before the read.
    if (device == nullptr)
        return false;
    const RenderSurfaceHandle target = device->GetActiveRenderColorSurface(0);
    // The handle has to be valid before its object is read for the target's size.
    if (!target.IsValid())
    {
        ErrorString("ReadPixels: no render target is active");
        return false;
    }
    // Read in 64 bits: the rectangle may be anything.
    const int64_t targetWidth = target.object->width, targetHeight = target.object->height;
    // A rectangle at x = 1900 and 100 wide ends at 2000 and is refused on a 1920-wide target; one
    // ending exactly at 1920 passes.
    if (x < 0 || y < 0 || int64_t(x) + width > targetWidth || int64_t(y) + height > targetHeight)
    {
        ErrorStringMsg("ReadPixels: the %dx%d rectangle at (%d, %d) is not inside the %lldx%lld render target", width, height, x, y,
                       (long long)targetWidth, (long long)targetHeight);
        return false;
    }
    // The device writes its rows bottom first; turning them over where they
    // landed costs a row swap, never a second buffer.
    ImageReference rows(width, height, int32_t(rowBytes), kFormatRGBA8_UNorm, destination);
    if (!device->ReadbackImage(rows, x, y, width, height, 0, 0))
        return false;
    // Runs only after a successful read and works inside the caller's buffer: with three rows, the
    // first and last change places and the middle one stays.
    rows.FlipImageY();
    return true;
}

// Takes no size or format and has no failure path: the script object is always linked, and the
// texture is returned for the caller to configure.
RenderTexture* RenderTextureScripting::Create(ScriptingObjectPtr scriptTexture)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->Reset();
    // Set before the link and the awake call, so both already see a texture marked as made by
    // script.
    texture->SetCreatedFromScript(true);
    Scripting::ConnectScriptingWrapperToObject(scriptTexture, texture);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

void RenderTextureScripting::SetDepth(RenderTexture& texture, int32_t bits)
{
    // Zero or less means no depth buffer, 1 to 16 bits give the 16-bit format without stencil, and
    // anything above, such as 24 or 32, gives the 24-bit format with stencil.
    texture.SetDepthFormat(bits <= 0 ? kDepthFormatNone : bits <= 16 ? kDepthFormatMin16bits_NoStencil : kDepthFormatMin24bits_Stencil);
}

bool TextureCreationScripting::CreateCubemap(ScriptingObjectPtr scriptTexture, int32_t size, int32_t mipCount, GraphicsFormat format,
                                             uint32_t flags, intptr_t nativeTexture)
{
    // The format check stands first, so for a bad format the factory never runs and there is
    // nothing to undo. The three creations below rely on the same order.
    return IsUsableFormat(format) && Bind(scriptTexture, CubemapScripting::Create(size, mipCount, format, flags, nativeTexture));
}

bool TextureCreationScripting::CreateTexture3D(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t depth,
                                               int32_t mipCount, GraphicsFormat format, uint32_t flags)
{
    return IsUsableFormat(format) && Bind(scriptTexture, Texture3DScripting::Create(width, height, depth, mipCount, format, flags));
}

bool TextureCreationScripting::CreateTexture2DArray(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t depth,
                                                    int32_t mipCount, GraphicsFormat format, uint32_t flags)
{
    return IsUsableFormat(format) && Bind(scriptTexture, Texture2DArrayScripting::Create(width, height, depth, mipCount, format, flags));
}

bool TextureCreationScripting::CreateCubemapArray(ScriptingObjectPtr scriptTexture, int32_t size, int32_t cubemapCount, int32_t mipCount,
                                                  GraphicsFormat format, uint32_t flags)
{
    // The cubemap count is passed on as a number of whole cubes, not of faces.
    return IsUsableFormat(format) && Bind(scriptTexture, CubemapArrayScripting::Create(size, cubemapCount, mipCount, format, flags));
}
