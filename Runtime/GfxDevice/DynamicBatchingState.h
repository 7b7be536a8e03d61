#pragma once
// The device's one dynamic batch at a time (GfxDevice::BeginDynamicBatching
// to EndDynamicBatching): what was asked for and how far the writes are.
// Owned by its GfxDevice, used only by the thread that drives it.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

class VertexDeclaration;

struct DynamicBatchingState
{
    bool active = false;
    uint64_t startTicks = 0;
    ShaderChannelMask shaderChannels = 0;
    ShaderChannelMask availableChannels = 0;
    uint32_t maxVertices = 0;
    // Index room of the chunk: quads already counted as six indices each.
    uint32_t indexCapacity = 0;
    uint32_t verticesWritten = 0;
    uint32_t indicesWritten = 0;
    uint32_t meshes = 0;
    GfxPrimitiveType primitive = kPrimitiveTriangles;
    uint32_t vertexStride = 0;
    uint8_t* vertexWrite = nullptr;
    uint16_t* indexWrite = nullptr;
    VertexDeclaration* declaration = nullptr;
};
