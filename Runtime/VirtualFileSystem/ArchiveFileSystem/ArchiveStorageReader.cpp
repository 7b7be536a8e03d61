/*
 * Serves reads of one archive's uncompressed stream. Initialize opens the storage, parses the
 * header and sums the block sizes into two start tables, so it has to succeed before Read or
 * ToLocal. Read splits a range by block: plain blocks come straight from storage, whole compressed
 * blocks are decoded into the caller's buffer, and partial ones go through cached entries. The
 * storage mutex guards the accessor, its open state and the use count; the cache mutex guards the
 * entry list and the decompressor slots. An entry's users count keeps it from being reused, while
 * its busy mark gives one thread exclusive use.
 */
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/Compression/Decompressor.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace ArchiveStorageHeader;

namespace
{
    constexpr int kOk = 0;
    constexpr int kShortRead = 1;
    constexpr int kRefused = -1;
    // Blocks-info buffers below this size live on the stack.
    constexpr size_t kStackBufferSize = 2000;
    // Kinds are clamped to 0 through 4 before they index m_Decompressors, so a kind read from the
    // file cannot index past the table.
    constexpr uint32_t kDecompressorSlots = 5;

    // A buffer from the stack when small, else from the temporary allocator.
    class TempBuffer
    {
    public:
        // A size of 1999 leaves m_Heap null and uses m_Stack; 2000 allocates.
        explicit TempBuffer(size_t size)
            : m_Heap(size < kStackBufferSize ? nullptr : static_cast<uint8_t*>(ZELTO_MALLOC(kMemTempAlloc, size))) {}
        ~TempBuffer() { if (m_Heap != nullptr) ZELTO_FREE(kMemTempAlloc, m_Heap); }
        // A copy would free the same m_Heap a second time.
        TempBuffer(const TempBuffer&) = delete;
        TempBuffer& operator=(const TempBuffer&) = delete;
        uint8_t* Get() { return m_Heap != nullptr ? m_Heap : m_Stack; }
        bool IsOnStack() const { return m_Heap == nullptr; }

    private:
        uint8_t m_Stack[kStackBufferSize];
        uint8_t* m_Heap;
    };
}

ArchiveStorageReader::ArchiveStorageReader(MemLabelId label)
    : m_Label(label), m_UncompressedStarts(label), m_StoredStarts(label), m_CachedBlocks(label)
{
}

ArchiveStorageReader::~ArchiveStorageReader()
{
    // Cached stream states are ended through the decompressors in m_Decompressors, so the cache
    // has to go before those are deleted.
    FreeCache();
    for (IDecompressor*& decompressor : m_Decompressors)
        if (decompressor != nullptr)
            ZELTO_DELETE(decompressor, m_Label);
    if (m_StorageOpen)
        m_Accessor.Close();
}

void ArchiveStorageReader::Release()
{
    // Drops one reference, and the call that takes the count from 1 to 0 deletes the reader. The
    // release order here and the acquire fence below make the other threads' earlier writes
    // visible before destruction starts.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        ArchiveStorageReader* self = this;
        // Copied out first, so that the label is not read from an object already being destroyed.
        const MemLabelId label = m_Label;
        ZELTO_DELETE(self, label);
    }
}

int ArchiveStorageReader::Initialize(const char* path, uint64_t archiveOffset)
{
    return Initialize(FileSystemEntry(path), archiveOffset, true, true);
}

// On success the storage use taken here stays raised, so the archive remains open until a matching
// MakeStorageUnused. A failed header read gives the use back before returning. A failed open
// returns -1; a header that ends early returns 1, without the header message below.
int ArchiveStorageReader::Initialize(const FileSystemEntry& entry, uint64_t archiveOffset, bool closeWhenUnused, bool logErrors)
{
    m_ArchiveEntry = entry;
    m_CloseWhenUnused = closeWhenUnused;
    if (!MakeStorageUsed(logErrors))
    {
        // The use stays raised; the caller discards the reader.
        return kRefused;
    }
    int code;
    {
        // Parsing moves the accessor's position, so the lock spans the whole parse. The scope ends
        // before MakeStorageUnused, which may take the same mutex.
        Mutex::AutoLock lock(m_StorageMutex);
        code = ReadHeader(m_Accessor, archiveOffset);
    }
    if (code != kOk)
    {
        if (code == kRefused && logErrors)
            ErrorStringMsg("Unable to read header from archive file: %s", m_ArchiveEntry.Path());
        MakeStorageUnused();
        return code;
    }
    const size_t count = m_Blocks.blocks.size();
    // Both tables get one entry more than there are blocks, and the last holds the total. Blocks
    // of 100 and 50 plain bytes stored as 60 and 50 give 0, 100, 150 and 0, 60, 110. They are
    // built after ReadHeader because it may still shorten the stored size of a web block.
    m_UncompressedStarts.resize_initialized(count + 1, 0);
    m_StoredStarts.resize_initialized(count + 1, 0);
    for (size_t i = 0; i < count; ++i)
    {
        m_UncompressedStarts[i + 1] = m_UncompressedStarts[i] + m_Blocks.blocks[i].uncompressedSize;
        m_StoredStarts[i + 1] = m_StoredStarts[i] + m_Blocks.blocks[i].storedSize;
    }
    return kOk;
}

