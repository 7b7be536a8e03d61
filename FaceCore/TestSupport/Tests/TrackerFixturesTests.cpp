// The fixture data folder drives the real face-core components: the finder
// reports the drawn faces and nothing on a dark frame, the aligner's quality
// separates a face from none across the tracker's thresholds, the points it
// places keep their face box, and the face model fits them.

#include "FaceCore/TestSupport/TrackerFixtures.h"
#include "FaceCore/TestSupport/FrameFormats.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TrackerFixturesTestsFile
{

using namespace TrackerFixtures;
using KalethSDK::AlignmentUtils;
using KalethSDK::FDP;

namespace
{
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;

    // A grey frame as the tracker hands it to its components.
    struct GreyFrame
    {
        explicit GreyFrame(const Frame& f)
            : frame(f), image(cvCreateImageHeader(cvSize(f.width, f.height), IPL_DEPTH_8U, 1))
        {
            cvSetData(image, frame.pixels.data(), frame.widthStep);
        }
        ~GreyFrame() { cvReleaseImageHeader(&image); }
        Frame frame;
        IplImage* image;
    };

    class TrackerFixturesTest : public ::testing::Test
    {
    protected:
        void SetUp() override { KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0); }

        DataFolder Write(const Options& options)
        {
            DataFolder written;
            std::string error;
            EXPECT_TRUE(WriteDataFolder(folder.path(), options, &written, &error)) << error;
            return written;
        }

        std::vector<KalethSDK::QettFaceFinder::Detection> Find(int faceCount, const std::vector<bool>& present,
                                                               float sensitivity)
        {
            KalethSDK::QettFaceFinderData data(folder.path() + "/detector/ff");
            EXPECT_TRUE(data.loaded);
            KalethSDK::QettFaceFinder finder(&data);
            EXPECT_TRUE(finder.ready);
            GreyFrame grey(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, faceCount, present));
            std::vector<KalethSDK::QettFaceFinder::Detection> faces;
            finder.findFaces(grey.image, faces, sensitivity, 0.15f, 1.0f);
            return faces;
        }

        KalethSDK::Testing::TempFolder folder;
    };

    void ExpectNearBox(const KalethSDK::QettFaceFinder::Detection& d, const FaceBox& box)
    {
        EXPECT_NEAR((d.x1 + d.x2) * 0.5f, box.centreX(), 2.0f);
        EXPECT_NEAR((d.y1 + d.y2) * 0.5f, box.centreY(), 2.0f);
        EXPECT_NEAR(d.x2 - d.x1, box.side, 2.0f);
    }
}

TEST_F(TrackerFixturesTest, FolderHoldsEveryFileAndTheConfigurationReadsIt)
{
    const DataFolder written = Write(Options{});
    namespace fs = std::filesystem;
    for (const char* file : {"tracker.cfg", "NeuralNet.cfg", "detector/ff.tflite", "alignment/aux_file.bin",
                             "alignment/d1qy.tflite", "pupils/pr.tflite", "face.wfm", "face.fdp"})
        EXPECT_TRUE(fs::exists(folder.file(file))) << file;
    EXPECT_FALSE(fs::exists(folder.file("alignment/d2.tflite")));
    EXPECT_EQ(fs::exists(folder.file("ears/efa.lbf")), written.earsWritten);
    EXPECT_EQ(written.earsWritten, CanWriteEarCascades());
    if (written.earsWritten)
    {
        for (const char* file : {"ears/efa.lbf", "ears/efc.lbf"})
        {
            KalethSDK::AlignmentRuntime cascade(folder.file(file), true, false);
            EXPECT_TRUE(cascade.isLoaded()) << file;
            EXPECT_EQ(cascade.getPointCount(), 24) << file;
        }
    }

    KalethSDK::KalethConfiguration cfg(BundleRelativePath(written.configPath).c_str());
    EXPECT_EQ(cfg.vfd_data_path, cfg.configDir + "detector");
    EXPECT_EQ(cfg.vft_data_path, cfg.configDir + "alignment");
    EXPECT_EQ(cfg.pr_data_path, cfg.configDir + "pupils");
    EXPECT_EQ(cfg.process_eyes, 3u);
    EXPECT_EQ(cfg.refine_landmarks, 0u);
    EXPECT_EQ(cfg.refine_ears, written.earsWritten ? 1u : 0u);
    EXPECT_EQ(cfg.pose_fitting_model, "face.wfm");
    ASSERT_NE(cfg.au_fitting_au_use, nullptr);
    EXPECT_EQ(cfg.au_fitting_au_use->rows, 4);
    ASSERT_EQ(cfg.auNames.size(), 4u);
    EXPECT_EQ(cfg.auNames[3], "eyes_closed");
    EXPECT_FLOAT_EQ(cfg.recovery_timeout, 300.0f);

    KalethSDK::Candide3Model model;
    EXPECT_TRUE(model.init(&cfg, cfg.configDir.c_str(), KalethSDK::Candide3Model::POSE_FITTING_MODEL));
    for (int k = 1; k <= 24; ++k)
        EXPECT_GE(model.featurePointVertex(10, k), 0) << "ear point 10." << k;
}

