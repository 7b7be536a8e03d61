/*
 * Checks the regression aligner from model file to final landmark positions against results worked
 * out by hand. A small model record is edited field by field, written by Writer as a folder or a
 * packed file, loaded into an AlignmentRuntime and run on a synthetic image. A landmark's tree
 * picks a leaf from pixel differences, the leaf becomes an active predictor input, and the
 * predictor's increments, scaled by the patch size, move the caller's positions in place. The tree
 * code is also compared directly with a plain reference. Damaged models must give an empty,
 * unloaded aligner.
 */
#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Regression/LBF.h"
#include "FaceCore/Regression/Predictor.h"
#include "FaceCore/Regression/TreesRuntime.h"
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace AlignmentRuntimeTestsFile
{

using namespace KalethSDK;
namespace Writer = KalethSDK::RegressionModelWriter;

namespace
{
    using Image = ImageHandle;

    // The result is single-channel 8-bit grey and owned by the handle. OpenCV pads rows to a
    // multiple of four bytes, so a 23-pixel row takes 24 bytes and code that walks the image must
    // step by widthStep.
    Image makeImage(int width, int height, int value = 0)
    {
        Image image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
        cvSet(image.get(), cvScalarAll(value));
        return image;
    }

    std::uint8_t& pixel(IplImage* image, int row, int col)
    {
        // imageData is a char pointer; without the cast a brightness of 200 could read back as
        // -56. The address ignores any region of interest, so row and col count from the corner of
        // the whole image.
        return reinterpret_cast<std::uint8_t*>(image->imageData)[row * image->widthStep + col];
    }

    // Columns from `edge` on are `bright`, the rest 0.
    Image stepImage(int width, int height, int edge, int bright)
    {
        Image image = makeImage(width, height);
        for (int r = 0; r < height; ++r)
            for (int c = edge; c < width; ++c)
                pixel(image.get(), r, c) = static_cast<std::uint8_t>(bright);
        return image;
    }

    // One stage, two landmarks: 3.11 with one depth-1 tree comparing the
    // pixel a quarter patch to the right with the one a quarter patch to the
    // left, and 10.2 without trees. The predictor maps leaf 0 to increments
    // (1, 2, 3, 4) and leaf 1 to (-1, 1, -3, -4) (row and column of each
    // landmark); each output's integer scale divides its weights exactly.
    Writer::ModelRecord oneStageModel()
    {
        Writer::ModelRecord model;
        Writer::TreeRecord tree;
        tree.depth = 1;
        // The four bytes are the row and column offsets of the first pixel, then of the second, in
        // 256ths of the patch size: with patch 16, 64 gives 64 * 16 / 256 = 4 columns. A depth-1
        // walk tests node 0 alone, so the second feature and threshold are filler.
        tree.features = {Writer::testWord(0, 64, 0, -64), 0};
        tree.thresholds = {0, 0};
        Writer::LandmarkRecord withTrees;
        withTrees.group = 3;
        withTrees.index = 11;
        withTrees.meanRow = 1.5f;
        withTrees.meanCol = 2.5f;
        // The 2.0 is the stage factor: the caller's scale times this factor is the patch size,
        // which sets both the reach of the pixel tests and the length of one unit of increment.
        withTrees.stages = {{7, 2.0f, {tree}}};
        Writer::LandmarkRecord withoutTrees;
        withoutTrees.group = 10;
        withoutTrees.index = 2;
        model.landmarks = {withTrees, withoutTrees};
        // Two inputs, one per leaf of the only tree, and four outputs. In the 8-bit form output 1
        // holds the weights 2 and 1, so its scale is trunc(127 / 2) = 63 and they become 126 and
        // 63, which divide back without loss. That is why the tests can compare positions exactly.
        model.predictors = {{{2, 4, {}, {1, 2, 3, 4, -1, 1, -3, -4}}}};
        return model;
    }

    // Start positions, renewed for each call because the aligner updates the arrays in place.
    // Column 16 puts landmark 0 on the brightness step the tests draw there, so its two test
    // pixels fall on different sides. Landmark 1 has no trees and moves by the predictor alone.
    struct Positions
    {
        float rows[2] = {10.0f, 5.0f};
        float cols[2] = {16.0f, 6.0f};
    };

    // A pixel-comparison reference that clamps every read.
    int referenceLeaf(const Tree& tree, int r, int c, int size, const IplImage* image, int sign)
    {
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->imageData);
        // The cast to int8 restores the sign of the byte, and the shift divides by 256 rounding
        // down, not toward zero: byte -1 with size 10 gives -10 >> 8 = -1. A plain division would
        // give 0 and pick the neighbouring pixel.
        const auto offset = [&](std::int32_t word, int byte) {
            return (static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint32_t>(word) >> (8 * byte))) * size) >> 8;
        };
        int node = 0;
        for (int d = 0; d < tree.depth; ++d)
        {
            const std::int32_t word = tree.features[static_cast<std::size_t>(node)];
            // Only the column offsets take the sign, so -1 mirrors the test left to right about
            // the landmark.
            const int v1 = TreesRuntime::getFeature(pixels, image->height, image->width, image->widthStep,
                                                    r + offset(word, 0), c + offset(word, 1) * sign);
            const int v2 = TreesRuntime::getFeature(pixels, image->height, image->width, image->widthStep,
                                                    r + offset(word, 2), c + offset(word, 3) * sign);
            // Nodes are numbered like a heap: the children of n are 2n + 1 and 2n + 2, and the
            // second is taken only when the difference is strictly above the threshold.
            node = 2 * node + 1 + (tree.thresholds[static_cast<std::size_t>(node)] < v1 - v2 ? 1 : 0);
        }
        // The leaves of a depth-3 tree are nodes 7 to 14, so taking off 2^3 - 1 = 7 numbers them 0
        // to 7.
        return node - ((1 << tree.depth) - 1);
    }

    // Writes the record and loads it at once; another call with the same folder overwrites the
    // file. `thresholds` has to agree with the record's own flag. The aligner is returned whether
    // or not loading worked, so callers check isLoaded().
    std::unique_ptr<AlignmentRuntime> loadPacked(const Testing::TempFolder& folder, const Writer::ModelRecord& model,
                                                 bool thresholds = false)
    {
        const std::string path = folder.file("model.lbf");
        Writer::writePacked(path, model);
        return std::make_unique<AlignmentRuntime>(path, true, thresholds);
    }
}

