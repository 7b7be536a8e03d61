#include "Platform/Pelmar/Benchmarks/CallPeer.h"

#include <benchmark/benchmark.h>

namespace pelmarbench
{
    // Made as written: no interprocedural shortcuts where the compiler has
    // the attribute.
#if defined(__clang__)
    __attribute__((noinline))
#else
    __attribute__((noipa))
#endif
    void EmptyFunctionInLibrary(void* self)
    {
        benchmark::DoNotOptimize(self);
    }
}