TEST_F(TrackerFixturesTest, OptionsLeavePiecesOut)
{
    Options options;
    options.pupils = false;
    options.ears = false;
    options.faceModel = false;
    options.twoStage = true;
    const DataFolder written = Write(options);
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(folder.file("pupils/pr.tflite")));
    EXPECT_FALSE(fs::exists(folder.file("ears/efa.lbf")));
    EXPECT_FALSE(fs::exists(folder.file("face.wfm")));
    EXPECT_TRUE(fs::exists(folder.file("alignment/d2.tflite")));
    KalethSDK::KalethConfiguration cfg(BundleRelativePath(written.configPath).c_str());
    EXPECT_EQ(cfg.process_eyes, 1u);
    EXPECT_EQ(cfg.refine_ears, 0u);
    EXPECT_EQ(cfg.refine_landmarks, 1u);
    EXPECT_EQ(cfg.pr_data_path, cfg.configDir); // no folder of its own
    EXPECT_TRUE(cfg.pose_fitting_model.empty());

    KalethSDK::DeepAlignmentData data(folder.path() + "/alignment", true);
    EXPECT_TRUE(data.loaded);

    Options bad;
    bad.faceCount = kMaxFaceCount + 1;
    std::string error;
    EXPECT_FALSE(WriteDataFolder(folder.path(), bad, nullptr, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(TrackerFixturesTest, FinderReportsTheDrawnFaceAndNothingOnADarkFrame)
{
    Write(Options{});
    const auto found = Find(1, {true}, 0.5f);
    ASSERT_EQ(found.size(), 1u);
    ExpectNearBox(found[0], FaceBoxInFrame(0, 1, kWidth, kHeight));
    EXPECT_GT(found[0].confidence, 0.95f);

    EXPECT_TRUE(Find(1, {false}, 0.5f).empty());
    // Not even at the re-detection's sensitivity.
    EXPECT_TRUE(Find(1, {false}, 0.95f).empty());
}

TEST_F(TrackerFixturesTest, EachScriptedFaceAnswersToItsOwnPlace)
{
    Options options;
    options.faceCount = 3;
    Write(options);
    const auto found = Find(3, {true, false, true}, 0.5f);
    ASSERT_EQ(found.size(), 2u);
    const FaceBox left = FaceBoxInFrame(0, 3, kWidth, kHeight), right = FaceBoxInFrame(2, 3, kWidth, kHeight);
    const bool leftFirst = found[0].x1 < found[1].x1;
    ExpectNearBox(found[leftFirst ? 0 : 1], left);
    ExpectNearBox(found[leftFirst ? 1 : 0], right);
    EXPECT_EQ(Find(3, {false, true, false}, 0.5f).size(), 1u);
}

TEST_F(TrackerFixturesTest, AlignmentQualitySeparatesFaceFromNoFaceAndKeepsTheBox)
{
    Write(Options{});
    KalethSDK::DeepAlignmentData data(folder.path() + "/alignment", false);
    ASSERT_TRUE(data.loaded);
    KalethSDK::DeepAlignmentRuntime runtime(&data);
    ASSERT_TRUE(runtime.ready);
    const FaceBox box = FaceBoxInFrame(0, 1, kWidth, kHeight);
    const CvRect rect = cvRect(int(box.x), int(box.y), int(box.side), int(box.side));

    GreyFrame face(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, 1, {true}));
    FDP points;
    float mask = 0;
    ASSERT_EQ(runtime.findLandmarkPoints(face.image, rect, &points, mask), 1);
    const float good = AlignmentUtils::calculateTrackingQuality(&points);
    EXPECT_GT(good, 0.9f);
    // The tracker derives its next box from the points: it must be the box
    // it aligned in, or the face would drift or grow from frame to frame.
    CvRect next;
    AlignmentUtils::calculateMinMaxBoundingBox(kWidth, kHeight, &points, next);
    EXPECT_NEAR(next.x, rect.x, 1);
    EXPECT_NEAR(next.y, rect.y, 1);
    EXPECT_NEAR(next.width, rect.width, 1);
    EXPECT_NEAR(runtime.lastAngle, 0.0f, 0.5f);

    GreyFrame dark(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, 1, {false}));
    FDP none;
    ASSERT_EQ(runtime.findLandmarkPoints(dark.image, rect, &none, mask), 1);
    EXPECT_LT(AlignmentUtils::calculateTrackingQuality(&none), 0.05f);
}

