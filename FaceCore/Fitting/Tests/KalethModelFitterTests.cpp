/*
 * Runs the whole fitting step on rendered points and checks the tracking record, the fitters it
 * creates and the models it changes. do_fitting validates its input, creates the fitters when
 * needed, fits the pose, shape and action units and writes pose and points to the FaceData. Unless
 * copies are requested, the fitter works directly on the caller's models, so the tests read
 * results from them and plant values in them. Tests that call calculate_pose_action_units_
 * directly must first do the preparation themselves, starting with create_model_fitters.
 */
#include "FaceCore/Fitting/EIFModelFitter.h"
#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Fitting/Tests/FittingTestSupport.h"
#include "FaceCore/Base/FaceData.h"

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace KalethModelFitterTestsFile
{

using namespace KalethSDK;
using namespace KalethSDK::Testing;

namespace
{
    // Turned by 0.1 rad, inside the near-frontal cone of 0.157, so the first frames already count
    // as frontal.
    const FacePose kFace = {{0.05f, kPi + 0.1f, 0.02f}, {0.01f, -0.01f, 0.45f}, {0.5f, 0.2f, -0.3f, 0.4f},
                            {0.3f, -0.2f, 0.2f, 0.1f}};

    // The models belong to the fixture and each KalethModelFitter is a local of its test, so the
    // fitter goes away before the models it points to.
    class KalethModelFitterTest : public FittingTest
    {
    protected:
        void SetUp() override
        {
            // Must come first: it writes the mesh files and creates the configuration that load
            // reads.
            FittingTest::SetUp();
            m_Pose = load(Candide3Model::POSE_FITTING_MODEL);
            m_Au = load(Candide3Model::AU_FITTING_MODEL);
            m_Mesh = load(Candide3Model::MESH_FITTING_MODEL);
            // The focal length used to turn 2D points into 3D; the expected values further down
            // divide by this same 3.
            m_Result.cameraFocus = 3.0f;
        }

        std::unique_ptr<Candide3Model> m_Pose, m_Au, m_Mesh;
        FaceData m_Result;
    };
}

TEST_F(KalethModelFitterTest, UpdateMethodFitsThePoseAndFillsTheRecord)
{
    FDP points = render(kFace, 0.3f);
    const FDP complete = points;
    // The aligner missed the nose bridge: the model completes it.
    FeaturePoint missing;
    // Assigning a default FeaturePoint makes 9.15 undefined in the input, while the copy above
    // keeps its true position for comparison.
    points.setFP(9, 15, missing);
    KalethModelFitter fitter(m_Pose.get(), m_Au.get(), m_Mesh.get(), false, FITTING_METHOD_UPDATE);
    bool ok = false;
    for (int frame = 0; frame < 4; ++frame)
        ok = fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(fitter.shapeFitted);
    EXPECT_TRUE(fitter.frontal);
    ASSERT_NE(fitter.poseFitter, nullptr);
    ASSERT_NE(fitter.auFitter, nullptr);
    ASSERT_NE(fitter.meshFitter, nullptr);

    EXPECT_NEAR(m_Result.faceRotation[0], kFace.rotation[0], 0.04f);
    // The record stores yaw relative to the rest pose: pi + 0.1 in the model is reported as 0.1.
    EXPECT_NEAR(m_Result.faceRotation[1], kFace.rotation[1] - kPi, 0.04f);
    EXPECT_NEAR(m_Result.faceTranslation[2], kFace.translation[2], 0.02f);
    // The head centre is the camera-space 7.1 of the pose model.
    const int head = m_Pose->featurePointVertex(7, 1);
    // The input holds no 7.1, because render leaves out group 7, so this position can come from
    // the model alone.
    EXPECT_FLOAT_EQ(m_Result.faceTranslationCompensated[2], m_Pose->transformed->data.fl[3 * head + 2]);

    // 2D points are the input with y upward, completed from the model.
    ASSERT_TRUE(m_Result.featurePoints2D->FPIsDefined(9, 15));
    EXPECT_NEAR(m_Result.featurePoints2D->getFPPos(9, 15)[0], complete.getFPPos(9, 15)[0], 4.0f / kWidth);
    EXPECT_NEAR(m_Result.featurePoints2D->getFPPos(9, 15)[1], 1.0f - complete.getFPPos(9, 15)[1], 4.0f / kHeight);
    // A tracked point is passed through exactly, with y flipped: 0.3 becomes 0.7. It is not
    // replaced by the model's projection.
    EXPECT_FLOAT_EQ(m_Result.featurePoints2D->getFPPos(2, 1)[1], 1.0f - points.getFPPos(2, 1)[1]);

    // 3D points sit on the tracked 2D positions at the model's depth, and
    // the relative points take the head pose off again.
    const float* p3 = m_Result.featurePoints3D->getFPPos(9, 3);
    const float* p2 = m_Result.featurePoints2D->getFPPos(9, 3);
    const float c = static_cast<float>(kWidth) / kHeight;
    // The inverse of the projection at the model's depth. With c = 4/3, an x of 0.6 and a depth of
    // 0.45 this gives -2 * 4/3 * 0.1 * 0.45 / 3 = -0.04; the minus sign undoes the mirrored x
    // axis.
    EXPECT_NEAR(p3[0], -2.0f * c * (p2[0] - 0.5f) * p3[2] / 3.0f, 1e-6f);
    EXPECT_NEAR(p3[2], m_Mesh->transformed->data.fl[3 * m_Mesh->featurePointVertex(9, 3) + 2], 1e-6f);
    const float* rel = m_Result.featurePoints3DRelative->getFPPos(9, 3);
    // The deformed vertices have the units applied but not the head pose, which is the space the
    // relative points should be in.
    const float* model = m_Mesh->deformed->data.fl + 3 * m_Mesh->featurePointVertex(9, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rel[i], model[i], 0.004f) << i;
}

TEST_F(KalethModelFitterTest, OneModelForAllGetsOneFitter)
{
    const FDP points = render(kFace);
    KalethModelFitter fitter(m_Pose.get(), m_Pose.get(), m_Pose.get(), false, FITTING_METHOD_UPDATE);
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    EXPECT_NE(fitter.poseFitter, nullptr);
    // Models are compared by address. A model that repeats the first one gets no fitter of its
    // own, so code using these pointers has to accept null, and the outputs are taken from the
    // shared model.
    EXPECT_EQ(fitter.auFitter, nullptr);
    EXPECT_EQ(fitter.meshFitter, nullptr);
    const int nose = m_Pose->featurePointVertex(9, 3);
    EXPECT_NEAR(m_Result.featurePoints3D->getFPPos(9, 3)[2], m_Pose->transformed->data.fl[3 * nose + 2], 1e-6f);
}

TEST_F(KalethModelFitterTest, OwnedCopiesAreSharedByIdentity)
{
    // The first two arguments are the same model and must end up as one copy, otherwise the
    // action-unit stage would work on a different face from the pose stage.
    KalethModelFitter fitter(m_Pose.get(), m_Pose.get(), m_Mesh.get(), true, FITTING_METHOD_STANDALONE);
    EXPECT_NE(fitter.poseModel, m_Pose.get());
    EXPECT_EQ(fitter.auModel, fitter.poseModel);
    EXPECT_NE(fitter.meshModel, m_Mesh.get());
    EXPECT_NE(fitter.meshModel, fitter.poseModel);
    const FDP points = render(kFace);
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    // The caller's models are untouched.
    EXPECT_FLOAT_EQ(m_Pose->rotation[1], kPi);
}

TEST_F(KalethModelFitterTest, LostFaceResetsThePoseAndReportsNoQuality)
{
    const FDP points = render(kFace);
    KalethModelFitter fitter(m_Pose.get(), m_Au.get(), m_Mesh.get(), false, FITTING_METHOD_UPDATE);
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    // Planted so that the zeros expected below prove an active clearing rather than values nobody
    // had set.
    m_Result.trackingQuality = 0.9f;
    m_Result.gazeDirection[0] = 0.3f;
    EXPECT_FALSE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, false, nullptr));
    EXPECT_EQ(m_Result.trackingQuality, 0.0f);
    EXPECT_EQ(m_Result.gazeDirection[0], 0.0f);
    EXPECT_EQ(m_Pose->eyeClosure[0], 0.0f);
    EXPECT_FLOAT_EQ(m_Result.faceRotation[1], 0.0f);
    EXPECT_EQ(m_Result.faceTranslation[2], 0.0f);
    // The 2D points are still delivered, flipped to y upwards, although the call returns false.
    EXPECT_FLOAT_EQ(m_Result.featurePoints2D->getFPPos(9, 3)[1], 1.0f - points.getFPPos(9, 3)[1]);
    // After the reset the translation is zero, and the yaw must still come out as a plain 0.
    EXPECT_FLOAT_EQ(fitter.getCompensatedYaw(), 0.0f);
}

