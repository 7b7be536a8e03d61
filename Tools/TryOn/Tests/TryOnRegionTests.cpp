// Where each makeup lands on a face of real proportions: tavrin-tryon runs
// the whole product (tracking, the makeup scene's scripts, the generators,
// the compositing) on fixture clips of a drawn face, closed-mouthed and
// open-mouthed, whose label images give every pixel's true region. Each
// feature's changed pixels (against the same clip presented without
// makeup) are compared with its region: the lipstick fills the lips and
// stays out of the mouth's opening, the brows cover the brows without a
// pinch, eyeliner and mascara leave the eye openings clear but where
// lashes cross a contour, the liner's wing is one line, the foundation
// covers the face to its outline and nothing beside it, the blush stays on
// the cheeks.
#include "FaceCore/Base/FDP.h"
#include "FaceCore/TestSupport/TrackerFixtures.h"
#include "MakeupScripts/Generators/EyelinerMeshGenerator.h"
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnRegionTestsFile
{
namespace
{
namespace fs = std::filesystem;
namespace tf = TrackerFixtures;

constexpr int kFrames = 12;
// The clip's face is there in frames 1-4 and 8-11 (".####...####"); the
// frames checked are those whose presented picture shows the face tracked
// for at least two frames, in both stretches.
constexpr int kCheckedFrames[] = {4, 10, 11};

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

std::string FrameName(const char* pattern, int frame)
{
    char file[32];
    std::snprintf(file, sizeof(file), pattern, frame);
    return file;
}

// The largest channel difference per pixel of two pictures (BGR or BGRA).
cv::Mat LargestDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat a3 = a, b3 = b, difference;
    if (a.channels() == 4)
        cv::cvtColor(a, a3, cv::COLOR_BGRA2BGR);
    if (b.channels() == 4)
        cv::cvtColor(b, b3, cv::COLOR_BGRA2BGR);
    cv::absdiff(a3, b3, difference);
    std::vector<cv::Mat> d;
    cv::split(difference, d);
    return cv::max(cv::max(d[0], d[1]), d[2]);
}

double Count(const cv::Mat& mask) { return double(cv::countNonZero(mask)); }

// The generators' point tables against the face core's classification of
// the points (left, middle, right): every lip contour runs corner to corner
// from the face's right to its left, the lip analysis pairs points of one
// side, each brow and each eye's contour is of its own side. (The lip
// tables once put 8.5 and 8.7 on the right, so a face whose points follow
// the classification got its outer lip contours drawn across the mouth.)
TEST(FeaturePointSideTest, TheGeneratorsTablesFollowTheFaceCoresSides)
{
    namespace ft = tavrin::makeup::facetables;
    constexpr int kLeft = 1, kMiddle = 2, kRight = 3;
    const auto types = [](std::span<const int32_t> groups, std::span<const int32_t> indices) {
        std::vector<int> result;
        for (size_t k = 0; k < groups.size(); ++k)
            result.push_back(KalethSDK::FDP::getPointType(groups[k], indices[k]));
        return result;
    };
    struct Contour
    {
        const char* name;
        std::vector<int> types;
    };
    const Contour contours[] = {
        {"lower inner", types(ft::kLowerLipInnerGroups, ft::kLowerLipInnerIndices)},
        {"lower outer", types(ft::kLowerLipOuterGroups, ft::kLowerLipOuterIndices)},
        {"upper inner", types(ft::kUpperLipInnerGroups, ft::kUpperLipInnerIndices)},
        {"upper outer", types(ft::kUpperLipOuterGroups, ft::kUpperLipOuterIndices)},
    };
    for (const Contour& c : contours)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.types.front(), kRight);
        EXPECT_EQ(c.types.back(), kLeft);
        for (size_t k = 1; k < c.types.size(); ++k)
            EXPECT_LE(c.types[k], c.types[k - 1]) << "point " << k << " goes back towards the right";
        EXPECT_EQ(std::count(c.types.begin(), c.types.end(), kMiddle), 1);
    }
    // The lip analysis: pair k names one place on both contours, so both
    // points of a pair are of one side.
    for (size_t k = 0; k < ft::kLipAnalysisOuterIndices.size(); ++k)
        EXPECT_EQ(KalethSDK::FDP::getPointType(ft::kLipAnalysisOuterGroup, ft::kLipAnalysisOuterIndices[k]),
                  KalethSDK::FDP::getPointType(ft::kLipAnalysisInnerGroup, ft::kLipAnalysisInnerIndices[k]))
            << "pair " << k;
    EXPECT_EQ(KalethSDK::FDP::getPointType(ft::kLipAnalysisOuterGroup, ft::kLipAnalysisOuterIndices[0]), kLeft);
    for (size_t k = 0; k < ft::kEyebrowGroups.size(); ++k)
    {
        EXPECT_EQ(KalethSDK::FDP::getPointType(ft::kEyebrowGroups[k], ft::kEyebrowRightIndices[k]), kRight) << k;
        EXPECT_EQ(KalethSDK::FDP::getPointType(ft::kEyebrowGroups[k], ft::kEyebrowLeftIndices[k]), kLeft) << k;
    }
    // The eyeliner's left eye (pupil and contour), then its right eye.
    const auto& eye = tavrin::makeup::EyelinerMeshGenerator::kIndices;
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(KalethSDK::FDP::getPointType(eye[k].group, eye[k].index), k < 10 ? kLeft : kRight) << k;
}