TEST_F(TrackerFixturesTest, FaceModelFitsTheAlignedPoints)
{
    const DataFolder written = Write(Options{});
    KalethSDK::KalethConfiguration cfg(BundleRelativePath(written.configPath).c_str());
    KalethSDK::Candide3Model model;
    ASSERT_TRUE(model.init(&cfg, cfg.configDir.c_str(), KalethSDK::Candide3Model::POSE_FITTING_MODEL));

    KalethSDK::DeepAlignmentData data(folder.path() + "/alignment", false);
    KalethSDK::DeepAlignmentRuntime runtime(&data);
    const FaceBox box = FaceBoxInFrame(0, 1, kWidth, kHeight);
    GreyFrame face(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, 1, {true}));
    FDP points;
    float mask = 0;
    ASSERT_EQ(runtime.findLandmarkPoints(face.image, cvRect(int(box.x), int(box.y), int(box.side), int(box.side)),
                                         &points, mask),
              1);

    KalethSDK::KalethModelFitter fitter(&model, &model, &model, false, KalethSDK::FITTING_METHOD_UPDATE);
    KalethSDK::FaceData result;
    result.cameraFocus = cfg.camera_focus;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &result, true, nullptr)) << "frame " << frame;
}

// The fixture model has the standard whole-face topology the whole-face
// mesh is built on: 341 vertices as the model file holds them, the
// feature-point vertices at the indices the point file names, the size
// measure's vertices 338 and 340 at the outline's widest, the 13 forehead
// vertices on top, and triangles that tile the face inside its outline once
// (all turning the same way, their areas adding up to the outline's), with
// every point on the face in the mesh.
TEST_F(TrackerFixturesTest, FaceModelHasTheStandardWholeFaceTopology)
{
    const DataFolder written = Write(Options{});
    KalethSDK::KalethConfiguration cfg(BundleRelativePath(written.configPath).c_str());
    KalethSDK::Candide3Model model;
    ASSERT_TRUE(model.init(&cfg, cfg.configDir.c_str(), KalethSDK::Candide3Model::MESH_FITTING_MODEL));
    const std::vector<ModelVertex> vertices = FaceModelVertices();
    const std::vector<int>& triangles = FaceModelTriangles();
    ASSERT_EQ(vertices.size(), 341u);
    EXPECT_EQ(model.vertexCount, 341);
    ASSERT_EQ(triangles.size() % 3, 0u);
    EXPECT_EQ(model.triangleCount(), int(triangles.size() / 3));
    // The features the generators read are where they always were.
    EXPECT_EQ(model.featurePointVertex(2, 1), 0);
    EXPECT_EQ(model.featurePointVertex(3, 5), 9);
    EXPECT_EQ(model.featurePointVertex(14, 6), 90);

    // The surface (91 on): 338 and 340 are its widest points; 91-97 its
    // top edge, 98-103 the row below, above every inner point (142-337).
    float minX = 0, maxX = 0;
    for (size_t i = 91; i < vertices.size(); ++i)
        minX = std::min(minX, vertices[i].x), maxX = std::max(maxX, vertices[i].x);
    EXPECT_FLOAT_EQ(vertices[338].x, maxX);
    EXPECT_FLOAT_EQ(vertices[340].x, minX);
    EXPECT_NEAR(vertices[338].y, vertices[340].y, 1e-5f);
    const auto lowest = [&](int first, int last) {
        float y = 10.0f;
        for (int i = first; i <= last; ++i)
            y = std::min(y, vertices[size_t(i)].y);
        return y;
    };
    const auto highest = [&](int first, int last) {
        float y = -10.0f;
        for (int i = first; i <= last; ++i)
            y = std::max(y, vertices[size_t(i)].y);
        return y;
    };
    EXPECT_GT(lowest(91, 97), highest(98, 340)) << "the forehead's top edge is not on top";
    EXPECT_GT(lowest(98, 103), highest(142, 337)) << "the forehead's second row is not above the face's inner points";

    // The outline: the surface vertices of largest elliptic radius, in
    // angle order, bound a convex polygon the triangles must tile exactly.
    double area = 0.0;
    std::vector<int> uses(vertices.size(), 0);
    for (size_t t = 0; t < triangles.size(); t += 3)
    {
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_GE(triangles[t + size_t(c)], 0);
            ASSERT_LT(triangles[t + size_t(c)], 341);
            ++uses[size_t(triangles[t + size_t(c)])];
        }
        const ModelVertex& a = vertices[size_t(triangles[t])];
        const ModelVertex& b = vertices[size_t(triangles[t + 1])];
        const ModelVertex& c = vertices[size_t(triangles[t + 2])];
        const double cross = double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
        EXPECT_GT(cross, 0.0) << "triangle " << t / 3 << " is flat or turns the other way";
        area += cross * 0.5;
    }
    std::vector<std::pair<double, int>> rim;
    for (int i = 91; i < 341; ++i)
    {
        const ModelVertex& v = vertices[size_t(i)];
        if (std::hypot(v.x / 0.88, (v.y + 0.08) / 0.94) > 0.99)
            rim.emplace_back(std::atan2(v.y + 0.08, v.x), i);
    }
    ASSERT_EQ(rim.size(), 48u);
    std::sort(rim.begin(), rim.end());
    double outline = 0.0;
    for (size_t k = 0; k < rim.size(); ++k)
    {
        const ModelVertex& a = vertices[size_t(rim[k].second)];
        const ModelVertex& b = vertices[size_t(rim[(k + 1) % rim.size()].second)];
        outline += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
    }
    EXPECT_NEAR(area, outline, 1e-4);
    // Every surface vertex is in the mesh, and so is every feature point
    // well inside the outline but the head's centre.
    for (int i = 91; i < 341; ++i)
        EXPECT_GT(uses[size_t(i)], 0) << "vertex " << i;
    EXPECT_GT(uses[size_t(model.featurePointVertex(3, 5))], 0);
    EXPECT_GT(uses[size_t(model.featurePointVertex(8, 1))], 0);
    EXPECT_EQ(uses[size_t(model.featurePointVertex(7, 1))], 0);
}

