#include "Modules/VORN/Core/VORNTime.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <chrono>

namespace VORN
{
namespace
{
    RandState* s_Rand = nullptr;
    RandState s_Fallback = {0, 1, 1812433254u, 1900727103u};

    // Early, so that every later initialiser of the library may draw.
    RegisterRuntimeInitializeAndCleanup s_RandRegistrar(&InitVORNRand, &CleanupVORNRand, -5000);
} // namespace

uint32_t GetCurrentTimeStamp()
{
    return uint32_t(GetTimeSinceStartup() * 1000.0);
}

uint32_t GetRand()
{
    RandState& s = s_Rand != nullptr ? *s_Rand : s_Fallback;
    const uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

RandState* GetRandState()
{
    return s_Rand;
}

void InitVORNRand(void*)
{
    if (s_Rand != nullptr)
        return;
    s_Rand = ZELTO_NEW(RandState, kMemVorn)();
    const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    // Seeded the way the engine seeds its generator from one word; an
    // all-zero state would stay zero.
    uint32_t seed = uint32_t(now ^ (now >> 32)) | 1u;
    uint32_t* words = &s_Rand->x;
    for (int i = 0; i < 4; ++i)
    {
        words[i] = seed;
        seed = 1812433253u * (seed ^ (seed >> 30)) + uint32_t(i + 1);
    }
}

void CleanupVORNRand(void*)
{
    if (s_Rand != nullptr)
        ZELTO_DELETE(s_Rand, kMemVorn);
}
} // namespace VORN