TEST(AlignmentRuntime, OneStageCascadeGivesKnownIncrementsInBothForms)
{
    Testing::TempFolder folder;
    // The same record is written three times: as a folder, as a packed float file and, once
    // quantBits is set, as a packed file with a quantised first layer. All three must give the
    // same positions.
    Writer::ModelRecord model = oneStageModel();
    ASSERT_TRUE(Writer::writeFolder(folder.file("folder"), model));
    AlignmentRuntime fromFolder(folder.file("folder"), false, false);
    std::unique_ptr<AlignmentRuntime> fromFile = loadPacked(folder, model);
    // Each output has two distinct weights, so two-bit codes, four per output, hold them exactly.
    model.quantBits = 2;
    Writer::writePacked(folder.file("quantised.lbf"), model);
    AlignmentRuntime quantised(folder.file("quantised.lbf"), true, false);

    const Image image = stepImage(32, 32, 16, 200);
    for (const AlignmentRuntime* aligner : {&fromFolder, fromFile.get(), &quantised})
    {
        ASSERT_TRUE(aligner->isLoaded());
        EXPECT_EQ(aligner->getPointCount(), 2);
        EXPECT_EQ(aligner->getStageCount(), 1);
        EXPECT_EQ(aligner->getLBF()->getGroups(), (std::vector<int>{3, 10}));
        EXPECT_EQ(aligner->getLBF()->getIndices(), (std::vector<int>{11, 2}));
        // One tree yields one active predictor input per stage, its leaf; the landmark without
        // trees adds none.
        EXPECT_EQ(aligner->getLBF()->getSparseNumOfFeatures(), 1);
        EXPECT_EQ(aligner->getMeanRows()[0], 1.5f);
        EXPECT_EQ(aligner->getMeanCols()[0], 2.5f);

        // Scale 8 x stage factor 2: patch 16, tests 4 pixels either side;
        // right is brighter, so leaf 1.
        Positions p;
        ASSERT_EQ(aligner->findLandmarkPoints_noPert(image.get(), p.rows, p.cols, 8.0f, false), 1);
        // Leaf 1 gives (-1, 1, -3, -4), each times 16: landmark 0 goes to row -6 and column 32,
        // landmark 1 to row -43 and column -58. Positions that leave the image are expected as
        // they are, not clamped.
        EXPECT_EQ(p.rows[0], 10.0f - 16.0f);
        EXPECT_EQ(p.cols[0], 16.0f + 16.0f);
        EXPECT_EQ(p.rows[1], 5.0f - 48.0f);
        EXPECT_EQ(p.cols[1], 6.0f - 64.0f);

        // Mirrored: the column offsets change sign (leaf 0) and the column
        // increments are subtracted.
        Positions m;
        ASSERT_EQ(aligner->findLandmarkPoints_noPert(image.get(), m.rows, m.cols, 8.0f, true), 1);
        EXPECT_EQ(m.rows[0], 10.0f + 16.0f);
        // Leaf 0 has the column increments 2 and 4, so the columns become 16 - 32 = -16 and 6 - 64
        // = -58. The second equals the unmirrored result, where leaf 1 adds -4, so it alone would
        // not reveal a missing mirror.
        EXPECT_EQ(m.cols[0], 16.0f - 32.0f);
        EXPECT_EQ(m.rows[1], 5.0f + 48.0f);
        EXPECT_EQ(m.cols[1], 6.0f - 64.0f);
    }
}

