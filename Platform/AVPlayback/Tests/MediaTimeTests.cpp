/*
 * Pins the arithmetic rules of Time and TimeRange: scaling, rounding to a timescale, ordering and
 * range validity.
 */
#include "Platform/AVPlayback/MediaTime.h"

#include <gtest/gtest.h>

namespace MediaTimeTestsFile
{
    using namespace avp;

    TEST(MediaTime, MultiplyKeepsTheScaleAndNonNumericTimes)
    {
        const Time t = MultiplyTime(Time::Make(300, 600), 4);
        EXPECT_EQ(t.value, 1200);
        EXPECT_EQ(t.timescale, 600);
        EXPECT_DOUBLE_EQ(t.Seconds(), 2.0);
        EXPECT_TRUE(MultiplyTime(Time::PositiveInfinity(), 2).IsPositiveInfinity());
        EXPECT_FALSE(MultiplyTime(Time::Invalid(), 2).IsValid());
        // INT64_MAX / 2 times 4 does not fit in 64 bits, so the result must become positive
        // infinity, not a wrapped value.
        EXPECT_TRUE(MultiplyTime(Time::Make(INT64_MAX / 2, 1), 4).IsPositiveInfinity()) << "overflow saturates";
    }

    TEST(MediaTime, SecondsRoundToTheTickAndCompare)
    {
        // 0.5004 s at 1000 ticks a second is 500.4 ticks, stored as 500 with the rounded flag set.
        const Time t = Time::MakeWithSeconds(0.5004, 1000);
        EXPECT_EQ(t.value, 500);
        EXPECT_TRUE(t.flags & Time::kHasBeenRounded);
        EXPECT_EQ(CompareTimes(Time::Make(1, 2), Time::Make(2, 4)), 0);
        // An invalid time still has a place in the order: before zero.
        EXPECT_EQ(CompareTimes(Time::Invalid(), Time::Zero()), -1);
        EXPECT_EQ(CompareTimes(Time::Make(3, 1), Time::Make(1, 1)), 1);
        TimeRange range{Time::Zero(), Time::Make(-1, 600)};
        EXPECT_FALSE(range.IsValid()) << "a negative duration is no range";
        range.duration = Time::Make(10, 600);
        EXPECT_TRUE(range.IsValid());
        // The value is still good here; the nonzero epoch alone makes the range invalid.
        range.duration.epoch = 1;
        EXPECT_FALSE(range.IsValid());
    }
}
