/*
 * Times two ways of building the same kind of log line, core::Format and std::snprintf, from equal
 * inputs. Both loops end by handing a core::string to DoNotOptimize, so each side pays for
 * creating its string and the work is not optimized away.
 */
#include "Runtime/Strings/Format.h"
#include "Runtime/Strings/StringUtilities.h"

#include <benchmark/benchmark.h>
#include <cstdio>

// A typical log line through the brace formatter and through snprintf.
static void BM_CoreFormatLogLine(benchmark::State& state)
{
    core::string name("ALLOC_TEMP_JOB_1_FRAME");
    int frame = 1234;
    unsigned int bytes = 65536u;
    for (auto _ : state)
    {
        // The x spec writes whole bytes, so 65536 becomes 010000 here, while %x below gives 10000.
        core::string s = core::Format("Allocator {0} at frame {1}: {2:x} bytes ({3,8})", name, frame, bytes, bytes);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_CoreFormatLogLine);

static void BM_SnprintfLogLine(benchmark::State& state)
{
    const char* name = "ALLOC_TEMP_JOB_1_FRAME";
    int frame = 1234;
    unsigned int bytes = 65536u;
    for (auto _ : state)
    {
        char buffer[256];
        int n = std::snprintf(buffer, sizeof(buffer), "Allocator %s at frame %d: %x bytes (%8u)", name, frame, bytes, bytes);
        core::string s(buffer, size_t(n), kMemTempAlloc);
        benchmark::DoNotOptimize(s.c_str());
    }
}
BENCHMARK(BM_SnprintfLogLine);
