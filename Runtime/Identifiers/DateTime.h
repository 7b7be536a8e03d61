#pragma once
#include <cstdint>

// 100-nanosecond ticks since 0001-01-01 00:00:00 UTC.
struct DateTime
{
    int64_t ticks = 0;

    static constexpr int64_t kTicksPerSecond = 10000000;
    static constexpr int64_t kUnixEpochTicks = 621355968000000000LL;
};

DateTime GetCurrentTimeAsDateTime();
void UnixTimeToZeltoTime(int64_t seconds, DateTime& out);
// Truncates toward zero.
void ZeltoTimeToUnixTime(const DateTime& time, int64_t& seconds);
