/*
 * Tests the shader keyword maps, which turn keyword names into bit indices, and the keyword sets
 * that hold those bits. Global keywords use indices 0 to 255, with the 33 built-in ones first, and
 * local keywords use 256 to 319. ShaderKeywordData joins a global and a local map to turn a string
 * of names into a set and back. The fixture remakes the default global map for each of its tests,
 * which is why exact indices can be expected. Further tests cover full maps, moving keywords
 * between local maps, and several threads creating the same names.
 */
#include "Runtime/Shaders/ShaderKeywordMap.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderKeywordTestsFile
{

namespace
{
    // Every test starts from the map engine start-up makes, and leaves none.
    class ShaderKeywordTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Initialize has to start from nothing: keywords left in an older map would shift the
            // indices the tests expect.
            keywords::Cleanup();
            keywords::Initialize();
        }
        void TearDown() override
        {
            keywords::Cleanup();
            // The map reports a refused name once. Without this reset, a message already given in
            // one test could stay silent in a later one.
            ClearRepeatingLogMessageState();
        }

        static std::vector<int> Enabled(const ShaderKeywordSet& set)
        {
            std::vector<int> out;
            // The enumerator starts before the first set bit, so MoveNext has to succeed before
            // GetCurrent is read.
            ShaderEnabledKeywordEnumerator e(set);
            while (e.MoveNext())
                out.push_back(e.GetCurrent());
            return out;
        }

        static int CountLinesWith(const ScopedLogCapture& log, const char* text)
        {
            int n = 0;
            // An entry of the log may itself contain line breaks, as the capacity message does.
            // The count is therefore of entries that contain the text, and two matches within one
            // entry count once.
            for (const std::string& line : log.GetLines())
                n += line.find(text) != std::string::npos ? 1 : 0;
            return n;
        }

        // Tests that run runtime start clean up what it started, at the end.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_StartedRegistrarsKept;
    };
}

TEST_F(ShaderKeywordTest, BuiltinKeywordsHaveFixedIndicesAndTypes)
{
    ShaderGlobalKeywordMap& map = GetDefaultGlobalKeywordMap();
    EXPECT_EQ(0, map.Find("SPOT"));
    EXPECT_EQ(keywords::kInstancingOn, map.Find("INSTANCING_ON"));
    EXPECT_EQ(26, map.Find("PROCEDURAL_INSTANCING_ON"));
    EXPECT_EQ(32, map.Find("EDITOR_VISUALIZATION"));
    EXPECT_EQ(10, map.GetKeywordType(map.Find("LIGHTMAP_ON")));
    EXPECT_EQ(2, map.GetKeywordType(map.Find("SHADOWS_SCREEN")));
    EXPECT_STREQ("FOG_EXP2", map.GetName(19));
    EXPECT_EQ(nullptr, map.GetName(33));
    EXPECT_EQ(-1, map.Find("NOT_A_KEYWORD"));
    // Indices 0 to 32 are taken, so the first new name gets 33. Creating it again returns the same
    // index and uses up no further one, and an empty name is refused with -1.
    EXPECT_EQ(33, map.Create("MY_FEATURE", kShaderKeywordTypeUser));
    EXPECT_EQ(33, map.Create("MY_FEATURE", kShaderKeywordTypeUser));
    EXPECT_EQ(-1, map.Create("", kShaderKeywordTypeUser));
}

TEST_F(ShaderKeywordTest, KeywordTypesFollowThePromotionRules)
{
    ShaderGlobalKeywordMap& map = GetDefaultGlobalKeywordMap();
    // A keyword created with type 1 reads back as 16. A later Create with type 6 replaces that 16,
    // but the same call leaves a keyword of type 2 as it is. An index nobody uses reads as type 0.
    const int user = map.Create("USER_KW", 1);
    EXPECT_EQ(16, map.GetKeywordType(user));
    map.Create("USER_KW", 6);
    EXPECT_EQ(6, map.GetKeywordType(user));
    const int builtin = map.Create("BUILTIN_KW", 2);
    map.Create("BUILTIN_KW", 6);
    EXPECT_EQ(2, map.GetKeywordType(builtin));
    EXPECT_EQ(0, map.GetKeywordType(200));
}

