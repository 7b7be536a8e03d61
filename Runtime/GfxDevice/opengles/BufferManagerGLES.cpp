/*
 * Recycles GL buffers by comparing two frame numbers: the frame a buffer was last drawn from and
 * the newest frame the GPU has finished. AcquireBuffer takes the closest fit from the free set of
 * its usage, or makes a new object whose GL storage may only come with the first write.
 * ReleaseBuffer files it again, or parks it in m_Pending while its frame is unfinished.
 * AdvanceFrame moves the finished number on, then frees pending buffers and, at intervals, deletes
 * old free ones.
 */
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"

#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    BufferManagerGLES* s_BufferManager = nullptr;

    // Usages whose buffers are rewritten whole each time: they are only
    // recycled for exactly their size, and get no minimum size.
    bool IsExactFitUsage(int32_t usage)
    {
        // AcquireBuffer uses the request as both the lower and the upper size for these usages, so
        // a 1000-byte request passes over a free buffer of 1008 bytes.
        return usage == DataBufferGLES::kVertexDynamic || usage == DataBufferGLES::kIndexDynamic ||
               usage == DataBufferGLES::kCompute;
    }

    // Pruning: a buffer's score is its size in bytes / 6000 (at most 50)
    // plus the frames since it was last drawn from; at this score it goes.
    constexpr float kPruneBytesFactor = 0.00016666666f;
    // The cap is reached at 300000 bytes, so a buffer that large goes after 9 idle frames, while a
    // 6000-byte one scores about 1 for its size and stays for 58. Pruning runs at intervals, so
    // the deletion can come a few frames later.
    constexpr float kPruneSizeScoreLimit = 50.0f;
    constexpr float kPruneScore = 59.0f;
    constexpr uint32_t kPruneEveryFrames = 10;
    // With this many fences waiting, the oldest is asked with a flush, so a
    // renderer that never flushes (nothing presented) still sees its frames
    // finish; the check itself never waits.
    constexpr size_t kFlushWhenFencesWaiting = 3;
    // Frames the GPU may fall behind before AdvanceFrame waits for the
    // oldest, as presenting would; the wait gives up after a second (a lost
    // GPU must not hang the caller).
    constexpr size_t kMaxFramesInFlight = 4;
    constexpr GLuint64 kFrameWaitNanoseconds = 1000000000ull;
    constexpr uint32_t kInvalidBufferTarget = 0xDEADDEADu;
}

// ---- DataBufferGLES ------------------------------------------------------------

uint32_t DataBufferGLES::MapBufferUsageToGLUsage(int32_t usage)
{
    switch (usage)
    {
        case kVertexStatic: return GL_STATIC_DRAW;
        case kVertexDynamic: return GL_DYNAMIC_DRAW;
        case kVertexStream: return GL_STREAM_DRAW;
        case kVertexCopy: return GL_STATIC_COPY;
        case kIndexStatic: return GL_STATIC_DRAW;
        case kIndexDynamic: return GL_DYNAMIC_DRAW;
        case kIndexStream: return GL_STREAM_DRAW;
        case kConstantStatic: return GL_STATIC_DRAW;
        case kConstantDynamic: return GL_DYNAMIC_DRAW;
        case kCompute: return GL_DYNAMIC_DRAW;
        case kOther: return GL_DYNAMIC_DRAW;
        default:
            printf_console("ERROR: Invalid DataBufferGLES usage: %d\n", usage);
            return GL_DYNAMIC_DRAW;
    }
}

