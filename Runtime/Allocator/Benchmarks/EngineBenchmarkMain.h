#pragma once
// Kept for benchmark sources written against the per-file engine main: every
// executable made with tavrin_benchmark now links the one engine benchmark
// main (cmake/EngineBenchmarkMain.h), so the macro stands for nothing.
#include "Runtime/Allocator/MemoryManager.h"
#include "cmake/EngineBenchmarkMain.h"
#include <benchmark/benchmark.h>

#define TAVRIN_BENCHMARK_MAIN()
