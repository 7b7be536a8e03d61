#pragma once
// Byte stores behind in-memory files: reference-counted, each with its own
// lock.
//
// Ownership: a new data has one reference, held by whoever made it. Holders
// add references with `Retain` and give them back with `Release`; the holder
// that drops the last one destroys the data and frees it under its label.
// Every data operation takes the data's own (recursive) mutex, so several
// files over one data may be used from several threads. `Lock` keeps that
// mutex until `Unlock`: a caller that locked the data keeps other threads'
// reads and writes out meanwhile.
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class MemoryFileData
{
public:
    explicit MemoryFileData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    virtual ~MemoryFileData() = default;
    MemoryFileData(const MemoryFileData&) = delete;
    MemoryFileData& operator=(const MemoryFileData&) = delete;

    // True with the lock held; `*data` is the whole content contiguous, or
    // null when the data is empty. Give the pointer back with `Unlock`.
    virtual bool Lock(void** data) = 0;
    virtual void Unlock(void* data) = 0;
    // Bytes copied: none at or past the size, else at most up to the size.
    virtual uint64_t Read(uint64_t position, uint64_t size, void* destination) = 0;
    virtual uint64_t Write(uint64_t position, uint64_t size, const void* source) = 0;
    // A length above the size reads as zeros up to it.
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    // A new data (one reference, file label) with the same bytes.
    virtual MemoryFileData* Clone() = 0;

    MemLabelId GetMemoryLabel() const { return m_Label; }
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the data.
    void Release();
    uint32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

private:
    MemLabelId m_Label;
    std::atomic<uint32_t> m_RefCount;
};

// One contiguous buffer. It may wrap a caller's bytes without copying: such a
// buffer is never grown by a write (writes stop at its end) and is freed with
// the data only when ownership was taken.
class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    // With bytes and a length: wraps them (size = capacity = length); with
    // `takeOwnership` they must come from `label` and are freed with the data.
    // Otherwise: an empty owned buffer with room for `length` bytes.
    SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t length, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;

    bool Lock(void** data) override;
    void Unlock(void* data) override;
    uint64_t Read(uint64_t position, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t position, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

    uint64_t Capacity();

private:
    // Moves the content to an owned buffer of `capacity` bytes, zero-filled
    // past the size.
    void Reallocate(uint64_t capacity);

    MemLabelId m_AllocLabel;
    uint8_t* m_Bytes;
    uint64_t m_Size;
    uint64_t m_Capacity;
    bool m_Owned;
    Mutex m_Mutex;
};

// A table of fixed-size blocks allocated on first write; a block never
// written reads as zeros, so sparse and growing files cost no copying.
class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    static constexpr uint64_t kDefaultBlockSize = 8192;

    MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize = kDefaultBlockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Lock(void** data) override;
    void Unlock(void* data) override;
    uint64_t Read(uint64_t position, uint64_t size, void* destination) override;
    uint64_t Write(uint64_t position, uint64_t size, const void* source) override;
    // Shrinking drops the blocks past the new end and clears the tail of the
    // last kept block, so growing again reads zeros, never old bytes.
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

    uint64_t GetBlockSize() const { return m_BlockSize; }
    // For tests of the sparse layout: pointers in the table and those allocated.
    size_t GetBlockTableSize();
    size_t GetAllocatedBlockCount();

private:
    void FreeBlocksFrom(size_t first);

    MemLabelId m_AllocLabel;
    uint64_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Size;
    Mutex m_Mutex;
};
