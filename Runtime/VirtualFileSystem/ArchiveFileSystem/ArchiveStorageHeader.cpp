#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"
#include "Runtime/Compression/Decompressor.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Identifiers/ZeltoVersion.h"

#include <cstring>

namespace ArchiveStorageHeader
{
    const char* const kSignatureFS = "ZeltoFS";
    const char* const kSignatureWeb = "ZeltoWeb";
    const char* const kSignatureRaw = "ZeltoRaw";
    const char* const kSignatureArchive = "ZeltoArchive";
    const char* const kVersionText = "6.x";
    const char* const kEngineVersionText = ZeltoVersion::kCurrentVersionText;
}

namespace
{
    using namespace ArchiveStorageHeader;

    constexpr int kOk = 0;
    constexpr int kShortRead = 1;
    constexpr int kRefused = -1;

    // Smallest record of each counted list, for bounding counts by the bytes
    // left: block (u32, u32, u16); node (u64, u64, u32, NUL); web node (NUL,
    // u32, u32); level (u32, u32); "ZeltoArchive" block edge (u64 + u64, u32, u32).
    constexpr uint64_t kMinBlockRecord = 10;
    constexpr uint64_t kMinNodeRecord = 21;
    constexpr uint64_t kMinWebNodeRecord = 9;
    constexpr uint64_t kLevelRecord = 8;
    constexpr uint64_t kArchiveBlockEdgeRecord = 24;
    constexpr uint32_t kWebOrRawSignatureEnd = 9;
    constexpr uint32_t kHeaderFlagsClearedBySignature = 0x7F;

    bool ReadBytes(FileAccessor& accessor, void* buffer, uint64_t size)
    {
        uint64_t got = 0;
        return accessor.Read(size, buffer, &got) && got == size;
    }

    bool ReadU16(FileAccessor& accessor, uint16_t& value)
    {
        uint8_t b[2];
        if (!ReadBytes(accessor, b, 2))
            return false;
        value = uint16_t((b[0] << 8) | b[1]);
        return true;
    }

    bool ReadU32(FileAccessor& accessor, uint32_t& value)
    {
        uint8_t b[4];
        if (!ReadBytes(accessor, b, 4))
            return false;
        value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
        return true;
    }

    bool ReadU64(FileAccessor& accessor, uint64_t& value)
    {
        uint32_t high, low;
        if (!ReadU32(accessor, high) || !ReadU32(accessor, low))
            return false;
        value = (uint64_t(high) << 32) | low;
        return true;
    }

    bool Skip(FileAccessor& accessor, int64_t bytes)
    {
        return accessor.Seek(bytes, kFileOriginCurrent);
    }

