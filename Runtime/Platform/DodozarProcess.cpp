#include "Runtime/Platform/Dodozar.h"
#include <atomic>
#include <cstdlib>

namespace
{
    // Shim and its user pointer change together: a shim must never be called
    // with another shim's data.
    struct AbortShim
    {
        Dodozar_AbortShimFunction function;
        void* userData;
    };

    // Constant-initialised, so an abort during static initialisation already
    // sees "no shim".
    constinit AbortShim g_AbortShim = { nullptr, nullptr };
    constinit std::atomic<int> g_AbortShimLock{0};

    AbortShim ReadShim()
    {
        while (g_AbortShimLock.exchange(1, std::memory_order_acquire) != 0) {}
        AbortShim shim = g_AbortShim;
        g_AbortShimLock.store(0, std::memory_order_release);
        return shim;
    }
}

extern "C" void Dodozar_Process_SetAbortShim(Dodozar_AbortShimFunction shim, void* userData)
{
    while (g_AbortShimLock.exchange(1, std::memory_order_acquire) != 0) {}
    g_AbortShim.function = shim;
    g_AbortShim.userData = shim != nullptr ? userData : nullptr;
    g_AbortShimLock.store(0, std::memory_order_release);
}

extern "C" void ShimmableAbort(Dodozar_ErrorCode code)
{
    const AbortShim shim = ReadShim();
    if (shim.function != nullptr && shim.function(code, shim.userData) != 0)
        return;
    Dodozar_Process_Abort();
}

extern "C" void Dodozar_Process_Abort(void)
{
    std::abort();
}
