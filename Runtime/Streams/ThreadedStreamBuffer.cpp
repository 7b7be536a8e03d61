/*
 * Implements a one-writer, one-reader byte stream, a variant that chains blocks, and a separate
 * ring of records for several writers. In the stream, each side works from a private cached state
 * and calls an out-of-buffer handler when its cached end is reached; the handler refreshes that
 * end from the position the other side published, and then grows, wraps, waits or fails according
 * to the mode. Bytes become visible to the reader, and space to the writer, when a position is
 * published. The record ring instead takes each record through reserve, copy, commit and read,
 * with three positions that chase each other around a power-of-two buffer.
 */
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

#include <algorithm>

namespace
{
    inline void CpuRelax() { Thread::YieldProcessor(); }
}

ThreadedStreamBuffer::ThreadedStreamBuffer(MemLabelId label)
    : m_Label(label)
{
}

ThreadedStreamBuffer::ThreadedStreamBuffer(Mode mode, size_t size, MemLabelId label)
    : m_Label(label)
{
    Create(mode, size);
}

// The view borrows the bytes: m_OwnedBuffer stays null, so the destructor does not free them. The
// writer state keeps a null buffer and an end of 0, which sends a write to the out-of-buffer
// handler. Publishing size as the writer's position makes a later refresh of the readable end
// arrive at the same value as the one set here.
ThreadedStreamBuffer::ThreadedStreamBuffer(const void* data, size_t size)
    : m_Mode(kModeReadOnly), m_MaxNonStreamSize(2147483647), m_Label(kMemUtility)
{
    m_Reader.buffer = static_cast<uint8_t*>(const_cast<void*>(data));
    m_Reader.size = uint32_t(size);
    m_Reader.end = uint32_t(size);
    m_WriterShared.position.store(uint32_t(size), std::memory_order_release);
}

ThreadedStreamBuffer::~ThreadedStreamBuffer()
{
    if (m_OwnedBuffer != nullptr)
        ZELTO_FREE(m_Label, m_OwnedBuffer);
    DestroySemaphores();
}

// The relaxed stores order nothing between threads, so neither side may be using the stream during
// a reset. Both states end with a null buffer and an end of 0; m_OwnedBuffer is left alone so that
// Create can reuse the allocation.
void ThreadedStreamBuffer::ResetStates()
{
    m_ReaderShared.position.store(0, std::memory_order_relaxed);
    m_ReaderShared.peerWaiting.store(0, std::memory_order_relaxed);
    m_WriterShared.position.store(0, std::memory_order_relaxed);
    m_WriterShared.peerWaiting.store(0, std::memory_order_relaxed);
    m_Reader = BufferState();
    m_Writer = BufferState();
}

// The writer may at once use the whole buffer, but the reader's end is not touched: a larger
// buffer does not mean more bytes to read.
void ThreadedStreamBuffer::SetBufferForBothSides(uint8_t* buffer, uint32_t size)
{
    m_Reader.buffer = buffer;
    m_Reader.size = size;
    m_Writer.buffer = buffer;
    m_Writer.size = size;
    m_Writer.end = size;
}

// With size 0 both sides keep null buffers. A growable stream then gets its first memory from the
// first write, through HandleOutOfBufferToWriteTo.
void ThreadedStreamBuffer::Create(Mode mode, size_t size)
{
    m_Mode = mode;
    m_SpinCount = kDefaultSpinCount;
    ResetStates();
    if (size != 0)
    {
        m_OwnedBuffer = static_cast<uint8_t*>(ZELTO_REALLOC_ALIGNED(m_Label, m_OwnedBuffer, size, 64));
        SetBufferForBothSides(m_OwnedBuffer, uint32_t(size));
        m_Reader.end = 0;
    }
    if (mode == kModeThreaded)
        CreateSemaphores();
    SetupMaxNonStreamSize(size);
}

// A threaded ring of 1024 bytes gets a limit of 512. The read-only and growable modes have no ring
// to wrap in, so their limit is the largest int32_t.
void ThreadedStreamBuffer::SetupMaxNonStreamSize(size_t size)
{
    m_MaxNonStreamSize = (m_Mode == kModeReadOnly || m_Mode == kModeGrowable) ? 2147483647 : int32_t(size / 2);
}

void ThreadedStreamBuffer::CreateSemaphores()
{
    if (m_WriterSemaphore == nullptr)
        m_WriterSemaphore = ZELTO_NEW(Semaphore, m_Label)();
    if (m_ReaderSemaphore == nullptr)
        m_ReaderSemaphore = ZELTO_NEW(Semaphore, m_Label)();
}