TEST(AlignmentRuntime, SplitsTestAgainstThresholdsOrZero)
{
    Testing::TempFolder folder;
    // A step of 60 lies inside the int8 range, so thresholds exist on both sides of it; a step of
    // 200 would exceed them all.
    const Image image = stepImage(32, 32, 16, 60);
    struct Case
    {
        bool thresholds;
        int threshold;
        float expectedRow; // leaf 0 gives +8, leaf 1 gives -8
    };
    // Without thresholds every split is 0 < v; with them, threshold < v.
    const Case cases[] = {{false, 0, -8.0f}, {true, 50, -8.0f}, {true, 59, -8.0f}, {true, 60, 8.0f}, {true, 127, 8.0f}};
    // Scale 4 times the factor 2 gives a patch of 8, so the test reads columns 18 and 14 and v is
    // 60 - 0 = 60. The cases 59 and 60 pin the strict comparison: 59 < 60 takes leaf 1, 60 < 60
    // takes leaf 0.
    for (const Case& c : cases)
    {
        Writer::ModelRecord model = oneStageModel();
        model.thresholds = c.thresholds;
        model.landmarks[0].stages[0].trees[0].thresholds = {static_cast<std::int8_t>(c.threshold), 0};
        std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, model, c.thresholds);
        ASSERT_TRUE(aligner->isLoaded());
        Positions p;
        ASSERT_EQ(aligner->findLandmarkPoints_noPert(image.get(), p.rows, p.cols, 4.0f, false), 1);
        EXPECT_EQ(p.rows[0], 10.0f + c.expectedRow) << "threshold " << c.threshold;
    }
    // Equal pixels: 0 < 0 fails, leaf 0.
    std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, oneStageModel());
    const Image flat = makeImage(32, 32, 90);
    Positions p;
    ASSERT_EQ(aligner->findLandmarkPoints_noPert(flat.get(), p.rows, p.cols, 4.0f, false), 1);
    EXPECT_EQ(p.rows[0], 18.0f);
}