TEST_F(TrackerFixturesTest, PupilNetworkGivesThePupilInTheMiddle)
{
    Write(Options{});
    Qett::QettieChooser chooser;
    std::unique_ptr<Qett::INNFrontend> frontend(
        chooser.Create((folder.path() + "/pupils/pr").c_str(), nullptr, 0));
    ASSERT_NE(frontend, nullptr);
    EXPECT_TRUE(frontend->GetModel()->IsLoaded());
    EXPECT_GE(frontend->GetModel()->GetOutputSize(), 3);
}

// The face model's points lie on the side the face core's classification
// gives them (left: +x, right: -x, middle: x = 0), in every style: the
// generators' contours run from the face's right to its left by that
// classification, so a fixture that named a point for the other side
// would hide a contour drawn across the mouth.
TEST(TrackerFixtureModel, EveryFeaturePointLiesOnItsClassifiedSide)
{
    for (FaceStyle style : {FaceStyle::Plain, FaceStyle::Closed, FaceStyle::Open})
    {
        KalethSDK::Testing::TempFolder folder;
        Options options;
        options.face = style;
        std::string error;
        ASSERT_TRUE(WriteDataFolder(folder.path(), options, nullptr, &error)) << error;
        FDP points;
        ASSERT_NE(points.readFromFile(folder.file("face.fdp").c_str()), 0);
        int checked = 0;
        for (int group = 2; group <= 15; ++group)
            for (int n = 1; n <= FDP::groupSize(group); ++n)
            {
                if (!points.FPIsDefined(group, n) || group == 7 || group == 11)
                    continue;
                const float x = points.getFPPos(group, n)[0];
                const int type = FDP::getPointType(group, n);
                const std::string name = FDP::getFPName(group, n) + " style " + std::to_string(int(style));
                if (type == 1)
                {
                    EXPECT_GT(x, 0.0f) << name;
                }
                else if (type == 3)
                {
                    EXPECT_LT(x, 0.0f) << name;
                }
                else if (type == 2)
                {
                    EXPECT_NEAR(x, 0.0f, 1e-6f) << name;
                }
                checked += type > 0;
            }
        EXPECT_GE(checked, 60);
    }
}

