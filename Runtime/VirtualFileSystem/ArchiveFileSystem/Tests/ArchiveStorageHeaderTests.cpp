/*
 * Builds archives in memory, parses them and checks header, blocks, directory and rebuilt stream
 * against the input. The current format comes from ArchiveWriter, the raw, web and ZeltoArchive
 * formats from the legacy builders. Parse gives a code, 0 for success, and ReadStream then
 * rebuilds the uncompressed stream that node offsets point into. Web archives need a further step,
 * since their directory is read from that rebuilt stream. A table of damaged inputs pins the
 * failure code of each, and the last test packs a real folder on disk.
 */
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Fuzz/ArchiveParseDriver.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/LegacyArchiveBuilders.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"

#include <gtest/gtest.h>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ArchiveStorageHeaderTestsFile
{

using namespace ArchiveStorageHeader;
using ArchiveWriter::ByteWriter;
using namespace legacyarchive;

namespace
{
    // Takes the length from size(), so a zero byte inside the text cannot cut it short and hide a
    // difference.
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }

    // Repeats a 15-character text, so it compresses well. The letters shift by one at 4096, by two
    // at 8192 and return to the first form at 12288, which helps to show a chunk that was put in
    // the wrong place.
    std::vector<uint8_t> Compressible(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t("level geometry "[i % 15] + (i / 4096) % 3);
        return bytes;
    }

    // mt19937 yields the same sequence for the same seed on any platform, so tests that need bytes
    // that do not compress behave alike on each run.
    std::vector<uint8_t> Random(size_t size, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = uint8_t(rng());
        return bytes;
    }

    std::vector<ArchiveWriter::File> SampleFiles()
    {
        // Many small files with similar names, so that the blocks-info
        // record itself compresses.
        std::vector<ArchiveWriter::File> files(4);
        // With the noise and the 40 tiles the stream has 300000 + 70000 + 4000 = 374000 bytes in
        // 44 nodes. Block counts and record offsets in the tests below depend on these sizes.
        files[0] = { "globalgamemanagers", Compressible(300000), kNodeSerializedFile };
        // This directory and empty.txt both have no bytes, so only the flags tell the two kinds of
        // node apart.
        files[1] = { "Textures", {}, kNodeDirectory };
        files[2] = { "Textures/noise.bin", Random(70000, 7), 0 };
        files[3] = { "empty.txt", {}, 0 };
        for (int i = 0; i < 40; ++i)
            files.push_back({ "Textures/tile_" + std::to_string(10 + i) + ".png", Compressible(100), 0 });
        return files;
    }

    std::vector<uint8_t> WriteArchive(const std::vector<ArchiveWriter::File>& files, const ArchiveWriter::Options& options)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        // A failed write is recorded but does not stop the test, which goes on to parse whatever
        // bytes holds.
        EXPECT_TRUE(ArchiveWriter::Write(files, options, bytes, error)) << error;
        return bytes;
    }

    // Every node's bytes, read back through the stream the blocks rebuild.
    void ExpectContent(const std::vector<uint8_t>& bytes, const archiveparse::ParsedArchive& archive, const std::vector<ArchiveWriter::File>& files)
    {
        std::vector<uint8_t> stream;
        // A failed ASSERT leaves this helper only; the calling test continues after it.
        ASSERT_TRUE(archiveparse::ReadStream(bytes.data(), bytes.size(), archive, stream));
        ASSERT_EQ(archive.directory.nodes.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i)
        {
            // Matching by index also requires the writer to keep the order in which the files were
            // given.
            const Node& node = archive.directory.nodes[i];
            EXPECT_EQ(S(node.path), files[i].path);
            EXPECT_EQ(node.flags, files[i].flags);
            ASSERT_EQ(node.size, files[i].bytes.size());
            // Must hold before the comparison below, which reads from the stream at offset without
            // a bound of its own.
            ASSERT_LE(node.offset + node.size, stream.size());
            EXPECT_TRUE(std::equal(files[i].bytes.begin(), files[i].bytes.end(), stream.begin() + node.offset)) << files[i].path;
        }
    }
}

// --- The current format, through the writer ---------------------------------

struct WriterCase
{
    const char* name;
    // Compression of the data blocks; the next field is that of the blocks-info record. As the
    // case names show, 0 is none, 1 LZMA, 2 LZ4 and 3 LZ4 high compression.
    uint32_t blocks;
    uint32_t blocksInfo;
    bool streamed;
    bool atEnd;
    bool oldHeaderLength;
};

