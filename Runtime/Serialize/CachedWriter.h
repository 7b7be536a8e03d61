#pragma once
// Writes serialized data through a block cache: a field that fits strictly
// before the block end is one copy; anything else goes block by block
// through the cache. A writer belongs to one thread and holds one block of
// its cache from `InitWrite` to `CompleteWriting`.
#include "Runtime/Serialize/CacheReaderBase.h"

#include <cstring>

class CachedWriter
{
public:
    CachedWriter() : m_Current(nullptr), m_BlockStart(nullptr), m_BlockEnd(nullptr), m_Block(-1), m_Writer(nullptr) {}
    CachedWriter(const CachedWriter&) = delete;
    CachedWriter& operator=(const CachedWriter&) = delete;

    void InitWrite(CacheWriterBase& writer);

    void Write(const void* data, uint64_t size)
    {
        if (size < uint64_t(m_BlockEnd - m_Current))
        {
            std::memcpy(m_Current, data, size_t(size));
            m_Current += size;
            return;
        }
        WriteSlow(data, size);
    }

    // The slow path: copies the part inside the lent block, moves to the
    // block of the range's end and copies the rest there.
    void UpdateWriteCache(const void* data, uint64_t size);
    // Lets the cache move the lent block so that `size` more bytes fit.
    void PreallocateForWrite(uint64_t size);
    // Zero bytes up to the next multiple of 4 of the offset inside the block.
    void Align4Write();

    uint64_t GetPosition() const { return uint64_t(m_Current - m_BlockStart) + uint64_t(m_Block) * m_Writer->GetCacheSize(); }
    void SetPosition(uint64_t position);
    // Releases the block and tells the cache the total size.
    bool CompleteWriting();

    CacheWriterBase* GetCacheWriter() const { return m_Writer; }

private:
    void WriteSlow(const void* data, uint64_t size);

    uint8_t* m_Current;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    int32_t m_Block;
    CacheWriterBase* m_Writer;
};