    // A NUL-terminated text, read in chunks; the position ends past the NUL.
    // A text cut off by the end of the file ends there; nothing at all to
    // read is a failure.
    bool ReadString(FileAccessor& accessor, core::string& text)
    {
        text.clear();
        char chunk[64];
        bool readAny = false;
        for (;;)
        {
            const uint64_t start = accessor.Position();
            uint64_t got = 0;
            if (!accessor.Read(sizeof(chunk), chunk, &got) || got == 0)
                return readAny;
            readAny = true;
            const void* nul = std::memchr(chunk, '\0', static_cast<size_t>(got));
            if (nul != nullptr)
            {
                const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - chunk);
                text.append(chunk, length);
                return accessor.Seek(static_cast<int64_t>(start + length + 1), kFileOriginBegin);
            }
            text.append(chunk, static_cast<size_t>(got));
            if (got < sizeof(chunk))
                return true;
        }
    }

    // Bytes the accessor has left after its position.
    uint64_t BytesLeft(FileAccessor& accessor)
    {
        const uint64_t size = accessor.Size();
        const uint64_t position = accessor.Position();
        return size > position ? size - position : 0;
    }

    bool CountFits(FileAccessor& accessor, uint64_t count, uint64_t recordSize)
    {
        return count <= BytesLeft(accessor) / recordSize;
    }

    bool Is(const core::string& signature, const char* name) { return signature == name; }
    bool IsWebOrRaw(const Header& header) { return Is(header.signature, kSignatureWeb) || Is(header.signature, kSignatureRaw); }

    // Nodes of an older stream carry no flags: a path without extension, or
    // with exactly "assets" or "sharedAssets", is taken as a serialized file.
    uint32_t WebNodeFlags(const core::string& path)
    {
        const core::string extension = GetPathNameExtension(path);
        return extension.empty() || extension == "assets" || extension == "sharedAssets" ? uint32_t(kNodeSerializedFile) : 0u;
    }

    // Length of a current-format header: 27 counts the three NULs and the 24
    // bytes of the fixed fields. The old web-compatible rule counts 36 plus
    // the texts, whatever the signature.
    uint64_t HeaderLength(const Header& header)
    {
        if (header.flags & kOldWebPluginCompatibility)
            return 36 + header.versionText.size() + header.engineVersionText.size();
        return 27 + header.signature.size() + header.versionText.size() + header.engineVersionText.size();
    }

    int ReadNodes(FileAccessor& accessor, DirectoryInfo& directory)
    {
        uint32_t count;
        if (!ReadU32(accessor, count))
            return kShortRead;
        if (!CountFits(accessor, count, kMinNodeRecord))
            return kRefused;
        directory.nodes.clear();
        directory.nodes.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Node& node = directory.nodes.emplace_back();
            if (!ReadU64(accessor, node.offset) || !ReadU64(accessor, node.size) || !ReadU32(accessor, node.flags)
                || !ReadString(accessor, node.path))
                return kShortRead;
        }
        return kOk;
    }

    // Block i's size from two absolute positions; a later position below an
    // earlier one, or a gap a 32-bit size cannot hold, is damage.
    bool SizeBetween(uint64_t from, uint64_t to, uint32_t& size)
    {
        if (to < from || to - from > UINT32_MAX)
            return false;
        size = static_cast<uint32_t>(to - from);
        return true;
    }

    int ReadAll_ZeltoArchive(FileAccessor& accessor, Header& header, BlocksInfo& blocks, DirectoryInfo& directory)
    {
        uint64_t headerPosition;
        if (!ReadU64(accessor, headerPosition))
            return kShortRead;
        if (headerPosition > static_cast<uint64_t>(INT64_MAX) || !accessor.Seek(static_cast<int64_t>(headerPosition), kFileOriginBegin))
            return kShortRead;
        if (!ReadU32(accessor, header.version))
            return kShortRead;
        if (header.version != kArchiveFormatVersion)
            return kRefused;
        uint32_t directoryOffset;
        if (!ReadString(accessor, header.versionText) || !ReadString(accessor, header.engineVersionText)
            || !Skip(accessor, 16 + 4 + 4) || !ReadU32(accessor, directoryOffset))
            return kShortRead;
        if (!accessor.Seek(static_cast<int64_t>(headerPosition + directoryOffset), kFileOriginBegin))
            return kShortRead;
        uint32_t dataOffset;
        if (!ReadU32(accessor, dataOffset))
            return kShortRead;
        header.blocksInfoStoredSize = dataOffset;
        header.blocksInfoPlainSize = dataOffset;
        header.flags = kBlocksAndDirectoryInfoCombined;
        if (int code = ReadNodes(accessor, directory))
            return code;

        uint32_t blockCount;
        if (!ReadU32(accessor, blockCount))
            return kShortRead;
        blocks.blocks.clear();
        if (blockCount == 0)
            return kOk;
        const uint64_t edges = uint64_t(blockCount) + 1;
        if (!CountFits(accessor, edges, kArchiveBlockEdgeRecord))
            return kRefused;
        blocks.blocks.resize_initialized(blockCount);
        uint64_t previous = 0;
        for (uint64_t i = 0; i < edges; ++i)
        {
            uint64_t position;
            if (!ReadU64(accessor, position))
                return kShortRead;
            if (i > 0 && !SizeBetween(previous, position, blocks.blocks[i - 1].uncompressedSize))
                return kRefused;
            previous = position;
        }
        for (uint64_t i = 0; i < edges; ++i)
        {
            uint64_t position;
            uint32_t kind, streamed;
            if (!ReadU64(accessor, position) || !ReadU32(accessor, kind) || !ReadU32(accessor, streamed))
                return kShortRead;
            if (i > 0 && !SizeBetween(previous, position, blocks.blocks[i - 1].storedSize))
                return kRefused;
            if (i < blockCount)
                blocks.blocks[i].flags = uint16_t((kind & kBlockCompressionTypeMask) | ((streamed & 1) ? kBlockStreamed : 0));
            previous = position;
        }
        return kOk;
    }
}

