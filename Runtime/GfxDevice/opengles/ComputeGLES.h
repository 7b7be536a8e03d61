#pragma once
// OpenGL ES 3.1 compute on the device: compute programs with the resource
// tables compute shaders expect, their constant buffers and loose uniforms,
// binding of storage buffers and images for shader writes, random-write
// slots, and the memory-barrier bookkeeping between a shader write and a
// later read.
//
// Barriers: one timestamp per barrier type (the time of its last barrier),
// a current time that starts at 1, the pending bits and the mask of what
// the next operation may flush. A resource written by a shader remembers
// the time of that write; a read that comes later than the type's last
// barrier marks the barrier pending, and the next draw or dispatch issues
// the pending bits its mask allows. Timestamps only grow.
//
// Without compute (a context below ES 3.1, GraphicsCaps::hasComputeShaders
// false) programs are never created, constant-buffer handles are 0 and the
// other operations find nothing to work on.
//
// Atomic counters: every counter a shader uses lives in one shared 1024-byte
// counter buffer of 256 four-byte slots, the slot being the counter's byte
// offset / 4. A buffer with a counter keeps its value in its own 4-byte
// counter buffer while it is not bound; binding it copies the value into
// its slot (and the slot's previous owner's value back to that owner), and
// reading or setting the count goes to wherever the value sits.
//
// Ownership: the device owns one; it owns the compute programs' handle
// records until DestroyProgram and the constant buffers' data buffers until
// DestroyConstantBuffers (buffers still held when it dies go back to the
// buffer manager). Threads: the thread that holds the context.
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>

class GfxDeviceGLES;
class BufferGLES;
class DataBufferGLES;
class GfxBuffer;
class GpuProgramParameters;

// Where a kernel's atomic counter for a buffer sits: the atomic-counter
// binding and the byte offset in the buffer bound there; -1: no counter.
struct ComputeBufferCounter
{
    int32_t binding = -1;
    int32_t offset = -1;

    bool IsValid() const { return binding >= 0 && offset >= 0; }
    // From a resolved resource's device value (binding in the low 32 bits,
    // offset in the high 32; all bits set: none).
    static ComputeBufferCounter FromDeviceValue(uint64_t value);
    uint64_t ToDeviceValue() const;
};


class ComputeGLES
{
public:
    // What ordinary draws, dispatches and indirect draws may flush.
    static constexpr uint32_t kDrawBarrierMask = 0x3C2F;
    static constexpr uint32_t kDispatchBarrierMask = 0x382C;
    static constexpr uint32_t kIndirectDrawBarrierMask = 0x3C6F;
    static constexpr int kRandomWriteSlots = 8;
    static constexpr int kCounterSlots = 256;
    // The shader-caps bit of devices that bind random-write targets for draws.
    static constexpr uint32_t kRandomWriteCapsBit = 0x8000u;
    // Binding-word bits of the reflection: image read and write access.
    static constexpr uint32_t kImageReadBit = 0x2000000u;
    static constexpr uint32_t kImageWriteBit = 0x4000000u;
    static constexpr uint32_t kBindingIndexMask = 0x1FFFFFFu;

    explicit ComputeGLES(GfxDeviceGLES& device);
    ~ComputeGLES();
    ComputeGLES(const ComputeGLES&) = delete;
    ComputeGLES& operator=(const ComputeGLES&) = delete;

    // ---- barriers ----------------------------------------------------------------------
    static uint32_t BarrierBit(int type);
    // Issues the type's barrier at once when its last barrier is older than time.
    void MemoryBarrierImmediate(uint64_t time, int type);
    // Issues the pending bits the mask allows; the mask returns to the draw mask.
    void DoMemoryBarriers();
    void SetBarrierMask(uint32_t mask) { m_BarrierMask = mask; }
    // Marks the type pending when lastWrite is newer than its last barrier.
    void MarkRead(int type, uint64_t lastWrite);
    uint32_t GetPendingBarriers() const { return m_PendingBarriers; }
    uint32_t GetBarrierMask() const { return m_BarrierMask; }
    uint64_t GetCurrentTime() const { return m_CurrentTime; }
    uint64_t GetBarrierTime(int type) const { return m_BarrierTimes[type]; }
    // GL barrier calls made since the device was made (tests).
    uint32_t GetBarrierCallCount() const { return m_BarrierCalls; }

    // ---- programs ----------------------------------------------------------------------
    ComputeProgramHandle CreateProgram(const uint8_t* source, size_t size, const char* kernelName);
    void DestroyProgram(ComputeProgramHandle& program);
    // The GL program of a handle; 0 for null.
    static uint32_t GetProgramName(ComputeProgramHandle program);
    void ResolveResources(ComputeProgramHandle program, ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>& constantBuffers,
                          dynamic_array<ComputeShaderParam>& uniforms, bool preserve);
    void SetUniform(ComputeProgramHandle program, const ComputeShaderParam& uniform, size_t size, const void* data);

    // ---- constant buffers ----------------------------------------------------------------
    void CreateConstantBuffers(unsigned int count, const unsigned int* sizes, ConstantBufferHandle* outHandles);
    void DestroyConstantBuffers(unsigned int count, ConstantBufferHandle* handles);
    void UpdateConstantBuffers(unsigned int count, ConstantBufferHandle* handles, unsigned int dirtyMask, size_t dataSize, const uint8_t* data,
                               const unsigned int* sizes, const unsigned int* offsets, const int* bindPoints);
    size_t GetConstantBufferCount() const { return m_ConstantBuffers.size(); }

