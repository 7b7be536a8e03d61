// Sequential reads of a 64 MB file through the cached reader over the file
// cacher (with and without prefetch) against read(2) into one buffer, and
// small fields on the reader's inline path and as streamed-transfer values
// against plain memcpy.
#include "cmake/EngineBenchmarkMain.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Serialize/CachedReader.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    // A multiple of both the 1 MB write chunk and the 4096-byte read piece, so the loops over it
    // end exactly at the file's end: 64 writes, 16384 reads.
    const size_t kFileSize = 64u << 20;
    const uint64_t kBlockSize = 1u << 20;
    // Set by MakeFile before the benchmarks run; the file benchmarks open this path and the
    // tear-down hook unlinks it.
    std::string g_Path;

    void MakeFile()
    {
        // A writable array, because mkstemp replaces the X characters in place; the finished name
        // is copied to g_Path at the end.
        char pattern[] = "/tmp/tavrin-bench-XXXXXX";
        int fd = ::mkstemp(pattern);
        std::vector<char> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 31);
        // A short write counts as a failure too and aborts, so no benchmark runs on a truncated
        // file.
        for (size_t written = 0; written < kFileSize; written += chunk.size())
            if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
                std::abort();
        ::close(fd);
        g_Path = pattern;
    }

    void SequentialThroughCachedReader(benchmark::State& state, bool prefetch)
    {
        std::vector<char> piece(4096);
        for (auto _ : state)
        {
            // Built anew in each iteration, so its set-up and tear-down are timed and no block it
            // holds carries over to the next pass. The kernel's page cache is not dropped between
            // passes.
            FileCacherRead cacher(kMemFile, core::string(g_Path.c_str()), kBlockSize, prefetch);
            CachedReader reader;
            reader.InitRead(cacher, 0, kFileSize);
            for (size_t at = 0; at < kFileSize; at += piece.size())
                reader.Read(piece.data(), piece.size());
            benchmark::DoNotOptimize(piece.data());
            // The reader is ended while the cacher it reads from is still alive.
            reader.End();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    }

    void BM_CachedReaderSequential(benchmark::State& state) { SequentialThroughCachedReader(state, false); }
    void BM_CachedReaderSequentialPrefetch(benchmark::State& state) { SequentialThroughCachedReader(state, true); }

    void BM_ReadSyscallIntoOneBuffer(benchmark::State& state)
    {
        // Allocated and zero-filled outside the timed loop, so the first touch of its pages is not
        // measured.
        std::vector<char> buffer(kFileSize);
        for (auto _ : state)
        {
            int fd = ::open(g_Path.c_str(), O_RDONLY);
            size_t total = 0;
            while (total < kFileSize)
            {
                // read may return fewer bytes than asked, so each call continues at total and asks
                // only for the rest.
                ssize_t n = ::read(fd, buffer.data() + total, kFileSize - total);
                if (n <= 0)
                    break;
                total += size_t(n);
            }
            ::close(fd);
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    }

    // Gives 1048576 / 4 = 262144 four-byte fields per pass in each of the three small-field
    // benchmarks, so their item rates compare directly.
    const size_t kFieldBytes = 1 << 20;

    void BM_CachedReaderSmallFields(benchmark::State& state)
    {
        std::vector<uint8_t> data(kFieldBytes, 7);
        MemoryCacheReader memory(data.data(), data.size(), 64 * 1024);
        for (auto _ : state)
        {
            CachedReader reader;
            reader.InitRead(memory, 0, data.size());
            uint32_t sum = 0;
            for (size_t i = 0; i < kFieldBytes / 4; ++i)
            {
                uint32_t value;
                reader.Read(&value, sizeof(value));
                // Using every value keeps the reads from being optimized away. Each field is
                // 0x07070707, so the sum soon exceeds 32 bits; unsigned arithmetic wraps, which is
                // well defined.
                sum += value;
            }
            benchmark::DoNotOptimize(sum);
            reader.End();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFieldBytes / 4));
    }

    // The same fields as basic values of the streamed transfer.
    void BM_StreamedBinaryReadSmallFields(benchmark::State& state)
    {
        std::vector<uint8_t> data(kFieldBytes, 7);
        for (auto _ : state)
        {
            // A new reader for each pass starts again at the first byte; its construction is
            // timed, but spread over 262144 fields.
            StreamedBinaryRead reader(data.data(), data.size());
            uint32_t sum = 0;
            for (size_t i = 0; i < kFieldBytes / 4; ++i)
            {
                uint32_t value;
                reader.TransferBasicData(value);
                sum += value;
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFieldBytes / 4));
    }

    void BM_MemcpySmallFields(benchmark::State& state)
    {
        std::vector<uint8_t> data(kFieldBytes, 7);
        for (auto _ : state)
        {
            const uint8_t* at = data.data();
            uint32_t sum = 0;
            for (size_t i = 0; i < kFieldBytes / 4; ++i)
            {
                uint32_t value;
                std::memcpy(&value, at, sizeof(value));
                // Makes the compiler treat the pointer as used and possibly changed at every
                // field, so it cannot merge the copies into wide vector loads. The baseline thus
                // stays one load per field, like the readers it is compared with.
                benchmark::DoNotOptimize(at);
                at += 4;
                sum += value;
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFieldBytes / 4));
    }
}

// One iteration covers the whole 64 MB file, hence milliseconds; the small-field benchmarks keep
// the library's default unit.
BENCHMARK(BM_CachedReaderSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedReaderSequentialPrefetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSyscallIntoOneBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedReaderSmallFields);
BENCHMARK(BM_StreamedBinaryReadSmallFields);
BENCHMARK(BM_MemcpySmallFields);

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    // The file must exist before any benchmark opens it, and the file system is started before the
    // async read manager. The tear-down runs in reverse order and deletes the file last.
    hooks.setUp = [] {
        MakeFile();
        FileSystem::Start();
        InitializeAsyncReadManager();
    };
    hooks.tearDown = [] {
        CleanupAsyncReadManager();
        FileSystem::Shutdown();
        ::unlink(g_Path.c_str());
    };
    return RunEngineBenchmarks(argc, argv, hooks);
}
