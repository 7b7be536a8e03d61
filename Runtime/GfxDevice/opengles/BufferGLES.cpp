/*
 * Backs an engine buffer with a DataBufferGLES taken from the manager, and swaps it for another
 * when it is too small or still in flight. Initialize comes first; after that data arrives through
 * Update, or through a BeginWrite and EndWrite pair that either maps GL memory or goes through
 * m_Staging. m_WriteMapped and m_WriteOffset carry that choice from one call to the other. Compute
 * and constant buffers also register in BufferMapsGLES, where SetUniformBuffer finds them by id.
 * The functions in gles wrap these methods and count uploads.
 */
#include "Runtime/GfxDevice/opengles/BufferGLES.h"

#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    constexpr uint32_t kTargetConstant = 0x200;
    constexpr uint32_t kTargetAppendCounter = 0x40 | 0x80;
    // Mapped-write access: write, explicit flush and unsynchronised, with
    // the range invalidated for the dynamic mode.
    constexpr uint32_t kMapDynamic = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT |
                                     GL_MAP_UNSYNCHRONIZED_BIT; // 0x36
    // Without the invalidate bit, bytes in the range that are not written keep their values.
    // Unsynchronised means the driver does not wait for the GPU, so callers must not write a range
    // that is still being read.
    constexpr uint32_t kMapInPlace = GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT; // 0x32
    static_assert(kMapDynamic == 0x36 && kMapInPlace == 0x32);

    // Subtracting instead of adding keeps a huge size from wrapping past the check. With a total
    // of 16, offset 12 and size 8 fail because only 4 bytes remain; offset 16 with size 0 passes.
    bool FitsBuffer(size_t offset, size_t size, size_t total)
    {
        return offset <= total && size <= total - offset;
    }
}

// ---- BufferMapsGLES ------------------------------------------------------------

void BufferMapsGLES::AddComputeBuffer(ComputeBufferID id, BufferGLES* buffer) { m_Compute[id] = buffer; }
void BufferMapsGLES::RemoveComputeBuffer(ComputeBufferID id) { m_Compute.erase(id); }
BufferGLES* BufferMapsGLES::FindComputeBuffer(ComputeBufferID id) const
{
    Map::const_iterator it = m_Compute.find(id);
    return it != m_Compute.end() ? it->second : nullptr;
}
// Uniform buffers have a table of their own, so one id can be in both. Adding an id again replaces
// its entry, and a lookup of an unknown id gives null.
void BufferMapsGLES::AddDirectUniformBuffer(ComputeBufferID id, BufferGLES* buffer) { m_Uniform[id] = buffer; }
void BufferMapsGLES::RemoveDirectUniformBuffer(ComputeBufferID id) { m_Uniform.erase(id); }
BufferGLES* BufferMapsGLES::FindDirectUniformBuffer(ComputeBufferID id) const
{
    Map::const_iterator it = m_Uniform.find(id);
    return it != m_Uniform.end() ? it->second : nullptr;
}

// ---- BufferGLES ----------------------------------------------------------------

