#pragma once
// Indirect draws of the Metal device (DrawMetal.cpp): the argument record
// stays in its buffer and the encoder is told where it is, so the GPU reads
// it when the draw runs (GPU work earlier in the frame may have written it);
// the CPU never reads it. Without the device's indirect-draw capability an
// indirect draw is skipped with a warning: reading the record on the CPU
// at encoding would draw stale arguments.
//
// Argument buffers are named by compute buffer id. The compute buffers'
// owner installs how an id is found (SetIndirectArgumentsLookup); until
// then, and for an id it does not know, an indirect draw does nothing.
//
// Threads: the lookup is installed at start-up (or by a test, which puts
// back what it found) and called on the thread that drives the device.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class BufferMetal;

namespace metal
{
typedef BufferMetal* (*IndirectArgumentsLookup)(ComputeBufferID id);
// Returns the lookup installed before.
IndirectArgumentsLookup SetIndirectArgumentsLookup(IndirectArgumentsLookup lookup);
BufferMetal* FindIndirectArguments(ComputeBufferID id);
} // namespace metal
