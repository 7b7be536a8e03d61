/*
 * Counts script allocations by standing in front of the runtime's entry points. Each extern "C"
 * definition calls Count, then forwards its arguments unchanged to the function Next found under
 * the same name. The counter and the remaining trace budget are atomics shared by all of them.
 */
#include "Tools/TryOn/ScriptAllocationCount.h"

#include "Platform/Pelmar/Pelmar.h"

#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

namespace
{
std::atomic<uint64_t> g_Allocations{0};
std::atomic<int> g_TraceLeft{0};

template<class Function>
Function* Next(const char* name)
{
    // RTLD_NEXT starts the search after the object containing this code; an ordinary lookup could
    // find the definition here and recurse forever.
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

void Count()
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    // The plain load keeps untraced calls cheap. The value returned by fetch_sub decides the
    // winner: with 1 left and two threads past the load, one gets 1 and prints, the other gets 0
    // and does not.
    if (g_TraceLeft.load(std::memory_order_relaxed) > 0 && g_TraceLeft.fetch_sub(1) > 0)
    {
        void* frames[24];
        const int depth = backtrace(frames, 24);
        static const char kHeader[] = "script allocation at:\n";
        if (write(STDERR_FILENO, kHeader, sizeof(kHeader) - 1) < 0)
            return;
        // Writes straight to the descriptor without allocating memory for the symbol strings.
        backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    }
}
} // namespace

namespace tryon
{
uint64_t ScriptAllocations()
{
    return g_Allocations.load(std::memory_order_relaxed);
}
void TraceScriptAllocations(int limit)
{
    g_TraceLeft.store(limit);
}
} // namespace tryon

// ---- the runtime's allocating entry points: counted, then passed on ----

extern "C" PelmarObject* pelmar_object_new(PelmarClass* klass)
{
    using F = PelmarObject*(PelmarClass*);
    // The static is initialised once, even with several threads arriving together, so later calls
    // skip the lookup.
    static F* next = Next<F>("pelmar_object_new");
    Count();
    return next(klass);
}

extern "C" PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length)
{
    using F = PelmarArray*(PelmarClass*, uintptr_t);
    static F* next = Next<F>("pelmar_array_new");
    Count();
    return next(elementClass, length);
}

extern "C" PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value)
{
    using F = PelmarObject*(PelmarClass*, const void*);
    static F* next = Next<F>("pelmar_value_box");
    Count();
    return next(klass, value);
}

extern "C" PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount)
{
    using F = PelmarString*(const char*, uint32_t);
    static F* next = Next<F>("pelmar_string_new_len");
    Count();
    return next(utf8, byteCount);
}

extern "C" PelmarString* pelmar_string_new_wrapper(const char* utf8)
{
    using F = PelmarString*(const char*);
    static F* next = Next<F>("pelmar_string_new_wrapper");
    Count();
    return next(utf8);
}

extern "C" PelmarString* pelmar_string_new_utf16(const uint16_t* chars, int32_t length)
{
    using F = PelmarString*(const uint16_t*, int32_t);
    static F* next = Next<F>("pelmar_string_new_utf16");
    Count();
    return next(chars, length);
}
