#pragma once
// What the device's asynchronous readback works with: the request (a region
// of a texture mip or a byte range of a compute buffer, and where to put it)
// and the device's readback object, whose status word callers poll. A
// device only ever sees requests the engine's readback validated (region
// inside the source, destination large enough).
//
// Threads: requests are made on the main thread; a device may complete a
// readback on its own threads, and then only writes the status word
// (atomically) and the destination bytes before it.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Format.h"

#include <atomic>
#include <cstdint>

enum GfxAsyncReadbackStatus : int32_t
{
    kGfxAsyncReadbackDone = 0,
    kGfxAsyncReadbackInProgress = 1,
    // Failed, disposed or never requested.
    kGfxAsyncReadbackFailed = 0x7FFFFFFF,
};

struct GfxAsyncReadbackRequestDesc
{
    // Texture or compute buffer identity, by kind.
    TextureID texture;
    ComputeBufferID buffer = 0;
    void* destination = nullptr;
    // 0 for buffers.
    GraphicsFormat format = kFormatNone;
    // 0 buffer; for textures the dimension minus 1 (1 2D, 2 3D, 3 cube, 4 2D array, 5 cube array).
    uint32_t kind = 0;
    uint32_t x = 0, y = 0, z = 0;
    uint32_t width = 0, height = 0, depth = 0;
    uint32_t mip = 0;

    bool IsTexture() const { return kind != 0; }
};

// The device's readback object; devices may derive to keep their own state.
struct GfxAsyncReadbackData
{
    virtual ~GfxAsyncReadbackData() = default;
    std::atomic<int32_t> status{kGfxAsyncReadbackFailed};
    GfxAsyncReadbackRequestDesc request;
};
