/*
 * Runs FileCacherRead, CachedReader and ResourceImage against a file of 100 known bytes, served
 * from memory by a handler that can fail or shorten chosen reads. The fixture starts the async
 * read manager and mounts that handler, so both direct reads and background prefetches pass
 * through FaultyHandler::Read, which counts them. Tests lock blocks or read through a CachedReader
 * and compare the result with Pattern. The handler's fault settings and read counter are shared
 * with the background thread, which is why timing and clean-up order matter here.
 */
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/VirtualFileSystem/Tests/FakeFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <mutex>
#include <set>

// Its own namespace: test files share translation units in unity builds.
namespace FileCacherReadTestsFile
{

namespace
{
    // Fills n letters so that neighbouring blocks differ: the i / 13 term shifts the sequence
    // every 13 letters. Index 0 gives 'A', index 1 'H', and index 13 gives (91 + 1) % 26 = 14,
    // 'O'. Byte 16 is 'J', so block 1 can't pass for block 0.
    std::string Pattern(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s.push_back(char('A' + (i * 7 + i / 13) % 26));
        return s;
    }

    // Serves files held in memory under "fault:" and fails or cuts short the
    // reads that touch chosen offsets, as a damaged disk would; counts reads.
    class FaultyHandler : public FakeFileSystemHandler
    {
    public:
        FaultyHandler() : FakeFileSystemHandler("fault:") {}

        std::set<uint64_t> failingOffsets;  // a read that covers one fails
        uint64_t readableLength = UINT64_MAX;  // bytes past it read as end of file
        std::atomic<int> reads{0};

        // A read fails when a chosen offset lies in [position, position + size): offset 20 fails
        // the 16-byte read at 16 but not the one at 0. The counter goes up on entry, so failed
        // reads count too.
        bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
        {
            ++reads;
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (uint64_t offset : failingOffsets)
                if (offset >= position && offset < position + size)
                {
                    *bytesRead = 0;
                    return false;
                }
            if (position >= readableLength)
            {
                *bytesRead = 0;
                return false;
            }
            // With readableLength 28, a 16-byte read at 16 is cut to 12 bytes. The subtraction
            // can't wrap, because positions at or past the end have already returned.
            uint64_t n = std::min(size, readableLength - position);
            return FakeFileSystemHandler::Read(entry, position, n, buffer, bytesRead);
        }

        // Takes the mutex because a prefetch may be walking the set in Read at the same moment.
        void FailAt(uint64_t offset)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            failingOffsets.insert(offset);
        }
        // Clears the failing offsets alone; a test that lowered readableLength must put it back
        // itself.
        void Heal()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            failingOffsets.clear();
        }

    private:
        std::mutex m_Mutex;
    };

    class FileCacherTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            FileSystemTest::SetUp();
            InitializeAsyncReadManager();
            GetFileSystem()->MountHandler(&m_Faulty);
            m_Faulty.files["fault:data"] = Pattern(100);
        }
        void TearDown() override
        {
            // The read manager stops while the handler is still mounted, so a prefetch in flight
            // still has something to read from.
            CleanupAsyncReadManager();
            GetFileSystem()->UnmountHandler(&m_Faulty);
            FileSystemTest::TearDown();
        }
        FaultyHandler m_Faulty;
    };
}

TEST_F(FileCacherTest, SequentialLocksAlternateBuffersWithPrefetch)
{
    // 100 bytes in blocks of 16 make six full blocks (96 bytes) and a seventh, block 6, of 4
    // bytes.
    FileCacherRead cacher(kMemFile, core::string("fault:data"), 16, true);
    EXPECT_EQ(cacher.GetFileLength(), 100u);
    EXPECT_EQ(std::string(cacher.GetPathName().c_str()), "fault:data");
    std::string expected = Pattern(100);
    for (int32_t block = 0; block < 7; ++block)
    {
        uint8_t* start = nullptr;
        uint8_t* end = nullptr;
        ASSERT_TRUE(cacher.LockCacheBlock(block, &start, &end)) << block;
        size_t length = block == 6 ? 4 : 16;  // the last block is what is left
        ASSERT_EQ(size_t(end - start), length) << block;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(start), length), expected.substr(size_t(block) * 16, length)) << block;
        cacher.UnlockCacheBlock(block);
    }
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    // The count can be compared because block 6 has no successor to prefetch; a background read
    // still running would change it.
    int before = m_Faulty.reads.load();
    EXPECT_TRUE(cacher.LockCacheBlock(7, &start, &end));
    EXPECT_EQ(start, end) << "past the end: an empty block, no read";
    EXPECT_EQ(m_Faulty.reads.load(), before);
}