void ThreadedStreamBuffer::DestroySemaphores()
{
    ZELTO_DELETE(m_WriterSemaphore, m_Label);
    ZELTO_DELETE(m_ReaderSemaphore, m_Label);
}

// Empties the stream but keeps the allocation and the writer's end, so refilling it up to the old
// capacity allocates nothing. The reader's end of 0 forces the next read to look at the published
// position again.
void ThreadedStreamBuffer::ResetGrowable()
{
    m_Writer.position = 0;
    m_WriterShared.position.store(0, std::memory_order_release);
    m_Reader.position = 0;
    m_Reader.end = 0;
    m_ReaderShared.position.store(0, std::memory_order_release);
}

void ThreadedStreamBuffer::SendReadSignal()
{
    // The exchange claims the flag, so one announcement leads to at most one signal, even when the
    // sleeper is taking its own flag back at the same moment. That is also why kSignalAlways still
    // signals nobody when no one announced a wait.
    if (m_ReaderShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0 && m_WriterSemaphore != nullptr)
        m_WriterSemaphore->Signal(1);
}

void ThreadedStreamBuffer::SendWriteSignal()
{
    if (m_WriterShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0 && m_ReaderSemaphore != nullptr)
        m_ReaderSemaphore->Signal(1);
}

// A reader woken here without new data runs the interrupt callback, finds its range still
// unreadable and goes back to sleep.
void ThreadedStreamBuffer::WakeConsumerThread()
{
    SendWriteSignal();
}

void ThreadedStreamBuffer::Wrap(BufferState& state, DataOffsets& range)
{
    // An item never straddles the end of the ring: it moves to the start.
    state.position = 0;
    // Absolute positions keep growing across laps, with the skipped tail counted as used. In a
    // ring of 64 with position 56, a 16-byte item has the range 56 to 72; the wrap makes
    // bufferStart 64 and the range 0 to 16, so the position published afterwards is 80.
    state.bufferStart += state.size;
    range.end -= range.begin;
    range.begin = 0;
}

// Gives the offset in the writer's current lap up to which the reader has freed space. With a ring
// of 64, a writer whose lap starts at 64 and a reader that published 40, this is 64 + (40 - 64) =
// 40. A reader already in the same lap would give more than 64, hence the clamp. The signed
// difference keeps the result right when the 32-bit positions roll over.
uint32_t ThreadedStreamBuffer::WritableEnd(uint32_t publishedRead) const
{
    int64_t end = int64_t(m_Writer.size) + int64_t(int32_t(publishedRead - m_Writer.bufferStart));
    return uint32_t(std::min<int64_t>(m_Writer.size, std::max<int64_t>(0, end)));
}

// Gives the offset in the reader's current lap up to which bytes are published. With a ring of 64,
// a reader lap starting at 0 and a published 80, the writer is a lap ahead and the result is
// clamped to 64. If the reader has wrapped to 64 while the writer has published only 56, the
// difference is -8 and nothing is readable yet.
uint32_t ThreadedStreamBuffer::ReadableEnd(uint32_t publishedWrite) const
{
    int64_t end = int64_t(int32_t(publishedWrite - m_Reader.bufferStart));
    return uint32_t(std::min<int64_t>(m_Reader.size, std::max<int64_t>(0, end)));
}

// Runs on the reading thread, in the middle of a read that has found no data. The pointer is
// atomic, so another thread can install the callback while the reader waits.
void ThreadedStreamBuffer::CallInterrupt()
{
    if (ConsumerInterruptCallback callback = m_ConsumerInterrupt.load(std::memory_order_acquire))
        callback(*this);
}

// Take a ring of 64. With both sides at 20, a 48-byte item wraps and needs offsets 0 to 48, but
// the reader at 20 frees only 20, and it moves no further without the item. A 32-byte item wraps
// only from an offset above 32, so the reader can always free the 32 bytes it needs. The first
// test catches a range whose end overflowed 32 bits.
bool ThreadedStreamBuffer::RefuseOversizeItem(const DataOffsets& range, uint32_t ringSize) const
{
    // The largest item a ring can always carry is half of it: an item wraps
    // only when it does not fit before the end, and the space it then needs
    // at the start is free only once the reader has passed as many bytes as
    // the item's length in the lap it leaves. At most half the ring, that is
    // guaranteed; a larger item can wait for a reader that is itself waiting
    // for that item. Checked before any wrap: a refused item must leave the
    // positions alone, or the two sides would disagree about where the next
    // item starts.
    if (range.end >= range.begin && range.end - range.begin <= ringSize / 2)
        return false;
    ErrorString("Stream buffer item larger than the buffer");
    return true;
}