ArchiveStorageHeader::Header::Header()
    : signature(kSignatureFS, kMemFile)
    , version(kCurrentFormatVersion)
    , versionText(kVersionText, kMemFile)
    // The engine's own constant, not the copy above: a header made during
    // static initialization must not depend on the order of initialization.
    , engineVersionText(ZeltoVersion::kCurrentVersionText, kMemFile)
    , archiveSize(0)
    , blocksInfoStoredSize(0)
    , blocksInfoPlainSize(0)
    , flags(0)
{
}

int ArchiveStorageHeader::ReadHeaderSignature(FileAccessor& accessor, Header& header)
{
    if (!ReadString(accessor, header.signature))
        return kShortRead;
    if (Is(header.signature, kSignatureFS))
        return kOk;
    if (Is(header.signature, kSignatureArchive) || Is(header.signature, kSignatureRaw))
    {
        header.flags = (header.flags & ~kHeaderFlagsClearedBySignature) | kBlocksAndDirectoryInfoCombined;
        return kOk;
    }
    if (Is(header.signature, kSignatureWeb))
    {
        // A current archive may carry the web signature: its version word says so.
        const uint64_t position = accessor.Position();
        uint32_t version;
        if (ReadU32(accessor, version) && version == kCurrentFormatVersion)
            header.signature = kSignatureFS;
        if (!accessor.Seek(static_cast<int64_t>(position), kFileOriginBegin))
            return kShortRead;
        header.flags &= ~kHeaderFlagsClearedBySignature;
        return kOk;
    }
    return kRefused;
}

bool ArchiveStorageHeader::CanReadAll(const Header& header)
{
    return Is(header.signature, kSignatureArchive) || Is(header.signature, kSignatureRaw);
}

bool ArchiveStorageHeader::CanReadHeaderAndBlocksInfo(const Header& header)
{
    return IsWebOrRaw(header);
}

int ArchiveStorageHeader::ReadHeader(FileAccessor& accessor, Header& header)
{
    if (!Is(header.signature, kSignatureFS))
        return kRefused;
    if (!ReadU32(accessor, header.version))
        return kShortRead;
    if (header.version > kCurrentFormatVersion)
        return kRefused;
    if (!ReadString(accessor, header.versionText) || !ReadString(accessor, header.engineVersionText)
        || !ReadU64(accessor, header.archiveSize) || !ReadU32(accessor, header.blocksInfoStoredSize)
        || !ReadU32(accessor, header.blocksInfoPlainSize) || !ReadU32(accessor, header.flags))
        return kShortRead;
    if (header.blocksInfoStoredSize > header.blocksInfoPlainSize)
        return kRefused;
    // A record said to lie at the end must fit in the archive: the offset
    // "archive size - stored size" must not wrap.
    if ((header.flags & kBlocksInfoAtTheEnd) && header.archiveSize < header.blocksInfoStoredSize)
        return kRefused;
    return kOk;
}

int ArchiveStorageHeader::ReadHeaderAndBlocksInfo_ZeltoWebAndZeltoRaw(FileAccessor& accessor, Header& header, BlocksInfo& blocks)
{
    if (!IsWebOrRaw(header))
        return kRefused;
    if (!ReadU32(accessor, header.version) || !ReadString(accessor, header.versionText) || !ReadString(accessor, header.engineVersionText))
        return kShortRead;
    if (header.version >= 4 && !Skip(accessor, 16 + 4))
        return kShortRead;
    uint32_t headerSize, levelsBeforeStreaming, levelCount;
    if (!Skip(accessor, 4) || !ReadU32(accessor, headerSize) || !ReadU32(accessor, levelsBeforeStreaming) || !ReadU32(accessor, levelCount))
        return kShortRead;
    if (levelsBeforeStreaming > levelCount)
        return kShortRead;
    if (!CountFits(accessor, levelCount, kLevelRecord))
        return kRefused;
    uint32_t storedSize = 0, uncompressedSize = 0;
    for (uint32_t i = 0; i < levelCount; ++i)
        if (!ReadU32(accessor, storedSize) || !ReadU32(accessor, uncompressedSize))
            return kShortRead;
    uint32_t completeFileSize = 0;
    if (header.version >= 2 && !ReadU32(accessor, completeFileSize))
        return kShortRead;
    if (header.version >= 3 && !Skip(accessor, 4))
        return kShortRead;

    header.archiveSize = completeFileSize;
    header.blocksInfoStoredSize = headerSize;
    header.blocksInfoPlainSize = headerSize;
    header.flags = 0;
    blocks.hash.Reset();
    blocks.blocks.clear();
    if (levelCount != 0)
    {
        StorageBlock& block = blocks.blocks.emplace_back();
        block.storedSize = storedSize;
        block.uncompressedSize = uncompressedSize;
        const uint16_t kind = Is(header.signature, kSignatureWeb) ? 1 : 0;
        if (kind == kCompressionNone && storedSize != uncompressedSize)
            return kRefused;
        block.flags = uint16_t(kind | kBlockStreamed);
    }
    return kOk;
}

