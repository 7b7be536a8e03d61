#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadedStreamBufferTestsFile
{

namespace
{
    std::atomic<int> g_WriterSleeps{0};
    void CountWriterSleep(bool waiting) { if (waiting) ++g_WriterSleeps; }

    uint32_t Checksum(const uint8_t* data, uint32_t size)
    {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < size; ++i)
            h = (h ^ data[i]) * 16777619u;
        return h;
    }
}

TEST(ThreadedStreamBuffer, TwoThreadsMoveChecksummedRecordsAcrossManyWraps)
{
    // The writer publishes every 7 records and the reader releases every 5:
    // the ring must hold both sides' unpublished work (7 + 5 records of at
    // most 1 KiB), or each would wait for the other.
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 32768, kMemTest);
    stream.SetSpinCount(64);  // reach the sleeping path often
    const int kRecords = 20000;

    std::thread writer([&] {
        std::mt19937 rng(1234);
        std::vector<uint8_t> payload(1024);
        for (int i = 0; i < kRecords; ++i)
        {
            uint32_t size = rng() % 1000;
            for (uint32_t k = 0; k < size; ++k)
                payload[k] = uint8_t(rng());
            stream.WriteValueType<uint32_t>(size);
            stream.WriteValueType<uint32_t>(Checksum(payload.data(), size));
            if (size != 0)
                std::memcpy(stream.GetWriteDataPointer(size, (i % 3 == 0) ? 16 : 4), payload.data(), size);
            if (i % 7 == 0)
                stream.WriteSubmitData();
        }
        stream.WriteValueType<uint32_t>(0xFFFFFFFFu);
        stream.WriteSubmitData();
    });

    int good = 0;
    for (int i = 0; i < kRecords; ++i)
    {
        uint32_t size = stream.ReadValueType<uint32_t>();
        uint32_t sum = stream.ReadValueType<uint32_t>();
        const uint8_t* data = size ? static_cast<const uint8_t*>(stream.GetReadDataPointer(size, (i % 3 == 0) ? 16 : 4)) : nullptr;
        if (size == 0 || Checksum(data, size) == sum)
            ++good;
        if (i % 5 == 0)
            stream.ReadReleaseData();
    }
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), 0xFFFFFFFFu);
    stream.ReadReleaseData();
    writer.join();
    EXPECT_EQ(good, kRecords);
}

// Two threads hand one value back and forth through two rings without
// spinning, so every read goes to sleep and every publish must see that
// the other side sleeps. A wake-up lost between "I sleep" and "I published"
// stalls the pair forever (seen as a device's submission thread asleep over
// a sync command); a watchdog counts such stalls and wakes the sleepers so
// that the test ends either way.
TEST(ThreadedStreamBuffer, APingPongWithoutSpinningNeverLosesAWakeUp)
{
    ThreadedStreamBuffer there(ThreadedStreamBuffer::kModeThreaded, 4096, kMemTest);
    ThreadedStreamBuffer back(ThreadedStreamBuffer::kModeThreaded, 4096, kMemTest);
    there.SetSpinCount(0);
    back.SetSpinCount(0);
    const auto budget = std::chrono::seconds(3);
    const uint32_t kStop = 0xFFFFFFFFu;

    std::atomic<uint32_t> progress{0};
    std::atomic<bool> finished{false};
    std::atomic<int> stalls{0};
    std::thread echo([&] {
        for (;;)
        {
            const uint32_t value = there.ReadValueType<uint32_t>();
            there.ReadReleaseData();
            back.WriteValueType<uint32_t>(value);
            back.WriteSubmitData();
            if (value == kStop)
                return;
        }
    });
    std::thread watchdog([&] {
        uint32_t seen = progress.load();
        while (!finished.load())
        {
            // Long enough that a loaded machine does not pass for a stall.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const uint32_t now = progress.load();
            if (now == seen && !finished.load())
            {
                ++stalls;
                there.SendWriteSignal();
                back.SendWriteSignal();
            }
            seen = now;
        }
    });

    const auto start = std::chrono::steady_clock::now();
    uint32_t mismatches = 0, trips = 0;
    while (std::chrono::steady_clock::now() - start < budget)
    {
        there.WriteValueType<uint32_t>(trips);
        there.WriteSubmitData();
        if (back.ReadValueType<uint32_t>() != trips)
            ++mismatches;
        back.ReadReleaseData();
        progress.store(++trips);
    }
    there.WriteValueType<uint32_t>(kStop);
    there.WriteSubmitData();
    EXPECT_EQ(back.ReadValueType<uint32_t>(), kStop);
    back.ReadReleaseData();
    finished.store(true);
    echo.join();
    watchdog.join();
    EXPECT_EQ(stalls.load(), 0) << "round trips that stalled until woken from outside, of " << trips;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(trips, 1000u);
}

