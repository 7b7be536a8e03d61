// Opening and closing a temporary-memory scope with one small allocation,
// against the unpooled alternative (a fresh 16 KB block from malloc per
// scope); and the path prefix test against strncasecmp with a separator
// check.
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <strings.h>

namespace
{
void ManagedTempMemScopeOpenClose(benchmark::State& state)
{
    for (auto _ : state)
    {
        ManagedTempMemScope scope(true);
        void* memory = scope.GetAllocator().Allocate(256, 16);
        benchmark::DoNotOptimize(memory);
    }
}
BENCHMARK(ManagedTempMemScopeOpenClose);

void MallocBlockPerScope(benchmark::State& state)
{
    for (auto _ : state)
    {
        void* block = std::malloc(TrackOverflowStackAllocator::kStackSize);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(MallocBlockPerScope);

const char kPath[] = "assets/resources/characters/makeup/lipstick/glossy_red.asset";
const char kPrefix[] = "Assets/Resources/Characters/Makeup";

void StartsWithPathUnderPrefix(benchmark::State& state)
{
    // As the in-memory file system calls it: with engine strings, whose
    // lengths are known.
    const core::string path(kPath);
    const core::string prefix(kPrefix);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(path);
        benchmark::DoNotOptimize(StartsWithPath(path, prefix));
    }
}
BENCHMARK(StartsWithPathUnderPrefix);

void StrncasecmpUnderPrefix(benchmark::State& state)
{
    const size_t length = sizeof(kPrefix) - 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(kPath);
        const bool under = strncasecmp(kPath, kPrefix, length) == 0 && (kPath[length] == '/' || kPath[length] == '\0');
        benchmark::DoNotOptimize(under);
    }
}
BENCHMARK(StrncasecmpUnderPrefix);
} // namespace
