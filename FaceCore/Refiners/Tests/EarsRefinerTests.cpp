// The ear refiner: which aligner runs for which yaw and on which ear, what
// a refined ear point looks like, the checks on the two ear models, and the
// whole path from the fitted face model to the refined points.

#include "FaceCore/Refiners/EarsRefiner.h"

#include "FaceCore/Fitting/Tests/FittingTestSupport.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"
#include "FaceCore/Base/FaceData.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

// Its own namespace: test files share translation units in unity builds.
namespace EarsRefinerTestsFile
{

using KalethSDK::AlignmentRuntime;
using KalethSDK::EarsRefiner;
using KalethSDK::FDP;
namespace Writer = KalethSDK::RegressionModelWriter;

namespace
{
    using PointIds = std::vector<std::pair<int, int>>;

    // One stage; every landmark has one depth-1 tree whose test compares a
    // pixel with itself, so each run moves every landmark by the same
    // amount whatever the image: landmarks x weight x the caller's scale.
    Writer::ModelRecord ShiftModel(const PointIds& ids, float rowWeight, float colWeight)
    {
        Writer::ModelRecord model;
        const int n = int(ids.size());
        for (const auto& [group, index] : ids)
        {
            Writer::LandmarkRecord landmark;
            landmark.group = group;
            landmark.index = index;
            Writer::EnsembleRecord stage;
            Writer::TreeRecord tree;
            tree.depth = 1;
            tree.features = {Writer::testWord(0, 0, 0, 0), 0};
            stage.trees.push_back(tree);
            landmark.stages.push_back(stage);
            model.landmarks.push_back(landmark);
        }
        Writer::LayerRecord layer;
        layer.inputs = 2 * n;
        layer.outputs = 2 * n;
        for (int i = 0; i < layer.inputs; ++i)
            for (int o = 0; o < layer.outputs; ++o)
                layer.weights.push_back(o % 2 == 0 ? rowWeight : colWeight);
        model.predictors.push_back({layer});
        return model;
    }

    const PointIds kEarIds = {{10, 1}, {10, 3}, {3, 7}};

    struct Image
    {
        Image(int w, int h) : image(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1)) { cvSet(image, cvScalarAll(90)); }
        ~Image() { cvReleaseImage(&image); }
        IplImage* image;
    };

    class EarModels
    {
    public:
        // The frontal model moves by (rows 6, columns 12) pixels at scale 2,
        // the side model by (18, 24).
        EarModels(const PointIds& frontalIds = kEarIds, const PointIds& sideIds = kEarIds)
        {
            EXPECT_TRUE(Writer::writePacked(folder.file("efa.lbf"), ShiftModel(frontalIds, 1.0f, 2.0f)));
            EXPECT_TRUE(Writer::writePacked(folder.file("efc.lbf"), ShiftModel(sideIds, 3.0f, 4.0f)));
            frontal = std::make_unique<AlignmentRuntime>(folder.file("efa.lbf"), true, false);
            side = std::make_unique<AlignmentRuntime>(folder.file("efc.lbf"), true, false);
        }

        KalethSDK::Testing::TempFolder folder;
        std::unique_ptr<AlignmentRuntime> frontal, side;
    };

    void PlaceEars(FDP& points)
    {
        points.setFPPos(10, 1, 0.30f, 0.40f, 0.0f);
        points.setFPPos(10, 2, 0.60f, 0.45f, 0.0f);
        points.setFPPos(10, 3, 0.31f, 0.50f, 0.0f);
        points.setFPPos(10, 4, 0.61f, 0.55f, 0.0f);
        points.setFPPos(3, 7, 0.20f, 0.20f, 0.0f);
        points.setFPPos(3, 12, 0.70f, 0.20f, 0.0f);
        for (int n = 1; n <= 4; ++n)
            points.setFPQuality(10, n, 0.9f);
    }
}

TEST(EarsRefinerYaw, AlignerMirrorAndPointsFollowTheYaw)
{
    EarModels models;
    ASSERT_TRUE(models.frontal->isLoaded());
    ASSERT_TRUE(models.side->isLoaded());
    EarsRefiner refiner(models.frontal.get(), models.side.get(), nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(refiner.ready);
    EXPECT_EQ(refiner.pointCount, 3);
    Image image(200, 100);

    struct Case
    {
        float yaw;
        // The ear points written (the others keep their places).
        int first, second;
        float dRow, dCol;
    } cases[] = {
        {14.9f, 1, 3, 6, 12},    // frontal, unmirrored
        {-14.9f, 1, 3, 6, 12},   // frontal, unmirrored
        {15.0f, 1, 3, 18, 24},   // side, unmirrored, points as they are
        {15.1f, 2, 4, 18, -24},  // side, mirrored: mirror points, columns subtracted
        {-20.0f, 1, 3, 18, 24},  // side, unmirrored
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.yaw);
        FDP points;
        PlaceEars(points);
        const FDP before = points;
        ASSERT_EQ(refiner.detectEarPoints(image.image, &points, 2.0f, c.yaw), 1);
        for (int n = 1; n <= 4; ++n)
        {
            SCOPED_TRACE(n);
            const float* start = before.getFPPos(10, n);
            const float* p = points.getFPPos(10, n);
            if (n == c.first || n == c.second)
            {
                EXPECT_NEAR(p[0], (start[0] * 200 + c.dCol) / 200, 1e-5);
                EXPECT_NEAR(p[1], (start[1] * 100 + c.dRow) / 100, 1e-5);
                EXPECT_EQ(p[2], 1000.0f);
                EXPECT_TRUE(points.FPIsDetected(10, n));
                EXPECT_EQ(points.getFPQuality(10, n), -1.0f);
            }
            else
            {
                EXPECT_EQ(p[0], start[0]);
                EXPECT_EQ(p[1], start[1]);
                EXPECT_EQ(p[2], 0.0f);
                EXPECT_FALSE(points.FPIsDetected(10, n));
                EXPECT_EQ(points.getFPQuality(10, n), 0.9f);
            }
        }
        // Landmarks outside the ears steer the aligner but are not written.
        EXPECT_EQ(points.getFPPos(3, 7)[0], before.getFPPos(3, 7)[0]);
        EXPECT_EQ(points.getFPPos(3, 12)[0], before.getFPPos(3, 12)[0]);
    }
}