// Parses a plain record from the accessor's current position. It serves both a record read
// directly from the archive and one decompressed into memory, since the layout is the same.
int ArchiveStorageReader::ReadBlocksAndDirectory(FileAccessor& accessor)
{
    if (int code = ReadBlocksInfo(accessor, m_Header, m_Blocks))
        return code;
    if ((m_Header.flags & kBlocksAndDirectoryInfoCombined) == 0)
    {
        m_DirectoryRead = true;
        return kOk;
    }
    const int code = ReadDirectoryInfo(accessor, m_Header, m_Directory);
    m_DirectoryRead = code == kOk;
    return code;
}

// Expects the accessor at the first stored byte of the record. Decompresses the record into a
// temporary buffer, then hands that to ReadBlocksAndDirectory through a memory file.
int ArchiveStorageReader::ReadCompressedBlocksInfo(FileAccessor& accessor)
{
    const uint32_t kind = m_Header.flags & kCompressionTypeMask;
    const uint32_t storedSize = m_Header.blocksInfoStoredSize;
    const uint32_t plainSize = m_Header.blocksInfoPlainSize;
    // Both sizes come from the file. The stored bytes must be in the file;
    // the plain size is bounded so that a damaged header cannot make the
    // reader allocate gigabytes before the decoder finds the data short.
    const uint64_t position = accessor.Position();
    const uint64_t fileSize = accessor.Size();
    // Position is tested first so that the subtraction cannot wrap; adding storedSize to position
    // instead could overflow.
    if (position > fileSize || storedSize > fileSize - position)
        return kShortRead;
    if (plainSize > kMaxBlocksInfoPlainSize)
        return kRefused;
    // This decompressor is local to the call and does not occupy a slot in m_Decompressors, so it
    // is deleted below on success and failure alike.
    IDecompressor* decompressor = CreateDecompressor(kind, kMemTempAlloc);
    if (decompressor == nullptr)
        return kRefused;
    int code = kOk;
    {
        TempBuffer stored(storedSize);
        TempBuffer plain(plainSize);
        uint64_t got = 0;
        if (!accessor.Read(storedSize, stored.Get(), &got) || got != storedSize)
            code = kShortRead;
        else
        {
            size_t srcSize = storedSize;
            size_t dstSize = plainSize;
            // Producing fewer bytes than the header promised counts as failure, because the parser
            // would otherwise run into uninitialised buffer contents.
            if (!decompressor->DecompressMemory(stored.Get(), &srcSize, plain.Get(), &dstSize) || dstSize != plainSize)
                code = kShortRead;
            else
            {
                // The record is parsed and its accessor closed while the plain buffer is still in
                // scope.
                FileSystemEntry record = MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kFilePermissionRead, plain.Get(), plainSize, false);
                FileAccessor recordAccessor;
                code = recordAccessor.Open(record, kFilePermissionRead, kFileAutoBehaviorNone) ? ReadBlocksAndDirectory(recordAccessor) : kShortRead;
                recordAccessor.Close();
            }
        }
    }
    ZELTO_DELETE(decompressor, kMemTempAlloc);
    return code;
}

