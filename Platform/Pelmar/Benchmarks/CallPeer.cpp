/*
 * Supplies two callees for the benchmarks to time calls against: one does nothing, and the other
 * passes its arguments on to a method's invoker.
 */
#include "Platform/Pelmar/Benchmarks/CallPeer.h"
#include "Platform/Pelmar/Metadata.h"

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

#if defined(__clang__)
    __attribute__((noinline))
#else
    __attribute__((noipa))
#endif
    PelmarObject* ForwardToBody(PelmarMethod* method, void* self, void** params, PelmarObject** exc)
    {
        *exc = nullptr;
        // Stays null, and is returned so, if the invoker stores no result.
        PelmarObject* result = nullptr;
        method->invoker(method, self, params, &result);
        return result;
    }
}