TEST(EarsRefinerModels, UnusableModelsMakeARefinerThatRefuses)
{
    Image image(200, 100);
    testing::internal::CaptureStdout();
    {
        // The side model runs on the frontal model's list: lengths must agree.
        EarModels models(kEarIds, {{10, 1}, {10, 3}});
        EarsRefiner refiner(models.frontal.get(), models.side.get(), nullptr, nullptr, nullptr, 0);
        EXPECT_FALSE(refiner.ready);
        FDP points;
        PlaceEars(points);
        EXPECT_EQ(refiner.detectEarPoints(image.image, &points, 2.0f, 20.0f), 0);
        EXPECT_EQ(refiner.refine(image.image, &points, 2.0f), 0);
        EXPECT_FALSE(points.FPIsDetected(10, 2));
    }
    {
        // 2.10 has no mirror point: the mirrored run could not start it.
        EarModels models({{10, 1}, {2, 10}}, {{10, 1}, {2, 10}});
        ASSERT_TRUE(models.frontal->isLoaded());
        EarsRefiner refiner(models.frontal.get(), models.side.get(), nullptr, nullptr, nullptr, 0);
        EXPECT_FALSE(refiner.ready);
    }
    {
        EarModels models;
        EarsRefiner onlyOne(models.frontal.get(), nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_FALSE(onlyOne.ready);
        EXPECT_EQ(onlyOne.pointCount, 3); // the first aligner's, usable or not
        AlignmentRuntime missing(models.folder.file("absent.lbf"), true, false);
        EarsRefiner notLoaded(models.frontal.get(), &missing, nullptr, nullptr, nullptr, 0);
        EXPECT_FALSE(notLoaded.ready);
    }
    testing::internal::GetCapturedStdout();
}

namespace
{
    class EarsRefinerFitTest : public KalethSDK::Testing::FittingTest
    {
    };
}

TEST_F(EarsRefinerFitTest, EarPointsStartFromTheFittedModel)
{
    using namespace KalethSDK::Testing;
    // Straight in front of the camera: yaw 0, the frontal model runs. It
    // does not move the points (zero weights), so the refined ears are the
    // fitted model's.
    KalethSDK::Testing::TempFolder folder;
    ASSERT_TRUE(Writer::writePacked(folder.file("efa.lbf"), ShiftModel({{10, 1}, {10, 7}}, 0.0f, 0.0f)));
    ASSERT_TRUE(Writer::writePacked(folder.file("efc.lbf"), ShiftModel({{10, 1}, {10, 7}}, 5.0f, 5.0f)));
    AlignmentRuntime frontal(folder.file("efa.lbf"), true, false);
    AlignmentRuntime side(folder.file("efc.lbf"), true, false);
    auto pose = load(KalethSDK::Candide3Model::POSE_FITTING_MODEL);
    auto au = load(KalethSDK::Candide3Model::AU_FITTING_MODEL);
    auto mesh = load(KalethSDK::Candide3Model::MESH_FITTING_MODEL);
    EarsRefiner refiner(&frontal, &side, pose.get(), au.get(), mesh.get(), 0);
    ASSERT_TRUE(refiner.ready);
    ASSERT_NE(refiner.trackingData, nullptr);
    EXPECT_EQ(refiner.trackingData->cameraFocus, pose->cameraFocus);

    const FacePose face = {{0.0f, kPi, 0.0f}, {0.0f, 0.0f, 0.45f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const FDP truth = render(face);
    FDP points = truth;
    // The aligner found no ears.
    for (int n = 1; n <= FDP::groupSize(10); ++n)
        points.setFP(10, n, KalethSDK::FeaturePoint());
    Image image(kWidth, kHeight);
    ASSERT_EQ(refiner.refine(image.image, &points, 100.0f), 1);
    for (int n : {1, 7})
    {
        SCOPED_TRACE(n);
        EXPECT_NEAR(points.getFPPos(10, n)[0], truth.getFPPos(10, n)[0], 3.0f / kWidth);
        EXPECT_NEAR(points.getFPPos(10, n)[1], truth.getFPPos(10, n)[1], 3.0f / kHeight);
        EXPECT_EQ(points.getFPPos(10, n)[2], 1000.0f);
        EXPECT_TRUE(points.FPIsDetected(10, n));
        EXPECT_EQ(points.getFPQuality(10, n), -1.0f);
    }
    // A model ear that no landmark refines is copied from the model only.
    EXPECT_NEAR(points.getFPPos(10, 9)[1], truth.getFPPos(10, 9)[1], 3.0f / kHeight);
    EXPECT_FALSE(points.FPIsDetected(10, 9));

    // Nothing to fit: the refinement fails.
    refiner.reset();
    FDP empty;
    EXPECT_EQ(refiner.refine(image.image, &empty, 100.0f), 0);
}
} // namespace EarsRefinerTestsFile
