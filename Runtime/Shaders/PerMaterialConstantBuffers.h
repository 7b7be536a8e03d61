#pragma once
// The device buffers that hold materials' packed per-material constants,
// taken from the temporary buffer pool (RenderBufferManager::Buffers, buffer
// target 512, stride 0) and given back to it.
//
// A buffer given back does not go to the pool at once. A render job may
// still draw this frame with an older snapshot of a material (shared data
// it acquired before the material made a private copy), and that draw reads
// the buffer; were the pool to hand it to another material, the other
// material's upload would overwrite what the draw reads. So a retired buffer
// waits until the frame that was open when it was retired ends (EndFrame,
// called once at the end of every frame after the frame's draws have been
// issued), and only then returns to the pool.
//
// Threads: Take, EndFrame and Flush on the main thread (the pool is
// main-thread only). Retire from any thread: the last reference to shared
// data, whose destruction retires its buffer, may be dropped by a job; the
// retired list is under a mutex and nothing else is touched there.
//
// Ownership: a taken buffer belongs to its taker until retired; a retired
// one to this list until it goes back to the pool.
#include <cstddef>
#include <cstdint>

class GfxBuffer;

namespace PerMaterialConstantBuffers
{
    // The buffer target the per-material buffers are taken with.
    constexpr uint32_t kBufferTarget = 512;

    // A buffer of `size` bytes from the pool; null without a pool, without
    // a device or for size 0.
    GfxBuffer* Take(uint32_t size);
    // Gives the buffer back at the end of the current frame (null ignored).
    void Retire(GfxBuffer* buffer);
    // The end of a frame: every buffer retired so far returns to the pool.
    void EndFrame();
    // Shutdown: as EndFrame; without a pool the buffers are deleted on the
    // device (or dropped when there is none).
    void Flush();
    // Buffers waiting for their frame to end.
    size_t GetRetiredCount();
}
