/*
 * Exercises the File class and the free functions for files and folders over the started file
 * system of the base fixture. The tests put files in place with Write, reach them through File or
 * the helpers, and compare contents, positions or listings. File's retry delay is shared by all
 * File objects, so the fixture sets it back after each test.
 */
#include "Runtime/VirtualFileSystem/File.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace FileTestsFile
{

namespace
{
    class FileTest : public FileSystemTest
    {
    protected:
        void TearDown() override
        {
            // Runs even when a test stops at a failed assertion, so a shortened delay does not
            // reach the next test.
            File::SetRetryDelaySeconds(0.2);
            FileSystemTest::TearDown();
        }
    };

    core::string_ref R(const std::string& s) { return core::string_ref(s.c_str(), s.size()); }
}

TEST_F(FileTest, ReadsWholeRangesAndSeeks)
{
    Write("data.bin", "0123456789");
    File file;
    ASSERT_TRUE(file.Open(R(Path("data.bin")), kFilePermissionRead));
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(file.GetFileLength(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(3, buffer, 4), 4u);
    EXPECT_STREQ(buffer, "3456");
    // A positioned read also moves the cursor: 3 + 4 = 7.
    EXPECT_EQ(file.GetPosition(), 7u);
    // Ten bytes are asked for at position 8 of 10, and the two that exist are returned as a count.
    EXPECT_EQ(file.Read(8, buffer, 10), 2u) << "reading past the end returns what exists";
    ASSERT_TRUE(file.Seek(1, kFileOriginBegin));
    EXPECT_EQ(file.GetPosition(), 1u);
    char one[2] = {};
    EXPECT_EQ(file.Read(one, 1), 1u);
    EXPECT_STREQ(one, "1");
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(file.Read(0, buffer, 4), 0u);

    // One byte more than the three read, left zero so that the comparison finds a terminator.
    char range[4] = {};
    EXPECT_TRUE(ReadFromFile(R(Path("data.bin")), range, 6, 3));
    EXPECT_STREQ(range, "678");
    EXPECT_FALSE(ReadFromFile(R(Path("data.bin")), range, 9, 3)) << "a short range is not a success";
    EXPECT_FALSE(ReadFromFile(R(Path("missing.bin")), range, 0, 1));
}

TEST_F(FileTest, OpenFailureLeavesTheFileClosedAndRetryWaitsForTheFile)
{
    File file;
    EXPECT_FALSE(file.Open(R(Path("late.bin")), kFilePermissionRead));
    EXPECT_FALSE(file.IsValid());
    EXPECT_FALSE(file.Open(R(m_Root), kFilePermissionRead)) << "a folder is not a file";

    // Five attempts with 0.05 s between them cover about 0.2 s. The file appears after 80 ms, so
    // attempts at roughly 0 and 50 ms miss it and the one near 100 ms finds it.
    File::SetRetryDelaySeconds(0.05);
    std::thread creator([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        Write("late.bin", "x");
    });
    auto start = std::chrono::steady_clock::now();
    bool opened = file.Open(R(Path("late.bin")), kFilePermissionRead, kFileAutoBehaviorRetryOnOpen);
    auto elapsed = std::chrono::steady_clock::now() - start;
    creator.join();
    EXPECT_TRUE(opened);
    EXPECT_GE(elapsed, std::chrono::milliseconds(80));

    File never;
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(never.Open(R(Path("never.bin")), kFilePermissionRead, kFileAutoBehaviorRetryOnOpen));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "four waits between five attempts";
}

TEST_F(FileTest, DirectoriesAndListings)
{
    std::string nested = Path("a/b/c");
    EXPECT_TRUE(CreateDirectoryRecursive(R(nested)));
    EXPECT_TRUE(IsDirectoryCreated(R(Path("a"))));
    EXPECT_TRUE(IsDirectoryCreated(R(Path("a/b"))));
    EXPECT_TRUE(IsDirectoryCreated(R(nested)));
    EXPECT_TRUE(CreateDirectory(R(nested))) << "an existing folder is fine";
    Write("a/file.txt", "hello");
    EXPECT_FALSE(CreateDirectory(R(Path("a/file.txt")))) << "an existing file is not a folder";
    EXPECT_TRUE(IsFileCreated(R(Path("a/file.txt"))));
    EXPECT_FALSE(IsFileCreated(R(Path("a"))));
    EXPECT_EQ(GetFileLength(R(Path("a/file.txt"))), 5u);
    EXPECT_FALSE(CreateDirectoryRecursive(R(Path("a/file.txt/sub"))));
    Write("a/.hidden", "");
    Write("a/scratch.TMP", "");

    std::set<core::string> all;
    // No filter is given, so hidden and temporary names are included. The listing stays at one
    // level, showing "a/b" but not "a/b/c", and the names are cut relative to the root.
    EXPECT_TRUE(GetFolderContentsAtPath(R(Path("a")), all, kFolderContentsRelativeToBasePath, R(m_Root)));
    std::set<std::string> names;
    for (const core::string& s : all)
        names.insert(s.c_str());
    EXPECT_EQ(names, (std::set<std::string>{ "a/.hidden", "a/b", "a/file.txt", "a/scratch.TMP" }));

    std::set<core::string> filtered;
    // Each flag removes one kind: ignored names drop ".hidden", temporary files drop
    // "scratch.TMP", and visible directories drop "b". The text file is what remains.
    GetFolderContentsAtPath(R(Path("a")), kFileEnumerationSkipIgnoredNames | kFileEnumerationSkipTempFiles | kFileEnumerationSkipVisibleDirectories,
                            filtered, kFolderContentsAbsolute, "");
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(std::string(filtered.begin()->c_str()), Path("a/file.txt"));

    EXPECT_FALSE(GetApplicationFolder().empty());
    EXPECT_TRUE(IsAbsoluteFilePath("/x"));
    EXPECT_FALSE(IsAbsoluteFilePath("x"));
}
} // namespace FileTestsFile