DataBufferGLES::BufferUsage BufferGLES::GetUsage(GfxBufferTarget target, GfxBufferMode mode)
{
    static const DataBufferGLES::BufferUsage kIndex[] = {DataBufferGLES::kIndexStatic, DataBufferGLES::kIndexDynamic,
                                                         DataBufferGLES::kIndexStream, DataBufferGLES::kIndexDynamic,
                                                         DataBufferGLES::kIndexDynamic};
    static const DataBufferGLES::BufferUsage kVertex[] = {DataBufferGLES::kVertexStatic, DataBufferGLES::kVertexDynamic,
                                                          DataBufferGLES::kVertexStream, DataBufferGLES::kVertexCopy,
                                                          DataBufferGLES::kVertexDynamic};
    static const DataBufferGLES::BufferUsage kConstant[] = {
        DataBufferGLES::kConstantStatic, DataBufferGLES::kConstantDynamic, DataBufferGLES::kConstantDynamic,
        DataBufferGLES::kConstantDynamic, DataBufferGLES::kConstantDynamic};
    // A target may have several bits set, so the order of the tests decides: compute, then index,
    // vertex and constant. A buffer that is both index and vertex gets an index usage. The tables
    // are indexed by mode value; modes above 4 fall back to dynamic.
    const uint32_t bits = static_cast<uint32_t>(target);
    const uint32_t m = static_cast<uint32_t>(mode);
    if (bits & kGfxBufferTargetComputeKinds)
        return DataBufferGLES::kCompute;
    if (bits & kGfxBufferTargetIndex)
        return m <= 4 ? kIndex[m] : DataBufferGLES::kIndexDynamic;
    if (bits & kGfxBufferTargetVertex)
        return m <= 4 ? kVertex[m] : DataBufferGLES::kVertexDynamic;
    if (bits & kTargetConstant)
        return m <= 4 ? kConstant[m] : DataBufferGLES::kConstantDynamic;
    return DataBufferGLES::kVertexStatic;
}

// Where compute is unsupported, a buffer with a compute bit gets the plain static vertex usage
// instead of kCompute, whatever its mode.
BufferGLES::BufferGLES(const GfxBufferDesc& desc, BufferManagerGLES& manager, BufferMapsGLES* maps, bool computeSupported)
    : GfxBuffer(desc)
    , m_Manager(manager)
    , m_Maps(maps)
    , m_Usage(computeSupported || (desc.target & kGfxBufferTargetComputeKinds) == 0 ? GetUsage(desc.target, desc.mode)
                                                                                   : DataBufferGLES::kVertexStatic)
{
}

BufferGLES::~BufferGLES()
{
    if (m_Buffer != nullptr)
        m_Buffer->Release();
    if (m_CounterBuffer != nullptr)
        m_CounterBuffer->Release();
    // The maps hold raw pointers, so the entries must go before this object does, or a later
    // lookup would return a dangling buffer.
    if (m_Maps != nullptr)
    {
        if (IsComputeKind())
            m_Maps->RemoveComputeBuffer(m_Desc.computeBufferID);
        if (m_Desc.target & kTargetConstant)
            m_Maps->RemoveDirectUniformBuffer(m_Desc.computeBufferID);
    }
    if (m_Compute != nullptr)
    {
        // Deletes a GL texture, so the context must be current when such a buffer is destroyed.
        if (m_Compute->bufferTexture != 0)
            m_Manager.GetApi().DeleteTexture(m_Compute->bufferTexture);
        ZELTO_DELETE(m_Compute, kMemGfxDevice);
    }
}

void BufferGLES::Initialize(const void* data)
{
    const size_t size = static_cast<size_t>(m_Desc.size);
    m_Buffer = m_Manager.AcquireBuffer(size, m_Usage, data == nullptr && IsComputeKind());
    // Either bit is enough to get the separate 4-byte counter.
    if (m_Desc.target & kTargetAppendCounter)
        m_CounterBuffer = m_Manager.AcquireBuffer(4, DataBufferGLES::kCompute, true);
    if (data != nullptr && m_Buffer != nullptr)
        m_Buffer->Upload(0, size, data);
    if (IsComputeKind())
    {
        if (m_Compute == nullptr)
            m_Compute = ZELTO_NEW(ComputeState, kMemGfxDevice)();
        if (m_Maps != nullptr)
            m_Maps->AddComputeBuffer(m_Desc.computeBufferID, this);
    }
    if ((m_Desc.target & kTargetConstant) && m_Maps != nullptr)
        m_Maps->AddDirectUniformBuffer(m_Desc.computeBufferID, this);
}

void BufferGLES::EnsureBuffer(size_t size, DataBufferGLES::BufferUsage usage)
{
    EnsureBuffer(size, usage, false);
}