TEST(TreesRuntime, DirectAndClampedReadsAgreeWithAClampingReference)
{
    // Depth-3 trees with random tests and thresholds on a random image, at
    // positions inside, near and past every border, plain and mirrored.
    std::mt19937 random(11);
    // With a patch below 14 an offset reaches at most 7 pixels, and positions run from -6 to 6
    // past the far border, so the trials cover windows wholly inside the image as well as ones
    // that need clamping. The fixed seed makes a failure repeat.
    const Image image = makeImage(23, 17);
    for (int r = 0; r < image->height; ++r)
        for (int c = 0; c < image->width; ++c)
            pixel(image.get(), r, c) = static_cast<std::uint8_t>(random());
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->imageData);
    int leavesSeen = 0;
    for (int trial = 0; trial < 3000; ++trial)
    {
        Tree tree;
        ASSERT_TRUE(TreesRuntime::treeAllocate(tree, 3));
        for (std::size_t k = 0; k < tree.features.size(); ++k)
        {
            tree.features[k] = static_cast<std::int32_t>(random());
            // The remainder becomes an int before 20 is taken off, so the subtraction is signed
            // and the thresholds run from -20 to 20.
            tree.thresholds[k] = static_cast<std::int8_t>(static_cast<int>(random() % 41) - 20);
        }
        const float row = std::uniform_real_distribution<float>(-6.0f, 23.0f)(random);
        const float col = std::uniform_real_distribution<float>(-6.0f, 29.0f)(random);
        const float scale = std::uniform_real_distribution<float>(0.0f, 14.0f)(random);
        const int sign = trial % 2 ? -1 : 1;
        const int leaf = TreesRuntime::treeOutput(tree, row, col, scale, pixels, image->height, image->width,
                                                  image->widthStep, sign);
        ASSERT_GE(leaf, 0);
        ASSERT_LE(leaf, 7);
        // The reference gets position and scale cut to int, so this also fixes the rounding: a row
        // of -0.7 counts as row 0, not -1.
        ASSERT_EQ(leaf, referenceLeaf(tree, static_cast<int>(row), static_cast<int>(col), static_cast<int>(scale),
                                      image.get(), sign))
            << "trial " << trial;
        // One bit per leaf reached. The final comparison with 0xff shows that all eight leaves
        // came up, so the agreement does not rest on a few paths.
        leavesSeen |= 1 << leaf;
        int leaves[1];
        Ensemble ensemble;
        ensemble.treeCount = 1;
        ensemble.trees = {tree};
        // An ensemble of one tree must write that tree's leaf to the first entry; the array has
        // room for just this one.
        TreesRuntime::ensembleOutput(ensemble, row, col, scale, pixels, image->height, image->width,
                                     image->widthStep, sign, leaves);
        ASSERT_EQ(leaves[0], leaf);
    }
    EXPECT_EQ(leavesSeen, 0xff);
}

TEST(TreesRuntime, PositionsAndScalesOutOfRangeStayDefined)
{
    const Image image = makeImage(8, 8, 5);
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->imageData);
    Tree tree;
    ASSERT_TRUE(TreesRuntime::treeAllocate(tree, 2));
    std::fill(tree.features.begin(), tree.features.end(), Writer::testWord(-128, 127, 127, -128));
    // Converting NaN, an infinity or 3e9 to a 32-bit int is undefined in C++, so the tree code has
    // to handle them before any conversion. The image is uniform: whichever pixels are read, the
    // difference is 0 and leaf 0 is expected.
    for (float value : {NAN, INFINITY, -INFINITY, 3e9f, -3e9f})
    {
        EXPECT_EQ(TreesRuntime::treeOutput(tree, value, 3.0f, 4.0f, pixels, 8, 8, image->widthStep, 1), 0);
        EXPECT_EQ(TreesRuntime::treeOutput(tree, 3.0f, 3.0f, value, pixels, 8, 8, image->widthStep, 1), 0);
    }
    // A negative patch size reaches as far as its absolute value.
    EXPECT_EQ(TreesRuntime::treeOutput(tree, 1.0f, 1.0f, -7.0f, pixels, 8, 8, image->widthStep, 1), 0);
}

