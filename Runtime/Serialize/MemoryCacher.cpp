/*
 * Serves serialized data from memory in fixed-size blocks. The reader points straight into the
 * caller's bytes and copies nothing for a block, while the writer enlarges an array whenever a
 * block beyond its end is asked for. Block pointers from the writer hold only until the next
 * growth, and finishing cuts the array to the real length.
 */
#include "Runtime/Serialize/MemoryCacher.h"

#include <algorithm>
#include <cstring>

MemoryCacheReader::MemoryCacheReader(const void* data, uint64_t size, uint64_t blockSize)
    : m_Data(static_cast<const uint8_t*>(data)), m_Size(size), m_BlockSize(blockSize != 0 ? blockSize : std::max<uint64_t>(size, 1))
{
}

bool MemoryCacheReader::DirectRead(void* destination, uint64_t position, uint64_t size)
{
    // Subtracting avoids overflow: with a huge `size`, `position + size` could wrap round and pass
    // the test.
    if (position > m_Size || size > m_Size - position)
        return false;
    std::memcpy(destination, m_Data + position, size_t(size));
    return true;
}

bool MemoryCacheReader::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    // With 10 bytes in blocks of 4, block 2 spans 8 to 10 and block 3 is empty at 10, as is a
    // negative block.
    uint64_t from = block < 0 ? m_Size : std::min(uint64_t(block) * m_BlockSize, m_Size);
    uint64_t to = std::min(from + m_BlockSize, m_Size);
    *start = const_cast<uint8_t*>(m_Data) + from;
    *end = const_cast<uint8_t*>(m_Data) + to;
    return true;
}

MemoryCacheWriter::MemoryCacheWriter(MemLabelId label, uint64_t blockSize)
    : m_Own(label), m_Buffer(&m_Own), m_BlockSize(blockSize != 0 ? blockSize : 1)
{
}

MemoryCacheWriter::MemoryCacheWriter(dynamic_array<uint8_t>& target, uint64_t blockSize)
    : m_Own(kMemSerialization), m_Buffer(&target), m_BlockSize(blockSize != 0 ? blockSize : 1)
{
    target.clear();
}

void MemoryCacheWriter::Grow(uint64_t size)
{
    if (m_Buffer->size() < size)
        m_Buffer->resize_initialized(size_t(size));
}

void MemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    uint64_t from = uint64_t(block) * m_BlockSize;
    Grow(from + m_BlockSize);
    *start = m_Buffer->data() + from;
    *end = *start + m_BlockSize;
}

void MemoryCacheWriter::PreallocateForWrite(int32_t block, uint8_t** start, uint8_t** end, uint64_t size)
{
    // Room for the coming write rounded up to whole blocks; growing may move
    // the buffer, so the lent block is lent again.
    uint64_t from = uint64_t(block) * m_BlockSize;
    // For block 1 of 256 bytes and a write of 300: 256 + 256 + 512 = 1024 bytes.
    uint64_t needed = from + m_BlockSize + (size + m_BlockSize - 1) / m_BlockSize * m_BlockSize;
    Grow(needed);
    *start = m_Buffer->data() + from;
    *end = *start + m_BlockSize;
}

bool MemoryCacheWriter::CompleteWriting(uint64_t totalSize)
{
    m_Buffer->resize_initialized(size_t(totalSize));
    // Trimmed only when more than an eighth of the storage would be spare.
    if (m_Buffer->capacity() - m_Buffer->size() > m_Buffer->size() / 8)
        m_Buffer->shrink_to_fit();
    return true;
}
