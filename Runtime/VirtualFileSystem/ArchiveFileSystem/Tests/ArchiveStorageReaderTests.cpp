#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/ArchiveTestFiles.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/LegacyArchiveBuilders.h"
#include "Runtime/VirtualFileSystem/Tests/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ArchiveStorageReaderTestsFile
{

using namespace archivetest;
using namespace ArchiveStorageHeader;

namespace
{
    // A reader initialized on a file, released at the end of the test.
    struct ReaderHandle
    {
        ArchiveStorageReader* reader = ZELTO_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        ~ReaderHandle() { reader->Release(); }
        ArchiveStorageReader* operator->() { return reader; }
    };

    std::vector<ArchiveWriter::File> MixedFiles()
    {
        return {
            { "globalgamemanagers", Compressible(180000, 1), kNodeSerializedFile },
            { "noise.bin", Noise(90000, 2), 0 },
            { "level0", Compressible(250000, 3), kNodeSerializedFile },
            { "tiny.txt", Compressible(17, 4), 0 },
        };
    }

    // Reads the stream in `chunk`-sized pieces, in order.
    std::vector<uint8_t> ReadSequential(ArchiveStorageReader* reader, uint64_t length, uint64_t chunk)
    {
        std::vector<uint8_t> out(length);
        for (uint64_t at = 0; at < length;)
        {
            uint64_t got = 0;
            if (!reader->Read(at, chunk, out.data() + at, &got) || got == 0)
            {
                ADD_FAILURE() << "read failed at " << at;
                break;
            }
            at += got;
        }
        return out;
    }

    // Random positions and sizes; each read compared with the plain bytes.
    void CheckRandomReads(ArchiveStorageReader* reader, const std::vector<uint8_t>& plain, uint32_t seed, int count)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> buffer;
        for (int i = 0; i < count; ++i)
        {
            const uint64_t at = rng() % plain.size();
            const uint64_t size = 1 + rng() % 150000;
            buffer.assign(size, 0xCD);
            uint64_t got = 0;
            ASSERT_TRUE(reader->Read(at, size, buffer.data(), &got)) << at;
            ASSERT_EQ(got, std::min<uint64_t>(size, plain.size() - at));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, plain.begin() + at)) << "at " << at << " size " << size;
        }
    }

    size_t BlocksInfoSizeOffset(const ArchiveStorageHeader::Header& header)
    {
        // signature, version, the two texts, the archive size; then the
        // stored and plain sizes of the blocks-info record.
        return header.signature.size() + 1 + 4 + header.versionText.size() + 1 + header.engineVersionText.size() + 1 + 8;
    }
}

using ArchiveStorageReaderTest = WithFileSystem<>;

class ArchiveStorageReaderLayouts : public WithFileSystem<::testing::TestWithParam<BlockLayout>> {};

TEST_P(ArchiveStorageReaderLayouts, SequentialRandomAndTwoThreadReadsMatchThePlainBytes)
{
    TempFolder folder;
    const std::vector<ArchiveWriter::File> files = MixedFiles();
    const std::vector<uint8_t> plain = Stream(files);
    const std::string path = folder.WriteArchive("a.zelto3d", files, OptionsFor(GetParam()));
    ReaderHandle reader;
    ASSERT_EQ(reader->Initialize(path.c_str(), 0), 0);
    ASSERT_GE(reader->GetBlocksInfo().blocks.size(), 3u);

    // Whole blocks, odd pieces that straddle block and window edges, bytes.
    for (uint64_t chunk : { uint64_t(plain.size()), uint64_t(7777), uint64_t(65536), uint64_t(1) })
    {
        if (chunk == 1)
        {
            // One byte at a time over a stretch crossing a block edge.
            const uint64_t from = GetParam().blockSize - 300;
            for (uint64_t at = from; at < from + 600; ++at)
            {
                uint8_t b = 0;
                uint64_t got = 0;
                ASSERT_TRUE(reader->Read(at, 1, &b, &got));
                ASSERT_EQ(got, 1u);
                ASSERT_EQ(b, plain[at]) << at;
            }
            continue;
        }
        EXPECT_TRUE(ReadSequential(reader.reader, plain.size(), chunk) == plain) << "chunk " << chunk;
    }
    CheckRandomReads(reader.reader, plain, 11, 60);

    std::thread other([&] { CheckRandomReads(reader.reader, plain, 23, 60); });
    CheckRandomReads(reader.reader, plain, 37, 60);
    std::vector<uint8_t> sequential;
    std::thread seqThread([&] { sequential = ReadSequential(reader.reader, plain.size(), 5000); });
    seqThread.join();
    other.join();
    EXPECT_TRUE(sequential == plain);
    reader->MakeStorageUnused();
}