TEST_F(FileCacherTest, ReaderOverPrefetchedBlocksReadsEveryByte)
{
    // Reads of 5 over blocks of 8 keep crossing edges: the second read covers bytes 5 to 9 and
    // needs blocks 0 and 1. Twenty of them end exactly at 100, which must not count as out of
    // bounds.
    FileCacherRead cacher(kMemFile, core::string("fault:data"), 8, true);
    CachedReader reader;
    reader.InitRead(cacher, 0, 100);
    std::string out;
    for (int i = 0; i < 20; ++i)
    {
        char five[5];
        reader.Read(five, 5);
        out.append(five, 5);
    }
    EXPECT_EQ(out, Pattern(100));
    EXPECT_FALSE(reader.IsOutOfBounds());
    EXPECT_EQ(reader.End(), 100u);
}

TEST_F(FileCacherTest, FailedBlockReadsNeverLendStaleBytes)
{
    // UINT64_MAX in failAt or readable means that this fault is off.
    struct Case { uint64_t failAt; uint64_t readable; bool prefetch; };
    const Case cases[] = {
        { 20, UINT64_MAX, false },  // a read error in block 1, synchronous
        { 20, UINT64_MAX, true },   // ... and prefetched in the background
        { UINT64_MAX, 28, false },  // the file ends early: block 1 comes back short
        { UINT64_MAX, 28, true },
    };
    for (const Case& c : cases)
    {
        m_Faulty.Heal();
        if (c.failAt != UINT64_MAX)
            m_Faulty.FailAt(c.failAt);
        m_Faulty.readableLength = c.readable;
        ConsoleCapture log;
        {
            FileCacherRead cacher(kMemFile, core::string("fault:data"), 16, c.prefetch);
            uint8_t* start = nullptr;
            uint8_t* end = nullptr;
            // Block 0 covers bytes 0 to 15, which neither fault touches. Block 1 covers 16 to 31,
            // so it meets both offset 20 and the cut at 28.
            ASSERT_TRUE(cacher.LockCacheBlock(0, &start, &end));
            cacher.UnlockCacheBlock(0);
            EXPECT_FALSE(cacher.LockCacheBlock(1, &start, &end)) << c.failAt << " " << c.prefetch;
            EXPECT_EQ(start, end) << "lent empty, never with block 0's bytes";

            CachedReader reader;
            reader.InitRead(cacher, 0, 100);
            // Filled with 'x' so that bytes the reader left alone would show. Of the five reads of
            // 8, two are served from block 0 and the other three must write zeros.
            std::string out(40, 'x');
            for (size_t at = 0; at < 40; at += 8)
                reader.Read(&out[at], 8);
            EXPECT_TRUE(reader.IsOutOfBounds());
            EXPECT_EQ(out.substr(0, 16), Pattern(100).substr(0, 16));
            EXPECT_EQ(out.substr(16), std::string(24, '\0')) << "zeros after the failed block";
        }
        // The inner scope has destroyed the cacher, so none of its background reads can be looking
        // at this plain field while it changes.
        m_Faulty.readableLength = UINT64_MAX;
    }
}