// The copy-write target is not part of vertex array state, while a binding to the element array
// target changes the bound vertex array. Index data therefore uses the latter only without buffer
// copy or with useBufferTargetPerUse set.
gl::BufferTarget DataBufferGLES::TranslateToBufferTarget(int32_t usage, const GraphicsCapsGLES& caps)
{
    const gl::BufferTarget generic = caps.hasBufferCopy ? gl::kCopyWriteBuffer : gl::kArrayBuffer;
    switch (usage)
    {
        case kVertexCopy: case kConstantStatic: case kConstantDynamic: case kCompute: case kOther:
            return generic;
        case kVertexStatic: case kVertexDynamic: case kVertexStream:
            return caps.useBufferTargetPerUse ? gl::kArrayBuffer : generic;
        case kIndexStatic: case kIndexDynamic: case kIndexStream:
            if (caps.useBufferTargetPerUse)
                return gl::kElementArrayBuffer;
            return caps.hasBufferCopy ? gl::kCopyWriteBuffer : gl::kElementArrayBuffer;
        default:
            return static_cast<gl::BufferTarget>(kInvalidBufferTarget);
    }
}

// Without clear no GL object is made here: m_Size is the size that the first upload, mapping or
// copy will allocate at least. Clearing needs real storage, hence the allocation before it.
DataBufferGLES::DataBufferGLES(BufferManagerGLES& manager, size_t size, BufferUsage usage, bool clear)
    : m_Manager(manager), m_Size(size), m_Usage(usage), m_GLUsage(MapBufferUsageToGLUsage(usage))
{
    ++m_Manager.m_LiveBuffers;
    if (clear)
    {
        RecreateWithData(size, nullptr);
        m_Manager.GetApi().ClearBufferSubData(m_Buffer, GetTarget(), 0, static_cast<intptr_t>(size));
    }
}

DataBufferGLES::~DataBufferGLES()
{
    if (m_Buffer != 0)
        m_Manager.GetApi().DeleteBuffer(m_Buffer);
    --m_Manager.m_LiveBuffers;
}

gl::BufferTarget DataBufferGLES::GetTarget() const
{
    return TranslateToBufferTarget(m_Usage, *m_Manager.GetApi().GetGlesCaps());
}

void DataBufferGLES::Release()
{
    m_Manager.ReleaseBuffer(this);
}

void DataBufferGLES::RecreateWithData(size_t size, const void* data)
{
    ApiGLES& api = m_Manager.GetApi();
    if (m_Buffer != 0)
        api.RecreateBuffer(m_Buffer, GetTarget(), static_cast<intptr_t>(size), data, m_GLUsage);
    else
        m_Buffer = api.CreateBuffer(GetTarget(), static_cast<intptr_t>(size), data, m_GLUsage);
    m_Size = size;
    m_CreatedFrame = m_Manager.GetFrameCounter();
    m_StorageAllocated = true;
}

void DataBufferGLES::EnsureStorage(size_t size)
{
    if (m_StorageAllocated && m_Size >= size)
        return;
    // A buffer made lazily keeps the size it was made for (the pool's
    // minimum included) when it is smaller than that.
    RecreateWithData(std::max(size, m_StorageAllocated ? size_t(0) : m_Size), nullptr);
}

void DataBufferGLES::Upload(size_t offset, size_t size, const void* data)
{
    if (!m_StorageAllocated)
    {
        // The size must equal m_Size exactly. A 20-byte vertex buffer rounded up to a 64-byte
        // minimum fails this test: it gets 64 undefined bytes first and then a 20-byte partial
        // upload.
        if (offset == 0 && size == m_Size)
        {
            RecreateWithData(m_Size, data);
            RecordUpdate();
            return;
        }
        RecreateWithData(std::max(m_Size, offset + size), nullptr);
    }
    // offset is compared first so that m_Size - offset cannot wrap. With 64 bytes of storage, 8
    // bytes at 60 are refused because 4 remain.
    if (offset > m_Size || size > m_Size - offset)
    {
        ErrorStringMsg("OpenGL ES: a buffer upload of %zu bytes at %zu does not fit the buffer's %zu bytes", size,
                       offset, m_Size);
        return;
    }
    if (data != nullptr && size != 0)
        m_Manager.GetApi().UploadBufferSubData(m_Buffer, GetTarget(), static_cast<intptr_t>(offset),
                                               static_cast<intptr_t>(size), data);
    RecordUpdate();
}

