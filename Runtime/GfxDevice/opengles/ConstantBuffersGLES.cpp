/*
 * Constant writes land in CPU shadows and set two flags, one on the record and one on the whole
 * set; the pass before a draw turns them into GL uploads and uniform-buffer bindings. Entries are
 * appended and removed only by Clear, so an index stays good until then, and the records sit on
 * the heap, so the stereo links between them survive growth of the array. Changes to bindings or
 * disabling refresh a bound count, which together with the set's flag lets an idle draw return at
 * once. RecordRender marks the GL buffers held at that moment, so it belongs after UpdateBuffers,
 * which may replace them.
 */
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"

#include <algorithm>
#include <cstring>

ConstantBuffersGLES::ConstantBuffersGLES(BufferManagerGLES& manager) : m_Manager(manager)
{
}

ConstantBuffersGLES::~ConstantBuffersGLES()
{
    Clear();
}

const ConstantBuffersGLES::ConstBuffer* ConstantBuffersGLES::At(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_Buffers.size() ? m_Buffers[index].buffer : nullptr;
}

// Keys are unique because UpdateCB appends only after this search fails.
int32_t ConstantBuffersGLES::FindCB(CbKey key) const
{
    for (size_t i = 0; i < m_Buffers.size(); ++i)
        if (m_Buffers[i].key == key)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ConstantBuffersGLES::UpdateCB(CbKey key, const void* data, size_t size)
{
    const size_t keySize = GetCbKeySize(key);
    // The key fixes the size: for a 64-byte key, 80 bytes of data are cut to 64, while 16 bytes
    // replace the first 16 and leave the other 48 as they were.
    const size_t copied = data != nullptr ? std::min(size, keySize) : 0;
    const int32_t existing = FindCB(key);
    if (existing >= 0)
    {
        ConstBuffer& buffer = *m_Buffers[existing].buffer;
        if (copied != 0)
            std::memcpy(buffer.shadow, data, copied);
        buffer.dirty = true;
        m_AnyDirty = true;
        return existing;
    }
    ConstBuffer* buffer = ZELTO_NEW(ConstBuffer, kMemGfxDevice)();
    buffer->size = keySize;
    // At least one byte is requested, so a key of size 0 still asks for a real block.
    buffer->shadow = static_cast<uint8_t*>(ZELTO_MALLOC(kMemGfxDevice, std::max(keySize, size_t(1))));
    std::memset(buffer->shadow, 0, keySize);
    if (copied != 0)
        std::memcpy(buffer->shadow, data, copied);
    buffer->buffer = m_Manager.AcquireBuffer(keySize, DataBufferGLES::kConstantDynamic, false);
    m_Buffers.push_back(Entry{key, buffer});
    m_AnyDirty = true;
    return static_cast<int32_t>(m_Buffers.size() - 1);
}

// Nothing resets the flag short of Clear, and a later UpdateCB with the same key finds the
// disabled record again.
void ConstantBuffersGLES::DisableCB(CbKey key)
{
    const int32_t index = FindCB(key);
    if (index >= 0)
        m_Buffers[index].buffer->disabled = true;
    CountBound();
}

void ConstantBuffersGLES::BindCB(int32_t index, int32_t bindingPoint)
{
    // The point is stored in 16 bits; 40000 would wrap to a negative number and read as unbound.
    if (index < 0 || bindingPoint < 0 || bindingPoint > INT16_MAX || At(index) == nullptr)
        return;
    ConstBuffer& buffer = *m_Buffers[index].buffer;
    if (!buffer.disabled)
        buffer.bindingPoint = static_cast<int16_t>(bindingPoint);
    CountBound();
}

void ConstantBuffersGLES::UnbindCB(int32_t index)
{
    if (At(index) != nullptr)
        m_Buffers[index].buffer->bindingPoint = -1;
    CountBound();
}

void ConstantBuffersGLES::UnbindAll()
{
    for (Entry& entry : m_Buffers)
        entry.buffer->bindingPoint = -1;
    m_BoundCount = 0;
}

void ConstantBuffersGLES::CountBound()
{
    // A full recount keeps rebinding an already bound buffer from being counted twice.
    m_BoundCount = 0;
    for (const Entry& entry : m_Buffers)
        if (entry.buffer->bindingPoint >= 0 && !entry.buffer->disabled)
            ++m_BoundCount;
}

void ConstantBuffersGLES::SetCBConstant(int32_t index, int32_t offset, const void* data, int32_t size)
{
    if (At(index) == nullptr || data == nullptr || offset < 0 || size <= 0)
        return;
    ConstBuffer& buffer = *m_Buffers[index].buffer;
    // Both values are non-negative 32-bit integers here, so their sum cannot wrap even where
    // size_t has 32 bits.
    if (buffer.disabled || static_cast<size_t>(offset) + static_cast<size_t>(size) > buffer.size)
        return;
    uint8_t* at = buffer.shadow + offset;
    if (size == 4)
    {
        // Copying through locals avoids any alignment demand on data or on the offset.
        uint32_t value, old;
        std::memcpy(&value, data, 4);
        std::memcpy(&old, at, 4);
        if (value == old)
            return;
        std::memcpy(at, &value, 4);
    }
    else
    {
        if (std::memcmp(at, data, static_cast<size_t>(size)) == 0)
            return;
        std::memcpy(at, data, static_cast<size_t>(size));
    }
    buffer.dirty = true;
    m_AnyDirty = true;
}

void ConstantBuffersGLES::SetStereoCBs(int32_t leftName, int32_t rightName, int32_t monoName, size_t size)
{
    const uint32_t size32 = static_cast<uint32_t>(size);
    const int32_t left = FindCB(MakeCbKey(static_cast<uint32_t>(leftName), size32));
    const int32_t right = FindCB(MakeCbKey(static_cast<uint32_t>(rightName), size32));
    const int32_t mono = FindCB(MakeCbKey(static_cast<uint32_t>(monoName), size32));
    if (mono < 0)
        return;
    ConstBuffer& buffer = *m_Buffers[mono].buffer;
    // A side whose key is not found is reset to null, so that eye falls back to the mono buffer.
    buffer.left = left >= 0 ? m_Buffers[left].buffer : nullptr;
    buffer.right = right >= 0 ? m_Buffers[right].buffer : nullptr;
}

void ConstantBuffersGLES::Upload(ConstBuffer& buffer)
{
    // The whole shadow is uploaded below, so a replacement needs nothing from the old buffer. The
    // GL name may change here, which is why binding has to follow the upload.
    if (BufferUpdateCausesStallGLES(buffer.buffer))
    {
        buffer.buffer->Release();
        buffer.buffer = m_Manager.AcquireBuffer(buffer.size, DataBufferGLES::kConstantDynamic, false);
    }
    buffer.buffer->Upload(0, buffer.size, buffer.shadow);
    buffer.dirty = false;
}

void ConstantBuffersGLES::UpdateBuffers(MonoOrStereoscopicEye eye, bool skipWithoutStereo)
{
    if (m_BoundCount == 0 && !m_AnyDirty)
        return;
    ApiGLES& api = m_Manager.GetApi();
    bool anyDirty = false;
    for (Entry& entry : m_Buffers)
    {
        ConstBuffer& mono = *entry.buffer;
        ConstBuffer* used = &mono;
        if (eye != kMonoOrStereoscopicEyeMono)
        {
            // Equal links mean both are null or both name the same buffer; either way the entry is
            // skipped, but its pending change still counts.
            if (skipWithoutStereo && mono.left == mono.right)
            {
                anyDirty = anyDirty || mono.dirty;
                continue;
            }
            ConstBuffer* alternative = eye == kMonoOrStereoscopicEyeLeft ? mono.left : mono.right;
            if (alternative != nullptr)
                used = alternative;
        }
        // Unbound and disabled buffers are uploaded too. If a left alternative stands in for a
        // changed mono buffer, only the alternative is uploaded; mono stays dirty and keeps the
        // set's flag up for a later pass.
        if (used->dirty)
            Upload(*used);
        // An eye's alternative is an entry of its own, left as it is when
        // another buffer stands in for it.
        anyDirty = anyDirty || mono.dirty;
        // The alternative goes to the mono entry's binding point, not its own. When two entries
        // share a point, the later one in insertion order wins.
        if (mono.bindingPoint >= 0 && !mono.disabled)
            api.BindUniformBuffer(mono.bindingPoint, used->buffer->GetBuffer());
    }
    m_AnyDirty = anyDirty;
}

void ConstantBuffersGLES::RecordRender()
{
    if (m_BoundCount == 0)
        return;
    for (Entry& entry : m_Buffers)
    {
        ConstBuffer& buffer = *entry.buffer;
        if (buffer.bindingPoint < 0 || buffer.disabled)
            continue;
        // An eye's alternative is drawn from at the same binding point.
        for (ConstBuffer* drawn : {&buffer, buffer.left, buffer.right})
            if (drawn != nullptr)
                drawn->buffer->RecordRender();
    }
}

void ConstantBuffersGLES::Clear()
{
    for (Entry& entry : m_Buffers)
    {
        // The left and right links are not followed: they point at other entries, which this loop
        // frees in their own turn.
        ConstBuffer* buffer = entry.buffer;
        ZELTO_FREE(kMemGfxDevice, buffer->shadow);
        if (buffer->buffer != nullptr)
            buffer->buffer->Release();
        ZELTO_DELETE(buffer, kMemGfxDevice);
    }
    m_Buffers.clear();
    m_BoundCount = 0;
    m_AnyDirty = false;
}

const uint8_t* ConstantBuffersGLES::GetShadow(int32_t index) const
{
    const ConstBuffer* buffer = At(index);
    return buffer != nullptr ? buffer->shadow : nullptr;
}

// The pointer can go stale at the next upload, which may swap the GL buffer; the shadow, by
// contrast, stays put until Clear.
const DataBufferGLES* ConstantBuffersGLES::GetDataBuffer(int32_t index) const
{
    const ConstBuffer* buffer = At(index);
    return buffer != nullptr ? buffer->buffer : nullptr;
}

bool ConstantBuffersGLES::IsDirty(int32_t index) const
{
    const ConstBuffer* buffer = At(index);
    return buffer != nullptr && buffer->dirty;
}

int32_t ConstantBuffersGLES::GetBindingPoint(int32_t index) const
{
    const ConstBuffer* buffer = At(index);
    return buffer != nullptr ? buffer->bindingPoint : -1;
}
