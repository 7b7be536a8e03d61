#pragma once
// A byte stream with one writer and one reader. Threaded mode is a ring
// shared by two threads: each side spins a while and then sleeps when it has
// nothing to read or no room to write, and wakes the other only when that
// side announced that it sleeps. The same class is also a growable
// single-thread buffer, a read-only view of existing bytes, and (derived) a
// stream whose writer chains new blocks instead of waiting.
//
// Every item starts on a 4-byte boundary and takes a multiple of 4 bytes;
// positions are 32-bit byte counts.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/SimpleLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ThreadedStreamBuffer
{
public:
    enum Mode : uint32_t
    {
        kModeThreaded = 0,
        kModeReadOnly = 1,
        kModeGrowable = 2,
        kModeBlockAllocating = 3,
    };

    enum SignalMode : uint32_t
    {
        kSignalIfWaiting = 0,
        kSignalAlways = 1,  // exchange the peer's waiting flag unconditionally at the end
    };

    struct DataOffsets
    {
        uint32_t begin;
        uint32_t end;
    };

    typedef void (*WaitCallback)(bool waiting);
    typedef int (*PollCallback)();
    typedef void (*ConsumerInterruptCallback)(ThreadedStreamBuffer& buffer);

    static constexpr int32_t kDefaultSpinCount = 10000;

    explicit ThreadedStreamBuffer(MemLabelId label = kMemUtility);
    ThreadedStreamBuffer(Mode mode, size_t size, MemLabelId label = kMemUtility);
    // A read-only view of bytes that stay valid for the view's life.
    ThreadedStreamBuffer(const void* data, size_t size);
    virtual ~ThreadedStreamBuffer();
    ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
    ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

    void Create(Mode mode, size_t size);
    void SetupMaxNonStreamSize(size_t size);
    void CreateSemaphores();
    void DestroySemaphores();
    void ResetGrowable();

    Mode GetMode() const { return m_Mode; }
    size_t GetCurrentSize() const { return m_Mode == kModeGrowable ? m_Writer.position : m_Writer.size; }
    const void* GetBuffer() const { return m_Reader.buffer; }
    // Bytes the writer's buffer holds (a ring's size; a growable buffer's
    // current allocation).
    size_t GetBufferCapacity() const { return m_Writer.size; }
    int32_t GetMaxNonStreamSize() const { return m_MaxNonStreamSize; }
    void SetSpinCount(int32_t count) { m_SpinCount = count; }

    void SetReaderWaitCallback(WaitCallback callback) { m_ReaderWaitCallback = callback; }
    void SetReaderPollCallback(PollCallback callback) { m_ReaderPollCallback = callback; }
    void SetWriterWaitCallback(WaitCallback callback) { m_WriterWaitCallback = callback; }
    void SetConsumerInterruptCallback(ConsumerInterruptCallback callback) { m_ConsumerInterrupt.store(callback, std::memory_order_release); }

    // ---- writer side ------------------------------------------------------
    // Reserves room for an item and returns where to write it. Null (with an
    // error logged) for an item a threaded ring cannot carry: one larger than
    // the max non-stream size, half the ring (a larger one could run past the
    // ring or wait for room forever; stream it with WriteStreamingData).
    // Nothing is reserved then, so the stream stays as it was.
    void* GetWriteDataPointer(uint32_t size, uint32_t alignment = 4)
    {
        uint32_t begin = m_Writer.position;
        if (alignment > 4)
            begin = (begin + alignment - 1) & ~(alignment - 1);
        uint32_t end = begin + ((size + 3) & ~3u);
        if (end > m_Writer.end || end < begin)
        {
            DataOffsets r = HandleOutOfBufferToWriteTo(DataOffsets{ begin, end });
            if (r.begin == kNoData)
                return nullptr;
            begin = r.begin;
            end = r.end;
        }
        m_Writer.position = end;
        return m_Writer.buffer + begin;
    }

    // Returns false when the item was refused (see GetWriteDataPointer).
    template<class T>
    bool WriteValueType(const T& value, uint32_t alignment = alignof(T))
    {
        void* p = GetWriteDataPointer(sizeof(T), alignment);
        if (p == nullptr)
            return false;
        std::memcpy(p, &value, sizeof(T));
        return true;
    }

    template<class T>
    T* GetWritePointer(uint32_t count = 1)
    {
        return static_cast<T*>(GetWriteDataPointer(uint32_t(sizeof(T) * count), alignof(T)));
    }

    // Publishes what was written so far and wakes a sleeping reader.
    void WriteSubmitData()
    {
        m_WriterShared.position.store(m_Writer.bufferStart + m_Writer.position, std::memory_order_release);
        PublishedBeforeLooking();
        if (m_WriterShared.peerWaiting.load(std::memory_order_relaxed))
            SendWriteSignal();
    }

    // ---- reader side ------------------------------------------------------
    // The next item's bytes; null when a non-threaded stream has none, or
    // (with an error logged) when the item is larger than a threaded ring's
    // max non-stream size and so could never have been written.
    const void* GetReadDataPointer(uint32_t size, uint32_t alignment = 4)
    {
        uint32_t begin = m_Reader.position;
        if (alignment > 4)
            begin = (begin + alignment - 1) & ~(alignment - 1);
        uint32_t end = begin + ((size + 3) & ~3u);
        if (end > m_Reader.end || end < begin)
        {
            DataOffsets r = HandleOutOfBufferToReadFrom(DataOffsets{ begin, end });
            if (r.begin == kNoData)
                return nullptr;
            begin = r.begin;
            end = r.end;
        }
        m_Reader.position = end;
        return m_Reader.buffer + begin;
    }

    template<class T>
    T ReadValueType(uint32_t alignment = alignof(T))
    {
        T value{};
        if (const void* p = GetReadDataPointer(sizeof(T), alignment))
            std::memcpy(&value, p, sizeof(T));
        return value;
    }

    // Publishes what was consumed and wakes a sleeping writer.
    void ReadReleaseData()
    {
        m_ReaderShared.position.store(m_Reader.bufferStart + m_Reader.position, std::memory_order_release);
        PublishedBeforeLooking();
        if (m_ReaderShared.peerWaiting.load(std::memory_order_relaxed))
            SendReadSignal();
    }

    // Data larger than the largest single item, copied in chunks so that
    // both sides can work at the same time. On a threaded ring a chunk is
    // never larger than the largest single item, whatever chunkSize asks, so
    // that a small ring still streams; both sides cut the same chunks.
    void WriteStreamingData(const void* data, uint32_t size, SignalMode signalMode = kSignalIfWaiting, uint32_t alignment = 4, uint32_t chunkSize = 4096);
    void ReadStreamingData(void* data, uint32_t size, SignalMode signalMode = kSignalIfWaiting, uint32_t alignment = 4, uint32_t chunkSize = 4096);

    void SendReadSignal();
    void SendWriteSignal();
    virtual void WakeConsumerThread();

protected:
    static constexpr uint32_t kNoData = 0xFFFFFFFFu;

    virtual DataOffsets HandleOutOfBufferToReadFrom(DataOffsets range);
    virtual DataOffsets HandleOutOfBufferToWriteTo(DataOffsets range);

    struct alignas(64) SharedState
    {
        std::atomic<uint32_t> position{0};     // absolute, published by its owner
        std::atomic<uint32_t> peerWaiting{0};  // set by the other side before it sleeps
    };

    struct alignas(64) BufferState
    {
        uint8_t* buffer = nullptr;
        uint32_t position = 0;
        uint32_t end = 0;          // readable or writable end
        uint32_t size = 0;
        uint32_t bufferStart = 0;  // absolute position of the buffer's first byte
    };

    // Each side stores (its position, or that it is about to sleep) and then
    // loads the other side's word. A later load may pass an earlier store to
    // another address on every common CPU (a store buffer), so without a
    // full fence between them both sides can read the old values: the
    // sleeper announced itself, the publisher did not see it, and its
    // announcement did not see the new position, so nobody wakes it.
    static void PublishedBeforeLooking() { std::atomic_thread_fence(std::memory_order_seq_cst); }

    void ResetStates();
    void SetBufferForBothSides(uint8_t* buffer, uint32_t size);
    void Wrap(BufferState& state, DataOffsets& range);
    uint32_t WritableEnd(uint32_t publishedRead) const;
    uint32_t ReadableEnd(uint32_t publishedWrite) const;
    void CallInterrupt();
    bool RefuseOversizeItem(const DataOffsets& range, uint32_t ringSize) const;
    uint32_t StreamingChunkSize(uint32_t chunkSize, uint32_t alignment, uint32_t ringSize) const;

    Mode m_Mode = kModeReadOnly;
    int32_t m_MaxNonStreamSize = 0;
    uint8_t* m_OwnedBuffer = nullptr;
    MemLabelId m_Label;
    Semaphore* m_WriterSemaphore = nullptr;  // wakes the writer: space available
    Semaphore* m_ReaderSemaphore = nullptr;  // wakes the reader: data available
    int32_t m_SpinCount = kDefaultSpinCount;

    // Reader's published state; its flag says the writer sleeps.
    SharedState m_ReaderShared;
    // Writer's published state; its flag says the reader sleeps.
    SharedState m_WriterShared;
    BufferState m_Reader;
    WaitCallback m_ReaderWaitCallback = nullptr;
    PollCallback m_ReaderPollCallback = nullptr;
    BufferState m_Writer;
    WaitCallback m_WriterWaitCallback = nullptr;
    std::atomic<ConsumerInterruptCallback> m_ConsumerInterrupt{nullptr};
};

