#pragma once
// How many graphics devices were destroyed in this process so far. What
// is remembered of a device by address (a declaration it handed out, say)
// is remembered with this count and void once it moves on: a device at
// the same address later is another device.
//
// Threads: any; the count is raised (release) by GfxDevice's destructor
// and read with acquire.
#include <cstdint>

uint64_t GetGfxDeviceDestructionCount();