// The clips (one per face style, and a small one), their labels and a run
// of each without makeup, made once for the suite.
class TryOnRegionTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-regions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        // Each clip by the name its folder and the tests use: the two face
        // styles, and the closed face in a smaller frame.
        struct Clip
        {
            const char* name;
            const char* face;
            const char* size;
        };
        for (const Clip& clip : {Clip{"closed", "closed", "1280x960"}, Clip{"open", "open", "1280x960"},
                                 Clip{"small", "closed", "480x360"}})
        {
            const fs::path fixtures = Root() / clip.name;
            const testsupport::CommandRun made =
                testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --face " + clip.face + " --frames " + std::to_string(kFrames) +
                                        " --size " + clip.size + " " + Quote(fixtures.string()));
            ASSERT_EQ(made.status, 0) << made.output;
            ASSERT_NE(made.output.find(".####...####"), std::string::npos) << made.output;
            const testsupport::CommandRun bare = RunOn(clip.name, "--without-elements", "bare");
            ASSERT_EQ(bare.status, 0) << bare.output;
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }

protected:
    static fs::path& Root()
    {
        static fs::path root;
        return root;
    }
    // tavrin-tryon over one style's clip into <root>/<style>-<output>. The
    // plug-in's one-time set-up stays reachable only from the unloaded
    // plug-in: the leak check would report that, not the tool.
    static testsupport::CommandRun RunOn(const std::string& style, const std::string& effects, const std::string& output)
    {
        const fs::path fixtures = Root() / style, written = Root() / (style + "-" + output);
        std::error_code ignored;
        fs::remove_all(written, ignored);
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " +
                                       Quote(MAKEUP_DATA_FOLDER) + " --data " + Quote((fixtures / "data").string()) +
                                       " --output " + Quote(written.string()) + " --quiet " + effects +
                                       " --create-at 0 " + Quote((fixtures / "clip").string()));
    }

    struct Checked
    {
        cv::Mat changed;    // pixels the makeup changed by more than the threshold
        cv::Mat difference; // the largest channel difference per pixel
        cv::Mat labels;  // the fed frame's region bits
        cv::Mat fed;
        int frame = 0;
    };
    // The checked frames of a made-up run against the bare run, each with
    // the labels of the fed frame it shows (the face stands still, so both
    // candidates of a checked frame show the same face).
    static std::vector<Checked> Frames(const std::string& style, const std::string& output, int threshold)
    {
        std::vector<Checked> result;
        for (int frame : kCheckedFrames)
        {
            Checked c;
            c.frame = frame;
            const cv::Mat presented =
                cv::imread((Root() / (style + "-" + output) / FrameName("frame_%05d.png", frame)).string(), cv::IMREAD_UNCHANGED);
            const cv::Mat bare =
                cv::imread((Root() / (style + "-bare") / FrameName("frame_%05d.png", frame)).string(), cv::IMREAD_UNCHANGED);
            c.labels = cv::imread((Root() / style / "labels" / FrameName("frame_%04d.png", frame)).string(), cv::IMREAD_UNCHANGED);
            c.fed = cv::imread((Root() / style / "clip" / FrameName("frame_%04d.png", frame)).string(), cv::IMREAD_COLOR);
            EXPECT_FALSE(presented.empty() || bare.empty() || c.labels.empty()) << style << " " << output << " frame " << frame;
            if (presented.empty() || bare.empty() || c.labels.empty())
                continue;
            EXPECT_EQ(c.labels.type(), CV_8U);
            c.difference = LargestDifference(presented, bare);
            c.changed = c.difference > threshold;
            result.push_back(c);
        }
        return result;
    }
    static cv::Mat Region(const cv::Mat& labels, uint8_t bits)
    {
        cv::Mat masked;
        cv::bitwise_and(labels, cv::Scalar(bits), masked);
        return masked != 0;
    }
    static cv::Mat Dilated(const cv::Mat& mask, int size)
    {
        cv::Mat grown;
        cv::dilate(mask, grown, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size)));
        return grown;
    }
    static double IoU(const cv::Mat& a, const cv::Mat& b)
    {
        const double both = Count(a & b), either = Count(a | b);
        return either > 0.0 ? both / either : 0.0;
    }
    static std::string Percent(double fraction)
    {
        std::ostringstream out;
        out.precision(3);
        out << fraction * 100.0 << " %";
        return out.str();
    }
};

