// Feeds any bytes to the archive storage reader as an archive file held in
// memory: header, blocks info and directory, then reads of the uncompressed
// stream through the block cache (whole blocks, pieces that cross block and
// window edges, and a backward read that restarts a streamed block).
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reads below stop at 4 MiB of stream; the reader bounds what one
    // block may make it allocate.
    constexpr uint64_t kMaxStream = 4u << 20;
    FileSystemEntry entry = MemoryFile::CreateFileSystemEntry(kMemTempAlloc, kFilePermissionRead, const_cast<uint8_t*>(data), size, false);
    ArchiveStorageReader* reader = ZELTO_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Initialize(entry, 0, true, false) == 0)
    {
        std::vector<uint8_t> buffer(70000);
        uint64_t position = 0;
        for (uint64_t piece : { uint64_t(70000), uint64_t(4099) })
        {
            position = 0;
            uint64_t got = 0;
            while (position < kMaxStream && reader->Read(position, piece, buffer.data(), &got) && got > 0)
                position += got;
        }
        uint64_t got = 0;
        if (position > 2)
            (void)reader->Read(position / 2, 3, buffer.data(), &got);
        (void)reader->Read(1, 2, buffer.data(), &got);
        for (const ArchiveStorageHeader::Node& node : reader->GetDirectoryInfo().nodes)
        {
            core::string path;
            uint64_t offset = 0, length = 0;
            (void)reader->ToLocal(node, path, offset, length);
        }
        reader->MakeStorageUnused();
    }
    reader->Release();
    return 0;
}
