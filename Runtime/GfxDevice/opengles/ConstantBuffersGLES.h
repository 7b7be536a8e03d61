#pragma once
// The device's uniform-buffer copies of the engine's constant buffers: for
// every constant buffer a program uses, a CPU shadow of its bytes, a GL
// buffer from the buffer manager and the uniform-buffer binding point it
// goes to. Constants are written into the shadows (writes of unchanged
// values are dropped, so an unchanged buffer is never uploaded again); before
// a draw UpdateBuffers uploads the shadows that changed and binds them. A
// buffer the GPU may still read is replaced by a fresh one instead of being
// written in place. Stereo rendering can give a buffer a left-eye and a
// right-eye alternative.
//
// A buffer is named everywhere by its index in insertion order (-1: none).
// Ownership: the records, their shadows and their GL buffers belong to this
// object until Clear. Threads: the thread that owns the GL context.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class BufferManagerGLES;
class DataBufferGLES;

class ConstantBuffersGLES
{
public:
    // The manager must outlive this object.
    explicit ConstantBuffersGLES(BufferManagerGLES& manager);
    ~ConstantBuffersGLES();
    ConstantBuffersGLES(const ConstantBuffersGLES&) = delete;
    ConstantBuffersGLES& operator=(const ConstantBuffersGLES&) = delete;

    // The buffer of key (made on first use, zero-filled); size bytes of data
    // (at most the key's size; null: none) replace its start and mark it
    // changed. Returns its index.
    int32_t UpdateCB(CbKey key, const void* data, size_t size);
    int32_t FindCB(CbKey key) const;
    // A disabled buffer keeps its binding point but is never bound or
    // written by SetCBConstant.
    void DisableCB(CbKey key);
    // Where UpdateBuffers binds the buffer; ignored for negative values and
    // disabled buffers.
    void BindCB(int32_t index, int32_t bindingPoint);
    // Takes the buffer off its binding point (a new program binds what it
    // uses again); UnbindAll does it for every buffer.
    void UnbindCB(int32_t index);
    void UnbindAll();
    // Writes size bytes at offset of the shadow when they differ from what
    // is there. Ignored for an unknown index, a disabled buffer or a range
    // outside the buffer.
    void SetCBConstant(int32_t index, int32_t offset, const void* data, int32_t size);
    // Makes the buffers keyed (leftName, size) and (rightName, size) the
    // eye alternatives of the one keyed (monoName, size).
    void SetStereoCBs(int32_t leftName, int32_t rightName, int32_t monoName, size_t size);
    // Uploads the changed shadows and binds every bound buffer (or its
    // alternative for the eye) at its binding point. With skipWithoutStereo,
    // an eye's pass leaves out the buffers that have no alternatives.
    void UpdateBuffers(MonoOrStereoscopicEye eye, bool skipWithoutStereo);
    // Marks the GL buffers of every bound buffer (and of its alternatives)
    // as drawn from in this frame.
    void RecordRender();
    // Frees every buffer.
    void Clear();

    size_t GetCount() const { return m_Buffers.size(); }
    // Inspection (tests, the uniform appliers): null for a bad index.
    const uint8_t* GetShadow(int32_t index) const;
    const DataBufferGLES* GetDataBuffer(int32_t index) const;
    bool IsDirty(int32_t index) const;
    int32_t GetBindingPoint(int32_t index) const;

private:
    struct ConstBuffer
    {
        ConstBuffer* left = nullptr;
        ConstBuffer* right = nullptr;
        uint8_t* shadow = nullptr;
        DataBufferGLES* buffer = nullptr;
        size_t size = 0;
        int16_t bindingPoint = -1;
        bool dirty = true;
        bool disabled = false;
    };
    struct Entry
    {
        CbKey key;
        ConstBuffer* buffer;
    };

    const ConstBuffer* At(int32_t index) const;
    void Upload(ConstBuffer& buffer);
    // Counts the buffers UpdateBuffers binds again (after any binding change).
    void CountBound();

    BufferManagerGLES& m_Manager;
    dynamic_array<Entry> m_Buffers{kMemGfxDevice};
    // What every draw asks, kept here so that a draw with nothing bound and
    // nothing changed reads none of the records: the buffers with a binding
    // point that are not disabled, and whether any shadow may be newer than
    // its GL buffer.
    size_t m_BoundCount = 0;
    bool m_AnyDirty = false;
};