// The lipstick paints the lips, corner to corner and outline to outline
// (IoU with the lips at least 0.8), and hardly any of its paint lies in the
// mouth's opening (at most 3 % of the changed pixels).
TEST_F(TryOnRegionTest, TheLipstickFillsTheLipsAndStaysOutOfTheMouthsOpening)
{
    for (const char* style : {"closed", "open"})
    {
        SCOPED_TRACE(style);
        const testsupport::CommandRun run = RunOn(style, "--effect 'Classic Red'", "lipstick");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Checked> frames = Frames(style, "lipstick", 8);
        ASSERT_FALSE(frames.empty());
        for (const Checked& c : frames)
        {
            const cv::Mat lips = Region(c.labels, tf::kLabelLips), opening = Region(c.labels, tf::kLabelMouth);
            const double painted = Count(c.changed), inOpening = painted > 0 ? Count(c.changed & opening) / painted : 1.0;
            const double iou = IoU(c.changed, lips);
            std::printf("[ figures  ] lipstick %s frame %d: IoU %.3f, %s of its pixels in the opening (%.0f painted, %.0f lips, %.0f opening)\n",
                        style, c.frame, iou, Percent(inOpening).c_str(), painted, Count(lips), Count(opening));
            EXPECT_GE(iou, 0.8) << "frame " << c.frame;
            EXPECT_LE(inOpening, 0.03) << "frame " << c.frame;
        }
    }
}

// The brows' paint covers each brow (IoU at least 0.7), and along each brow
// its painted width changes smoothly from column to column: no pinch where
// a mask made for two brows side by side would fade in the middle of one.
TEST_F(TryOnRegionTest, TheBrowsAreCoveredAlongTheirWholeLengthWithoutAPinch)
{
    const std::string style = "closed";
    const testsupport::CommandRun run = RunOn(style, "--effect 'Soft Brown Brows'", "brows");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Checked> frames = Frames(style, "brows", 6);
    ASSERT_FALSE(frames.empty());
    for (const Checked& c : frames)
    {
        const cv::Mat brows = Region(c.labels, tf::kLabelBrow);
        const double iou = IoU(c.changed, brows);
        std::printf("[ figures  ] brows frame %d: IoU %.3f (%.0f painted, %.0f brow pixels)\n", c.frame, iou,
                    Count(c.changed), Count(brows));
        EXPECT_GE(iou, 0.7) << "frame " << c.frame;
        // Each brow on its own: the painted pixels near it, column by column
        // over the middle 80 % of its length.
        cv::Mat parts;
        const int count = cv::connectedComponents(brows, parts, 8, CV_32S);
        ASSERT_EQ(count, 3) << "frame " << c.frame << ": two brows expected in the labels";
        for (int brow = 1; brow < count; ++brow)
        {
            const cv::Mat one = parts == brow;
            const cv::Rect box = cv::boundingRect(one);
            const cv::Mat near = c.changed & Dilated(one, 9);
            std::vector<int> widths;
            for (int x = box.x + box.width / 10; x < box.x + box.width - box.width / 10; ++x)
                widths.push_back(cv::countNonZero(near.col(x)));
            ASSERT_FALSE(widths.empty());
            const int widest = *std::max_element(widths.begin(), widths.end());
            const int narrowest = *std::min_element(widths.begin(), widths.end());
            int largestStep = 0;
            for (size_t i = 1; i < widths.size(); ++i)
                largestStep = std::max(largestStep, std::abs(widths[i] - widths[i - 1]));
            std::printf("[ figures  ] brow %d frame %d: painted width %d to %d px per column, largest step %d px\n", brow,
                        c.frame, narrowest, widest, largestStep);
            EXPECT_GE(narrowest * 2, widest) << "brow " << brow << " frame " << c.frame << ": pinched";
            EXPECT_LE(largestStep, std::max(2, widest / 4)) << "brow " << brow << " frame " << c.frame;
        }
    }
}

