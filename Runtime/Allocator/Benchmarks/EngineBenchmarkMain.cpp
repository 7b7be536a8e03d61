#include "cmake/EngineBenchmarkMain.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>

int RunEngineBenchmarks(int argc, char** argv, const EngineBenchmarkHooks& hooks)
{
    MemoryManager::StaticInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (hooks.setUp)
        hooks.setUp();
    benchmark::RunSpecifiedBenchmarks();
    if (hooks.tearDown)
        hooks.tearDown();
    benchmark::Shutdown();
    // The manager stays up: objects that static destructors free at exit
    // (caches, registries) were allocated from its allocators.
    return 0;
}
