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
class DataBufferGLES;
class GfxBuffer;


class ComputeGLES
{
public:
    // What ordinary draws, dispatches and indirect draws may flush.
    static constexpr uint32_t kDrawBarrierMask = 0x3C2F;
    static constexpr uint32_t kDispatchBarrierMask = 0x382C;
    static constexpr uint32_t kIndirectDrawBarrierMask = 0x3C6F;
    static constexpr int kRandomWriteSlots = 8;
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
    // bookkeeping); written: the binding may be written by the shader.
    void SetComputeBuffer(ComputeBufferID buffer, uint32_t binding, bool recordRender, bool written);
    void Dispatch(ComputeProgramHandle program, unsigned int x, unsigned int y, unsigned int z);
    void DispatchIndirect(ComputeProgramHandle program, ComputeBufferID argsBuffer, unsigned int argsOffset);

    // ---- compute-buffer data -------------------------------------------------------------
    void SetBufferData(GfxBuffer* buffer, const void* data, size_t size, size_t offset);
    // Copies size bytes at offset out of the buffer; nothing when the range
    // is outside it or the storage cannot be mapped.
    void GetBufferData(GfxBuffer* buffer, void* destination, size_t size, size_t offset);
    uint64_t GetBufferLastWrite(ComputeBufferID id) const;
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
    // marked as written), then issues the pending barriers a draw may flush.
    void BindRandomWriteTargetsForDraw();

private:
    struct TextureState
    {
        uint64_t lastWrite = 0;
        uint32_t view = 0; // linear view of an sRGB texture, 0: none yet
    };
    bool Supported() const;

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
    std::map<ComputeBufferID, uint64_t, std::less<ComputeBufferID>, LabelledStlAllocator<std::pair<const ComputeBufferID, uint64_t>, kMemGfxDeviceId>>
        m_BufferWrites;
    std::map<uint32_t, TextureState, std::less<uint32_t>, LabelledStlAllocator<std::pair<const uint32_t, TextureState>, kMemGfxDeviceId>> m_TextureStates;
};
