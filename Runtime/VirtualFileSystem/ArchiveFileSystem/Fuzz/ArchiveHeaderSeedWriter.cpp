// Writes the archive fuzz target's seeds: current archives from the archive
// writer in each block and record compression and header layout, and the
// older formats from their byte builders.
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/LegacyArchiveBuilders.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "cmake/FuzzSeedWriter.h"

namespace
{
    // Repeats every 13 bytes using the letters a to m (a, h, b, i and so on), so the contents
    // compress well and are the same on every run.
    std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t((i * 7) % 13 + 'a');
        return bytes;
    }
}

// Exits with 2 on a wrong argument count and 1 when compression or any seed write fails. A failed
// seed write does not stop the later seeds, whereas a failed archive build returns at once.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Mixes a file longer than one 1024-byte block, an empty entry and short files, so the seeds'
    // directories cover zero-size nodes too.
    const std::vector<ArchiveWriter::File> files = {
        { "globalgamemanagers", Pattern(3000), 4 },
        { "Data", {}, 1 },
        { "Data/level0", Pattern(700), 4 },
        { "Data/level0.resS", Pattern(90), 0 },
    };
    // Each edit changes only what sets its variant apart; the empty one for LZ4 relies on the
    // writer's defaults.
    struct Variant { const char* name; void (*edit)(ArchiveWriter::Options&); };
    const Variant variants[] = {
        { "plain", [](ArchiveWriter::Options& o) { o.blockCompression = 0; } },
        { "lz4", [](ArchiveWriter::Options&) {} },
        { "lz4hc-record-lz4", [](ArchiveWriter::Options& o) { o.blockCompression = 3; o.blocksInfoCompression = 2; } },
        { "lzma-streamed-record-lzma", [](ArchiveWriter::Options& o) { o.blockCompression = 1; o.streamed = true; o.blocksInfoCompression = 1; } },
        { "record-at-end", [](ArchiveWriter::Options& o) { o.blocksInfoAtEnd = true; } },
        { "old-header-length", [](ArchiveWriter::Options& o) { o.oldHeaderLength = true; } },
        { "web-signed-current", [](ArchiveWriter::Options& o) { o.signature = "ZeltoWeb"; o.oldHeaderLength = true; } },
        { "no-directory", [](ArchiveWriter::Options& o) { o.directory = false; } },
    };
    bool ok = true;
    for (const Variant& variant : variants)
    {
        ArchiveWriter::Options options;
        // Small blocks split the 3000-byte file, giving a small seed a table with several blocks.
        // These values are set before the edit runs, so a variant can override them.
        options.blockSize = 1024;
        options.lzmaDictionarySize = 64 * 1024;
        variant.edit(options);
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ArchiveWriter::Write(files, options, bytes, error))
            return 1;
        ok &= fuzzseeds::WriteSeed(argv[1], std::string(variant.name) + ".zelto3d", bytes);
    }

    using namespace legacyarchive;
    // The entries must tile the data: 40 bytes from 0, then 20 from 40, make the 60 pattern bytes.
    // Both web-era seeds wrap this same stream.
    const std::vector<uint8_t> webStream = WebDirectoryAndData({ { "CAB-1", 0, 40 }, { "CAB-1.resS", 40, 20 } }, Pattern(60));
    WebHeader raw;
    ok &= fuzzseeds::WriteSeed(argv[1], "raw.zelto3d", BuildWebOrRaw(raw, webStream));
    WebHeader web;
    web.signature = "ZeltoWeb";
    web.version = 4;
    ok &= fuzzseeds::WriteSeed(argv[1], "web.zelto3d", BuildWebOrRaw(web, webStream));
    OldArchive old;
    // Node ranges address the uncompressed stream: 0 to 100 falls in the plain block, 100 to 160
    // in the compressed one.
    old.nodes = { { 0, 100, 4, "level0" }, { 100, 60, 0, "image.resS" } };
    std::vector<uint8_t> packed;
    if (!ArchiveWriter::Compress(2, Pattern(60), packed))
        return 1;
    // The second block records its unpacked size, 60, and the same kind, 2, that `Compress` was
    // given; a mismatch would make the seed fail to decode.
    old.blocks = { { Pattern(100), 100, 0, false }, { packed, 60, 2, false } };
    ok &= fuzzseeds::WriteSeed(argv[1], "old-archive.zelto3d", BuildOldArchive(old));
    return ok ? 0 : 1;
}
