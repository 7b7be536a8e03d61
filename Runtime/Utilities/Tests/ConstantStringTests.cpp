/*
 * Tests the common-string table together with ConstantString, which relies on it to share names.
 * The first tests pin buffer offsets and lookup rules; the later ones check when a string shares,
 * copies, counts and releases its text, also across threads. Most use a fixture that makes sure
 * the table exists, while the last removes the table and builds it again. Comparing addresses
 * rather than text is what proves that a name is shared.
 */
#include "Runtime/Utilities/CommonStringTable.h"
#include "Runtime/Utilities/ConstantString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ConstantStringTestsFile
{

namespace
{
    // Initialising before each test costs nothing once the table exists, and there is no teardown,
    // so the table carries over to the next test.
    class CommonStrings : public testing::Test
    {
    protected:
        void SetUp() override { CommonStringTable::StaticInitialize(); }
    };

    size_t OffsetOf(const char* name)
    {
        const char* shared = FindCommonString(name, std::strlen(name));
        // SIZE_MAX marks a name that was not found; it differs from every expected offset, so the
        // comparison fails.
        return shared ? static_cast<size_t>(shared - GetCommonStringBufferBegin()) : SIZE_MAX;
    }
}

TEST_F(CommonStrings, OffsetsAreFixed)
{
    struct Case { const char* name; size_t offset; };
    // An offset is the previous one plus the name's length and its terminator: "AnimationClip" at
    // 5 has 13 characters, so "AnimationCurve" starts at 19.
    const Case cases[] = {
        { "AABB", 0 }, { "AnimationClip", 5 }, { "AnimationCurve", 19 }, { "AnimationState", 34 },
        { "Generic Mono", 183 }, { "long long", 231 }, { "m_Name", 427 }, { "PPtr<Component>", 548 },
        { "string", 840 }, { "unsigned long long", 947 }, { "m_ScriptingClassIdentifier", 1015 },
        { "Type*", 1051 }, { "m_CorrespondingSourceObject", 1093 }, { "m_PrefabInstance", 1121 },
        { "m_PrefabAsset", 1138 }, { "", 1152 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OffsetOf(c.name), c.offset);
    }
    EXPECT_EQ(GetCommonStringBufferEnd() - GetCommonStringBufferBegin(), 1153);
    EXPECT_EQ(GetCommonEmptyString(), GetCommonStringBufferBegin() + 1152);
}

TEST_F(CommonStrings, EveryNameOfTheBufferIsFoundAtItsOwnOffset)
{
    size_t count = 0;
    // The last step starts at the empty string, where length 0 plus 1 reaches the end of the
    // buffer.
    for (const char* p = GetCommonStringBufferBegin(); p < GetCommonStringBufferEnd(); p += std::strlen(p) + 1)
    {
        // A copy of the text, so the lookup goes through the hash buckets.
        const std::string copy(p);
        EXPECT_EQ(FindCommonString(copy.c_str(), copy.size()), p) << copy;
        ++count;
    }
    EXPECT_EQ(count, 108u); // 107 names and the empty string
}

TEST_F(CommonStrings, LookupRules)
{
    // Null and pointers inside the buffer come back unchanged.
    EXPECT_EQ(FindCommonString(nullptr, 3), nullptr);
    // "AnimationClip" starts at 5, so this points at "imationClip", which is not a name in the
    // table.
    const char* middle = GetCommonStringBufferBegin() + 7; // inside "AnimationClip"
    EXPECT_EQ(FindCommonString(middle, 4), middle);
    // Unknown text, and a prefix of a known name.
    EXPECT_EQ(FindCommonString("m_Nam", 5), nullptr);
    // The given length matches the 17 characters of the text, so it is the text itself that is
    // unknown.
    EXPECT_EQ(FindCommonString("not a common name", 17), nullptr);
    // The length decides, not the terminator.
    const char text[] = "m_NameAndMore";
    // Only "m_Name" is looked at, although the text runs on after it.
    EXPECT_EQ(FindCommonString(text, 6), GetCommonStringBufferBegin() + 427);
    // With no bytes the loop does not run and the start value comes back.
    EXPECT_EQ(CommonStringHash("", 0), 2166136261u);
    EXPECT_EQ(CommonStringHash("a", 1), 0xE40C292Cu);
}

TEST_F(CommonStrings, ConstantStringSharesCommonNamesAndCopiesOthers)
{
    ConstantString name("m_Name", kMemTempAlloc);
    EXPECT_FALSE(name.owns_heap());
    EXPECT_EQ(name.c_str(), GetCommonStringBufferBegin() + 427);

    ConstantString other("Unusual", kMemTempAlloc); // 7 characters: a 16-byte block
    EXPECT_TRUE(other.owns_heap());
    EXPECT_STREQ(other.c_str(), "Unusual");
    // The text follows an 8-byte header, so stepping back 8 gives the start of the block, which
    // must be 16-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(other.c_str() - 8) % 16, 0u);
    EXPECT_EQ(other.get_ref_count(), 1);
    {
        ConstantString copy(other);
        EXPECT_EQ(copy.c_str(), other.c_str());
        EXPECT_EQ(other.get_ref_count(), 2);
        ConstantString third;
        // Assigning shares the same block too, which makes three owners; the end of the scope
        // drops two of them.
        third = copy;
        EXPECT_EQ(other.get_ref_count(), 3);
    }
    EXPECT_EQ(other.get_ref_count(), 1);
    other.cleanup(); // the last release frees (checked by the leak sanitizer)
    EXPECT_FALSE(other.is_set());
    EXPECT_STREQ(other.c_str(), "");

    ConstantString empty;
    empty.create_empty();
    EXPECT_EQ(empty.c_str(), GetCommonEmptyString());
    EXPECT_TRUE(empty == "");
}

TEST_F(CommonStrings, ConstantStringSelfAssignmentAndPrefixes)
{
    ConstantString s("a name that is not common", kMemDefault);
    s.assign(s.c_str(), kMemDefault); // its own text: made before the old one is released
    EXPECT_STREQ(s.c_str(), "a name that is not common");
    // Skips "a " and takes four characters from the middle of the string's own block, so the copy
    // must be finished before that block is released.
    s.assign(s.c_str() + 2, 4, kMemDefault);
    EXPECT_STREQ(s.c_str(), "name");
    ConstantString& alias = s;
    // Both sides are the same object, so assign returns early and the text survives.
    s = alias;
    EXPECT_STREQ(s.c_str(), "name");

    // A prefix of a shared name is its own text, not the whole name.
    ConstantString prefix(GetCommonStringBufferBegin() + 5, 9, kMemDefault); // "Animation" of "AnimationClip"
    // The shared name goes on after nine characters, so the pointer cannot stand for the prefix
    // and a copy is made.
    EXPECT_STREQ(prefix.c_str(), "Animation");
    EXPECT_TRUE(prefix.owns_heap());
}

TEST_F(CommonStrings, ReleasesFromManyThreads)
{
    ConstantString original("shared between threads", kMemDefault);
    // The 64 copies and the original share one block, so the count starts at 65.
    std::vector<ConstantString> copies(64, original);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&copies, t] {
            // Thread t clears t, t + 4, t + 8 and so on, 16 strings in all. No string is touched
            // by two threads; only the reference count is shared.
            for (size_t i = t; i < copies.size(); i += 4)
                copies[i].cleanup();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(original.get_ref_count(), 1);
}

// Leaves out the fixture because it controls the table's lifetime itself.
TEST(CommonStringTableLifecycle, WithoutTableEverythingIsCopied)
{
    CommonStringTable::StaticCleanup();
    EXPECT_EQ(GetCommonStringTable(), nullptr);
    ConstantString s("m_Name", kMemDefault);
    // A common name is copied here because the lookup has no table to search.
    EXPECT_TRUE(s.owns_heap());
    EXPECT_STREQ(s.c_str(), "m_Name");
    // Puts the table back, after which the same name is shared again.
    CommonStringTable::StaticInitialize();
    ASSERT_NE(GetCommonStringTable(), nullptr);
    EXPECT_EQ(GetCommonStringTable()->GetMemoryLabel(), kMemString);
    ConstantString t("m_Name", kMemDefault);
    EXPECT_FALSE(t.owns_heap());
}
} // namespace ConstantStringTestsFile
