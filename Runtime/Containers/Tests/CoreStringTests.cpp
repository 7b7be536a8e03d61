/*
 * Pins down how core::string and core::string_ref behave: where text is stored, when capacity
 * grows, which label a buffer stays under, and how edits and searches treat their ranges. Results
 * of edits go to ExpectText, which compares them with text built separately, often by doing the
 * same edit on a std::string. The cases concentrate on lengths around the 15-character inline
 * limit, on source text that lies inside the string being changed, and on borrowed text that must
 * stay untouched. The tests share no state, so they can run in any order.
 */
#include "Runtime/Containers/CoreString.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CoreStringTestsFile
{

namespace
{
    // Copies by pointer and length rather than through c_str(), so zero bytes inside the text
    // survive and borrowed text needs no terminator.
    std::string Std(const core::string& s) { return std::string(s.data(), s.size()); }

    // The first bytes of the text must match and the text must be terminated.
    void ExpectText(const core::string& s, const std::string& expected)
    {
        // A failed ASSERT here leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(s.size(), expected.size());
        EXPECT_EQ(Std(s), expected);
        // Borrowed text may end without a zero, and reading the byte at size() could then fall
        // outside the borrowed range, so only inline and owned text is checked for one.
        if (!s.is_external())
        {
            EXPECT_EQ(s.c_str()[s.size()], '\0');
        }
    }
}

TEST(CoreString, DefaultIsEmptyInlineUnderStringLabel)
{
    core::string s;
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(s.capacity(), 15u);
    EXPECT_EQ(s.get_memory_label(), kMemString);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(CoreString, InlineToHeapBoundary)
{
    // Capacity counts characters without the terminator. Up to 15 characters it stays at the
    // inline 15; from 16 on it equals the length, because construction leaves no spare room.
    struct Case { size_t length; bool inlineExpected; size_t capacity; };
    const Case cases[] = { { 0, true, 15 }, { 1, true, 15 }, { 15, true, 15 }, { 16, false, 16 }, { 17, false, 17 }, { 100, false, 100 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        core::string s(text.c_str(), kMemTempAlloc);
        EXPECT_EQ(s.is_inline(), c.inlineExpected);
        EXPECT_EQ(s.owns_data(), !c.inlineExpected);
        // Assignment sizes the block exactly: 16 characters ask for 17 bytes.
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.get_memory_label(), kMemTempAlloc);
        ExpectText(s, text);
    }
}

// Over 200 characters, capacity changes when the 16th, 31st, 61st and 121st are added: 15, 30, 60,
// 120, 240. Doubling applies to the capacity, not to the byte count with its terminator.
TEST(CoreString, AppendOneCharacterAtATimeDoublesCapacityInForce)
{
    // append of one character and push_back grow alike.
    for (bool pushBack : { false, true })
    {
        SCOPED_TRACE(pushBack ? "push_back" : "append");
        core::string s;
        std::string expected;
        std::vector<size_t> capacities;
        for (int i = 0; i < 200; ++i)
        {
            const char ch = static_cast<char>('a' + i % 26);
            if (pushBack)
                s.push_back(ch);
            else
                s.append(&ch, 1);
            expected.push_back(ch);
            // Stores a capacity only when it differs from the last one, so the vector ends up as
            // the sequence of growth steps.
            if (capacities.empty() || capacities.back() != s.capacity())
                capacities.push_back(s.capacity());
            // The string holds i + 1 characters at this point, so i = 14 is the fifteenth and last
            // one that must still fit inline.
            if (i < 15)
            {
                EXPECT_TRUE(s.is_inline());
            }
            ASSERT_EQ(s.c_str()[s.size()], '\0') << i;
        }
        EXPECT_EQ(capacities, (std::vector<size_t>{ 15, 30, 60, 120, 240 }));
        ExpectText(s, expected);
    }
}

TEST(CoreString, ShrinkingBackToInlineKeepsText)
{
    // Forty characters start on the heap. The three that remain must be carried into the inline
    // storage before the heap block is let go.
    core::string s(std::string(40, 'q').c_str());
    s.resize(3);
    s.shrink_to_fit();
    EXPECT_TRUE(s.is_inline());
    ExpectText(s, "qqq");
}

// The source pointer lies in the string's own buffer, so assign must not free or overwrite that
// buffer before the characters have been taken from it.
TEST(CoreString, AssignOwnSubstring)
{
    struct Case { const char* text; size_t offset; size_t length; const char* expected; };
    // In the last case offset 20 of 26 letters leaves six, so the requested 100 is cut to
    // "uvwxyz". The clamp applies because the pointer is into the string itself; for a foreign
    // pointer the string could not know where the text ends.
    const Case cases[] = {
        { "0123456789", 5, 5, "56789" },                    // inline, second half
        { "0123456789", 0, 4, "0123" },                     // inline, prefix
        { "abcdefghijklmnopqrstuvwxyz", 13, 13, "nopqrstuvwxyz" }, // heap, second half
        { "abcdefghijklmnopqrstuvwxyz", 20, 100, "uvwxyz" },   // length past the end is clamped to the text
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        core::string s(c.text);
        s.assign(s.c_str() + c.offset, c.length);
        ExpectText(s, c.expected);
    }
}

TEST(CoreString, AppendSelfDoublesTextAcrossReallocation)
{
    // The lengths put the result on either side of a storage change: 5 doubles to 10 and stays
    // inline, 8 becomes 16 and must move to the heap, and 16 and above start on the heap and
    // reallocate.
    for (size_t length : { 5u, 8u, 15u, 16u, 29u, 30u, 100u })
    {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char>('A' + i % 26));
        core::string s(text.c_str());
        s.append(s);
        ExpectText(s, text + text);
        // A piece of itself as well.
        core::string t(text.c_str());
        // The source starts one character in, so it has to be found again by offset if the buffer
        // moves. With length 8 the result is 8 + 7 = 15 characters, which just fits inline.
        t.append(t.c_str() + 1, length - 1);
        ExpectText(t, text + text.substr(1));
    }
}

TEST(CoreString, InsertFromItself)
{
    const std::string base = "0123456789abcdefghij";
    // The source is characters 2 to 9. Position 0 shifts all of it, 3 splits it in two, 10 lies
    // directly behind it and 20 is the end of the text. The string was built with capacity 20, so
    // growing to 28 also replaces the buffer.
    for (size_t pos : { 0u, 3u, 10u, 20u })
    {
        SCOPED_TRACE(pos);
        core::string s(base.c_str());
        s.insert(pos, s.c_str() + 2, 8);
        std::string expected = base;
        // The piece is taken from the untouched base, which gives the result as if the source had
        // been copied before anything moved.
        expected.insert(pos, base.substr(2, 8));
        ExpectText(s, expected);
    }
}

TEST(CoreString, ReplaceFromItselfOnStackAndTempBuffers)
{
    // 1,999 bytes are staged on the stack, 2,000 go through the temp allocator.
    for (size_t length : { 1999u, 2000u })
    {
        SCOPED_TRACE(length);
        std::string base;
        // Stepping by 7 through 26 letters visits each letter once before repeating, so text
        // copied from a slightly wrong offset does not match. The extra 100 characters keep the
        // source range, 50 to 50 + length, inside the text.
        for (size_t i = 0; i < length + 100; ++i)
            base.push_back(static_cast<char>('a' + (i * 7) % 26));
        core::string s(base.c_str());
        // The replaced range lies before the source, so making room for the longer text shifts the
        // very characters being inserted; they must be staged elsewhere first.
        s.replace(10, 5, s.c_str() + 50, length);
        std::string expected = base;
        expected.replace(10, 5, base.substr(50, length));
        ExpectText(s, expected);
    }
}

TEST(CoreString, ReplaceShorterLongerAndErase)
{
    struct Case { const char* text; size_t pos; size_t count; const char* with; const char* expected; };
    // Ranges are clamped rather than rejected: count 100 at position 6 replaces just the five
    // characters left, and position 50 is pulled back to the end, 11, which turns the call into an
    // append. A count of 0 is a plain insertion.
    const Case cases[] = {
        { "hello world", 6, 5, "there", "hello there" },
        { "hello world", 0, 5, "bye", "bye world" },
        { "hello world", 5, 0, ", big", "hello, big world" },
        { "hello world", 6, 100, "all of the people out there", "hello all of the people out there" },
        { "hello world", 11, 0, "!", "hello world!" },
        { "hello world", 50, 2, "?", "hello world?" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        core::string s(c.text);
        s.replace(c.pos, c.count, c.with);
        ExpectText(s, c.expected);
    }
    core::string e("abcdefghijklmnopqrstuvwxyz");
    // Removes indices 3 to 22, "d" to "w", and joins "abc" with "xyz".
    e.erase(3, 20);
    ExpectText(e, "abcxyz");
    e.erase(100, 2); // past the end: nothing
    // Without a count, everything from index 4 on goes, leaving "abcx".
    e.erase(4);
    ExpectText(e, "abcx");
}

TEST(CoreString, ExternalStringIsSharedAndNeverWritten)
{
    // A writable array, not a literal, so that a stray write would change the text and be caught
    // by the comparison with the copy in original.
    char text[] = "borrowed text that is long enough";
    const std::string original = text;
    core::string ext = core::string::create_from_external(text, sizeof(text) - 1);
    EXPECT_TRUE(ext.is_external());
    EXPECT_EQ(ext.c_str(), text);
    EXPECT_EQ(ext.capacity(), ext.size());

    // Copying a borrowed string borrows again: both point at the same array, which must therefore
    // outlive the copies as well.
    core::string copy(ext);
    EXPECT_TRUE(copy.is_external());
    EXPECT_EQ(copy.c_str(), text);

    core::string appended(ext);
    appended.append("!", 1);
    EXPECT_FALSE(appended.is_external());
    ExpectText(appended, original + "!");

    core::string pushed(ext);
    pushed.push_back('?');
    EXPECT_FALSE(pushed.is_external());
    ExpectText(pushed, original + "?");

    core::string erased(ext);
    erased.erase(0, 9);
    ExpectText(erased, original.substr(9));

    core::string replaced(ext);
    replaced.replace(0, 8, "lent");
    ExpectText(replaced, "lent" + original.substr(8));

    // After all the edits above, the array, the first string's view of it and its pointer must be
    // unchanged.
    EXPECT_EQ(std::string(text), original);
    ExpectText(ext, original);
    EXPECT_EQ(ext.c_str(), text);

    // Mutable access gives the string its own copy before anything is written.
    core::string writable(ext);
    writable[0] = 'B';
    EXPECT_FALSE(writable.is_external());
    EXPECT_EQ(text[0], 'b');
}

TEST(CoreString, ShrinkingResizeOfExternalTextCopiesInstead)
{
    char text[] = "0123456789ABCDEFGHIJ";
    // Covers results that fit inline (0, 5, 15) and ones that need the heap (16, 20, 25). At 20
    // the length does not change, yet the string must still stop borrowing.
    for (size_t newSize : { 0u, 5u, 15u, 16u, 20u, 25u })
    {
        SCOPED_TRACE(newSize);
        core::string s = core::string::create_from_external(text, 20);
        s.resize(newSize, '#');
        EXPECT_STREQ(text, "0123456789ABCDEFGHIJ");
        EXPECT_FALSE(s.is_external());
        // Cutting first and padding second covers both directions: for 25, substr yields all 20
        // characters and resize adds five '#'.
        std::string expected = std::string("0123456789ABCDEFGHIJ").substr(0, newSize);
        expected.resize(newSize, '#');
        ExpectText(s, expected);
    }
}

TEST(CoreString, ExternalTextWithoutTerminatorIsCopiedExactly)
{
    // The byte after the borrowed three is 'X', not zero, so code that relied on a terminator
    // would pick up extra characters.
    const char text[] = { 'a', 'b', 'c', 'X', 'Y' };
    core::string s = core::string::create_from_external(text, 3);
    s.assign(s.data() + 1, 2); // a piece of the borrowed text
    ExpectText(s, "bc");
    EXPECT_FALSE(s.is_external());
}

TEST(CoreString, SwapKeepsEachBufferUnderItsOwnLabel)
{
    // Both texts are longer than 15 characters, so both sides own heap blocks. With different
    // labels the blocks cannot simply trade places, or each would later be freed under the wrong
    // label; the text is copied instead.
    const std::string a(40, 'a');
    const std::string b(50, 'b');
    core::string temp(a.c_str(), kMemTempAlloc);
    core::string str(b.c_str(), kMemString);
    temp.swap(str);
    EXPECT_EQ(temp.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(str.get_memory_label(), kMemString);
    ExpectText(temp, b);
    ExpectText(str, a);

    // Equal labels exchange buffers without copying.
    core::string x("short"), y(a.c_str());
    // Here y is on the heap and x is inline: x must take over y's very pointer, while "short" is
    // carried across as characters.
    const char* yData = y.data();
    x.swap(y);
    EXPECT_EQ(x.data(), yData);
    ExpectText(y, "short");
}

TEST(CoreString, CopyAndConcatenationLabels)
{
    // A copy takes the label of its source unless one is passed, and a sum takes the label of its
    // left operand, here kMemTempAlloc although b is under kMemString.
    core::string a("left side", kMemTempAlloc);
    core::string copy(a);
    EXPECT_EQ(copy.get_memory_label(), kMemTempAlloc);
    core::string relabelled(a, kMemDefault);
    EXPECT_EQ(relabelled.get_memory_label(), kMemDefault);

    core::string b("+ right side");
    core::string sum = a + b;
    EXPECT_EQ(sum.get_memory_label(), kMemTempAlloc);
    ExpectText(sum, "left side+ right side");
    // 9 + 12 = 21 characters, so the sum is sized once for both parts instead of growing by
    // doubling.
    EXPECT_EQ(sum.capacity(), 21u); // reserved exactly
    ExpectText(a + "!", "left side!");
    ExpectText(b + 'x', "+ right sidex");

    core::string_with_label<kMemTempAllocId> fixed("abc");
    EXPECT_EQ(fixed.get_memory_label(), kMemTempAlloc);
}

TEST(CoreString, Comparisons)
{
    core::string s("abc");
    EXPECT_TRUE(s == "abc");
    EXPECT_FALSE(s == "abcd");
    EXPECT_FALSE(s == "ab");
    EXPECT_TRUE(s == core::string_ref("abc"));
    // The explicit length keeps the zero byte and the 'c'. A plain literal on the other side ends
    // at its first zero, so both comparisons below set four characters against "ab" and fail.
    core::string withZero("ab\0c", 4);
    EXPECT_FALSE(withZero == "ab");
    EXPECT_FALSE(withZero == "ab\0c");

    EXPECT_TRUE(core::string("ab") < core::string("abc"));
    EXPECT_TRUE(core::string("abc") < core::string("abd"));
    EXPECT_FALSE(core::string("abd") < core::string("abc"));
    // Bytes compare unsigned.
    EXPECT_TRUE(core::string("a") < core::string("\xE0"));
}

TEST(CoreString, FindAndRfind)
{
    const core::string s("abcabcab");
    const size_t npos = core::string::npos;
    struct Case { const char* needle; size_t pos; size_t expected; };
    // Matches start at 0 and 3 for "abc", and at 0, 3 and 6 for "ab". Searching "ab" from 7 sees
    // just the final "b" and finds nothing.
    const Case finds[] = {
        { "abc", 0, 0 }, { "abc", 1, 3 }, { "cab", 0, 2 }, { "ab", 7, npos },
        { "x", 0, npos }, { "abcabcab", 0, 0 }, { "abcabcabc", 0, npos }, { "", 4, 4 },
    };
    for (const Case& c : finds)
    {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(s.find(c.needle, c.pos), c.expected);
    }
    // The position limits where a match may start, not where it ends: "ab" with 7 gives 6, and
    // "abc" with 2 gives 0 although that match reaches index 2. An empty needle returns the
    // position, cut to the length: 100 becomes 8.
    const Case rfinds[] = {
        { "abc", npos, 3 }, { "abc", 2, 0 }, { "cab", npos, 5 }, { "ab", 7, 6 },
        { "x", npos, npos }, { "abcabcab", npos, 0 },
        { "abcabcabc", npos, npos }, // longer than the text: no wrap-around
        { "", 4, 4 }, { "", 100, 8 },
    };
    for (const Case& c : rfinds)
    {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(s.rfind(c.needle, c.pos), c.expected);
    }
    EXPECT_EQ(core::string("ab").rfind("abcdefgh", 1), npos);
    EXPECT_EQ(core::string().rfind("a"), npos);
}

// Needles at every place of a longer text (the library search handles the
// start, the end, overlaps and near misses differently).
TEST(CoreString, FindInLongerTextMatchesTheStandardString)
{
    // The first 300 characters repeat "acebd", "needle!" sits at 300, and after 40 'n' the cut-off
    // "needl" starts at 347. So "needl" searched from 301 must skip to the very end, while
    // "needle!" from there finds nothing.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>('a' + (i * 7) % 5);
    text += "needle!";
    text += std::string(40, 'n');
    text += "needl";
    const core::string s(text.c_str(), text.size());
    const char* needles[] = { "needle!", "needl", "nn", "n", "a", "!", "abcde", "eeee", "needle!x", "cadbe" };
    for (const char* needle : needles)
        for (size_t pos : { size_t(0), size_t(1), size_t(150), size_t(299), size_t(300), size_t(301), text.size() - 1, text.size(), text.size() + 5 })
        {
            SCOPED_TRACE(std::string(needle) + " from " + std::to_string(pos));
            // The start positions include the length itself and five past it, where both searches
            // must report npos.
            ASSERT_EQ(s.find(needle, pos), text.find(needle, pos));
            ASSERT_EQ(s.find(needle[0], pos), text.find(needle[0], pos));
        }
    // A zero byte inside the text and the needle is an ordinary byte.
    const char withZero[] = { 'x', '\0', 'y', 'x', '\0', 'z' };
    const core::string z(withZero, sizeof(withZero));
    // The last argument is the needle's length, needed because the needle begins with a zero. The
    // zero at 1 is followed by 'y', so the match is at 4.
    EXPECT_EQ(z.find("\0z", 0, 2), 4u);
    EXPECT_EQ(z.find('\0', 2), 4u);
}

TEST(CoreStringRef, FindAndFindLastNotOfBehaveAsTheStrings)
{
    const char text[] = "abcabcab--not a terminator";
    const core::string_ref view(text, 8);  // "abcabcab", not terminated
    const core::string owned("abcabcab");
    const size_t npos = core::string_ref::npos;
    struct Find { const char* needle; size_t pos; size_t expected; };
    // Needle "abcabcab-" would match if the search read past the view's eight characters. An empty
    // needle returns the start position even beyond the end, 20 for 20, unlike rfind, which cuts
    // it to the length.
    const Find finds[] = {
        { "abc", 0, 0 }, { "abc", 1, 3 }, { "cab", 0, 2 }, { "ab", 7, npos }, { "c", 6, npos },
        { "x", 0, npos }, { "abcabcab", 0, 0 }, { "abcabcab-", 0, npos }, { "", 4, 4 }, { "", 20, 20 },
    };
    for (const Find& c : finds)
    {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(view.find(c.needle, c.pos, std::strlen(c.needle)), c.expected);
        EXPECT_EQ(owned.find(c.needle, c.pos, std::strlen(c.needle)), c.expected);
    }
    struct NotOf { const char* set; size_t pos; size_t expected; };
    // The position is where the backward scan begins: for set "a" from 3, index 3 is an 'a', so
    // the answer is 2. An empty set excludes nothing, so the scan stops at once, at 7 or at the
    // given position.
    const NotOf notOfs[] = {
        { "b", npos, 6 }, { "ab", npos, 5 }, { "abc", npos, npos }, { "a", 3, 2 },
        { "", npos, 7 }, { "", 3, 3 }, { "-", npos, 7 },  // the byte after the view is not looked at
    };
    for (const NotOf& c : notOfs)
    {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(view.find_last_not_of(c.set, c.pos), c.expected);
        EXPECT_EQ(owned.find_last_not_of(c.set, c.pos), c.expected);
    }
    EXPECT_EQ(core::string_ref().find_last_not_of(""), npos);
    EXPECT_EQ(core::string_ref().find("", 0, 0), 0u);
    EXPECT_EQ(core::string_ref().find("a", 0, 1), npos);
}

TEST(CoreString, FindLastOfAndNotOf)
{
    const core::string s("path/to/file.txt");
    EXPECT_EQ(s.find_last_of("/"), 7u);
    // Starting at 6 steps over the slash at 7 and finds the one at 4.
    EXPECT_EQ(s.find_last_of("/", 6), 4u);
    EXPECT_EQ(s.find_last_of("/\\."), 12u);
    EXPECT_EQ(s.find_last_of("#"), core::string::npos);
    // Skips "txt" and the dot backwards and stops at the 'e' of "file", index 11. The set is a
    // list of characters, not a suffix.
    EXPECT_EQ(s.find_last_not_of("txt."), 11u);
    EXPECT_EQ(s.find_last_not_of(""), 15u);
    EXPECT_EQ(s.find_last_not_of("", 3), 3u);
    EXPECT_EQ(core::string().find_last_of("a"), core::string::npos);
    EXPECT_EQ(core::string().find_last_not_of(""), core::string::npos);
    EXPECT_EQ(core::string("aaa").find_last_not_of("a"), core::string::npos);
}

TEST(CoreString, MoveAndStdConversion)
{
    // Thirty characters put the text on the heap, so the move can hand over the block itself; the
    // pointer check proves that nothing was copied.
    core::string a(std::string(30, 'm').c_str());
    const char* data = a.data();
    core::string b(std::move(a));
    EXPECT_EQ(b.data(), data);
    EXPECT_TRUE(a.empty());
    std::string converted = static_cast<std::string>(b);
    EXPECT_EQ(converted, std::string(30, 'm'));
    core::string c(kMemTempAlloc);
    c = std::move(b); // different labels: copied
    ExpectText(c, std::string(30, 'm'));
    EXPECT_EQ(c.get_memory_label(), kMemTempAlloc);
}

TEST(CoreString, AppendCharacterRangeAndInsertCharacters)
{
    const char text[] = "range of characters";
    core::string s("x");
    // The end pointer is exclusive, and the - 1 keeps the array's terminator out of the text.
    s.append(text, text + sizeof(text) - 1);
    ExpectText(s, "xrange of characters");
    s.insert(1, 3, '-');
    ExpectText(s, "x---range of characters");
    s.clear();
    ExpectText(s, "");
}
} // namespace CoreStringTestsFile
