/*
 * Checks the base MeshGenerator through a small generator that reads tracked points. The base
 * parses the coordinate text on construction, Update fills vertices and triangles while tracking
 * holds, and GetMeshData hands them out with coordinates fitted to the vertex count. Call counters
 * in the test generator show when the base updates or reads the text again.
 */
#include "MakeupScripts/Generators/MeshGenerator.h"
#include "MakeupScripts/Generators/Tests/FakeTracker.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace MeshGeneratorTestsFile
{

namespace MeshGeneratorTests
{
using tavrin::makeup::MeshDataView;
using tavrin::makeup::MeshGenerator;
using tavrin::makeup::TexCoordParse;
using tavrin::makeup::TrackerSource;
using tavrin::makeup::Vec2;
using tavrin::makeup::Vec3;
using tavrin::makeup::testing::FakeTracker;

// A generator of `count` feature points of group 2, with a given text.
class PointsGenerator final : public MeshGenerator
{
public:
    // The base is initialised first, so it reads the text before the move empties it. It needs the
    // text as an argument: a base constructor cannot reach this class's GetTexCoordsString.
    PointsGenerator(const TrackerSource& tracker, std::string text, int count)
        : MeshGenerator(tracker, text), m_Text(std::move(text)), m_Count(count)
    {
    }
    void Update() override
    {
        ++updates;
        if (!GetTracker().IsTrackOk())
            return;
        std::vector<int32_t> groups(size_t(m_Count), 2), indices;
        // Point numbers start at 1, so three points are 2.1, 2.2 and 2.3.
        for (int i = 0; i < m_Count; ++i)
            indices.push_back(i + 1);
        GetVerticesFromFPs(groups, indices, Vertices());
        Triangles() = {0, 1, 2};
        SetVerticesPresent();
    }
    std::string_view GetTexCoordsString() const override
    {
        // The counter is mutable because the base reads the text through a const method.
        ++textReads;
        return m_Text;
    }
    int updates = 0;
    mutable int textReads = 0;

private:
    std::string m_Text;
    int m_Count;
};

struct ParseCase
{
    const char* text;
    TexCoordParse status;
    std::vector<Vec2> coords;
};

class TexCoordText : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(TexCoordText, ParsesAsTheTableSays)
{
    // Starts with a stale pair, so each case also proves that the output is replaced on success
    // and emptied on failure.
    std::vector<Vec2> coords{{9, 9}};
    EXPECT_EQ(MeshGenerator::GetTexCoordsFromString(GetParam().text, coords), GetParam().status);
    EXPECT_EQ(coords, GetParam().coords);
}

// Each single blank separates two tokens, and their count is checked before their contents. So ""
// is one empty token and odd, "0 0 1 1 " has five tokens and is odd, while "0  0 1" has four and
// fails on the empty one. A tab does not separate, which leaves "1\t2" as one token. A number must
// use up its whole token, so "1e" and "0,5" are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TexCoordText,
    ::testing::Values(ParseCase{"0 0 1 0 1 1", TexCoordParse::Ok, {{0, 0}, {1, 0}, {1, 1}}},
                      ParseCase{"0 0 1", TexCoordParse::OddTokenCount, {}},
                      ParseCase{"0 0 1 1 ", TexCoordParse::OddTokenCount, {}},
                      ParseCase{"0  0 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"", TexCoordParse::OddTokenCount, {}},
                      ParseCase{"-0.5 +2.5e-1", TexCoordParse::Ok, {{-0.5f, 0.25f}}},
                      ParseCase{".5 1.", TexCoordParse::Ok, {{0.5f, 1.0f}}},
                      ParseCase{"0,5 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"inf 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"0x1 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"1e 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"+-1 1", TexCoordParse::NotANumber, {}},
                      ParseCase{"1\t2", TexCoordParse::OddTokenCount, {}}));

struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Digits are grouped in threes, so a reader that followed this facet would also accept points
    // as thousands separators.
    std::string do_grouping() const override { return "\3"; }
};

TEST(TexCoordTextLocale, DecimalCommaLocaleStillReadsPoints)
{
    // The C++ global locale set to a decimal comma (what a stream-based
    // reader would follow), and the C locale too where one is installed.
    const std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Copied into a string because later setlocale calls may overwrite the text the returned
    // pointer refers to.
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when a locale is not installed; the second name
    // is tried only then.
    const bool cSwitched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                           std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    std::vector<Vec2> coords;
    const TexCoordParse status = MeshGenerator::GetTexCoordsFromString("0.5 0.25", coords);
    std::vector<Vec2> commaCoords;
    const TexCoordParse commaStatus = MeshGenerator::GetTexCoordsFromString("0,5 0,25", commaCoords);
    // Both locales are restored before the checks, so a failing one is reported, and later tests
    // run, under the original settings.
    std::setlocale(LC_NUMERIC, savedC.c_str());
    std::locale::global(savedGlobal);
    EXPECT_EQ(status, TexCoordParse::Ok);
    EXPECT_EQ(coords, (std::vector<Vec2>{{0.5f, 0.25f}}));
    EXPECT_EQ(commaStatus, TexCoordParse::NotANumber);
    if (!cSwitched)
        std::printf("note: no decimal-comma C locale installed; only the C++ global locale was switched\n");
}

// The vertex put in beforehand must disappear: without tracking the result is empty, which callers
// can tell from points at the origin.
TEST(GetVerticesFromFPs, NotTrackedGivesNoVerticesNotZeros)
{
    FakeTracker tracker;
    PointsGenerator generator(tracker, "", 5);
    std::vector<Vec3> vertices{{1, 1, 1}};
    const int32_t groups[5] = {2, 2, 2, 2, 2}, indices[5] = {1, 2, 3, 4, 5};
    generator.GetVerticesFromFPs(groups, indices, vertices);
    EXPECT_TRUE(vertices.empty());
}

TEST(GetVerticesFromFPs, ReadsPointsInTableOrder)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    tracker.points[{3, 7}] = {1, 2, 3};
    tracker.points[{8, 1}] = {4, 5, 6};
    PointsGenerator generator(tracker, "", 0);
    std::vector<Vec3> vertices;
    // Group 8 comes before group 3, the reverse of sorted order, so a result sorted by key would
    // fail.
    const int32_t groups[2] = {8, 3}, indices[2] = {1, 7};
    generator.GetVerticesFromFPs(groups, indices, vertices);
    EXPECT_EQ(vertices, (std::vector<Vec3>{{4, 5, 6}, {1, 2, 3}}));
}

