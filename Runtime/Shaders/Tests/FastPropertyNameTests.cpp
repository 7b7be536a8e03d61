#include "Runtime/Shaders/FastPropertyName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FastPropertyNameTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // A small stand-in for the device's built-in name tables: one name of
    // each kind. Interning is process-wide and a name keeps the value it got
    // first, so the stand-in's names are ones no other test interns.
    bool IsVector(const char* name, int* index)
    {
        if (std::strcmp(name, "fpnTest_Time") != 0)
            return false;
        *index = 75;
        return true;
    }
    bool IsMatrix(const char* name, int* index)
    {
        if (std::strcmp(name, "fpnTest_MatrixV") != 0)
            return false;
        *index = 1;
        return true;
    }
    bool IsTexEnv(const char* name, int* index)
    {
        if (std::strcmp(name, "fpnTest_White") != 0)
            return false;
        *index = 3;
        return true;
    }
    const char* VectorName(int index) { return index == 75 ? "fpnTest_Time" : nullptr; }
    const char* MatrixName(int index) { return index == 1 ? "fpnTest_MatrixV" : nullptr; }
    const char* TexEnvName(int index) { return index == 3 ? "fpnTest_White" : nullptr; }

    const ZezadoDad::BuiltinPropertyNameLookup kTestLookup = { IsVector, IsMatrix, IsTexEnv, VectorName, MatrixName, TexEnvName };

    class BuiltinNames : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Previous = ZezadoDad::SetBuiltinPropertyNameLookup(&kTestLookup); }
        void TearDown() override { ZezadoDad::SetBuiltinPropertyNameLookup(m_Previous); }
        const ZezadoDad::BuiltinPropertyNameLookup* m_Previous = nullptr;
    };
}

TEST(FastPropertyName, EmptyNameIsIndexZeroAndNamesRoundTrip)
{
    EXPECT_EQ(0, FastPropertyName("").index);
    FastPropertyName a("FastPropertyNameTests_A");
    FastPropertyName b("FastPropertyNameTests_B");
    EXPECT_GT(a.index, 0);
    EXPECT_NE(a.index, b.index);
    EXPECT_EQ(a.index, FastPropertyName("FastPropertyNameTests_A").index);
    EXPECT_STREQ("FastPropertyNameTests_A", a.GetName());
    EXPECT_STREQ("FastPropertyNameTests_B", b.GetName());
}

TEST(FastPropertyName, UnsetAndUnknownValuesNameNoninit)
{
    EXPECT_EQ(-1, FastPropertyName("<noninit>").index);
    EXPECT_EQ(-1, FastPropertyName(static_cast<const char*>(nullptr)).index);
    EXPECT_STREQ("<noninit>", FastPropertyName(-1).GetName());
    EXPECT_STREQ("<noninit>", FastPropertyName(0x3FFFFFF0).GetName());
}

TEST(FastPropertyName, TwentyEightBitHashIsMaskedCrc32)
{
    EXPECT_EQ(0x052441C2u, ZezadoDad::GenerateFastPropertyName28BitHash("abc"));
    EXPECT_EQ(0u, ZezadoDad::GenerateFastPropertyName28BitHash(""));
    // CRC-32 of "123456789" is 0xCBF43926.
    EXPECT_EQ(0x0BF43926u, ZezadoDad::GenerateFastPropertyName28BitHash("123456789"));
}

TEST(FastPropertyName, InitBy28BitHashFindsInternedNamesOnly)
{
    FastPropertyName interned("FastPropertyNameTests_Hashed");
    FastPropertyName byHash;
    byHash.InitBy28BitHash(ZezadoDad::GenerateFastPropertyName28BitHash("FastPropertyNameTests_Hashed"));
    EXPECT_EQ(interned.index, byHash.index);
    // Asked again: served from the cache, same answer.
    FastPropertyName again;
    again.InitBy28BitHash(ZezadoDad::GenerateFastPropertyName28BitHash("FastPropertyNameTests_Hashed"));
    EXPECT_EQ(interned.index, again.index);

    FastPropertyName unknown(5);
    unknown.InitBy28BitHash(ZezadoDad::GenerateFastPropertyName28BitHash("FastPropertyNameTests_NeverInterned"));
    EXPECT_EQ(-1, unknown.index);
}