// A stream whose writer never waits: when a block is full it allocates a new
// one through a callback and chains it; the reader follows block by block.
class ThreadedBlockAllocatingBuffer : public ThreadedStreamBuffer
{
public:
    typedef void* (*AllocateBlockCallback)(uint32_t size);
    typedef void (*ReleaseBlockCallback)(void* block, uint32_t size);

    ThreadedBlockAllocatingBuffer();
    ~ThreadedBlockAllocatingBuffer() override;

    void CreateBlockAllocating(uint32_t minimumBlockSize, AllocateBlockCallback allocate, ReleaseBlockCallback release);
    void ResetBlockAllocating();
    void SetReadOnly(bool readOnly);
    void ReleaseBlocks();
    size_t GetBlockCount() const { return m_Blocks.size(); }

    void WakeConsumerThread() override;

protected:
    DataOffsets HandleOutOfBufferToReadFrom(DataOffsets range) override;
    DataOffsets HandleOutOfBufferToWriteTo(DataOffsets range) override;

private:
    struct Block
    {
        void* data;
        uint32_t size;
    };

    Semaphore m_BlockSemaphore;
    SimpleLock m_BlockLock;
    dynamic_array<Block> m_Blocks;
    int32_t m_NextReadBlock = 0;
    uint32_t m_MinimumBlockSize = 0;
    uint32_t m_ReadOnly = 1;
    AllocateBlockCallback m_Allocate = nullptr;
    ReleaseBlockCallback m_Release = nullptr;
    std::atomic<int32_t> m_PendingWakes{0};
    std::atomic<int32_t> m_BlocksAvailable{0};
};