TEST(ThreadedStreamBuffer, ItemsNeverStraddleTheRingEnd)
{
    // Items of at most half the ring (the largest single item it carries).
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64, kMemTest);
    uint8_t* first = static_cast<uint8_t*>(stream.GetWriteDataPointer(20));
    std::memset(first, 1, 20);
    uint8_t* middle = static_cast<uint8_t*>(stream.GetWriteDataPointer(20));
    EXPECT_EQ(middle, first + 20);
    stream.WriteSubmitData();
    const uint8_t* r1 = static_cast<const uint8_t*>(stream.GetReadDataPointer(20));
    EXPECT_EQ(r1, first);
    stream.GetReadDataPointer(20);
    stream.ReadReleaseData();
    // 40 + 32 passes 64: the item goes to offset 0 on both sides.
    uint8_t* second = static_cast<uint8_t*>(stream.GetWriteDataPointer(32));
    EXPECT_EQ(second, first) << "placed at the buffer start";
    std::memset(second, 2, 32);
    stream.WriteSubmitData();
    const uint8_t* r2 = static_cast<const uint8_t*>(stream.GetReadDataPointer(32));
    EXPECT_EQ(r2, second);
    EXPECT_EQ(r2[31], 2);
}

TEST(ThreadedStreamBuffer, AFullRingMakesTheWriterWaitUntilTheReaderReleases)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64, kMemTest);
    stream.SetSpinCount(10);
    g_WriterSleeps = 0;
    stream.SetWriterWaitCallback(CountWriterSleep);
    for (uint32_t i = 0; i < 16; ++i)
        stream.WriteValueType<uint32_t>(i);  // exactly one lap
    stream.WriteSubmitData();

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        stream.WriteValueType<uint32_t>(99);  // no room until the reader releases
        stream.WriteSubmitData();
        wrote = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(wrote.load());
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), 0u);
    stream.ReadReleaseData();
    writer.join();
    EXPECT_TRUE(wrote.load());
    EXPECT_GE(g_WriterSleeps.load(), 1);
    for (uint32_t i = 1; i < 16; ++i)
        EXPECT_EQ(stream.ReadValueType<uint32_t>(), i);
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), 99u);
}

TEST(ThreadedStreamBuffer, GrowableBufferGrowsByTheRule)
{
    ThreadedStreamBuffer empty(ThreadedStreamBuffer::kModeGrowable, 0, kMemTest);
    empty.WriteValueType<uint64_t>(7);
    EXPECT_EQ(empty.GetCurrentSize(), 8u);
    EXPECT_EQ(empty.GetBufferCapacity(), 4096u);
    empty.WriteSubmitData();
    EXPECT_EQ(empty.ReadValueType<uint64_t>(), 7u);

    ThreadedStreamBuffer sized(ThreadedStreamBuffer::kModeGrowable, 5000, kMemTest);
    sized.GetWriteDataPointer(5000);
    EXPECT_EQ(sized.GetBufferCapacity(), 5000u);
    sized.GetWriteDataPointer(2);
    EXPECT_EQ(sized.GetBufferCapacity(), 10000u);
    sized.WriteSubmitData();
    // After the grow the reader sees the same bytes through the new buffer.
    ThreadedStreamBuffer big(ThreadedStreamBuffer::kModeGrowable, 0, kMemTest);
    for (uint32_t i = 0; i < 5000; ++i)
        big.WriteValueType<uint32_t>(i);
    big.WriteSubmitData();
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(big.ReadValueType<uint32_t>(), i);
    big.ResetGrowable();
    big.WriteValueType<uint32_t>(42);
    big.WriteSubmitData();
    EXPECT_EQ(big.ReadValueType<uint32_t>(), 42u);
}

