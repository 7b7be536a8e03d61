#pragma once
// Parsing of archive files: the header, the blocks-info record (the list of
// storage blocks) and the directory of nodes, for the current "ZeltoFS"
// format and the older read-only "ZeltoWeb", "ZeltoRaw" and "ZeltoArchive".
//
// An archive packs files into one uncompressed stream cut into storage
// blocks, each stored plain, LZMA or LZ4; a node names a byte range of that
// stream. All integers are big-endian and texts end with a NUL.
//
// Every function reads through the caller's open accessor from its current
// position and answers 0 on success, 1 when a read or seek failed or came up
// short, and -1 when the content is refused. None logs, none decompresses
// (the storage reader decompresses a compressed blocks-info record and then
// parses it through a memory file). Counts read from the file are checked
// against the bytes the accessor has left, so a damaged count is refused
// before anything is allocated for it. Thread use: the caller's accessor.
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class FileAccessor;

namespace ArchiveStorageHeader
{
    extern const char* const kSignatureFS;       // "ZeltoFS", the current format
    extern const char* const kSignatureWeb;      // "ZeltoWeb", one LZMA stream
    extern const char* const kSignatureRaw;      // "ZeltoRaw", one plain stream
    extern const char* const kSignatureArchive;  // "ZeltoArchive"
    // The texts written into a new header (build constants, never checked).
    extern const char* const kVersionText;
    extern const char* const kEngineVersionText;

    constexpr uint32_t kCurrentFormatVersion = 6;
    constexpr uint32_t kArchiveFormatVersion = 5;  // the only "ZeltoArchive" version read
    constexpr uint64_t kInvalidOffset = ~uint64_t(0);

    enum HeaderFlags : uint32_t
    {
        kCompressionTypeMask = 0x3F,          // kind of the blocks-info record
        kBlocksAndDirectoryInfoCombined = 0x40,  // the directory follows the blocks
        kBlocksInfoAtTheEnd = 0x80,           // at archive size - stored size
        kOldWebPluginCompatibility = 0x100,   // header length = 36 + the two texts
    };

    enum StorageBlockFlags : uint16_t
    {
        kBlockCompressionTypeMask = 0x3F,
        kBlockStreamed = 0x40,  // decompressed in windows, not whole
    };

    enum NodeFlags : uint32_t
    {
        kNodeDirectory = 1,
        kNodeSerializedFile = 4,
    };

    struct Header
    {
        core::string signature;
        uint32_t version;
        core::string versionText;
        core::string engineVersionText;
        uint64_t archiveSize;
        uint32_t blocksInfoStoredSize;
        uint32_t blocksInfoPlainSize;
        uint32_t flags;

        // "ZeltoFS", version 6, the build-constant texts, sizes and flags 0.
        Header();
    };

    struct StorageBlock
    {
        uint32_t uncompressedSize = 0;
        uint32_t storedSize = 0;
        uint16_t flags = 0;
    };

    struct BlocksInfo
    {
        Hash128 hash;
        dynamic_array<StorageBlock> blocks{kMemFile};
    };

    struct Node
    {
        uint64_t offset = 0;
        uint64_t size = 0;
        uint32_t flags = 0;
        core::string path{kMemFile};
    };

    struct DirectoryInfo
    {
        dynamic_array<Node> nodes{kMemFile};
    };

    // Reads the signature text. "ZeltoArchive" and "ZeltoRaw" set flag bits
    // 0-6 to 0x40; a "ZeltoWeb" whose next word (left unread) is 6 is a
    // current archive and is renamed "ZeltoFS"; "ZeltoWeb" clears bits 0-6.
    // Any other text is -1.
    int ReadHeaderSignature(FileAccessor& accessor, Header& header);
    // Formats read whole by `ReadAll`: "ZeltoArchive" and "ZeltoRaw".
    bool CanReadAll(const Header& header);
    // Formats with the one-block web header: "ZeltoWeb" and "ZeltoRaw".
    bool CanReadHeaderAndBlocksInfo(const Header& header);

    // The current format's fields after the signature. -1 unless the
    // signature is "ZeltoFS", the version at most 6, the stored blocks-info
    // size at most its plain size, and (blocks info at the end) the stored
    // size within the archive size.
    int ReadHeader(FileAccessor& accessor, Header& header);
    // "ZeltoArchive" or "ZeltoRaw" after the signature: header, blocks and
    // directory in one pass.
    int ReadAll(FileAccessor& accessor, Header& header, BlocksInfo& blocks, DirectoryInfo& directory);
    // The web/raw header after the signature and its one streamed block.
    int ReadHeaderAndBlocksInfo_ZeltoWebAndZeltoRaw(FileAccessor& accessor, Header& header, BlocksInfo& blocks);
    // A blocks-info record: hash, count, blocks.
    int ReadBlocksInfo(FileAccessor& accessor, const Header& header, BlocksInfo& blocks);
    // The directory in the header's format ("ZeltoArchive": -1).
    int ReadDirectoryInfo(FileAccessor& accessor, const Header& header, DirectoryInfo& directory);
    // The directory at the start of a web/raw stream. A count larger than
    // the bytes at hand answers 1: the stream may not all be there yet.
    int ReadDirectoryInfo_ZeltoWebAndZeltoRaw(FileAccessor& accessor, DirectoryInfo& directory);

    // Where the blocks-info record begins, from the start of the archive;
    // `kInvalidOffset` when it lies at the end of an archive too small for it.
    uint64_t GetBlocksInfoOffset(const Header& header);
    // Where the data area (block 0) begins, from the start of the archive.
    uint64_t GetDataOffset(const Header& header);
}