uint32_t ThreadedStreamBuffer::StreamingChunkSize(uint32_t chunkSize, uint32_t alignment, uint32_t ringSize) const
{
    if (chunkSize == 0)
        chunkSize = 4096;
    if (m_Mode != kModeThreaded)
        return chunkSize;
    // Whole alignment units that fit the largest single item (half the ring,
    // or less when the max non-stream size was set lower), at least one unit.
    // Both sides see the same ring, so they cut the same chunks.
    uint32_t unit = std::max<uint32_t>(alignment, 4);
    uint32_t largest = ringSize / 2;
    if (m_MaxNonStreamSize > 0)
        largest = std::min(largest, uint32_t(m_MaxNonStreamSize));
    // For a ring of 1024, an alignment of 16 and a requested 4096, the chunk is 512. With the max
    // non-stream size lowered to 100 it is 100 / 16 * 16 = 96.
    uint32_t limit = std::max(unit, largest / unit * unit);
    return std::min(chunkSize, limit);
}

// Called when the range does not fit below the writer's cached end. The returned range may differ
// from the one asked for, and m_Writer.buffer may have changed, so callers must use both afresh.
// It does not advance the writer past the item; the caller does that.
ThreadedStreamBuffer::DataOffsets ThreadedStreamBuffer::HandleOutOfBufferToWriteTo(DataOffsets range)
{
    if (m_Mode == kModeGrowable)
    {
        // Doubling keeps reallocations rare: a 4096-byte buffer that needs to reach 4100 becomes
        // 8192. The reallocation may move the bytes, so pointers handed out by earlier reads and
        // writes do not survive it.
        uint32_t newSize = std::max<uint32_t>({ range.end, 4096u, m_Writer.size * 2 });
        m_OwnedBuffer = static_cast<uint8_t*>(ZELTO_REALLOC_ALIGNED(m_Label, m_OwnedBuffer, newSize, 64));
        uint32_t readEnd = m_Reader.end;
        SetBufferForBothSides(m_OwnedBuffer, newSize);
        m_Reader.end = readEnd;
        return range;
    }
    if (m_Mode == kModeReadOnly || m_Writer.buffer == nullptr)
    {
        // Nothing can be stored here. The caller's write goes to a private
        // scratch area that no reader ever sees, rather than through null.
        ErrorString("Writing to a stream buffer that has no room to write to");
        uint32_t length = range.end - range.begin;
        if (m_OwnedBuffer == nullptr || m_Writer.size < length)
        {
            m_OwnedBuffer = static_cast<uint8_t*>(ZELTO_REALLOC_ALIGNED(m_Label, m_OwnedBuffer, std::max<uint32_t>(length, 64), 64));
            m_Writer.size = std::max<uint32_t>(length, 64);
        }
        m_Writer.buffer = m_OwnedBuffer;
        m_Writer.end = 0;  // every later write comes back here
        return DataOffsets{ 0, length };
    }
    if (RefuseOversizeItem(range, m_Writer.size))
        return DataOffsets{ kNoData, kNoData };
    if (range.end > m_Writer.size)
        Wrap(m_Writer, range);

    // The shared position is loaded here and not on every write, so the fast path stays within the
    // writer's own state until the space last seen as free is used up.
    uint32_t published = m_ReaderShared.position.load(std::memory_order_acquire);
    m_Writer.end = WritableEnd(published);
    if (range.end <= m_Writer.end)
        return range;

    // About to wait for room: publish what is written first. The reader may
    // be waiting for exactly those bytes (a writer that publishes only now
    // and then can fill the ring with unpublished items), and then neither
    // side would ever move. A blocking reader copes with a position in the
    // middle of a command: it waits for the rest.
    m_WriterShared.position.store(m_Writer.bufferStart + m_Writer.position, std::memory_order_release);
    PublishedBeforeLooking();
    if (m_WriterShared.peerWaiting.load(std::memory_order_relaxed))
        SendWriteSignal();

    for (int32_t i = 0; i < m_SpinCount; ++i)
    {
        CpuRelax();
        published = m_ReaderShared.position.load(std::memory_order_acquire);
        m_Writer.end = WritableEnd(published);
        if (range.end <= m_Writer.end)
            return range;
    }

    for (;;)
    {
        // Announce first, then look again. If the position is still the one already found too
        // small, it is right to sleep: a reader that publishes later sees the flag and signals. If
        // it has moved, the flag is taken back, or else the signal that the reader now owes is
        // waited for, so that it does not stay in the semaphore and end a later wait early.
        m_ReaderShared.peerWaiting.store(1, std::memory_order_release);
        PublishedBeforeLooking();
        uint32_t again = m_ReaderShared.position.load(std::memory_order_acquire);
        bool sleep = true;
        if (again != published)
        {
            if (m_ReaderShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0)
                sleep = false;  // took our own flag back: nobody owes us a signal
            // else the reader cleared it and owes one signal: consume it
        }
        if (sleep)
        {
            // A sleeping reader is woken before this side sleeps, since the bytes it waits for may
            // be those just published above.
            if (m_WriterShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0)
                m_ReaderSemaphore->Signal(1);
            if (m_WriterWaitCallback) m_WriterWaitCallback(true);
            m_WriterSemaphore->WaitForSignal();
            if (m_WriterWaitCallback) m_WriterWaitCallback(false);
        }
        // Waking means that the reader moved, not that it freed enough, so the range is tested
        // again and the loop may announce and sleep once more.
        published = m_ReaderShared.position.load(std::memory_order_acquire);
        m_Writer.end = WritableEnd(published);
        if (range.end <= m_Writer.end)
            return range;
    }
}