TEST_F(ShaderKeywordTest, GlobalMapRefusesKeywordsBeyondItsCapacityWithOneMessagePerName)
{
    // Whatever the registered initializations add has to be in the map before the free indices are
    // counted; otherwise the loop below could expect the wrong numbers.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ClearRepeatingLogMessageState();
    ShaderGlobalKeywordMap& map = GetDefaultGlobalKeywordMap();
    // The runtime's start may add engine keywords after the built-in ones.
    const int first = int(map.GetCount());
    ASSERT_GE(first, keywords::kBuiltinKeywordCount);
    // If the count starts at 33, this makes FILL_33 to FILL_255, so the last name sits at index
    // 255. The checks below use that name.
    for (int i = first; i < 256; ++i)
        ASSERT_EQ(i, map.Create(("FILL_" + std::to_string(i)).c_str(), 1));
    ASSERT_EQ(256u, map.GetCount());

    // Capturing starts only when the map is full, so the log holds just what the refusals write.
    ScopedLogCapture log;
    EXPECT_EQ(-1, map.Create("ONE_TOO_MANY", 1));
    EXPECT_EQ(-1, map.Create("ONE_TOO_MANY", 1));
    EXPECT_EQ(1, CountLinesWith(log, "Maximum number (256) of shader global keywords exceeded, keyword ONE_TOO_MANY will be ignored.\n"
                                     "You will have to delete some shaders or make them use less keywords.\nKeywords used in project now:"));
    EXPECT_TRUE(log.Contains(" SPOT"));
    EXPECT_TRUE(log.Contains(" FILL_255"));
    EXPECT_EQ(-1, map.Create("ANOTHER_ONE", 1));
    EXPECT_EQ(1, CountLinesWith(log, "keyword ANOTHER_ONE will be ignored"));
    EXPECT_EQ(256u, map.GetCount());
    EXPECT_EQ(-1, map.Find("ONE_TOO_MANY"));

    // A refused keyword enables nothing: it must not select the variant of
    // the keyword holding the last index.
    ShaderKeywordSet set;
    GetDefaultKeywordData().GetKeywordSet("ONE_TOO_MANY", set);
    EXPECT_TRUE(set.IsEmpty());
    // The refused name is dropped on its own; the valid name in the same string still sets its
    // bit.
    GetDefaultKeywordData().GetKeywordSet("FILL_255 ONE_TOO_MANY", set);
    EXPECT_EQ(std::vector<int>{ 255 }, Enabled(set));
}

TEST_F(ShaderKeywordTest, LocalMapRefusesThe65thKeyword)
{
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ClearRepeatingLogMessageState();
    ShaderKeywordData data(GetDefaultGlobalKeywordMap());
    ShaderLocalKeywordMap& local = data.GetLocalMap();
    // Local indices start at 256, so the 64 keywords take 256 to 319 and the next one has no index
    // left.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(256 + i, local.Create(("LOCAL_" + std::to_string(i)).c_str(), 1));
    ScopedLogCapture log;
    EXPECT_EQ(-1, local.Create("LOCAL_64", 1));
    EXPECT_TRUE(log.Contains("Maximum number (64) of shader local keywords exceeded, keyword LOCAL_64 will be ignored."));
    // A declared local keyword wins over the global map; others go global.
    EXPECT_EQ(256 + 5, data.Create("LOCAL_5", 1));
    // The next global index: after the built-in ones and any keyword the
    // runtime's start made.
    const int nextGlobal = int(GetDefaultGlobalKeywordMap().GetCount());
    EXPECT_GE(nextGlobal, keywords::kBuiltinKeywordCount);
    EXPECT_EQ(nextGlobal, data.Create("NOT_LOCAL", 1));
}

TEST_F(ShaderKeywordTest, DefaultKeywordDataHasNoRoomForLocalKeywords)
{
    ShaderKeywordData& defaults = GetDefaultKeywordData();
    // First and end are equal, so the range is empty: the first local Create is already refused,
    // and the mask has no bits.
    EXPECT_EQ(256u, defaults.GetLocalMap().GetFirst());
    EXPECT_EQ(256u, defaults.GetLocalMap().GetEnd());
    ScopedLogCapture log;
    EXPECT_EQ(-1, defaults.GetLocalMap().Create("ANY_LOCAL", 1));
    EXPECT_TRUE(defaults.GetLocalMap().GetRangeMask().IsEmpty());
}