// A drawn face is drawn from the points the aligner reports for it: each
// feature's points lie on that feature's labelled region (the lip points on
// the lips' outline, the pupils in the eye openings, the brow rows on the
// brows), the labels are the drawn colours, and the open mouth's opening
// lies between its inner lip points.
TEST_F(TrackerFixturesTest, DrawnFacesLieWhereTheAlignerReportsTheirPoints)
{
    for (FaceStyle style : {FaceStyle::Closed, FaceStyle::Open})
    {
        SCOPED_TRACE(int(style));
        Options options;
        options.face = style;
        Write(options);
        KalethSDK::DeepAlignmentData data(folder.path() + "/alignment", false);
        ASSERT_TRUE(data.loaded);
        KalethSDK::DeepAlignmentRuntime runtime(&data);
        const FaceBox box = FaceBoxInFrame(0, 1, kWidth, kHeight);
        GreyFrame face(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, 1, {true}, style));
        FDP points;
        float mask = 0;
        ASSERT_EQ(runtime.findLandmarkPoints(face.image, cvRect(int(box.x), int(box.y), int(box.side), int(box.side)),
                                             &points, mask),
                  1);
        const std::vector<uint8_t> labels = MakeLabels(kWidth, kHeight, 1, {true}, style);
        ASSERT_EQ(labels.size(), size_t(kWidth * kHeight));
        const auto at = [&](float x, float y) {
            const int px = std::clamp(int(x), 0, kWidth - 1), py = std::clamp(int(y), 0, kHeight - 1);
            return labels[size_t(py * kWidth + px)];
        };
        const auto point = [&](int group, int n) {
            const float* p = points.getFPPos(group, n);
            return std::pair<float, float>(p[0] * kWidth, p[1] * kHeight);
        };
        // Within 1.5 pixels of a pixel of the region.
        const auto near = [&](int group, int n, uint8_t bit) {
            const auto [x, y] = point(group, n);
            for (float dy = -1.5f; dy <= 1.5f; dy += 0.5f)
                for (float dx = -1.5f; dx <= 1.5f; dx += 0.5f)
                    if (at(x + dx, y + dy) & bit)
                        return true;
            return false;
        };
        for (int n = 1; n <= 10; ++n)
            EXPECT_TRUE(near(8, n, kLabelLips)) << "8." << n;
        for (int n = 2; n <= 9; ++n)
            EXPECT_TRUE(near(2, n, kLabelLips | kLabelMouth)) << "2." << n;
        for (int n : {5, 6})
            EXPECT_TRUE(at(point(3, n).first, point(3, n).second) & kLabelEye) << "3." << n;
        // The brows' middle points enclose brow, their end points bound it.
        for (int n : {3, 4})
        {
            const auto [ux, uy] = point(4, n);
            const auto [lx, ly] = point(14, n);
            EXPECT_TRUE(at((ux + lx) / 2, (uy + ly) / 2) & kLabelBrow) << "brow " << n;
        }
        for (int group : {4, 14})
            for (int n = 1; n <= 6; ++n)
                EXPECT_TRUE(near(group, n, kLabelBrow)) << group << "." << n;
        const auto [tx, ty] = point(2, 2);
        const auto [bx, by] = point(2, 3);
        int opening = 0;
        for (uint8_t l : labels)
            opening += (l & kLabelMouth) != 0;
        if (style == FaceStyle::Open)
        {
            EXPECT_TRUE(at((tx + bx) / 2, (ty + by) / 2) & kLabelMouth);
            EXPECT_GT(by - ty, 0.05f * box.side);
            EXPECT_GT(opening, 100);
        }
        else
        {
            EXPECT_LT(by - ty, 0.01f * box.side);
        }
        // Every region in its own flat colour: one grey level per label.
        std::map<uint8_t, std::set<uint8_t>> greys;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                greys[labels[size_t(y * kWidth + x)] & (kLabelLips | kLabelMouth | kLabelEye | kLabelBrow)].insert(
                    face.frame.pixels[size_t(y * face.frame.widthStep + x)]);
        for (uint8_t bit : {kLabelLips, kLabelBrow})
            EXPECT_EQ(greys[bit].size(), 1u) << int(bit);
    }
    EXPECT_TRUE(MakeLabels(kWidth, kHeight, 1, {true}, FaceStyle::Plain).empty());
}