void* DataBufferGLES::Map(size_t offset, size_t size, uint32_t access)
{
    // Mapping needs storage, so a lazily made buffer is allocated now and enlarged if the range
    // ends beyond it: 16 bytes at 100 turn a 64-byte buffer into one of 116.
    if (!m_StorageAllocated)
        RecreateWithData(std::max(m_Size, offset + size), nullptr);
    if (offset > m_Size || size > m_Size - offset)
    {
        ErrorStringMsg("OpenGL ES: a buffer mapping of %zu bytes at %zu does not fit the buffer's %zu bytes", size,
                       offset, m_Size);
        return nullptr;
    }
    // Kept for Unmap, which gets no access bits: a mapping that reads without writing must not be
    // stamped as an update.
    m_ReadOnlyMapped = (access & GL_MAP_READ_BIT) != 0 && (access & GL_MAP_WRITE_BIT) == 0;
    return m_Manager.GetApi().MapBuffer(m_Buffer, GetTarget(), static_cast<intptr_t>(offset),
                                        static_cast<intptr_t>(size), access);
}

void DataBufferGLES::FlushMappedRange(size_t offset, size_t size)
{
    ApiGLES& api = m_Manager.GetApi();
    if (!api.GetGlesCaps()->hasMapbufferRange)
        return;
    api.FlushBuffer(m_Buffer, GetTarget(), static_cast<intptr_t>(offset), static_cast<intptr_t>(size));
}

void DataBufferGLES::Unmap()
{
    m_Manager.GetApi().UnmapBuffer(m_Buffer, GetTarget());
    if (!m_ReadOnlyMapped)
        RecordUpdate();
}

void DataBufferGLES::CopySubData(DataBufferGLES& source, size_t sourceOffset, size_t destinationOffset, size_t size)
{
    if (!m_StorageAllocated)
        RecreateWithData(std::max(m_Size, destinationOffset + size), nullptr);
    if (!source.m_StorageAllocated)
        return; // nothing written there yet: the copy would only raise an error
    m_Manager.GetApi().CopyBufferSubData(source.m_Buffer, m_Buffer, static_cast<intptr_t>(sourceOffset),
                                         static_cast<intptr_t>(destinationOffset), static_cast<intptr_t>(size));
    RecordUpdate();
}

void DataBufferGLES::RecordUpdate()
{
    m_LastUpdateFrame = m_Manager.GetFrameCounter();
}

// ---- BufferManagerGLES ---------------------------------------------------------

BufferManagerGLES::BufferManagerGLES(ApiGLES& api) : m_Api(&api)
{
}

// Clear deletes GL buffers through m_Api, so the gateway must still be alive. Data buffers still
// with a user are not deleted here and keep a reference to this manager, so they have to be
// released before it goes.
BufferManagerGLES::~BufferManagerGLES()
{
    Clear();
    DeleteFences();
}

bool BufferManagerGLES::HasFences() const
{
    return m_Api->GetGlesCaps()->hasFenceSync;
}

size_t BufferManagerGLES::MinimumBufferSize() const
{
    return static_cast<size_t>(std::max(m_Api->GetGlesCaps()->engine.minBufferSize, int32_t(1)));
}

bool BufferManagerGLES::IsInFlight(const DataBufferGLES& buffer) const
{
    // A buffer drawn from in frame 10 is in flight while the completed frame is 9 and idle once it
    // is 10. One that was never drawn from has stamp 0 and is idle from the start. A stamp ahead
    // of the counter, as after a wrap, also counts as idle.
    return m_Frame >= buffer.m_LastRenderFrame && m_CompletedFrame < buffer.m_LastRenderFrame;
}

bool BufferUpdateCausesStallGLES(const DataBufferGLES* buffer)
{
    return buffer != nullptr && buffer->GetManager().IsInFlight(*buffer);
}

