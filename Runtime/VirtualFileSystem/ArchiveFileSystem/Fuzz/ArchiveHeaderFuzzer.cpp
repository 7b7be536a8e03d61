// Feeds any bytes to the archive parsing functions as a whole archive file:
// signature, header, blocks-info record (decompressed when compressed) and
// directory of every format; when that succeeds, the blocks are rebuilt into
// the stream and an older web stream's directory is parsed from it.
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Fuzz/ArchiveParseDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ArchiveStorageHeader;
    const archiveparse::ParsedArchive archive = archiveparse::Parse(data, size);
    if (archive.code != 0)
        return 0;
    (void)GetBlocksInfoOffset(archive.header);
    (void)GetDataOffset(archive.header);
    std::vector<uint8_t> stream;
    if (archiveparse::ReadStream(data, size, archive, stream) && !archive.directoryRead)
    {
        DirectoryInfo directory;
        (void)archiveparse::ReadWebDirectory(stream, directory);
    }
    return 0;
}