// The aligner's points are in the frame's continuous coordinates (a pixel's
// centre lies at its index plus a half), as the makeup's rendering reads
// them; a drawn region holds the pixels whose centres lie inside its
// points' outline. The face is mirror-symmetric about its middle line
// (the chin point's x): its region's rows are centred on that line, not
// half a pixel beside it.
TEST_F(TrackerFixturesTest, DrawnRegionsHoldThePixelsWhoseCentresLieInsideTheirOutline)
{
    Options options;
    options.face = FaceStyle::Closed;
    Write(options);
    KalethSDK::DeepAlignmentData data(folder.path() + "/alignment", false);
    ASSERT_TRUE(data.loaded);
    KalethSDK::DeepAlignmentRuntime runtime(&data);
    const FaceBox box = FaceBoxInFrame(0, 1, kWidth, kHeight);
    GreyFrame face(MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::LUMINANCE, 1, {true}, FaceStyle::Closed));
    FDP points;
    float mask = 0;
    ASSERT_EQ(runtime.findLandmarkPoints(face.image, cvRect(int(box.x), int(box.y), int(box.side), int(box.side)), &points,
                                         mask),
              1);
    const float middle = points.getFPPos(2, 1)[0] * kWidth;
    const std::vector<uint8_t> labels = MakeLabels(kWidth, kHeight, 1, {true}, FaceStyle::Closed);
    ASSERT_EQ(labels.size(), size_t(kWidth * kHeight));
    {
        double sum = 0;
        int rows = 0;
        for (int y = 0; y < kHeight; ++y)
        {
            int first = -1, last = -1;
            for (int x = 0; x < kWidth; ++x)
                if (labels[size_t(y * kWidth + x)] & kLabelFace)
                    last = x, first = first < 0 ? x : first;
            if (first < 0)
                continue;
            // The row's pixels cover first .. last + 1 in continuous
            // coordinates.
            sum += (first + last + 1) * 0.5 - middle;
            ++rows;
        }
        ASSERT_GT(rows, 100);
        EXPECT_NEAR(sum / rows, 0.0, 0.15) << "rows centred beside the face's middle line";
    }
}