TEST_F(BuiltinNames, BuiltinNamesAreTaggedByKindAndNameBack)
{
    struct Case { const char* name; uint32_t value; };
    const Case cases[] = {
        { "fpnTest_Time", 0x40000000u | 75 },
        { "fpnTest_MatrixV", 0x80000000u | 1 },
        { "fpnTest_White", 0xC0000000u | 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FastPropertyName name(c.name);
        EXPECT_EQ(c.value, uint32_t(name.index));
        EXPECT_TRUE(name.IsBuiltin());
        EXPECT_STREQ(c.name, name.GetName());
        // Known now: the second interning takes the stored value.
        EXPECT_EQ(c.value, uint32_t(FastPropertyName(c.name).index));
    }
    EXPECT_TRUE(FastPropertyName("fpnTest_Time").IsBuiltinVector());
    EXPECT_EQ(75, FastPropertyName("fpnTest_Time").BuiltinIndex());
    EXPECT_FALSE(FastPropertyName(-1).IsBuiltin());
}

TEST_F(BuiltinNames, TaggedNamesTakeNoPlainIndex)
{
    FastPropertyName before("FastPropertyNameTests_Before");
    FastPropertyName("fpnTest_Time");
    FastPropertyName after("FastPropertyNameTests_After");
    // "fpnTest_Time" may have been interned by an earlier test; either way it never
    // takes a plain index, so the two plain names are adjacent when both are new.
    if (after.index > before.index)
    {
        EXPECT_STREQ("FastPropertyNameTests_After", FastPropertyName(after.index).GetName());
    }
    for (int32_t i = 0; i <= after.index; ++i)
        EXPECT_STRNE("fpnTest_Time", FastPropertyName(i).GetName());
}

TEST(FastPropertyName, ConcurrentInterningGivesOneValuePerName)
{
    // Eight threads intern the same 200 new names in different orders and
    // read them back; every thread must see the same value for each name and
    // values must be distinct.
    constexpr int kThreads = 8;
    constexpr int kNames = 200;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("FastPropertyNameTests_Concurrent_" + std::to_string(i));
    std::vector<std::vector<int32_t> > seen(kThreads, std::vector<int32_t>(kNames, -1));
    std::atomic<int> ready{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {}
            for (int k = 0; k < kNames; ++k)
            {
                const int i = (t % 2 == 0) ? (k * 7 + t) % kNames : kNames - 1 - (k * 7 + t) % kNames;
                FastPropertyName name(names[i].c_str());
                seen[t][i] = name.index;
                if (std::strcmp(name.GetName(), names[i].c_str()) != 0)
                    seen[t][i] = -2;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int32_t> values = seen[0];
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(values, seen[t]) << "thread " << t;
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values.end(), std::adjacent_find(values.begin(), values.end()));
    EXPECT_GT(values.front(), 0);
    // Plain indices are dense: the new names took 200 consecutive ones.
    EXPECT_EQ(kNames - 1, values.back() - values.front());
}

TEST(FastPropertyName, CleanupResetsIndicesAndStartUpRebuilds)
{
    // Clean-up invalidates every value handed out, so it runs in a child
    // process and leaves this one's table alone.
    EXPECT_EXIT(
        {
            FastPropertyName("FastPropertyNameTests_BeforeCleanup");
            CommonPropertyNames::StaticCleanup();
            CommonPropertyNames::StaticInitialize();
            const bool ok = FastPropertyName("").index == 0 && FastPropertyName("FastPropertyNameTests_AfterCleanup").index == 1 &&
                            std::strcmp(FastPropertyName(1).GetName(), "FastPropertyNameTests_AfterCleanup") == 0 &&
                            std::strcmp(FastPropertyName(2).GetName(), "<noninit>") == 0;
            CommonPropertyNames::StaticCleanup();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace FastPropertyNameTestsFile
