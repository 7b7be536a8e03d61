#pragma once
// The block cache over one file that the serialized-file reader reads
// through. Two block buffers: the block a reader needs is read synchronously,
// and with prefetching on the block after it is read meanwhile on the
// "Loading.AsyncRead" thread. Large reads skip the buffers (`DirectRead`).
//
// Reads are checked: a block whose read failed or came back short is never
// lent with the bytes it held before (it is lent empty, with false), a
// failed prefetch is read again synchronously before it is lent, and a block
// at or past the end of the file is lent empty.
//
// Threads: one reader thread at a time; the background reads report back only
// through a callback that stores the status and signals the slot's semaphore,
// and the reader waits on that semaphore before it touches the slot.
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Allocator/MemoryMacros.h"

class FileCacherRead : public CacheReaderBase
{
public:
    // The file length is taken once, here: a file that changes size
    // afterwards is not noticed.
    FileCacherRead(MemLabelId label, const core::string& path, uint64_t blockSize, bool prefetch);
    // Waits for any background read still running, then closes the file in
    // the open-file caches so it can be replaced or deleted.
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    bool DirectRead(void* destination, uint64_t position, uint64_t size) override;
    bool LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override;
    void UnlockCacheBlock(int32_t block) override;
    uint64_t GetCacheSize() const override { return m_BlockSize; }
    core::string GetPathName() const override { return m_Path; }
    uint64_t GetFileLength() const override { return m_FileLength; }

private:
    struct CacheBlock
    {
        uint8_t* buffer = nullptr;
        int32_t block = -1;
        int32_t locked = 0;
    };

    // The slot that holds (or is now reading) `block`; `ok` is false when a
    // synchronous read of it failed.
    int RequestBlock(int32_t block, bool& ok);
    bool Request(int32_t block, int slot, bool synchronous);
    void SyncReadCommandBlock(int slot);
    static void SignalCallback(AsyncReadCommand* command, AsyncReadCommand::Status status);

    MemLabelId m_Label;
    uint64_t m_BlockSize;
    uint64_t m_FileLength;
    core::string m_Path;
    bool m_Prefetch;
    CacheBlock m_Blocks[2];
    AsyncReadCommand m_ReadCommands[2];
    AsyncReadCommand m_DirectReadCommand;
    Semaphore m_Semaphores[2];
    bool m_Pending[2];
};
