/*
 * Checks how a content hash becomes a file path, how that path is opened, how chart masks are read
 * from bytes and where the GI folder of a scene lies. Opening tries the scene's folder first and
 * then a Lightmaps folder under the bundle root, so those tests place a real file in only one of
 * the two. The mask tests build their input in memory with headers that may disagree with the data
 * behind them, and check that a refused load leaves the mask as it was.
 */
#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"

#include <gtest/gtest.h>

#include <cstring>

namespace GIFilePathsTestsFile
{
    Hash128 CountingBytes()
    {
        Hash128 h;
        // The cast keeps the low byte, so the sequence wraps after ef: for i = 8 the sum is 0x111,
        // stored as 11. All sixteen bytes differ, so a change in their order shows in the name.
        for (int i = 0; i < 16; ++i)
            h.hashData.bytes[i] = uint8_t(0x01 + 0x22 * i);   // 01 23 45 67 ...
        return h;
    }

    TEST(GIFilePaths, NamesComeFromTheHashBytesInMemoryOrder)
    {
        // The first byte, 01, names the subfolder and appears again at the start of the file name.
        const core::string path = GetRelativeHashFilePath(CountingBytes(), kGIExtChartMask);
        EXPECT_EQ(core::string("01/0123456789abcdef1133557799bbddff.ecm"), path);
        EXPECT_EQ(core::string("01/0123456789abcdef1133557799bbddff"), GetRelativeHashFilePath(CountingBytes(), ""))
            << "no extension, no dot";
    }

    TEST(GIFilePaths, SolverExtensionsByType)
    {
        // Only -1 and 5 give "neo"; values outside the table, such as 6 and -7, give "nil" and not
        // an error.
        const struct
        {
            int type;
            const char* ext;
        } cases[] = {{0, "ref"}, {1, "sse"}, {2, "nil"}, {3, "nil"}, {4, "nil"}, {5, "neo"}, {-1, "neo"}, {6, "nil"}, {-7, "nil"}};
        for (const auto& c : cases)
            EXPECT_STREQ(c.ext, GetCurrentPlatformExtension(c.type)) << c.type;
        // Leaving out the type gives the same extension as -1.
        EXPECT_EQ(core::string("iws.neo"), GetSolverFileExtension(kGIExtInputWorkspace));
        EXPECT_EQ(GetRelativeHashFilePath(CountingBytes(), GetSolverFileExtension(kGIExtSystemCore, -1)),
                  GetRelativeHashFilePath(CountingBytes(), GetSolverFileExtension(kGIExtSystemCore, 5)));
    }

    TEST(GIFilePaths, AbsoluteFoldersStayRelativeOnesAreResolved)
    {
        gitest::ScopedFileSystem fs;
        EXPECT_EQ(core::string("/data/GI/ab/cd.iws"), GetAbsoluteHashFilePath("/data/GI", "ab/cd.iws"));
        const core::string resolved = GetAbsoluteHashFilePath("GI", "ab/cd.iws");
        EXPECT_EQ(PathToAbsolutePath("GI/ab/cd.iws"), resolved) << "made absolute through the file system";
    }

    TEST(GIFilePaths, OpeningFallsBackToTheBundlesLightmapsFolderAndLogsTheLastPath)
    {
        gitest::ScopedFileSystem fs;
        gitest::TempFolder folder;
        const core::string relative = GetRelativeHashFilePath(CountingBytes(), kGIExtChartMask);
        // The file exists only under the root's Lightmaps folder, so opening it by way of the
        // scene folder can succeed only through the fallback.
        folder.Write(std::string("Lightmaps/") + relative.c_str(), {1, 2, 3});
        const core::string sceneFolder = (folder.Root() + "/bundle/scene").c_str();
        {
            FileAccessor file;
            ScopedLogCapture log;
            // The miss at the first path must not be logged when the fallback then succeeds.
            EXPECT_TRUE(OpenFileForReading(file, sceneFolder, relative, false, folder.Root().c_str()));
            EXPECT_TRUE(log.GetLines().empty());
            file.Close();
        }
        {
            FileAccessor file;
            ScopedLogCapture log;
            // The scene folder does not lie under "/elsewhere", so there is no fallback and the
            // open fails even though the file exists.
            EXPECT_FALSE(OpenFileForReading(file, sceneFolder, relative, false, "/elsewhere")) << "not inside the bundle";
            EXPECT_TRUE(log.Contains("Failed opening GI file at relative path: '01/0123456789abcdef1133557799bbddff.ecm'"));
            file.Close();
        }
        {
            FileAccessor file;
            ScopedLogCapture log;
            // A different hash, for which no file was written, makes both paths miss; the message
            // then has to name the second one.
            const core::string missing = GetRelativeHashFilePath(gitest::HashOf(9, 9), kGIExtChartMask);
            EXPECT_FALSE(OpenFileForReading(file, sceneFolder, missing, false, folder.Root().c_str()));
            const std::string fallback = folder.Root() + "/Lightmaps/" + missing.c_str();
            EXPECT_TRUE(log.Contains(("Absolute path: '" + fallback + "'").c_str())) << "names the fallback path";
            file.Close();
        }
        {
            FileAccessor file;
            ScopedLogCapture log;
            EXPECT_FALSE(OpenFileForReading(file, sceneFolder, "no/such.ecm", true));
            EXPECT_TRUE(log.GetLines().empty()) << "quiet";
            file.Close();
        }
    }