class ArchiveRoundTrip : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ArchiveRoundTrip, EveryNodeReadsBackItsBytes)
{
    const WriterCase& c = GetParam();
    ArchiveWriter::Options options;
    options.blockCompression = c.blocks;
    options.blocksInfoCompression = c.blocksInfo;
    options.streamed = c.streamed;
    options.blocksInfoAtEnd = c.atEnd;
    options.oldHeaderLength = c.oldHeaderLength;
    // Five blocks of 65536 hold 327680 bytes, so the 374000-byte stream needs a sixth with the
    // remaining 46320.
    options.blockSize = 65536;
    const std::vector<ArchiveWriter::File> files = SampleFiles();
    const std::vector<uint8_t> bytes = WriteArchive(files, options);

    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_EQ(S(archive.header.signature), "ZeltoFS");
    EXPECT_EQ(archive.header.version, 6u);
    EXPECT_EQ(archive.header.archiveSize, bytes.size());
    EXPECT_EQ(S(archive.header.versionText), kVersionText);
    EXPECT_EQ(S(archive.header.engineVersionText), kEngineVersionText);
    EXPECT_TRUE(archive.directoryRead);
    EXPECT_EQ(archive.header.flags & kCompressionTypeMask, c.blocksInfo) << "the record must shrink";
    // 374000 stream bytes in 64 KiB blocks.
    ASSERT_EQ(archive.blocks.blocks.size(), 6u);
    bool anyCompressed = false;
    for (const StorageBlock& block : archive.blocks.blocks)
    {
        const uint32_t kind = block.flags & kBlockCompressionTypeMask;
        anyCompressed |= kind != 0;
        // The kind is settled block by block: one that would not shrink is stored plain even in a
        // compressed archive, and the noise file makes that possible here. So 0 is accepted beside
        // the requested kind.
        EXPECT_TRUE(kind == 0 || kind == c.blocks);
        // The streamed bit goes with LZMA alone, so a plain block must not carry it even when the
        // archive was written as streamed.
        EXPECT_EQ((block.flags & kBlockStreamed) != 0, c.streamed && kind == 1);
        if (kind == 0)
        {
            EXPECT_EQ(block.storedSize, block.uncompressedSize);
        }
    }
    EXPECT_EQ(anyCompressed, c.blocks != 0) << "the compressible file must shrink";
    ExpectContent(bytes, archive, files);
}

// The old header length is tried with the record in both places, since the two flags together
// decide where record and data begin.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveRoundTrip, ::testing::Values(
    WriterCase{ "Plain", 0, 0, false, false, false },
    WriterCase{ "Lz4", 2, 0, false, false, false },
    WriterCase{ "Lz4HighCompression", 3, 2, false, false, false },
    WriterCase{ "Lzma", 1, 0, false, false, false },
    WriterCase{ "LzmaStreamed", 1, 1, true, false, false },
    WriterCase{ "Lz4RecordLz4", 2, 2, false, false, false },
    WriterCase{ "LzmaRecordLzma", 1, 1, false, false, false },
    WriterCase{ "BlocksInfoAtEnd", 2, 0, false, true, false },
    WriterCase{ "BlocksInfoAtEndCompressed", 1, 2, true, true, false },
    WriterCase{ "OldHeaderLength", 2, 0, false, false, true },
    WriterCase{ "OldHeaderLengthAtEnd", 0, 1, false, true, true }),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

TEST(ArchiveStorageHeader, BlocksThatWouldNotShrinkAreStoredPlain)
{
    ArchiveWriter::Options options;
    // Four blocks of 4096 leave 3616 of the 20000 bytes, hence five blocks.
    options.blockSize = 4096;
    for (uint32_t kind : { 1u, 2u, 3u })
    {
        options.blockCompression = kind;
        const std::vector<ArchiveWriter::File> files{ { "noise", Random(20000, kind), 0 } };
        const std::vector<uint8_t> bytes = WriteArchive(files, options);
        const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
        ASSERT_EQ(archive.code, 0);
        ASSERT_EQ(archive.blocks.blocks.size(), 5u);
        for (const StorageBlock& block : archive.blocks.blocks)
        {
            // Flags of 0 mean neither a compression kind nor the streamed bit, so the requested
            // kind leaves no trace in the block.
            EXPECT_EQ(block.flags, 0) << "kind " << kind;
            EXPECT_EQ(block.storedSize, block.uncompressedSize);
        }
        ExpectContent(bytes, archive, files);
    }
}