// A small ring of length-prefixed records for several writers and one reader.
struct AtomicCircularBufferHandle
{
    int32_t length;
};

class MultiWriterSingleReaderAtomicCircularBuffer
{
public:
    // size must be a power of two (it is rounded up to one).
    explicit MultiWriterSingleReaderAtomicCircularBuffer(uint32_t size);
    ~MultiWriterSingleReaderAtomicCircularBuffer();
    MultiWriterSingleReaderAtomicCircularBuffer(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;
    MultiWriterSingleReaderAtomicCircularBuffer& operator=(const MultiWriterSingleReaderAtomicCircularBuffer&) = delete;

    // Null when the record does not fit.
    AtomicCircularBufferHandle* ReserveSpaceForData(int32_t length);
    void CopyDataToBuffer(AtomicCircularBufferHandle* handle, const void* data, int32_t offset, int32_t length);
    void CopyDataAndMakeAvailableForRead(AtomicCircularBufferHandle* handle, const void* data, int32_t offset, int32_t length);
    // Copies the next committed payload (its length rounded up to 4) and
    // consumes it. A destination too small for it gets nothing: the record is
    // dropped with an error, so one oversized record cannot stall the queue.
    bool ReadNextPayload(void* destination, uint32_t capacity, uint32_t* payloadLength = nullptr);
    bool IsEmpty() const;

private:
    uint32_t OffsetOf(const AtomicCircularBufferHandle* handle) const;
    void CopyIn(uint32_t offset, const void* data, uint32_t length);
    void CopyOut(uint32_t offset, void* data, uint32_t length) const;

    uint8_t* m_Start;
    uint8_t* m_End;
    int32_t m_Size;
    std::atomic<uint32_t> m_ReadPosition{0};
    std::atomic<uint32_t> m_CommittedPosition{0};
    std::atomic<uint32_t> m_ReservedPosition{0};
};
