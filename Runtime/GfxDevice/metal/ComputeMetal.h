#pragma once
// Compute on the Metal device: the records behind ComputeProgramHandle
// (a pipeline and the kernel's threadgroup size, made from Metal source
// followed by a 12-byte trailer of the three group sizes, entry point
// "computeMain"), the process-wide compute-pipeline map keyed by the kernel
// function, the main device's registry of compute buffers by id, and the
// eight random-write target slots. The device operations that use them
// (program creation, constant buffers, resources, dispatch direct and
// indirect) are GfxDeviceMetal's, in ComputeMetal.cpp.
//
// Ownership: the pipeline map holds its pipelines and the functions of
// their keys (so a key's function address is never reused while its entry
// lives); a program record owns its pipeline and is freed by
// DestroyComputeProgram. The registry does not own its buffers: a
// BufferMetal registers itself when it is made for compute and erases
// itself when it is destroyed.
// Threads: the map and the registry are shared with graphics jobs and with
// threads that create and delete buffers; each is read and changed only
// under its own mutex (the map's is held through pipeline creation).
// Failures: a pipeline the device refuses is printed once and stays null
// for its key; nothing else reports.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

namespace mtl { class Function; class ComputePipelineState; class Device; struct StageInputOutputDescriptor; }
class BufferMetal;

namespace metal
{
// The key of a compute pipeline: the kernel function first; the other
// words describe a stage-input layout and are 0 for compute programs.
struct ComputePipeKey
{
    const mtl::Function* function = nullptr;
    const void* stageInputProgram = nullptr;
    const void* vertexDeclaration = nullptr;
    uint8_t strides[8] = {};
    uint32_t indexSize = 0;
    uint32_t firstBufferIndex = 0;

    bool operator<(const ComputePipeKey& o) const { return std::memcmp(this, &o, sizeof(*this)) < 0; }
};

class ComputePipelineCache
{
public:
    // The pipeline of the key, made from `function` on first use; a key whose
    // creation failed answers null again without a second attempt. A key
    // with a stage-input program is made with `stageInput`, the layout its
    // words describe (built by the caller, DrawPatchesMetal.h).
    std::shared_ptr<mtl::ComputePipelineState> Get(mtl::Device* device, const ComputePipeKey& key, const std::shared_ptr<mtl::Function>& function,
                                                   const mtl::StageInputOutputDescriptor* stageInput = nullptr);
    // Forgets every entry whose pipeline is `pipeline` (and with it the key's function).
    void Remove(const mtl::ComputePipelineState* pipeline);
    size_t Size() const;
    void Clear();

private:
    struct Entry
    {
        std::shared_ptr<mtl::Function> function;
        std::shared_ptr<mtl::ComputePipelineState> pipeline;
    };
    mutable Mutex m_Lock;
    std::map<ComputePipeKey, Entry> m_Entries;
};

// What a ComputeProgramHandle points at.
struct ComputeProgramMetal
{
    std::shared_ptr<mtl::ComputePipelineState> pipeline;
    uint32_t threadGroupSize[3] = {1, 1, 1};
};
inline ComputeProgramMetal* ToComputeProgram(ComputeProgramHandle handle) { return reinterpret_cast<ComputeProgramMetal*>(handle.object); }

class ComputeBufferRegistry
{
public:
    // An id already registered keeps its entry.
    void Insert(ComputeBufferID id, BufferMetal* buffer);
    // Only the entry of `buffer` (any entry when null) is removed.
    void Erase(ComputeBufferID id, const BufferMetal* buffer = nullptr);
    BufferMetal* Find(ComputeBufferID id) const;

private:
    mutable Mutex m_Lock;
    std::map<ComputeBufferID, BufferMetal*> m_Buffers;
};

// Eight slots, each a texture id or a compute-buffer id (the other is 0).
struct RandomWriteTargets
{
    enum { kSlotCount = 8 };
    TextureID textures[kSlotCount];
    ComputeBufferID buffers[kSlotCount] = {};
    int highest = -1;

    // False (logged "Random write target index out of bounds") for an index
    // outside 0-7, which changes nothing.
    bool SetTexture(int index, TextureID id);
    bool SetBuffer(int index, ComputeBufferID id);
    void Clear();
};

// Bytes of a compute buffer's data start this far into its Metal buffer:
// the current version's offset plus the counter the buffer keeps before its
// data, so binding, indirect arguments and readback see the bytes SetData wrote.
uint64_t ComputeBufferDataOffset(BufferMetal& buffer);

// The bytes of a compute program: source then three 32-bit group sizes.
constexpr size_t kComputeTrailerSize = 12;
// X x Y x Z, saturating at the largest 64-bit value.
uint64_t ThreadsPerGroup(const uint32_t (&groupSize)[3]);
// Compiles the source of compute-program bytes and finds its "computeMain"
// kernel; the trailer's group sizes go to `groupSize`. Null, with the
// console message in `failure`, for bytes shorter than the trailer, a source
// that does not compile or no such kernel.
std::shared_ptr<mtl::Function> CompileComputeKernel(mtl::Device* device, const uint8_t* code, size_t size, uint32_t (&groupSize)[3],
                                                    const char*& failure);
} // namespace metal
