#pragma once
// A chunk handle of the per-frame dynamic vertex memory, or the record of one
// of its buffers (the memory itself: Runtime/Graphics/Mesh/DynamicVBO.h).
// The device layer passes handles by value, and the threaded command stream
// copies them whole (32 bytes), so the record lives here, beneath both.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class GfxBuffer;
struct DynamicVBOScratchMemory;

struct DynamicVBOBuffer
{
    GfxBuffer* buffer = nullptr;
    uint32_t exclusive = 0; // non-zero: the handle names its own buffer
    GfxBufferTarget target = kGfxBufferTargetNone;
    DynamicVBOScratchMemory* scratch = nullptr;
    uint64_t reserved = 0;
};
static_assert(sizeof(DynamicVBOBuffer) == 32, "chunk handles travel whole in command streams");
