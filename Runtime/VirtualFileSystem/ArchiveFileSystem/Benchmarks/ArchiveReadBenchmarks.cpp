// Sequential and random reads of a 64 MB archive through the storage reader
// (LZ4 blocks, LZMA blocks decoded whole, LZMA blocks decoded window by
// window), with one and two threads, against positioned reads of the same
// bytes from a plain file. Reports MB/s and the block cache's hit rate for
// partial reads.
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr size_t kStreamSize = 64u << 20;
    // Half of a 128 KiB block, so one sequential piece can never cover a whole block.
    constexpr uint64_t kSequentialPiece = 64 * 1024;
    constexpr uint64_t kRandomPiece = 4 * 1024;

    // The values serve as benchmark arguments and as indexes into `Fixture::paths`, so the count
    // must stay last. They are not the writer's compression codes: LZ4 is kind 1 here but
    // compression 2 in the layouts below.
    enum Kind { kPlainFile, kLz4, kLzma, kLzmaStreamed, kKindCount };

    std::vector<uint8_t> MakeStream()
    {
        // Text-like data with some noise: LZ4 about 2:1, LZMA more.
        std::mt19937 rng(5);
        std::vector<uint8_t> bytes(kStreamSize);
        static const char kWords[] = "vertex normal tangent uv0 uv1 colour bone weight index ";
        // The text has 55 characters and 7 shares no factor with 55, so the step visits every
        // character before repeating; `i / 97` shifts the pattern by one every 97 bytes. Index 8
        // picks character 56 % 55 = 1, index 97 picks 680 % 55 = 20. About one byte in 16 is
        // random instead.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (rng() % 16 == 0) ? uint8_t(rng()) : uint8_t(kWords[(i * 7 + i / 97) % (sizeof(kWords) - 1)]);
        return bytes;
    }

    struct Fixture
    {
        std::string paths[kKindCount];
        Fixture()
        {
            FileSystem::Start();
            const std::vector<uint8_t> stream = MakeStream();
            char folder[] = "/tmp/tavrin-archive-bench-XXXXXX";
            if (mkdtemp(folder) == nullptr)
                std::abort();
            paths[kPlainFile] = std::string(folder) + "/plain.bin";
            FILE* f = std::fopen(paths[kPlainFile].c_str(), "wb");
            std::fwrite(stream.data(), 1, stream.size(), f);
            std::fclose(f);
            const std::vector<ArchiveWriter::File> files = { { "stream", stream, 0 } };
            // All three archives hold the same 64 MiB stream, so only the layout differs: 512
            // blocks of 128 KiB, or 16 streamed blocks of 4 MiB, each spanning 64 of the reader's
            // 64 KiB windows.
            const struct { Kind kind; uint32_t compression; bool streamed; uint32_t blockSize; } layouts[] = {
                { kLz4, 2, false, 128 * 1024 },
                { kLzma, 1, false, 128 * 1024 },
                { kLzmaStreamed, 1, true, 4u << 20 },
            };
            for (const auto& layout : layouts)
            {
                ArchiveWriter::Options options;
                options.blockCompression = layout.compression;
                options.streamed = layout.streamed;
                options.blockSize = layout.blockSize;
                std::vector<uint8_t> bytes;
                std::string error;
                if (!ArchiveWriter::Write(files, options, bytes, error))
                    std::abort();
                paths[layout.kind] = std::string(folder) + "/archive" + std::to_string(layout.kind);
                f = std::fopen(paths[layout.kind].c_str(), "wb");
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
        }
        ~Fixture()
        {
            for (const std::string& path : paths)
                std::remove(path.c_str());
        }
    };

    Fixture& GetFixture()
    {
        // Built on the first call and kept until the process exits, so the costly compression runs
        // once for all benchmarks.
        static Fixture fixture;
        return fixture;
    }

    // One reader (or plain file) shared by the benchmark's threads.
    ArchiveStorageReader* g_Reader = nullptr;
    int g_Fd = -1;

    void Setup(Kind kind)
    {
        // The first call writes the files here, ahead of the timed loop, so that work is not
        // measured.
        Fixture& fixture = GetFixture();
        if (kind == kPlainFile)
        {
            g_Fd = open(fixture.paths[kind].c_str(), O_RDONLY);
            return;
        }
        // The label given to the constructor must match the one in `ZELTO_NEW`, because the last
        // `Release` destroys the reader under it.
        g_Reader = ZELTO_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        if (g_Reader->Initialize(fixture.paths[kind].c_str(), 0) != 0)
            std::abort();
    }

    void Teardown()
    {
        if (g_Fd >= 0)
            close(g_Fd);
        // `ReadAt` picks its source by this descriptor, so a stale value would send the next
        // archive run to the plain file's path.
        g_Fd = -1;
        if (g_Reader != nullptr)
        {
            // Pairs with the one use that `Initialize` leaves behind; it has to come before
            // `Release`, which may destroy the reader.
            g_Reader->MakeStorageUnused();
            g_Reader->Release();
        }
        g_Reader = nullptr;
    }

    bool ReadAt(uint64_t position, uint64_t size, uint8_t* buffer)
    {
        // `pread` takes its own position, so threads can share the descriptor without moving a
        // common file offset.
        if (g_Fd >= 0)
            return pread(g_Fd, buffer, size, off_t(position)) == ssize_t(size);
        uint64_t got = 0;
        // `Read` succeeds with fewer bytes when it runs past the end of the stream, so the count
        // is compared as well.
        return g_Reader->Read(position, size, buffer, &got) && got == size;
    }

    void Report(benchmark::State& state, uint64_t bytes, uint64_t hits0, uint64_t misses0)
    {
        state.SetBytesProcessed(int64_t(bytes));
        // The reader's counters already cover all threads, and the library sums user counters over
        // threads, so only thread 0 sets the rate; two threads each reporting 0.9 would show 1.8.
        if (g_Reader != nullptr && state.thread_index() == 0)
        {
            const double hits = double(g_Reader->GetCacheHits() - hits0);
            const double misses = double(g_Reader->GetCacheMisses() - misses0);
            state.counters["cacheHitRate"] = hits + misses > 0 ? hits / (hits + misses) : 0.0;
        }
    }

    // Each thread reads its share of the stream front to back.
    void BM_Sequential(benchmark::State& state)
    {
        const Kind kind = Kind(state.range(0));
        // The benchmark loop holds every thread at its start until all have arrived and releases
        // them together at its end, so setup before it and teardown after it enclose all reads.
        if (state.thread_index() == 0)
            Setup(kind);
        std::vector<uint8_t> buffer(kSequentialPiece);
        // Two threads get 32 MiB each, the second starting at 33554432. With the 40000-byte offset
        // a share holds 511 whole pieces; the remainder is not read.
        const uint64_t share = kStreamSize / uint64_t(state.threads());
        const uint64_t from = share * uint64_t(state.thread_index());
        uint64_t bytes = 0;
        const uint64_t hits0 = g_Reader ? g_Reader->GetCacheHits() : 0, misses0 = g_Reader ? g_Reader->GetCacheMisses() : 0;
        for (auto _ : state)
        {
            // Offset by a third of a block, so pieces straddle block edges.
            for (uint64_t at = from + 40000; at + kSequentialPiece <= from + share; at += kSequentialPiece)
            {
                // With 128 KiB blocks, the first piece covers 40000 to 105536 and stays in one
                // block, while the second runs to 171072 and crosses the edge at 131072.
                if (!ReadAt(at, kSequentialPiece, buffer.data()))
                    state.SkipWithError("read failed");
                bytes += kSequentialPiece;
            }
        }
        Report(state, bytes, hits0, misses0);
        if (state.thread_index() == 0)
            Teardown();
    }

    void BM_Random(benchmark::State& state)
    {
        const Kind kind = Kind(state.range(0));
        if (state.thread_index() == 0)
            Setup(kind);
        std::vector<uint8_t> buffer(kRandomPiece);
        // Seeds 17, 18 and so on give each thread its own sequence of positions, repeated
        // identically for every kind.
        std::mt19937_64 rng(uint64_t(17 + state.thread_index()));
        uint64_t bytes = 0;
        const uint64_t hits0 = g_Reader ? g_Reader->GetCacheHits() : 0, misses0 = g_Reader ? g_Reader->GetCacheMisses() : 0;
        for (auto _ : state)
        {
            // One iteration is 64 reads, or 256 KiB per thread.
            for (int i = 0; i < 64; ++i)
            {
                // The largest position is the stream size minus 4097, so a full 4 KiB piece always
                // fits.
                const uint64_t at = rng() % (kStreamSize - kRandomPiece);
                if (!ReadAt(at, kRandomPiece, buffer.data()))
                    state.SkipWithError("read failed");
                bytes += kRandomPiece;
            }
        }
        Report(state, bytes, hits0, misses0);
        if (state.thread_index() == 0)
            Teardown();
    }

    void Kinds(benchmark::internal::Benchmark* b)
    {
        b->ArgName("kind");  // 0 plain file, 1 LZ4, 2 LZMA, 3 LZMA streamed
        for (int kind = 0; kind < kKindCount; ++kind)
            b->Arg(kind);
        // Wall-clock time is the basis for the rate, so time spent waiting on storage or on a lock
        // counts.
        b->Threads(1)->Threads(2)->UseRealTime();
    }
}

BENCHMARK(BM_Sequential)->Apply(Kinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random)->Apply(Kinds)->Unit(benchmark::kMillisecond);