TEST(ArchiveStorageHeader, WithoutTheDirectoryBitTheArchiveHasNoNodes)
{
    ArchiveWriter::Options options;
    // Only the nodes go missing. The blocks are still listed, so the stream could be rebuilt, but
    // nothing says which file its bytes belong to.
    options.directory = false;
    const std::vector<uint8_t> bytes = WriteArchive(SampleFiles(), options);
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_EQ(archive.header.flags & kBlocksAndDirectoryInfoCombined, 0u);
    EXPECT_FALSE(archive.blocks.blocks.empty());
    EXPECT_TRUE(archive.directory.nodes.empty());
    // True even with no nodes: nothing is left to be read from the stream, unlike a web archive,
    // where this is false after parsing.
    EXPECT_TRUE(archive.directoryRead);
}

TEST(ArchiveStorageHeader, VersionsUpToSixAreReadAlikeAndSevenIsRefused)
{
    ArchiveWriter::Options options;
    for (uint32_t version = 0; version <= 7; ++version)
    {
        // The writer accepts whatever version it is given, 7 included, so the refusal below is the
        // parser's own.
        options.version = version;
        const std::vector<ArchiveWriter::File> files = SampleFiles();
        const std::vector<uint8_t> bytes = WriteArchive(files, options);
        const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
        if (version == 7)
        {
            EXPECT_EQ(archive.code, -1);
            continue;
        }
        ASSERT_EQ(archive.code, 0) << version;
        EXPECT_EQ(archive.header.version, version);
        ExpectContent(bytes, archive, files);
    }
}

TEST(ArchiveStorageHeader, HeaderLengthRules)
{
    // The 27 is the part of the header with a fixed length: three text terminators, 4 bytes of
    // version and 20 bytes of sizes and flags (8 + 4 + 4 + 4). A new Header already has the
    // signature ZeltoFS, which adds 7.
    Header header;
    header.versionText = "ab";
    header.engineVersionText = "cdef";
    header.blocksInfoStoredSize = 100;
    // 27 + "ZeltoFS" + the two texts.
    EXPECT_EQ(GetBlocksInfoOffset(header), 27u + 7 + 2 + 4);
    // The data follows the record, so its offset is the 40 bytes of header plus the stored size:
    // 140.
    EXPECT_EQ(GetDataOffset(header), 27u + 7 + 2 + 4 + 100);
    // Bit 8: 36 + the texts, whatever the signature.
    header.flags = kOldWebPluginCompatibility;
    // 42 lies two bytes past the real 40-byte header; the gap is padding.
    EXPECT_EQ(GetBlocksInfoOffset(header), 36u + 2 + 4);
    header.signature = "ZeltoWeb";
    EXPECT_EQ(GetBlocksInfoOffset(header), 9u) << "the web header's record follows its signature";
    header.signature = "ZeltoFS";
    // Bit 7: the record at the end; the data right after the header.
    header.flags = kBlocksInfoAtTheEnd;
    header.archiveSize = 5000;
    // Counted back from the end: 5000 - 100 = 4900. The data offset no longer includes the stored
    // size, because the record does not stand between header and data.
    EXPECT_EQ(GetBlocksInfoOffset(header), 4900u);
    EXPECT_EQ(GetDataOffset(header), 27u + 7 + 2 + 4);
    header.archiveSize = 0;
    // An archive size of 0 gives no end to count back from, so no offset is computed.
    EXPECT_EQ(GetBlocksInfoOffset(header), kInvalidOffset);
    // An archive smaller than its record: no offset, never a wrapped one.
    header.archiveSize = 99;
    EXPECT_EQ(GetBlocksInfoOffset(header), kInvalidOffset);
}

TEST(ArchiveStorageHeader, OldHeaderLengthPlacesTheRecordPastPaddingAndIsRead)
{
    ArchiveWriter::Options options;
    options.oldHeaderLength = true;
    // Fixed texts instead of the defaults, because the offsets checked below depend on their
    // lengths.
    options.versionText = "ab";
    options.engineVersionText = "cdef";
    const std::vector<ArchiveWriter::File> files = SampleFiles();
    const std::vector<uint8_t> bytes = WriteArchive(files, options);
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_EQ(GetBlocksInfoOffset(archive.header), 42u);
    // The header itself is 40 bytes; the record's hash (zeros) starts at 42.
    EXPECT_EQ(bytes[40], 0);
    EXPECT_EQ(bytes[41], 0);
    ExpectContent(bytes, archive, files);
}

TEST(ArchiveStorageHeader, WebSignatureWithVersionSixIsTheCurrentFormat)
{
    ArchiveWriter::Options options;
    options.signature = "ZeltoWeb";
    // The parser renames the signature to ZeltoFS, one letter shorter than what the file holds, so
    // 27 + 7 plus the texts would point one byte before the header's end. With the old length the
    // offset is 36 plus the texts and does not depend on the name.
    options.oldHeaderLength = true;
    const std::vector<ArchiveWriter::File> files = SampleFiles();
    const std::vector<uint8_t> bytes = WriteArchive(files, options);
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_EQ(S(archive.header.signature), "ZeltoFS");
    EXPECT_EQ(archive.header.flags & 0x100u, 0x100u);
    ExpectContent(bytes, archive, files);
}