TEST(ThreadedStreamBuffer, StreamingChunksFollowTheAlignment)
{
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    ThreadedStreamBuffer grow(ThreadedStreamBuffer::kModeGrowable, 0, kMemTest);
    grow.WriteStreamingData(data.data(), 100, ThreadedStreamBuffer::kSignalIfWaiting, 16, 32);
    // size word at 0, then chunks of 32, 32, 32 and 4 (padded to 16) at 16,
    // 48, 80 and 112.
    EXPECT_EQ(grow.GetCurrentSize(), 128u);
    const uint8_t* bytes = static_cast<const uint8_t*>(grow.GetBuffer());
    EXPECT_EQ(std::memcmp(bytes + 16, data.data(), 32), 0);
    EXPECT_EQ(std::memcmp(bytes + 112, data.data() + 96, 4), 0);
    std::vector<uint8_t> back(100);
    grow.ReadStreamingData(back.data(), 100, ThreadedStreamBuffer::kSignalIfWaiting, 16, 32);
    EXPECT_EQ(back, data);

    // Between two threads through a ring smaller than the data.
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 1024, kMemTest);
    std::vector<uint8_t> large(100000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 31 + 5);
    std::thread writer([&] { ring.WriteStreamingData(large.data(), uint32_t(large.size()), ThreadedStreamBuffer::kSignalAlways, 4, 256); });
    std::vector<uint8_t> received(large.size());
    ring.ReadStreamingData(received.data(), uint32_t(received.size()), ThreadedStreamBuffer::kSignalAlways, 4, 256);
    writer.join();
    EXPECT_EQ(received, large);
}

namespace
{
    // Runs a test body on its own thread; a body still blocked after the
    // limit ends the run at once with a message instead of hanging the suite
    // (a ring that accepts an item it cannot carry waits forever).
    template<class Body>
    void RunWithin(std::chrono::seconds limit, Body body)
    {
        std::future<void> task = std::async(std::launch::async, body);
        if (task.wait_for(limit) != std::future_status::ready)
        {
            std::fprintf(stderr, "test body still blocked after %d s: the stream waits for an item it cannot carry\n", int(limit.count()));
            std::_Exit(1);
        }
        task.get();
    }
}

TEST(ThreadedStreamBuffer, AnItemLargerThanHalfTheRingIsRefusedOnBothSidesAndLeavesTheStreamIntact)
{
    RunWithin(std::chrono::seconds(20), [] {
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 64, kMemTest);
    stream.SetSpinCount(10);
    stream.WriteValueType<uint32_t>(7);
    // A half-full ring, so the refused item would also have needed a wrap.
    stream.GetWriteDataPointer(28);
    stream.WriteSubmitData();
    {
        ScopedLogCapture capture(true);
        EXPECT_EQ(stream.GetWriteDataPointer(256), nullptr);
        EXPECT_EQ(stream.GetWriteDataPointer(64), nullptr) << "a whole ring could wait for room forever";
        EXPECT_EQ(stream.GetWriteDataPointer(33), nullptr) << "one byte over half, rounded up, is too large";
        ASSERT_EQ(capture.GetLines().size(), 3u);
        EXPECT_NE(capture.GetLines()[0].find("Stream buffer item larger than the buffer"), std::string::npos);
    }
    // Nothing was reserved: the next item follows the earlier ones, and an
    // item of exactly half the ring is still served, across the wrap.
    stream.WriteValueType<uint32_t>(8);
    stream.WriteSubmitData();
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), 7u);
    stream.GetReadDataPointer(28);
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), 8u);
    stream.ReadReleaseData();
    uint8_t* half = static_cast<uint8_t*>(stream.GetWriteDataPointer(32));
    ASSERT_NE(half, nullptr);
    std::memset(half, 9, 32);
    stream.WriteSubmitData();
    const uint8_t* halfRead = static_cast<const uint8_t*>(stream.GetReadDataPointer(32));
    EXPECT_EQ(halfRead, half);
    stream.ReadReleaseData();

    // The reader asking for such an item gets null at once instead of
    // waiting for bytes that can never arrive.
    ScopedLogCapture capture(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.GetReadDataPointer(256), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(capture.GetLines().size(), 1u);
    });
}

TEST(ThreadedStreamBuffer, StreamingThroughARingSmallerThanTheChunkCutsChunksTheRingCanHold)
{
    // The default chunk size is far larger than this ring; each side cuts the
    // same smaller chunks, so the data still arrives whole and nothing is
    // written past the ring.
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 64, kMemTest);
    std::vector<uint8_t> large(5000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 13 + 1);
    ScopedLogCapture capture(true);
    std::thread writer([&] { ring.WriteStreamingData(large.data(), uint32_t(large.size()), ThreadedStreamBuffer::kSignalAlways, 16); });
    std::vector<uint8_t> received(large.size());
    ring.ReadStreamingData(received.data(), uint32_t(received.size()), ThreadedStreamBuffer::kSignalAlways, 16);
    writer.join();
    EXPECT_EQ(received, large);
    EXPECT_TRUE(capture.GetLines().empty());
}

