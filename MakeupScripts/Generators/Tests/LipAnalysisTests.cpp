/*
 * Checks how lip brightness is measured from a picture and turned into lip-gloss parameters. Fake
 * lip points and in-memory pictures go into the gatherer, which samples gray values along the
 * middle of the lips and keeps running averages; the gloss analysis scales these to 0..1 and
 * writes them to a sink. Because the averages live in the gatherer or analysis object, the order
 * of frames within a case matters, and each case builds its own. The last case checks that the
 * announced read box covers the pixels used.
 */
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/LipAnalysis.h"
#include "MakeupScripts/Generators/LipGlossFilter.h"
#include "MakeupScripts/Generators/Tests/LipFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace LipAnalysisTestsFile
{

namespace LipAnalysisTests
{
namespace mk = tavrin::makeup;
namespace ft = tavrin::makeup::facetables;
using mk::Vec2;
using tavrin::makeup::testing::FakeLipPoints;
using tavrin::makeup::testing::SyntheticLips;

// An in-memory picture with tightly packed rows and no padding. The members are public so that a
// case can paint pixels or shorten the buffer behind the declared size.
class Plane final : public mk::ImagePlane
{
public:
    int32_t w, h;
    int32_t bpp;
    std::vector<uint8_t> bytes;
    Plane(int32_t width, int32_t height, int32_t bytesPerPixel, uint8_t fill = 0)
        : w(width), h(height), bpp(bytesPerPixel), bytes(size_t(width * height * bytesPerPixel), fill)
    {
    }
    int32_t GetWidth() const override { return w; }
    int32_t GetHeight() const override { return h; }
    float GetBytesPerPixel() const override { return float(bpp); }
    size_t GetByteCount() const override { return bytes.size(); }
    // The checked access throws on a bad index, so a reader that skips its own bounds check fails
    // the test instead of reading stray memory.
    uint8_t GetByte(size_t index) const override { return bytes.at(index); }
    // Unchecked, unlike GetByte: col, row and channel must lie inside the picture.
    uint8_t& At(int32_t col, int32_t row, int32_t channel = 0) { return bytes[size_t((row * w + col) * bpp + channel)]; }
};

// The midpoint of pair 7 in image fractions: (0.6, 0.67).
constexpr Vec2 kM7 = {0.60f, 0.67f};

// Paints a 3 x 3 block around the pixel that holds the fraction, so a sample that rounds to a
// neighbouring pixel still hits it. On a 100 x 100 plane kM7 is near column 60, row 67. The
// position must be at least one pixel away from every edge, because the writes are not
// bounds-checked.
void MarkBlock(Plane& plane, Vec2 at, uint8_t value)
{
    const int32_t col = int32_t(std::floor(float(plane.w) * at.x));
    const int32_t row = int32_t(std::floor(float(plane.h) * at.y));
    for (int32_t r = row - 1; r <= row + 1; ++r)
        for (int32_t c = col - 1; c <= col + 1; ++c)
            plane.At(c, r) = value;
}

TEST(LipAnalysisTests, SmallPiecesFollowTheirDefinitions)
{
    std::vector<float> values = {0.2f, 0.3f, 0.4f, 0.9f};
    // Values are x, y pairs, so only the odd positions change: 0.3 becomes 0.7 and 0.9 becomes
    // 0.1.
    mk::LipColorLuminanceGatherer::flipY(values);
    EXPECT_FLOAT_EQ(values[1], 0.7f);
    EXPECT_FLOAT_EQ(values[3], 0.1f);
    EXPECT_FLOAT_EQ(values[0], 0.2f);

    std::vector<Vec2> path;
    // Four steps give fractions 0, 0.25, 0.5 and 0.75. The end point is left out, so joined
    // segments do not repeat their common point.
    mk::LipColorLuminanceGatherer::interpolate(4, {0, 0}, {1, 1}, path);
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[1], (Vec2{0.25f, 0.25f}));
    EXPECT_EQ(path[3], (Vec2{0.75f, 0.75f}));
    // A count of 0 adds nothing and also leaves the existing path uncleared, which lets segments
    // be appended to one list.
    mk::LipColorLuminanceGatherer::interpolate(0, {0, 0}, {1, 1}, path);
    EXPECT_EQ(path.size(), 4u);

    mk::RotatingList ring(10);
    EXPECT_EQ(ring.Average(), 0.0f);
    // With room for 10, values 11 and 12 overwrite the oldest slots, 1 and 2, in place. The sum is
    // then 75 and the average 7.5; storage order is not age order.
    for (int i = 1; i <= 12; ++i)
        ring.Add(float(i));
    const std::vector<float> expected = {11, 12, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_TRUE(std::ranges::equal(ring.Values(), expected));
    EXPECT_FLOAT_EQ(ring.Average(), 7.5f);
}

TEST(LipAnalysisTests, WhiteReadsAtMostFullScale)
{
    // Rounding in the weighted sum could lift white slightly above 255, and the level divided by
    // 255 would then exceed 1.
    EXPECT_LE(mk::GrayscaleAccessor::calc(255, 255, 255), 255.0f);
    EXPECT_GT(mk::GrayscaleAccessor::calc(255, 255, 255), 254.99f);
    EXPECT_LE(mk::GrayscaleAccessor::calc(255, 255, 255) / 255.0f, 1.0f);
    EXPECT_EQ(mk::GrayscaleAccessor::calc(0, 0, 0), 0.0f);
    // Blue alone has weight 0.114, so 100 gives 11.4; this also fixes blue as the third argument.
    EXPECT_NEAR(mk::GrayscaleAccessor::calc(0, 0, 100), 11.4f, 1e-4f);
}

TEST(LipAnalysisTests, EveryFormatReadsItsChannelsInItsOrder)
{
    // Three different channel values make any swapped pair change the weighted sum. The 99 sits in
    // the channel that must not count.
    const float expected = mk::GrayscaleAccessor::calc(10, 20, 30);
    const struct
    {
        int32_t format, bpp;
        std::vector<uint8_t> pixel;
        float gray;
    } cases[] = {
        {3, 3, {10, 20, 30}, expected},     {4, 4, {10, 20, 30, 99}, expected}, {5, 4, {99, 10, 20, 30}, expected},
        {14, 4, {30, 20, 10, 99}, expected}, {63, 1, {77}, 77.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        Plane plane(4, 4, c.bpp, 0);
        // Only pixel (2, 1) is painted. Fractions (0.6, 0.3) of a 4 x 4 plane are 2.4 and 1.2,
        // which floor to it; (0.1, 0.1) lands on the black pixel (0, 0).
        for (int32_t k = 0; k < c.bpp; ++k)
            plane.At(2, 1, k) = c.pixel[size_t(k)];
        const mk::GrayscaleAccessor accessor(plane, c.format);
        float gray = -1.0f;
        ASSERT_EQ(accessor.GrayFromPercent({0.6f, 0.3f}, gray), mk::GrayscaleAccessor::Read::Value);
        EXPECT_FLOAT_EQ(gray, c.gray);
        ASSERT_EQ(accessor.GrayFromPercent({0.1f, 0.1f}, gray), mk::GrayscaleAccessor::Read::Value);
        EXPECT_EQ(gray, 0.0f);
    }
    Plane plane(4, 4, 2);
    float gray = 0.0f;
    EXPECT_EQ(mk::GrayscaleAccessor(plane, 7).GrayFromPercent({0.5f, 0.5f}, gray),
              mk::GrayscaleAccessor::Read::BadFormat);
    // A BGR frame carries the RGB24 code with red and blue in each other's
    // place: weighed in its own order, it reads the same gray.
    Plane bgr(4, 4, 3, 0);
    bgr.At(2, 1, 0) = 30;
    bgr.At(2, 1, 1) = 20;
    bgr.At(2, 1, 2) = 10;
    ASSERT_EQ(mk::GrayscaleAccessor(bgr, 3, true).GrayFromPercent({0.6f, 0.3f}, gray), mk::GrayscaleAccessor::Read::Value);
    EXPECT_FLOAT_EQ(gray, expected);
    // Without the swap flag the same bytes are weighed in the wrong order, which proves that the
    // flag makes the difference.
    ASSERT_EQ(mk::GrayscaleAccessor(bgr, 3).GrayFromPercent({0.6f, 0.3f}, gray), mk::GrayscaleAccessor::Read::Value);
    EXPECT_NE(gray, expected);
}

TEST(LipAnalysisTests, PointsPastAnEdgeHaveNoValue)
{
    Plane plane(100, 100, 1, 50);
    plane.At(0, 51) = 255; // what a wrapped read past the right edge would find
    const mk::GrayscaleAccessor accessor(plane, 63);
    // Fraction 1.0 of 100 pixels is column 100, one past the last. In row 50 its flat index would
    // be 5100, which is the pixel painted at (0, 51). The value -0.001 scales to -0.1, which
    // truncation would turn into a valid 0 but floor turns into -1.
    const Vec2 outside[] = {{1.0f, 0.5f}, {0.5f, 1.0f}, {-0.001f, 0.5f}, {0.5f, -0.001f}, {1.5f, 0.0f}};
    for (const Vec2 p : outside)
    {
        float gray = -1.0f;
        EXPECT_EQ(accessor.GrayFromPercent(p, gray), mk::GrayscaleAccessor::Read::Outside) << p.x << "," << p.y;
    }
    float gray = -1.0f;
    EXPECT_EQ(accessor.GrayFromPercent({0.999f, 0.999f}, gray), mk::GrayscaleAccessor::Read::Value);
    // A plane whose buffer is shorter than its size says has no value there.
    Plane shortPlane(10, 10, 4);
    // The declared size needs 400 bytes but 20 remain. Pixel (5, 5) starts at byte 220, so the
    // byte count has to be checked as well as width and height.
    shortPlane.bytes.resize(20);
    EXPECT_EQ(mk::GrayscaleAccessor(shortPlane, 4).GrayFromPercent({0.5f, 0.5f}, gray),
              mk::GrayscaleAccessor::Read::Outside);
}

TEST(LipAnalysisTests, ThirtyThreeSamplesWithTheClosingPointTwice)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    Plane plane(100, 100, 1, 0);
    MarkBlock(plane, kM7, 255);
    mk::LipColorLuminanceGatherer gatherer(tracker);
    const mk::LipImage image{&plane, 63, std::nullopt};
    mk::LipColorLuminanceGathererResult result;
    ASSERT_TRUE(gatherer.Process(&image, result));
    // Two of the 33 samples fall on the white block because the path visits that midpoint twice:
    // 510 / 33 is about 15.45. Counting it once, or dividing by 32, would miss the tolerance.
    EXPECT_NEAR(result.Avg, 2.0f * 255.0f / 33.0f, 1e-3f);
    EXPECT_EQ(result.Min, 0.0f);
    EXPECT_EQ(result.Max, 255.0f);
    // The upper lip's middle is 0.06 of the image high (x is the same).
    EXPECT_NEAR(result.LipThickness, 0.06f / 3.5f, 1e-5f);
}

TEST(LipAnalysisTests, CroppedPictureIsSampledAtTheMappedPositions)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    // The picture shows the camera image's middle half, at 100 x 100.
    const mk::ImageCrop crop{0.25f, 0.25f, 0.5f, 0.5f};
    Plane plane(100, 100, 1, 0);
    // The crop maps (0.6, 0.67) to (0.7, 0.84), so the block is painted near column 70, row 84.
    // Sampling at the unmapped position would find only black.
    MarkBlock(plane, {(kM7.x - crop.x) / crop.width, (kM7.y - crop.y) / crop.height}, 255);
    mk::LipColorLuminanceGatherer gatherer(tracker);
    const mk::LipImage image{&plane, 63, crop};
    mk::LipColorLuminanceGathererResult result;
    ASSERT_TRUE(gatherer.Process(&image, result));
    // The same average as without a crop shows that all 33 samples still fall inside the picture.
    EXPECT_NEAR(result.Avg, 2.0f * 255.0f / 33.0f, 1e-3f);
    EXPECT_EQ(result.Max, 255.0f);
}

TEST(LipAnalysisTests, FrameWithNoSampleInsideLeavesTheAveragesAlone)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    Plane plane(100, 100, 1, 120);
    mk::LipColorLuminanceGatherer gatherer(tracker);
    mk::LipColorLuminanceGathererResult result;

    // Never a sample: nothing recorded, no NaN.
    const mk::LipImage away{&plane, 63, mk::ImageCrop{0.0f, 0.0f, 0.2f, 0.2f}};
    ASSERT_TRUE(gatherer.Process(&away, result));
    EXPECT_TRUE(gatherer.AvgQueue().Values().empty());
    EXPECT_EQ(result.Avg, 0.0f);
    EXPECT_EQ(result.Max, 0.0f);

    const mk::LipImage whole{&plane, 63, std::nullopt};
    ASSERT_TRUE(gatherer.Process(&whole, result));
    ASSERT_TRUE(gatherer.Process(&away, result));
    // The empty frame must not enter the queues: a recorded 0 would pull the average from 120 down
    // to 60. The result still reports the averages of the earlier frame.
    EXPECT_EQ(gatherer.AvgQueue().Values().size(), 1u);
    EXPECT_EQ(gatherer.MinQueue().Values().size(), 1u);
    EXPECT_EQ(result.Avg, 120.0f);
    EXPECT_EQ(result.Min, 120.0f);
    EXPECT_EQ(result.Max, 120.0f);
    EXPECT_TRUE(std::isfinite(result.LipThickness));
}