// Reads the signature first, since it decides which parser follows, and ends with m_DataOffset set
// and the accessor at block 0. Offsets inside the archive are relative to archiveOffset, which
// lets an archive sit in the middle of a larger file.
int ArchiveStorageReader::ReadHeader(FileAccessor& accessor, uint64_t archiveOffset)
{
    if (archiveOffset > uint64_t(INT64_MAX) || !accessor.Seek(int64_t(archiveOffset), kFileOriginBegin))
        return kShortRead;
    if (int code = ReadHeaderSignature(accessor, m_Header))
        return code;
    // Taken after ReadHeaderSignature, which can rename a web signature to the current format.
    const bool web = m_Header.signature == kSignatureWeb;
    if (CanReadAll(m_Header))
    {
        const int code = ReadAll(accessor, m_Header, m_Blocks, m_Directory);
        m_DirectoryRead = code == kOk;
        if (code != kOk)
            return code;
    }
    else if (web)
    {
        // The directory is at the start of the compressed stream.
        if (int code = ReadHeaderAndBlocksInfo_ZeltoWebAndZeltoRaw(accessor, m_Header, m_Blocks))
            return code;
    }
    else
    {
        if (int code = ArchiveStorageHeader::ReadHeader(accessor, m_Header))
            return code;
        const uint64_t offset = GetBlocksInfoOffset(m_Header);
        // The limit is tested by subtraction before the sum is formed, because Seek takes a signed
        // 64-bit position.
        if (offset == kInvalidOffset || offset > uint64_t(INT64_MAX) - archiveOffset
            || !accessor.Seek(int64_t(archiveOffset + offset), kFileOriginBegin))
            return kShortRead;
        const int code = (m_Header.flags & kCompressionTypeMask) == 0 ? ReadBlocksAndDirectory(accessor) : ReadCompressedBlocksInfo(accessor);
        if (code != kOk)
            return code;
    }
    const uint64_t dataOffset = GetDataOffset(m_Header);
    if (dataOffset > uint64_t(INT64_MAX) - archiveOffset)
        return kShortRead;
    m_DataOffset = archiveOffset + dataOffset;
    if (!accessor.Seek(int64_t(m_DataOffset), kFileOriginBegin))
        return kShortRead;
    // The stored size of a web block includes an 8-byte field that ReadFromStorage steps over, so
    // 108 stored bytes become 100 for the decoder. The test for more than 8 keeps the result above
    // zero and the subtraction from wrapping.
    if (web && !m_Blocks.blocks.empty() && m_Blocks.blocks[0].storedSize > 8)
    {
        m_WebSizeSkip = true;
        m_Blocks.blocks[0].storedSize -= 8;
    }
    return kOk;
}

bool ArchiveStorageReader::MakeStorageUsed(bool logErrors)
{
    Mutex::AutoLock lock(m_StorageMutex);
    // Raised before the open is tried and left raised if it fails, so a failed call also counts as
    // a use.
    ++m_UseCount;
    if (m_StorageOpen)
        return true;
    m_StorageOpen = m_Accessor.Open(m_ArchiveEntry, kFilePermissionRead, kFileAutoBehaviorNone);
    if (!m_StorageOpen)
    {
        m_Accessor.Close();
        if (logErrors)
            ErrorStringMsg("Unable to open archive file: %s", m_ArchiveEntry.Path());
    }
    return m_StorageOpen;
}

void ArchiveStorageReader::MakeStorageUnused()
{
    // Without close-when-unused the count is not lowered, and an opened storage stays open until
    // the destructor.
    if (!m_CloseWhenUnused)
        return;
    Mutex::AutoLock lock(m_StorageMutex);
    if (m_UseCount > 0 && --m_UseCount == 0)
    {
        if (m_StorageOpen)
            m_Accessor.Close();
        m_StorageOpen = false;
        // This takes the cache mutex while the storage mutex is held. Code holding the cache mutex
        // must therefore not take the storage mutex, or two threads could block each other.
        FreeCache();
    }
}

bool ArchiveStorageReader::IsStorageOpen()
{
    Mutex::AutoLock lock(m_StorageMutex);
    return m_StorageOpen;
}

size_t ArchiveStorageReader::GetCachedBlockCount()
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_CachedBlocks.size();
}

// Deletes entries without looking at users or busy, so no reader may still hold one when this
// runs.
void ArchiveStorageReader::FreeCache()
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (CachedBlock*& entry : m_CachedBlocks)
    {
        EndStream(*entry);
        ZELTO_DELETE(entry, m_Label);
    }
    m_CachedBlocks.clear_dealloc();
}

