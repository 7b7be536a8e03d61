/*
 * Moves one lent block along the output as bytes are written. The inline write hands over here
 * when a field would reach the block end: `WriteSlow` has the cache make room, cuts the data into
 * pieces and passes each to `UpdateWriteCache`, which changes block through `SetPosition`.
 * `InitWrite` must come first and `CompleteWriting` last, since positions are worked out from the
 * lent block's pointers.
 */
#include "Runtime/Serialize/CachedWriter.h"

#include <algorithm>

void CachedWriter::InitWrite(CacheWriterBase& writer)
{
    m_Writer = &writer;
    m_Block = 0;
    writer.LockCacheBlock(0, &m_BlockStart, &m_BlockEnd);
    m_Current = m_BlockStart;
}

void CachedWriter::SetPosition(uint64_t position)
{
    uint64_t blockSize = m_Writer->GetCacheSize();
    int32_t block = int32_t(position / blockSize);
    if (block != m_Block)
    {
        m_Writer->UnlockCacheBlock(m_Block);
        m_Block = block;
        m_Writer->LockCacheBlock(block, &m_BlockStart, &m_BlockEnd);
    }
    m_Current = m_BlockStart + (position - uint64_t(block) * blockSize);
}

void CachedWriter::UpdateWriteCache(const void* data, uint64_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t position = GetPosition();
    uint64_t inside = std::min<uint64_t>(size, uint64_t(m_BlockEnd - m_Current));
    std::memcpy(m_Current, in, size_t(inside));
    // With 16-byte blocks, 8 bytes at position 12 put 4 in block 0; moving to position 20 lends
    // block 1, and the other 4 go to its start.
    SetPosition(position + size);
    // The part in the block now lent (the same bytes again when the range
    // did not leave the block).
    uint64_t blockStart = uint64_t(m_Block) * m_Writer->GetCacheSize();
    uint64_t from = std::max(position, blockStart);
    if (position + size > from)
        std::memcpy(m_BlockStart + (from - blockStart), in + (from - position), size_t(position + size - from));
}

void CachedWriter::PreallocateForWrite(uint64_t size)
{
    // Taken before the call, which may replace the block pointer that the position is computed
    // from.
    uint64_t position = GetPosition();
    m_Writer->PreallocateForWrite(m_Block, &m_BlockStart, &m_BlockEnd, size);
    m_Current = m_BlockStart + (position - uint64_t(m_Block) * m_Writer->GetCacheSize());
}

void CachedWriter::WriteSlow(const void* data, uint64_t size)
{
    PreallocateForWrite(size);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t blockSize = m_Writer->GetCacheSize();
    while (size > 0)
    {
        // At most one block long, so that a piece crosses at most one boundary, which is all
        // `UpdateWriteCache` can handle.
        uint64_t piece = std::min(size, blockSize);
        UpdateWriteCache(in, piece);
        in += piece;
        size -= piece;
    }
}

void CachedWriter::Align4Write()
{
    static const uint8_t kZero = 0;
    while (uint64_t(m_Current - m_BlockStart) % 4 != 0)
    {
        // The block's last byte takes the other path, so that the next block is lent as soon as
        // this one is full.
        if (m_Current + 1 < m_BlockEnd)
            *m_Current++ = 0;
        else
            UpdateWriteCache(&kZero, 1);
    }
}

bool CachedWriter::CompleteWriting()
{
    // Computed from the lent block's pointers, so it is read before the unlock.
    uint64_t total = GetPosition();
    m_Writer->UnlockCacheBlock(m_Block);
    return m_Writer->CompleteWriting(total);
}
