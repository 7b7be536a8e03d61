#pragma once
// Reads serialized data through a block cache: most fields are one bounds
// test and one copy inside the lent block; a field that crosses the block end
// takes the slow path, which asks the cache for the next block.
//
// The reader may read [minimum, maximum) of the cache's data. The first
// access outside that range, or past the data's length, logs that the file is
// corrupted and marks the reader out of bounds; a block that cannot be read
// logs that the file could not be read and marks it the same way. From then
// on slow-path reads give zeros and the position no longer moves, while reads
// that still fit the lent block are served from it.
//
// A reader belongs to one thread and holds one block of its cache at a time,
// from `InitRead` to `End`.
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/ResourceImage.h"

#include <cstring>
#include <type_traits>

class CachedReader
{
public:
    CachedReader();
    ~CachedReader();
    CachedReader(const CachedReader&) = delete;
    CachedReader& operator=(const CachedReader&) = delete;

    void InitRead(CacheReaderBase& cacher, uint64_t position, uint64_t size);
    void InitResourceImages(const ResourceImageGroup& group);

    void Read(void* destination, uint64_t size)
    {
        if (size <= uint64_t(m_BlockEnd - m_Current))
        {
            // An empty read may come with a null destination (an empty
            // array's data), which memcpy does not accept.
            if (size != 0)
                std::memcpy(destination, m_Current, size_t(size));
            m_Current += size;
            return;
        }
        ReadSlow(destination, size);
    }

    // One value at an absolute position (not relative to the minimum); the
    // reader stands just after it. Arrays and pointers are destinations of
    // the form above, never values.
    template<class T, class = std::enable_if_t<!std::is_array_v<T> && !std::is_pointer_v<T>>>
    void Read(T& value, uint64_t position)
    {
        uint64_t blockStart = BlockStartPosition();
        if (m_Block >= 0 && position >= blockStart && position - blockStart <= uint64_t(m_BlockEnd - m_BlockStart)
            && sizeof(T) <= uint64_t(m_BlockEnd - m_BlockStart) - (position - blockStart))
        {
            const uint8_t* at = m_BlockStart + (position - blockStart);
            std::memcpy(&value, at, sizeof(T));
            m_Current = const_cast<uint8_t*>(at) + sizeof(T);
            return;
        }
        SetPosition(position);
        UpdateReadCache(&value, sizeof(T));
    }

    // The slow path of every inline read that crosses the block end; the
    // range crosses at most one block boundary.
    void UpdateReadCache(void* destination, uint64_t size);

    void SetPosition(uint64_t position);
    void Skip(uint64_t count)
    {
        if (count <= uint64_t(m_BlockEnd - m_Current))
            m_Current += count;
        else
            SetPosition(GetPosition() + count);
    }
    // Forward to the next multiple of 4 counted from the start of the data
    // being read (the InitRead position): the writer aligned relative to the
    // object, whatever the block size or where the object lies in the file.
    void Align4Read() { Skip((4 - (GetPosition() - m_MinimumPosition) % 4) % 4); }

    uint64_t GetPosition() const { return uint64_t(m_Current - m_BlockStart) + BlockStartPosition(); }
    // What remains between the position and the maximum.
    uint64_t GetRemaining() const
    {
        uint64_t position = GetPosition();
        return position < m_MaximumPosition ? m_MaximumPosition - position : 0;
    }
    bool IsOutOfBounds() const { return m_OutOfBounds; }

    // Checks the position, releases the block and returns the position.
    uint64_t End();

    CacheReaderBase* GetCacher() const { return m_Cacher; }
    const ResourceImageGroup& GetResourceImageGroup() const { return m_ResourceImages; }

private:
    uint64_t BlockStartPosition() const { return m_Block >= 0 ? uint64_t(m_Block) * m_BlockSize : 0; }
    void ReadSlow(void* destination, uint64_t size);
    // True when the access is (or was already) out of bounds.
    bool OutOfBoundsError(uint64_t position, uint64_t size);
    // Fills the destination with zeros when the access is out of bounds.
    bool ZeroWhenOutOfBounds(uint8_t* destination, uint64_t position, uint64_t size);
    // Lends the block that holds `position`; false, out of bounds, when it
    // cannot be read.
    bool LockBlock(int64_t block, bool clipToMaximum);
    void ReadFailed(uint64_t position);

    uint8_t* m_Current;
    uint8_t* m_BlockStart;
    uint8_t* m_BlockEnd;
    CacheReaderBase* m_Cacher;
    int32_t m_Block;
    uint64_t m_BlockSize;
    uint64_t m_MinimumPosition;
    uint64_t m_MaximumPosition;
    bool m_OutOfBounds;
    ResourceImageGroup m_ResourceImages;
};

// Reads a byte range straight through a block cache, block by block.
// False when a block cannot be read or the range does not lie in the data.
bool ReadFileCache(CacheReaderBase& cacher, void* destination, uint64_t position, uint64_t size);
