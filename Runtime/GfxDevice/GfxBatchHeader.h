#pragma once
// One batch of indexed draws handed to a device at once
// (GfxDevice::DrawBuffersBatchMode): items that share the active program,
// each with its ranges, textures and optional constant buffer, plus the
// per-draw constant blocks and instancing data of every item packed so the
// device can copy them into one or two buffers with one map each.
//
// Ownership: the caller owns every array the header points to (they only
// need to live through the call). The instancing records are shared and
// reference counted; the device drops one reference per item it draws.
// Threads: the thread that runs the device.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class GfxBuffer;
class VertexDeclaration;

// Per-instance values of one batch item: instanceCount records of stride
// bytes, read by the program's instancing constant buffer.
struct BuiltinInstancingData
{
    std::atomic<int32_t> refCount{1};
    uint32_t instanceCount = 0;
    uint32_t stride = 0;
    dynamic_array<uint8_t> data{kMemGfxDevice};

    // Drops one reference; the last one destroys and frees the record,
    // which must have been made with ZELTO_NEW under kMemGfxDevice.
    void Release()
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            BuiltinInstancingData* self = this;
            ZELTO_DELETE(self, kMemGfxDevice);
        }
    }
};

struct GfxBatchItem
{
    enum Flags : uint8_t
    {
        kPerItemBindings = 0x1, // binds constantBuffer and the vertex textures
        kNewGeometry = 0x2,     // takes the next geometry record
        kBackface = 0x4,        // drawn with the back-face mode on
    };
    GfxBuffer* constantBuffer = nullptr; // optional, bound whole
    uint8_t flags = 0;
    uint8_t rangeCount = 0;
    uint8_t fragmentTextureCount = 0;
    uint8_t vertexTextureCount = 0;
};

// The geometry of the items up to the next record: indexed only, so every
// record has an index buffer (whose stride is the index stride).
struct GfxBatchGeometry
{
    enum { kMaxVertexBuffers = 8 };
    VertexDeclaration* vertexDecl = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexBufferCount = 0;
    GfxBuffer* vertexBuffers[kMaxVertexBuffers] = {};
};

struct GfxBatchHeader
{
    // A binding word: bit kBindingPresent marks it present, bits 4 to 7
    // hold the uniform-buffer binding index.
    static constexpr uint32_t kBindingPresent = 0x2000000u;
    static bool HasBinding(uint32_t word) { return (word & kBindingPresent) != 0; }
    static int32_t BindingIndex(uint32_t word) { return static_cast<int32_t>((word >> 4) & 0xFu); }
    static uint32_t MakeBinding(int32_t index) { return kBindingPresent | ((static_cast<uint32_t>(index) & 0xFu) << 4); }

    uint32_t itemCount = 0;
    const GfxBatchItem* items = nullptr;
    // One record per item, in item order, when the instancing binding is
    // present; each item's first range is drawn with the record's instances.
    BuiltinInstancingData* const* instancingData = nullptr;
    // Every item's ranges, then every item's textures (fragment, then
    // vertex with kPerItemBindings), consumed in item order.
    const DrawBuffersRange* ranges = nullptr;
    const GfxTextureParam* textures = nullptr;
    const GfxBatchGeometry* geometries = nullptr;
    uint32_t perItemBufferBinding = 0;
    uint32_t perDrawBlockBinding = 0;
    uint32_t instancingBinding = 0;
    // itemCount packed blocks of blockSize bytes (blockSize 0: none).
    uint32_t blockSize = 0;
    const uint8_t* blocks = nullptr;
};

// How many elements of each array a header's items consume (what a copy of
// the batch must carry): one instancing record per item when the binding is
// present, every item's ranges, its fragment textures and (with
// kPerItemBindings) its vertex textures, one geometry record for the first
// item and for every later item marked kNewGeometry, and itemCount blocks.
struct GfxBatchArrayCounts
{
    uint32_t instancing = 0;
    uint64_t ranges = 0;
    uint64_t textures = 0;
    uint64_t geometries = 0;
    uint64_t blockBytes = 0;

    explicit GfxBatchArrayCounts(const GfxBatchHeader& batch)
    {
        if (batch.items == nullptr)
            return;
        if (GfxBatchHeader::HasBinding(batch.instancingBinding) && batch.instancingData != nullptr)
            instancing = batch.itemCount;
        for (uint32_t i = 0; i < batch.itemCount; ++i)
        {
            const GfxBatchItem& item = batch.items[i];
            ranges += item.rangeCount;
            textures += item.fragmentTextureCount;
            if ((item.flags & GfxBatchItem::kPerItemBindings) != 0)
                textures += item.vertexTextureCount;
            if (i == 0 || (item.flags & GfxBatchItem::kNewGeometry) != 0)
                ++geometries;
        }
        if (batch.blockSize != 0 && batch.blocks != nullptr)
            blockBytes = uint64_t(batch.blockSize) * batch.itemCount;
    }
};