INSTANTIATE_TEST_SUITE_P(Blocks, ArchiveStorageReaderLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<BlockLayout>& info) { return std::string(info.param.name); });

TEST_F(ArchiveStorageReaderTest, ReadsAtTheEndOfTheStreamFailAndReadsPastItStopThere)
{
    TempFolder folder;
    const std::vector<ArchiveWriter::File> files = MixedFiles();
    const std::vector<uint8_t> plain = Stream(files);
    ArchiveWriter::Options options;
    options.blockSize = 32 * 1024;
    ReaderHandle reader;
    ASSERT_EQ(reader->Initialize(folder.WriteArchive("a", files, options).c_str(), 0), 0);
    std::vector<uint8_t> buffer(100);
    uint64_t got = 12345;
    EXPECT_FALSE(reader->Read(plain.size(), 10, buffer.data(), &got));
    EXPECT_EQ(got, 12345u);
    EXPECT_FALSE(reader->Read(plain.size() + 1000, 10, buffer.data(), &got));
    ASSERT_TRUE(reader->Read(plain.size() - 30, 100, buffer.data(), &got));
    EXPECT_EQ(got, 30u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 30, plain.end() - 30));
    reader->MakeStorageUnused();
}

TEST_F(ArchiveStorageReaderTest, WholeBlockReadsBypassTheCacheAndPartialReadsUseIt)
{
    TempFolder folder;
    const std::vector<ArchiveWriter::File> files = { { "f", Compressible(100000), 0 } };
    ArchiveWriter::Options options;
    options.blockSize = 32 * 1024;
    ReaderHandle reader;
    ASSERT_EQ(reader->Initialize(folder.WriteArchive("a", files, options).c_str(), 0), 0);
    std::vector<uint8_t> buffer(32 * 1024);
    uint64_t got = 0;
    ASSERT_TRUE(reader->Read(32 * 1024, 32 * 1024, buffer.data(), &got));
    EXPECT_EQ(reader->GetCachedBlockCount(), 0u);
    EXPECT_EQ(reader->GetCacheMisses(), 0u);
    // Ten bytes across the edge of blocks 0 and 1: both through the cache.
    ASSERT_TRUE(reader->Read(32 * 1024 - 5, 10, buffer.data(), &got));
    EXPECT_EQ(got, 10u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, files[0].bytes.begin() + 32 * 1024 - 5));
    EXPECT_EQ(reader->GetCacheMisses(), 2u);
    // Block 1 re-used block 0's idle entry (the least recently used), so a
    // byte of block 1 is a hit and one of block 0 a miss again.
    EXPECT_EQ(reader->GetCachedBlockCount(), 1u);
    ASSERT_TRUE(reader->Read(32 * 1024 + 3, 1, buffer.data(), &got));
    EXPECT_EQ(buffer[0], files[0].bytes[32 * 1024 + 3]);
    EXPECT_EQ(reader->GetCacheHits(), 1u);
    ASSERT_TRUE(reader->Read(100, 1, buffer.data(), &got));
    EXPECT_EQ(reader->GetCacheMisses(), 3u);
    // Releasing the storage closes the file and empties the cache.
    EXPECT_GE(reader->GetCachedBlockCount(), 1u);
    reader->MakeStorageUnused();
    EXPECT_FALSE(reader->IsStorageOpen());
    EXPECT_EQ(reader->GetCachedBlockCount(), 0u);
}