TEST(LipAnalysisTests, NoImageNoFaceOrUnreadableFormatGiveZeros)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    Plane plane(100, 100, 1, 120);
    mk::LipColorLuminanceGatherer gatherer(tracker);
    mk::LipColorLuminanceGathererResult result;
    // A missing image or a lost face is a normal state: the call succeeds and reports zeros. Only
    // an unreadable format makes it return false.
    EXPECT_TRUE(gatherer.Process(nullptr, result));
    EXPECT_EQ(result.Avg, 0.0f);
    tracker.trackOk = false;
    const mk::LipImage image{&plane, 63, std::nullopt};
    EXPECT_TRUE(gatherer.Process(&image, result));
    EXPECT_EQ(result.Avg, 0.0f);
    // The format is refused even without a face.
    const mk::LipImage badFormat{&plane, 9, std::nullopt};
    EXPECT_FALSE(gatherer.Process(&badFormat, result));
    // None of the three calls may leave an entry, or later averages would be dragged towards zero.
    EXPECT_TRUE(gatherer.AvgQueue().Values().empty());
}

// Keeps the latest value for each name and counts the writes, so that a refused frame can be told
// from one that writes the same values again.
struct Parameters final : mk::LipGlossParameterSink
{
    std::map<std::string, float> values;
    int writes = 0;
    void AddFloatParameter(std::string_view name, float value) override
    {
        values[std::string(name)] = value;
        ++writes;
    }
};

