/*
 * Reads a byte range from a block cache through one lent block at a time, with a cursor between
 * the block's start and its valid end. InitRead binds the cache and range and has to come first;
 * after that, short reads copy from the lent block and long ones fetch whole blocks directly. Bad
 * positions and failed reads set one sticky flag, after which the reads here deliver zeros until
 * the next InitRead. End returns the block and reports the position. A free function at the bottom
 * copies a range without any reader state.
 */
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>

CachedReader::CachedReader()
    : m_Current(nullptr)
    , m_BlockStart(nullptr)
    , m_BlockEnd(nullptr)
    , m_Cacher(nullptr)
    , m_Block(-1)
    , m_BlockSize(0)
    , m_MinimumPosition(0)
    , m_MaximumPosition(0)
    , m_OutOfBounds(false)
{
}

CachedReader::~CachedReader()
{
    if (m_Block >= 0 && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
}

void CachedReader::InitRead(CacheReaderBase& cacher, uint64_t position, uint64_t size)
{
    // A reader can be bound again, so a block still lent by the previous cache goes back before
    // that cache is forgotten.
    if (m_Block >= 0 && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Cacher = &cacher;
    m_BlockSize = cacher.GetCacheSize();
    m_MinimumPosition = position;
    // Saturates instead of wrapping, so a huge size means no upper limit and not a tiny one.
    m_MaximumPosition = size <= UINT64_MAX - position ? position + size : UINT64_MAX;
    m_OutOfBounds = false;
    m_Block = -1;
    m_Current = m_BlockStart = m_BlockEnd = nullptr;
    if (m_BlockSize == 0)
    {
        m_OutOfBounds = true;
        return;
    }
    // Clips this first block to the range. With 100-byte blocks, position 250 and size 20, block 2
    // is lent and its end is cut from 300 to 270; SetPosition then moves the cursor 50 bytes in.
    if (!LockBlock(int64_t(position / m_BlockSize), true))
        return;
    SetPosition(position);
}

void CachedReader::InitResourceImages(const ResourceImageGroup& group)
{
    m_ResourceImages = group;
}

bool CachedReader::OutOfBoundsError(uint64_t position, uint64_t size)
{
    if (m_OutOfBounds)
        return true;
    if (m_Cacher == nullptr)
    {
        m_OutOfBounds = true;
        return true;
    }
    // Compares by subtraction because position + size could overflow before it was tested.
    bool wraps = size > UINT64_MAX - position;
    uint64_t end = wraps ? UINT64_MAX : position + size;
    // The tests are, in order: past the file, past the range's end, before the range's start. Each
    // that fails logs its own message, but only on the first bad access, since the flag then
    // returns early.
    const bool failures[3] = { wraps || end > m_Cacher->GetFileLength(), wraps || end > m_MaximumPosition, position < m_MinimumPosition };
    for (bool failed : failures)
    {
        if (!failed)
            continue;
        core::string path = m_Cacher->GetPathName();
        ErrorStringMsg("The file '%s' is corrupted! Remove it and launch zelto again!\n[Position out of bounds!]", path.c_str());
        m_OutOfBounds = true;
    }
    return m_OutOfBounds;
}

void CachedReader::ReadFailed(uint64_t position)
{
    if (!m_OutOfBounds)
    {
        core::string path = m_Cacher->GetPathName();
        ErrorStringMsg("The file '%s' could not be read at position %llu", path.c_str(), (unsigned long long)position);
    }
    m_OutOfBounds = true;
}

// Gives back the current block before borrowing another, so at most one is held. The fields are
// cleared in between, so an early return leaves nothing that could be unlocked twice.
bool CachedReader::LockBlock(int64_t block, bool clipToMaximum)
{
    if (m_Block >= 0)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = -1;
    m_Current = m_BlockStart = m_BlockEnd = nullptr;
    if (block > INT32_MAX)
    {
        // These arguments always wrap, which raises the ordinary out-of-bounds error for a block
        // number the cache's 32-bit parameter cannot hold.
        OutOfBoundsError(UINT64_MAX, 1);
        return false;
    }
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    bool ok = m_Cacher->LockCacheBlock(int32_t(block), &start, &end);
    // Recorded even when the lock failed, so a failed block is still unlocked later.
    m_Block = int32_t(block);
    m_BlockStart = m_Current = start;
    m_BlockEnd = end;
    if (!ok)
    {
        // Never read what the buffer held before: lend nothing.
        m_BlockEnd = m_Current = m_BlockStart;
        ReadFailed(uint64_t(block) * m_BlockSize);
        return false;
    }
    if (clipToMaximum)
    {
        uint64_t blockStart = uint64_t(block) * m_BlockSize;
        uint64_t valid = uint64_t(m_BlockEnd - m_BlockStart);
        if (m_MaximumPosition < blockStart + valid)
            m_BlockEnd = m_BlockStart + (m_MaximumPosition > blockStart ? m_MaximumPosition - blockStart : 0);
    }
    return true;
}

void CachedReader::SetPosition(uint64_t position)
{
    // A size of zero allows a position exactly at the end of the data.
    if (OutOfBoundsError(position, 0))
        return;
    int64_t block = int64_t(position / m_BlockSize);
    if (block != m_Block && !LockBlock(block, false))
        return;
    uint64_t offset = position - uint64_t(block) * m_BlockSize;
    // A position at the end of the data lies at the end of the last block
    // (or at the start of an empty one): never beyond what was lent.
    if (offset > uint64_t(m_BlockEnd - m_BlockStart))
        offset = uint64_t(m_BlockEnd - m_BlockStart);
    m_Current = m_BlockStart + offset;
}

bool CachedReader::ZeroWhenOutOfBounds(uint8_t* destination, uint64_t position, uint64_t size)
{
    if (!OutOfBoundsError(position, size))
        return false;
    std::memset(destination, 0, size_t(size));
    return true;
}

// Spans at most two blocks, so callers must not ask for more than a block's size. With 100-byte
// blocks, 30 bytes at position 190 take 10 from block 1 and 20 from block 2.
void CachedReader::UpdateReadCache(void* destination, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t position = GetPosition();
    if (ZeroWhenOutOfBounds(out, position, size))
        return;
    // A cursor at the very end of its block belongs to the next one; this locks that block before
    // copying.
    SetPosition(position);
    if (m_OutOfBounds)
    {
        std::memset(out, 0, size_t(size));
        return;
    }
    uint64_t first = std::min<uint64_t>(size, uint64_t(m_BlockEnd - m_Current));
    std::memcpy(out, m_Current, size_t(first));
    if (first == size)
    {
        m_Current += size;
        return;
    }
    SetPosition(position + first);
    uint64_t rest = size - first;
    if (m_OutOfBounds || rest > uint64_t(m_BlockEnd - m_Current))
    {
        std::memset(out + first, 0, size_t(rest));
        if (!m_OutOfBounds)
            ReadFailed(position + first);
        return;
    }
    std::memcpy(out + first, m_Current, size_t(rest));
    m_Current += rest;
}

void CachedReader::ReadSlow(void* destination, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t position = GetPosition();
    if (ZeroWhenOutOfBounds(out, position, size))
        return;
    // The head: what is left of the lent block.
    if (position % m_BlockSize != 0)
    {
        // Example with 100-byte blocks: 500 bytes at position 250 split into a head of 50, a
        // direct read of 400 from 300 to 700, and a tail of 50.
        uint64_t head = std::min<uint64_t>(size, m_BlockSize - position % m_BlockSize);
        uint64_t available = std::min<uint64_t>(head, uint64_t(m_BlockEnd - m_Current));
        std::memcpy(out, m_Current, size_t(available));
        m_Current += available;
        if (available < head)
        {
            // The lent block ends early although the data goes on: its read
            // came back short.
            std::memset(out + available, 0, size_t(size - available));
            ReadFailed(position + available);
            return;
        }
        out += head;
        position += head;
        size -= head;
    }
    // Whole blocks go straight from the cache's source into the destination.
    uint64_t end = std::min(position + size, m_Cacher->GetFileLength());
    if (end > position && end - position >= m_BlockSize)
    {
        uint64_t whole = (end - position) / m_BlockSize * m_BlockSize;
        if (!m_Cacher->DirectRead(out, position, whole))
        {
            std::memset(out, 0, size_t(size));
            ReadFailed(position);
            return;
        }
        out += whole;
        position += whole;
        size -= whole;
        // The direct read does not move the cursor, and UpdateReadCache takes its position from
        // there; without this the tail would repeat earlier bytes.
        SetPosition(position);
    }
    while (size > 0 && !m_OutOfBounds)
    {
        uint64_t piece = std::min(size, m_BlockSize);
        UpdateReadCache(out, piece);
        out += piece;
        size -= piece;
    }
    if (size > 0)
        std::memset(out, 0, size_t(size));
}

uint64_t CachedReader::End()
{
    // Taken before the pointers are cleared, as the position derives from the cursor.
    uint64_t position = GetPosition();
    OutOfBoundsError(position, 0);
    if (m_Block >= 0 && m_Cacher != nullptr)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = -1;
    m_Current = m_BlockStart = m_BlockEnd = nullptr;
    return position;
}

// Returns true only if every byte was copied; an empty range counts as failure. On false, the
// destination may be partly filled.
bool ReadFileCache(CacheReaderBase& cacher, void* destination, uint64_t position, uint64_t size)
{
    uint64_t blockSize = cacher.GetCacheSize();
    if (size == 0 || blockSize == 0 || size > UINT64_MAX - position || position + size > cacher.GetFileLength())
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t first = position / blockSize;
    uint64_t last = (position + size - 1) / blockSize;
    if (last > uint64_t(INT32_MAX))
        return false;
    uint64_t offset = position % blockSize;
    for (uint64_t block = first; block <= last; ++block)
    {
        uint8_t* start = nullptr;
        uint8_t* end = nullptr;
        bool ok = cacher.LockCacheBlock(int32_t(block), &start, &end);
        // A short block may end before the offset, and the plain subtraction would then wrap to a
        // huge count.
        uint64_t available = uint64_t(end - start) > offset ? uint64_t(end - start) - offset : 0;
        uint64_t n = std::min(size, available);
        if (ok)
            std::memcpy(out, start + offset, size_t(n));
        // Unlocks before the checks, so no exit leaves the block lent.
        cacher.UnlockCacheBlock(int32_t(block));
        // A block that came back short would shift every later byte.
        if (!ok || n < std::min(size, blockSize - offset))
            return false;
        out += n;
        size -= n;
        offset = 0;
    }
    return size == 0;
}
