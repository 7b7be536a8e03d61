#pragma once
// Pixel buffers as GPU textures through a texture cache of the selected
// rendering API, and the video-sampling record that keeps the last sampled
// frame's image buffer and texture.
//
// Objects travel as untyped pointers to the platform's reference-counted
// objects (Platform/CoreVideo); ReleaseCVObject drops one reference (null
// is fine). Under Metal there is no texture cache on this machine (no
// Metal device exists): creation prints the error and gives null.
//
// Failures print their fixed messages and give null or 0; callers treat
// that as "no texture for this frame".
//
// Threads: the thread that uses the result, with the main screen's context
// current for the OpenGL ES functions.
#include <cstdint>

void ReleaseCVObject(void* object);

void* CreateCVTextureCache();
void FlushCVTextureCache(void* cache);
void* CreateBGRA32TextureFromCVTextureCache(void* cache, void* image, int width, int height);
void* CreateHalfFloatTextureFromCVTextureCache(void* cache, void* image, int width, int height);
uint32_t GetGLTextureFromCVTextureCache(void* texture);
void* GetMetalTextureFromCVTextureCache(void* texture);
uintptr_t GetTextureFromCVTextureCache(void* texture);
void* CreatePixelBufferForCVTextureCache(int width, int height);
// Creates the pixel buffer (stored through pixelBufferOut) and a BGRA32
// texture over it.
void* CreateReadableRTFromCVTextureCache(void* cache, int width, int height, void** pixelBufferOut);
bool IsCVTextureFlipped(void* texture);

struct CMVideoSampling
{
    void* cvTextureCache = nullptr;
    void* cvTextureCacheTexture = nullptr;
    void* cvImageBuffer = nullptr;
};

void CMVideoSampling_Initialize(CMVideoSampling* sampling);
void CMVideoSampling_Uninitialize(CMVideoSampling* sampling);
// Holds the image (retained), releases the previous frame's texture and
// flushes the cache, and makes a texture of the image's format ('BGRA' or
// 'hdep'; any other prints its four characters and gives 0). Returns the
// texture (GL name, or Metal texture pointer) or 0.
uintptr_t CMVideoSampling_ImageBuffer(CMVideoSampling* sampling, void* image, int* width, int* height);
uintptr_t CMVideoSampling_LastSampledTexture(CMVideoSampling* sampling);
