#include "Runtime/Identifiers/DateTime.h"
#include <sys/time.h>

DateTime GetCurrentTimeAsDateTime()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    DateTime result;
    result.ticks = int64_t(tv.tv_sec) * DateTime::kTicksPerSecond + int64_t(tv.tv_usec) * 10 + DateTime::kUnixEpochTicks;
    return result;
}

void UnixTimeToZeltoTime(int64_t seconds, DateTime& out)
{
    out.ticks = seconds * DateTime::kTicksPerSecond + DateTime::kUnixEpochTicks;
}

void ZeltoTimeToUnixTime(const DateTime& time, int64_t& seconds)
{
    seconds = (time.ticks - DateTime::kUnixEpochTicks) / DateTime::kTicksPerSecond;
}