void BufferGLES::EnsureBuffer(size_t size, DataBufferGLES::BufferUsage usage, bool keepContents)
{
    // Reuse needs enough room and a buffer the GPU is done with. Otherwise a different one is
    // taken, so the write neither stalls nor changes data that pending draws still read.
    if (m_Buffer != nullptr && m_Buffer->GetSize() >= size && !m_Manager.IsInFlight(*m_Buffer))
    {
        if (usage == DataBufferGLES::kVertexCopy)
            m_Buffer->EnsureStorage(size);
        return;
    }
    // Kept until the end because it may be the source of the copy below.
    DataBufferGLES* previous = m_Buffer;
    m_Buffer = m_Manager.AcquireBuffer(size, usage, IsComputeKind());
    // A partial write into a fresh buffer would lose the bytes around it:
    // they are copied over on the GPU first (the old buffer is not written,
    // so the copy waits for nothing).
    if (keepContents && previous != nullptr && previous->HasStorage() &&
        m_Manager.GetApi().GetGlesCaps()->hasBufferCopy)
    {
        m_Buffer->EnsureStorage(size);
        // Copies no more than both buffers hold: growing from 64 to 256 bytes copies 64. The
        // destination needs its storage first, hence EnsureStorage above.
        m_Buffer->CopySubData(*previous, 0, 0, std::min(previous->GetSize(), size));
    }
    if (previous != nullptr)
        previous->Release();
    if (usage == DataBufferGLES::kVertexCopy)
        m_Buffer->EnsureStorage(size);
}

void BufferGLES::Update(const void* data, size_t size, size_t offset)
{
    const size_t total = static_cast<size_t>(m_Desc.size);
    // Size 0 means the full buffer, not the rest after offset: with 256 bytes in total, size 0 at
    // offset 16 does not fit and is ignored.
    const size_t bytes = size == 0 ? total : size;
    if (data == nullptr || !FitsBuffer(offset, bytes, total))
        return;
    // A full update overwrites everything, so old contents are kept only for a partial one.
    EnsureBuffer(total, m_Usage, bytes != total);
    m_Buffer->Upload(offset, bytes, data);
}

void* BufferGLES::BeginWrite(size_t offset, size_t size)
{
    const size_t total = static_cast<size_t>(m_Desc.size);
    if (offset > total)
        return nullptr;
    // Here size 0 does mean the rest: offset 16 of 256 gives 240 bytes.
    if (size == 0)
        size = total - offset;
    if (!FitsBuffer(offset, size, total))
        return nullptr;
    m_WriteMapped = m_Manager.GetApi().GetGlesCaps()->hasMapbufferRange;
    // Without range mapping the caller writes into a CPU block laid out like the whole buffer, and
    // EndWrite uploads from the same offset. Newly grown staging is uninitialised.
    if (!m_WriteMapped)
    {
        if (m_Staging.size() < total)
            m_Staging.resize_uninitialized(total);
        m_WriteOffset = offset;
        return m_Staging.data() + offset;
    }
    uint32_t access;
    switch (m_Desc.mode)
    {
        case kGfxBufferModeDynamic:
            // Only the end of the range has to fit: offset 64 with size 32 asks for 96 bytes.
            // Earlier contents are not copied into a replacement.
            EnsureBuffer(offset + size, m_Usage);
            access = kMapDynamic;
            break;
        case kGfxBufferModeSubUpdates:
            // Writes into the current buffer even if it is in flight, so the caller must choose a
            // range the GPU is not reading.
            access = kMapInPlace;
            break;
        case kGfxBufferModeCircular:
            // Written from the start: storage the GPU may still read is
            // replaced rather than overwritten.
            if (offset == 0)
                EnsureBuffer(total, m_Usage);
            // Later offsets stay in the same buffer, so ranges written earlier remain valid for
            // draws that use them.
            access = kMapInPlace;
            break;
        default:
            // Cleared on each failing path, so that EndWrite does not unmap a buffer that was
            // never mapped.
            m_WriteMapped = false;
            return nullptr;
    }
    if (m_Buffer == nullptr)
    {
        m_WriteMapped = false;
        return nullptr;
    }
    m_WriteOffset = offset;
    void* mapped = m_Buffer->Map(offset, size, access);
    if (mapped == nullptr)
        m_WriteMapped = false;
    return mapped;
}