// Mirrors the writer's handler: refresh the end, spin, then announce and sleep. It does not
// publish the reader's position, so bytes already consumed still count as occupied for the writer
// until ReadReleaseData or ReadStreamingData publishes them.
ThreadedStreamBuffer::DataOffsets ThreadedStreamBuffer::HandleOutOfBufferToReadFrom(DataOffsets range)
{
    if (m_Mode != kModeThreaded && m_Mode != kModeBlockAllocating)
    {
        // Single-thread modes cannot wait for more data: what is there is all.
        uint32_t published = m_WriterShared.position.load(std::memory_order_acquire);
        // Bytes written in growable mode become readable once WriteSubmitData or
        // WriteStreamingData has published them, even though one thread does both.
        m_Reader.end = ReadableEnd(published);
        if (range.end <= m_Reader.end && range.end >= range.begin)
            return range;
        ErrorString("Reading past the end of a stream buffer");
        return DataOffsets{ kNoData, kNoData };
    }
    if (m_Mode == kModeThreaded && RefuseOversizeItem(range, m_Reader.size))
        return DataOffsets{ kNoData, kNoData };
    // The reader has to wrap at the same item as the writer. No marker in the ring says so: both
    // sides reach the decision from the same ring size, item size and alignment, so reads must
    // repeat the sizes and alignments of the writes.
    if (range.end > m_Reader.size)
        Wrap(m_Reader, range);

    uint32_t published = m_WriterShared.position.load(std::memory_order_acquire);
    m_Reader.end = ReadableEnd(published);
    if (range.end <= m_Reader.end)
        return range;

    for (int32_t i = 0; i < m_SpinCount; ++i)
    {
        CallInterrupt();
        // A callback result with the lowest bit set restarts the spin count and skips the pause,
        // so the reader stays awake as long as polling keeps finding work. With a spin count of 0
        // the callback is not called at all.
        if (m_ReaderPollCallback && (m_ReaderPollCallback() & 1))
            i = 0;
        else
            CpuRelax();
        published = m_WriterShared.position.load(std::memory_order_acquire);
        m_Reader.end = ReadableEnd(published);
        if (range.end <= m_Reader.end)
            return range;
    }

    for (;;)
    {
        // The same announce, fence and look-again steps as in the writer's handler, with the roles
        // swapped.
        m_WriterShared.peerWaiting.store(1, std::memory_order_release);
        PublishedBeforeLooking();
        uint32_t again = m_WriterShared.position.load(std::memory_order_acquire);
        bool sleep = true;
        if (again != published)
        {
            if (m_WriterShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0)
                sleep = false;
        }
        if (sleep)
        {
            if (m_ReaderShared.peerWaiting.exchange(0, std::memory_order_acq_rel) != 0)
                m_WriterSemaphore->Signal(1);
            if (m_ReaderWaitCallback) m_ReaderWaitCallback(true);
            CallInterrupt();
            m_ReaderSemaphore->WaitForSignal();
            // Called again after the wait, because the wake may have come from WakeConsumerThread
            // with a callback to run and no data.
            CallInterrupt();
            if (m_ReaderWaitCallback) m_ReaderWaitCallback(false);
        }
        published = m_WriterShared.position.load(std::memory_order_acquire);
        m_Reader.end = ReadableEnd(published);
        if (range.end <= m_Reader.end)
            return range;
    }
}