// Finds the block holding a position by binary search for the first start above it; the block is
// the one before. With starts 0, 100, 150, position 30 gives k = 1 and block 0. Position 120 gives
// k = 2, equal to the count, and is settled by the last-block test as block 1. Position 150 is
// past the end and returns false. Empty blocks are skipped, since the last start not above the
// position wins.
bool ArchiveStorageReader::GetUncompressedBlockIndex(uint64_t position, uint32_t& block) const
{
    const size_t count = m_Blocks.blocks.size();
    if (count == 0)
        return false;
    const uint64_t* begin = m_UncompressedStarts.data();
    const uint64_t* end = begin + count + 1;
    const uint64_t* upper = std::upper_bound(begin, end, position);
    const size_t k = size_t(upper - begin);
    if (k < count)
    {
        // The first start is 0, so k is at least 1 and this cannot wrap.
        block = uint32_t(k - 1);
        return true;
    }
    if (m_UncompressedStarts[count - 1] <= position && position < m_UncompressedStarts[count])
    {
        block = uint32_t(count - 1);
        return true;
    }
    return false;
}

uint32_t ArchiveStorageReader::BlockKind(uint32_t block) const
{
    // Kinds above 4 share the last slot: no decompressor, the read fails.
    return std::min<uint32_t>(m_Blocks.blocks[block].flags & kBlockCompressionTypeMask, kDecompressorSlots - 1);
}

bool ArchiveStorageReader::IsStreamed(uint32_t block) const
{
    // A block stored at its plain size holds plain bytes whatever its kind,
    // so it is read whole rather than fed to a stream decoder.
    const StorageBlock& b = m_Blocks.blocks[block];
    return (b.flags & kBlockStreamed) != 0 && BlockKind(block) != kCompressionNone && b.storedSize != b.uncompressedSize;
}

// A start at or past the end of the stream fails, while a range running past the end succeeds with
// a short count. With blocks of 100 and 50 bytes, reading 100 bytes at 80 takes 20 from block 0
// and all 50 of block 1, and reports 70. On failure bytesRead is left untouched, though the buffer
// may be partly written.
bool ArchiveStorageReader::Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    uint32_t block;
    if (!GetUncompressedBlockIndex(position, block))
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t copied = 0;
    const uint32_t count = uint32_t(m_Blocks.blocks.size());
    for (bool first = true; copied < size && block < count; ++block, first = false)
    {
        const uint32_t blockSize = m_Blocks.blocks[block].uncompressedSize;
        const uint32_t offset = first ? uint32_t(position - m_UncompressedStarts[block]) : 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(size - copied, blockSize - offset));
        uint32_t got = 0;
        // A range covering the whole block bypasses the cache, so large sequential reads neither
        // evict entries nor copy twice.
        const bool ok = (offset == 0 && n == blockSize) ? ReadCompleteBlock(block, out + copied, got) : ReadBlock(block, offset, n, out + copied, got);
        if (!ok)
            return false;
        copied += got;
        // Going on after a short block would place the next block's bytes at the wrong offset.
        if (got < n)
            break;
    }
    if (bytesRead != nullptr)
        *bytesRead = copied;
    return true;
}

// Position counts stored bytes from the start of block 0, without the extra size field of a web
// stream. Reaching the end of the file shows as a smaller got with a true result; a closed storage
// returns false.
bool ArchiveStorageReader::ReadFromStorage(uint64_t position, uint64_t size, void* buffer, uint64_t& got)
{
    Mutex::AutoLock lock(m_StorageMutex);
    got = 0;
    if (!m_StorageOpen)
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (m_WebSizeSkip)
    {
        // An older web stream keeps an 8-byte size after the 5 LZMA property
        // bytes; the decoder must never see it.
        constexpr uint64_t kPropertyBytes = 5;
        // A request can straddle the hidden field and then takes two reads. For position 3 and
        // size 10, two bytes come from offsets 3 and 4 and the other eight from offset 13 onwards.
        if (position < kPropertyBytes)
        {
            const uint64_t head = std::min(size, kPropertyBytes - position);
            uint64_t n = 0;
            if (!m_Accessor.Read(m_DataOffset + position, head, out, &n))
                return false;
            got += n;
            // If the property bytes are short, the rest is not read, which would leave a gap in
            // the buffer.
            if (n < head)
                return true;
            position += head;
            size -= head;
            out += head;
        }
        position += 8;
    }
    if (size == 0)
        return true;
    uint64_t n = 0;
    if (!m_Accessor.Read(m_DataOffset + position, size, out, &n))
        return false;
    got += n;
    return true;
}

