/*
 * Converts between seconds and ticks, and scales and orders the results. Arithmetic passes
 * non-numeric times through and turns a result too large for 64 bits into an infinity, so it still
 * compares in the right direction. Comparison goes through seconds, which lets times of different
 * time scales meet.
 */
#include "Platform/AVPlayback/MediaTime.h"

#include <cmath>
#include <limits>

namespace avp
{
Time Time::Make(int64_t value, int32_t timescale)
{
    Time t;
    t.value = value;
    t.timescale = timescale;
    t.flags = timescale > 0 ? kValid : 0u;
    return t;
}

Time Time::MakeWithSeconds(double seconds, int32_t timescale)
{
    if (timescale <= 0 || std::isnan(seconds))
        return Invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? PositiveInfinity() : NegativeInfinity();
    const double ticks = std::round(seconds * double(timescale));
    // 9.2e18 lies just below the int64_t limit, so the cast below stays in range. A product that
    // became infinite also ends here.
    if (!(std::fabs(ticks) < 9.2e18))
        return ticks > 0 ? PositiveInfinity() : NegativeInfinity();
    Time t = Make(int64_t(ticks), timescale);
    // At 24 ticks a second, 0.1 s is 2.4 ticks: the value becomes 2 and the flag is set.
    if (ticks != seconds * double(timescale))
        t.flags |= kHasBeenRounded;
    return t;
}

double Time::Seconds() const
{
    if (IsPositiveInfinity())
        return std::numeric_limits<double>::infinity();
    if (IsNegativeInfinity())
        return -std::numeric_limits<double>::infinity();
    if (!IsNumeric())
        return 0.0;
    return double(value) / double(timescale);
}

Time MultiplyTime(const Time& time, int32_t multiplier)
{
    if (!time.IsNumeric())
        return time;
    Time t = time;
    // On overflow neither factor is zero, so equal signs mean plus infinity and unequal ones minus
    // infinity.
    if (__builtin_mul_overflow(time.value, int64_t(multiplier), &t.value))
        return (time.value > 0) == (multiplier > 0) ? Time::PositiveInfinity() : Time::NegativeInfinity();
    return t;
}

Time MultiplyTimeByFloat64(const Time& time, double multiplier)
{
    if (!time.IsNumeric())
        return time;
    return Time::MakeWithSeconds(time.Seconds() * multiplier, time.timescale);
}

int CompareTimes(const Time& a, const Time& b)
{
    if (!a.IsValid() || !b.IsValid())
        return a.IsValid() == b.IsValid() ? 0 : (a.IsValid() ? 1 : -1);
    // Indefinite ranks with plus infinity; the two compare equal.
    const double x = a.IsIndefinite() ? std::numeric_limits<double>::infinity() : a.Seconds();
    const double y = b.IsIndefinite() ? std::numeric_limits<double>::infinity() : b.Seconds();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool TimeRange::IsValid() const
{
    return start.IsValid() && duration.IsValid() && duration.epoch == 0 && !(duration.IsNumeric() && duration.value < 0) &&
           !duration.IsNegativeInfinity();
}
}