// The stream holds a 4-byte size and then the chunks, each padded to the alignment. With the
// default 4096 and no smaller limit, 10000 bytes go as 4096, 4096 and 1808. The reader must pass
// the same alignment and chunk size to find the same boundaries, and the alignment must be a power
// of two for the mask below. A null data pointer still reserves and publishes the chunks but
// leaves their bytes unset.
void ThreadedStreamBuffer::WriteStreamingData(const void* data, uint32_t size, SignalMode signalMode, uint32_t alignment, uint32_t chunkSize)
{
    chunkSize = StreamingChunkSize(chunkSize, alignment, m_Writer.size);
    uint32_t a = std::max<uint32_t>(alignment, 4);
    void* sizeWord = GetWriteDataPointer(4, 4);
    if (sizeWord == nullptr)
        return;
    std::memcpy(sizeWord, &size, 4);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < size)
    {
        uint32_t chunk = std::min(chunkSize, size - done);
        uint32_t begin = m_Writer.position;
        if (alignment > 4)
            begin = (begin + alignment - 1) & ~(alignment - 1);
        // The padded length is reserved while only chunk bytes are copied: 10 bytes at alignment 4
        // take 12.
        uint32_t end = begin + ((chunk + a - 1) / a) * a;
        if (end > m_Writer.end)
        {
            DataOffsets r = HandleOutOfBufferToWriteTo(DataOffsets{ begin, end });
            if (r.begin == kNoData)
                break;  // refused and logged; what was sent so far is published below
            begin = r.begin;
            end = r.end;
        }
        if (src != nullptr)
            std::memcpy(m_Writer.buffer + begin, src + done, chunk);
        m_Writer.position = end;
        done += chunk;
        // Publishing after each chunk lets the reader drain the ring during the transfer; without
        // it, data larger than the ring could not pass through.
        m_WriterShared.position.store(m_Writer.bufferStart + m_Writer.position, std::memory_order_release);
        PublishedBeforeLooking();
        if (m_WriterShared.peerWaiting.load(std::memory_order_relaxed))
            SendWriteSignal();
    }
    // Covers the cases in which the loop published nothing, such as a size of 0, where the size
    // word alone has to reach the reader.
    m_WriterShared.position.store(m_Writer.bufferStart + m_Writer.position, std::memory_order_release);
    PublishedBeforeLooking();
    if (signalMode == kSignalAlways || m_WriterShared.peerWaiting.load(std::memory_order_relaxed))
        SendWriteSignal();
}

// Follows the chunk layout of WriteStreamingData. When fewer bytes were written than the caller
// asked for, the rest of the destination is left untouched.
void ThreadedStreamBuffer::ReadStreamingData(void* data, uint32_t size, SignalMode signalMode, uint32_t alignment, uint32_t chunkSize)
{
    chunkSize = StreamingChunkSize(chunkSize, alignment, m_Reader.size);
    uint32_t a = std::max<uint32_t>(alignment, 4);
    const void* sizeWord = GetReadDataPointer(4, 4);
    if (sizeWord == nullptr)
        return;
    uint32_t written;
    std::memcpy(&written, sizeWord, 4);
    // The reader trusts its own size for the copy, never more than was written.
    uint32_t total = std::min(written, size);
    uint8_t* dst = static_cast<uint8_t*>(data);
    uint32_t done = 0;
    // The loop runs over the written size, not the caller's, so that the next read starts at the
    // next item. With 10000 written and 6000 wanted, the chunks copy 4096, then 1904, then
    // nothing, yet all three are consumed.
    while (done < written)
    {
        uint32_t chunk = std::min(chunkSize, written - done);
        uint32_t begin = m_Reader.position;
        if (alignment > 4)
            begin = (begin + alignment - 1) & ~(alignment - 1);
        uint32_t end = begin + ((chunk + a - 1) / a) * a;
        if (end > m_Reader.end)
        {
            DataOffsets r = HandleOutOfBufferToReadFrom(DataOffsets{ begin, end });
            if (r.begin == kNoData)
                return;
            begin = r.begin;
            end = r.end;
        }
        if (dst != nullptr && done < total)
            std::memcpy(dst + done, m_Reader.buffer + begin, std::min(chunk, total - done));
        m_Reader.position = end;
        done += chunk;
        // Each chunk is released at once, because the writer may be waiting for this room to send
        // the next one.
        m_ReaderShared.position.store(m_Reader.bufferStart + m_Reader.position, std::memory_order_release);
        PublishedBeforeLooking();
        if (m_ReaderShared.peerWaiting.load(std::memory_order_relaxed))
            SendReadSignal();
    }
    m_ReaderShared.position.store(m_Reader.bufferStart + m_Reader.position, std::memory_order_release);
    PublishedBeforeLooking();
    if (signalMode == kSignalAlways || m_ReaderShared.peerWaiting.load(std::memory_order_relaxed))
        SendReadSignal();
}