TEST_F(ArchiveStorageReaderTest, CompressedBlocksInfoParsesTheSameFromStackOrHeapBuffers)
{
    TempFolder folder;
    for (int nodes : { 3, 200 })  // a record under and over 2000 bytes
    {
        std::vector<ArchiveWriter::File> files;
        for (int i = 0; i < nodes; ++i)
            files.push_back({ "Assets/Textures/texture_" + std::to_string(i) + ".bin", Compressible(300, i), 0 });
        ArchiveWriter::Options options;
        options.blocksInfoCompression = 2;
        ReaderHandle reader;
        ASSERT_EQ(reader->Initialize(folder.WriteArchive("a", files, options).c_str(), 0), 0);
        ASSERT_EQ(reader->GetDirectoryInfo().nodes.size(), size_t(nodes));
        EXPECT_EQ(reader->GetHeader().blocksInfoPlainSize > 2000, nodes == 200);
        for (int i = 0; i < nodes; ++i)
            EXPECT_EQ(std::string(reader->GetDirectoryInfo().nodes[i].path.c_str()), files[i].path);
        const std::vector<uint8_t> plain = Stream(files);
        EXPECT_TRUE(ReadSequential(reader.reader, plain.size(), 1000) == plain);
        reader->MakeStorageUnused();
    }
}

TEST_F(ArchiveStorageReaderTest, HostileBlocksInfoPlainSizeIsRefusedBeforeAnythingIsAllocated)
{
    TempFolder folder;
    const std::vector<ArchiveWriter::File> files = { { "f", Compressible(1000), 0 } };
    ArchiveWriter::Options options;
    options.blocksInfoCompression = 2;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::Write(files, options, bytes, error));
    ArchiveStorageHeader::Header header;
    header.versionText = ArchiveStorageHeader::kVersionText;
    header.engineVersionText = ArchiveStorageHeader::kEngineVersionText;
    // Plain size ~4 GiB: above the stored size, so the header itself passes.
    legacyarchive::PutU32(bytes, BlocksInfoSizeOffset(header) + 4, 0xFFFFFFF0u);
    folder.WriteBytes("hostile", bytes);
    ConsoleCapture console;
    ReaderHandle reader;
    EXPECT_EQ(reader->Initialize(folder.Path("hostile").c_str(), 0), -1);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("Unable to read header from archive file: "), std::string::npos);
    EXPECT_FALSE(reader->IsStorageOpen());
}

TEST_F(ArchiveStorageReaderTest, InitializeFailuresLogOnlyWhenAskedTo)
{
    TempFolder folder;
    ArchiveWriter::Options options;
    options.version = 7;
    const std::string newer = folder.WriteArchive("v7", { { "f", Compressible(100), 0 } }, options);
    struct Case { std::string path; bool log; int code; const char* message; };
    const Case cases[] = {
        { newer, true, -1, "Unable to read header from archive file: " },
        { folder.Path("missing"), true, -1, "Unable to open archive file: " },
        { newer, false, -1, nullptr },
        { folder.Path("missing"), false, -1, nullptr },
    };
    for (const Case& c : cases)
    {
        ConsoleCapture console;
        ReaderHandle reader;
        EXPECT_EQ(reader->Initialize(FileSystemEntry(c.path.c_str()), 0, true, c.log), c.code) << c.path;
        if (c.message == nullptr)
            EXPECT_TRUE(console.Lines().empty()) << c.path;
        else
        {
            ASSERT_EQ(console.Lines().size(), 1u) << c.path;
            EXPECT_NE(console.Lines()[0].find(c.message + c.path), std::string::npos) << console.Lines()[0];
        }
    }
}

TEST_F(ArchiveStorageReaderTest, WebArchiveStreamSkipsTheSizeFieldOfItsLzmaData)
{
    TempFolder folder;
    const std::vector<uint8_t> payload = Compressible(20000, 9);
    const std::vector<uint8_t> stream = legacyarchive::WebDirectoryAndData({ { "level0", 0, 20000 } }, payload);
    legacyarchive::WebHeader h;
    h.signature = "ZeltoWeb";
    folder.WriteBytes("web", legacyarchive::BuildWebOrRaw(h, stream));
    ReaderHandle reader;
    ASSERT_EQ(reader->Initialize(folder.Path("web").c_str(), 0), 0);
    EXPECT_FALSE(reader->IsDirectoryRead());
    EXPECT_TRUE(ReadSequential(reader.reader, stream.size(), 3000) == stream);
    reader->MakeStorageUnused();
}