TEST(AlignmentRuntime, RegionOfInterest)
{
    Testing::TempFolder folder;
    std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, oneStageModel());
    ASSERT_TRUE(aligner->isLoaded());
    const Image plain = stepImage(32, 32, 16, 200);
    // The same pixels inside a region of a larger image.
    Image framed = makeImage(44, 40, 255);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            pixel(framed.get(), r + 5, c + 7) = pixel(plain.get(), r, c);
    cvSetImageROI(framed.get(), cvRect(7, 5, 32, 32));
    Positions a, b;
    ASSERT_EQ(aligner->findLandmarkPoints_noPert(plain.get(), a.rows, a.cols, 8.0f, false), 1);
    // Positions count from the region's corner. Were the region ignored, the test would read
    // framed columns 20 and 12, which are plain columns 13 and 5, both dark: the difference would
    // be 0, and leaf 0 would give row 26 instead of -6.
    ASSERT_EQ(aligner->findLandmarkPoints_noPert(framed.get(), b.rows, b.cols, 8.0f, false), 1);
    EXPECT_EQ(std::vector<float>(a.rows, a.rows + 2), std::vector<float>(b.rows, b.rows + 2));
    EXPECT_EQ(std::vector<float>(a.cols, a.cols + 2), std::vector<float>(b.cols, b.cols + 2));

    // Regions not inside the image (set past OpenCV's clipping): 0 and the
    // positions untouched.
    const CvRect outside[] = {{-1, 0, 8, 8}, {0, -1, 8, 8}, {40, 0, 8, 8}, {0, 35, 8, 8}, {0, 0, 45, 8}, {3, 3, 0, 8}};
    // In the 44 x 40 image these are a negative corner on each axis, a right edge at 40 + 8 = 48,
    // a bottom edge at 35 + 8 = 43, a width of 45 and an empty width.
    for (const CvRect& rect : outside)
    {
        // Writing these fields relies on the roi object that the cvSetImageROI call above
        // allocated; a new image has a null roi.
        framed->roi->xOffset = rect.x;
        framed->roi->yOffset = rect.y;
        framed->roi->width = rect.width;
        framed->roi->height = rect.height;
        Positions p;
        EXPECT_EQ(aligner->findLandmarkPoints_noPert(framed.get(), p.rows, p.cols, 8.0f, false), 0);
        EXPECT_EQ(p.rows[0], 10.0f);
        EXPECT_EQ(p.cols[1], 6.0f);
    }
    // Not 8-bit grey, or no image.
    Image colour(cvCreateImage(cvSize(8, 8), IPL_DEPTH_8U, 3));
    Positions p;
    EXPECT_EQ(aligner->findLandmarkPoints_noPert(colour.get(), p.rows, p.cols, 8.0f, false), 0);
    EXPECT_EQ(aligner->findLandmarkPoints_noPert(nullptr, p.rows, p.cols, 8.0f, false), 0);
}

TEST(AlignmentRuntime, LandmarkLineForms)
{
    struct Case
    {
        std::string line;
        bool loads;
        bool hasTrees;
    };
    // A third field of 0 means the landmark has no trees; a 1, a missing field or an m after the
    // index means it has. Trailing blanks, tabs and a carriage return are dropped, so files with
    // Windows line ends load. Being well formed is not enough: 3.15 and 1.1 must fail too.
    const Case cases[] = {
        {"3.11.0", true, false},  {"3.11.1", true, true}, {"3.11m", true, true},   {"3.11", true, true},
        {"3.11m.1", true, true},  {"3.11 \t\r", true, true}, {"3.11.0\r", true, false},
        {"3.15", false, false},   {"1.1", false, false},  {"3.", false, false},    {"abc", false, false},
        {".11", false, false},    {"3.1x", false, false},
    };
    for (const Case& c : cases)
    {
        Testing::TempFolder folder;
        Writer::ModelRecord model = oneStageModel();
        // Only the text line is replaced; the record's group and index stay 3 and 11, which is
        // what a loaded line must parse to.
        model.landmarks[0].line = c.line;
        ASSERT_TRUE(Writer::writeFolder(folder.path(), model));
        AlignmentRuntime aligner(folder.path(), false, false);
        ASSERT_EQ(aligner.isLoaded(), c.loads) << c.line;
        if (!c.loads)
        {
            // A refused line must leave no landmarks behind. Group and index are checked for
            // loaded models only.
            EXPECT_EQ(aligner.getPointCount(), 0);
            continue;
        }
        EXPECT_EQ(aligner.getLBF()->getGroups()[0], 3) << c.line;
        EXPECT_EQ(aligner.getLBF()->getIndices()[0], 11) << c.line;
        EXPECT_EQ(aligner.getLBF()->getCascade(0) != nullptr, c.hasTrees) << c.line;
    }
    // Blank lines name no landmark and are skipped.
    Testing::TempFolder folder;
    ASSERT_TRUE(Writer::writeFolder(folder.path(), oneStageModel()));
    // The file still names the two landmarks that misc.txt announces, so the load succeeds only if
    // blank lines are left out of the count.
    folder.write("landmarks.txt", "\n3.11\n  \n10.2.0\n\n");
    EXPECT_TRUE(AlignmentRuntime(folder.path(), false, false).isLoaded());
    EXPECT_EQ(LBF::getGroupIndFromName("3.11"), 3);
    EXPECT_EQ(LBF::getPointIndFromName("3.11"), 11);
    EXPECT_EQ(LBF::getPointIndFromName("311"), -1);
}

