#pragma once
// The threaded client's substitute for a device buffer, on a device whose
// buffers belong to the thread that drives it (a device that makes buffers
// on any thread gets the real buffers handed out instead). The client hands
// one out at once from AllocateBufferInternal; the real buffer is allocated
// by whichever thread drives the real device when it first meets the
// substitute in a command (the render worker; the client itself when it
// passes calls through or holds the device). So the calling thread never
// touches the real device while the worker owns it.
//
// - `real` is written once, by the thread driving the real device, and read
//   only by that thread (the worker while it replays; the client after a
//   hand-over, which orders the worker's write before the read).
// - A pending BeginBufferWrite is the client's (GfxDeviceClient), not the
//   substitute's: the bytes travel with the EndBufferWrite command.
//
// Ownership: the client allocates a substitute; DeleteBuffer frees it (the
// worker, after deleting the real buffer, when the delete is written;
// the client at once when it passes through). The real buffer belongs to
// the real device.
#include "Runtime/GfxDevice/GfxBuffer.h"

class GfxDevice;

class ClientGfxBuffer : public GfxBuffer
{
public:
    explicit ClientGfxBuffer(const GfxBufferDesc& desc) : GfxBuffer(desc) {}
    ~ClientGfxBuffer() override = default;

    // The real buffer; allocated on `device` the first time it is asked for.
    GfxBuffer* GetOrCreateReal(GfxDevice& device);
    GfxBuffer* GetReal() const { return m_Real; }
    // Deletes the real buffer (if any) on `device`; the substitute stays.
    void DeleteReal(GfxDevice& device);

private:
    GfxBuffer* m_Real = nullptr;
};

// The buffer behind a substitute, allocating it on `device` when it does not
// exist yet; any other buffer (a real one handed to the client, null) as it
// is.
GfxBuffer* ResolveClientGfxBuffer(GfxBuffer* buffer, GfxDevice& device);
