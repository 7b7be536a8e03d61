#include "FaceCore/Base/FDP.h"
#include "FaceCore/Model/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace FDPTestsFile
{

using KalethSDK::FDP;
using KalethSDK::FeaturePoint;
using KalethSDK::Testing::TempFolder;

namespace
{
    struct MirrorCase
    {
        int group;
        int n;
        int type;
        int mirror;
    };

    const MirrorCase kMirrorCases[] = {
        {3, 7, 1, 12}, {3, 12, 3, 7}, {3, 11, 1, 8}, {3, 8, 3, 11}, {3, 1, 1, 2}, {3, 14, 3, 13},
        {2, 1, 2, 1}, {2, 3, 2, 3}, {2, 4, 1, 5}, {2, 9, 3, 8}, {2, 10, -1, -1}, {2, 14, -1, -1},
        {4, 5, 1, 6}, {5, 1, -1, -1}, {7, 1, -1, -1}, {8, 1, 2, 1}, {8, 10, 1, 9}, {8, 9, 3, 10},
        {8, 7, 1, 8}, {9, 1, 1, 2}, {9, 5, 1, 4}, {9, 4, 3, 5}, {9, 3, 2, 3}, {9, 15, 2, 15},
        {9, 6, -1, -1}, {10, 23, 1, 24}, {10, 24, 3, 23}, {11, 1, -1, -1}, {12, 5, 1, 10},
        {12, 10, 3, 5}, {12, 6, 3, 9}, {12, 9, 1, 6}, {12, 11, 1, 8}, {12, 8, 3, 11}, {12, 1, -1, -1},
        {12, 20, -1, -1}, {13, 17, 2, 17}, {13, 15, 1, 16}, {14, 10, 1, 9}, {14, 9, 3, 10},
        {14, 20, 1, 19}, {14, 19, 3, 20}, {14, 11, 1, 12}, {14, 12, 3, 11}, {14, 21, 2, 21},
        {14, 26, -1, -1}, {15, 17, 2, 17}, {15, 2, 3, 1},
        // Outside the table altogether.
        {1, 1, -1, -1}, {16, 1, -1, -1}, {3, 0, -1, -1}, {3, 15, -1, -1}, {-4, 2, -1, -1},
    };

    void PrintTo(const MirrorCase& c, std::ostream* os)
    {
        *os << c.group << "." << c.n;
    }

    class MirrorTable : public ::testing::TestWithParam<MirrorCase> {};
}

TEST_P(MirrorTable, TypeAndMirrorFollowTheClassification)
{
    const MirrorCase& c = GetParam();
    EXPECT_EQ(FDP::getPointType(c.group, c.n), c.type) << c.group << "." << c.n;
    EXPECT_EQ(FDP::getMirrorPointIndex(c.group, c.n), c.mirror) << c.group << "." << c.n;
}

INSTANTIATE_TEST_SUITE_P(FDP, MirrorTable, ::testing::ValuesIn(kMirrorCases));

TEST(FDPMirror, RelationIsSymmetricAndSwapsSidesForEveryPoint)
{
    int classified = 0;
    for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
    {
        for (int n = 1; n <= FDP::groupSize(g); ++n)
        {
            const int type = FDP::getPointType(g, n);
            const int mirror = FDP::getMirrorPointIndex(g, n);
            if (type == -1)
            {
                EXPECT_EQ(mirror, -1) << g << "." << n;
                continue;
            }
            ++classified;
            ASSERT_TRUE(FDP::FPIsValid(g, mirror)) << g << "." << n;
            EXPECT_EQ(FDP::getMirrorPointIndex(g, mirror), n) << g << "." << n;
            const int mirrorType = FDP::getPointType(g, mirror);
            EXPECT_EQ(mirrorType, type == 2 ? 2 : 4 - type) << g << "." << n;
        }
    }
    // Every point of the classification table is reached.
    EXPECT_EQ(classified, 9 + 14 + 6 + 10 + 6 + 24 + 8 + 17 + 25 + 17);
}

TEST(FDPNames, GroupSizesNamesAndValidity)
{
    int total = 0;
    for (int g = 0; g <= 17; ++g)
        total += FDP::groupSize(g);
    EXPECT_EQ(total, FDP::kPointCount);
    EXPECT_EQ(FDP::groupSize(12), 47);
    EXPECT_EQ(FDP::groupSize(1), 0);
    EXPECT_EQ(FDP::groupSize(16), 0);

    EXPECT_EQ(FDP::getFPName(3, 12), "3.12");
    int g = -1, n = -1;
    FDP::parseFPName("10.24", g, n);
    EXPECT_EQ(g, 10);
    EXPECT_EQ(n, 24);
    FDP::parseFPName("x.7y", g, n);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(n, 7);
    FDP::parseFPName("12", g, n);
    EXPECT_EQ(g, 12);
    EXPECT_EQ(n, 0);

    EXPECT_TRUE(FDP::FPIsValid("10.24"));
    EXPECT_FALSE(FDP::FPIsValid("10.25"));
    EXPECT_FALSE(FDP::FPIsValid("1.1"));
    EXPECT_FALSE(FDP::FPIsValid("16.1"));
    EXPECT_FALSE(FDP::FPIsValid("3"));
    EXPECT_FALSE(FDP::FPIsValid("99999999999.1"));
    EXPECT_EQ(KalethSDK::toString<int>(-42), "-42");
}

TEST(FDPPoints, DefaultPointsAndSetters)
{
    FDP set;
    EXPECT_TRUE(set.isInitialized());
    EXPECT_FALSE(set.isNormalized());
    EXPECT_TRUE(set.getName().empty());
    const FeaturePoint& p = set.getFP(2, 1);
    EXPECT_EQ(p.defined, 0);
    EXPECT_EQ(p.quality, -1.0f);
    EXPECT_EQ(p.vert, -1);

    set.setFPPos(3, 5, 1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(set.FPIsDefined(3, 5));
    EXPECT_TRUE(set.FPIsDefined(std::string("3.5")));
    EXPECT_FALSE(set.FPIsDetected(3, 5));
    EXPECT_EQ(set.getFPPos("3.5")[1], 2.0f);

    std::string surf = "untouched";
    int vert = 99;
    EXPECT_FALSE(set.getFPSurfVert(3, 6, surf, vert));
    EXPECT_EQ(surf, "untouched");
    EXPECT_FALSE(set.getFPSurfVert(3, 5, surf, vert)); // defined, but no vertex
    EXPECT_EQ(vert, -1);
    set.setFPSurfVert(3, 6, "1", 57);
    EXPECT_TRUE(set.getFPSurfVert(3, 6, surf, vert));
    EXPECT_EQ(surf, "1");
    EXPECT_EQ(vert, 57);

    // Groups 16 and 17 have no storage: setting them changes nothing.
    const FDP before = set;
    set.setFPPos(16, 1, 5.0f, 5.0f, 5.0f);
    set.setFPPos(17, 2, 5.0f, 5.0f, 5.0f);
    for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
            EXPECT_EQ(set.FPIsDefined(g, n), before.FPIsDefined(g, n));
}

TEST(FDPPoints, InvalidIdsReadAsUndefinedAndWritesAreIgnored)
{
    FDP set;
    set.setFPPos(2, 15, 1.0f, 1.0f, 1.0f);
    set.setFPPos(0, 1, 1.0f, 1.0f, 1.0f);
    set.setFPQuality(-3, 1, 0.5f);
    set.setFPSurfVert(99, 1, "1", 1);
    set.setFPPos(3, 1, nullptr);
    EXPECT_FALSE(set.FPIsDefined(2, 15));
    EXPECT_FALSE(set.FPIsDefined(std::string("3")));
    EXPECT_EQ(set.getFPQuality("nonsense"), -1.0f);
    EXPECT_EQ(set.getFPPos(nullptr)[0], 0.0f);
    EXPECT_FALSE(set.FPIsDefined(3, 1));
}

TEST(FDPPoints, ResetKeepsQualityNameAndInitialisedFlag)
{
    FDP set;
    set.setFPPos(8, 4, 1.0f, 2.0f, 3.0f);
    set.setFPQuality(8, 4, 0.75f);
    set.setFPSurfVert(8, 4, "2", 11);
    FeaturePoint f = set.getFP(8, 4);
    f.detected = 1;
    f.reserved = 7;
    set.setFP(8, 4, f);

    set.reset();
    const FeaturePoint& p = set.getFP(8, 4);
    EXPECT_EQ(p.defined, 0);
    EXPECT_EQ(p.detected, 0);
    EXPECT_EQ(p.pos[0], 0.0f);
    EXPECT_EQ(p.vert, -1);
    EXPECT_TRUE(p.surf.empty());
    EXPECT_EQ(p.reserved, 0u);
    EXPECT_EQ(p.quality, 0.75f);
    EXPECT_TRUE(set.isInitialized());
}

TEST(FDPPoints, CopiesAreIndependent)
{
    FDP a;
    a.setFPPos(2, 1, 1.0f, 2.0f, 3.0f);
    FDP b(a);
    b.setFPPos(2, 1, 9.0f, 9.0f, 9.0f);
    EXPECT_EQ(a.getFPPos(2, 1)[0], 1.0f);
    a = b;
    EXPECT_EQ(a.getFPPos(2, 1)[0], 9.0f);
    FDP& self = a;
    a = self;
    EXPECT_EQ(a.getFPPos(2, 1)[0], 9.0f);
}

namespace
{
    struct FileCase
    {
        const char* label;
        std::string content;
        int result;
        // Expected afterwards: a point that must be defined ("" for none),
        // and one that must not.
        const char* defined;
        const char* undefined;
    };

    const std::string kHeader = "# feature points\n#\n1.0\n";

    const FileCase kFileCases[] = {
        {"comments and version only", "# a\n\n#b\n1.0\n", 1, "", "2.1"},
        {"full vertex line", kHeader + "2.1 0.5 0.25 -1 1.57\n", 1, "2.1", "2.2"},
        {"line without vertex", kHeader + "3.5 1 2 3\n", -1, "3.5", "3.6"},
        {"negative surface", kHeader + "4.1 1 2 3 -1.0\n", 1, "4.1", ""},
        {"position marked missing", kHeader + "4.2 -10000 -10000 -10000 1.5\n", 1, "", "4.2"},
        {"one coordinate not missing", kHeader + "4.2 -10000 0 -10000 1.5\n", 1, "4.2", ""},
        {"groups 16 and 17 skipped", kHeader + "16.1 1 2 3 1.1\n17.3 1 2 3\n", -1, "", "2.1"},
        {"ignored lines", kHeader + "   \n\nabc 1 2 3\n2.2 1 2 3 1.4 # note\n2.3 1 2 3 1.4\n", 1, "2.3", "2.2"},
        {"windows line ends", "1.0\r\n2.4 1 2 3 1.4\r\n\r\n", 1, "2.4", ""},
        {"version mentioned later", "version 1.0 of the points\n2.5 1 2 3 1.9\n", 1, "2.5", ""},
        // Failures: the set must stay as it was.
        {"empty file", "", 0, "", "2.1"},
        {"comments only", "# only\n# comments\n", 0, "", "2.1"},
        {"wrong version", "2.0\n2.1 1 2 3 1.1\n", 0, "", "2.1"},
        {"index past its group", kHeader + "2.1 1 2 3 1.1\n2.15 1 2 3 1.1\n", 0, "", "2.1"},
        {"group out of range", kHeader + "2.1 1 2 3 1.1\n18.1 1 2 3 1.1\n", 0, "", "2.1"},
        {"index zero", kHeader + "3.0 1 2 3 1.1\n", 0, "", "3.1"},
        {"negative group", kHeader + "-5.1 1 2 3 1.1\n", 0, "", "2.1"},
        {"huge index", kHeader + "2.99999999999 1 2 3\n", 0, "", "2.1"},
        {"missing coordinates", kHeader + "2.1 1 2\n", 0, "", "2.1"},
        {"garbage coordinates", kHeader + "2.1 1 x 3\n", 0, "", "2.1"},
        {"negative vertex", kHeader + "2.1 1 2 3 1.-4\n", 0, "", "2.1"},
        {"malformed vertex", kHeader + "2.1 1 2 3 a.b\n", 0, "", "2.1"},
        {"binary junk", kHeader + std::string("\x01\x02\xff\xfe\x00\x80", 6) + "\n", 0, "", "2.1"},
    };

    void PrintTo(const FileCase& c, std::ostream* os)
    {
        *os << c.label;
    }

    class FDPFile : public ::testing::TestWithParam<FileCase> {};
}

TEST_P(FDPFile, ReadsOrRejectsTheFile)
{
    const FileCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.write("points.fdp", c.content);

    // The set already holds something that a failed read must not touch.
    FDP set;
    set.setFPQuality(9, 9, 0.5f);
    const FDP before = set;

    EXPECT_EQ(set.readFromFile(path.c_str()), c.result);
    if (*c.defined)
    {
        EXPECT_TRUE(set.FPIsDefined(std::string(c.defined)));
    }
    if (*c.undefined)
    {
        EXPECT_FALSE(set.FPIsDefined(std::string(c.undefined)));
    }
    EXPECT_EQ(set.getFPQuality(9, 9), 0.5f);
    if (c.result == 0)
    {
        EXPECT_TRUE(set.getName().empty());
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                ASSERT_EQ(set.FPIsDefined(g, n), before.FPIsDefined(g, n)) << g << "." << n;
    }
    else
    {
        EXPECT_EQ(set.getName(), path);
    }
}

INSTANTIATE_TEST_SUITE_P(FDP, FDPFile, ::testing::ValuesIn(kFileCases), [](const auto& info) {
    std::string name = info.param.label;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(FDPFileContent, StoresPositionsSurfacesAndVertices)
{
    TempFolder folder;
    const std::string path = folder.write("model.fdp", kHeader +
                                                           "2.1 0.5 0.25 -1 1.57\n"
                                                           "3.5 1 2 3\n"
                                                           "4.1 7 8 9 -1.3\n"
                                                           "4.2 -10000 -10000 -10000 1.5\n");
    FDP set;
    set.setFPPos(4, 2, 6.0f, 6.0f, 6.0f);
    set.setFPPos(5, 1, 4.0f, 4.0f, 4.0f);
    ASSERT_EQ(set.readFromFile(path.c_str()), -1);

    std::string surf;
    int vert = 0;
    EXPECT_TRUE(set.getFPSurfVert(2, 1, surf, vert));
    EXPECT_EQ(surf, "1");
    EXPECT_EQ(vert, 57);
    EXPECT_EQ(set.getFPPos(2, 1)[1], 0.25f);
    EXPECT_EQ(set.getFPPos(2, 1)[2], -1.0f);

    EXPECT_TRUE(set.FPIsDefined(3, 5));
    EXPECT_FALSE(set.getFPSurfVert(3, 5, surf, vert));

    EXPECT_FALSE(set.getFPSurfVert(4, 1, surf, vert));
    EXPECT_TRUE(surf.empty());
    EXPECT_EQ(set.getFPPos(4, 1)[0], 7.0f);

    // Lines marked missing and points not named keep what they had.
    EXPECT_EQ(set.getFPPos(4, 2)[0], 6.0f);
    EXPECT_EQ(set.getFPPos(5, 1)[0], 4.0f);
}

TEST(FDPFileContent, FileConstructorSetsInitialisedOnlyOnFullSuccess)
{
    TempFolder folder;
    const std::string full = folder.write("full.fdp", kHeader + "2.1 1 2 3 1.1\n");
    const std::string partial = folder.write("partial.fdp", kHeader + "2.1 1 2 3\n");

    EXPECT_TRUE(FDP(full.c_str()).isInitialized());
    EXPECT_FALSE(FDP(partial.c_str()).isInitialized());
    EXPECT_FALSE(FDP(folder.file("missing.fdp").c_str()).isInitialized());
    EXPECT_FALSE(FDP(static_cast<const char*>(nullptr)).isInitialized());

    // A copy carries the flag along.
    const FDP failed(partial.c_str());
    const FDP copy(failed);
    EXPECT_FALSE(copy.isInitialized());
}

TEST(FDPFileContent, LongPathIsKeptWhole)
{
    TempFolder folder;
    const std::string path = folder.write(std::string(240, 'p') + ".fdp", kHeader);
    FDP set;
    ASSERT_EQ(set.readFromFile(path.c_str()), 1);
    EXPECT_EQ(set.getName(), path);
}
} // namespace FDPTestsFile