// Eyeliner and mascara go along the lash lines and leave the eye openings
// as they were. The liner changes nothing inside them but on their
// outermost pixels (its lines start beyond the lash lines, and the
// softening brings them back onto the lines, not past them; a pixel is
// what the placement of a mesh built from tracked points may be off by).
// The mascara changes them only where lashes cross a contour: within a thin
// rim (0.04 eye widths, as far as the lashes dip past their roots, and that
// pixel) under the upper contour and above the lower one, and there in
// places, not along the whole rim (paint from the lashes' roots once spread
// along the contours into every eye).
TEST_F(TryOnRegionTest, EyelinerAndMascaraLeaveTheEyeOpeningsClear)
{
    const std::string style = "closed";
    struct Case
    {
        const char* effect;
        bool lashes;
    };
    for (const Case& eyeCase : {Case{"Midnight Liner", false}, Case{"Volume Black", true}})
    {
        const char* effect = eyeCase.effect;
        SCOPED_TRACE(effect);
        const testsupport::CommandRun run = RunOn(style, std::string("--effect ") + Quote(effect), "eyes");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Checked> frames = Frames(style, "eyes", 8);
        ASSERT_FALSE(frames.empty());
        for (const Checked& c : frames)
        {
            const cv::Mat eyes = Region(c.labels, tf::kLabelEye);
            // The eyes' width, for the lashes' reach.
            cv::Mat parts;
            ASSERT_EQ(cv::connectedComponents(eyes, parts, 8, CV_32S), 3);
            const int eyeWidth = cv::boundingRect(parts == 1).width;
            const int reach = int(std::ceil(0.04 * eyeWidth)) + 1;
            // The rim: the opening's pixels within `reach` of its upper
            // contour (the pixel above is outside the opening) or of its
            // lower contour (the pixel below outside).
            cv::Mat rim = cv::Mat::zeros(eyes.size(), CV_8U);
            for (int y = 1; y + 1 < eyes.rows; ++y)
                for (int x = 0; x < eyes.cols; ++x)
                {
                    if (!eyes.at<uint8_t>(y, x))
                        continue;
                    if (!eyes.at<uint8_t>(y - 1, x))
                        for (int k = 0; k < reach && y + k < eyes.rows; ++k)
                            rim.at<uint8_t>(y + k, x) = 255;
                    if (!eyes.at<uint8_t>(y + 1, x))
                        for (int k = 0; k < reach && y - k >= 0; ++k)
                            rim.at<uint8_t>(y - k, x) = 255;
                }
            rim &= eyes;
            const cv::Mat inside = eyes & ~rim;
            cv::Mat core;
            cv::erode(eyes, core, cv::Mat::ones(3, 3, CV_8U));
            const double all = Count(c.changed & eyes) / Count(eyes);
            const double inCore = Count(c.changed & core) / Count(core);
            const double belowRim = Count(c.changed & inside) / Count(inside);
            const double ofRim = Count(c.changed & rim) / Count(rim);
            std::printf("[ figures  ] %s frame %d: %s of the eye openings changed (%s a pixel in from their outline), %s of "
                        "their %d px rim, %s inside it\n",
                        effect, c.frame, Percent(all).c_str(), Percent(inCore).c_str(), Percent(ofRim).c_str(), reach,
                        Percent(belowRim).c_str());
            if (eyeCase.lashes)
            {
                EXPECT_LE(belowRim, 0.01) << "frame " << c.frame;
                EXPECT_LE(ofRim, 0.5) << "frame " << c.frame << ": the lashes' paint follows the contours";
            }
            else
                EXPECT_LE(inCore, 0.01) << "frame " << c.frame;
            // And it is drawn at all, around the eyes.
            EXPECT_GE(Count(c.changed & Dilated(eyes, 9) & ~eyes), 20.0) << "frame " << c.frame;
        }
    }
}

