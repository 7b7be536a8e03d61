// One face slot over scripted tracker-core answers: the status table with
// its recovery timer, a slot without face models, fitting on the procedural
// face, the copy into a caller's record and the eye measurements.

#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Fitting/Tests/FittingTestSupport.h"
#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceCore/Tracker/KalethTrackerInternal.h"
#include "FaceCore/Tracker/QettTrackerCore.h"
#include "FaceCore/Tracker/Tests/ScriptedTrackerCore.h"
#include "FaceCore/TestSupport/QettTrackerCoreTestAccess.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace KalethTrackerInternalTestsFile
{

using namespace KalethSDK;
using KalethSDK::Testing::ScriptedTrackerCore;

namespace
{
    // A single-channel 8-bit image of uniform grey, enough for a slot whose core is scripted and
    // never looks for a real face. It owns the image, so pass it by reference: a copy would
    // release the same image twice.
    struct Frame
    {
        explicit Frame(int w = 640, int h = 480)
        {
            image = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
            cvSet(image, cvScalarAll(100));
        }
        ~Frame() { cvReleaseImage(&image); }
        IplImage* image;
    };

    // Supplies the factor matrix that init takes, with each of its eight entries at -1. Declared
    // before the slot in the tests, it also outlives it.
    struct Factors
    {
        Factors()
        {
            matrix = cvCreateMat(8, 1, CV_32FC1);
            cvSet(matrix, cvScalarAll(-1.0));
        }
        ~Factors() { cvReleaseMat(&matrix); }
        CvMat* matrix;
    };

    // A slot whose core is scripted; models as given.
    ScriptedTrackerCore* ScriptSlot(KalethTrackerInternal& slot, const Candide3Model* pose, const CvMat* factors)
    {
        // The scripted core must be put in after init, since it replaces the core member that init
        // may set up. One model fills all three roles, and the mask of -1 has every bit set.
        slot.init(nullptr, pose, pose, pose, factors, -1);
        auto core = std::make_unique<ScriptedTrackerCore>();
        // The plain pointer is taken before ownership moves to the slot, and is valid only as long
        // as the slot keeps this core.
        ScriptedTrackerCore* scripted = core.get();
        slot.core = std::move(core);
        return scripted;
    }

    // A small set of defined points, all with quality 0.8. Later tests check some of these numbers
    // directly, such as y = 0.3 of point 2.1 and x = 0.42 of point 3.5, so changing them here
    // means changing those expectations too.
    FDP SomePoints()
    {
        FDP points;
        const struct
        {
            int g, n;
            float x, y;
        } list[] = {{2, 1, 0.5f, 0.3f}, {3, 5, 0.42f, 0.6f}, {3, 6, 0.58f, 0.6f}, {9, 3, 0.5f, 0.45f},
                    {8, 3, 0.45f, 0.35f}, {8, 4, 0.55f, 0.35f}, {4, 1, 0.45f, 0.7f}, {4, 2, 0.55f, 0.7f}};
        for (const auto& p : list)
        {
            points.setFPPos(p.g, p.n, p.x, p.y, -1.0f);
            points.setFPQuality(p.g, p.n, 0.8f);
        }
        return points;
    }
}

// Covers a loss before any face was found, which stays INIT, and a loss after OK, which passes
// through RECOVERING. The face is lost at 1066, the recovery clock starts at 1099, and at 1132 the
// 33 ms that have passed exceed a timeout of 0.
TEST(KalethTrackerInternal, RecoveryTimeoutZeroReturnsToInitTwoFramesAfterTheLoss)
{
    TrackerInternalInterface::setPauseMilliseconds(0);
    Factors factors;
    Frame frame;
    KalethTrackerInternal slot;
    ScriptedTrackerCore* core = ScriptSlot(slot, nullptr, factors.matrix);
    // Without a pose model there is nothing to fit, so the status depends on the core's answers
    // alone.
    EXPECT_FALSE(slot.fittingEnabled);
    EXPECT_EQ(slot.status, INIT);
    slot.recoveryTimeout = 0;
    core->found = SomePoints();
    using A = ScriptedTrackerCore::Answer;
    // One answer for each frame, in step with the expected statuses below.
    core->script = {A::LOST, A::FOUND, A::LOST, A::LOST, A::LOST, A::FOUND};

    const int expected[] = {INIT, OK, RECOVERING, RECOVERING, INIT, OK};
    std::int64_t time = 1000;
    for (int i = 0; i < 6; ++i, time += 33)
    {
        EXPECT_EQ(slot.update(frame.image, time, 30.0f), expected[i]) << "frame " << i;
        if (expected[i] == OK)
        {
            EXPECT_EQ(slot.working->faceScale, 100);
            EXPECT_EQ(slot.working->faceBoundingBox.x, 10);
        }
        else
        {
            // The frame before the first loss had a valid box, so this also shows that old values
            // are cleared and not carried over.
            EXPECT_EQ(slot.working->faceScale, -1) << i;
            EXPECT_EQ(slot.working->faceBoundingBox.width, -1) << i;
        }
        // The stamp is written on frames without a face as well.
        EXPECT_EQ(slot.working->timeStamp, time);
    }
    // 64-bit time stamps survive the slot unchanged.
    const std::int64_t late = 5'000'000'000'123;
    // The value needs more than 32 bits, so a narrower type on the way would change it.
    core->script = {A::FOUND};
    slot.update(frame.image, late, 30.0f);
    EXPECT_EQ(slot.working->timeStamp, late);
}

namespace
{
    // Time stamp in milliseconds handed to update, and the status update must return for that
    // frame.
    struct TimedStatus
    {
        std::int64_t time;
        int status;
    };

    // A slot recovering for 100 ms whose core answers `script` (then loses
    // the face): the status after each frame.
    void ExpectRecoveryStatuses(std::initializer_list<ScriptedTrackerCore::Answer> script,
                                std::initializer_list<TimedStatus> frames)
    {
        // Builds a fresh slot for each call, so the clocks of one sequence cannot leak into
        // another.
        Factors factors;
        Frame frame;
        KalethTrackerInternal slot;
        ScriptedTrackerCore* core = ScriptSlot(slot, nullptr, factors.matrix);
        slot.recoveryTimeout = 100;
        core->found = SomePoints();
        core->script.assign(script);
        for (const TimedStatus& f : frames)
            EXPECT_EQ(slot.update(frame.image, f.time, 30.0f), f.status) << f.time;
    }
}

// The face is lost at 33 and the clock starts on the second missing frame, at 66. At 165 only 99
// ms have passed and the slot still recovers; at 166 the full 100 ms are reached and it returns to
// INIT, where a further miss keeps it.
TEST(KalethTrackerInternal, RecoveryLastsUntilTheTimeoutHasPassed)
{
    ExpectRecoveryStatuses({ScriptedTrackerCore::Answer::FOUND}, {{0, OK},
                                                                  {33, RECOVERING},
                                                                  {66, RECOVERING},
                                                                  {132, RECOVERING},
                                                                  {165, RECOVERING},
                                                                  {166, INIT},
                                                                  {199, INIT}});
}

// A host's time stamps may jump across the whole 64-bit range: the ages the
// slot compares (since tracking started, since the face was lost) are then
// "very old", not wrapped into the future.
TEST(KalethTrackerInternal, TimeStampsJumpingAcrossTheRangeAreVeryOld)
{
    // The largest minus the smallest value does not fit into 64 signed bits: wrapped, it would
    // read as -1 ms, an age below any timeout. The last two frames have exactly this distance,
    // with the clock started at kMin, and must still end the recovery. The first two make a
    // similar jump while the face is found and must stay OK.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    using A = ScriptedTrackerCore::Answer;
    // The recovery clock starts on the second frame without the face.
    ExpectRecoveryStatuses({A::FOUND, A::FOUND, A::LOST, A::LOST, A::LOST},
                           {{kMin + 5, OK}, {kMax - 5, OK}, {kMax - 4, RECOVERING}, {kMin, RECOVERING}, {kMax, INIT}});
}

// A null frame has to be answered before the core is asked, which the call counter proves. The
// next frame then reaches the core normally; its script is empty, so no face is found and the
// status is INIT instead of OFF.
TEST(KalethTrackerInternal, NoFrameIsOffAndTheNextFrameSearchesAgain)
{
    Factors factors;
    Frame frame;
    KalethTrackerInternal slot;
    ScriptedTrackerCore* core = ScriptSlot(slot, nullptr, factors.matrix);
    EXPECT_EQ(slot.update(nullptr, 0, 30.0f), OFF);
    EXPECT_EQ(core->calls, 0);
    EXPECT_EQ(slot.update(frame.image, 33, 30.0f), INIT);
    EXPECT_EQ(core->calls, 1);
}

// With no model to fit, the 2D points have to pass from the core to the record unchanged, while
// the fields that depend on a model keep their "no value" state.
TEST(KalethTrackerInternal, WithoutPoseModelTheCorePointsArePublished)
{
    Factors factors;
    Frame frame;
    KalethTrackerInternal slot;
    ScriptedTrackerCore* core = ScriptSlot(slot, nullptr, factors.matrix);
    EXPECT_FALSE(slot.hasPoseModel);
    core->found = SomePoints();
    core->fallback = ScriptedTrackerCore::FOUND;
    ASSERT_EQ(slot.update(frame.image, 0, 30.0f), OK);

    const FDP& published = *slot.working->featurePoints2D;
    // Undefined points are compared too: a point the core did not deliver must not appear in the
    // published set.
    for (int g : {2, 3, 9})
        for (int n = 1; n <= FDP::groupSize(g); ++n)
        {
            ASSERT_EQ(published.FPIsDefined(g, n), core->found.FPIsDefined(g, n));
            if (published.FPIsDefined(g, n))
            {
                EXPECT_FLOAT_EQ(published.getFPPos(g, n)[0], core->found.getFPPos(g, n)[0]);
                EXPECT_FLOAT_EQ(published.getFPPos(g, n)[1], core->found.getFPPos(g, n)[1]);
            }
        }
    // The quality is computed from the core's own points, so it must match the helper applied to
    // them directly.
    EXPECT_FLOAT_EQ(slot.working->trackingQuality,
                    AlignmentUtils::calculateTrackingQualityYaw(&core->found, 1.0f));
    EXPECT_FLOAT_EQ(slot.working->hasMaskProbability, 0.25f);
    // Without a pose model there is no eye value: both eyes count as closed.
    EXPECT_EQ(slot.working->eyeClosure[0], 0.0f);
    EXPECT_EQ(slot.working->irisRadius[0], -1.0f);

    // The caller's record is sized on first use and gets the same points.
    FaceData record;
    // Returns the slot's status, not a success flag, and fills in the record on the way.
    EXPECT_EQ(slot.getTrackingData(&record), OK);
    ASSERT_TRUE(record.dataInitialized);
    ASSERT_NE(record.featurePoints2D, nullptr);
    // Arrays that only a face model can fill are left null instead of being allocated empty, so a
    // reader must test the pointer first.
    EXPECT_EQ(record.featurePoints3D, nullptr);
    EXPECT_EQ(record.faceModelVertices, nullptr);
    EXPECT_FLOAT_EQ(record.featurePoints2D->getFPPos(2, 1)[1], 0.3f);
    EXPECT_EQ(record.faceBoundingBox.width, 100);
    // The scrambled block restores the published points.
    FDP restored;
    // The count covers the whole point layout with four values for each point, although only eight
    // points are defined here.
    EXPECT_EQ(KalethDetector::transformData(&restored, record.scrambledPoints, false), 4 * FDP::kPointCount);
    EXPECT_FLOAT_EQ(restored.getFPPos(3, 5)[0], 0.42f);
    // A null record is allowed and simply asks for the status.
    EXPECT_EQ(slot.getTrackingData(nullptr), OK);
}

// A slot that was never initialised or updated has nothing to copy, so the record must stay
// unallocated.
TEST(KalethTrackerInternal, RecordWithoutDataGivesZero)
{
    KalethTrackerInternal slot;
    FaceData record;
    EXPECT_EQ(slot.getTrackingData(&record), 0);
    EXPECT_FALSE(record.dataInitialized);
}

// Runs the slot on points rendered from a known pose, so the fitted result can be compared with
// the pose that produced them.
class SlotFittingTest : public KalethSDK::Testing::FittingTest
{
protected:
    // The model's yaw has an offset of pi for a face looking at the camera, so this face is turned
    // by 0.1. The remaining coefficients are zero, which leaves a neutral face.
    const KalethSDK::Testing::FacePose kFace = {{0.05f, KalethSDK::Testing::kPi + 0.1f, 0.02f},
                                                {0.01f, -0.01f, 0.45f},
                                                {0.0f, 0.0f, 0.0f, 0.0f},
                                                {0.0f, 0.0f, 0.0f, 0.0f}};

    // The rendered face as a core delivers it: y upward, good quality.
    FDP delivered()
    {
        // Quality is set only on defined points, so that the loop does not touch the ones the
        // render left out.
        FDP points = render(kFace);
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (points.FPIsDefined(g, n))
                    points.setFPQuality(g, n, 0.9f);
        // Matches the last step of QettTrackerCore::getTrackingPoints, which also flips the points
        // before handing them out.
        Common::verticalFlip(&points);
        return points;
    }
};

// Follows one slot through a good fit, the copy into a caller's record and a fit that fails
// although points were found. A second slot then shows that the same failure before any success
// gives INIT and not RECOVERING.
TEST_F(SlotFittingTest, FittedFaceFillsTheRecordAndFailedFitsLoseIt)
{
    Factors factors;
    Frame frame(kWidth, kHeight);
    auto pose = load(Candide3Model::POSE_FITTING_MODEL);
    KalethTrackerInternal slot;
    ScriptedTrackerCore* core = ScriptSlot(slot, pose.get(), factors.matrix);
    ASSERT_TRUE(slot.fittingEnabled);
    EXPECT_TRUE(slot.hasPoseModel && slot.hasAuModel && slot.hasMeshModel);
    // One model in all three roles: one copy.
    EXPECT_EQ(slot.auModel, slot.poseModel);
    EXPECT_EQ(slot.meshModel, slot.poseModel);
    // The slot works on its own copy, so fitting does not change the caller's model.
    EXPECT_NE(slot.poseModel.get(), pose.get());
    EXPECT_EQ(slot.working->faceModelVertexCount, pose->vertexCount);

    core->found = delivered();
    using A = ScriptedTrackerCore::Answer;
    core->script = {A::FOUND, A::FOUND};
    ASSERT_EQ(slot.update(frame.image, 0, 30.0f), OK);
    ASSERT_EQ(slot.update(frame.image, 33, 30.0f), OK);
    // The published yaw has the offset of pi removed: pi + 0.1 in the model is expected as about
    // 0.1 here.
    EXPECT_NEAR(slot.working->faceRotation[1], kFace.rotation[1] - KalethSDK::Testing::kPi, 0.1f);
    EXPECT_GT(slot.working->trackingQuality, 0.0f);

    FaceData record;
    ASSERT_EQ(slot.getTrackingData(&record), OK);
    ASSERT_EQ(record.faceModelVertexCount, pose->vertexCount);
    ASSERT_NE(record.faceModelVertices, nullptr);
    EXPECT_EQ(record.faceModelTriangleCount, pose->triangleCount());
    EXPECT_EQ(record.auCount, pose->actionUnitCount());
    ASSERT_NE(record.featurePoints3DRelative, nullptr);
    // Two values for each vertex: the texture coordinates are the projected vertices themselves,
    // so the comparison is exact.
    for (int i = 0; i < 2 * record.faceModelVertexCount; ++i)
        ASSERT_EQ(record.faceModelTextureCoords[i], record.faceModelVerticesProjected[i]) << i;

    // Points found but the fit fails (a face far outside every pose limit):
    // the face is lost and the core searches again.
    const int resetsBefore = core->resets;
    FDP far = delivered();
    for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
            if (far.FPIsDefined(g, n))
            {
                const float* p = far.getFPPos(g, n);
                // Stretches x by 40 and shifts it, and squeezes y to a hundredth: a point at (0.5,
                // 0.5) lands at (-40, 0.005). No pose within the limits can produce such a face.
                far.setFPPos(g, n, p[0] * 40.0f - 60.0f, p[1] * 0.01f, p[2]);
            }
    core->found = far;
    core->script = {A::FOUND};
    // The core answered FOUND, so the loss comes from the fit alone. The slot has to reset the
    // core too, or it would go on tracking the rejected face.
    EXPECT_EQ(slot.update(frame.image, 66, 30.0f), RECOVERING);
    EXPECT_GT(core->resets, resetsBefore);
    EXPECT_EQ(slot.working->faceBoundingBox.x, -1);

    // A slot still searching stays INIT when its fit fails.
    KalethTrackerInternal fresh;
    ScriptedTrackerCore* freshCore = ScriptSlot(fresh, pose.get(), factors.matrix);
    // An empty set has no defined points to fit, though the core reports a face.
    freshCore->found = FDP();
    freshCore->fallback = A::FOUND;
    EXPECT_EQ(fresh.update(frame.image, 0, 30.0f), INIT);
}

// A record remembers the sizes it was allocated with. When the slot gains a model, those sizes no
// longer fit, and getTrackingData has to notice this by itself or it would copy into arrays that
// are null or too small.
TEST_F(SlotFittingTest, RecordFilledBeforeTheModelsChangedIsSizedAnewWithoutReinit)
{
    Factors factors;
    Frame frame(kWidth, kHeight);
    auto pose = load(Candide3Model::POSE_FITTING_MODEL);
    KalethTrackerInternal slot;
    ScriptedTrackerCore* core = ScriptSlot(slot, nullptr, factors.matrix);
    core->found = delivered();
    core->fallback = ScriptedTrackerCore::FOUND;
    ASSERT_EQ(slot.update(frame.image, 0, 30.0f), OK);
    FaceData record;
    ASSERT_EQ(slot.getTrackingData(&record), OK);
    // Confirms the starting point: the record is initialised, but without any model arrays.
    ASSERT_EQ(record.faceModelVertexCount, 0);
    ASSERT_EQ(record.faceModelVertices, nullptr);

    // The slot gains a face model; the caller hands in the same record
    // without calling reinit on it.
    slot.init(nullptr, pose.get(), pose.get(), pose.get(), factors.matrix, KalethTracker::kChangeModels);
    ASSERT_TRUE(slot.fittingEnabled);
    // OK here also means that this init kept the scripted core: a QettTrackerCore with a null
    // detector would find no points.
    ASSERT_EQ(slot.update(frame.image, 33, 30.0f), OK);
    ASSERT_EQ(slot.update(frame.image, 66, 30.0f), OK);
    ASSERT_EQ(slot.getTrackingData(&record), OK);

    // The slot's own working data is the reference, so the loops check the copy and not the
    // accuracy of the fit.
    const FaceData& w = *slot.working;
    ASSERT_EQ(record.faceModelVertexCount, pose->vertexCount);
    EXPECT_EQ(record.faceModelTriangleCount, pose->triangleCount());
    EXPECT_EQ(record.suCount, w.suCount);
    EXPECT_EQ(record.auCount, w.auCount);
    ASSERT_NE(record.faceModelVertices, nullptr);
    ASSERT_NE(record.featurePoints3DRelative, nullptr);
    for (int i = 0; i < 3 * record.faceModelVertexCount; ++i)
        ASSERT_EQ(record.faceModelVertices[i], w.faceModelVertices[i]) << i;
    // Three vertex indices for each triangle; the vertex loop above likewise covers three
    // coordinates for each vertex.
    for (int i = 0; i < 3 * record.faceModelTriangleCount; ++i)
        ASSERT_EQ(record.faceModelTriangles[i], w.faceModelTriangles[i]) << i;
    for (int i = 0; i < record.auCount; ++i)
        ASSERT_EQ(record.auValues[i], w.auValues[i]) << i;
    // The pose still travels with the resized record.
    EXPECT_EQ(record.faceRotation[1], w.faceRotation[1]);
}

// Roles given the same source model share one copy, and roles with different sources get separate
// ones. The second init passes null for two roles and must clear both the flag and the old copy,
// so no role keeps a model that the caller has withdrawn.
TEST_F(SlotFittingTest, SeparateRoleModelsAreCopiedOnceEach)
{
    Factors factors;
    auto pose = load(Candide3Model::POSE_FITTING_MODEL);
    auto au = load(Candide3Model::AU_FITTING_MODEL);
    KalethTrackerInternal slot;
    slot.init(nullptr, pose.get(), au.get(), au.get(), factors.matrix, -1);
    EXPECT_NE(slot.auModel, slot.poseModel);
    EXPECT_EQ(slot.meshModel, slot.auModel);
    // Rebuilt by a later mask without leaking or double-deleting.
    slot.init(nullptr, pose.get(), nullptr, nullptr, factors.matrix, 0x0001);
    EXPECT_TRUE(slot.hasPoseModel);
    EXPECT_FALSE(slot.hasAuModel);
    EXPECT_EQ(slot.auModel, nullptr);
}

// Ear refinement needs all 24 points of group 10 in the mesh. One model lacking a point turns the
// switch off in the shared detector, which reaches slots that were set up earlier with a complete
// model.
TEST_F(SlotFittingTest, MeshWithoutEveryEarPointSwitchesEarRefinementOffForTheTracker)
{
    Factors factors;
    auto pose = load(Candide3Model::POSE_FITTING_MODEL);
    ASSERT_NE(pose->fdp, nullptr);
    // Fills only the gaps with placeholder positions from 0.01 to 0.24, since only the presence of
    // the points matters here.
    for (int n = 1; n <= 24; ++n)
        if (!pose->fdp->FPIsDefined(10, n))
            pose->fdp->setFPPos(10, n, 0.01f * float(n), 0.0f, 0.0f);
    // Declared before both slots, so it is destroyed after them: their cores keep a plain pointer
    // to it.
    KalethDetector detector("");
    detector.setRefineEars(true);

    // Every ear point present: the ear refiner is built on the slot's copies.
    KalethTrackerInternal complete;
    complete.init(&detector, pose.get(), pose.get(), pose.get(), factors.matrix, -1);
    EXPECT_TRUE(detector.refineEars());
    // With a real detector, init creates the neural core; the cast proves the type before the
    // access class reads its private refiner.
    auto* core = dynamic_cast<QettTrackerCore*>(complete.core.get());
    ASSERT_NE(core, nullptr);
    EXPECT_NE(QettTrackerCoreTestAccess(*core).earsRefiner(), nullptr);

    // One missing: no slot refines ears any more.
    pose->fdp->setFP(10, 7, FeaturePoint());
    KalethTrackerInternal lacking;
    lacking.init(&detector, pose.get(), pose.get(), pose.get(), factors.matrix, -1);
    EXPECT_FALSE(detector.refineEars());
    EXPECT_FALSE(lacking.core->refineEars());
    // The first slot still has its refiner, but its core asks the detector for the switch and so
    // reports false as well.
    EXPECT_FALSE(complete.core->refineEars());
}

// The closure value is the lid distance divided by the pupil distance, both in pixels: 0.1 x 100 =
// 10 over 40 gives 0.25 for the first eye, and 0.2 x 100 = 20 over 40 gives 0.5 for the second.
// Using pixels matters because the frame is not square.
TEST(KalethTrackerEyes, EyeClosureMeasuresLidsAgainstPupilDistance)
{
    Frame frame(200, 100);
    FDP points;
    // Pupils 0.2 x 200 = 40 pixels apart; lids of the first eye 10 pixels
    // apart, of the second 20.
    points.setFPPos(3, 5, 0.4f, 0.5f, 0.0f);
    points.setFPPos(3, 6, 0.6f, 0.5f, 0.0f);
    points.setFPPos(3, 1, 0.4f, 0.45f, 0.0f);
    points.setFPPos(3, 3, 0.4f, 0.55f, 0.0f);
    points.setFPPos(3, 2, 0.6f, 0.4f, 0.0f);
    points.setFPPos(3, 4, 0.6f, 0.6f, 0.0f);
    const float translation[3] = {0.0f, 0.0f, 0.5f};
    // A yaw of pi looks straight at the camera; a quarter turn to either side hides one eye and
    // leaves the measurement of the other as it was.
    const struct
    {
        float yaw;
        float first, second;
    } cases[] = {
        {3.14159f, 0.25f, 0.5f},
        // Turned so far that the first eye cannot be seen: it counts as open.
        {3.0f * 3.14159f / 2.0f, 1.08f, 0.5f},
        {3.14159f / 2.0f, 0.25f, 1.08f},
    };
    for (const auto& c : cases)
    {
        const float rotation[3] = {0.0f, c.yaw, 0.0f};
        float out[2] = {0, 0};
        KalethTracker::processEyesClosure(frame.image, &points, translation, rotation, out);
        EXPECT_NEAR(out[0], c.first, 1e-5f) << c.yaw;
        EXPECT_NEAR(out[1], c.second, 1e-5f) << c.yaw;
    }

    // Coinciding pupils give no scale; a missing lid point no measurement.
    const float rotation[3] = {0.0f, 3.14159f, 0.0f};
    // Starts at 0, so the expected 1.08 can only come from a write by the function.
    float out[2] = {0, 0};
    FDP same = points;
    // Moves the second pupil onto the first, so the pupil distance used as divisor becomes zero;
    // both eyes must then get the open value.
    same.setFPPos(3, 6, 0.4f, 0.5f, 0.0f);
    KalethTracker::processEyesClosure(frame.image, &same, translation, rotation, out);
    EXPECT_EQ(out[0], 1.08f);
    EXPECT_EQ(out[1], 1.08f);
    FDP missing;
    // Only the upper lid of the first eye is defined, so neither its opening nor the pupil
    // distance can be measured.
    missing.setFPPos(3, 1, 0.4f, 0.45f, 0.0f);
    KalethTracker::processEyesClosure(frame.image, &missing, translation, rotation, out);
    EXPECT_EQ(out[0], 1.08f);
}

TEST(KalethTrackerEyes, PupilCoordinatesScaleTheLongerSide)
{
    FDP points;
    points.setFPPos(3, 5, 0.25f, 0.5f, 0.0f);
    points.setFPPos(3, 6, 0.75f, 0.25f, 0.0f);
    float values[4] = {};
    // The matrix is only a header over the array, so what the function writes can be read straight
    // from values.
    CvMat matrix = cvMat(4, 1, CV_32FC1, values);
    KalethTracker::GetPupilCoords(&points, &matrix, 640, 320);
    EXPECT_FLOAT_EQ(values[0], 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(values[1], 0.0f);
    EXPECT_FLOAT_EQ(values[2], 2.0f * -0.5f);
    EXPECT_FLOAT_EQ(values[3], 0.5f);
    // In the upright format the factor of 2 moves from x to y: the second pupil's y of 0.25 now
    // gives 1, and the first pupil's x stays at 0.5.
    KalethTracker::GetPupilCoords(&points, &matrix, 320, 640);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    EXPECT_FLOAT_EQ(values[3], 2.0f * 0.5f);
}
} // namespace KalethTrackerInternalTestsFile
