/*
 * Serves file blocks from two slots, each with its own buffer, read command and semaphore.
 * `LockCacheBlock` has `RequestBlock` find the block or read it, waits for a background read still
 * filling that slot, checks the status and lends the buffer; with prefetching on it then starts
 * the next block in the other slot. `m_Pending` marks a slot whose background read has a signal
 * still to be consumed, so a slot is waited on before its buffer or command is used again.
 */
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

FileCacherRead::FileCacherRead(MemLabelId label, const core::string& path, uint64_t blockSize, bool prefetch)
    : m_Label(label)
    , m_BlockSize(blockSize != 0 ? blockSize : 1)
    , m_FileLength(FileSystemEntry(path).Size())
    , m_Path(PathToAbsolutePath(path))
    , m_Prefetch(prefetch)
    , m_Pending{ false, false }
{
    for (int slot = 0; slot < 2; ++slot)
    {
        m_Blocks[slot].buffer = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(label, size_t(m_BlockSize), 16));
        m_ReadCommands[slot].status.store(AsyncReadCommand::kNotStarted);
    }
}

FileCacherRead::~FileCacherRead()
{
    for (int slot = 0; slot < 2; ++slot)
    {
        // A background read writes into this buffer, so it must have ended before the buffer is
        // freed.
        SyncReadCommandBlock(slot);
        ZELTO_FREE(m_Label, m_Blocks[slot].buffer);
    }
    AsyncReadForceCloseFile(m_Path);
}

void FileCacherRead::SignalCallback(AsyncReadCommand* command, AsyncReadCommand::Status status)
{
    Semaphore* semaphore = static_cast<Semaphore*>(command->userData);
    // Stored before the signal, so that the woken reader finds the final status. The command is
    // not touched after the signal, as the reader may already be reusing it.
    command->status.store(status, std::memory_order_release);
    semaphore->Signal();
}

void FileCacherRead::SyncReadCommandBlock(int slot)
{
    // Only background reads signal, once each, so a wait without this flag would block forever
    // after a synchronous read or a second call.
    if (m_Pending[slot])
    {
        m_Semaphores[slot].WaitForSignal();
        m_Pending[slot] = false;
    }
}

bool FileCacherRead::Request(int32_t block, int slot, bool synchronous)
{
    uint64_t start = uint64_t(block) * m_BlockSize;
    if (start >= m_FileLength)
        return false;
    // A background read may still be filling this buffer through this command.
    SyncReadCommandBlock(slot);
    AsyncReadCommand& command = m_ReadCommands[slot];
    command.fileName = m_Path;
    command.buffer = m_Blocks[slot].buffer;
    // The last block may be short: with 64-byte blocks and a 100-byte file, block 1 starts at 64
    // and holds 36 bytes.
    command.size = std::min(m_BlockSize, m_FileLength - start);
    command.offset = start;
    command.priority = 1;
    command.userData = &m_Semaphores[slot];
    command.callback = synchronous ? nullptr : &SignalCallback;
    m_Pending[slot] = !synchronous;
    // Set while a background read is still on its way, so that `RequestBlock` finds the block here
    // and does not read it twice.
    m_Blocks[slot].block = block;
    if (!synchronous)
    {
        AsyncReadRequest(&command);
        return true;
    }
    SyncReadRequest(&command);
    if (command.status.load(std::memory_order_acquire) == AsyncReadCommand::kCompleted)
        return true;
    // Its buffer holds no complete block: never match it again.
    m_Blocks[slot].block = -1;
    return false;
}

int FileCacherRead::RequestBlock(int32_t block, bool& ok)
{
    ok = true;
    for (int slot = 0; slot < 2; ++slot)
        if (m_Blocks[slot].block == block)
            return slot;
    // Slot 1 is taken unless a background read is running in it; then slot 0 is used and that read
    // goes on.
    int slot = m_ReadCommands[1].status.load() != AsyncReadCommand::kInProgress ? 1 : 0;
    SyncReadCommandBlock(slot);
    ok = Request(block, slot, true);
    return slot;
}

bool FileCacherRead::LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end)
{
    if (block < 0 || uint64_t(block) * m_BlockSize >= m_FileLength)
    {
        // Nothing of the file lies there: lend an empty block, not the bytes
        // a buffer held before.
        *start = *end = m_Blocks[0].buffer;
        return true;
    }
    bool ok = false;
    int slot = RequestBlock(block, ok);
    SyncReadCommandBlock(slot);
    if (ok && m_ReadCommands[slot].status.load(std::memory_order_acquire) != AsyncReadCommand::kCompleted)
        ok = Request(block, slot, true);  // the background read failed: once more, now
    if (!ok)
    {
        *start = *end = m_Blocks[slot].buffer;
        return false;
    }
    m_Blocks[slot].locked = 1;
    *start = m_Blocks[slot].buffer;
    *end = *start + m_ReadCommands[slot].size;

    if (m_Prefetch)
    {
        // Reading in order alternates the slots: block 0 lands in slot 1 and block 1 is fetched
        // into slot 0; locking block 1 then fetches block 2 into slot 1. After the last block
        // `Request` refuses, and that result is ignored.
        int other = 1 - slot;
        if (m_ReadCommands[other].status.load() != AsyncReadCommand::kInProgress && m_Blocks[other].block != block + 1 && block < INT32_MAX)
            Request(block + 1, other, false);
    }
    return true;
}

void FileCacherRead::UnlockCacheBlock(int32_t block)
{
    for (CacheBlock& cacheBlock : m_Blocks)
    {
        if (cacheBlock.block == block && cacheBlock.locked)
        {
            // The slot keeps its block number and bytes, so locking the same block again needs no
            // read while the slot is not reused.
            cacheBlock.locked = 0;
            return;
        }
    }
}

bool FileCacherRead::DirectRead(void* destination, uint64_t position, uint64_t size)
{
    if (position > m_FileLength || m_FileLength - position < size)
        ErrorString("m_FileSize - position < size");
    // A command of its own leaves both slots, and any prefetch still running, undisturbed.
    AsyncReadCommand& command = m_DirectReadCommand;
    command.fileName = m_Path;
    command.buffer = destination;
    command.size = size;
    command.offset = position;
    command.callback = nullptr;
    SyncReadRequest(&command);
    return command.status.load(std::memory_order_acquire) == AsyncReadCommand::kCompleted;
}
