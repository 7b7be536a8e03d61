#pragma once
// The device buffers of one geometry owner (a mesh, a sprite's render data):
// one index buffer and up to four vertex buffers, one per stream. A null
// vertex buffer ends the list.
//
// Create-or-update: a slot whose buffer has an equal description and an
// updatable usage mode (dynamic, circular or sub-updates) is updated in
// place; anything else is deleted and replaced by a new buffer.
//
// Threads: the owner's thread. Buffers are created, updated and deleted
// through the calling thread's device (the threaded client records them);
// compute buffer ids are returned to the real device.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstdint>

class GfxBuffer;
class GfxDevice;

// The buffers of one draw: the index buffer and up to 8 vertex buffers.
struct MeshBuffers
{
    enum { kMaxStreams = 8 };
    GfxBuffer* indexBuffer = nullptr;
    GfxBuffer* vertexBuffers[kMaxStreams] = {};
    int vertexBufferCount = 0;
};

class GeometryBuffers
{
public:
    enum { kMaxVertexStreams = 4 };

    GeometryBuffers() = default;
    // The owner calls Free() before it goes; the buffers belong to the device.
    GeometryBuffers(const GeometryBuffers&) = delete;
    GeometryBuffers& operator=(const GeometryBuffers&) = delete;

    bool GetMeshBuffers(MeshBuffers& buffers) const;
    // False, keeping what was appended, when the record is already full.
    bool AppendVertexBuffers(MeshBuffers& buffers) const;

    void CreateOrUpdateIndexBuffer(GfxDevice& device, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags, const char* name);
    // False (nothing changed) for a stream outside 0..3.
    bool CreateOrUpdateVertexBuffer(GfxDevice& device, int stream, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags, const char* name);

    // Takes buffers made elsewhere (the asynchronous upload), freeing the
    // ones held; `vertexBuffers` has one slot per stream (null: unused).
    void AdoptBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexBuffers);
    void Free();
    void FreeIndexBuffer();
    void FreeVertexBuffer(int stream);
    uint64_t GetRuntimeMemorySize() const;

    GfxBuffer* GetIndexBuffer() const { return m_IndexBuffer; }
    GfxBuffer* GetVertexBuffer(int stream) const { return stream >= 0 && stream < kMaxVertexStreams ? m_VertexBuffers[stream] : nullptr; }

private:
    GfxBuffer* m_IndexBuffer = nullptr;
    GfxBuffer* m_VertexBuffers[kMaxVertexStreams] = {};
};

// Slot rules shared by every holder of device buffers.
void CreateOrUpdateBuffer(GfxDevice& device, GfxBuffer*& slot, const GfxBufferDesc& desc, const void* data, GfxUpdateBufferFlags flags, const char* name);
void FreeGfxBuffer(GfxBuffer*& slot);

struct BlendShapesBuffer
{
    GfxBuffer* buffer = nullptr;
    void Free() { FreeGfxBuffer(buffer); }
};

struct PerBoneCountSkinBuffers
{
    GfxBuffer* buffers[4] = {};
    void Free()
    {
        for (GfxBuffer*& b : buffers)
            FreeGfxBuffer(b);
    }
};
