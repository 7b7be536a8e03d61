#pragma once
// The threaded client's stand-ins for compute programs and compute constant
// buffers. The handles the client hands out point at a holder (label
// "GfxThread") whose content is the real device's handle: filled at once
// when the client passes calls through, by the render worker when it runs
// the creating command otherwise. The address never changes, so commands
// written before the worker created the real object still name it.
//
// Ownership: the holder lives from the create operation until the destroy
// operation (freed by the worker when that is written as a command).
//
// Threads: the client writes a holder before the command that names it is
// published; the worker fills it; the client reads the content only while
// passing calls through (no worker runs then).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"

#include <cstdint>

struct ClientComputeProgramHolder
{
    ComputeProgramHandle real;
};

struct ClientConstantBufferHolder
{
    ConstantBufferHandle real;
    uint32_t size = 0;
};

inline ClientComputeProgramHolder* ComputeHolder(ComputeProgramHandle handle) { return reinterpret_cast<ClientComputeProgramHolder*>(handle.object); }
inline ClientConstantBufferHolder* ConstantBufferHolder(ConstantBufferHandle handle) { return reinterpret_cast<ClientConstantBufferHolder*>(handle.object); }

// At most this many constant buffers per create, destroy or update call.
enum { kMaxClientConstantBuffersPerCall = 16 };

// The worker's side of the compute commands and of constant-buffer
// unmapping: plays one such command on `device` and returns true, or returns
// false for any other id (nothing read). `reply` is set when the writer waits for an
// answer (the caller signals it).
bool PlayClientComputeCommand(uint32_t id, GfxStreamReader& reader, GfxDevice& device, bool& reply);

// Refuses (an error naming `operation`) more constant buffers in one call
// than a command carries.
bool CheckClientConstantBufferCount(const char* operation, unsigned int count);

// The worker's side of a create (`creating`) or destroy of constant-buffer
// holders, for compute and ray tracing alike: reads the holders, fills them
// through `create` or frees them after `destroy` on `device`.
void PlayConstantBufferHolders(GfxStreamReader& reader, GfxDevice& device, bool creating,
                               void (GfxDevice::*create)(unsigned int, const unsigned int*, ConstantBufferHandle*),
                               void (GfxDevice::*destroy)(unsigned int, ConstantBufferHandle*));