DataBufferGLES* BufferManagerGLES::AcquireBuffer(size_t size, DataBufferGLES::BufferUsage usage, bool clear)
{
    if (usage < 0 || usage >= DataBufferGLES::kBufferUsageCount)
    {
        ErrorStringMsg("OpenGL ES: no buffer usage %d", static_cast<int>(usage));
        return nullptr;
    }
    // 1.
    const size_t minimum = MinimumBufferSize();
    const bool exact = IsExactFitUsage(usage);
    const size_t wanted = exact ? size : std::max(size, minimum);
    // 2. The smallest free buffer that is large enough, if not too large.
    const size_t limit = exact ? size : std::max(size + size / 2, minimum);
    FreeSet& free = m_Free[usage];
    // The set is ordered by size, so this finds the smallest buffer that can hold the request, and
    // the limit keeps a small request from taking a huge one. With a 64-byte minimum, 1000 bytes
    // accept 1000 to 1500, and 20 bytes accept exactly 64.
    FreeSet::iterator found = free.lower_bound(wanted);
    if (found != free.end() && found->first <= limit)
    {
        DataBufferGLES* buffer = found->second;
        free.erase(found);
        if (clear)
        {
            // A recycled buffer may have been released before its first write and have no storage
            // to clear yet. Only the requested bytes are zeroed; what lies behind them keeps its
            // old contents.
            buffer->EnsureStorage(size);
            m_Api->ClearBufferSubData(buffer->m_Buffer, buffer->GetTarget(), 0, static_cast<intptr_t>(size));
        }
        return buffer;
    }
    // 3.
    return ZELTO_NEW(DataBufferGLES, kMemGfxDevice)(*this, wanted, usage, clear);
}

// The buffer is filed under its present size, which may have grown since it was acquired.
// Releasing it twice would file it twice and end in a double delete.
void BufferManagerGLES::ReleaseBuffer(DataBufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    if (IsInFlight(*buffer))
        m_Pending.push_back(buffer);
    else
        m_Free[buffer->m_Usage].emplace(buffer->m_Size, buffer);
}

void BufferManagerGLES::AdvanceFrame()
{
    // 1, 2.
    if (HasFences())
    {
        size_t done = 0;
        while (done < m_Fences.size())
        {
            // Fences are polled oldest first. With three waiting, the first is asked with a flush;
            // if it has signalled, the next sees two left and is asked without one.
            const GLbitfield flags = m_Fences.size() - done >= kFlushWhenFencesWaiting ? GL_SYNC_FLUSH_COMMANDS_BIT : 0;
            GLsync sync = static_cast<GLsync>(m_Fences[done].sync);
            if (m_Api->glClientWaitSync(sync, flags, 0) != GL_ALREADY_SIGNALED)
                break;
            m_CompletedFrame = m_Fences[done].frame;
            m_Api->glDeleteSync(sync);
            ++done;
        }
        // When this loop ends normally at most three older fences are left, and the new one below
        // makes four. After a timeout or an error it stops and keeps the fence, so a later call
        // asks again.
        while (m_Fences.size() - done >= kMaxFramesInFlight)
        {
            GLsync sync = static_cast<GLsync>(m_Fences[done].sync);
            const GLenum result = m_Api->glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNanoseconds);
            if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
                break;
            m_CompletedFrame = m_Fences[done].frame;
            m_Api->glDeleteSync(sync);
            ++done;
        }
        if (done != 0)
            m_Fences.erase(m_Fences.begin(), m_Fences.begin() + done);
        // The fence carries m_Frame before the increment because draws of the frame now ending
        // were stamped with that number. With the next number, the next frame's draws would count
        // as finished too early.
        Fence fence = {m_Api->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), m_Frame};
        m_Fences.push_back(fence);
    }
    else
    {
        // Starting from 0 and 4, the two counters step together, so a buffer drawn from in frame 4
        // becomes idle at the fourth call.
        ++m_CompletedFrame;
    }
    // 3-5.
    ++m_Frame;
    UpdateLiveSetFromPending();
    if (m_Frame % kPruneEveryFrames == 0)
        PruneFreeBuffers();
}

