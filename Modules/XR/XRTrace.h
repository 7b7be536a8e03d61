#pragma once
// The trace interface XR providers print through: a table of one function
// registered under {0xC633A7C9398B4A95, 0xC225399ED5A2328F} at runtime
// initialisation. A message is formatted into 1024 bytes (longer text is
// cut at 1023 characters) and printed as one console line "[XR] <message>"
// with the caller's log type.
// Threads: any; formatting happens on the caller's thread, no lock.
#include "Runtime/Logging/LogAssert.h"

#include <cstdint>

typedef int32_t XRLogType;

struct IZeltoXRTrace
{
    void (*Trace)(XRLogType type, const char* format, ...);
};
constexpr uint64_t kZeltoXRTraceInterfaceHigh = 0xC633A7C9398B4A95ULL;
constexpr uint64_t kZeltoXRTraceInterfaceLow = 0xC225399ED5A2328FULL;