TEST_F(ArchiveStorageReaderTest, ToLocalMapsPlainNodesAndRefusesCompressedOnes)
{
    TempFolder folder;
    const std::vector<ArchiveWriter::File> files = { { "a", Compressible(5000, 1), 0 }, { "b", Compressible(7000, 2), 0 } };
    for (uint32_t compression : { 0u, 2u })
    {
        ArchiveWriter::Options options;
        options.blockCompression = compression;
        options.blockSize = 4096;
        const std::string path = folder.WriteArchive("a" + std::to_string(compression), files, options);
        ReaderHandle reader;
        ASSERT_EQ(reader->Initialize(path.c_str(), 0), 0);
        core::string local;
        uint64_t offset = 0, size = 0;
        const bool mapped = reader->ToLocal(reader->GetDirectoryInfo().nodes[1], local, offset, size);
        EXPECT_EQ(mapped, compression == 0);
        if (mapped)
        {
            EXPECT_EQ(std::string(local.c_str()), path);
            EXPECT_EQ(size, 7000u);
            FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            std::vector<uint8_t> bytes(size);
            std::fseek(f, long(offset), SEEK_SET);
            ASSERT_EQ(std::fread(bytes.data(), 1, size, f), size);
            std::fclose(f);
            EXPECT_TRUE(bytes == files[1].bytes);
        }
        reader->MakeStorageUnused();
    }
}

namespace
{
    uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at)
    {
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    }

    // An archive of one file in blocks of the layout, with its block table
    // in the header (plain): where each block record lies, and where the
    // data area starts, so a test can damage either.
    struct DamageableArchive
    {
        std::vector<uint8_t> plain;
        std::vector<uint8_t> bytes;
        size_t firstRecord = 0;   // a record: plain size, stored size, flags
        size_t dataStart = 0;
        std::vector<ArchiveStorageHeader::StorageBlock> blocks;

        DamageableArchive(TempFolder& folder, const BlockLayout& layout)
        {
            plain = Compressible(150000, 7);
            ArchiveWriter::Options options = OptionsFor(layout);
            std::string error;
            EXPECT_TRUE(ArchiveWriter::Write({ { "f", plain, 0 } }, options, bytes, error)) << error;
            ArchiveStorageHeader::Header header;
            header.versionText = ArchiveStorageHeader::kVersionText;
            header.engineVersionText = ArchiveStorageHeader::kEngineVersionText;
            // The two blocks-info sizes and the flags, then the hash and
            // the block count.
            firstRecord = BlocksInfoSizeOffset(header) + 12 + 16 + 4;
            folder.WriteBytes("clean", bytes);
            ReaderHandle reader;
            EXPECT_EQ(reader->Initialize(folder.Path("clean").c_str(), 0), 0);
            blocks.assign(reader->GetBlocksInfo().blocks.begin(), reader->GetBlocksInfo().blocks.end());
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_EQ(GetU32(bytes, Record(i)), blocks[i].uncompressedSize);
                EXPECT_EQ(GetU32(bytes, Record(i) + 4), blocks[i].storedSize);
            }
            uint64_t stored = 0;
            for (const auto& block : blocks)
                stored += block.storedSize;
            dataStart = bytes.size() - size_t(stored);
            reader->MakeStorageUnused();
        }
        size_t Record(size_t block) const { return firstRecord + 10 * block; }
        size_t DataOf(size_t block) const
        {
            size_t at = dataStart;
            for (size_t i = 0; i < block; ++i)
                at += blocks[i].storedSize;
            return at;
        }
    };

    // Whether the whole stream reads back exactly, and whether each read
    // reported success.
    struct ReadBack
    {
        bool allReported = true;
        bool exact = true;
    };

    ReadBack ReadEverything(ArchiveStorageReader* reader, const std::vector<uint8_t>& plain)
    {
        ReadBack result;
        std::vector<uint8_t> buffer(plain.size(), 0xCD);
        // Whole blocks (straight into the buffer) and a part read of each
        // block (through the cache) take different paths.
        uint64_t got = 0;
        if (!reader->Read(0, plain.size(), buffer.data(), &got))
            result.allReported = false;
        result.exact = got == plain.size() && buffer == plain;
        for (uint64_t at = 7; at < plain.size(); at += 20000)
        {
            uint8_t byte = 0;
            uint64_t n = 0;
            if (!reader->Read(at, 1, &byte, &n))
                result.allReported = false;
            else if (n != 1 || byte != plain[at])
                result.exact = false;
        }
        return result;
    }
}