TEST_F(FileCacherTest, AFailedPrefetchIsReadAgainBeforeItIsLent)
{
    m_Faulty.FailAt(20);
    FileCacherRead cacher(kMemFile, core::string("fault:data"), 16, true);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_TRUE(cacher.LockCacheBlock(0, &start, &end));  // block 1 is prefetched and fails
    cacher.UnlockCacheBlock(0);
    // Read one is block 0 and read two is the prefetch of block 1. The wait is bounded at about 5
    // seconds.
    for (int i = 0; i < 5000 && m_Faulty.reads.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The counter goes up before Read looks at the failing offsets, so give the prefetch time to
    // fail before Heal clears them.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_Faulty.Heal();
    ASSERT_TRUE(cacher.LockCacheBlock(1, &start, &end));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(start), size_t(end - start)), Pattern(100).substr(16, 16));
}

TEST_F(FileCacherTest, DirectReadReportsFailureAndTheSizeError)
{
    FileCacherRead cacher(kMemFile, core::string("fault:data"), 16, false);
    char buffer[101];
    ConsoleCapture log;
    EXPECT_TRUE(cacher.DirectRead(buffer, 90, 10));
    EXPECT_EQ(std::string(buffer, 10), Pattern(100).substr(90));
    EXPECT_TRUE(log.Lines().empty());
    // The check compares what is left with the size: 100 - 90 = 10 is less than 11. The call
    // before it asked for exactly 10 and passed without logging.
    EXPECT_FALSE(cacher.DirectRead(buffer, 90, 11));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("m_FileSize - position < size"), std::string::npos);
    m_Faulty.FailAt(50);
    // Bytes 32 to 63 are inside the file but cover offset 50, so this failure comes from the read
    // and not from the size check.
    EXPECT_FALSE(cacher.DirectRead(buffer, 32, 32));
}

TEST_F(FileCacherTest, DestroyingACacherAfterShutdownNeverWaitsForever)
{
    // Allocated with new so that another thread can run the destructor and the test can time it.
    auto* cacher = new FileCacherRead(kMemFile, core::string("fault:data"), 16, true);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    ASSERT_TRUE(cacher->LockCacheBlock(0, &start, &end));  // a prefetch of block 1 is queued
    cacher->UnlockCacheBlock(0);
    CleanupAsyncReadManager();
    // Destroying waits for that prefetch: completed or failed, it has
    // completed. A wait that never ends fails here, within a bound, instead
    // of hanging the whole run; the stuck thread is then left behind.
    std::packaged_task<void()> destroy([cacher] { delete cacher; });
    std::future<void> destroyed = destroy.get_future();
    std::thread destroyer(std::move(destroy));
    const bool finished = destroyed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (finished)
        destroyer.join();
    else
        destroyer.detach();
    // Started again because TearDown shuts the manager down once more.
    InitializeAsyncReadManager();
    EXPECT_TRUE(finished) << "destroying the cacher still waits for its prefetch after 10 s";
}

TEST_F(FileCacherTest, EmptyFileHasNoBlocksAndNoReads)
{
    m_Faulty.files["fault:empty"] = "";
    // With a length of 0, block 0 is already past the end, so even with prefetch on there is
    // nothing to read.
    FileCacherRead cacher(kMemFile, core::string("fault:empty"), 16, true);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    EXPECT_TRUE(cacher.LockCacheBlock(0, &start, &end));
    EXPECT_EQ(start, end);
    EXPECT_EQ(m_Faulty.reads.load(), 0);
}

TEST_F(FileCacherTest, ResourceImageLoadsTheWholeFile)
{
    Write("res.resS", Pattern(70000));
    ResourceImage image(core::string(Path("res.resS").c_str()));
    ASSERT_EQ(image.GetSize(), 70000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetData()), 70000), Pattern(70000));
    ConsoleCapture log;
    m_Faulty.files["fault:res"] = Pattern(64);
    m_Faulty.FailAt(40);
    // Byte 40 lies inside the 64-byte file, so the load fails part way. The image is still
    // constructed, and the failure shows as one log line.
    ResourceImage damaged(core::string("fault:res"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Resource image couldn't be loaded completely"), std::string::npos);
}
} // namespace FileCacherReadTestsFile
