#include "Runtime/Platform/Dodozar.h"
#include <time.h>

// The tick counter is CLOCK_MONOTONIC in nanoseconds: it is not affected by
// changes of the wall clock, so the time since start-up stays steady without
// re-reading the boot time.

extern "C" Dodozar_Timer_ConversionRatio Dodozar_Timer_GetTicksToNanosecondsConversionRatio(void)
{
    Dodozar_Timer_ConversionRatio ratio = { 1, 1 };
    return ratio;
}

extern "C" uint64_t Dodozar_Timer_GetHighPrecisionTimerTicks(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

static double ComputeTickToNanosecondsConversionFactor()
{
    const Dodozar_Timer_ConversionRatio ratio = Dodozar_Timer_GetTicksToNanosecondsConversionRatio();
    return static_cast<double>(ratio.ticksToNanosecondsNumerator) / static_cast<double>(ratio.ticksToNanosecondsDenominator);
}

extern "C" { double Dodozar_Timer_TickToNanosecondsConversionFactor = ComputeTickToNanosecondsConversionFactor(); }

static double MonotonicSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

extern "C" double Dodozar_Timer_GetTimeSinceStartupInSeconds(void)
{
    const double now = MonotonicSeconds();
    // The first call fixes the origin; a guarded static makes that safe from
    // any thread.
    static const double s_Startup = now;
    return now - s_Startup;
}

namespace
{
    // Fixes the origin when the library loads rather than at the first query.
    struct StartupClock
    {
        StartupClock() { Dodozar_Timer_GetTimeSinceStartupInSeconds(); }
    };
    StartupClock g_StartupClock;
}
