#pragma once
// A device buffer as the engine sees it: its description and its place in
// the ring of live buffers of the device that made it. Back ends derive from
// it and keep their native objects in the derived part; the device that
// allocated a buffer deletes it (GfxDevice::DeleteBuffer).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxBuffer
{
public:
    explicit GfxBuffer(const GfxBufferDesc& desc) : m_Desc(desc) {}
    virtual ~GfxBuffer() = default;
    GfxBuffer(const GfxBuffer&) = delete;
    GfxBuffer& operator=(const GfxBuffer&) = delete;

    const GfxBufferDesc& GetDesc() const { return m_Desc; }
    uint64_t GetBufferSize() const { return m_Desc.size; }
    uint32_t GetStride() const { return m_Desc.stride; }
    GfxBufferTarget GetTarget() const { return m_Desc.target; }
    GfxBufferMode GetMode() const { return m_Desc.mode; }
    ComputeBufferID GetComputeBufferID() const { return m_Desc.computeBufferID; }

    // Links of the owning device's live-buffer ring (GfxDevice::OnCreateBuffer).
    GfxBuffer* m_PrevLive = nullptr;
    GfxBuffer* m_NextLive = nullptr;

protected:
    GfxBufferDesc m_Desc;
};