TEST(AlignmentRuntime, BrokenFolderModelsFailCleanly)
{
    // misc.txt starts with the numbers of landmarks and stages and later holds two mean values per
    // landmark, so "short misc" is one value short of four. "two stages" has all four, but the
    // folder holds data for one stage. W1 is 8 bytes of shape and 8 floats, 40 bytes in all, so a
    // cut to 20 ends among the weights.
    const std::pair<const char*, std::function<void(Testing::TempFolder&)>> breaks[] = {
        {"no misc", [](Testing::TempFolder& f) { std::filesystem::remove(f.file("misc.txt")); }},
        {"short misc", [](Testing::TempFolder& f) { f.write("misc.txt", "2 1 1 0 0 0"); }},
        {"zero points", [](Testing::TempFolder& f) { f.write("misc.txt", "0 1 1"); }},
        {"huge points", [](Testing::TempFolder& f) { f.write("misc.txt", "2000000000 1 1"); }},
        {"no landmarks", [](Testing::TempFolder& f) { std::filesystem::remove(f.file("landmarks.txt")); }},
        {"extra landmark", [](Testing::TempFolder& f) { f.write("landmarks.txt", "3.11\n10.2.0\n10.3.0\n"); }},
        {"no cascade", [](Testing::TempFolder& f) { std::filesystem::remove(f.file("lp311.bdf")); }},
        {"empty cascade", [](Testing::TempFolder& f) { f.write("lp311.bdf", ""); }},
        {"no predictor", [](Testing::TempFolder& f) { std::filesystem::remove(f.file("W1")); }},
        {"short predictor", [](Testing::TempFolder& f) { std::filesystem::resize_file(f.file("W1"), 20); }},
        {"two stages", [](Testing::TempFolder& f) { f.write("misc.txt", "2 2 1 0 0 0 0"); }},
    };
    for (const auto& [name, breakIt] : breaks)
    {
        Testing::TempFolder folder;
        ASSERT_TRUE(Writer::writeFolder(folder.path(), oneStageModel()));
        // Each case starts from a folder that loads, so its single change is the cause of the
        // failure.
        breakIt(folder);
        AlignmentRuntime aligner(folder.path(), false, false);
        EXPECT_FALSE(aligner.isLoaded()) << name;
        EXPECT_EQ(aligner.getPointCount(), 0) << name;
        EXPECT_EQ(aligner.getStageCount(), 0) << name;
        EXPECT_TRUE(aligner.getPredictors().empty()) << name;
        const Image image = makeImage(8, 8);
        Positions p;
        // An aligner that failed to load can still be called and reports 0, the same value as for
        // an unusable image.
        EXPECT_EQ(aligner.findLandmarkPoints_noPert(image.get(), p.rows, p.cols, 4.0f, false), 0) << name;
    }
}

