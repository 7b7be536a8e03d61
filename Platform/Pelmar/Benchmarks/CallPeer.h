#pragma once
// The direct-call peer of the script call benchmarks, in a shared library of
// its own.
//
// A script method's body lives in its assembly, a shared library, so a
// direct call to it from native code leaves the caller's module. The peer
// makes the same kind of call: an empty function the compiler cannot inline,
// reached from the benchmark through the dynamic linker's call table. On the
// machine these figures were taken on, such a call costs about 3.5 ns
// against about 1.9 ns for the same function inside the executable, so the
// benchmarks time both.
namespace pelmarbench
{
    // Does nothing with `self` but keep it.
    void EmptyFunctionInLibrary(void* self);
}
