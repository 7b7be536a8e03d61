#pragma once
// One open archive: its parsed header, blocks and directory, the archive
// file's accessor and a cache of decompressed blocks. Answers reads at any
// position of the archive's uncompressed stream, decompressing only the
// blocks a read touches, and maps nodes stored plain to byte ranges of the
// physical file.
//
// Ownership: handed out by counted reference. The constructor gives one
// reference; `AddRef` adds one, `Release` drops one and the last destroys the
// reader under the label it was created with (so create it with ZELTO_NEW
// under that label).
//
// Storage use: the archive file is open while the use count is above 0.
// `Initialize` leaves it in use once; every `MakeStorageUsed` must be paired
// with a `MakeStorageUnused`. With close-when-unused, the last release of the
// storage closes the file and frees the block cache.
//
// Threads: `Initialize`, `SetMountPrefix` and `SetArchiveFolder` run before
// the reader is shared. After that `Read`, `ToLocal` and the storage-use
// calls may come from any thread: the storage mutex serializes the archive
// accessor and the use count, the cache mutex guards the cache array and the
// choice of entries, and is never held while a block is decompressed.
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <cstdint>

class IDecompressor;

class ArchiveStorageReader
{
public:
    // Fill codes of the block cache: 0 filled, 1 end of data, -1 missing
    // decompressor or failed decompression, -2 failed storage read.
    enum FillCode { kFillOk = 0, kFillEndOfData = 1, kFillDecompressFailed = -1, kFillStorageFailed = -2 };

    // Decompressed bytes per window of a streamed block, and the most stored
    // bytes read at a time for one.
    static constexpr uint32_t kStreamWindowSize = 65536;
    // A blocks-info record is decompressed whole before it is parsed; its
    // plain size comes from the file, so it is bounded before anything is
    // allocated for it. Real records hold 28 bytes per block and a path per
    // node: 64 MiB is far above any archive this engine packs.
    static constexpr uint32_t kMaxBlocksInfoPlainSize = 64u << 20;
    // A block that is not streamed is held whole in a cache entry, sized from
    // the file's block table; larger blocks fail to read instead of making
    // the reader allocate what a damaged table claims. The writer's blocks
    // are 128 KiB; large data is stored streamed, which needs no such bound.
    static constexpr uint32_t kMaxChunkBlockSize = 64u << 20;

    explicit ArchiveStorageReader(MemLabelId label);
    // Only through `Release` (or the label's delete, for a reader never shared).
    ~ArchiveStorageReader();
    ArchiveStorageReader(const ArchiveStorageReader&) = delete;
    ArchiveStorageReader& operator=(const ArchiveStorageReader&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // Opens the archive at `archiveOffset` of the file at `path` (close when
    // unused, errors logged). 0 success, 1 short read or failed seek, -1
    // refused or unreadable. On success the storage is left in use once.
    int Initialize(const char* path, uint64_t archiveOffset);
    int Initialize(const FileSystemEntry& entry, uint64_t archiveOffset, bool closeWhenUnused, bool logErrors);

    bool MakeStorageUsed(bool logErrors);
    void MakeStorageUnused();

    // Copies up to `size` bytes of the uncompressed stream at `position`. A
    // position at or past the end is false (out count untouched); a read that
    // runs past the end stops there. False when a block read fails.
    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead);

    // The physical file, offset and size of a node stored in plain blocks.
    bool ToLocal(const ArchiveStorageHeader::Node& node, core::string& path, uint64_t& offset, uint64_t& size);

    const ArchiveStorageHeader::Header& GetHeader() const { return m_Header; }
    const ArchiveStorageHeader::BlocksInfo& GetBlocksInfo() const { return m_Blocks; }
    const ArchiveStorageHeader::DirectoryInfo& GetDirectoryInfo() const { return m_Directory; }
    bool IsDirectoryRead() const { return m_DirectoryRead; }
    bool IsStorageOpen();
    const char* GetArchivePath() const { return m_ArchiveEntry.Path(); }