TEST(GetMeshData, LongerTextIsCutToTheVertexCountAndParsedOnce)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    PointsGenerator generator(tracker, "0 0 1 0 1 1 0 1", 3);
    const int readsAfterConstruction = generator.textReads;
    generator.Update();
    MeshDataView data;
    ASSERT_TRUE(generator.GetMeshData(data));
    // Four coordinate pairs against three vertices: the fourth is dropped.
    EXPECT_EQ(data.texCoords.size(), 3u);
    EXPECT_EQ(data.vertices.size(), 3u);
    EXPECT_EQ(data.triangles.size(), 3u);
    ASSERT_TRUE(generator.GetMeshData(data));
    // Cut once to the vertex count, then the lengths agree and the text is
    // not read again.
    EXPECT_EQ(generator.textReads, readsAfterConstruction + 1);
}

// Two pairs can never match three vertices, so the lengths differ on each call and the text is
// parsed again each time, unlike the longer text above.
TEST(GetMeshData, ShorterTextIsHandedOutAndParsedOnEveryCall)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    PointsGenerator generator(tracker, "0 0 1 0", 3);
    generator.Update();
    MeshDataView data;
    ASSERT_TRUE(generator.GetMeshData(data));
    EXPECT_EQ(data.texCoords.size(), 2u);
    const int reads = generator.textReads;
    ASSERT_TRUE(generator.GetMeshData(data));
    ASSERT_TRUE(generator.GetMeshData(data));
    EXPECT_EQ(generator.textReads, reads + 2);
}

TEST(GetMeshData, NeverTrackedRunsUpdateOnceMoreThenFails)
{
    FakeTracker tracker;
    PointsGenerator generator(tracker, "0 0 1 0 1 1", 3);
    MeshDataView data;
    // With no vertices present GetMeshData calls Update itself, which is the one update counted
    // below. Still untracked, it gives up and leaves the view empty.
    EXPECT_FALSE(generator.GetMeshData(data));
    EXPECT_EQ(generator.updates, 1);
    EXPECT_TRUE(data.vertices.empty());
}

TEST(GetMeshData, LostTrackingKeepsTheLastVertices)
{
    FakeTracker tracker;
    tracker.trackOk = true;
    tracker.points[{2, 1}] = {1, 0, 0};
    PointsGenerator generator(tracker, "0 0 1 0 1 1", 3);
    generator.Update();
    tracker.trackOk = false;
    // Moves the point while tracking is lost, so an Update that read it anyway would show as 7, 7,
    // 7.
    tracker.points[{2, 1}] = {7, 7, 7};
    generator.Update();
    MeshDataView data;
    ASSERT_TRUE(generator.GetMeshData(data));
    EXPECT_EQ(data.vertices[0], (Vec3{1, 0, 0}));
}

TEST(Construction, BadTextIsReportedAndTrianglesStartEmpty)
{
    FakeTracker tracker;
    // Bad text does not stop construction; the outcome is kept for the owner to query, as the
    // manager does before it accepts a generator.
    PointsGenerator bad(tracker, "0  1 1", 3);
    EXPECT_EQ(bad.GetConstructionParse(), TexCoordParse::NotANumber);
    PointsGenerator good(tracker, "0 0 1 0 1 1", 3);
    EXPECT_EQ(good.GetConstructionParse(), TexCoordParse::Ok);
    EXPECT_EQ(good.GetTexCoords().size(), 3u);
    // Triangles and vertices come from Update, which has not run; only the coordinates are ready
    // after construction.
    EXPECT_TRUE(good.GetTriangles().empty());
    EXPECT_FALSE(good.HasVertices());
}
} // namespace MeshGeneratorTests
} // namespace MeshGeneratorTestsFile
