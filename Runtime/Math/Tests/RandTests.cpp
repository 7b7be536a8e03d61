/*
 * Checks the default state of Rand, its seeding from an entropy callback or the fallback hash, and
 * the creation and removal of the global gScriptingRand.
 */
#include "Runtime/Math/Random/Rand.h"

#include <gtest/gtest.h>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace RandTestsFile
{

namespace
{
    // Fills the buffer with A0, A1 and so on, so each of the 16 state bytes is different and a
    // misplaced one shows.
    bool FixedEntropy(void* buffer, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            static_cast<uint8_t*>(buffer)[i] = uint8_t(0xA0 + i);
        return true;
    }
    bool NoEntropy(void*, size_t) { return false; }
}

TEST(RandTests, DefaultState)
{
    Rand r;
    EXPECT_EQ(r.GetState(0), 0u);
    EXPECT_EQ(r.GetState(1), 1u);
    // Each word after the first equals the previous one times 1812433253 plus 1, modulo 2^32: 0,
    // 1, 1812433254, 1900727103.
    EXPECT_EQ(r.GetState(2), 1812433254u);
    EXPECT_EQ(r.GetState(3), 1900727103u);
}

TEST(RandTests, EntropyBytesBecomeTheStateUnhashed)
{
    Rand r;
    r.RandomizeState(FixedEntropy);
    uint8_t expected[16];
    FixedEntropy(expected, 16);
    uint32_t words[4];
    // Copying bytes keeps the comparison independent of the machine's byte order.
    std::memcpy(words, expected, 16);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.GetState(i), words[i]);
}

TEST(RandTests, FallbackHashDiffersBetweenCalls)
{
    Rand a, b;
    a.RandomizeState(NoEntropy);
    b.RandomizeState(NoEntropy);
    bool differ = false;
    for (int i = 0; i < 4; ++i)
        differ |= a.GetState(i) != b.GetState(i);
    EXPECT_TRUE(differ);
    Rand def;
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed |= a.GetState(i) != def.GetState(i);
    EXPECT_TRUE(changed);
}

TEST(RandTests, ScriptingRandLifecycle)
{
    // Clears whatever an earlier test left behind, so the null check has a known start.
    CleanupScriptingRand();
    EXPECT_EQ(gScriptingRand, nullptr);
    InitScriptingRand();
    ASSERT_NE(gScriptingRand, nullptr);
    CleanupScriptingRand();
    EXPECT_EQ(gScriptingRand, nullptr);
    CleanupScriptingRand();  // a second cleanup does nothing
    EXPECT_EQ(gScriptingRand, nullptr);
}
} // namespace RandTestsFile
