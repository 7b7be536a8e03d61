#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FrameProviderRegistryTestsFile
{

namespace
{
    // Addresses of storage we own stand in for providers: the registry only
    // compares them and never dereferences one.
    const fpr::FrameProvider* FakeProvider(const void* storage) { return static_cast<const fpr::FrameProvider*>(storage); }

    TEST(FrameProviderRegistryTest, ParsesOnlyPlainDecimalAddresses)
    {
        struct Row
        {
            const char* text;
            bool ok;
            uintptr_t value;
        };
        const Row rows[] = {
            {"1", true, 1},
            {"140737488355328", true, uintptr_t(140737488355328ull)},
            {"18446744073709551615", true, UINTPTR_MAX},
            {"18446744073709551616", false, 0},
            {"99999999999999999999999", false, 0},
            {"0", false, 0},
            {"", false, 0},
            {"-5", false, 0},
            {"+5", false, 0},
            {" 5", false, 0},
            {"5 ", false, 0},
            {"0x1000", false, 0},
            {"12abc", false, 0},
        };
        for (const Row& row : rows)
        {
            uintptr_t value = 7;
            EXPECT_EQ(FrameProviderRegistry::ParseAddress(row.text, value), row.ok) << '"' << row.text << '"';
            EXPECT_EQ(value, row.value) << '"' << row.text << '"';
        }
        uintptr_t value = 7;
        EXPECT_FALSE(FrameProviderRegistry::ParseAddress(nullptr, value));
    }

    TEST(FrameProviderRegistryTest, ALiveProviderIsKnownUntilItUnregisters)
    {
        int storage[2] = {};
        const fpr::FrameProvider* provider = FakeProvider(&storage[0]);
        const fpr::FrameProvider* neighbour = FakeProvider(&storage[1]);
        EXPECT_FALSE(FrameProviderRegistry::IsLive(provider));
        FrameProviderRegistry::Register(provider);
        FrameProviderRegistry::Register(provider);
        EXPECT_TRUE(FrameProviderRegistry::IsLive(provider));
        EXPECT_TRUE(FrameProviderRegistry::IsLiveAddress(reinterpret_cast<uintptr_t>(provider)));
        EXPECT_FALSE(FrameProviderRegistry::IsLive(neighbour));
        EXPECT_FALSE(FrameProviderRegistry::IsLiveAddress(reinterpret_cast<uintptr_t>(provider) + 1));
        EXPECT_FALSE(FrameProviderRegistry::IsLive(nullptr));
        EXPECT_FALSE(FrameProviderRegistry::IsLiveAddress(0));
        // Registered twice, one entry: one unregistration ends it.
        FrameProviderRegistry::Unregister(provider);
        EXPECT_FALSE(FrameProviderRegistry::IsLive(provider));
        FrameProviderRegistry::Unregister(provider);
        FrameProviderRegistry::Register(nullptr);
        EXPECT_FALSE(FrameProviderRegistry::IsLive(nullptr));
    }

    TEST(FrameProviderRegistryTest, ARealProviderIsLiveExactlyWhileItExists)
    {
        uintptr_t address = 0;
        {
            fpr::FrameProvider provider;
            address = reinterpret_cast<uintptr_t>(&provider);
            EXPECT_TRUE(FrameProviderRegistry::IsLive(&provider));
            const std::string text = std::to_string(address);
            uintptr_t parsed = 0;
            ASSERT_TRUE(FrameProviderRegistry::ParseAddress(text.c_str(), parsed));
            EXPECT_TRUE(FrameProviderRegistry::IsLiveAddress(parsed));
        }
        EXPECT_FALSE(FrameProviderRegistry::IsLiveAddress(address));
    }

    TEST(FrameProviderRegistryTest, ThreadsRegisterAndQueryConcurrently)
    {
        constexpr int kThreads = 4;
        constexpr int kRounds = 2000;
        static int storage[kThreads];
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &wrong] {
                const fpr::FrameProvider* mine = FakeProvider(&storage[t]);
                for (int i = 0; i < kRounds; ++i)
                {
                    FrameProviderRegistry::Register(mine);
                    if (!FrameProviderRegistry::IsLive(mine))
                        ++wrong;
                    FrameProviderRegistry::Unregister(mine);
                    if (FrameProviderRegistry::IsLive(mine))
                        ++wrong;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}
} // namespace FrameProviderRegistryTestsFile
