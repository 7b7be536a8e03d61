#pragma once
// The records of a texture created off the device thread. A device that
// answers yes to CanCreateTexture2DThreaded hands the engine a
// TextureCreateData from CreateTexture2DThreaded (on a job worker or the
// reading thread) and takes it back on the device thread in
// IntegrateThreadedTexture, which frees it; the engine never frees one
// itself and never reads past this common part. A device that asks for a
// copy step also hands out a TextureUploadMemory (AcquireTexture2DUploadMemory)
// that a job fills (CopyToTextureMemory2DThreaded) and the device takes back
// (ReleaseTexture2DUploadMemory); the engine waits on its fence in between.
//
// Devices derive their own records from these (one type per program: every
// device's record starts with the same common part).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Jobs/Jobs.h"

#include <cstddef>
#include <cstdint>

struct TextureCreateData
{
    TextureID texture;  // the handle the texture lands on when integrated
    TextureDimension dimension = kTexDim2D;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    GraphicsFormat format = kFormatNone;
    const uint8_t* data = nullptr;  // valid until the upload data is released
    size_t dataSize = 0;
    uint32_t uploadFlags = 0;

    // What the creation makes; every device fills its record so.
    void Describe(TextureID tex, TextureDimension dim, int32_t w, int32_t h, int32_t mips, GraphicsFormat fmt, const uint8_t* bytes,
                  size_t size, uint32_t flags)
    {
        texture = tex;
        dimension = dim;
        width = w;
        height = h;
        mipCount = mips;
        format = fmt;
        data = bytes;
        dataSize = size;
        uploadFlags = flags;
    }

    virtual ~TextureCreateData() = default;
};

struct TextureUploadMemory
{
    JobFence fence;  // the copy job; the engine waits on it before releasing
    uint8_t* memory = nullptr;
    size_t size = 0;

    virtual ~TextureUploadMemory() = default;
};
