/*
 * Drives the handler directly against a temporary catalog folder that holds one asset, Data/a, of
 * 120 bytes. SetUp writes the file and points the catalog at the folder; TearDown undoes the
 * catalog settings and removes the folder. Entry prepares each FileEntryData by hand, so no
 * FileSystem has to be started.
 */
#include "Runtime/VirtualFileSystem/AssetCatalog/AssetCatalogFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/ConsoleCapture.h"
#include "Platform/AssetCatalog/DataAsset.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Its own namespace: test files share translation units in unity builds.
namespace AssetCatalogFileSystemHandlerTestsFile
{

namespace
{
    class AssetCatalogTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // mkdtemp replaces the X characters in place, so this must be a writable array, and
            // m_Root is copied from it afterwards.
            char pattern[] = "/tmp/tavrin-res-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
            ASSERT_EQ(mkdir((m_Root + "/Data").c_str(), 0700), 0);
            m_Bytes.resize(120);
            // The repeating alphabet makes a wrong offset show up: byte 10 is 'k' and byte 90 is
            // 'm' (90 % 26 = 12).
            for (size_t i = 0; i < m_Bytes.size(); ++i)
                m_Bytes[i] = char('a' + i % 26);
            FILE* f = std::fopen((m_Root + "/Data/a").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(m_Bytes.data(), 1, m_Bytes.size(), f);
            std::fclose(f);
            assetcatalog::SetCatalogFolder(m_Root.c_str());
        }
        void TearDown() override
        {
            assetcatalog::SetCatalogFolder(nullptr);
            // One test switches the class off; without this reset, lookups in later tests of the
            // same process would fail.
            assetcatalog::SetDataAssetClassAvailable(true);
            ASSERT_EQ(std::system(("rm -rf '" + m_Root + "'").c_str()), 0);
        }
        FileEntryData Entry(const char* path)
        {
            FileEntryData entry;
            EXPECT_TRUE(CopyFileEntryPath(entry.path, path));
            m_Handler.InitializeFileEntry(entry);
            return entry;
        }

        std::string m_Root;
        std::string m_Bytes;
        AssetCatalogFileSystemHandler m_Handler{"res:"};
    };
}

TEST_F(AssetCatalogTest, PathsNameTheirDataAsset)
{
    struct Case { const char* path; const char* name; bool exists; };
    // The slash after the mount point may be absent or repeated. "Data" is a folder on disk but no
    // asset, and ".." stays in the name as written instead of being resolved.
    const Case cases[] = {
        { "res:/Data/a", "Data/a", true },
        { "res:Data/a", "Data/a", true },
        { "res://Data/a", "Data/a", true },
        { "res:/Data/b", "Data/b", false },
        { "res:/Data", "Data", false },
        { "res:/../Data/a", "../Data/a", false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::string(m_Handler.StripMountPoint(c.path).c_str()), c.name) << c.path;
        FileEntryData entry = Entry(c.path);
        EXPECT_EQ(m_Handler.Exists(entry), c.exists) << c.path;
        EXPECT_EQ(m_Handler.Size(entry), c.exists ? 120u : 0u) << c.path;
    }
    EXPECT_TRUE(m_Handler.CanHandle("res:/x"));
    // The mount point has to be at the very start of the path.
    EXPECT_FALSE(m_Handler.CanHandle("/res:/x"));
}

TEST_F(AssetCatalogTest, ReadsAndSeeksWithinTheAsset)
{
    FileEntryData entry = Entry("res:/Data/a");
    // The refused write open leaves the entry unopened, so the read open that follows still works
    // on it.
    EXPECT_FALSE(m_Handler.Open(entry, kFilePermissionWrite, kFileAutoBehaviorNone));
    ASSERT_TRUE(m_Handler.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone));
    char buffer[200];
    uint64_t got = 0;
    // 90 + 100 runs past the end at 120, so 30 bytes arrive.
    ASSERT_TRUE(m_Handler.Read(entry, 90, 100, buffer, &got));
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(std::string(buffer, 30), m_Bytes.substr(90));
    ASSERT_TRUE(m_Handler.Read(entry, 130, 10, buffer, &got));
    EXPECT_EQ(got, 0u);
    // The position follows the requested start even though nothing was read there.
    EXPECT_EQ(m_Handler.Position(entry), 130u);
    EXPECT_FALSE(m_Handler.Write(entry, 0, 1, "x", &got));

    struct SeekCase { int64_t offset; FileOrigin origin; bool ok; uint64_t position; };
    // Rows depend on their order, as each starts from the position the one before left. 121 is one
    // past the end and keeps 120; 20 from the end gives 100; 5 more gives 105; the unknown origin
    // 9 rewinds to 0.
    const SeekCase seeks[] = {
        { 120, kFileOriginBegin, true, 120 },
        { 121, kFileOriginBegin, false, 120 },
        { 20, kFileOriginEnd, true, 100 },
        { 5, kFileOriginCurrent, true, 105 },
        { 7, FileOrigin(9), true, 0 },
    };
    for (const SeekCase& s : seeks)
    {
        EXPECT_EQ(m_Handler.Seek(entry, s.offset, s.origin), s.ok) << s.offset;
        EXPECT_EQ(m_Handler.Position(entry), s.position) << s.offset;
    }
    ASSERT_TRUE(m_Handler.Seek(entry, 10, kFileOriginBegin));
    // This overload takes no position, so it shows that the seek to 10 decides where reading
    // starts.
    ASSERT_TRUE(m_Handler.Read(entry, 5, buffer, &got));
    EXPECT_EQ(std::string(buffer, 5), m_Bytes.substr(10, 5));
    EXPECT_EQ(m_Handler.Size(entry), 120u);
    // The open file keeps the asset it read, even if the catalog changes.
    ASSERT_EQ(std::remove((m_Root + "/Data/a").c_str()), 0);
    EXPECT_EQ(m_Handler.Size(entry), 120u);
    EXPECT_TRUE(m_Handler.Close(entry));
    // The first Close dropped the open file, so a second has nothing to close. Size then falls
    // back to a fresh lookup, which no longer finds the removed asset.
    EXPECT_FALSE(m_Handler.Close(entry));
    EXPECT_EQ(m_Handler.Size(entry), 0u);
}

TEST_F(AssetCatalogTest, WithoutTheDataAssetClassEveryLookupSaysWhy)
{
    assetcatalog::SetDataAssetClassAvailable(false);
    ConsoleCapture console;
    FileEntryData entry = Entry("res:/Data/a");
    EXPECT_FALSE(m_Handler.Exists(entry));
    EXPECT_FALSE(m_Handler.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone));
    // One line for each lookup, from Exists and Open; preparing the entry makes none.
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(console.Lines()[0], "Asset catalog file system is available since iOS9 (path: \"Data/a\")\n");
}
} // namespace AssetCatalogFileSystemHandlerTestsFile
