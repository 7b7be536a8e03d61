/*
 * Checks the path helpers with tables of literal inputs and expected results, mostly edge cases
 * such as empty strings, doubled slashes and dots in directory names. Each table loop uses EXPECT,
 * so a failing row doesn't stop the later ones, and the streamed input tells which row failed.
 */
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <gtest/gtest.h>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace PathNameUtilityTestsFile
{

namespace
{
    // Copies by size, not up to the first null, so a stray null inside a result makes the
    // comparison fail.
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }
    struct Case2 { const char* a; const char* b; const char* expected; };
    struct Case1 { const char* in; const char* expected; };
}

TEST(PathNameUtility, AppendPathName)
{
    // At most one slash is dropped at the seam: "a//" plus "//b" has four and keeps three. An
    // empty side adds no separator.
    const Case2 cases[] = {
        { "a/", "/b", "a/b" }, { "a", "b", "a/b" }, { "", "b", "b" }, { "a", "", "a" },
        { "a/", "b", "a/b" }, { "a", "/b", "a/b" }, { "/", "/", "/" }, { "a//", "//b", "a///b" },
    };
    for (const Case2& c : cases)
        EXPECT_EQ(S(AppendPathName(c.a, c.b)), c.expected) << c.a << " + " << c.b;
    EXPECT_EQ(S(AppendPathNameExtension("file", "png")), "file.png");
    EXPECT_EQ(S(AppendPathNameExtension("file", "")), "file");
}

TEST(PathNameUtility, ExtensionsAndComponents)
{
    // Only a dot after the last slash counts, so "dir.old/file" has no extension, while ".hidden"
    // is all extension.
    const Case1 extension[] = { { "dir.old/file", "" }, { "a/b.tar.gz", "gz" }, { "file.", "" }, { ".hidden", "hidden" }, { "", "" } };
    for (const Case1& c : extension)
        EXPECT_EQ(S(GetPathNameExtension(c.in)), c.expected) << c.in;

    const Case1 deleteExtension[] = { { "dir.old/file", "dir.old/file" }, { "a/b.tar.gz", "a/b.tar" }, { "noext", "noext" } };
    for (const Case1& c : deleteExtension)
        EXPECT_EQ(S(DeletePathNameExtension(c.in)), c.expected) << c.in;

    const Case1 last[] = { { "a/b/c", "c" }, { "c", "c" }, { "a/b/", "" } };
    for (const Case1& c : last)
        EXPECT_EQ(S(GetLastPathNameComponent(c.in)), c.expected) << c.in;

    // Trailing slashes go before the component does: "a/b/c/" gives "a/b", not "a/b/c". A root
    // slash survives in "/c", but "///" has no component and becomes empty.
    const Case1 deleteLast[] = {
        { "a/b/c", "a/b" }, { "a/b/c/", "a/b" }, { "a//b", "a" }, { "/c", "/" }, { "c", "" },
        { "", "" }, { "///", "" }, { "//c//", "/" },
    };
    for (const Case1& c : deleteLast)
        EXPECT_EQ(S(DeleteLastPathNameComponent(c.in)), c.expected) << c.in;

    // A single leading slash is removed only when something other than a second slash follows it.
    const Case1 standardize[] = { { "/abc", "abc" }, { "//abc", "//abc" }, { "/", "/" }, { "abc", "abc" } };
    for (const Case1& c : standardize)
        EXPECT_EQ(S(StandardizePathName(c.in)), c.expected) << c.in;
}

TEST(PathNameUtility, SeparatorsAndPrefixes)
{
    // A local array, because the conversion writes into the buffer and a string literal must not
    // be modified.
    char path[] = "a\\b\\c";
    ConvertSeparatorsToZelto(path);
    EXPECT_STREQ(path, "a/b/c");

    // The number is the prefix length without the null. With false as the last argument, "data" is
    // also found behind "root/".
    EXPECT_STREQ(SkipPathPrefix("/data/x/y", "/data", 5, true), "x/y");
    EXPECT_STREQ(SkipPathPrefix("/other/x", "/data", 5, true), "/other/x");
    EXPECT_STREQ(SkipPathPrefix("root/data//x", "data", 4, false), "x");
    EXPECT_STREQ(SkipPathPrefix("//x", "zzz", 3, false), "x") << "no match still skips leading slashes";

    struct Case { const char* path; const char* oldDir; const char* newDir; const char* expected; };
    const Case cases[] = {
        { "old/dir/file.txt", "old/dir", "new", "new/file.txt" },
        { "old/dir/file.txt", "old/dir/", "new/", "new/file.txt" },
        { "old\\dir\\file.txt", "old/dir", "new", "new/file.txt" },
        { "other/file.txt", "old/dir", "new", "other/file.txt" },        // prefix does not match
        { "old/dirt/file.txt", "old/dir", "new", "old/dirt/file.txt" },  // not a whole component
        { "old/dir", "old/dir", "new", "new" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(ReplaceDirectoryInPath(c.path, c.oldDir, c.newDir)), c.expected) << c.path;
}
} // namespace PathNameUtilityTestsFile