TEST(LipGlossAnalysisTests, WritesScaledMeanAndMaximumAndZerosWithoutAFace)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    Parameters parameters;
    mk::LipGlossAnalysis gloss(tracker, parameters);
    Plane white(100, 100, 4, 255);
    const mk::LipImage image{&white, 4, std::nullopt};
    ASSERT_TRUE(gloss.OnCPUInputPrepared(&image));
    EXPECT_LE(parameters.values.at(std::string(mk::lipgloss::kMaximumParameter)), 1.0f);
    EXPECT_GT(parameters.values.at(std::string(mk::lipgloss::kMaximumParameter)), 0.999f);
    EXPECT_LE(parameters.values.at(std::string(mk::lipgloss::kAverageParameter)), 1.0f);

    // Without a face zeros are written at once, so the gloss does not keep its last level. The
    // stored averages stay as they were, which the black frame below relies on.
    tracker.trackOk = false;
    ASSERT_TRUE(gloss.OnCPUInputPrepared(&image));
    EXPECT_EQ(parameters.values.at(std::string(mk::lipgloss::kMaximumParameter)), 0.0f);
    EXPECT_EQ(parameters.values.at(std::string(mk::lipgloss::kAverageParameter)), 0.0f);

    // Back with a black picture: the averages still include the white frame.
    tracker.trackOk = true;
    Plane black(100, 100, 4, 0);
    const mk::LipImage dark{&black, 4, std::nullopt};
    ASSERT_TRUE(gloss.OnCPUInputPrepared(&dark));
    // The queue holds the white and the black frame, so the maximum averages to 0.5. Had the frame
    // without a face been stored too, it would be about 0.33.
    EXPECT_NEAR(parameters.values.at(std::string(mk::lipgloss::kMaximumParameter)), 0.5f, 1e-4f);

    const int writes = parameters.writes;
    const mk::LipImage badFormat{&black, 8, std::nullopt};
    EXPECT_FALSE(gloss.OnCPUInputPrepared(&badFormat));
    // A refused format must write nothing at all, not even zeros.
    EXPECT_EQ(parameters.writes, writes);
}
TEST(LipGlossAnalysisTests, MeanAndMaximumGoToTheirOwnParameters)
{
    FakeLipPoints tracker;
    SyntheticLips(tracker);
    Parameters parameters;
    mk::LipGlossAnalysis gloss(tracker, parameters);
    Plane plane(100, 100, 1, 0);
    MarkBlock(plane, kM7, 255);
    const mk::LipImage image{&plane, 63, std::nullopt};
    ASSERT_TRUE(gloss.OnCPUInputPrepared(&image));
    // The mean is about 0.06 and the maximum 1, far enough apart that swapped parameter names
    // would fail.
    EXPECT_NEAR(parameters.values.at(std::string(mk::lipgloss::kAverageParameter)), 2.0f / 33.0f, 1e-5f);
    EXPECT_EQ(parameters.values.at(std::string(mk::lipgloss::kMaximumParameter)), 1.0f);
    EXPECT_EQ(parameters.values.size(), 2u);
}