TEST(ArchiveStorageHeader, SignatureSetsTheFlagsOfTheOlderFormats)
{
    struct Case { const char* signature; uint32_t flagsAfter; const char* named; };
    // 0xFFFFFFC0 has lost bits 0 to 5, and 0xFFFFFF80 bit 6 as well. The current format keeps the
    // flags as they were.
    const Case cases[] = {
        { "ZeltoFS", 0xFFFFFFFFu, "ZeltoFS" },
        { "ZeltoArchive", 0xFFFFFFC0u, "ZeltoArchive" },
        { "ZeltoRaw", 0xFFFFFFC0u, "ZeltoRaw" },
        { "ZeltoWeb", 0xFFFFFF80u, "ZeltoWeb" },
    };
    for (const Case& c : cases)
    {
        ByteWriter w;
        w.Text(c.signature);
        // Version 3 keeps ZeltoWeb an old web archive; with version 6 the same signature parses as
        // the current format.
        w.U32(3);
        archiveparse::MemoryReader reader(w.Data().data(), w.Size());
        Header header;
        // Starting from all ones makes each cleared bit visible. A bit that the call sets would
        // not show here.
        header.flags = 0xFFFFFFFFu;
        ASSERT_EQ(ReadHeaderSignature(reader.Get(), header), 0) << c.signature;
        EXPECT_EQ(header.flags, c.flagsAfter) << c.signature;
        EXPECT_EQ(S(header.signature), c.named);
        EXPECT_EQ(reader.Get().Position(), std::string(c.signature).size() + 1) << "the version word is left unread";
    }
}

// --- The older formats, byte-built ------------------------------------------

TEST(ArchiveStorageHeader, RawArchiveReadsWholeWithNodeFlagsFromExtensions)
{
    const std::vector<uint8_t> payload = Compressible(500);
    // Names decide the flags: no extension, .assets and .sharedAssets give 4, while .resS gives 0.
    // The comparison is case-sensitive, so LOUD.ASSETS gets 0 too.
    const std::vector<WebNode> nodes = {
        { "level0", 0, 100 }, { "shared.assets", 100, 100 }, { "more.sharedAssets", 200, 100 },
        { "image.resS", 300, 100 }, { "LOUD.ASSETS", 400, 100 },
    };
    const std::vector<uint8_t> stream = WebDirectoryAndData(nodes, payload);
    const std::vector<uint8_t> bytes = BuildWebOrRaw(WebHeader{}, stream);
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_TRUE(archive.directoryRead);
    EXPECT_EQ(archive.header.flags, 0u);
    EXPECT_EQ(archive.header.archiveSize, bytes.size());
    ASSERT_EQ(archive.blocks.blocks.size(), 1u);
    EXPECT_EQ(archive.blocks.blocks[0].flags, kBlockStreamed) << "one plain streamed block";
    // The directory counts as part of the block, so the size is that of directory and payload
    // together.
    EXPECT_EQ(archive.blocks.blocks[0].uncompressedSize, stream.size());
    const uint32_t expectedFlags[] = { 4, 4, 4, 0, 0 };
    ASSERT_EQ(archive.directory.nodes.size(), 5u);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        EXPECT_EQ(S(archive.directory.nodes[i].path), nodes[i].path);
        EXPECT_EQ(archive.directory.nodes[i].offset, nodes[i].offset);
        EXPECT_EQ(archive.directory.nodes[i].flags, expectedFlags[i]) << nodes[i].path;
    }
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(archiveparse::ReadStream(bytes.data(), bytes.size(), archive, rebuilt));
    EXPECT_EQ(rebuilt, stream);
}

