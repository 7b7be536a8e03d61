#pragma once
// The direct-call peer of the script call benchmarks, in a shared library of
// its own.
//
// A script method's body lives in its assembly, a shared library, so a
// direct call to it from native code leaves the caller's module. The peer
// makes the same kind of call: an empty function the compiler cannot inline
// in another module, reached the way callers reach pelmar_runtime_invoke:
// through the global offset table, without the dynamic linker's call table
// (see PELMAR_HOT_ENTRY). Such a call costs more than the same call inside
// the executable, so the benchmarks time both.
#include "Platform/Pelmar/Pelmar.h"

namespace pelmarbench
{
    // Does nothing with `self` but keep it.
    PELMAR_HOT_ENTRY void EmptyFunctionInLibrary(void* self);

    // The least any entry into a runtime does to run a script method: called
    // in another module, it clears the exception slot and calls the method's
    // body through the method's pointer with a result slot, as
    // pelmar_runtime_invoke does, and keeps no other state. Timed against
    // the direct calls, it shows how much of the script call's cost is the
    // two calls alone.
    PELMAR_HOT_ENTRY PelmarObject* ForwardToBody(PelmarMethod* method, void* self, void** params, PelmarObject** exc);
}