// A plain block stores its bytes as they are: a table that gives it a stored
// size other than its plain size is refused when it is read, before whole
// reads, part reads and direct file access can disagree about its bytes.
TEST_F(ArchiveStorageReaderTest, APlainBlockWhoseStoredSizeDiffersIsRefusedWithTheTable)
{
    TempFolder folder;
    DamageableArchive archive(folder, Layouts()[0]);
    ASSERT_GE(archive.blocks.size(), 2u);
    for (int delta : { -1, +1 })
    {
        std::vector<uint8_t> bytes = archive.bytes;
        legacyarchive::PutU32(bytes, archive.Record(0) + 4, uint32_t(int64_t(archive.blocks[0].storedSize) + delta));
        folder.WriteBytes("damaged", bytes);
        ConsoleCapture console;
        ReaderHandle reader;
        EXPECT_EQ(reader->Initialize(folder.Path("damaged").c_str(), 0), -1) << delta;
    }
}

// Damaged data met while reading fails the read that needed it; nothing is
// served that the block does not hold. Over each compressed layout: bytes of
// a block garbled, a block's stored size cut short, a block's plain size
// larger than what its data decodes to (only the decoded-length check sees
// this), a block kind no decoder knows, and a data area cut off.
TEST_F(ArchiveStorageReaderTest, DamagedBlockDataFailsTheReadsThatNeedIt)
{
    struct Damage
    {
        const char* name;
        // Whether the read must fail outright; otherwise it may instead
        // come back short (the end of the data) or, for garbled bytes a
        // decoder without a checksum cannot tell, different.
        bool fails;
        std::function<void(std::vector<uint8_t>&, const DamageableArchive&)> apply;
    };
    const Damage damages[] = {
        { "garbled", false, [](std::vector<uint8_t>& b, const DamageableArchive& a) {
              const size_t at = a.DataOf(1);
              for (size_t i = 0; i < a.blocks[1].storedSize; ++i)
                  b[at + i] = uint8_t(0xF7 ^ (i * 31));
          } },
        { "short", true, [](std::vector<uint8_t>& b, const DamageableArchive& a) {
              legacyarchive::PutU32(b, a.Record(1) + 4, a.blocks[1].storedSize / 2);
          } },
        { "longer plain size", true, [](std::vector<uint8_t>& b, const DamageableArchive& a) {
              legacyarchive::PutU32(b, a.Record(1), a.blocks[1].uncompressedSize + 64);
          } },
        { "unknown kind", true, [](std::vector<uint8_t>& b, const DamageableArchive& a) {
              b[a.Record(1) + 9] = uint8_t((b[a.Record(1) + 9] & ~0x3F) | 9);
          } },
        { "data cut off", false, [](std::vector<uint8_t>& b, const DamageableArchive&) { b.erase(b.end() - 100, b.end()); } },
    };
    TempFolder folder;
    for (const BlockLayout& layout : Layouts())
    {
        if (layout.compression == 0)
            continue;
        DamageableArchive archive(folder, layout);
        if (archive.blocks.size() < 2)
            continue;
        for (const Damage& damage : damages)
        {
            SCOPED_TRACE(std::string(layout.name) + ", " + damage.name);
            std::vector<uint8_t> bytes = archive.bytes;
            damage.apply(bytes, archive);
            folder.WriteBytes("damaged", bytes);
            ConsoleCapture console;
            ReaderHandle reader;
            ASSERT_EQ(reader->Initialize(folder.Path("damaged").c_str(), 0), 0);
            const ReadBack back = ReadEverything(reader.reader, archive.plain);
            EXPECT_FALSE(back.allReported && back.exact);
            if (damage.fails)
            {
                EXPECT_FALSE(back.allReported) << "a damaged block must fail its read, not serve other bytes";
            }
            // The undamaged first block still reads.
            std::vector<uint8_t> first(archive.blocks[0].uncompressedSize);
            uint64_t got = 0;
            EXPECT_TRUE(reader->Read(0, first.size(), first.data(), &got));
            EXPECT_EQ(got, first.size());
            EXPECT_TRUE(std::equal(first.begin(), first.end(), archive.plain.begin()));
            reader->MakeStorageUnused();
        }
    }
}
} // namespace ArchiveStorageReaderTestsFile
