#include "Modules/DSPGraph/Public/DSPGraph.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace DSPParameterKeyTestsFile
{
    const float kOne[4] = {1, 1, 1, 1};
    const float kTwo[4] = {2, 2, 2, 2};

    std::vector<uint64_t> Chain(const DSPParameter& p, const DSPParameterKeys& keys)
    {
        std::vector<uint64_t> clocks;
        for (int32_t k = p.firstKey; k != -1; k = keys[size_t(k)].next)
            clocks.push_back(keys[size_t(k)].dspClock);
        return clocks;
    }

    TEST(DSPParameterKey, KeysMustLieAheadOfTheClockAndOfEachOther)
    {
        DSPParameterKeys keys(kMemAudio);
        DSPParameter p;
        const uint64_t now = 1000;
        struct Case
        {
            uint64_t clock;
            const char* error;
        };
        const Case cases[] = {
            {1000, nullptr},  // at the current clock: accepted
            {999, "Scheduling float key for DSP clock in the past"},
            {1000, "Adding non-consecutive change key to parameter, aborting."},
            {1500, nullptr},
            {1200, "Adding non-consecutive change key to parameter, aborting."},
            {1501, nullptr},
        };
        for (const Case& c : cases)
        {
            ScopedLogCapture log;
            const bool added = AddParameterKeyInternal(p, keys, c.clock, kTwo, false, now);
            EXPECT_EQ(added, c.error == nullptr) << c.clock;
            if (c.error != nullptr)
            {
                EXPECT_TRUE(log.Contains(c.error)) << c.clock;
            }
        }
        EXPECT_EQ(Chain(p, keys), (std::vector<uint64_t>{1000, 1500, 1501}));
        EXPECT_EQ(keys.size(), 128u) << "the key array grows by 128";
    }

    TEST(DSPParameterKey, AHeldKeyKeepsThePreviousValueUntilItsClock)
    {
        DSPParameterKeys keys(kMemAudio);
        DSPParameter p;
        p.SetScalar(0.5f);
        ASSERT_TRUE(AddParameterKeyInternal(p, keys, 10, kTwo, true, 0));
        EXPECT_EQ(keys[size_t(p.firstKey)].value[0], 0.5f) << "holds the current value";
        ASSERT_TRUE(AddParameterKeyInternal(p, keys, 20, kOne, false, 0));
        ASSERT_TRUE(AddParameterKeyInternal(p, keys, 30, kTwo, true, 0));
        EXPECT_EQ(keys[size_t(p.GetLastKey(keys, 31))].value[0], 1.0f) << "holds the last key's value";
        p.FreeKeys(keys, 20);
        EXPECT_EQ(Chain(p, keys), (std::vector<uint64_t>{30})) << "keys up to the clock go";
    }

    TEST(DSPParameterKey, SettingAValueDropsPendingKeysAndRampsOverItsLength)
    {
        DSPParameterKeys keys(kMemAudio);
        DSPParameter p;
        p.SetScalar(1.0f);
        AddParameterKeyInternal(p, keys, 50, kTwo, false, 0);
        AddParameterKeyInternal(p, keys, 60, kTwo, false, 0);
        SetParameterInternal(p, keys, kOne, 100, 40);
        EXPECT_TRUE(Chain(p, keys).empty()) << "the same value: keys dropped, none added";
        SetParameterInternal(p, keys, kTwo, 0, 40);
        EXPECT_EQ(p.value[3], 2.0f) << "no length: at once";
        SetParameterInternal(p, keys, kOne, 100, 40);
        EXPECT_EQ(Chain(p, keys), (std::vector<uint64_t>{139}));
        EXPECT_EQ(p.value[0], 2.0f) << "the ramp is the execution side's";
        for (const DSPParameterKey& k : keys)
            if (!k.inUse)
            {
                EXPECT_EQ(k.dspClock, 0u);
            }
    }
}
