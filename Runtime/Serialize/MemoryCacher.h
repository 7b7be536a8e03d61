#pragma once
// Block caches over memory: the reader lends blocks of a caller-owned buffer,
// the writer grows its own buffer as blocks are asked for.
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Utilities/dynamic_array.h"

class MemoryCacheReader : public CacheReaderBase
{
public:
    // `blockSize` 0 makes the whole buffer one block. The buffer must outlive
    // the reader.
    MemoryCacheReader(const void* data, uint64_t size, uint64_t blockSize = 0);

    bool DirectRead(void* destination, uint64_t position, uint64_t size) override;
    bool LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override {}
    uint64_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return core::string("memory", kMemString); }
    uint64_t GetFileLength() const override { return m_Size; }
    uint8_t* GetAddressOfMemory() override { return const_cast<uint8_t*>(m_Data); }

private:
    const uint8_t* m_Data;
    uint64_t m_Size;
    uint64_t m_BlockSize;
};

class MemoryCacheWriter : public CacheWriterBase
{
public:
    MemoryCacheWriter(MemLabelId label, uint64_t blockSize);
    // Writes into the caller's array, which must outlive the writer; its
    // contents are replaced by what is written.
    explicit MemoryCacheWriter(dynamic_array<uint8_t>& target, uint64_t blockSize = 256);
    MemoryCacheWriter(const MemoryCacheWriter&) = delete;
    MemoryCacheWriter& operator=(const MemoryCacheWriter&) = delete;

    bool CompleteWriting(uint64_t totalSize) override;
    void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t) override {}
    void PreallocateForWrite(int32_t block, uint8_t** start, uint8_t** end, uint64_t size) override;
    uint64_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return core::string("memory", kMemString); }
    uint8_t* GetAddressOfMemory() override { return m_Buffer->data(); }

    // After `CompleteWriting`: exactly the bytes written.
    const dynamic_array<uint8_t>& GetBuffer() const { return *m_Buffer; }

private:
    void Grow(uint64_t size);

    dynamic_array<uint8_t> m_Own;
    dynamic_array<uint8_t>* m_Buffer;  // m_Own or the caller's array
    uint64_t m_BlockSize;
};