// ---------------------------------------------------------------------------

ThreadedBlockAllocatingBuffer::ThreadedBlockAllocatingBuffer()
    : ThreadedStreamBuffer(kMemUtility), m_Blocks(kMemUtility)
{
    // m_ReadOnly starts at 1, so a write before CreateBlockAllocating runs into the read-only
    // error.
    m_Mode = kModeBlockAllocating;
}

ThreadedBlockAllocatingBuffer::~ThreadedBlockAllocatingBuffer()
{
    ReleaseBlocks();
}

void ThreadedBlockAllocatingBuffer::CreateBlockAllocating(uint32_t minimumBlockSize, AllocateBlockCallback allocate, ReleaseBlockCallback release)
{
    m_Mode = kModeBlockAllocating;
    // The base class's reader semaphore is needed here too: a reader that already has a block but
    // not yet its bytes sleeps on it.
    CreateSemaphores();
    m_Allocate = allocate;
    m_Release = release;
    ResetBlockAllocating();
    m_MinimumBlockSize = minimumBlockSize < 16 ? 16 : minimumBlockSize;
    m_MaxNonStreamSize = int32_t(m_MinimumBlockSize / 2);
    m_ReadOnly = 0;
}

// Neither side may be active, since the blocks go away under both. Signals left in
// m_BlockSemaphore are harmless to the reader's loop: it finds both counters at 0 and waits again.
void ThreadedBlockAllocatingBuffer::ResetBlockAllocating()
{
    ReleaseBlocks();
    ResetStates();
    m_NextReadBlock = 0;
    m_BlocksAvailable.store(0);
    m_PendingWakes.store(0);
}

void ThreadedBlockAllocatingBuffer::SetReadOnly(bool readOnly)
{
    if (readOnly)
        m_Writer.position = m_Writer.end;
    m_ReadOnly = readOnly ? 1 : 0;
}

// The release callback runs with m_BlockLock held. The reader and writer states still point into
// the blocks afterwards; ResetBlockAllocating clears them with ResetStates.
void ThreadedBlockAllocatingBuffer::ReleaseBlocks()
{
    SimpleLock::AutoLock lock(m_BlockLock);
    for (const Block& b : m_Blocks)
        if (m_Release)
            m_Release(b.data, b.size);
    m_Blocks.clear();
}

void ThreadedBlockAllocatingBuffer::WakeConsumerThread()
{
    // The count goes up before the signal, so that the woken reader can tell a wake from a new
    // block.
    m_PendingWakes.fetch_add(1, std::memory_order_acq_rel);
    m_BlockSemaphore.Signal(1);
}

ThreadedStreamBuffer::DataOffsets ThreadedBlockAllocatingBuffer::HandleOutOfBufferToWriteTo(DataOffsets range)
{
    if (m_ReadOnly)
        DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0, "%s", "Not allowed to write to a readonly ThreadedBlockAllocatingBuffer");
    uint32_t length = range.end - range.begin;
    // An item larger than the minimum gets a block of its own exact length, so this mode has no
    // need to refuse large items.
    uint32_t size = std::max(m_MinimumBlockSize, length);
    void* block = m_Allocate ? m_Allocate(size) : nullptr;
    if (block == nullptr)
    {
        block = ZELTO_MALLOC_ALIGNED(kMemUtility, size, 64);
        ErrorString("Block allocation callback gave no block");
    }
    {
        SimpleLock::AutoLock lock(m_BlockLock);
        m_Blocks.push_back(Block{ block, size });
    }
    // The block must be in the list before it is counted, and counted before the signal, or a
    // woken reader could look for a block that is not there yet.
    m_BlocksAvailable.fetch_add(1, std::memory_order_release);
    m_BlockSemaphore.Signal(1);
    // Adds the whole size of the block being left, including its unused tail. The reader does the
    // same when it moves on, which keeps the absolute positions of the two sides comparable.
    // Before the first block the size is 0, so the stream starts at 0.
    m_Writer.bufferStart += m_Writer.size;
    m_Writer.buffer = static_cast<uint8_t*>(block);
    m_Writer.size = size;
    m_Writer.end = size;
    m_Writer.position = 0;
    return DataOffsets{ 0, length };
}

