/*
 * Checks what the device calls report for given models, names, memory sizes and languages. The
 * tests write values into the one shared device object and then ask through the engine-facing
 * functions. Several of those functions keep their first good answer, so a changed device shows
 * only once the caches are dropped, and some tests use exactly that to prove a value is kept. The
 * fixture therefore resets device and caches together, before and after each test.
 */
#include "Classes/Zelto/DeviceSettings.h"
#include "Platform/UIKit/Application.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace DeviceSettingsTestsFile
{

namespace
{
    // Puts the device back to this machine's values and forgets the caches.
    class DeviceSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Reset(); }
        void TearDown() override { Reset(); }
        static void Reset()
        {
            uikit::Device::Reset();
            zelto::ResetDeviceSettingsForTests();
        }
        // Drops the caches along with the change, so that no row can be answered from the one
        // before it.
        static void UseModel(const char* model)
        {
            uikit::Device::Current().model = model;
            zelto::ResetDeviceSettingsForTests();
        }
    };

    TEST_F(DeviceSettingsTest, GenerationTableAndWhatFollowsFromIt)
    {
        struct Row
        {
            const char* model;
            int generation;
            bool upsideDown;
            int mask;
            float dpi;
            bool stylus;
        };
        // A model must match in full: "iPhone10,3" gives 39, but "iPhone10,3x" falls back to
        // 10001, the value for iPhones without a row. iPads fall back to 10002, iPods to 10003,
        // and the unlisted Watch family to 0. Mask 26 is 30 without the bit worth 4, and it
        // appears in just the rows where upsideDown is false.
        const Row rows[] = {
            {"iPhone10,3", 39, false, 26, 458, false},  {"iPhone10,1", 37, true, 30, 326, false},
            {"iPad8,7", 44, true, 30, 264, true},       {"iPad8,9", 10002, true, 30, 264, false},
            {"iPhone12,1", 48, false, 26, 326, false},  {"iPhone12,8", 10001, true, 30, 326, false},
            {"iPhone10,3x", 10001, true, 30, 326, false}, {"Watch3,1", 0, true, 30, 0, false},
            {"AppleTV5,3", 1001, true, 30, 0, false},   {"iPod9,1", 51, true, 30, 326, false},
            {"iPhone5,3", 17, true, 30, 326, false},    {"iPhone5,1", 13, true, 30, 326, false},
            {"iPad2,6", 15, true, 30, 163, false},      {"iPad2,1", 10, true, 30, 132, false},
            {"iPhone11,8", 42, false, 26, 326, false},  {"iPhone7,1", 22, true, 30, 401, false},
            // Ends after its major number: no separator, no row.
            {"iPhone10", 10001, true, 30, 326, false},  {"iPod7", 10003, true, 30, 326, false},
        };
        for (const Row& row : rows)
        {
            UseModel(row.model);
            EXPECT_EQ(ZeltoDeviceGeneration(), row.generation) << row.model;
            EXPECT_EQ(ZeltoDeviceSupportsUpsideDown(), row.upsideDown) << row.model;
            EXPECT_EQ(ZeltoDeviceSupportedOrientations(), row.mask) << row.model;
            EXPECT_EQ(ZeltoDeviceDPI(), row.dpi) << row.model;
            EXPECT_EQ(ZeltoDeviceIsStylusTouchSupported(), row.stylus) << row.model;
        }
        // A null model is accepted and gives the same 0 as an unlisted family.
        EXPECT_EQ(ParseDeviceGeneration(nullptr), 0);
    }

    TEST_F(DeviceSettingsTest, StringsAreKeptOnceFoundAndAskedAgainWhileMissing)
    {
        uikit::Device::Current().name.reset();
        // A missing name is not cached as missing, so the next call looks again and finds "Test
        // Phone".
        EXPECT_EQ(ZeltoDeviceName(), nullptr);
        uikit::Device::Current().name = "Test Phone";
        const char* name = ZeltoDeviceName();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "Test Phone");
        uikit::Device::Current().name = "Other";
        // Compares pointers, not text: the first string is handed out again although the device
        // now has another name.
        EXPECT_EQ(ZeltoDeviceName(), name);

        uikit::Device::Current().vendorIdentifier = "0A1B";
        EXPECT_STREQ(ZeltoDeviceUniqueIdentifier(), "0A1B");
        EXPECT_EQ(ZeltoAdvertisingIdentifier(), nullptr);
        EXPECT_FALSE(ZeltoAdvertisingTrackingEnabled());
    }

    TEST_F(DeviceSettingsTest, MemoryInWholeMegabytesAndProcessorCountKeptOncePositive)
    {
        uikit::Device::Current().physicalMemory = 3ull << 30;
        EXPECT_EQ(ZeltoGetPhysicalMemory(), 3072);
        // One byte short of 3073 MB. The answer is still 3072, so the division rounds down.
        uikit::Device::Current().physicalMemory = (3ull << 30) + (1 << 20) - 1;
        EXPECT_EQ(ZeltoGetPhysicalMemory(), 3072);
        uikit::Device::Current().cpuCount = 0;
        // Zero counts as not known yet and is not kept. The 6 that follows is positive and stays,
        // so the later 2 is never seen.
        EXPECT_EQ(ZeltoDeviceCPUCount(), 0);
        uikit::Device::Current().cpuCount = 6;
        EXPECT_EQ(ZeltoDeviceCPUCount(), 6);
        uikit::Device::Current().cpuCount = 2;
        EXPECT_EQ(ZeltoDeviceCPUCount(), 6);
    }

    TEST_F(DeviceSettingsTest, FontFallbacksFollowTheFirstLanguageOnce)
    {
        struct Row
        {
            const char* language;
            const char* first;
            const char* fourth;
        };
        // The first language moves its own font to the front: Korean puts "Apple SD Gothic Neo"
        // first, where the other rows have it fourth. The null row leaves the language list empty
        // and gets the same order as English.
        const Row rows[] = {{"zh-Hans-CN", "Heiti TC", "Apple SD Gothic Neo"},
                            {"ko-KR", "Apple SD Gothic Neo", "Heiti SC"},
                            {"en-US", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"},
                            {nullptr, "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"}};
        for (const Row& row : rows)
        {
            // The list is built once, so without this reset all rows would see the first row's
            // fonts.
            zelto::ResetDeviceSettingsForTests();
            uikit::Device::Current().languages.clear();
            if (row.language != nullptr)
                uikit::Device::Current().languages.push_back(row.language);
            const char** fonts = ZeltoFontFallbacks();
            ASSERT_NE(fonts, nullptr);
            EXPECT_STREQ(fonts[0], row.first);
            EXPECT_STREQ(fonts[3], row.fourth);
            int count = 0;
            // The array ends with a null pointer, which is not counted: 18 names fill indexes 0 to
            // 17.
            while (fonts[count] != nullptr)
                ++count;
            EXPECT_EQ(count, 18);
            EXPECT_STREQ(fonts[17], ".LastResort");
            // A later change of language changes nothing.
            uikit::Device::Current().languages = {"ko"};
            // The same pointer comes back, so the list was not rebuilt for Korean.
            EXPECT_EQ(ZeltoFontFallbacks(), fonts);
        }
    }
} // namespace
} // namespace DeviceSettingsTestsFile
