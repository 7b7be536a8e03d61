#include "Runtime/Math/Random/Rand.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Identifiers/DateTime.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Identifiers/SystemEntropy.h"
#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Platform/Dodozar.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

Rand* gScriptingRand = nullptr;

namespace
{
    // The build's version and revision, 23 characters.
    constexpr char kBuildVersionAndRevision[] = "0.1.0f1_tavrin_00000001";
    static_assert(sizeof(kBuildVersionAndRevision) - 1 == 23, "version string is 23 characters");

    std::atomic<int32_t> s_RandomizeCounter{0};

    uint64_t SpookyPack64(const void* data, size_t length)
    {
        Hash128 h;
        uint64_t h1 = 0, h2 = 0;
        SpookyHash::Hash128(data, length, &h1, &h2);
        h.hashData.u64[0] = h1;
        h.hashData.u64[1] = h2;
        return h.PackToUInt64();
    }
}

void Rand::RandomizeState(EntropySource* source)
{
    if (source == nullptr)
        source = GetSystemEntropy;
    uint32_t state[4];
    if (source(state, sizeof(state)))
    {
        std::memcpy(&x, state, sizeof(state));
        return;
    }

    // No entropy: mix what differs between moments (time, ticks), builds,
    // generators in one process (the counter), processes and devices.
    const char* device = systeminfo::GetDeviceUniqueIdentifier();
    const uint64_t record[6] = {
        uint64_t(GetCurrentTimeAsDateTime().ticks),
        Dodozar_Timer_GetHighPrecisionTimerTicks(),
        SpookyPack64(kBuildVersionAndRevision, sizeof(kBuildVersionAndRevision) - 1),
        uint64_t(int64_t(s_RandomizeCounter.fetch_add(1) + 1)),
        uint64_t(getpid()),
        SpookyPack64(device, std::strlen(device)),
    };
    uint64_t halves[2] = {0, 0};
    SpookyHash::Hash128(record, sizeof(record), &halves[0], &halves[1]);
    std::memcpy(&x, halves, sizeof(halves));
}

void InitScriptingRand(void*)
{
    Rand* r = static_cast<Rand*>(ZELTO_MALLOC_ALIGNED(kMemUtility, sizeof(Rand), 4));
    new (r) Rand();
    r->RandomizeState();
    gScriptingRand = r;
}

void CleanupScriptingRand(void*)
{
    if (gScriptingRand == nullptr)
        return;
    gScriptingRand->~Rand();
    ZELTO_FREE(kMemUtility, gScriptingRand);
    gScriptingRand = nullptr;
}

static RegisterRuntimeInitializeAndCleanup s_ScriptingRandRegistrar(InitScriptingRand, CleanupScriptingRand, 0);