    const core::string& GetMountPrefix() const { return m_MountPrefix; }
    void SetMountPrefix(const core::string& prefix) { m_MountPrefix = prefix; }
    const core::string& GetArchiveFolder() const { return m_ArchiveFolder; }
    void SetArchiveFolder(const core::string& folder) { m_ArchiveFolder = folder; }

    // Cache inspection for tests and benchmarks: entries held now, and the
    // partial reads served from an entry already holding their bytes.
    size_t GetCachedBlockCount();
    uint64_t GetCacheHits() const { return m_CacheHits.load(std::memory_order_relaxed); }
    uint64_t GetCacheMisses() const { return m_CacheMisses.load(std::memory_order_relaxed); }

    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

private:
    struct CachedBlock
    {
        explicit CachedBlock(MemLabelId label) : storage(label), input(label) {}
        uint32_t blockIndex = kNoBlock;
        uint32_t windowStart = 0;
        uint32_t dataSize = 0;
        uint8_t* external = nullptr;    // the caller's buffer of a transient entry
        dynamic_array<uint8_t> storage; // decompressed bytes of a cached entry
        std::atomic<uint32_t> users{0};
        std::atomic<uint32_t> busy{0};
        uint32_t useStamp = 0;
        uint32_t streamKind = 0;        // kind whose decompressor owns streamState
        void* streamState = nullptr;
        dynamic_array<uint8_t> input;
        uint32_t inputSize = 0;
        uint32_t inputConsumed = 0;
        uint32_t storedBytesRead = 0;

        uint8_t* Data() { return external != nullptr ? external : storage.data(); }
        bool Claim() { uint32_t expected = 0; return busy.compare_exchange_strong(expected, 1); }
        void Unclaim() { busy.store(0); }
    };

    int ReadHeader(FileAccessor& accessor, uint64_t archiveOffset);
    int ReadCompressedBlocksInfo(FileAccessor& accessor);
    int ReadBlocksAndDirectory(FileAccessor& accessor);

    bool GetUncompressedBlockIndex(uint64_t position, uint32_t& block) const;
    bool IsStreamed(uint32_t block) const;
    uint32_t BlockKind(uint32_t block) const;
    bool ReadBlock(uint32_t block, uint32_t offset, uint32_t size, uint8_t* buffer, uint32_t& got);
    bool ReadCompleteBlock(uint32_t block, uint8_t* buffer, uint32_t& got);
    bool ReadFromStorage(uint64_t position, uint64_t size, void* buffer, uint64_t& got);

    IDecompressor* GetDecompressor(uint32_t kind);
    void ReinitCachedBlock(CachedBlock& entry, uint32_t block);
    void EndStream(CachedBlock& entry);
    CachedBlock* AcquireCachedBlock(uint32_t block, uint32_t offset);
    CachedBlock* AcquireAndPrefillUnusedBlock(uint32_t block, int& code);
    int FillStreamCachedBlock(CachedBlock& entry, uint32_t windowSize);
    int FillChunkCachedBlock(CachedBlock& entry);
    void ReleaseCachedBlock(CachedBlock& entry);
    void FreeCache();

    MemLabelId m_Label;
    std::atomic<uint32_t> m_RefCount{1};
    ArchiveStorageHeader::Header m_Header;
    ArchiveStorageHeader::BlocksInfo m_Blocks;
    ArchiveStorageHeader::DirectoryInfo m_Directory;
    dynamic_array<uint64_t> m_UncompressedStarts;
    dynamic_array<uint64_t> m_StoredStarts;
    bool m_DirectoryRead = false;
    FileSystemEntry m_ArchiveEntry;
    FileAccessor m_Accessor;
    bool m_CloseWhenUnused = true;
    uint64_t m_DataOffset = 0;
    int32_t m_UseCount = 0;
    bool m_StorageOpen = false;
    Mutex m_StorageMutex;
    core::string m_MountPrefix;
    core::string m_ArchiveFolder;
    bool m_WebSizeSkip = false;
    dynamic_array<CachedBlock*> m_CachedBlocks;
    Mutex m_CacheMutex;
    uint32_t m_UseStampCounter = 0;
    IDecompressor* m_Decompressors[5] = {};
    std::atomic<uint64_t> m_CacheHits{0};
    std::atomic<uint64_t> m_CacheMisses{0};
};