TEST(AlignmentRuntime, MalformedPackedModelsFailCleanly)
{
    using Edit = std::function<void(Writer::ModelRecord&)>;
    // Relies on the shape of oneStageModel(): landmark 0 with one stage and one tree.
    const auto tree = [](Writer::ModelRecord& m) -> Writer::TreeRecord& {
        return m.landmarks[0].stages[0].trees[0];
    };
    const std::pair<const char*, Edit> edits[] = {
        {"depth 0", [&](Writer::ModelRecord& m) { tree(m).depth = 0; }},
        {"depth 17", [&](Writer::ModelRecord& m) { tree(m).depth = 17; }},
        {"depth 30", [&](Writer::ModelRecord& m) { tree(m).depth = 30; }},
        {"negative depth", [&](Writer::ModelRecord& m) { tree(m).depth = -3; }},
        {"129 trees", [](Writer::ModelRecord& m) { m.landmarks[0].stages[0].trees.resize(129, m.landmarks[0].stages[0].trees[0]); }},
        {"no trees", [](Writer::ModelRecord& m) { m.landmarks[0].stages[0].trees.clear(); }},
        {"two depths", [](Writer::ModelRecord& m) {
             // The predictor is widened to the 2 + 4 = 6 leaves, with 6 * 4 = 24 weights, so that
             // the unequal depths are the only fault.
             Writer::TreeRecord deeper;
             deeper.depth = 2;
             m.landmarks[0].stages[0].trees.push_back(deeper);
             m.predictors[0][0].inputs = 6;
             m.predictors[0][0].weights.resize(24, 0.0f);
         }},
        {"group 1", [](Writer::ModelRecord& m) { m.landmarks[1].group = 1; }},
        {"index 25 of group 10", [](Writer::ModelRecord& m) { m.landmarks[1].index = 25; }},
        {"group 16", [](Writer::ModelRecord& m) { m.landmarks[0].group = 16; }},
        {"fewer cascade stages", [](Writer::ModelRecord& m) { m.predictors.push_back(m.predictors[0]); }},
        {"predictor too narrow", [](Writer::ModelRecord& m) {
             // A depth-1 tree has two leaves, so leaf 1 would lie beyond a single input. The
             // weights shrink to 1 * 4 to keep the layer itself consistent.
             m.predictors[0][0].inputs = 1;
             m.predictors[0][0].weights.resize(4);
         }},
        {"predictor outputs", [](Writer::ModelRecord& m) {
             // Two landmarks need four outputs, a row and a column each; this layer gives two,
             // with 2 * 2 weights.
             m.predictors[0][0].outputs = 2;
             m.predictors[0][0].weights.resize(4);
         }},
        {"17 code bits", [](Writer::ModelRecord& m) { m.quantBits = 17; }},
    };
    Testing::TempFolder folder;
    for (const auto& [name, edit] : edits)
    {
        Writer::ModelRecord model = oneStageModel();
        edit(model);
        std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, model);
        EXPECT_FALSE(aligner->isLoaded()) << name;
        EXPECT_EQ(aligner->getPointCount(), 0) << name;
    }
    // 128 trees is the largest ensemble.
    Writer::ModelRecord largest = oneStageModel();
    largest.landmarks[0].stages[0].trees.resize(128, largest.landmarks[0].stages[0].trees[0]);
    // 128 trees of two leaves need 256 inputs. Accepting this and refusing 129 trees above fixes
    // the limit from both sides.
    largest.predictors[0][0].inputs = 256;
    largest.predictors[0][0].weights.resize(256 * 4, 0.0f);
    EXPECT_TRUE(loadPacked(folder, largest)->isLoaded());

    // Header counts far beyond the file.
    std::vector<std::uint8_t> bytes = Writer::packedModel(oneStageModel());
    for (int field : {0, 1, 2})
    {
        std::vector<std::uint8_t> edited = bytes;
        const std::int32_t huge = 0x7fffffff;
        // The header is one byte followed by 32-bit counts, so field k starts at byte 1 + 4k. That
        // is not a multiple of four, hence memcpy and not a store through an int pointer.
        std::memcpy(edited.data() + 1 + 4 * field, &huge, 4);
        Writer::writeBytes(folder.file("huge.lbf"), edited);
        EXPECT_FALSE(AlignmentRuntime(folder.file("huge.lbf"), true, false).isLoaded()) << "field " << field;
    }
    EXPECT_FALSE(AlignmentRuntime(folder.file("absent.lbf"), true, false).isLoaded());
}

