#pragma once
// Block caches: a file or a memory buffer divided into blocks of one fixed
// size, lent out one block at a time as a pair of pointers. `CachedReader`
// and `CachedWriter` read and write through them.
//
// A reader's block cache reports failure: a block that cannot be read is lent
// empty (start == end) with a false result, never with the stale bytes of an
// earlier block, and a direct read that does not deliver every byte returns
// false. A block at or past the end of the data is lent empty with true.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase();
    // Reads the range without going through a block; false unless every
    // byte was read.
    virtual bool DirectRead(void* destination, uint64_t position, uint64_t size) = 0;
    // Lends a block: `end` is the end of its valid bytes. False, with an
    // empty block, when it could not be read.
    virtual bool LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    virtual uint64_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual uint64_t GetFileLength() const = 0;
    // The whole data when it lies in memory; the base logs an error and
    // returns null.
    virtual uint8_t* GetAddressOfMemory();
};

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase();
    virtual bool CompleteWriting(uint64_t totalSize) = 0;
    // The base has no header to write and returns false.
    virtual bool WriteHeaderAndCloseFile(const void* header, uint64_t headerPosition, uint64_t headerSize);
    virtual void LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) = 0;
    virtual void UnlockCacheBlock(int32_t block) = 0;
    // May move the lent block (and so `start` and `end`) so that `size`
    // more bytes fit from the writer's position.
    virtual void PreallocateForWrite(int32_t block, uint8_t** start, uint8_t** end, uint64_t size) = 0;
    virtual uint64_t GetCacheSize() const = 0;
    virtual core::string GetPathName() const = 0;
    virtual uint8_t* GetAddressOfMemory();
};