// The liner's wing, beyond each eye's outer corner, is where its upper line
// meets its lower one: one dark flick, with no light seam between the two
// lines. Column by column over the wing, every pixel between the topmost
// and the bottommost well-darkened one is darkened by at least half as
// much as the column's darkest.
TEST_F(TryOnRegionTest, TheEyelinersWingIsOneLineWithoutASeam)
{
    const std::string style = "closed";
    const testsupport::CommandRun run = RunOn(style, "--effect 'Midnight Liner'", "wing");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Checked> frames = Frames(style, "wing", 8);
    ASSERT_FALSE(frames.empty());
    for (const Checked& c : frames)
    {
        const cv::Mat eyes = Region(c.labels, tf::kLabelEye);
        cv::Mat parts;
        ASSERT_EQ(cv::connectedComponents(eyes, parts, 8, CV_32S), 3);
        cv::Rect boxes[2] = {cv::boundingRect(parts == 1), cv::boundingRect(parts == 2)};
        if (boxes[0].x > boxes[1].x)
            std::swap(boxes[0], boxes[1]);
        for (int side = 0; side < 2; ++side)
        {
            const cv::Rect& eye = boxes[side];
            // Outwards from the outer corner: leftwards from the picture's
            // left eye, rightwards from its right one, over the wing's first
            // part (it reaches about half an eye width beyond the corner).
            const int corner = side == 0 ? eye.x : eye.x + eye.width - 1, step = side == 0 ? -1 : 1;
            const int top = std::max(0, eye.y - eye.height), bottom = std::min(c.difference.rows, eye.y + 2 * eye.height);
            int columns = 0, seams = 0, worst = 0;
            for (int k = eye.width / 8; k < eye.width / 2; ++k)
            {
                const int x = corner + step * k;
                if (x < 0 || x >= c.difference.cols)
                    continue;
                const cv::Mat column = c.difference.col(x).rowRange(top, bottom);
                double darkest = 0;
                cv::minMaxLoc(column, nullptr, &darkest);
                if (darkest < 40)
                    continue;
                // A seam: a pixel lighter than darker ones both above and
                // below it in the column.
                int deepest = 0;
                for (int y = 1; y + 1 < column.rows; ++y)
                {
                    double above = 0, below = 0;
                    cv::minMaxLoc(column.rowRange(0, y), nullptr, &above);
                    cv::minMaxLoc(column.rowRange(y + 1, column.rows), nullptr, &below);
                    deepest = std::max(deepest, int(std::min(above, below)) - int(column.at<uint8_t>(y)));
                }
                ++columns;
                worst = std::max(worst, deepest * 100 / int(darkest));
                seams += deepest * 4 > int(darkest);
            }
            std::printf("[ figures  ] wing %d frame %d: %d columns, %d with a light seam, the deepest dip between the lines %d %% of the darkest\n",
                        side, c.frame, columns, seams, worst);
            EXPECT_GE(columns, eye.width / 8) << "side " << side << " frame " << c.frame << ": no wing drawn";
            EXPECT_EQ(seams, 0) << "side " << side << " frame " << c.frame;
        }
    }
}

// In a small frame (480 x 360: lips some seven pixels thick, eyes ten
// pixels high) the lipstick still fills the lips (IoU at least 0.8) and the
// liner still leaves the eye openings clear but for their outermost pixels.
// Their masks change across the lips and the lid only; drawn as wide as
// the other masks, the mipmapped sampling averaged that change away where
// the meshes are small on the screen.
TEST_F(TryOnRegionTest, InASmallFrameTheLipstickAndTheLinerKeepToTheirRegions)
{
    const std::string style = "small";
    {
        const testsupport::CommandRun run = RunOn(style, "--effect 'Classic Red'", "lipstick");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Checked> frames = Frames(style, "lipstick", 8);
        ASSERT_FALSE(frames.empty());
        for (const Checked& c : frames)
        {
            const cv::Mat lips = Region(c.labels, tf::kLabelLips);
            const double iou = IoU(c.changed, lips);
            std::printf("[ figures  ] small lipstick frame %d: IoU %.3f (%.0f painted, %.0f lips)\n", c.frame, iou,
                        Count(c.changed), Count(lips));
            EXPECT_GE(iou, 0.8) << "frame " << c.frame;
        }
    }
    const testsupport::CommandRun run = RunOn(style, "--effect 'Midnight Liner'", "liner");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Checked> frames = Frames(style, "liner", 8);
    ASSERT_FALSE(frames.empty());
    for (const Checked& c : frames)
    {
        const cv::Mat eyes = Region(c.labels, tf::kLabelEye);
        cv::Mat core;
        cv::erode(eyes, core, cv::Mat::ones(3, 3, CV_8U));
        const double inCore = Count(c.changed & core) / Count(core);
        std::printf("[ figures  ] small liner frame %d: %s of the eye openings changed, %s a pixel in from their outline\n",
                    c.frame, Percent(Count(c.changed & eyes) / Count(eyes)).c_str(), Percent(inCore).c_str());
        EXPECT_LE(inCore, 0.01) << "frame " << c.frame;
        EXPECT_GE(Count(c.changed & Dilated(eyes, 5) & ~eyes), 10.0) << "frame " << c.frame << ": no liner drawn";
    }
}

