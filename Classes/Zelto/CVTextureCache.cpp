/*
 * Turns Core Video pixel buffers into OpenGL ES textures through a texture cache, passing the
 * objects around as untyped pointers. What the Create functions return belongs to the caller, who
 * gives it back through ReleaseCVObject. A CMVideoSampling record holds one cache, one image and
 * that image's texture: initialise it, hand it an image per frame, read the last texture as often
 * as needed, then uninitialise it. Under Metal no cache is made, so sampling yields 0.
 */
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/CVTextureCache.h"

#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurface.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/CoreVideo/CoreVideo.h"

#include <cstdio>

namespace
{
    constexpr uint32_t kGLBGRA = 0x80E1;
    constexpr uint32_t kGLHalfFloatOES = 0x8D61;

    bool IsMetal()
    {
        return ZeltoSelectedRenderingAPI() == zelto::apiMetal;
    }

    void* CreateTexture(void* cache, void* image, int width, int height, uint32_t internalFormat, uint32_t format, uint32_t type)
    {
        auto* textureCache = static_cast<cvstub::TextureCacheGLES*>(cache);
        auto* buffer = static_cast<cvstub::PixelBuffer*>(image);
        cvstub::TextureGLES* texture = nullptr;
        // A null cache becomes an error status instead of being dereferenced, so a cache that
        // could not be created ends here in a message and a null texture.
        const int32_t status = textureCache != nullptr
                                   ? textureCache->CreateTextureFromImage(buffer, internalFormat, width, height, format, type, 0, &texture)
                                   : cvstub::kErrorInvalidArgument;
        if (status != 0)
        {
            std::printf("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", status);
            return nullptr;
        }
        return texture;
    }
} // namespace

void ReleaseCVObject(void* object)
{
    // The untyped pointer is read as the base class, so Object has to stay at the start of each
    // class handed out this way.
    cvstub::Release(static_cast<cvstub::Object*>(object));
}

void* CreateCVTextureCache()
{
    cvstub::TextureCacheGLES* cache = nullptr;
    // Starts as an error, so that under Metal, where Create is not called, the failure path below
    // returns null.
    int32_t status = cvstub::kErrorInvalidArgument;
    if (!IsMetal())
        status = cvstub::TextureCacheGLES::Create(ZeltoGetMainScreenContextGLES(), &cache);
    if (status != 0)
    {
        std::printf("Error at CVOpenGLESTextureCacheCreate: %d", status);
        return nullptr;
    }
    return cache;
}

void FlushCVTextureCache(void* cache)
{
    if (cache != nullptr)
        static_cast<cvstub::TextureCacheGLES*>(cache)->Flush();
}

void* CreateBGRA32TextureFromCVTextureCache(void* cache, void* image, int width, int height)
{
    // The buffer's bytes are in BGRA order while the texture is stored as RGBA; naming both keeps
    // red and blue in their places when sampled.
    return CreateTexture(cache, image, width, height, GL_RGBA, kGLBGRA, GL_UNSIGNED_BYTE);
}

void* CreateHalfFloatTextureFromCVTextureCache(void* cache, void* image, int width, int height)
{
    // OpenGL ES 2 has no sized R16F format, so it takes the unsized red format with the
    // extension's half-float type. The core GL_HALF_FLOAT used for ES 3 is a different value.
    if (ZeltoSelectedRenderingAPI() == zelto::apiOpenGLES2)
        return CreateTexture(cache, image, width, height, GL_RED, GL_RED, kGLHalfFloatOES);
    return CreateTexture(cache, image, width, height, GL_R16F, GL_RED, GL_HALF_FLOAT);
}

uint32_t GetGLTextureFromCVTextureCache(void* texture)
{
    if (IsMetal())
    {
        zelto::ReportAssertion("ZeltoSelectedRenderingAPI() != apiMetal");
        return 0;
    }
    return texture != nullptr ? static_cast<cvstub::TextureGLES*>(texture)->Name() : 0;
}

void* GetMetalTextureFromCVTextureCache(void* texture)
{
    if (!IsMetal())
        zelto::ReportAssertion("ZeltoSelectedRenderingAPI() == apiMetal");
    (void)texture;
    return nullptr;
}

uintptr_t GetTextureFromCVTextureCache(void* texture)
{
    if (IsMetal())
        return reinterpret_cast<uintptr_t>(GetMetalTextureFromCVTextureCache(texture));
    return GetGLTextureFromCVTextureCache(texture);
}

void* CreatePixelBufferForCVTextureCache(int width, int height)
{
    cvstub::PixelBuffer::Attributes attributes;
    // Exactly one of the two flags is set, so the rendering API must be selected before a buffer
    // is created.
    attributes.metalCompatible = IsMetal();
    attributes.openGLESCompatible = !IsMetal();
    attributes.ioSurfaceBacked = true;
    return cvstub::PixelBuffer::Create(width, height, cvstub::kPixelFormatBGRA, attributes);
}