void BufferGLES::EndWrite(size_t bytes)
{
    if (m_WriteMapped)
    {
        // Flush offsets count from the start of the mapping, hence 0. After BeginWrite(64, 32),
        // EndWrite(16) publishes bytes 64 to 79. The flush must precede the unmap, and m_Buffer
        // must not be replaced between the two calls.
        m_Buffer->FlushMappedRange(0, bytes);
        m_Buffer->Unmap();
        m_WriteMapped = false;
        return;
    }
    // More bytes than the staging block holds are dropped whole, not cut short.
    if (!FitsBuffer(m_WriteOffset, bytes, m_Staging.size()))
        return;
    EnsureBuffer(m_WriteOffset + bytes, m_Usage, true);
    m_Buffer->Upload(m_WriteOffset, bytes, m_Staging.data() + m_WriteOffset);
    // Other modes keep the block for their next write; an immutable buffer gives the memory back.
    if (m_Desc.mode == kGfxBufferModeImmutable)
    {
        m_Staging.clear();
        m_Staging.shrink_to_fit();
    }
}

// ---- The device's buffer operations --------------------------------------------

namespace
{
    // A buffer with both vertex and index bits is counted once under each; one with neither is not
    // counted.
    void CountUpload(const BufferGLES& buffer, uint64_t bytes, GfxDeviceStats* stats)
    {
        if (stats == nullptr)
            return;
        if (buffer.GetTarget() & kGfxBufferTargetVertex)
            stats->AddUpload(false, bytes);
        if (buffer.GetTarget() & kGfxBufferTargetIndex)
            stats->AddUpload(true, bytes);
    }
}

namespace gles
{
void InitializeBuffer(BufferGLES& buffer, const void* data, GfxDeviceStats* stats)
{
    buffer.Initialize(data);
    if (data != nullptr)
        CountUpload(buffer, buffer.GetBufferSize(), stats);
}

void UpdateBuffer(BufferGLES& buffer, const void* data, GfxDeviceStats* stats)
{
    if (data == nullptr)
        return;
    // Size 0 selects the whole buffer, which is why the full size is counted next.
    buffer.Update(data, 0, 0);
    CountUpload(buffer, buffer.GetBufferSize(), stats);
}

void* BeginBufferWrite(BufferGLES& buffer, size_t offset, size_t size)
{
    return buffer.BeginWrite(offset, size);
}

void EndBufferWrite(BufferGLES& buffer, size_t bytesWritten, GfxDeviceStats* stats)
{
    buffer.EndWrite(bytesWritten);
    CountUpload(buffer, bytesWritten, stats);
}

// Gives 0, GL's name for no buffer, before Initialize. The name can change whenever a write
// replaces the storage, so fetch it anew rather than keeping it.
uint32_t GetNativeBufferPointer(const BufferGLES* buffer)
{
    return buffer != nullptr && buffer->GetDataBuffer() != nullptr ? buffer->GetDataBuffer()->GetBuffer() : 0;
}

void SetBufferName(ApiGLES& api, const BufferGLES& buffer, const char* name)
{
    // The label sticks to the GL object held now; a replacement taken later does not inherit it.
    api.DebugLabel(gl::kBuffer, GetNativeBufferPointer(&buffer), name);
}

void SetUniformBuffer(ApiGLES& api, const BufferMapsGLES& maps, int32_t binding, ComputeBufferID id)
{
    // An unknown id leaves the binding point as it was.
    const BufferGLES* buffer = maps.FindDirectUniformBuffer(id);
    if (buffer == nullptr || buffer->GetDataBuffer() == nullptr)
        return;
    api.BindUniformBuffer(binding, buffer->GetDataBuffer()->GetBuffer());
}
}