void BufferManagerGLES::UpdateLiveSetFromPending()
{
    for (size_t i = 0; i < m_Pending.size();)
    {
        DataBufferGLES* buffer = m_Pending[i];
        if (IsInFlight(*buffer))
        {
            ++i;
            continue;
        }
        m_Free[buffer->m_Usage].emplace(buffer->m_Size, buffer);
        m_Pending[i] = m_Pending.back();
        // i stays where it is because the entry moved into the gap has not been tested yet.
        m_Pending.pop_back();
    }
}

void BufferManagerGLES::PruneFreeBuffers()
{
    for (FreeSet& free : m_Free)
    {
        for (FreeSet::iterator it = free.begin(); it != free.end();)
        {
            DataBufferGLES* buffer = it->second;
            const float sizeScore = std::min(static_cast<float>(buffer->m_Size) * kPruneBytesFactor, kPruneSizeScoreLimit);
            // A 60000-byte buffer scores 10 for its size and so reaches the limit after 49 idle
            // frames. A buffer that was never drawn from counts its idle time from frame 0.
            const float score = sizeScore + static_cast<float>(m_Frame - buffer->m_LastRenderFrame);
            if (score >= kPruneScore && !IsInFlight(*buffer))
            {
                it = free.erase(it);
                Destroy(buffer);
            }
            else
            {
                ++it;
            }
        }
    }
}

void BufferManagerGLES::Destroy(DataBufferGLES* buffer)
{
    ZELTO_DELETE(buffer, kMemGfxDevice);
}

void BufferManagerGLES::Clear()
{
    for (DataBufferGLES* buffer : m_Pending)
        Destroy(buffer);
    m_Pending.clear();
    for (FreeSet& free : m_Free)
    {
        for (FreeSet::value_type& entry : free)
            Destroy(entry.second);
        free.clear();
    }
}

void BufferManagerGLES::InvalidateAll()
{
    // The names must be dropped before Clear runs the destructors, which would otherwise delete
    // names that a new context may have given to other objects.
    for (DataBufferGLES* buffer : m_Pending)
        buffer->ForgetGLBuffer();
    for (FreeSet& free : m_Free)
        for (FreeSet::value_type& entry : free)
            entry.second->ForgetGLBuffer();
    Clear();
    // The fences went with the context, and with them all GPU work.
    m_Fences.clear();
    // Buffers still with a user carry old render stamps; with the frames so far counted as
    // finished, they go straight to a free set when released.
    m_CompletedFrame = m_Frame;
}

void BufferManagerGLES::DeleteFences()
{
    if (m_Api->glDeleteSync != nullptr)
        for (const Fence& fence : m_Fences)
            m_Api->glDeleteSync(static_cast<GLsync>(fence.sync));
    m_Fences.clear();
}

size_t BufferManagerGLES::GetFreeBufferCount() const
{
    size_t count = 0;
    for (const FreeSet& free : m_Free)
        count += free.size();
    return count;
}

size_t BufferManagerGLES::GetFreeBufferBytes() const
{
    size_t bytes = 0;
    for (const FreeSet& free : m_Free)
        for (const FreeSet::value_type& entry : free)
            bytes += entry.first;
    return bytes;
}

BufferManagerGLES* GetBufferManagerGLES()
{
    if (s_BufferManager == nullptr && gGL != nullptr)
        s_BufferManager = ZELTO_NEW(BufferManagerGLES, kMemGfxDevice)(*gGL);
    return s_BufferManager;
}

void ReleaseBufferManagerGLES()
{
    ZELTO_DELETE(s_BufferManager, kMemGfxDevice);
}