// Creates a decompressor on first use and keeps it until the destructor, so the pointer stays
// valid after the lock is dropped. Do not call it with the cache mutex held. The slot for plain
// blocks is not filled here, so callers check the kind along with a null result.
IDecompressor* ArchiveStorageReader::GetDecompressor(uint32_t kind)
{
    kind = std::min(kind, kDecompressorSlots - 1);
    Mutex::AutoLock lock(m_CacheMutex);
    if (m_Decompressors[kind] == nullptr && kind != kCompressionNone)
        m_Decompressors[kind] = CreateDecompressor(kind, m_Label);
    return m_Decompressors[kind];
}

void ArchiveStorageReader::EndStream(CachedBlock& entry)
{
    if (entry.streamState == nullptr)
        return;
    // Uses the kind recorded when the state was made, because the entry may be about to move to a
    // block of another kind.
    if (IDecompressor* decompressor = m_Decompressors[entry.streamKind])
        decompressor->DecompressStreamDeinit(entry.streamState);
    entry.streamState = nullptr;
}

// Points an entry at a new block with an empty window and no input; kNoBlock makes it match no
// lookup. The callers hold the cache mutex, which protects the slots and the stamp counter. A
// stream state of the same kind is handed to DecompressStreamInit again instead of being ended.
void ArchiveStorageReader::ReinitCachedBlock(CachedBlock& entry, uint32_t block)
{
    const bool streamed = block != kNoBlock && IsStreamed(block);
    const uint32_t kind = block != kNoBlock ? BlockKind(block) : 0;
    if (entry.streamState != nullptr && (!streamed || kind != entry.streamKind))
        EndStream(entry);
    entry.blockIndex = block;
    entry.windowStart = 0;
    entry.dataSize = 0;
    if (streamed)
    {
        // The decompressor slot is filled by the caller before (GetDecompressor
        // takes the cache mutex, which callers of this may hold).
        if (IDecompressor* decompressor = m_Decompressors[kind])
        {
            entry.streamKind = kind;
            // A failed init leaves streamState null, which FillStreamCachedBlock reports as a
            // decompression failure.
            if (!decompressor->DecompressStreamInit(&entry.streamState))
                EndStream(entry);
        }
    }
    entry.inputSize = 0;
    entry.inputConsumed = 0;
    entry.storedBytesRead = 0;
    entry.useStamp = ++m_UseStampCounter;
}