    // Layout: width, height, then the values, each a 32-bit integer. The number of values is
    // passed separately, so a header can promise more or less than follows. Value i is i % 3.
    std::vector<uint8_t> MaskFile(int32_t w, int32_t h, size_t values)
    {
        std::vector<uint8_t> b(8 + values * 4);
        std::memcpy(b.data(), &w, 4);
        std::memcpy(b.data() + 4, &h, 4);
        for (size_t i = 0; i < values; ++i)
        {
            const int32_t v = int32_t(i % 3);
            std::memcpy(b.data() + 8 + i * 4, &v, 4);
        }
        return b;
    }

    // Takes its argument by value, so only the copy is shortened. Keeping 6 bytes leaves the width
    // and half of the height.
    std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep)
    {
        bytes.resize(keep);
        return bytes;
    }

    TEST(ChartMask, LoadsItsValuesAndRefusesHostileSizes)
    {
        struct Case
        {
            const char* what;
            std::vector<uint8_t> bytes;
            bool loads;
            int32_t width, height;   // what the mask holds afterwards
        };
        // -2 x -3 matches the 6 values present, so only a check of the signs can refuse it.
        // 0x10000 x 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits. 4096 x 4096 would need
        // 64 MiB of values, but the file has 72 bytes.
        const Case cases[] = {
            {"a 4 x 2 mask", MaskFile(4, 2, 8), true, 4, 2},
            {"values cut short", MaskFile(4, 2, 7), false, 1, 1},
            {"no height", Cut(MaskFile(4, 2, 0), 6), false, 1, 1},
            {"zero width: accepted, nothing changes", MaskFile(0, 5, 0), true, 1, 1},
            {"both negative, a positive product", MaskFile(-2, -3, 6), false, 1, 1},
            {"one negative", MaskFile(-2, 3, 6), false, 1, 1},
            {"a product that overflows 32 bits", MaskFile(0x10000, 0x10000, 4), false, 1, 1},
            {"a big mask in a small file", MaskFile(4096, 4096, 16), false, 1, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ChartMask* mask = ChartMask::Create(1, 1);
            ASSERT_NE(nullptr, mask);
            // The files hold only 0, 1 and 2, so 77 can survive only if the load did not touch the
            // values.
            mask->GetValues()[0] = 77;
            Geo::MemoryStream s(c.bytes.data(), c.bytes.size());
            EXPECT_EQ(c.loads, mask->Load(s));
            EXPECT_EQ(c.width, mask->GetWidth());
            EXPECT_EQ(c.height, mask->GetHeight());
            // Width 4 occurs only in the case that loads; its value at index 5 is 5 % 3 = 2.
            if (c.width == 4)
                EXPECT_EQ(2, mask->GetValues()[5]);
            else
                EXPECT_EQ(77, mask->GetValues()[0]) << "the old values stay";
            mask->Release();
        }
        // An empty mask is a valid object without storage, so callers must check the values
        // pointer and not just the mask.
        ChartMask* empty = ChartMask::Create(0, 0);
        ASSERT_NE(nullptr, empty);
        EXPECT_EQ(nullptr, empty->GetValues());
        empty->Release();
    }

    TEST(GIFilePaths, TheGIFolderSitsBesideTheSceneUnderItsName)
    {
        // "GI" goes in before the last path component, which loses only its last extension:
        // "A.b.c" becomes "A.b". A leading dot does not start an extension, so ".hidden" stays
        // whole, and a scene without a folder gives "GI/A".
        const struct
        {
            const char* scene;
            const char* data;
        } cases[] = {{"Assets/Levels/Town.zelto", "Assets/Levels/GI/Town"}, {"Scenes/A", "Scenes/GI/A"},
                     {"Scenes/A.b.c", "Scenes/GI/A.b"}, {"A.zelto", "GI/A"}, {"/abs/x/.hidden", "/abs/x/GI/.hidden"}};
        for (const auto& c : cases)
        {
            core::string out;
            GetEnlightenDataPathFromScenePath(c.scene, out);
            EXPECT_STREQ(c.data, out.c_str()) << c.scene;
        }
    }
}