TEST(ArchiveStorageHeader, WebArchiveIsOneLzmaBlockWhoseStreamHoldsTheDirectory)
{
    for (uint32_t version : { 1u, 2u, 3u, 4u, 5u })
    {
        WebHeader h;
        h.signature = "ZeltoWeb";
        h.version = version;
        h.levelCount = 3;
        h.levelsBeforeStreaming = 2;
        const std::vector<uint8_t> payload = Compressible(4000);
        const std::vector<uint8_t> stream = WebDirectoryAndData({ { "CAB-1234", 0, 4000 } }, payload);
        const std::vector<uint8_t> bytes = BuildWebOrRaw(h, stream);
        const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
        ASSERT_EQ(archive.code, 0) << version;
        EXPECT_FALSE(archive.directoryRead) << "the directory comes from the stream";
        EXPECT_EQ(archive.header.version, version);
        // For version 1 the size stays 0; from version 2 on it is the length of the whole file.
        EXPECT_EQ(archive.header.archiveSize, version >= 2 ? bytes.size() : 0u);
        ASSERT_EQ(archive.blocks.blocks.size(), 1u);
        EXPECT_EQ(archive.blocks.blocks[0].flags, 1 | kBlockStreamed);
        EXPECT_EQ(archive.blocks.blocks[0].uncompressedSize, stream.size());
        // In a web archive the stored size is itself the offset of the data, with no header length
        // added.
        EXPECT_EQ(GetDataOffset(archive.header), archive.header.blocksInfoStoredSize);
        std::vector<uint8_t> rebuilt;
        ASSERT_TRUE(archiveparse::ReadStream(bytes.data(), bytes.size(), archive, rebuilt));
        EXPECT_EQ(rebuilt, stream);
        DirectoryInfo directory;
        // This works on the rebuilt stream, not on the file, because the directory lies inside the
        // LZMA block and has to be decompressed first.
        ASSERT_EQ(archiveparse::ReadWebDirectory(rebuilt, directory), 0);
        ASSERT_EQ(directory.nodes.size(), 1u);
        EXPECT_EQ(S(directory.nodes[0].path), "CAB-1234");
        // The name has no extension, so it gets 4, as level0 does in a raw archive.
        EXPECT_EQ(directory.nodes[0].flags, 4u);
    }
}

TEST(ArchiveStorageHeader, OldArchiveReadsBlocksFromPositionDifferences)
{
    OldArchive a;
    // The fields are offset, size, flags and path. The empty Folder node shares offset 300 with
    // the file after it, so an offset alone does not identify a node.
    a.nodes = { { 0, 300, 4, "level0" }, { 300, 0, 1, "Folder" }, { 300, 50, 0, "Folder/a.txt" } };
    std::vector<uint8_t> first = Compressible(200), second = Compressible(150);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(ArchiveWriter::Compress(2, second, packed));
    // The fields are stored bytes, uncompressed size, kind and streamed flag. The file holds
    // positions, and sizes are the differences between neighbours: uncompressed boundaries 200 and
    // then 150 apart give blocks of 200 and 150 bytes. Stored sizes come from a second list in the
    // same way.
    a.blocks = { { first, 200, 0, false }, { packed, 150, 2, true } };
    const std::vector<uint8_t> bytes = BuildOldArchive(a);
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    EXPECT_EQ(archive.header.flags, kBlocksAndDirectoryInfoCombined);
    EXPECT_EQ(archive.header.version, 5u);
    ASSERT_EQ(archive.blocks.blocks.size(), 2u);
    EXPECT_EQ(archive.blocks.blocks[0].uncompressedSize, 200u);
    EXPECT_EQ(archive.blocks.blocks[0].storedSize, 200u);
    EXPECT_EQ(archive.blocks.blocks[0].flags, 0);
    EXPECT_EQ(archive.blocks.blocks[1].uncompressedSize, 150u);
    EXPECT_EQ(archive.blocks.blocks[1].storedSize, packed.size());
    EXPECT_EQ(archive.blocks.blocks[1].flags, 2 | kBlockStreamed);
    ASSERT_EQ(archive.directory.nodes.size(), 3u);
    EXPECT_EQ(S(archive.directory.nodes[2].path), "Folder/a.txt");
    EXPECT_EQ(archive.directory.nodes[1].flags, kNodeDirectory);
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(archiveparse::ReadStream(bytes.data(), bytes.size(), archive, rebuilt));
    // first now holds both blocks uncompressed, 350 bytes, which is the stream expected.
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(rebuilt, first);
}

TEST(ArchiveStorageHeader, OldArchiveWithoutBlocksStillHasItsNodes)
{
    OldArchive a;
    // A node of size 0 needs no block, so an empty block list must not make the parser drop the
    // directory.
    a.nodes = { { 0, 0, 4, "level0" } };
    const archiveparse::ParsedArchive archive = archiveparse::Parse(BuildOldArchive(a));
    ASSERT_EQ(archive.code, 0);
    EXPECT_TRUE(archive.blocks.blocks.empty());
    ASSERT_EQ(archive.directory.nodes.size(), 1u);
    EXPECT_EQ(S(archive.directory.nodes[0].path), "level0");
}