// Looks for an entry that can serve the offset and returns it with users raised, or null on a
// miss. A whole-block entry can be shared by several readers. A streamed one comes back claimed
// and stays exclusive until ReleaseCachedBlock, because reading it moves its window.
ArchiveStorageReader::CachedBlock* ArchiveStorageReader::AcquireCachedBlock(uint32_t block, uint32_t offset)
{
    Mutex::AutoLock lock(m_CacheMutex);
    for (CachedBlock* entry : m_CachedBlocks)
    {
        if (entry->blockIndex != block)
            continue;
        if (!IsStreamed(block))
        {
            // Raised before the mutex is dropped, so that AcquireAndPrefillUnusedBlock cannot pick
            // this entry for another block during the wait. Waiting with the mutex held would
            // deadlock, since the filling thread needs it in GetDecompressor.
            entry->users.fetch_add(1);
            // A chunk entry may still be filling: wait outside the lock.
            m_CacheMutex.Unlock();
            while (entry->busy.load() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_CacheMutex.Lock();
            // A failed fill resets the entry to kNoBlock, which counts as a miss here. Both
            // outcomes return, so the loop does not resume over a list that may have changed while
            // unlocked.
            if (entry->blockIndex != block)
            {
                entry->users.fetch_sub(1);
                return nullptr;
            }
            entry->useStamp = ++m_UseStampCounter;
            return entry;
        }
        if (entry->Claim())
        {
            // A stream decodes forward, so an offset before the window cannot be served. With a
            // window from 100 to 150, offset 150 still matches because the next fill continues
            // there, while 99 does not.
            if (entry->windowStart <= offset && offset <= entry->windowStart + entry->dataSize)
            {
                entry->users.fetch_add(1);
                entry->useStamp = ++m_UseStampCounter;
                return entry;
            }
            entry->Unclaim();
        }
    }
    return nullptr;
}

// Takes over the least recently used free entry, or adds one, and fills it from the start of the
// block. The result has one user, and a streamed entry is also still claimed. On null, code tells
// a failure from data that merely ended early.
ArchiveStorageReader::CachedBlock* ArchiveStorageReader::AcquireAndPrefillUnusedBlock(uint32_t block, int& code)
{
    const bool streamed = IsStreamed(block);
    if (GetDecompressor(BlockKind(block)) == nullptr && BlockKind(block) != kCompressionNone)
    {
        code = kFillDecompressFailed;
        return nullptr;
    }
    CachedBlock* chosen = nullptr;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        for (CachedBlock* entry : m_CachedBlocks)
        {
            if (entry->users.load() != 0 || !entry->Claim())
                continue;
            if (entry->users.load() != 0)
            {
                entry->Unclaim();
                continue;
            }
            // The best candidate so far stays claimed while the walk goes on. With stamps 7, 3 and
            // 5, the first is claimed, then given up for the second, and the third is released at
            // once.
            if (chosen == nullptr || entry->useStamp < chosen->useStamp)
            {
                if (chosen != nullptr)
                    chosen->Unclaim();
                chosen = entry;
            }
            else
                entry->Unclaim();
        }
        // The list grows when no entry is free, so its length follows the number of entries held
        // at the same time; a lone reader keeps reusing one.
        if (chosen == nullptr)
        {
            chosen = ZELTO_NEW(CachedBlock, m_Label)(m_Label);
            chosen->busy.store(1);
            m_CachedBlocks.push_back(chosen);
        }
        // Block index and user count are set under the mutex while the entry is busy. Another
        // reader of the same whole block then finds it and waits instead of decompressing it
        // again.
        ReinitCachedBlock(*chosen, block);
        chosen->users.store(1);
    }
    code = streamed ? FillStreamCachedBlock(*chosen, kStreamWindowSize) : FillChunkCachedBlock(*chosen);
    // A stream that ended early may still hold usable bytes in its window, so its entry is kept.
    // An incomplete whole block is dropped.
    if (code < 0 || (code == kFillEndOfData && !streamed))
    {
        Mutex::AutoLock lock(m_CacheMutex);
        // The index is cleared before the entry is unclaimed, so that waiting readers see the
        // failure when busy falls.
        ReinitCachedBlock(*chosen, kNoBlock);
        chosen->users.fetch_sub(1);
        chosen->Unclaim();
        return nullptr;
    }
    // A filled whole block is not changed while it has users, so others may read it now. A
    // streamed entry keeps its claim.
    if (!streamed)
        chosen->Unclaim();
    return chosen;
}

// Drops the current window and decodes the next one, starting where the old one ended. For a block
// of 250 bytes and windows of 100, successive calls yield 100, 100, 50 and then 0 bytes. That last
// call returns kFillOk with dataSize 0, which ReadBlock takes as the end.
int ArchiveStorageReader::FillStreamCachedBlock(CachedBlock& entry, uint32_t windowSize)
{
    const uint32_t block = entry.blockIndex;
    IDecompressor* decompressor = GetDecompressor(BlockKind(block));
    if (decompressor == nullptr || entry.streamState == nullptr)
        return kFillDecompressFailed;
    const StorageBlock& info = m_Blocks.blocks[block];
    entry.windowStart += entry.dataSize;
    entry.dataSize = 0;
    const uint32_t want = std::min(windowSize, info.uncompressedSize - entry.windowStart);
    if (want == 0)
        return kFillOk;
    if (entry.external == nullptr)
        entry.storage.resize_uninitialized(want);
    uint8_t* out = entry.Data();
    uint32_t produced = 0;
    while (produced < want)
    {
        // New input is loaded once the old is used up, because loading overwrites the buffer and
        // would lose unread bytes.
        if (entry.inputConsumed >= entry.inputSize)
        {
            const uint32_t toRead = std::min(kStreamWindowSize, info.storedSize - entry.storedBytesRead);
            entry.inputSize = 0;
            entry.inputConsumed = 0;
            if (toRead > 0)
            {
                entry.input.resize_uninitialized(toRead);
                uint64_t got = 0;
                if (!ReadFromStorage(m_StoredStarts[block] + entry.storedBytesRead, toRead, entry.input.data(), got))
                    return kFillStorageFailed;
                entry.inputSize = uint32_t(got);
                entry.storedBytesRead += uint32_t(got);
            }
        }
        // Tells the decoder to finish: the stored bytes are all loaded and this window reaches the
        // end of the block. The decoder is then called even with no input left, so that it can
        // give out what it still holds.
        const bool last = entry.storedBytesRead == info.storedSize && entry.windowStart + want == info.uncompressedSize;
        if (entry.inputConsumed >= entry.inputSize && !last)
        {
            entry.dataSize = produced;
            return kFillEndOfData;
        }
        // Both sizes go in as what is available and come back as what was used and produced.
        size_t srcSize = entry.inputSize - entry.inputConsumed;
        size_t dstSize = want - produced;
        if (!decompressor->DecompressStream(entry.streamState, entry.input.data() + entry.inputConsumed, &srcSize, out + produced, &dstSize, last))
            return kFillDecompressFailed;
        // Without progress on either side the loop would not end.
        if (srcSize == 0 && dstSize == 0)
        {
            entry.dataSize = produced;
            return kFillEndOfData;
        }
        entry.inputConsumed += uint32_t(srcSize);
        produced += uint32_t(dstSize);
    }
    entry.dataSize = produced;
    return kFillOk;
}

