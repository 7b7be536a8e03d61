#pragma once
// The main of the engine's benchmark executables: the memory manager is
// started first, as engine start-up does, so that everything measured
// allocates through the labelled allocators; it stays up to the process's
// end, as in the engine, for the static destructors that free into it.
//
// Every executable made with tavrin_benchmark links its definition
// (Runtime/Allocator/Benchmarks/EngineBenchmarkMain.cpp) and a main that
// calls it without hooks (EngineBenchmarkMainEntry.cpp); one that needs its own
// set-up (files to write, benchmarks registered at run time) is made with
// OWN_MAIN and calls RunEngineBenchmarks from its main with its hooks.
// Main thread only.

struct EngineBenchmarkHooks
{
    // After the memory manager has started and the options are parsed,
    // before the first benchmark; null: nothing.
    void (*setUp)() = nullptr;
    // After the last benchmark, before the memory manager stops.
    void (*tearDown)() = nullptr;
};

int RunEngineBenchmarks(int argc, char** argv, const EngineBenchmarkHooks& hooks = EngineBenchmarkHooks());