// The foundation covers the face to its outline, the chin and the jaw too
// (at least 95 % of the skin, outside the eyes, brows and lips, changed at
// a low threshold), and nothing beside the face.
TEST_F(TryOnRegionTest, TheFoundationCoversTheFaceToItsOutlineAndNothingBesideIt)
{
    for (const char* style : {"closed", "open"})
    {
        SCOPED_TRACE(style);
        const testsupport::CommandRun run = RunOn(style, "--effect 'Silk Beige'", "foundation");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Checked> frames = Frames(style, "foundation", 1);
        ASSERT_FALSE(frames.empty());
        for (const Checked& c : frames)
        {
            const cv::Mat face = Region(c.labels, tf::kLabelFace);
            // The skin, a few pixels clear of the features the foundation
            // leaves alone, and a pixel inside the outline (whose pixels the
            // half-size copy of the camera image mixes with the background).
            const cv::Mat features =
                Dilated(Region(c.labels, tf::kLabelEye | tf::kLabelBrow | tf::kLabelLips | tf::kLabelMouth), 7);
            cv::Mat faceInside;
            cv::erode(face, faceInside, cv::Mat::ones(3, 3, CV_8U));
            const cv::Mat skin = faceInside & ~features;
            const double covered = Count(c.changed & skin) / Count(skin);
            // The outer quarter of the face (its rim: chin, jaw, temples).
            cv::Mat inner;
            cv::erode(face, inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(41, 41)));
            const cv::Mat rim = skin & ~inner;
            const double rimCovered = Count(c.changed & rim) / Count(rim);
            // (Two pixels of slack at the outline: the drawn hairline follows
            // the lifted forehead edge only at its vertices' spacing.)
            const double offFace = Count(c.changed & ~Dilated(face, 5));
            std::printf("[ figures  ] foundation %s frame %d: %s of the skin changed, %s of its rim, %.0f pixels off the face\n",
                        style, c.frame, Percent(covered).c_str(), Percent(rimCovered).c_str(), offFace);
            EXPECT_GE(covered, 0.95) << "frame " << c.frame;
            EXPECT_GE(rimCovered, 0.9) << "frame " << c.frame;
            EXPECT_EQ(offFace, 0.0) << "frame " << c.frame;
        }
    }
}

// The blush sits on the cheeks: nearly all of it inside the cheek regions,
// and on both of them.
TEST_F(TryOnRegionTest, TheBlushStaysOnTheCheeks)
{
    const std::string style = "closed";
    const testsupport::CommandRun run = RunOn(style, "--effect 'Peach Glow'", "blush");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Checked> frames = Frames(style, "blush", 3);
    ASSERT_FALSE(frames.empty());
    for (const Checked& c : frames)
    {
        const cv::Mat cheeks = Region(c.labels, tf::kLabelCheek);
        const double painted = Count(c.changed);
        const double inside = painted > 0 ? Count(c.changed & cheeks) / painted : 0.0;
        const cv::Rect face = cv::boundingRect(Region(c.labels, tf::kLabelFace));
        const cv::Mat left = c.changed.colRange(0, face.x + face.width / 2), right = c.changed.colRange(face.x + face.width / 2, c.changed.cols);
        std::printf("[ figures  ] blush frame %d: %s of %.0f changed pixels on the cheeks (%.0f left, %.0f right)\n",
                    c.frame, Percent(inside).c_str(), painted, Count(left), Count(right));
        EXPECT_GE(inside, 0.9) << "frame " << c.frame;
        EXPECT_GE(Count(left) * 3, painted) << "frame " << c.frame;
        EXPECT_GE(Count(right) * 3, painted) << "frame " << c.frame;
    }
}
} // namespace
} // namespace TryOnRegionTestsFile