int ArchiveStorageHeader::ReadAll(FileAccessor& accessor, Header& header, BlocksInfo& blocks, DirectoryInfo& directory)
{
    if (Is(header.signature, kSignatureArchive))
        return ReadAll_ZeltoArchive(accessor, header, blocks, directory);
    if (!Is(header.signature, kSignatureRaw))
        return kRefused;
    if (int code = ReadHeaderAndBlocksInfo_ZeltoWebAndZeltoRaw(accessor, header, blocks))
        return code;
    if (!accessor.Seek(static_cast<int64_t>(GetDataOffset(header)), kFileOriginBegin))
        return kShortRead;
    return ReadDirectoryInfo_ZeltoWebAndZeltoRaw(accessor, directory);
}

int ArchiveStorageHeader::ReadBlocksInfo(FileAccessor& accessor, const Header&, BlocksInfo& blocks)
{
    uint8_t hash[16];
    uint32_t count;
    if (!ReadBytes(accessor, hash, sizeof(hash)) || !ReadU32(accessor, count))
        return kShortRead;
    blocks.hash = Hash128(hash, sizeof(hash));
    if (!CountFits(accessor, count, kMinBlockRecord))
        return kRefused;
    blocks.blocks.clear();
    blocks.blocks.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        StorageBlock& block = blocks.blocks.emplace_back();
        if (!ReadU32(accessor, block.uncompressedSize) || !ReadU32(accessor, block.storedSize) || !ReadU16(accessor, block.flags))
            return kShortRead;
        // A plain block's stored bytes are its bytes: sizes that differ
        // would have whole reads, part reads and direct file access serve
        // different data.
        if ((block.flags & kBlockCompressionTypeMask) == kCompressionNone && block.storedSize != block.uncompressedSize)
            return kRefused;
    }
    return kOk;
}

int ArchiveStorageHeader::ReadDirectoryInfo(FileAccessor& accessor, const Header& header, DirectoryInfo& directory)
{
    if (IsWebOrRaw(header))
        return ReadDirectoryInfo_ZeltoWebAndZeltoRaw(accessor, directory);
    if (!Is(header.signature, kSignatureFS))
        return kRefused;
    return ReadNodes(accessor, directory);
}

int ArchiveStorageHeader::ReadDirectoryInfo_ZeltoWebAndZeltoRaw(FileAccessor& accessor, DirectoryInfo& directory)
{
    uint32_t count;
    if (!ReadU32(accessor, count))
        return kShortRead;
    if (!CountFits(accessor, count, kMinWebNodeRecord))
        return kShortRead;
    directory.nodes.clear();
    directory.nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        Node& node = directory.nodes.emplace_back();
        uint32_t offset, size;
        if (!ReadString(accessor, node.path) || !ReadU32(accessor, offset) || !ReadU32(accessor, size))
            return kShortRead;
        node.offset = offset;
        node.size = size;
        node.flags = WebNodeFlags(node.path);
    }
    return kOk;
}

uint64_t ArchiveStorageHeader::GetBlocksInfoOffset(const Header& header)
{
    if (IsWebOrRaw(header))
        return kWebOrRawSignatureEnd;
    if (!Is(header.signature, kSignatureFS))
        return kInvalidOffset;
    if (header.flags & kBlocksInfoAtTheEnd)
    {
        if (header.archiveSize == 0 || header.archiveSize < header.blocksInfoStoredSize)
            return kInvalidOffset;
        return header.archiveSize - header.blocksInfoStoredSize;
    }
    return HeaderLength(header);
}

uint64_t ArchiveStorageHeader::GetDataOffset(const Header& header)
{
    if (Is(header.signature, kSignatureArchive))
        return header.blocksInfoStoredSize;
    if (IsWebOrRaw(header))
        return (header.flags & kBlocksInfoAtTheEnd) ? 0 : header.blocksInfoStoredSize;
    const uint64_t headerLength = HeaderLength(header);
    return (header.flags & kBlocksInfoAtTheEnd) ? headerLength : headerLength + header.blocksInfoStoredSize;
}