ThreadedStreamBuffer::DataOffsets ThreadedBlockAllocatingBuffer::HandleOutOfBufferToReadFrom(DataOffsets range)
{
    // The item lies within the current block and is merely unpublished, so the base class waits
    // for it. Otherwise the writer has moved to a new block for this item, and the reader follows.
    if (m_Reader.buffer != nullptr && range.end <= m_Reader.size)
        return ThreadedStreamBuffer::HandleOutOfBufferToReadFrom(range);

    for (;;)
    {
        m_BlockSemaphore.WaitForSignal();
        // One semaphore announces both wakes and blocks, and the counters tell them apart. A wake
        // runs the callback and goes back to waiting, as it brings no block.
        int32_t wakes = m_PendingWakes.load(std::memory_order_acquire);
        if (wakes > 0 && m_PendingWakes.compare_exchange_strong(wakes, wakes - 1, std::memory_order_acq_rel))
        {
            CallInterrupt();
            continue;
        }
        int32_t available = m_BlocksAvailable.load(std::memory_order_acquire);
        if (available > 0 && m_BlocksAvailable.compare_exchange_strong(available, available - 1, std::memory_order_acq_rel))
            break;
    }
    Block next;
    {
        // The lock is needed because the writer's push_back may move the array while the entry is
        // being copied. Blocks already read stay in the list, so the index keeps its meaning until
        // ReleaseBlocks.
        SimpleLock::AutoLock lock(m_BlockLock);
        next = m_Blocks[size_t(m_NextReadBlock++)];
    }
    m_Reader.bufferStart += m_Reader.size;
    m_Reader.buffer = static_cast<uint8_t*>(next.data);
    m_Reader.size = next.size;
    m_Reader.position = 0;
    // A block is announced before its bytes are published, so nothing counts as readable yet and
    // the base class waits for the item.
    m_Reader.end = 0;
    return ThreadedStreamBuffer::HandleOutOfBufferToReadFrom(DataOffsets{ 0, range.end - range.begin });
}

// ---------------------------------------------------------------------------

MultiWriterSingleReaderAtomicCircularBuffer::MultiWriterSingleReaderAtomicCircularBuffer(uint32_t size)
{
    // Rounds up to a power of two between 16 and 2^30, so that offsets can be wrapped with a mask:
    // 100 becomes 128.
    uint32_t s = 16;
    while (s < size && s < (1u << 30))
        s <<= 1;
    m_Size = int32_t(s);
    m_Start = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemThread, s, 16));
    m_End = m_Start + s;
}

MultiWriterSingleReaderAtomicCircularBuffer::~MultiWriterSingleReaderAtomicCircularBuffer()
{
    ZELTO_FREE(kMemThread, m_Start);
}

uint32_t MultiWriterSingleReaderAtomicCircularBuffer::OffsetOf(const AtomicCircularBufferHandle* handle) const
{
    return uint32_t(reinterpret_cast<const uint8_t*>(handle) - m_Start);
}

// Copies in two parts when the bytes run past the end. In a ring of 16, 8 bytes at offset 12 go to
// 12..15 and then 0..3. The length must not exceed the ring.
void MultiWriterSingleReaderAtomicCircularBuffer::CopyIn(uint32_t offset, const void* data, uint32_t length)
{
    uint32_t mask = uint32_t(m_Size) - 1;
    offset &= mask;
    uint32_t first = std::min(length, uint32_t(m_Size) - offset);
    std::memcpy(m_Start + offset, data, first);
    if (length > first)
        std::memcpy(m_Start, static_cast<const uint8_t*>(data) + first, length - first);
}

void MultiWriterSingleReaderAtomicCircularBuffer::CopyOut(uint32_t offset, void* data, uint32_t length) const
{
    uint32_t mask = uint32_t(m_Size) - 1;
    offset &= mask;
    uint32_t first = std::min(length, uint32_t(m_Size) - offset);
    std::memcpy(data, m_Start + offset, first);
    if (length > first)
        std::memcpy(static_cast<uint8_t*>(data) + first, m_Start, length - first);
}

