#pragma once
// Drives the archive parsing functions over an archive held in memory the
// way an archive's storage reader does: classify by signature, read the
// header, blocks and directory of each format, decompressing a compressed
// blocks-info record first; and, for content checks, rebuild the whole
// uncompressed stream. Shared by the tests and the fuzz target.
//
// The driver bounds what a damaged file can make it allocate: a blocks-info
// record or stream larger than `kMaxPlainBytes` is not decompressed (code 1).
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/Compression/Decompressor.h"

#include <cstring>
#include <vector>

namespace archiveparse
{
    constexpr uint64_t kMaxPlainBytes = 16u << 20;

    struct ParsedArchive
    {
        int code = 1;
        ArchiveStorageHeader::Header header;
        ArchiveStorageHeader::BlocksInfo blocks;
        ArchiveStorageHeader::DirectoryInfo directory;
        bool directoryRead = false;
    };

    // An accessor open for reading over bytes it does not own.
    class MemoryReader
    {
    public:
        MemoryReader(const void* bytes, size_t size)
        {
            FileSystemEntry entry = MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kFilePermissionRead, const_cast<void*>(bytes), size, false);
            m_Open = m_Accessor.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone);
        }
        bool IsOpen() const { return m_Open; }
        FileAccessor& Get() { return m_Accessor; }

    private:
        FileAccessor m_Accessor;
        bool m_Open;
    };

    // Whole-block decode of `stored` into exactly `plainSize` bytes.
    inline bool Decompress(uint32_t kind, const uint8_t* stored, size_t storedSize, uint64_t plainSize, std::vector<uint8_t>& plain)
    {
        if (plainSize > kMaxPlainBytes)
            return false;
        IDecompressor* decompressor = CreateDecompressor(kind, kMemTempAlloc);
        if (decompressor == nullptr)
            return false;
        plain.assign(size_t(plainSize), 0);
        size_t srcSize = storedSize;
        size_t dstSize = plain.size();
        const bool ok = decompressor->DecompressMemory(stored, &srcSize, plain.data(), &dstSize) && dstSize == plainSize;
        ZELTO_DELETE(decompressor, kMemTempAlloc);
        return ok;
    }

    inline int ReadBlocksAndDirectory(FileAccessor& accessor, ParsedArchive& archive)
    {
        using namespace ArchiveStorageHeader;
        if (int code = ReadBlocksInfo(accessor, archive.header, archive.blocks))
            return code;
        if ((archive.header.flags & kBlocksAndDirectoryInfoCombined) == 0)
        {
            archive.directoryRead = true;
            return 0;
        }
        const int code = ReadDirectoryInfo(accessor, archive.header, archive.directory);
        archive.directoryRead = code == 0;
        return code;
    }

    inline ParsedArchive Parse(const uint8_t* bytes, size_t size)
    {
        using namespace ArchiveStorageHeader;
        ParsedArchive archive;
        MemoryReader reader(bytes, size);
        if (!reader.IsOpen())
            return archive;
        FileAccessor& accessor = reader.Get();
        if ((archive.code = ReadHeaderSignature(accessor, archive.header)) != 0)
            return archive;
        if (CanReadAll(archive.header))
        {
            archive.code = ReadAll(accessor, archive.header, archive.blocks, archive.directory);
            archive.directoryRead = archive.code == 0;
            return archive;
        }
        if (CanReadHeaderAndBlocksInfo(archive.header))
        {
            archive.code = ReadHeaderAndBlocksInfo_ZeltoWebAndZeltoRaw(accessor, archive.header, archive.blocks);
            return archive;
        }
        if ((archive.code = ReadHeader(accessor, archive.header)) != 0)
            return archive;
        const uint64_t offset = GetBlocksInfoOffset(archive.header);
        if (offset > uint64_t(INT64_MAX) || !accessor.Seek(int64_t(offset), kFileOriginBegin))
        {
            archive.code = 1;
            return archive;
        }
        const uint32_t kind = archive.header.flags & kCompressionTypeMask;
        if (kind == 0)
        {
            archive.code = ReadBlocksAndDirectory(accessor, archive);
            return archive;
        }
        const uint64_t storedSize = archive.header.blocksInfoStoredSize;
        std::vector<uint8_t> plain;
        if (offset + storedSize > size)
            archive.code = 1;
        else if (kind > 3)
            archive.code = -1;
        else if (!Decompress(kind, bytes + offset, size_t(storedSize), archive.header.blocksInfoPlainSize, plain))
            archive.code = 1;
        else
        {
            MemoryReader record(plain.data(), plain.size());
            archive.code = ReadBlocksAndDirectory(record.Get(), archive);
        }
        return archive;
    }

    inline ParsedArchive Parse(const std::vector<uint8_t>& bytes) { return Parse(bytes.data(), bytes.size()); }

    // The uncompressed stream of a parsed archive, block by block. An older
    // web stream's LZMA data carries an 8-byte size field after its 5
    // property bytes, which the decoder must not see.
    inline bool ReadStream(const uint8_t* bytes, size_t size, const ParsedArchive& archive, std::vector<uint8_t>& stream)
    {
        using namespace ArchiveStorageHeader;
        uint64_t position = GetDataOffset(archive.header);
        const bool webSizeField = archive.header.signature == kSignatureWeb;
        stream.clear();
        for (const StorageBlock& block : archive.blocks.blocks)
        {
            if (position > size || block.storedSize > size - position || stream.size() + block.uncompressedSize > kMaxPlainBytes)
                return false;
            const uint8_t* stored = bytes + position;
            position += block.storedSize;
            const uint32_t kind = block.flags & kBlockCompressionTypeMask;
            if (kind > 3)
                return false;
            if (kind == 0 || block.storedSize == block.uncompressedSize)
            {
                stream.insert(stream.end(), stored, stored + block.storedSize);
                continue;
            }
            std::vector<uint8_t> input(stored, stored + block.storedSize);
            if (webSizeField && input.size() > 13)
                input.erase(input.begin() + 5, input.begin() + 13);
            std::vector<uint8_t> plain;
            if (!Decompress(kind, input.data(), input.size(), block.uncompressedSize, plain))
                return false;
            stream.insert(stream.end(), plain.begin(), plain.end());
        }
        return true;
    }

    // A web archive's directory, from the start of its stream.
    inline int ReadWebDirectory(const std::vector<uint8_t>& stream, ArchiveStorageHeader::DirectoryInfo& directory)
    {
        MemoryReader reader(stream.data(), stream.size());
        return reader.IsOpen() ? ArchiveStorageHeader::ReadDirectoryInfo_ZeltoWebAndZeltoRaw(reader.Get(), directory) : 1;
    }
}