TEST(AlignmentRuntime, EveryTruncationOfAPackedFileFails)
{
    Testing::TempFolder folder;
    // With 0 both layers are floats; with 3 the first one is quantised with three-bit codes and
    // the second stays float.
    for (int quantBits : {0, 3})
    {
        Writer::ModelRecord model = oneStageModel();
        model.quantBits = quantBits;
        model.thresholds = true;
        // Two layers so both layer kinds and biases are in the file.
        model.predictors[0] = {{2, 3, {0.1f, 0.2f, 0.3f}, {1, 2, 3, 4, 5, 6}},
                               {3, 4, {0, 0, 0, 0}, std::vector<float>(12, 0.5f)}};
        const std::vector<std::uint8_t> bytes = Writer::packedModel(model);
        Writer::writeBytes(folder.file("whole.lbf"), bytes);
        // The whole file has to load first; otherwise each cut could fail for another reason and
        // the loop would prove nothing.
        ASSERT_TRUE(AlignmentRuntime(folder.file("whole.lbf"), true, true).isLoaded());
        // Runs from an empty file to one that lacks a single byte, so even a missing last byte
        // must be noticed.
        for (std::size_t size = 0; size < bytes.size(); ++size)
        {
            Writer::writeBytes(folder.file("cut.lbf"),
                               std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
            AlignmentRuntime aligner(folder.file("cut.lbf"), true, true);
            ASSERT_FALSE(aligner.isLoaded()) << "bits " << quantBits << " size " << size;
            ASSERT_EQ(aligner.getPointCount(), 0);
        }
    }
}

TEST(AlignmentRuntime, OneAlignerServesSeveralThreads)
{
    Testing::TempFolder folder;
    Writer::ModelRecord model = oneStageModel();
    model.quantBits = 2;
    std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, model);
    ASSERT_TRUE(aligner->isLoaded());
    const Image image = stepImage(32, 32, 16, 200);
    Positions expected;
    aligner->findLandmarkPoints_noPert(image.get(), expected.rows, expected.cols, 8.0f, false);
    std::vector<std::thread> threads;
    // One slot per thread, so the threads share no counter and need no lock. The slots are read
    // after all joins. t is captured by value because the loop goes on changing it while the
    // threads run.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
            {
                // Each call has its own positions; the aligner and the image are shared and must
                // not be changed by the call.
                Positions p;
                aligner->findLandmarkPoints_noPert(image.get(), p.rows, p.cols, 8.0f, false);
                if (p.rows[0] != expected.rows[0] || p.cols[1] != expected.cols[1])
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// A model whose positions and working memory do not fit the aligner's stack
// block runs on heap memory: every landmark, the last ones included, gets its
// increment, and the caller's arrays are written only within their length.
TEST(AlignmentRuntime, ModelTooLargeForTheStackBlockStillAligns)
{
    constexpr int kPoints = 1100; // 8 bytes of positions and 8 of output each: beyond 16 KiB
    Writer::ModelRecord model = oneStageModel();
    // The added landmarks are copies of 10.2, which has no trees, so the predictor keeps its two
    // inputs while the outputs grow to 2200.
    model.landmarks.resize(kPoints, model.landmarks[1]);
    std::vector<float> weights;
    for (int leaf = 0; leaf < 2; ++leaf)
        for (int k = 0; k < kPoints; ++k)
        {
            // Row weights differ by landmark, so an increment that lands on the wrong one shows
            // up. Weights are stored input by input, hence leaf 0 first; its 1.0 would reveal a
            // wrong leaf.
            weights.push_back(leaf == 0 ? 1.0f : 0.5f + 0.001f * static_cast<float>(k)); // row
            weights.push_back(leaf == 0 ? 1.0f : -0.25f);                               // column
        }
    model.predictors = {{{2, 2 * kPoints, {}, weights}}};
    Testing::TempFolder folder;
    std::unique_ptr<AlignmentRuntime> aligner = loadPacked(folder, model);
    ASSERT_TRUE(aligner->isLoaded());
    // Positions and outputs take 8800 bytes each, 17600 together. Should the working memory shrink
    // below the limit, this line fails instead of letting the test pass without leaving the stack
    // block.
    ASSERT_GT(8 * std::size_t(kPoints) + aligner->getWorkSize(), std::size_t(16384));

    // Right side brighter: leaf 1; sigma = scale 8 x stage factor 2.
    const Image image = stepImage(32, 32, 16, 200);
    std::vector<float> rows(kPoints + 1, 7.0f), cols(kPoints + 1, 9.0f);
    // Landmark 0 has to stand at the step: from column 9 it would compare columns 13 and 5, both
    // dark, and take leaf 0.
    rows[0] = 10.0f;
    cols[0] = 16.0f;
    rows[kPoints] = cols[kPoints] = -1.0f; // guard beyond the model's landmarks
    ASSERT_EQ(aligner->findLandmarkPoints_noPert(image.get(), rows.data(), cols.data(), 8.0f, false), 1);
    for (int k = 0; k < kPoints; ++k)
    {
        const float startRow = k == 0 ? 10.0f : 7.0f, startCol = k == 0 ? 16.0f : 9.0f;
        // For k = 1099 the row is 7 + 16 * 1.599 = 32.584. 0.001 has no exact float form, so the
        // comparison allows a few units in the last place.
        ASSERT_FLOAT_EQ(rows[std::size_t(k)], startRow + 16.0f * (0.5f + 0.001f * static_cast<float>(k)))
            << "landmark " << k;
        ASSERT_FLOAT_EQ(cols[std::size_t(k)], startCol - 4.0f) << "landmark " << k;
    }
    EXPECT_EQ(rows[kPoints], -1.0f);
    EXPECT_EQ(cols[kPoints], -1.0f);
}
} // namespace AlignmentRuntimeTestsFile