// Does not wait: null means that there is no room now, or that the record can never fit. Equal
// positions mean an empty ring, so a reservation may not catch up with the reader. In a ring of 16
// with the reader at 4 and r at 8, a length of 4 needs 8 bytes and ends at 0, which is accepted; a
// length of 8 needs 12 and ends at 4, which is refused.
AtomicCircularBufferHandle* MultiWriterSingleReaderAtomicCircularBuffer::ReserveSpaceForData(int32_t length)
{
    if (length < 0 || length > m_Size)
        return nullptr;
    const uint32_t mask = uint32_t(m_Size) - 1;
    const uint32_t need = 4 + ((uint32_t(length) + 3) & ~3u);
    for (;;)
    {
        uint32_t r = m_ReservedPosition.load(std::memory_order_acquire);
        uint32_t p = m_ReadPosition.load(std::memory_order_acquire);
        if (p - r == 1 || (p == 0 && r == mask))
            return nullptr;
        if (p > r && r + need >= p)
            return nullptr;
        uint32_t next = r + need;
        if ((next & mask) != next && (next & mask) >= p && p <= r)
            return nullptr;
        if (need >= uint32_t(m_Size))
            return nullptr;
        // Fails when another writer reserved first, and the checks are repeated with fresh
        // positions. The winner owns the space and can set the length without further locking.
        // Positions are multiples of 4, so the length word never straddles the end, although the
        // payload may.
        if (m_ReservedPosition.compare_exchange_weak(r, next & mask, std::memory_order_seq_cst))
        {
            AtomicCircularBufferHandle* handle = reinterpret_cast<AtomicCircularBufferHandle*>(m_Start + r);
            handle->length = length;
            return handle;
        }
    }
}

// A record can be filled in several pieces before it is committed. A piece that reaches outside
// the reserved length is ignored without an error.
void MultiWriterSingleReaderAtomicCircularBuffer::CopyDataToBuffer(AtomicCircularBufferHandle* handle, const void* data, int32_t offset, int32_t length)
{
    if (handle == nullptr || data == nullptr || length <= 0 || offset < 0 || offset + length > handle->length)
        return;
    CopyIn(OffsetOf(handle) + 4 + uint32_t(offset), data, uint32_t(length));
}

// Must be called for every reserved handle, even when there is nothing left to copy. If record A
// covers 0 to 12 and B starts at 12, B's commit loops until A's has moved the position to 12.
void MultiWriterSingleReaderAtomicCircularBuffer::CopyDataAndMakeAvailableForRead(AtomicCircularBufferHandle* handle, const void* data, int32_t offset, int32_t length)
{
    if (handle == nullptr)
        return;
    if (data != nullptr && length >= 1)
        CopyDataToBuffer(handle, data, offset, length);
    const uint32_t mask = uint32_t(m_Size) - 1;
    uint32_t position = OffsetOf(handle);
    uint32_t need = 4 + ((uint32_t(handle->length) + 3) & ~3u);
    // Earlier reservations commit first.
    for (;;)
    {
        // Set again on each pass, because a failed exchange overwrites it with the current
        // position.
        uint32_t expected = position;
        if (m_CommittedPosition.compare_exchange_weak(expected, (position + need) & mask, std::memory_order_seq_cst))
            return;
        ThreadHelper::SleepInSeconds(1e-06);
    }
}

bool MultiWriterSingleReaderAtomicCircularBuffer::ReadNextPayload(void* destination, uint32_t capacity, uint32_t* payloadLength)
{
    const uint32_t mask = uint32_t(m_Size) - 1;
    uint32_t read = m_ReadPosition.load(std::memory_order_relaxed);
    // The acquire load pairs with the writer's commit, so the length and payload are visible once
    // the position has moved.
    if (read == m_CommittedPosition.load(std::memory_order_acquire))
        return false;
    int32_t length;
    CopyOut(read, &length, 4);
    uint32_t padded = (uint32_t(length) + 3) & ~3u;
    // The padded size has to fit: a 5-byte payload needs a capacity of 8, since the padding is
    // copied too.
    bool fits = destination != nullptr && padded <= capacity;
    if (fits)
        CopyOut(read + 4, destination, padded);
    else
        ErrorString("ReadNextPayload: destination too small, record dropped");
    if (payloadLength)
        *payloadLength = uint32_t(length);
    // Stored after the copy, as writers may reuse the space from here on.
    m_ReadPosition.store((read + 4 + padded) & mask, std::memory_order_release);
    return fits;
}

// A record that is reserved but not yet committed still counts as empty.
bool MultiWriterSingleReaderAtomicCircularBuffer::IsEmpty() const
{
    return m_ReadPosition.load(std::memory_order_acquire) == m_CommittedPosition.load(std::memory_order_acquire);
}