int ArchiveStorageReader::FillChunkCachedBlock(CachedBlock& entry)
{
    const uint32_t block = entry.blockIndex;
    const StorageBlock& info = m_Blocks.blocks[block];
    const uint32_t kind = BlockKind(block);
    IDecompressor* decompressor = GetDecompressor(kind);
    if (decompressor == nullptr && kind != kCompressionNone)
        return kFillDecompressFailed;
    // The limits stop sizes from the file causing huge allocations. With an external buffer the
    // plain data needs no allocation here, so its size is not limited, but the stored size is.
    if ((entry.external == nullptr && info.uncompressedSize > kMaxChunkBlockSize) || info.storedSize > kMaxChunkBlockSize)
        return kFillDecompressFailed;
    if (entry.external == nullptr)
        entry.storage.resize_uninitialized(info.uncompressedSize);
    uint64_t got = 0;
    if (info.storedSize == info.uncompressedSize || kind == kCompressionNone)
    {
        if (!ReadFromStorage(m_StoredStarts[block], info.uncompressedSize, entry.Data(), got))
            return kFillStorageFailed;
        if (got < info.uncompressedSize)
            return kFillEndOfData;
    }
    else
    {
        entry.input.resize_uninitialized(info.storedSize);
        if (!ReadFromStorage(m_StoredStarts[block], info.storedSize, entry.input.data(), got))
            return kFillStorageFailed;
        if (got < info.storedSize)
            return kFillEndOfData;
        size_t srcSize = info.storedSize;
        size_t dstSize = info.uncompressedSize;
        if (!decompressor->DecompressMemory(entry.input.data(), &srcSize, entry.Data(), &dstSize) || dstSize != info.uncompressedSize)
            return kFillDecompressFailed;
    }
    // The window is set after everything succeeded and spans the whole block, so ReadBlock finds
    // each requested byte in it and does not try to advance.
    entry.windowStart = 0;
    entry.dataSize = info.uncompressedSize;
    return kFillOk;
}

void ArchiveStorageReader::ReleaseCachedBlock(CachedBlock& entry)
{
    // Worked out before users drops, because from then on another thread may give a whole-block
    // entry to a different block.
    const bool streamed = entry.blockIndex != kNoBlock && IsStreamed(entry.blockIndex);
    entry.users.fetch_sub(1);
    if (streamed)
        entry.Unclaim();
}