TEST(ArchiveStorageHeader, OldArchiveDirectoryIsNotReadSeparately)
{
    Header header;
    header.signature = "ZeltoArchive";
    // Four zero bytes could pass for a node count of zero, so the -1 has to come from the
    // signature and not from input that is too short.
    archiveparse::MemoryReader reader("\0\0\0\0", 4);
    DirectoryInfo directory;
    EXPECT_EQ(ReadDirectoryInfo(reader.Get(), header, directory), -1);
}

// --- Damage ------------------------------------------------------------------

namespace
{
    // An empty std::function tests false, so Current() alone gives the default archive. Its stream
    // takes three blocks at the default block size, and the 3 * 10 in the damage table relies on
    // that.
    std::vector<uint8_t> Current(const std::function<void(ArchiveWriter::Options&)>& edit = nullptr)
    {
        ArchiveWriter::Options options;
        if (edit)
            edit(options);
        return WriteArchive(SampleFiles(), options);
    }

    // Offsets inside a current archive written with the default texts.
    size_t HeaderFieldsAt() { return 8 + 4 + std::strlen(kVersionText) + 1 + std::strlen(kEngineVersionText) + 1; }
    size_t ArchiveSizeAt() { return HeaderFieldsAt(); }
    // The archive size before this field takes 8 bytes. Stored size, plain size and flags take 4
    // each, which puts the record at 20.
    size_t StoredSizeAt() { return HeaderFieldsAt() + 8; }
    size_t PlainSizeAt() { return HeaderFieldsAt() + 12; }
    size_t FlagsAt() { return HeaderFieldsAt() + 16; }
    // Holds when the record follows the header directly. In a plain record the block count is at
    // 16, after the hash. Blocks start at 20 with 10 bytes each, then comes a 4-byte node count,
    // and a node takes 20 bytes plus its path and terminator.
    size_t RecordAt() { return HeaderFieldsAt() + 20; }

    std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
    {
        // size must not exceed the current length, or resize would add zeros instead of cutting.
        bytes.resize(size);
        return bytes;
    }

    // Takes the bytes by value and returns the changed copy, so calls can be nested in one
    // expression. Cases that patch two fields call PutU32 on a local copy instead.
    std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t at, uint32_t value)
    {
        PutU32(bytes, at, value);
        return bytes;
    }

    std::vector<uint8_t> WithU64(std::vector<uint8_t> bytes, size_t at, uint64_t value)
    {
        PutU64(bytes, at, value);
        return bytes;
    }

    std::vector<uint8_t> Text(const std::string& text)
    {
        // Adds no terminator, unlike ByteWriter::Text, so the signature ends where the input ends.
        return std::vector<uint8_t>(text.begin(), text.end());
    }
}

struct DamageCase
{
    const char* name;
    // A function rather than bytes, so an archive is built when its test runs and not while the
    // table is being registered.
    std::function<std::vector<uint8_t>()> make;
    // As a rule 1 means that the input ended too early and -1 that a value was refused, but the
    // split is not strict: a record cut inside its blocks gives -1, because the block count no
    // longer fits the bytes left.
    int code;
};

class ArchiveDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ArchiveDamage, IsReportedWithItsCode)
{
    const std::vector<uint8_t> bytes = GetParam().make();
    EXPECT_EQ(archiveparse::Parse(bytes).code, GetParam().code);
}

