#pragma once
// Media times as the playback layer and its callers exchange them: a
// 64-bit value over a 32-bit time scale (value / timescale seconds), with
// flags for validity and the three non-numeric times (plus and minus
// infinity, indefinite), and time ranges.
//
// Plain values; any thread.
#include <cstdint>

namespace avp
{
struct Time
{
    enum Flags : uint32_t
    {
        kValid = 1u,
        kHasBeenRounded = 2u,
        kPositiveInfinity = 4u,
        kNegativeInfinity = 8u,
        kIndefinite = 16u,
    };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    // Valid when timescale > 0.
    static Time Make(int64_t value, int32_t timescale);
    // Rounded to the nearest tick at the time scale.
    static Time MakeWithSeconds(double seconds, int32_t timescale);
    static Time Zero() { return Make(0, 1); }
    static Time Invalid() { return Time{}; }
    static Time PositiveInfinity() { return Time{0, 0, kValid | kPositiveInfinity, 0}; }
    static Time NegativeInfinity() { return Time{0, 0, kValid | kNegativeInfinity, 0}; }
    static Time Indefinite() { return Time{0, 0, kValid | kIndefinite, 0}; }

    bool IsValid() const { return (flags & kValid) != 0; }
    bool IsPositiveInfinity() const { return IsValid() && (flags & kPositiveInfinity) != 0; }
    bool IsNegativeInfinity() const { return IsValid() && (flags & kNegativeInfinity) != 0; }
    bool IsIndefinite() const { return IsValid() && (flags & kIndefinite) != 0; }
    // Valid and neither infinite nor indefinite.
    bool IsNumeric() const
    {
        return IsValid() && (flags & (kPositiveInfinity | kNegativeInfinity | kIndefinite)) == 0 && timescale > 0;
    }
    // Seconds of a numeric time; infinities as +/-inf; 0 otherwise.
    double Seconds() const;
};

// value x multiplier at the same time scale; non-numeric times unchanged.
Time MultiplyTime(const Time& time, int32_t multiplier);
// Seconds x multiplier at the same time scale, rounded to the tick.
Time MultiplyTimeByFloat64(const Time& time, double multiplier);
// -1, 0, 1 by seconds; invalid times sort below every valid one.
int CompareTimes(const Time& a, const Time& b);

struct TimeRange
{
    Time start;
    Time duration;
    // Start and duration valid, duration of epoch 0 and not negative.
    bool IsValid() const;
};
}
