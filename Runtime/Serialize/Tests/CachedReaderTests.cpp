/*
 * Tests block-wise reading and writing on caches with blocks of 3 to 16 bytes, so that even a
 * short read crosses block edges. Most tests put known letters in a RecordingCache, start a
 * CachedReader on a range of it with InitRead, read, and then compare the bytes, the position and
 * the cache's call log. Where a CachedReader must fail, a ConsoleCapture made before it collects
 * the messages, and the output is checked for zeros in place of the missing bytes. The last test
 * sends bytes through a CachedWriter into memory and reads them back with another block size.
 */
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/CachedWriter.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/VirtualFileSystem/Tests/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CachedReaderTestsFile
{

namespace
{
    // A block cache over bytes in memory that records what it is asked and
    // can fail a chosen block or direct read, or lend a block short.
    class RecordingCache : public CacheReaderBase
    {
    public:
        RecordingCache(std::string bytes, uint64_t blockSize) : data(std::move(bytes)), m_BlockSize(blockSize), m_Stale(blockSize, 'S') {}

        std::string data;
        // Requests in the order they arrive, as "lock 0", "unlock 0" or "direct 8 16" (position,
        // then size). Tests compare these strings exactly, so a change of wording here breaks
        // them.
        std::vector<std::string> calls;
        // Block indices start at 0, so -1 in this field and the next selects no block.
        int failBlock = -1;
        int shortBlock = -1;
        bool failDirect = false;

        bool DirectRead(void* destination, uint64_t position, uint64_t size) override
        {
            // Logged before the range check, so a refused request appears in the log as well.
            calls.push_back("direct " + std::to_string(position) + " " + std::to_string(size));
            if (failDirect || position + size > data.size())
                return false;
            std::memcpy(destination, data.data() + position, size);
            return true;
        }
        bool LockCacheBlock(int32_t block, uint8_t** start, uint8_t** end) override
        {
            calls.push_back("lock " + std::to_string(block));
            // The buffer a real cache reuses: stale bytes until filled.
            *start = reinterpret_cast<uint8_t*>(m_Stale.data());
            // The failing block still hands out a full-size range, so a reader that ignored the
            // false result would copy stale bytes and be caught by the comparisons.
            if (block == failBlock)
            {
                *end = *start + m_BlockSize;  // what a careless cache would lend
                return false;
            }
            // Clamping the start to the data's length makes a block past the end come back empty:
            // with 32 bytes in blocks of 8, block 4 gives from = 32 and n = 0.
            uint64_t from = std::min<uint64_t>(uint64_t(block) * m_BlockSize, data.size());
            uint64_t n = std::min<uint64_t>(m_BlockSize, data.size() - from);
            // A short block loses its last byte but still reports success, so the reader can
            // notice only from the end pointer. The test on n keeps a one-byte block from becoming
            // empty.
            if (block == shortBlock && n > 1)
                n -= 1;
            // All blocks share this one buffer, so each successful lock of a non-empty block
            // overwrites the bytes lent before. A reader must copy what it needs from one block
            // before it locks the next.
            std::memcpy(m_Stale.data(), data.data() + from, n);
            *end = *start + n;
            return true;
        }
        void UnlockCacheBlock(int32_t block) override { calls.push_back("unlock " + std::to_string(block)); }
        uint64_t GetCacheSize() const override { return m_BlockSize; }
        core::string GetPathName() const override { return core::string("blocks.bin", kMemString); }
        uint64_t GetFileLength() const override { return data.size(); }

    private:
        uint64_t m_BlockSize;
        // One block long and filled with 'S', a capital that Alphabet never produces, so an 'S' in
        // a result shows that unfilled memory was copied.
        std::string m_Stale;
    };

    // The byte at index i is 'a' + i % 26, so a position can be read off the letter: index 6 is
    // 'g', and index 26 is 'a' again.
    std::string Alphabet(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s.push_back(char('a' + i % 26));
        return s;
    }

    // Counts lines, not occurrences: a line that holds the text twice adds one.
    size_t CountContaining(const std::vector<std::string>& lines, const char* text)
    {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
}

TEST(CachedReader, ValueAcrossABlockEdgeTakesBytesFromBothBlocks)
{
    RecordingCache cache(Alphabet(32), 8);
    CachedReader reader;
    // The range starts at byte 6, so the four bytes are 'g' and 'h' from the end of block 0, then
    // 'i' and 'j' from block 1. InitRead itself accounts for the first "lock 0".
    reader.InitRead(cache, 6, 20);
    char four[4];
    reader.Read(four, 4);
    EXPECT_EQ(std::string(four, 4), "ghij");
    EXPECT_EQ(reader.GetPosition(), 10u);
    EXPECT_EQ(cache.calls, (std::vector<std::string>{ "lock 0", "unlock 0", "lock 1" })) << "the reader now stands in the second block";
    EXPECT_EQ(reader.End(), 10u);
}

TEST(CachedReader, LargeReadCopiesTheHeadReadsWholeBlocksDirectlyAndTheTailThroughTheCache)
{
    RecordingCache cache(Alphabet(64), 8);
    CachedReader reader;
    reader.InitRead(cache, 0, 64);
    reader.SetPosition(2);
    // Drops the calls made by InitRead and SetPosition, so the first entry left belongs to the
    // read itself.
    cache.calls.clear();
    char buffer[28];
    reader.Read(buffer, 28);  // 3.5 blocks from inside block 0: head 6, two blocks, tail 6
    EXPECT_EQ(std::string(buffer, 28), Alphabet(64).substr(2, 28));
    EXPECT_EQ(reader.GetPosition(), 30u);
    ASSERT_FALSE(cache.calls.empty());
    EXPECT_EQ(cache.calls[0], "direct 8 16") << "two whole blocks straight into the destination";
    EXPECT_FALSE(reader.IsOutOfBounds());
}

TEST(CachedReader, ReadEndingAtTheBlockEndStaysOnTheFastPath)
{
    RecordingCache cache(Alphabet(32), 8);
    CachedReader reader;
    reader.InitRead(cache, 0, 32);
    cache.calls.clear();
    char eight[8];
    reader.Read(eight, 8);
    // Bytes 0 to 7 come from the block locked by InitRead. Standing at its end does not fetch
    // block 1 yet; only the next read, for byte 8, swaps the blocks.
    EXPECT_TRUE(cache.calls.empty());
    EXPECT_EQ(reader.GetPosition(), 8u);
    reader.Read(eight, 1);
    EXPECT_EQ(cache.calls, (std::vector<std::string>{ "unlock 0", "lock 1" }));
    EXPECT_EQ(eight[0], 'i');
}

TEST(CachedReader, OutOfBoundsLogsOnceAndReadsZeros)
{
    RecordingCache cache(Alphabet(32), 8);
    ConsoleCapture log;
    CachedReader reader;
    reader.InitRead(cache, 0, 6);
    char bytes[4] = { 'x', 'x', 'x', 'x' };
    reader.Read(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_TRUE(log.Lines().empty());
    // The request covers bytes 4 to 7 while the limit is 6. It is refused whole: even bytes 4 and
    // 5, which lie inside the limit, come back as zeros, and the position stays at 4.
    reader.Read(bytes, 4);  // past the maximum, inside the first block
    EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(CountContaining(log.Lines(), "The file 'blocks.bin' is corrupted! Remove it and launch zelto again!\n[Position out of bounds!]"), 1u);
    char more[8];
    reader.Read(more, 8);
    reader.SetPosition(0);
    EXPECT_EQ(CountContaining(log.Lines(), "is corrupted"), 1u) << "no second message";
    EXPECT_EQ(reader.GetPosition(), 4u) << "the position no longer moves";
}

TEST(CachedReader, Align4ReadMovesToTheNextMultipleOfFour)
{
    RecordingCache cache(Alphabet(32), 16);
    // Each row holds the bytes skipped and the position expected after aligning. A position
    // already on a multiple of four, such as 0 or 4, must not move.
    const std::pair<uint64_t, uint64_t> table[] = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 } };
    for (const auto& row : table)
    {
        CachedReader reader;
        reader.InitRead(cache, 0, 32);
        reader.Skip(row.first);
        reader.Align4Read();
        EXPECT_EQ(reader.GetPosition(), row.second) << row.first;
    }
}

// Alignment counts from the start of the object being read, not from the
// start of the cache block: objects start anywhere in a file and blocks need
// not be a multiple of 4 long.
TEST(CachedReader, Align4ReadCountsFromTheStartOfTheObject)
{
    struct Row
    {
        uint64_t objectStart;
        uint64_t blockSize;
        uint64_t skipped;
        uint64_t expected;   // relative to the object's start
    };
    // In the row { 3, 16, 1, 4 } the reader stands at byte 4 of the file, yet only 1 byte into the
    // object, so it must move on to byte 7. In { 0, 7, 8, 8 } it stands 1 byte into the second
    // block but 8 into the object, so it must stay.
    const Row table[] = {
        { 0, 7, 1, 4 }, { 0, 7, 8, 8 }, { 0, 7, 9, 12 },
        { 3, 16, 1, 4 }, { 3, 16, 4, 4 }, { 5, 7, 6, 8 }, { 6, 7, 2, 4 }, { 1, 5, 0, 0 },
    };
    for (const Row& row : table)
    {
        RecordingCache cache(Alphabet(40), row.blockSize);
        CachedReader reader;
        reader.InitRead(cache, row.objectStart, 40 - row.objectStart);
        reader.Skip(row.skipped);
        reader.Align4Read();
        EXPECT_EQ(row.objectStart + row.expected, reader.GetPosition())
            << "object at " << row.objectStart << ", blocks of " << row.blockSize << ", after " << row.skipped;
        // Reading one more byte shows that the bytes lent match the reported position, also where
        // aligning moved into another block.
        char next = 0;
        reader.Read(&next, 1);
        EXPECT_EQ(Alphabet(40)[size_t(row.objectStart + row.expected)], next);
        reader.End();
    }
}

TEST(CachedReader, EndAfterTheWholeLengthIsQuiet)
{
    RecordingCache cache(Alphabet(40), 8);
    ConsoleCapture log;
    CachedReader reader;
    reader.InitRead(cache, 5, 20);
    char buffer[20];
    reader.Read(buffer, 20);
    EXPECT_EQ(std::string(buffer, 20), Alphabet(40).substr(5, 20));
    // End returns an absolute position: start 5 plus 20 bytes read. Reaching the limit exactly is
    // not out of bounds.
    EXPECT_EQ(reader.End(), 25u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(CachedReader, PositionedValueReadsAtAbsolutePositions)
{
    std::string bytes(24, '\0');
    uint32_t a = 0x11223344, b = 0xAABBCCDD;
    std::memcpy(&bytes[4], &a, 4);
    std::memcpy(&bytes[14], &b, 4);  // crosses the edge at 16
    RecordingCache cache(bytes, 16);
    CachedReader reader;
    reader.InitRead(cache, 0, 24);
    uint32_t value = 0;
    // In this overload the second argument is an absolute position, not a size. The reader then
    // stands just after the value, here at 4 + 4 = 8.
    reader.Read(value, 4);
    EXPECT_EQ(value, a);
    EXPECT_EQ(reader.GetPosition(), 8u);
    reader.Read(value, 14);
    EXPECT_EQ(value, b);
    EXPECT_EQ(reader.GetPosition(), 18u);
}

TEST(CachedReader, ABlockThatCannotBeReadIsNeverLentWithStaleBytes)
{
    RecordingCache cache(Alphabet(32), 8);
    // Block 0 supplies the first 8 bytes and the failing block 1 should supply the other 4, so the
    // good part must survive and only the rest be zeroed.
    cache.failBlock = 1;
    ConsoleCapture log;
    CachedReader reader;
    reader.InitRead(cache, 0, 32);
    char buffer[12];
    reader.Read(buffer, 12);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_EQ(std::string(buffer + 8, 4), std::string(4, '\0')) << "zeros, not the stale 'S' bytes";
    EXPECT_TRUE(reader.IsOutOfBounds());
    EXPECT_EQ(CountContaining(log.Lines(), "could not be read"), 1u);
    // The failure sticks: a later read gives zeros too and does not try to go on.
    reader.Read(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
}

TEST(CachedReader, AFailedOrShortReadFailsTheReadThatNeededIt)
{
    struct Case { bool failDirect; int shortBlock; uint64_t from; uint64_t size; };
    // With blocks of 8, short block 0 lends bytes 0 to 6, so the read from 4 lacks byte 7. Short
    // block 1 lends bytes 8 to 14, so the read from 14 gets one byte and lacks byte 15.
    const Case cases[] = {
        { true, -1, 0, 24 },   // whole blocks read directly
        { false, 0, 4, 8 },    // a head from a block that came back short
        { false, 1, 14, 4 },   // a head from the short block crossing into the next
    };
    for (const Case& c : cases)
    {
        RecordingCache cache(Alphabet(32), 8);
        cache.failDirect = c.failDirect;
        cache.shortBlock = c.shortBlock;
        ConsoleCapture log;
        CachedReader reader;
        reader.InitRead(cache, 0, 32);
        reader.SetPosition(c.from);
        std::string out(c.size, 'x');
        reader.Read(&out[0], c.size);
        EXPECT_TRUE(reader.IsOutOfBounds()) << c.shortBlock;
        EXPECT_EQ(out.find('S'), std::string::npos) << c.shortBlock;
        EXPECT_EQ(out.find('x'), std::string::npos) << "every byte is either read or zero";
        EXPECT_EQ(CountContaining(log.Lines(), "could not be read"), 1u) << c.shortBlock;
    }
}

TEST(CachedReader, ReadFileCacheLocksEachBlockOnceInOrder)
{
    RecordingCache cache(Alphabet(32), 8);
    char buffer[14];
    // Bytes 6 to 19 split into 2 from block 0, 8 from block 1 and 4 from block 2. The whole middle
    // block also goes through a lock, with no direct read.
    ASSERT_TRUE(ReadFileCache(cache, buffer, 6, 14));
    EXPECT_EQ(std::string(buffer, 14), Alphabet(32).substr(6, 14));
    EXPECT_EQ(cache.calls, (std::vector<std::string>{ "lock 0", "unlock 0", "lock 1", "unlock 1", "lock 2", "unlock 2" }));
    EXPECT_FALSE(ReadFileCache(cache, buffer, 30, 4)) << "past the end";
    cache.shortBlock = 1;
    EXPECT_FALSE(ReadFileCache(cache, buffer, 6, 14)) << "a short middle block";
    cache.shortBlock = -1;
    cache.failBlock = 2;
    EXPECT_FALSE(ReadFileCache(cache, buffer, 6, 14));
}

TEST(CachedWriter, WritesAcrossTinyBlocksAndReadsBack)
{
    MemoryCacheWriter memory(kMemSerialization, 5);
    CachedWriter writer;
    writer.InitWrite(memory);
    writer.Write("abc", 3);
    // Pads the 3 bytes written to 4 with one zero byte, which the expected string spells out as
    // '\0'.
    writer.Align4Write();
    EXPECT_EQ(writer.GetPosition(), 4u);
    std::string long1 = Alphabet(23);
    writer.Write(long1.data(), long1.size());
    writer.Write("XY", 2);  // ends exactly at a block end: the slow path
    uint64_t end = writer.GetPosition();
    EXPECT_EQ(end, 29u);
    // Going back overwrites the 'b' in the first block after later blocks have been written; the
    // other bytes must keep their values.
    writer.SetPosition(1);
    writer.Write("B", 1);
    writer.SetPosition(end);
    ASSERT_TRUE(writer.CompleteWriting());
    const dynamic_array<uint8_t>& bytes = memory.GetBuffer();
    std::string expected = std::string("aBc") + '\0' + long1 + "XY";
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), expected);

    // Blocks of 3 instead of the writer's 5 show that the stored bytes do not depend on the block
    // size. The 29 bytes leave a last block of only 2.
    MemoryCacheReader source(bytes.data(), bytes.size(), 3);
    CachedReader reader;
    reader.InitRead(source, 0, bytes.size());
    std::string back(expected.size(), '?');
    reader.Read(&back[0], back.size());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(reader.End(), expected.size());
}
} // namespace CachedReaderTestsFile