TEST(TrackerFixtureFrames, EveryFormatCarriesTheFace)
{
    for (int format = KalethSDK::KalethTracker::RGB; format <= KalethSDK::KalethTracker::BGRA; ++format)
    {
        SCOPED_TRACE(TrackerTools::FormatName(format));
        const Frame frame = MakeFrame(321, 240, format, 1, {true});
        ASSERT_EQ(frame.width, 321);
        EXPECT_EQ(frame.widthStep % 4, 0);
        EXPECT_GE(frame.widthStep, 321 * KalethSDK::KalethTracker::channelsOf(format));
        ASSERT_EQ(frame.pixels.size(), size_t(frame.widthStep) * 240u);
        EXPECT_EQ(TrackerTools::FormatFromName(TrackerTools::FormatName(format)), format);

        // Face centre bright, corner dark, in every channel order.
        const FaceBox box = FaceBoxInFrame(0, 1, 321, 240);
        const int channels = KalethSDK::KalethTracker::channelsOf(format);
        const uint8_t* centre = frame.data() + size_t(int(box.centreY())) * size_t(frame.widthStep) +
                                size_t(int(box.centreX()) * channels);
        const uint8_t* corner = frame.data();
        for (int c = 0; c < std::min(channels, 3); ++c)
        {
            EXPECT_GT(centre[c], 140);
            EXPECT_LT(corner[c], 70);
        }
        if (channels >= 3)
        {
            // Skin is redder than it is blue, so the channel order shows.
            const bool redFirst = format == KalethSDK::KalethTracker::RGB || format == KalethSDK::KalethTracker::RGBA;
            EXPECT_EQ(centre[0] > centre[2], redFirst);
        }
        if (channels == 4)
        {
            EXPECT_EQ(centre[3], 255);
        }
    }
    EXPECT_TRUE(MakeFrame(640, 480, 5, 1, {true}).pixels.empty());
    EXPECT_TRUE(MakeFrame(8, 480, KalethSDK::KalethTracker::BGR, 1, {true}).pixels.empty());
    EXPECT_EQ(TrackerTools::FormatFromName("yuv"), -1);
}

TEST(TrackerFixtureFrames, ScriptedClips)
{
    const Clip clip = AppearDisappearClip();
    ASSERT_EQ(clip.size(), 60u);
    int present = 0;
    for (size_t f = 0; f < clip.size(); ++f)
    {
        const bool expected = (f >= 5 && f < 25) || f >= 40;
        EXPECT_EQ(clip[f].at(0), expected) << f;
        present += clip[f][0];
    }
    EXPECT_EQ(present, 40);
    const Clip constant = ConstantClip(4, 3);
    ASSERT_EQ(constant.size(), 4u);
    EXPECT_EQ(constant[2], std::vector<bool>({true, true, true}));
}
} // namespace TrackerFixturesTestsFile
