#pragma once
// The main of the engine's benchmark executables: the memory manager is
// started first, as engine start-up does, so that everything measured
// allocates through the labelled allocators.
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>

inline int RunEngineBenchmarks(int argc, char** argv)
{
    MemoryManager::StaticInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MemoryManager::StaticDestroy();
    return 0;
}

#define TAVRIN_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return RunEngineBenchmarks(argc, argv); }