TEST(ThreadedStreamBuffer, ReadOnlyViewNeverReadsOrWritesOutOfBounds)
{
    uint32_t words[3] = { 1, 2, 3 };
    ThreadedStreamBuffer view(words, sizeof(words));
    EXPECT_EQ(view.ReadValueType<uint32_t>(), 1u);
    EXPECT_EQ(view.ReadValueType<uint32_t>(), 2u);
    EXPECT_EQ(view.ReadValueType<uint32_t>(), 3u);
    ScopedLogCapture quiet(true);
    EXPECT_EQ(view.GetReadDataPointer(4), nullptr);
    EXPECT_EQ(view.ReadValueType<uint32_t>(), 0u);
    view.WriteValueType<uint64_t>(5);  // goes nowhere, reported
    EXPECT_EQ(words[0], 1u);
    EXPECT_FALSE(quiet.GetLines().empty());
}

namespace
{
    std::atomic<int> g_BlocksLive{0};
    void* AllocateBlock(uint32_t size) { ++g_BlocksLive; return ZELTO_MALLOC(kMemTest, size); }
    void ReleaseBlock(void* block, uint32_t) { --g_BlocksLive; ZELTO_FREE(kMemTest, block); }
}

TEST(ThreadedBlockAllocatingBuffer, WriterNeverWaitsAndReaderFollowsTheBlocks)
{
    {
        ThreadedBlockAllocatingBuffer stream;
        stream.CreateBlockAllocating(256, AllocateBlock, ReleaseBlock);
        const uint32_t kCount = 5000;
        for (uint32_t i = 0; i < kCount; ++i)
        {
            stream.WriteValueType<uint32_t>(i);
            if (i % 10 == 0)
                stream.WriteSubmitData();
        }
        stream.WriteSubmitData();
        EXPECT_GE(stream.GetBlockCount(), kCount * 4 / 256);

        std::atomic<uint32_t> bad{0};
        std::thread reader([&] {
            for (uint32_t i = 0; i < kCount; ++i)
                if (stream.ReadValueType<uint32_t>() != i)
                    ++bad;
        });
        reader.join();
        EXPECT_EQ(bad.load(), 0u);

        ScopedLogCapture quiet(true);
        stream.SetReadOnly(true);
        stream.WriteValueType<uint32_t>(1);
        EXPECT_TRUE(quiet.Contains("Not allowed to write to a readonly ThreadedBlockAllocatingBuffer"));
    }
    EXPECT_EQ(g_BlocksLive.load(), 0) << "every block is released";
}

TEST(MultiWriterSingleReaderAtomicCircularBuffer, RecordsFromManyWritersArriveWhole)
{
    MultiWriterSingleReaderAtomicCircularBuffer small(64);
    EXPECT_EQ(small.ReserveSpaceForData(60), nullptr) << "a 64-byte record cannot fit a 64-byte ring";
    AtomicCircularBufferHandle* h = small.ReserveSpaceForData(10);
    ASSERT_NE(h, nullptr);
    small.CopyDataAndMakeAvailableForRead(h, "0123456789", 0, 10);
    char tiny[4];
    {
        ScopedLogCapture quiet;
        uint32_t length = 0;
        EXPECT_FALSE(small.ReadNextPayload(tiny, sizeof(tiny), &length)) << "a destination too small gets nothing";
        EXPECT_EQ(length, 10u);
    }
    EXPECT_TRUE(small.IsEmpty());

    MultiWriterSingleReaderAtomicCircularBuffer ring(1024);
    const int kWriters = 4, kPerWriter = 2000;
    std::atomic<int> dropped{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
            {
                int32_t record[3] = { w, i, w * 100000 + i };
                AtomicCircularBufferHandle* handle;
                while ((handle = ring.ReserveSpaceForData(sizeof(record))) == nullptr)
                    std::this_thread::yield();
                ring.CopyDataAndMakeAvailableForRead(handle, record, 0, sizeof(record));
            }
        });
    std::vector<int> next(kWriters, 0);
    int received = 0, badRecords = 0;
    while (received < kWriters * kPerWriter)
    {
        int32_t record[3];
        if (!ring.ReadNextPayload(record, sizeof(record)))
        {
            std::this_thread::yield();
            continue;
        }
        ++received;
        if (record[0] < 0 || record[0] >= kWriters || record[2] != record[0] * 100000 + record[1] || record[1] != next[record[0]])
            ++badRecords;
        else
            ++next[record[0]];
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(badRecords, 0);
    EXPECT_EQ(dropped.load(), 0);
    EXPECT_TRUE(ring.IsEmpty());
}
} // namespace ThreadedStreamBufferTestsFile
