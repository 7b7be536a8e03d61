/*
 * Measures ThreadedStreamBuffer in two ways: bulk transfer between two threads, set against a
 * locked queue carrying the same load, and the latency of one word sent and echoed. The throughput
 * pair builds its channel and reader thread inside the timed loop, so that setup counts in both
 * results. The round trip keeps one worker and two streams alive across all iterations and ends
 * the worker with a stop value.
 */
#include "Runtime/Streams/ThreadedStreamBuffer.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Bulk throughput: 64-byte records between two threads through a 1 MiB ring,
// against a mutex-and-condition-variable queue of the same records.
static void BM_StreamBufferThroughput(benchmark::State& state)
{
    const int kRecords = 200000;
    for (auto _ : state)
    {
        ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeThreaded, 1 << 20, kMemTest);
        std::thread reader([&] {
            uint64_t sum = 0;
            for (int i = 0; i < kRecords; ++i)
            {
                const uint64_t* r = static_cast<const uint64_t*>(stream.GetReadDataPointer(64));
                sum += r[0];
                // Released once per 64 records, 4096 bytes at a time, matching the writer's
                // submits. The record is read before the release, which hands its space back to
                // the writer.
                if ((i & 63) == 63)
                    stream.ReadReleaseData();
            }
            stream.ReadReleaseData();
            benchmark::DoNotOptimize(sum);
        });
        for (int i = 0; i < kRecords; ++i)
        {
            uint64_t* w = static_cast<uint64_t*>(stream.GetWriteDataPointer(64));
            w[0] = uint64_t(i);
            if ((i & 63) == 63)
                stream.WriteSubmitData();
        }
        stream.WriteSubmitData();
        reader.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * 64);
}
// Real time, because the work is spread over two threads and the main thread's CPU time would miss
// the reader's share.
BENCHMARK(BM_StreamBufferThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MutexQueueThroughput(benchmark::State& state)
{
    const int kRecords = 200000;
    struct Record { uint64_t words[8]; };
    for (auto _ : state)
    {
        std::mutex m;
        std::condition_variable cv;
        std::deque<Record> queue;
        std::thread reader([&] {
            uint64_t sum = 0;
            for (int i = 0; i < kRecords; ++i)
            {
                std::unique_lock<std::mutex> lock(m);
                // The predicate is tested under the lock before sleeping, so a notify sent before
                // the reader waits is not lost.
                cv.wait(lock, [&] { return !queue.empty(); });
                sum += queue.front().words[0];
                queue.pop_front();
            }
            benchmark::DoNotOptimize(sum);
        });
        for (int i = 0; i < kRecords; ++i)
        {
            Record r{};
            r.words[0] = uint64_t(i);
            {
                std::lock_guard<std::mutex> lock(m);
                queue.push_back(r);
            }
            cv.notify_one();
        }
        reader.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * 64);
}
BENCHMARK(BM_MutexQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trip of a small command: the main thread sends one word, the other
// thread answers through a second stream.
static void BM_StreamBufferRoundTrip(benchmark::State& state)
{
    ThreadedStreamBuffer toWorker(ThreadedStreamBuffer::kModeThreaded, 4096, kMemTest);
    ThreadedStreamBuffer toMain(ThreadedStreamBuffer::kModeThreaded, 4096, kMemTest);
    std::thread worker([&] {
        for (;;)
        {
            uint32_t v = toWorker.ReadValueType<uint32_t>();
            toWorker.ReadReleaseData();
            toMain.WriteValueType<uint32_t>(v);
            toMain.WriteSubmitData();
            // Tested after the echo, so the stop value is answered too and the main thread's last
            // read returns.
            if (v == 0xFFFFFFFFu)
                break;
        }
    });
    uint32_t i = 0;
    for (auto _ : state)
    {
        // The mask keeps values within 0 to 65535 (65536 becomes 0), so no measured word can equal
        // the stop value 0xFFFFFFFF.
        toWorker.WriteValueType<uint32_t>(i++ & 0xFFFF);
        toWorker.WriteSubmitData();
        benchmark::DoNotOptimize(toMain.ReadValueType<uint32_t>());
        toMain.ReadReleaseData();
    }
    // Without this word the worker would stay blocked in its read and the join would never return.
    toWorker.WriteValueType<uint32_t>(0xFFFFFFFFu);
    toWorker.WriteSubmitData();
    toMain.ReadValueType<uint32_t>();
    worker.join();
}
BENCHMARK(BM_StreamBufferRoundTrip)->UseRealTime();