// The cases named OneTooMany sit right at the limit. Cutting after 21 * 5 bytes of nodes leaves
// room for five nodes of the smallest size, 20 bytes and a terminator, so a count of 6 would need
// 126 bytes where 105 remain, and is refused before any node is read.
INSTANTIATE_TEST_SUITE_P(Table, ArchiveDamage, ::testing::Values(
    DamageCase{ "EmptyFile", [] { return std::vector<uint8_t>(); }, 1 },
    DamageCase{ "UnknownSignature", [] { ByteWriter w; w.Text("ZeltoZip"); w.U32(6); return w.Data(); }, -1 },
    DamageCase{ "SignatureCutByTheEndThenNoVersion", [] { return Text("ZeltoFS"); }, 1 },
    DamageCase{ "SignatureCutByTheEndIsAnother", [] { return Text("ZeltoF"); }, -1 },
    DamageCase{ "CutAfterSignature", [] { return Cut(Current(), 8); }, 1 },
    DamageCase{ "VersionTextRunsToTheEnd", [] { return Cut(Current(), 14); }, 1 },
    DamageCase{ "CutInHeaderFields", [] { return Cut(Current(), RecordAt() - 3); }, 1 },
    DamageCase{ "VersionSeven", [] { return WithU32(Current(), 8, 7); }, -1 },
    DamageCase{ "StoredLargerThanPlain", [] { auto b = Current(); PutU32(b, StoredSizeAt(), 1000); PutU32(b, PlainSizeAt(), 999); return b; }, -1 },
    DamageCase{ "RecordAtTheEndLargerThanTheArchive",
                [] { return WithU64(Current([](auto& o) { o.blocksInfoAtEnd = true; }), ArchiveSizeAt(), 10); }, -1 },
    DamageCase{ "RecordAtTheEndOfAnEmptyArchive",
                [] { auto b = WithU64(Current([](auto& o) { o.blocksInfoAtEnd = true; }), ArchiveSizeAt(), 0);
                     // The stored size becomes 0 too, so the record is not larger than the
                     // archive. What remains is an archive size of 0, which gives no offset and so
                     // code 1, unlike the -1 of a record that is too large.
                     PutU32(b, StoredSizeAt(), 0); return b; }, 1 },
    DamageCase{ "RecordAtTheEndPastTheFile",
                [] { return WithU64(Current([](auto& o) { o.blocksInfoAtEnd = true; }), ArchiveSizeAt(), 1u << 30); }, 1 },
    DamageCase{ "BlockCountBeyondTheRecord", [] { return WithU32(Current(), RecordAt() + 16, 0xFFFFFFFFu); }, -1 },
    DamageCase{ "BlockCountOneTooMany",
                [] { return WithU32(Cut(Current([](auto& o) { o.directory = false; }), RecordAt() + 20 + 3 * 10), RecordAt() + 16, 4); }, -1 },
    DamageCase{ "NodeCountBeyondTheRecord",
                [] { return WithU32(Current(), RecordAt() + 20 + 3 * 10, 0x7FFFFFFFu); }, -1 },
    DamageCase{ "NodeCountOneTooMany",
                [] { return WithU32(Cut(Current(), RecordAt() + 20 + 3 * 10 + 4 + 21 * 5), RecordAt() + 20 + 3 * 10, 6); }, -1 },
    DamageCase{ "RecordCutInTheBlocks", [] { return Cut(Current([](auto& o) { o.directory = false; }), RecordAt() + 25); }, -1 },
    DamageCase{ "NodePathCutByTheEnd",
                [] { ArchiveWriter::Options o;
                     o.blockCompression = 0;
                     auto b = WriteArchive({ { std::string(40, 'p'), { 1 }, 0 }, { std::string(40, 'q'), { 2 }, 0 } }, o);
                     // Keeps one block, the node count, the first node's 20 fixed bytes and 30 of
                     // its 40 path characters. The 50 bytes after the count are enough for two
                     // smallest nodes (42), so the count is accepted and the failure comes from
                     // the path running into the end.
                     return Cut(b, RecordAt() + 20 + 1 * 10 + 4 + 20 + 30); }, 1 },
    DamageCase{ "CompressedRecordOfAnUnknownKind", [] { auto b = Current([](auto& o) { o.blocksInfoCompression = 2; });
                     // 9 is not a known compression kind. Bit 0x40 is set beside it so that the
                     // flags differ from a usable value in the kind alone.
                     PutU32(b, FlagsAt(), 0x40 | 9); return b; }, -1 },
    DamageCase{ "CompressedRecordDecodesShort", [] { auto b = Current([](auto& o) { o.blocksInfoCompression = 2; });
                     // The record really decodes to about 1800 bytes, so a claimed 5000 cannot be
                     // filled and the decoded length does not match.
                     PutU32(b, PlainSizeAt(), 5000); return b; }, 1 },
    DamageCase{ "CompressedRecordCutShort", [] { auto b = Current([](auto& o) { o.blocksInfoCompression = 1; });
                     // The header still states the full stored size, but only 10 bytes of the
                     // record remain, so the read fails before there is anything to decode.
                     return Cut(b, RecordAt() + 10); }, 1 },
    DamageCase{ "WebMoreLevelsBeforeStreamingThanLevels",
                [] { WebHeader h; h.levelsBeforeStreaming = 2; h.levelCount = 1;
                     // Two levels are asked for before streaming starts, but the archive has only
                     // one.
                     return BuildWebOrRaw(h, WebDirectoryAndData({ { "a", 0, 1 } }, { 1 })); }, 1 },
    DamageCase{ "WebLevelCountBeyondTheFile",
                [] { WebHeader h; h.levelsBeforeStreaming = 0; h.levelCount = 1;
                     auto b = BuildWebOrRaw(h, WebDirectoryAndData({ { "a", 0, 1 } }, { 1 }));
                     // Raw, version 3: the level count sits after signature, version, texts, word and header size.
                     PutU32(b, 9 + 4 + 6 + 8 + 4 + 4 + 4, 0x20000000u); return b; }, -1 },
    DamageCase{ "RawDirectoryCountBeyondTheStream",
                [] { ByteWriter d; d.U32(1000000); return BuildWebOrRaw(WebHeader{}, d.Data()); }, 1 },
    DamageCase{ "RawCutInTheHeader", [] { return Cut(BuildWebOrRaw(WebHeader{}, WebDirectoryAndData({}, {})), 30); }, 1 },
    DamageCase{ "OldArchiveVersionFour", [] { OldArchive a; a.version = 4; return BuildOldArchive(a); }, -1 },
    DamageCase{ "OldArchiveHeaderPositionPastTheFile", [] { OldArchive a; return WithU64(BuildOldArchive(a), 13, 1u << 20); }, 1 },
    DamageCase{ "OldArchiveNegativeUncompressedSize",
                [] { OldArchive a; a.blocks = { { {1, 2}, 2, 0, false }, { {3}, 1, 0, false } };
                     // The first block would end one byte before it starts, a size of -1.
                     a.editPositions = [](auto& plain, auto&) { plain[1] = plain[0] - 1; }; return BuildOldArchive(a); }, -1 },
    DamageCase{ "OldArchiveNegativeStoredSize",
                [] { OldArchive a; a.blocks = { { {1, 2}, 2, 0, false }, { {3}, 1, 0, false } };
                     // The second block starts at 2 or later, after the two stored bytes of the
                     // first, so an end at 1 makes its size negative.
                     a.editPositions = [](auto&, auto& stored) { stored[2] = 1; }; return BuildOldArchive(a); }, -1 },
    DamageCase{ "OldArchiveSizeBeyondThirtyTwoBits",
                [] { OldArchive a; a.blocks = { { {1, 2}, 2, 0, false } };
                     // The difference is 2^32 + 2, whose low 32 bits are 2, the true size. A
                     // reader that cut it to 32 bits would notice nothing, so the check has to use
                     // the full value.
                     a.editPositions = [](auto& plain, auto&) { plain[1] = plain[0] + (uint64_t(1) << 32) + 2; }; return BuildOldArchive(a); }, -1 },
    DamageCase{ "OldArchiveBlockCountBeyondTheFile",
                [] { OldArchive a; a.blocks = { { {1, 2}, 2, 0, false } }; a.blockCountOverride = 0x10000000u; return BuildOldArchive(a); }, -1 },
    DamageCase{ "OldArchiveNodeCountBeyondTheFile",
                [] { OldArchive a; a.nodes = { { 0, 1, 0, "x" } }; a.nodeCountOverride = 0xFFFFFFFFu; return BuildOldArchive(a); }, -1 }),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(ArchiveWriter, PacksAFolderWithItsSubfoldersAsDirectoryNodes)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavrin-pack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string folder = root + "/Data";
    // printf adds no newline, so the files hold exactly the bytes listed in expected.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/Managed' && printf level > '" + folder + "/level0' && printf dll > '"
                           + folder + "/Managed/Core.dll' && printf shared > '" + folder + "/sharedassets0.assets'").c_str()), 0);
    ArchiveWriter::Options options;
    options.blockCompression = 1;
    std::string error;
    // Placed beside Data and not inside it, so the archive cannot become part of the folder being
    // packed.
    const std::string archivePath = root + "/data.zelto3d";
    ASSERT_TRUE(ArchiveWriter::PackFolder(folder, options, archivePath, error)) << error;
    std::vector<uint8_t> bytes;
    {
        FILE* file = std::fopen(archivePath.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // An int, so that a 0xFF byte, which is common in compressed data, is not taken for EOF.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(file);
    }
    // The order is by byte value, so the capital M of Managed comes before level0, and a folder
    // comes before its contents. Paths are relative to the packed folder, which has no node of its
    // own.
    const std::vector<ArchiveWriter::File> expected = {
        { "Managed", {}, kNodeDirectory },
        { "Managed/Core.dll", { 'd', 'l', 'l' }, 0 },
        { "level0", { 'l', 'e', 'v', 'e', 'l' }, kNodeSerializedFile },
        { "sharedassets0.assets", { 's', 'h', 'a', 'r', 'e', 'd' }, kNodeSerializedFile },
    };
    const archiveparse::ParsedArchive archive = archiveparse::Parse(bytes);
    ASSERT_EQ(archive.code, 0);
    ExpectContent(bytes, archive, expected);
    // A folder that does not exist is a failure, not an empty archive.
    EXPECT_FALSE(ArchiveWriter::PackFolder(root + "/missing", options, archivePath, error));
    ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}
} // namespace ArchiveStorageHeaderTestsFile