TEST_F(ShaderKeywordTest, KeywordStringsIgnoreRepeatsAndSpaceRuns)
{
    ShaderKeywordSet set;
    // Bit 7 is set beforehand to show that GetKeywordSet replaces the contents of the set and does
    // not add to them.
    set.Enable(7);
    GetDefaultKeywordData().GetKeywordSet("   KW_A    KW_B  KW_A   ", set);
    EXPECT_EQ(2, set.Count());
    const int a = GetDefaultGlobalKeywordMap().Find("KW_A");
    const int b = GetDefaultGlobalKeywordMap().Find("KW_B");
    // GetKeywordSet creates names it does not know, in the order they appear in the string. KW_A
    // thus gets the lower index and comes first in the enumeration.
    EXPECT_EQ((std::vector<int>{ a, b }), Enabled(set));
    EXPECT_EQ(16, GetDefaultGlobalKeywordMap().GetKeywordType(a));
    GetDefaultKeywordData().GetKeywordSet("", set);
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(ShaderKeywordTest, NamesComeBackSortedPerMapAndUnknownIndicesAreReported)
{
    ShaderKeywordData data(GetDefaultGlobalKeywordMap());
    // ZZ_LOCAL gets 256 and AA_LOCAL 257, so index order and name order differ, and the expected
    // list shows that names decide. Index 300 lies in the local range but has no keyword, so it
    // adds no name and is only logged.
    data.GetLocalMap().Create("ZZ_LOCAL", 1);
    data.GetLocalMap().Create("AA_LOCAL", 1);
    ShaderKeywordSet set;
    data.GetKeywordSet("SHADOWS_SCREEN ZZ_LOCAL FOG_LINEAR AA_LOCAL _EMISSION", set);
    set.Enable(300);
    ScopedLogCapture log;
    dynamic_array<core::string> globalNames(kMemTempAlloc), localNames(kMemTempAlloc);
    data.GetNames(set, globalNames, localNames);
    std::vector<std::string> g, l;
    for (const core::string& s : globalNames)
        g.emplace_back(s.c_str());
    for (const core::string& s : localNames)
        l.emplace_back(s.c_str());
    // The order is by character code: the underscore comes after the capital letters, which puts
    // _EMISSION last.
    EXPECT_EQ((std::vector<std::string>{ "FOG_LINEAR", "SHADOWS_SCREEN", "_EMISSION" }), g);
    EXPECT_EQ((std::vector<std::string>{ "AA_LOCAL", "ZZ_LOCAL" }), l);
    EXPECT_TRUE(log.Contains("Requesting non existant keyword at index 300."));
}

TEST_F(ShaderKeywordTest, EnumeratorVisitsEveryBitInOrderAndCanSkipToLocals)
{
    // The bits lie on both sides of the 32-bit and 64-bit boundaries, and on both sides of 255 and
    // 256, where global indices end and local ones begin. 319 is the last index a set can hold.
    const std::vector<int> bits = { 0, 31, 32, 63, 64, 200, 255, 256, 287, 288, 319 };
    ShaderKeywordSet set;
    for (int b : bits)
        set.Enable(uint32_t(b));
    set.Enable(320);  // outside the set: ignored
    EXPECT_EQ(bits, Enabled(set));
    ShaderEnabledKeywordEnumerator locals(set);
    // The jump comes before the first MoveNext, which then lands on 256, itself a local index, so
    // it must not be skipped.
    locals.JumpToLocalKeywords();
    std::vector<int> got;
    while (locals.MoveNext())
        got.push_back(locals.GetCurrent());
    EXPECT_EQ((std::vector<int>{ 256, 287, 288, 319 }), got);
    EXPECT_FALSE(ShaderEnabledKeywordEnumerator(ShaderKeywordSet()).MoveNext());
}

TEST_F(ShaderKeywordTest, AddingKeywordsFromAnotherLocalMapReportsWhetherIndicesMoved)
{
    ShaderLocalKeywordMap source;
    source.Create("L_ONE", 1);
    source.Create("L_TWO", 2);
    source.Create("L_THREE", 1);
    ShaderKeywordSet set;
    set.Enable(256);
    set.Enable(258);
    set.Enable(290);  // unknown to the source: skipped
    set.Enable(5);    // global: not remapped

    ShaderLocalKeywordMap same;
    same.Create("L_ONE", 1);
    same.Create("L_TWO", 1);
    same.Create("L_THREE", 1);
    // The slot is the source index minus 256, so 290 is found in slot 34. The array starts
    // uninitialised, so the call has to write -1 into each slot it does not map, as the checks on
    // slots 1 and 34 require.
    int32_t remap[64];
    // The names sit at the same indices in both maps, so nothing moves and the result is false.
    // L_TWO exists in both, but its bit is not set, so its slot stays -1.
    EXPECT_FALSE(same.AddKeywordsFromOther(set, source, remap));
    EXPECT_EQ(256, remap[0]);
    EXPECT_EQ(-1, remap[1]);
    EXPECT_EQ(258, remap[2]);
    EXPECT_EQ(-1, remap[34]);

    ShaderLocalKeywordMap other;
    // L_THREE already holds 256 here, so it moves from 258 to 256, and L_ONE is added behind it at
    // 257. The caller learns from the true result that its old indices no longer fit.
    other.Create("L_THREE", 1);
    EXPECT_TRUE(other.AddKeywordsFromOther(set, source, remap));
    EXPECT_EQ(257, remap[0]);
    EXPECT_EQ(256, remap[2]);
    EXPECT_EQ(16, other.GetKeywordType(257));
}

TEST(ShaderKeywordSetTest, SetOperationsWorkAcrossAllWords)
{
    // Bits 3, 128 and 319 lie far apart, so an operation that handled only part of the storage
    // would give a wrong count.
    ShaderKeywordSet a, b;
    a.Enable(3);
    a.Enable(319);
    b.Enable(319);
    b.Enable(128);
    EXPECT_TRUE(a.IntersectsWith(b));
    ShaderKeywordSet both = a;
    both &= b;
    EXPECT_EQ(1, both.Count());
    EXPECT_TRUE(both.IsEnabled(319));
    ShaderKeywordSet any = a;
    any |= b;
    EXPECT_EQ(3, any.Count());
    any.Disable(3);
    EXPECT_FALSE(any.IsEnabled(3));
    EXPECT_NE(a, any);
    any.Reset();
    EXPECT_TRUE(any.IsEmpty());
    // The index -1 that a refused Create returns becomes 4294967295 here and has to read as not
    // enabled.
    EXPECT_FALSE(a.IsEnabled(uint32_t(-1)));
}

TEST_F(ShaderKeywordTest, ThreadsCreatingTheSameKeywordsAgreeOnTheirIndices)
{
    const int kThreads = 8;
    const int kKeywords = 100;
    // Steps coprime to the count: each thread visits every keyword once.
    const int kSteps[kThreads] = { 1, 3, 7, 11, 13, 17, 19, 23 };
    // -2 is neither an index nor the -1 of a refused keyword, so a slot that no thread filled
    // would show up.
    std::vector<std::vector<int> > seen(kThreads, std::vector<int>(kKeywords, -2));
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes it. The result table is
    // shared, but each thread writes only its own row, so it needs no lock.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, &kSteps, t] {
            ShaderGlobalKeywordMap& map = GetDefaultGlobalKeywordMap();
            for (int i = 0; i < kKeywords; ++i)
            {
                // With step 3, thread 1 visits 1, 4, 7 and so on, while thread 0 goes 0, 1, 2. The
                // threads therefore compete to create different names first.
                const int k = (i * kSteps[t] + t) % kKeywords;  // each thread its own order
                const std::string name = "THREAD_KW_" + std::to_string(k);
                seen[t][k] = map.Create(name.c_str(), 1);
                EXPECT_STREQ(name.c_str(), map.GetName(seen[t][k]));
            }
        });
    // The rows may be compared only after all threads have ended.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> sorted = seen[0];
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[0], seen[t]);
    std::sort(sorted.begin(), sorted.end());
    // Once sorted, the indices have to run from 33 to 132 without a gap. A name created twice by
    // racing threads would use up an extra index and break the run.
    for (int i = 0; i < kKeywords; ++i)
        EXPECT_EQ(keywords::kBuiltinKeywordCount + i, sorted[i]);
}
} // namespace ShaderKeywordTestsFile
