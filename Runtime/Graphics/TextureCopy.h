#pragma once
// Texture-to-texture copies without a draw ("Graphics.CopyTexture"): a whole
// texture, one element with all its mips, one element at one mip, or a
// rectangle of one element at one mip. A copy always goes to the device;
// when both textures also hold readable CPU data, the CPU data is copied too
// (one memcpy per level when sizes agree, a converting blit otherwise) so
// the two stay consistent. ConvertTexture ("Graphics.ConvertTexture") copies
// into a texture of another format by rendering through a temporary render
// texture from the pool.
//
// The master texture limit shifts GPU sizes and coordinates only: CPU copies
// use the CPU data's own coordinates.
//
// Threads: main thread. Failures are logged (see the .cpp for the messages)
// and return false; nothing is changed on failure, except that an element
// copy keeps the levels it copied before the failing one.
#include "Runtime/Graphics/GraphicsFormat.h"

#include <cstdint>

class Texture;
class RenderTexture;

// The graphics format a copy or readback sees for the texture: a render
// texture's colour format, else the legacy format of its data mapped through
// the legacy table (the stored colour space in a linear project); None for
// kinds without one.
GraphicsFormat GetCopyFormat(const Texture& texture);
// The CPU bytes of `element` and their format; data null (format None) when
// the texture keeps none. Unshares a Texture2D's pixels first.
void GetTextureDataPointerAndFormat(Texture* texture, int32_t element, uint8_t*& data, GraphicsFormat& format);

bool CopyTexture(Texture* src, Texture* dst);
bool CopyTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement);
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip);
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, Texture* dst,
                 int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY);

// Renders `source` (a 2D texture, or a cubemap's faces) into `staging` for
// ConvertTexture: `face` -1 for a 2D source, else the cube face to render.
// Installed by the layer that owns image-filter blits and materials (null
// restores the default); false when it cannot.
typedef bool (*ConvertTextureBlitFunction)(Texture& source, RenderTexture& staging, int32_t face);
void SetConvertTextureBlitFunction(ConvertTextureBlitFunction function);
// The default draw: a 2D source through the device's own blit
// (GfxDevice::BlitTexture) into the whole staging texture, the previously
// active target and viewport restored. Cube faces need the conversion
// material, so they are refused (false), as on a device without a blit.
bool DrawConvertTextureWithDeviceBlit(Texture& source, RenderTexture& staging, int32_t face);

bool ConvertTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement);
