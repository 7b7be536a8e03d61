#pragma once
// The threaded client's stand-in for ray-tracing programs, made like the
// compute program holders (ClientComputeHolders.h): the handle the client
// hands out points at a holder (label "GfxThread") whose content is the real
// device's handle, filled at once when the client passes calls through, by
// the render worker when it runs the creating command otherwise. The
// address never changes, so commands written before the worker created the
// real program still name it. Ray-tracing constant buffers are the compute
// constant-buffer holders.
//
// Ownership: the holder lives from CreateRayTracingProgram until
// DestroyRayTracingProgram (freed by the worker when that is written as a
// command).
//
// Threads: the client writes a holder before the command that names it is
// published; the worker fills it; the client reads the content only while
// passing calls through (no worker runs then).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"

#include <cstdint>

struct ClientRayTracingProgramHolder
{
    RayTracingProgramHandle real;
};

inline ClientRayTracingProgramHolder* RayTracingHolder(const RayTracingProgramHandle& handle)
{
    return reinterpret_cast<ClientRayTracingProgramHolder*>(handle.object);
}

// The worker's side of the ray-tracing commands: plays one such command on
// `device` and returns true, or returns false for any other id (nothing
// read). `reply` is set when the writer waits for an answer (the caller
// signals it).
bool PlayClientRayTracingCommand(uint32_t id, GfxStreamReader& reader, GfxDevice& device, bool& reply);