TEST_F(KalethModelFitterTest, StandaloneMethodFitsEveryFrameFromScratch)
{
    const FDP points = render(kFace, 0.3f);
    KalethModelFitter fitter(m_Pose.get(), m_Au.get(), m_Mesh.get(), false, FITTING_METHOD_STANDALONE);
    m_Pose->eyeRotation[0] = 0.0f;
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    const float yaw = m_Result.faceRotation[1];
    EXPECT_NEAR(yaw, kFace.rotation[1] - kPi, 0.06f);
    const EIFModelFitter* first = fitter.poseFitter;
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    EXPECT_NE(fitter.poseFitter, nullptr);
    (void)first;
    EXPECT_FLOAT_EQ(m_Result.faceRotation[1], yaw); // same points, same start: same answer
    // The indices are crossed: the first gaze component comes from the second eye rotation and the
    // second from the first.
    EXPECT_EQ(m_Result.gazeDirection[0], m_Pose->eyeRotation[1]);
    EXPECT_EQ(m_Result.gazeDirection[1], m_Pose->eyeRotation[0]);
}

TEST_F(KalethModelFitterTest, RefusesMissingInputWithoutChangingAnything)
{
    const FDP points = render(kFace);
    KalethModelFitter fitter(m_Pose.get(), m_Au.get(), m_Mesh.get(), false, FITTING_METHOD_UPDATE);
    EXPECT_FALSE(fitter.do_fitting(nullptr, kWidth, kHeight, &m_Result, true, nullptr));
    EXPECT_FALSE(fitter.do_fitting(&points, 0, kHeight, &m_Result, true, nullptr));
    EXPECT_FALSE(fitter.do_fitting(&points, kWidth, -1, &m_Result, true, nullptr));
    EXPECT_FALSE(fitter.do_fitting(&points, kWidth, kHeight, nullptr, true, nullptr));
    // Refusal comes before any fitter is created, so the next valid frame still starts as the
    // first one.
    EXPECT_TRUE(fitter.needsFitters);
    EXPECT_EQ(fitter.poseFitter, nullptr);

    // FittingMethod has int as its fixed underlying type, so it can legally hold 7, and do_fitting
    // has to reject it at run time.
    KalethModelFitter other(m_Pose.get(), nullptr, nullptr, false, static_cast<FittingMethod>(7));
    EXPECT_FALSE(other.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    // The pose model is the one that cannot be missing; other tests here run with the two later
    // models null.
    KalethModelFitter none(nullptr, nullptr, nullptr, false, FITTING_METHOD_UPDATE);
    EXPECT_FALSE(none.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
}

TEST_F(KalethModelFitterTest, ResetDropsTheFittersAndTheUnits)
{
    const FDP points = render(kFace);
    KalethModelFitter fitter(m_Pose.get(), m_Au.get(), m_Mesh.get(), false, FITTING_METHOD_UPDATE);
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
    // Moved off its default so that the check below shows reset restoring it.
    fitter.resetYaw = 3.0f;
    fitter.reset(true);
    EXPECT_EQ(fitter.poseFitter, nullptr);
    EXPECT_TRUE(fitter.needsFitters);
    EXPECT_FALSE(fitter.shapeFitted);
    EXPECT_FALSE(fitter.frontal);
    EXPECT_FLOAT_EQ(fitter.resetYaw, 3.14159f);
    for (Candide3Model* m : {m_Pose.get(), m_Au.get(), m_Mesh.get()})
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(m->auParams->data.fl[i], 0.0f);
            EXPECT_EQ(m->suParams->data.fl[i], 0.0f);
        }
    // Reset leaves the object usable: needsFitters is set, so this frame builds the fitters again.
    ASSERT_TRUE(fitter.do_fitting(&points, kWidth, kHeight, &m_Result, true, nullptr));
}

// When the first action-unit fit is off by more than a tenth of the face
// box, a face turned well away is reset to the frontal pose while a
// moderately turned one gets its shape refitted; the second attempt is
// judged by the fit alone.
TEST_F(KalethModelFitterTest, PoorFirstFitRefitsShapeOnlyForModerateYaw)
{
    // Points scattered far more than any fit can follow.
    const FDP points = render(kFace, 30.0f);
    struct Case
    {
        float yawDegrees;
        bool shapeRefitted;
    };
    for (const Case& c : {Case{40.0f, false}, Case{20.0f, true}})
    {
        // A new model for each case, so the pose and units of the 40 degree case cannot influence
        // the 20 degree one.
        auto pose = load();
        KalethModelFitter fitter(pose.get(), nullptr, nullptr, false, FITTING_METHOD_UPDATE);
        ASSERT_TRUE(fitter.create_model_fitters(&points));
        // Without this flag calculate_pose_action_units_ returns false at once.
        fitter.shapeFitted = true;
        // The direct call bypasses do_fitting, so the y-up copy of the points is made here: a y of
        // 0.3 is stored as 0.7.
        fitter.flippedPoints = points;
        for (int g = 2; g <= 15; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (points.FPIsDefined(g, n))
                    fitter.flippedPoints.setFPPos(g, n, points.getFPPos(g, n)[0], 1.0f - points.getFPPos(g, n)[1], 0);
        pose->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
        // Set after reset_pose, which would otherwise overwrite it. The zero sideways translation
        // below keeps the face centred, so the yaw alone decides how far it is turned from the
        // camera.
        pose->rotation[1] = kPi + c.yawDegrees * kPi / 180.0f;
        pose->translation[0] = 0.0f;
        // A shape unit value that only a shape refit changes.
        pose->suParams->data.fl[0] = 0.77f;
        EXPECT_TRUE(fitter.calculate_pose_action_units_(&points, kWidth, kHeight, &m_Result, nullptr))
            << c.yawDegrees;
        EXPECT_TRUE(fitter.shapeFitted);
        // Exact comparison is intended: a skipped refit leaves 0.77 untouched to the last bit.
        EXPECT_EQ(pose->suParams->data.fl[0] != 0.77f, c.shapeRefitted) << c.yawDegrees;
    }
}

// The shape fitted on a turned face is refitted once, on the first frame
// the face is near frontal, and then kept: neither turned frames nor later
// frontal ones fit it again. A shape unit nudged before each frame shows
// whether that frame refitted the shape.
TEST_F(KalethModelFitterTest, ShapeIsRefittedOnceWhenTheFaceFirstTurnsNearFrontal)
{
    FacePose turned = kFace;
    // 0.35 rad is about 20 degrees and outside the near-frontal cone of 0.157 rad; the 0.05 used
    // for the frontal face is well inside.
    turned.rotation[1] = kPi + 0.35f;
    FacePose frontalFace = kFace;
    frontalFace.rotation[1] = kPi + 0.05f;
    const FDP turnedPoints = render(turned);
    const FDP frontalPoints = render(frontalFace);
    auto pose = load();
    KalethModelFitter fitter(pose.get(), nullptr, nullptr, false, FITTING_METHOD_UPDATE);
    // The first frame fits a shape even on a turned face, as there is none yet, but leaves frontal
    // unset so that a better view can replace it.
    ASSERT_TRUE(fitter.do_fitting(&turnedPoints, kWidth, kHeight, &m_Result, true, nullptr));
    ASSERT_TRUE(fitter.shapeFitted);
    EXPECT_FALSE(fitter.frontal);

    // The rows share one fitter and depend on their order. The last two show that turning away and
    // back does not trigger another refit.
    const struct
    {
        const char* what;
        const FDP* points;
        bool refitted;
    } frames[] = {
        {"still turned", &turnedPoints, false},
        {"first frontal frame", &frontalPoints, true},
        {"frontal again", &frontalPoints, false},
        {"turned after frontal", &turnedPoints, false},
        {"frontal once more", &frontalPoints, false},
    };
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.what);
        // Based on the current value, so each frame starts from a number that differs from the
        // last fit. Without a refit exactly this number remains.
        const float nudged = pose->suParams->data.fl[0] + 0.05f;
        pose->suParams->data.fl[0] = nudged;
        ASSERT_TRUE(fitter.do_fitting(f.points, kWidth, kHeight, &m_Result, true, nullptr));
        EXPECT_EQ(pose->suParams->data.fl[0] != nudged, f.refitted);
    }
    EXPECT_TRUE(fitter.frontal);
}