// Every pixel a measurement reads lies in ReadBox: a picture poisoned
// outside the box gives the levels of the clean one. Lips in the middle,
// on an edge, partly and wholly outside, in a cropped picture, and no face.
TEST(LipGlossAnalysisTests, TheReadBoxHoldsEveryPixelTheMeasurementReads)
{
    struct Case
    {
        const char* name;
        // Shifts in image fractions, added to every lip point. For example, -0.30 puts the left
        // mouth corner at x = 0, and 0.28 puts the lowest point at y = 1.
        float dx, dy;
        std::optional<mk::ImageCrop> crop;
        bool face;
    };
    const Case cases[] = {
        {"centre", 0.0f, 0.0f, std::nullopt, true},
        {"on the left edge", -0.30f, 0.0f, std::nullopt, true},
        {"on the bottom edge", 0.0f, 0.28f, std::nullopt, true},
        {"partly above", 0.0f, -0.55f, std::nullopt, true},
        {"partly right", 0.35f, 0.0f, std::nullopt, true},
        {"wholly outside", -1.5f, 0.0f, std::nullopt, true},
        {"cropped", 0.0f, 0.0f, mk::ImageCrop{0.2f, 0.1f, 0.6f, 0.8f}, true},
        {"no face", 0.0f, 0.0f, std::nullopt, false},
    };
    // Unequal sides make swapped width and height show up in the box.
    constexpr int32_t kW = 97;
    constexpr int32_t kH = 61;
    uint32_t state = 99;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeLipPoints tracker;
        SyntheticLips(tracker);
        for (auto& [address, point] : tracker.points)
            point = {point.x + c.dx, point.y + c.dy};
        tracker.trackOk = c.face;
        Plane clean(kW, kH, 1);
        // Repeatable noise: unsigned overflow wraps by definition, and the top byte is used. The
        // state runs on between cases, so they get different pictures.
        for (uint8_t& b : clean.bytes)
            b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        Parameters wholeLevels, boxLevels;
        // Two analyses with separate averages and sinks, so neither measurement can influence the
        // other.
        mk::LipGlossAnalysis whole(tracker, wholeLevels);
        mk::LipGlossAnalysis bounded(tracker, boxLevels);
        const std::optional<mk::PixelBox> box = bounded.ReadBox(kW, kH, c.crop);
        // A box depends on the face alone: lips wholly outside the picture still give one.
        ASSERT_EQ(box.has_value(), c.face);
        Plane poisoned = clean;
        if (box)
        {
            EXPECT_GE(box->x, 0);
            EXPECT_GE(box->y, 0);
            EXPECT_LE(box->x + box->width, kW);
            EXPECT_LE(box->y + box->height, kH);
            EXPECT_LT(box->width * box->height, kW * kH / 2) << "the box is the lips', not the picture";
            // Inverting all bits changes every byte, so any read outside the box meets a wrong
            // value. Without a face there is no box and the picture stays clean.
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    if (x < box->x || x >= box->x + box->width || y < box->y || y >= box->y + box->height)
                        poisoned.At(x, y) = uint8_t(~clean.At(x, y));
        }
        const mk::LipImage wholeImage{&clean, 63, c.crop};
        const mk::LipImage boxImage{&poisoned, 63, c.crop};
        ASSERT_TRUE(whole.OnCPUInputPrepared(&wholeImage));
        ASSERT_TRUE(bounded.OnCPUInputPrepared(&boxImage));
        // Exact comparison is right here: equal pixels go through the same arithmetic in the same
        // order.
        EXPECT_EQ(boxLevels.values, wholeLevels.values);
    }
}
} // namespace LipAnalysisTests
} // namespace LipAnalysisTestsFile