// Reads part of one block; offset plus size must not pass the block's end. Plain blocks are read
// at the exact offset without the cache. For compressed ones the result is true with a smaller got
// when the data ends early.
bool ArchiveStorageReader::ReadBlock(uint32_t block, uint32_t offset, uint32_t size, uint8_t* buffer, uint32_t& got)
{
    got = 0;
    if (m_Blocks.blocks[block].flags == 0 || (m_Blocks.blocks[block].flags & kBlockCompressionTypeMask) == kCompressionNone)
    {
        uint64_t n = 0;
        const bool ok = ReadFromStorage(m_StoredStarts[block] + offset, size, buffer, n);
        got = uint32_t(n);
        return ok;
    }
    int code = kFillOk;
    CachedBlock* entry = AcquireCachedBlock(block, offset);
    if (entry != nullptr)
        m_CacheHits.fetch_add(1, std::memory_order_relaxed);
    else
    {
        m_CacheMisses.fetch_add(1, std::memory_order_relaxed);
        entry = AcquireAndPrefillUnusedBlock(block, code);
        if (entry == nullptr)
            return code >= 0;
    }
    uint32_t copied = 0;
    // A streamed entry may start well before the offset, so windows are decoded and dropped until
    // it is reached. With windows of 100 bytes and offset 250, the first two are passed over and
    // copying starts 50 bytes into the third.
    while (copied < size && code >= 0)
    {
        const uint32_t at = offset + copied;
        const uint32_t windowEnd = entry->windowStart + entry->dataSize;
        if (at >= windowEnd)
        {
            code = FillStreamCachedBlock(*entry, kStreamWindowSize);
            if (entry->dataSize == 0)
                break;
            continue;
        }
        const uint32_t n = std::min(size - copied, windowEnd - at);
        std::memcpy(buffer + copied, entry->Data() + (at - entry->windowStart), n);
        copied += n;
    }
    ReleaseCachedBlock(*entry);
    got = copied;
    return code >= 0;
}

bool ArchiveStorageReader::ReadCompleteBlock(uint32_t block, uint8_t* buffer, uint32_t& got)
{
    got = 0;
    const StorageBlock& info = m_Blocks.blocks[block];
    if ((info.flags & kBlockCompressionTypeMask) == kCompressionNone)
    {
        uint64_t n = 0;
        const bool ok = ReadFromStorage(m_StoredStarts[block], info.uncompressedSize, buffer, n);
        got = uint32_t(n);
        return ok;
    }
    // Straight into the caller's buffer: a transient entry outside the cache.
    const bool streamed = IsStreamed(block);
    // Fills the slot before the mutex is taken below, as ReinitCachedBlock reads it directly.
    if (GetDecompressor(BlockKind(block)) == nullptr)
        return false;
    CachedBlock transient(kMemTempAlloc);
    transient.external = buffer;
    {
        Mutex::AutoLock lock(m_CacheMutex);
        ReinitCachedBlock(transient, block);
    }
    // The window is the full plain size, so a single fill decodes the whole stream.
    const int code = streamed ? FillStreamCachedBlock(transient, info.uncompressedSize) : FillChunkCachedBlock(transient);
    // The transient entry is not in the cached list, so FreeCache would not end its state.
    EndStream(transient);
    // Bytes are reported for a complete block; one that ends early gives true with got 0, even if
    // part of the buffer was written.
    if (code == kFillOk)
        got = info.uncompressedSize;
    return code >= 0;
}

// Maps a node to a byte range in a physical file so that it can be read without this reader. This
// works when the blocks it touches are all of the plain kind, as their stored bytes then lie one
// after another. Empty nodes return false.
bool ArchiveStorageReader::ToLocal(const Node& node, core::string& path, uint64_t& offset, uint64_t& size)
{
    if (node.size == 0 || m_Blocks.blocks.empty())
        return false;
    uint32_t first, last;
    // The last byte is looked up rather than the end: with starts 0, 100, 150, a node at 100 of
    // size 50 ends at byte 149 in block 1, while 150 would be out of range.
    if (node.offset > UINT64_MAX - node.size || !GetUncompressedBlockIndex(node.offset, first) || !GetUncompressedBlockIndex(node.offset + node.size - 1, last))
        return false;
    for (uint32_t b = first; b <= last; ++b)
        if ((m_Blocks.blocks[b].flags & kBlockCompressionTypeMask) != kCompressionNone)
            return false;
    core::string physical;
    uint64_t archiveOffset = 0, archiveSize = 0;
    if (!m_ArchiveEntry.ToLocal(physical, archiveOffset, archiveSize))
        return false;
    path = physical;
    // Shifts the node by the difference between stored and plain starts. If block 0 has 100 plain
    // bytes stored as 60, a node at 120 in plain block 1 lies 80 bytes into the data area.
    offset = archiveOffset + m_DataOffset + node.offset + m_StoredStarts[first] - m_UncompressedStarts[first];
    size = node.size;
    return true;
}