TEST_F(KalethModelFitterTest, FailedFitsWithoutShapeStopAfterTheShapeRefit)
{
    const FDP points = render(kFace);
    auto pose = load();
    KalethModelFitter fitter(pose.get(), nullptr, nullptr, false, FITTING_METHOD_UPDATE);
    ASSERT_TRUE(fitter.create_model_fitters(&points));
    // No shape has been fitted yet, so the call fails before it tries the action units.
    EXPECT_FALSE(fitter.calculate_pose_action_units_(&points, kWidth, kHeight, &m_Result, nullptr));
    fitter.shapeFitted = true;
    // Limits that no pose meets make every fit fail; the shape refit fails
    // too, which ends the attempts.
    ProceduralFace::replace(pose->translationLimit, ProceduralFace::floats({0, 0, 0, 0, 0, 0}));
    pose->translation[2] = 0.5f;
    EXPECT_FALSE(fitter.calculate_pose_action_units_(&points, kWidth, kHeight, &m_Result, nullptr));
    // Cleared by the failed refit, so later frames do not build on a shape that was not fitted.
    EXPECT_FALSE(fitter.shapeFitted);
}

TEST_F(KalethModelFitterTest, CompensatedYawIsZeroStraightAhead)
{
    KalethModelFitter fitter(m_Pose.get(), nullptr, nullptr, false, FITTING_METHOD_UPDATE);
    m_Pose->translation[2] = 0.5f;
    EXPECT_NEAR(fitter.getCompensatedYaw(), 0.0f, 1e-4f);
    m_Pose->rotation[1] = kPi + 0.1f;
    // The result is in degrees, relative to the rest yaw and with the opposite sign: a turn of
    // +0.1 rad is reported as about -5.73.
    EXPECT_NEAR(fitter.getCompensatedYaw(), -0.1f * 180.0f / kPi, 1e-3f);
}
} // namespace KalethModelFitterTestsFile
