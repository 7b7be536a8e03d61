/*
 * Stores file bytes in memory in two forms behind one reference-counted interface: a contiguous
 * buffer, which may belong to the caller, and a table of fixed-size blocks allocated on first
 * write. Reads, writes and size changes take the object's mutex, and Lock keeps it held until
 * Unlock so that other threads cannot move the bytes behind the exposed pointer. In both forms a
 * gap left by a write or an extension past the old end reads as zeros, which is why several paths
 * clear memory.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileData.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr size_t kBlockAlignment = 16;

    typedef Mutex::AutoLock DataLock;

    // Calls visit(block index, offset in block, bytes done so far, bytes in
    // this block) for each block the range [position, position + size) touches.
    template<class Visit>
    void ForEachBlockSpan(uint64_t blockSize, uint64_t position, uint64_t size, Visit visit)
    {
        for (uint64_t done = 0; done < size;)
        {
            const uint64_t at = position + done;
            const uint64_t offset = at % blockSize;
            // With blocks of 8192, 100 bytes at 8150 split into 42 bytes at offset 8150 of block 0
            // and 58 at offset 0 of block 1.
            const uint64_t n = std::min(size - done, blockSize - offset);
            visit(static_cast<size_t>(at / blockSize), offset, done, n);
            done += n;
        }
    }

    // position + size, or false when it does not fit in 64 bits.
    bool EndOf(uint64_t position, uint64_t size, uint64_t& end)
    {
        end = position + size;
        // Unsigned addition wraps, and a wrapped sum is smaller than position.
        return end >= position;
    }
}

void MemoryFileData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Pairs with the release decrements of other threads, so their last writes to the object are
    // visible before it is destroyed.
    std::atomic_thread_fence(std::memory_order_acquire);
    MemoryFileData* self = this;
    // Copied out first because m_Label is destroyed with the object while the label is still
    // needed to free the memory.
    const MemLabelId label = m_Label;
    ZELTO_DELETE(self, label);
}

// ---------------------------------------------------------------------------

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t length, bool takeOwnership)
    : MemoryFileData(label)
    , m_AllocLabel(label)
    , m_Bytes(nullptr)
    , m_Size(0)
    , m_Capacity(0)
    , m_Owned(true)
{
    if (bytes != nullptr && length != 0)
    {
        m_Bytes = static_cast<uint8_t*>(bytes);
        m_Size = length;
        m_Capacity = length;
        m_Owned = takeOwnership;
    }
    else if (length != 0)
    {
        // Without bytes, length only reserves zeroed capacity: m_Size stays 0 until a write or
        // SetLength, and Clone sets it itself.
        Reallocate(length);
    }
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    if (m_Owned && m_Bytes != nullptr)
        ZELTO_FREE(m_AllocLabel, m_Bytes);
}

// Moves the content that fits into a new zero-padded buffer and leaves m_Size to the calling
// method. A borrowed buffer is not freed, but the data owns its buffer from here on, so later
// writes may grow it.
void SingleBlockMemoryFileData::Reallocate(uint64_t capacity)
{
    uint8_t* bytes = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(m_AllocLabel, static_cast<size_t>(capacity), kBlockAlignment));
    const uint64_t kept = std::min(m_Size, capacity);
    if (kept != 0)
        std::memcpy(bytes, m_Bytes, static_cast<size_t>(kept));
    std::memset(bytes + kept, 0, static_cast<size_t>(capacity - kept));
    if (m_Owned && m_Bytes != nullptr)
        ZELTO_FREE(m_AllocLabel, m_Bytes);
    m_Bytes = bytes;
    m_Capacity = capacity;
    m_Owned = true;
}

bool SingleBlockMemoryFileData::Lock(void** data)
{
    m_Mutex.Lock();
    *data = m_Size != 0 ? m_Bytes : nullptr;
    return true;
}

void SingleBlockMemoryFileData::Unlock(void*)
{
    m_Mutex.Unlock();
}

uint64_t SingleBlockMemoryFileData::Read(uint64_t position, uint64_t size, void* destination)
{
    DataLock lock(m_Mutex);
    if (position >= m_Size)
        return 0;
    const uint64_t count = std::min(size, m_Size - position);
    std::memcpy(destination, m_Bytes + position, static_cast<size_t>(count));
    return count;
}

uint64_t SingleBlockMemoryFileData::Write(uint64_t position, uint64_t size, const void* source)
{
    DataLock lock(m_Mutex);
    uint64_t end;
    if (size == 0 || !EndOf(position, size, end))
        return 0;
    if (!m_Owned)
    {
        // A caller's buffer never grows: the write stops at its end.
        if (position >= m_Capacity)
            return 0;
        // A 20-byte write at 90 into a borrowed 100-byte buffer is cut to 10, and the caller
        // learns it from the returned count.
        end = std::min(end, m_Capacity);
    }
    else if (end > m_Capacity)
    {
        // Doubling keeps repeated appends from reallocating each time: 10 bytes at 95 with
        // capacity 100 need 105 and get 200.
        Reallocate(std::max(end, m_Capacity * 2));
    }
    if (end > m_Size)
    {
        // Bytes between the old end and the write were never written here:
        // they read as zeros, whatever an earlier, longer content left.
        if (position > m_Size)
            std::memset(m_Bytes + m_Size, 0, static_cast<size_t>(position - m_Size));
        m_Size = end;
    }
    const uint64_t count = end - position;
    std::memcpy(m_Bytes + position, source, static_cast<size_t>(count));
    return count;
}

void SingleBlockMemoryFileData::SetLength(uint64_t length)
{
    DataLock lock(m_Mutex);
    // Extending a borrowed buffer switches to an owned copy, even when the length fits its
    // capacity, so the caller's bytes past m_Size are not cleared.
    if (length > m_Capacity || (!m_Owned && length > m_Size))
        Reallocate(length);
    else if (length > m_Size)
        std::memset(m_Bytes + m_Size, 0, static_cast<size_t>(length - m_Size));
    m_Size = length;
}

uint64_t SingleBlockMemoryFileData::Size()
{
    DataLock lock(m_Mutex);
    return m_Size;
}

uint64_t SingleBlockMemoryFileData::Capacity()
{
    DataLock lock(m_Mutex);
    return m_Capacity;
}

MemoryFileData* SingleBlockMemoryFileData::Clone()
{
    DataLock lock(m_Mutex);
    // Passing null bytes makes the copy own its buffer, so it is independent even of a borrowed
    // source; the ownership argument has no effect on that path.
    SingleBlockMemoryFileData* copy = ZELTO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, m_Size, false);
    if (m_Size != 0)
        std::memcpy(copy->m_Bytes, m_Bytes, static_cast<size_t>(m_Size));
    copy->m_Size = m_Size;
    return copy;
}

// ---------------------------------------------------------------------------

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize)
    : MemoryFileData(label)
    , m_AllocLabel(label)
    , m_BlockSize(blockSize != 0 ? blockSize : kDefaultBlockSize)
    , m_Blocks(label)
    , m_Size(0)
{
    m_Blocks.reserve(64);
}

MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    FreeBlocksFrom(0);
}

void MultiBlocksMemoryFileData::FreeBlocksFrom(size_t first)
{
    for (size_t i = first; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i] != nullptr)
            ZELTO_FREE(m_AllocLabel, m_Blocks[i]);
        m_Blocks[i] = nullptr;
    }
}

bool MultiBlocksMemoryFileData::Lock(void** data)
{
    m_Mutex.Lock();
    if (m_Size == 0)
        *data = nullptr;
    else if (m_Size <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0] != nullptr)
        *data = m_Blocks[0];
    else
    {
        // A file spanning several blocks, or one whose first block was never written, is handed
        // out as a temporary contiguous copy. Read takes m_Mutex again, so this needs a mutex its
        // owner can lock twice.
        void* whole = ZELTO_MALLOC_ALIGNED(m_AllocLabel, static_cast<size_t>(m_Size), kBlockAlignment);
        Read(0, m_Size, whole);
        *data = whole;
    }
    return true;
}

void MultiBlocksMemoryFileData::Unlock(void* data)
{
    // A pointer other than block 0 is the temporary copy made by Lock; it is freed without being
    // written back, so changes to it are lost.
    if (data != nullptr && (m_Blocks.empty() || data != m_Blocks[0]))
        ZELTO_FREE(m_AllocLabel, data);
    m_Mutex.Unlock();
}

uint64_t MultiBlocksMemoryFileData::Read(uint64_t position, uint64_t size, void* destination)
{
    DataLock lock(m_Mutex);
    if (position >= m_Size)
        return 0;
    const uint64_t total = std::min(size, m_Size - position);
    uint8_t* out = static_cast<uint8_t*>(destination);
    ForEachBlockSpan(m_BlockSize, position, total, [&](size_t block, uint64_t offset, uint64_t done, uint64_t n) {
        if (block < m_Blocks.size() && m_Blocks[block] != nullptr)
            std::memcpy(out + done, m_Blocks[block] + offset, static_cast<size_t>(n));
        else
            std::memset(out + done, 0, static_cast<size_t>(n));
    });
    return total;
}

uint64_t MultiBlocksMemoryFileData::Write(uint64_t position, uint64_t size, const void* source)
{
    DataLock lock(m_Mutex);
    uint64_t end;
    if (size == 0 || !EndOf(position, size, end))
        return 0;
    // The block that would hold offset end gets a slot even at a boundary: end 8192 with blocks of
    // 8192 needs 2. SetLength counts the same way and relies on that last slot.
    const size_t needed = static_cast<size_t>(end / m_BlockSize + 1);
    if (m_Blocks.size() < needed)
        m_Blocks.resize_initialized(needed, nullptr);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    ForEachBlockSpan(m_BlockSize, position, size, [&](size_t block, uint64_t offset, uint64_t done, uint64_t n) {
        if (m_Blocks[block] == nullptr)
        {
            m_Blocks[block] = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(m_AllocLabel, static_cast<size_t>(m_BlockSize), kBlockAlignment));
            // Zeroed because a write may cover just part of the block, and the rest can later fall
            // inside the file.
            std::memset(m_Blocks[block], 0, static_cast<size_t>(m_BlockSize));
        }
        std::memcpy(m_Blocks[block] + offset, in + done, static_cast<size_t>(n));
    });
    m_Size = std::max(m_Size, end);
    return size;
}

void MultiBlocksMemoryFileData::SetLength(uint64_t length)
{
    DataLock lock(m_Mutex);
    const size_t count = static_cast<size_t>(length / m_BlockSize + 1);
    if (count < m_Blocks.size())
    {
        FreeBlocksFrom(count);
        m_Blocks.resize_initialized(count, nullptr);
    }
    else
    {
        // Growth adds null slots only; they read as zeros and get a block when first written.
        m_Blocks.resize_initialized(count, nullptr);
    }
    if (length < m_Size)
    {
        // The kept last block still holds bytes past the new end; clear them
        // so that growing the file again reads zeros, not the old content.
        uint8_t* last = m_Blocks[count - 1];
        // Shrinking from 20000 to 10000 with blocks of 8192 gives count 2 and offset 1808, so 6384
        // bytes of block 1 are cleared.
        const uint64_t offset = length % m_BlockSize;
        if (last != nullptr)
            std::memset(last + offset, 0, static_cast<size_t>(m_BlockSize - offset));
    }
    m_Size = length;
}

uint64_t MultiBlocksMemoryFileData::Size()
{
    DataLock lock(m_Mutex);
    return m_Size;
}

MemoryFileData* MultiBlocksMemoryFileData::Clone()
{
    DataLock lock(m_Mutex);
    MultiBlocksMemoryFileData* copy = ZELTO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, m_BlockSize);
    copy->m_Blocks.resize_initialized(m_Blocks.size(), nullptr);
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        // Holes stay holes, so the clone allocates no more blocks than its source.
        if (m_Blocks[i] == nullptr)
            continue;
        copy->m_Blocks[i] = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemFile, static_cast<size_t>(m_BlockSize), kBlockAlignment));
        std::memcpy(copy->m_Blocks[i], m_Blocks[i], static_cast<size_t>(m_BlockSize));
    }
    copy->m_Size = m_Size;
    return copy;
}

// Counts null slots as well, so the result can exceed the number of allocated blocks.
size_t MultiBlocksMemoryFileData::GetBlockTableSize()
{
    DataLock lock(m_Mutex);
    return m_Blocks.size();
}

size_t MultiBlocksMemoryFileData::GetAllocatedBlockCount()
{
    DataLock lock(m_Mutex);
    size_t n = 0;
    for (uint8_t* block : m_Blocks)
        n += block != nullptr ? 1 : 0;
    return n;
}
