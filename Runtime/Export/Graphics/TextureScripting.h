#pragma once
// The native operations behind the script API's texture and render-texture
// classes that are more than one engine call: creation bound to the script
// object that is being constructed, raw pixel loads, reads from the active
// render target and the depth-buffer setter. The wrappers
// (TextureBindings.cpp, RenderTextureBindings.cpp) resolve the receiver
// first, so these see live objects only.
//
// Threads: main thread (script code). Failures are logged and reported by a
// false or null result; nothing here raises.
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class RenderTexture;
class Texture2D;

namespace Texture2DScripting
{
    // A new texture of the size, mip count (-1 or 0: full chain when the
    // flags ask for mips), format and creation flags, linked to `scriptTexture`
    // and awoken as made from code; false (nothing left behind, nothing
    // linked) when the engine refuses the description.
    bool Create(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t mipCount, GraphicsFormat format, uint32_t flags,
                intptr_t nativeTexture);
    // Replaces the texture's pixels with `size` bytes at `data`. A null
    // pointer, a negative size (a script int below zero, sign-extended) or
    // a size beyond what a script int can name is refused (logged) before a
    // byte is read; the engine then refuses a size smaller than the
    // texture's data, of which it copies exactly its own size.
    bool LoadRawData(Texture2D& texture, const void* data, int64_t size);
    // Copies the rectangle (rounded to whole pixels) of the active render
    // target to (destX, destY) of mip 0.
    void ReadPixels(Texture2D& texture, float x, float y, float width, float height, int32_t destX, int32_t destY, bool recalculateMipMaps);
    // Copies the rectangle (x, y its bottom-left pixel, counted as
    // ReadPixels counts its source) of the active render target as RGBA32
    // straight into `size` bytes of the caller's at `destination`, top row
    // first, `rowBytes` from one row's start to the next: no texture and no
    // copy between. Refused (logged, false, no byte written) for a null
    // destination, an empty rectangle or one not inside the target, rows
    // shorter than the rectangle's, or fewer bytes than its last row ends
    // at.
    bool ReadActiveTargetTopFirst(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination, int64_t size, int64_t rowBytes);
}

namespace RenderTextureScripting
{
    // A new render texture with the default description, marked as made by
    // script and linked to `scriptTexture`.
    RenderTexture* Create(ScriptingObjectPtr scriptTexture);
    // 0 bits: no depth buffer; 1-16: at least 16 bits; more: at least 24
    // with stencil. Refused (logged) once the texture is created.
    void SetDepth(RenderTexture& texture, int32_t bits);
}

// Cubemap, volume, 2D-array and cube-array creation bound to the script
// object, as Texture2DScripting::Create.
namespace TextureCreationScripting
{
    bool CreateCubemap(ScriptingObjectPtr scriptTexture, int32_t size, int32_t mipCount, GraphicsFormat format, uint32_t flags,
                       intptr_t nativeTexture);
    bool CreateTexture3D(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format,
                         uint32_t flags);
    bool CreateTexture2DArray(ScriptingObjectPtr scriptTexture, int32_t width, int32_t height, int32_t depth, int32_t mipCount,
                              GraphicsFormat format, uint32_t flags);
    bool CreateCubemapArray(ScriptingObjectPtr scriptTexture, int32_t size, int32_t cubemapCount, int32_t mipCount, GraphicsFormat format,
                            uint32_t flags);
}