void* CreateReadableRTFromCVTextureCache(void* cache, int width, int height, void** pixelBufferOut)
{
    void* buffer = CreatePixelBufferForCVTextureCache(width, height);
    // Written before the null check, so on failure the caller finds null there and not an old
    // value.
    if (pixelBufferOut != nullptr)
        *pixelBufferOut = buffer;
    if (buffer == nullptr)
        return nullptr;
    void* texture = CreateBGRA32TextureFromCVTextureCache(cache, buffer, width, height);
    // A caller that passed pixelBufferOut owns the buffer and must release it, even if the texture
    // came back null. Otherwise this function's reference is dropped, but only after the texture
    // has been made from the buffer.
    if (pixelBufferOut == nullptr)
        ReleaseCVObject(buffer);
    return texture;
}

bool IsCVTextureFlipped(void* texture)
{
    return texture != nullptr && static_cast<cvstub::TextureGLES*>(texture)->IsFlipped();
}

// Overwrites the record without releasing what it held, so a record in use goes through
// CMVideoSampling_Uninitialize first.
void CMVideoSampling_Initialize(CMVideoSampling* sampling)
{
    if (sampling == nullptr)
        return;
    *sampling = CMVideoSampling();
    sampling->cvTextureCache = CreateCVTextureCache();
}

void CMVideoSampling_Uninitialize(CMVideoSampling* sampling)
{
    if (sampling == nullptr)
        return;
    // Each pointer is cleared after its release, so no reference is left to be released twice and
    // CMVideoSampling_LastSampledTexture answers 0 afterwards.
    ReleaseCVObject(sampling->cvImageBuffer);
    sampling->cvImageBuffer = nullptr;
    ReleaseCVObject(sampling->cvTextureCacheTexture);
    sampling->cvTextureCacheTexture = nullptr;
    ReleaseCVObject(sampling->cvTextureCache);
    sampling->cvTextureCache = nullptr;
}

uintptr_t CMVideoSampling_ImageBuffer(CMVideoSampling* sampling, void* image, int* width, int* height)
{
    if (sampling == nullptr)
        return 0;
    auto* buffer = static_cast<cvstub::PixelBuffer*>(image);
    // The new image is retained before the old one is released. If the same image comes in twice,
    // the opposite order could free it in between.
    if (buffer != nullptr)
        buffer->Retain();
    ReleaseCVObject(sampling->cvImageBuffer);
    sampling->cvImageBuffer = buffer;
    const int w = buffer != nullptr ? buffer->Width() : 0, h = buffer != nullptr ? buffer->Height() : 0;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    // The old texture is released before the flush, as the cache can only let go of textures
    // nobody still holds. This also happens for a null image, which leaves the record empty, the
    // sizes 0 and the result 0.
    if (sampling->cvTextureCacheTexture != nullptr)
    {
        ReleaseCVObject(sampling->cvTextureCacheTexture);
        FlushCVTextureCache(sampling->cvTextureCache);
        sampling->cvTextureCacheTexture = nullptr;
    }
    if (buffer == nullptr)
        return 0;
    const uint32_t format = buffer->Format();
    if (format == cvstub::kPixelFormatBGRA)
        sampling->cvTextureCacheTexture = CreateBGRA32TextureFromCVTextureCache(sampling->cvTextureCache, buffer, w, h);
    else if (format == cvstub::kPixelFormatDepthFloat16)
        sampling->cvTextureCacheTexture = CreateHalfFloatTextureFromCVTextureCache(sampling->cvTextureCache, buffer, w, h);
    else
    {
        // Spells the format as its four characters, highest byte first: 0x42475241 prints as BGRA.
        // The texture stays null in this case, so the function returns 0.
        const char code[5] = {char(format >> 24), char(format >> 16), char(format >> 8), char(format), 0};
        std::printf("CMVideoSampling_SampleBuffer: unexpected pixel format '%s'\n", code);
    }
    const uintptr_t result = sampling->cvTextureCacheTexture != nullptr ? GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture) : 0;
    if (result != 0 && !IsMetal())
    {
        const zelto::GLESFunctions& gl = zelto::GL();
        // The caller's 2D binding is put back at the end, so sampling does not disturb its GL
        // state. The default minifying filter expects mipmaps, which this texture lacks, and ES 2
        // also needs edge clamping for sizes that are not powers of two.
        GLint previous = 0;
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        gl.BindTexture(GL_TEXTURE_2D, GLuint(result));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.BindTexture(GL_TEXTURE_2D, GLuint(previous));
    }
    return result;
}

uintptr_t CMVideoSampling_LastSampledTexture(CMVideoSampling* sampling)
{
    // Returns 0 before the first image and after one that gave no texture. The name stays owned by
    // the record and holds only until the next image or CMVideoSampling_Uninitialize.
    if (sampling == nullptr || sampling->cvTextureCacheTexture == nullptr)
        return 0;
    return GetTextureFromCVTextureCache(sampling->cvTextureCacheTexture);
}
