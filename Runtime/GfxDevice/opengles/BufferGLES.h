#pragma once
// An engine device buffer on OpenGL ES: its description plus a data buffer
// from the buffer manager (BufferManagerGLES.h) that holds its bytes. A write
// into a buffer the GPU may still be reading gets a fresh data buffer instead
// (EnsureBuffer), so writes never wait for the GPU.
//
// Streamed writes (BeginWrite / EndWrite) map the data buffer where the
// context can map ranges, unsynchronised with explicit flushes; otherwise
// they go into a CPU staging copy that EndWrite uploads in one call.
//
// The gles:: functions at the end are the device's buffer operations
// (allocation aside): the device delegates to them and passes its upload
// statistics.
//
// Ownership: the buffer owns its data buffers and gives them back to the
// manager when destroyed; registered ids are removed from the maps.
// Threads: the thread that owns the GL context.
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <map>

class ApiGLES;
class BufferGLES;
class GfxDeviceStats;

// The device's maps of buffers by id: compute-kind buffers, and constant
// buffers that may be bound directly as uniform buffers. Owned by the
// device; buffers register and remove themselves.
class BufferMapsGLES
{
public:
    void AddComputeBuffer(ComputeBufferID id, BufferGLES* buffer);
    void RemoveComputeBuffer(ComputeBufferID id);
    BufferGLES* FindComputeBuffer(ComputeBufferID id) const;
    void AddDirectUniformBuffer(ComputeBufferID id, BufferGLES* buffer);
    void RemoveDirectUniformBuffer(ComputeBufferID id);
    BufferGLES* FindDirectUniformBuffer(ComputeBufferID id) const;

private:
    typedef std::map<ComputeBufferID, BufferGLES*, std::less<ComputeBufferID>,
                     LabelledStlAllocator<std::pair<const ComputeBufferID, BufferGLES*>, kMemGfxDeviceId>> Map;
    Map m_Compute;
    Map m_Uniform;
};

class BufferGLES : public GfxBuffer
{
public:
    // What a compute-kind buffer carries besides its bytes.
    struct ComputeState
    {
        int32_t randomWriteSlot = -1; // the device's random-write slot holding it
        uint32_t bufferTexture = 0;   // GL texture viewing the buffer, 0: none
    };

    // The usage of a buffer's data buffer (see GetBufferUsageGLES).
    static DataBufferGLES::BufferUsage GetUsage(GfxBufferTarget target, GfxBufferMode mode);

    // maps may be null (no device maps to register in). computeSupported:
    // the shader capability of compute (the usage of a compute-kind buffer
    // is only derived with it).
    BufferGLES(const GfxBufferDesc& desc, BufferManagerGLES& manager, BufferMapsGLES* maps, bool computeSupported);
    ~BufferGLES() override;

    // Obtains the data buffers and uploads the initial data (null: none);
    // registers the buffer's id in the device's maps.
    void Initialize(const void* data);
    // Keeps the data buffer when it is large enough and not in flight;
    // otherwise replaces it (cleared for compute kinds).
    void EnsureBuffer(size_t size, DataBufferGLES::BufferUsage usage);
    // Replaces size bytes at offset (size 0: the whole buffer).
    void Update(const void* data, size_t size, size_t offset);
    // A pointer to write the range into (size 0: to the end), or null
    // (a mode that cannot be mapped, or a range outside the buffer).
    void* BeginWrite(size_t offset, size_t size);
    // Publishes the first bytes written since BeginWrite.
    void EndWrite(size_t bytes);
    // Marks the data buffers as drawn from in this frame (in line: every
    // draw calls it).
    void RecordRender()
    {
        if (m_Buffer != nullptr)
            m_Buffer->RecordRender();
        if (m_CounterBuffer != nullptr)
            m_CounterBuffer->RecordRender();
    }

    DataBufferGLES* GetDataBuffer() const { return m_Buffer; }
    DataBufferGLES* GetCounterBuffer() const { return m_CounterBuffer; }
    DataBufferGLES::BufferUsage GetUsage() const { return m_Usage; }
    const ComputeState* GetComputeState() const { return m_Compute; }
    bool IsWriteMapped() const { return m_WriteMapped; }
    size_t GetStagingSize() const { return m_Staging.size(); }

private:
    void EnsureBuffer(size_t size, DataBufferGLES::BufferUsage usage, bool keepContents);
    bool IsComputeKind() const { return (m_Desc.target & kGfxBufferTargetComputeKinds) != 0; }

    BufferManagerGLES& m_Manager;
    BufferMapsGLES* m_Maps;
    DataBufferGLES::BufferUsage m_Usage;
    DataBufferGLES* m_Buffer = nullptr;
    DataBufferGLES* m_CounterBuffer = nullptr;
    dynamic_array<uint8_t> m_Staging{kMemGfxDevice};
    ComputeState* m_Compute = nullptr;
    bool m_WriteMapped = false;
    size_t m_WriteOffset = 0;
};

namespace gles
{
    // The device's buffer operations. stats may be null.
    void InitializeBuffer(BufferGLES& buffer, const void* data, GfxDeviceStats* stats);
    void UpdateBuffer(BufferGLES& buffer, const void* data, GfxDeviceStats* stats);
    void* BeginBufferWrite(BufferGLES& buffer, size_t offset, size_t size);
    void EndBufferWrite(BufferGLES& buffer, size_t bytesWritten, GfxDeviceStats* stats);
    // The GL name of the buffer's storage; 0 for none.
    uint32_t GetNativeBufferPointer(const BufferGLES* buffer);
    void SetBufferName(ApiGLES& api, const BufferGLES& buffer, const char* name);
    // Binds the whole data buffer of a registered constant buffer; nothing
    // for an id that is not registered.
    void SetUniformBuffer(ApiGLES& api, const BufferMapsGLES& maps, int32_t binding, ComputeBufferID id);
}