    // ---- resources and dispatch ------------------------------------------------------------
    void UpdateResources(const ComputeShaderResources& resources);
    // Binds a texture as an image (unit word: low 25 bits the unit, bits 25
    // and 26 read and write access); nothing for an unknown id.
    void SetImageTexture(TextureID texture, uint32_t unitWord, int mip);
    // Binds a compute buffer's storage at a binding (0x7FFFFFFF: only the
    // bookkeeping); written: the binding may be written by the shader. A
    // valid counter also moves the buffer's counter value into its slot of
    // the shared counter buffer and binds that at the counter's binding (a
    // buffer without a counter of its own, or an offset outside the 256
    // slots, binds no counter).
    void SetComputeBuffer(ComputeBufferID buffer, uint32_t binding, ComputeBufferCounter counter, bool recordRender, bool written);
    void Dispatch(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z);
    void DispatchIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset);

    // ---- compute-buffer data -------------------------------------------------------------
    void SetBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset);
    // Copies size bytes at offset out of the buffer; nothing when the range
    // is outside it or the storage cannot be mapped.
    void GetBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset);
    uint64_t GetBufferLastWrite(ComputeBufferID id) const;
    // Sets a buffer's counter value wherever it sits; nothing for a buffer
    // without a counter.
    void SetBufferCounterValue(ComputeBufferID id, uint32_t value);
    // Writes the source's counter value as 4 bytes into the destination at
    // offset; nothing (an error for a range outside the destination) when
    // either is not a compute buffer or the source has no counter.
    void CopyBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset);
    // Copies all bytes of source into destination; an error and nothing
    // copied when the sizes differ or both are the same buffer.
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination);
    // The compute buffer whose counter value sits in a slot of the shared
    // counter buffer (0: none; tests).
    ComputeBufferID GetCounterSlotOwner(int slot) const { return slot >= 0 && slot < kCounterSlots ? m_CounterSlots[slot] : 0; }
    // The shared counter buffer; null until a counter was first bound.
    const DataBufferGLES* GetSharedCounterBuffer() const { return m_CounterBuffer; }
    uint64_t GetTextureLastWrite(TextureID id) const;

    // ---- random-write slots ------------------------------------------------------------------
    void SetRandomWriteTargetTexture(int index, TextureID texture);
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer);
    void ClearRandomWriteTargets();
    bool HasActiveRandomWriteTarget() const { return m_HighestRandomWrite != -1; }
    int GetHighestRandomWriteTarget() const { return m_HighestRandomWrite; }
    TextureID GetRandomWriteTexture(int index) const { return m_RandomWriteTextures[index]; }
    ComputeBufferID GetRandomWriteBuffer(int index) const { return m_RandomWriteBuffers[index]; }
    // Before a draw (RandomWriteDrawGLES.cpp): binds every slot up to the
    // highest bound one (a texture as a write-only image of mip 0 at the
    // slot's image unit, else a buffer's storage at the slot's binding,
    // marked as written, with the counter of params' buffer entry at the
    // slot's index when params has one), then issues the pending barriers a
    // draw may flush. params may be null.
    void BindRandomWriteTargetsForDraw(const GpuProgramParameters* params);

private:
    struct TextureState
    {
        uint64_t lastWrite = 0;
        uint32_t view = 0; // linear view of an sRGB texture, 0: none yet
    };
    // What the device knows of a compute buffer besides its GL objects.
    struct BufferRecord
    {
        uint64_t lastWrite = 0;
        int32_t counterBinding = -1;
        int32_t counterOffset = -1;
        int32_t counterSlot = -1; // slot of the shared counter buffer holding its value, -1: none
        uint64_t lastCounterCopy = 0;
    };
    bool Supported() const;
    void BindCounter(ComputeBufferID id, BufferGLES& buffer, BufferRecord& record, ComputeBufferCounter counter);
    // Makes shader writes to a counter visible to counter reads and to
    // buffer copies.
    void CounterBarrier(uint64_t lastCounterCopy);
    bool CounterInSlot(ComputeBufferID id, const BufferRecord& record) const;

    GfxDeviceGLES& m_Device;
    uint64_t m_BarrierTimes[gl::kMemoryBarrierTypeCount] = {};
    uint64_t m_CurrentTime = 1;
    uint32_t m_PendingBarriers = 0;
    uint32_t m_BarrierMask = kDrawBarrierMask;
    uint32_t m_BarrierCalls = 0;

    int m_HighestRandomWrite = -1;
    TextureID m_RandomWriteTextures[kRandomWriteSlots];
    ComputeBufferID m_RandomWriteBuffers[kRandomWriteSlots] = {};

    std::map<ComputeBufferID, DataBufferGLES*, std::less<ComputeBufferID>, LabelledStlAllocator<std::pair<const ComputeBufferID, DataBufferGLES*>, kMemGfxDeviceId>>
        m_ConstantBuffers;
    std::map<ComputeBufferID, BufferRecord, std::less<ComputeBufferID>, LabelledStlAllocator<std::pair<const ComputeBufferID, BufferRecord>, kMemGfxDeviceId>>
        m_BufferRecords;
    DataBufferGLES* m_CounterBuffer = nullptr;
    ComputeBufferID m_CounterSlots[kCounterSlots] = {};
    std::map<uint32_t, TextureState, std::less<uint32_t>, LabelledStlAllocator<std::pair<const uint32_t, TextureState>, kMemGfxDeviceId>> m_TextureStates;
};
