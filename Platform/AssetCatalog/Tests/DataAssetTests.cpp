/*
 * Checks data asset lookup against a real temporary folder: which names resolve, what the
 * availability switch does, and how long an asset lives. The fixture builds a catalog with a file
 * beside it that must stay out of reach, and points the process-wide settings at it for one test
 * at a time.
 */
#include "Platform/AssetCatalog/DataAsset.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// Its own namespace: test files share translation units in unity builds.
namespace DataAssetTestsFile
{

namespace
{
    class DataAssetTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A writable array, because mkdtemp replaces the X characters in place with a unique
            // suffix.
            char pattern[] = "/tmp/tavrin-assets-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
            ASSERT_EQ(mkdir((m_Root + "/catalog").c_str(), 0700), 0);
            ASSERT_EQ(mkdir((m_Root + "/catalog/Config").c_str(), 0700), 0);
            Write("catalog/Config/settings", "abc");
            Write("catalog/empty", "");
            // Lies next to the catalog folder, so "../secret" would find it if such names were let
            // through.
            Write("secret", "outside");
            assetcatalog::SetCatalogFolder((m_Root + "/catalog").c_str());
        }
        void TearDown() override
        {
            // These settings outlive the fixture; without the reset, later tests in the process
            // would see a deleted folder or an absent class.
            assetcatalog::SetCatalogFolder(nullptr);
            assetcatalog::SetDataAssetClassAvailable(true);
            ASSERT_EQ(std::system(("rm -rf '" + m_Root + "'").c_str()), 0);
        }
        void Write(const std::string& name, const std::string& text)
        {
            // The folders must exist already, since fopen does not create them.
            FILE* f = std::fopen((m_Root + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        std::string m_Root;
    };
}

TEST_F(DataAssetTest, NamesResolveInsideTheCatalogOnly)
{
    // hasData tells an asset without bytes from no asset at all: "empty" has data of length 0,
    // "Config/missing" has none.
    struct Case { const char* name; bool hasData; const char* bytes; };
    const Case cases[] = {
        { "Config/settings", true, "abc" },
        { "empty", true, "" },
        { "Config/missing", false, "" },
        { "Config", false, "" },  // a folder is not an asset
        { "../secret", false, "" },
        { "Config/../../secret", false, "" },
        { "..", false, "" },
        { "Config//settings", false, "" },
        { "", false, "" },
    };
    for (const Case& c : cases)
    {
        assetcatalog::DataAsset* asset = assetcatalog::DataAsset::InitWithName(c.name);
        ASSERT_NE(asset, nullptr);
        // Fatal, because the comparison below dereferences Data().
        ASSERT_EQ(asset->Data() != nullptr, c.hasData) << c.name;
        if (c.hasData)
        {
            EXPECT_EQ(std::string(asset->Data()->begin(), asset->Data()->end()), c.bytes) << c.name;
        }
        asset->Release();
    }
    // A null name behaves like an unknown one: an asset comes back, but without data, and must
    // still be released.
    assetcatalog::DataAsset* none = assetcatalog::DataAsset::InitWithName(nullptr);
    EXPECT_EQ(none->Data(), nullptr);
    none->Release();
}

TEST_F(DataAssetTest, WithoutTheClassThereIsNoAsset)
{
    assetcatalog::SetDataAssetClassAvailable(false);
    // The file exists, so the null result comes from the switch alone.
    EXPECT_EQ(assetcatalog::DataAsset::InitWithName("Config/settings"), nullptr);
}

TEST_F(DataAssetTest, AnAssetLivesUntilItsLastRelease)
{
    assetcatalog::DataAsset* asset = assetcatalog::DataAsset::InitWithName("Config/settings");
    // The count goes from 1 to 2 and back to 1, so the data must still be there; the last Release
    // takes it to 0.
    asset->Retain();
    asset->Release();
    ASSERT_NE(asset->Data(), nullptr);
    EXPECT_EQ(asset->Data()->size(), 3u);
    asset->Release();
}
} // namespace DataAssetTestsFile
