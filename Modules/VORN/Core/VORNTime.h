#pragma once
// The low-level transport's time stamps and random source.
//
// GetRand is an xorshift128 generator whose state lives from runtime start
// (randomised from the clock) to clean-up; before start or after clean-up
// it answers from a fixed state rather than failing.
//
// Threads: GetCurrentTimeStamp from any thread; GetRand from the library's
// threads, one at a time (the state has no lock, as the library's).
#include <cstdint>

namespace VORN
{
// Milliseconds since start-up (seconds times 1000, truncated).
uint32_t GetCurrentTimeStamp();
uint32_t GetRand();

struct RandState
{
    uint32_t x, y, z, w;
};
// The generator's state, null outside the runtime's life (tests).
RandState* GetRandState();
void InitVORNRand(void* = nullptr);
void CleanupVORNRand(void* = nullptr);
} // namespace VORN
