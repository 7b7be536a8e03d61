/*
 * Renders a synthetic face with known pose and units, fits a model to its points and compares what
 * the fitter wrote into the model with the truth. The usual path is render, load, a start pose
 * from reset_pose, the fitter's constructor, which gives each usable point a slot,
 * InitInformFilter with a mode, then FitModelToFace. The model is shared state: it supplies the
 * start values and receives the result, so a start pose has to be in place before
 * InitInformFilter. The filter and the profile flag live in the fitter and carry over from one
 * call to the next.
 */
#include "FaceCore/Fitting/EIFModelFitter.h"
#include "FaceCore/Fitting/Tests/FittingTestSupport.h"

#include <cmath>
#include <limits>
#include <ostream>

// Its own namespace: test files share translation units in unity builds.
namespace EIFModelFitterTestsFile
{

using namespace KalethSDK;
using namespace KalethSDK::Testing;

namespace
{
    // The rest yaw is pi, so this face is turned by 0.15 rad, about 8.6 degrees. The shape units
    // are zero, so a fit of pose and action units alone can reproduce it.
    const FacePose kExpression = {{0.1f, kPi + 0.15f, 0.05f}, {0.02f, -0.01f, 0.45f}, {0.6f, 0.3f, -0.4f, 0.5f},
                                  {0, 0, 0, 0}};

    class EIFModelFitterTest : public FittingTest
    {
    protected:
        // Runs `frames` fits of one iteration each on the same points, as
        // the tracker does frame after frame on a still face.
        static bool Fit(EIFModelFitter& fitter, const FDP& points, int frames)
        {
            // Zero frames count as success. The null argument leaves the pose free to move, and
            // one iteration per call is enough because the filter keeps its state between calls.
            bool ok = true;
            for (int i = 0; i < frames && ok; ++i)
                ok = fitter.FitModelToFace(&points, kWidth, kHeight, nullptr, 1);
            return ok;
        }
    };
}

// Slots follow ascending group and number, not the order of the calls: 9.3 is set first but gets
// slot 2, after 2.1 and 4.2. Point 3.9 is defined yet takes no slot, so four defined points give a
// count of three.
TEST_F(EIFModelFitterTest, RegistersDefinedPointsWithVerticesInGroupOrder)
{
    auto model = load();
    FDP points;
    points.setFPPos(9, 3, 0.5f, 0.5f, 0.0f);
    points.setFPPos(2, 1, 0.5f, 0.8f, 0.0f);
    points.setFPPos(3, 9, 0.5f, 0.3f, 0.0f); // no vertex in the model
    points.setFPPos(4, 2, 0.4f, 0.3f, 0.0f);
    EIFModelFitter fitter(model.get(), &points, 0);
    EXPECT_EQ(fitter.pointCount, 3);
    EXPECT_EQ(fitter.slots.at({2, 1}), 0);
    EXPECT_EQ(fitter.slots.at({4, 2}), 1);
    EXPECT_EQ(fitter.slots.at({9, 3}), 2);
    EXPECT_EQ(fitter.pointVertices[2], ProceduralFace::vertexOf(9, 3));
    // basePoints packs x, y and z per slot, so index 7 = 3 * 2 + 1 is the y of slot 2, the nose.
    // baseVertices is packed the same way per vertex.
    EXPECT_FLOAT_EQ(fitter.basePoints[7], model->baseVertices->data.fl[3 * ProceduralFace::vertexOf(9, 3) + 1]);
    // Three points cannot hold a pose.
    fitter.InitInformFilter(5);
    EXPECT_FALSE(fitter.FitModelToFace(&points, kWidth, kHeight, nullptr, 1));
}

TEST_F(EIFModelFitterTest, RecoversPoseAndActionUnitsFromNoisyPoints)
{
    const FDP points = render(kExpression, 0.5f);
    auto model = load();
    // The new filter takes its first state from the model, so the pose estimated from the points
    // must be set before InitInformFilter runs.
    model->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    ASSERT_TRUE(Fit(fitter, points, 12));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(model->rotation[i], kExpression.rotation[i], 0.03f) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(model->translation[i], kExpression.translation[i], 0.01f) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(model->auParams->data.fl[i], kExpression.au[i], 0.12f) << i;
    // The fit leaves the mesh updated: the nose lands within a few pixels.
    FDP fitted;
    model->calculateFDP(&fitted, kWidth, kHeight, model->projected, false);
    EXPECT_NEAR(fitted.getFPPos(9, 3)[0] * kWidth, points.getFPPos(9, 3)[0] * kWidth, 3.0f);
    // calculateFDP gives y upwards while the rendered input has it downwards, so the fitted value
    // is flipped: 0.7 becomes 0.3. Scaling by the image size makes the tolerance a pixel count.
    EXPECT_NEAR((1.0f - fitted.getFPPos(9, 3)[1]) * kHeight, points.getFPPos(9, 3)[1] * kHeight, 3.0f);
}

TEST_F(EIFModelFitterTest, RecoversPoseAndShapeUnits)
{
    // The reverse of kExpression: the action units are zero and the shape units carry the face,
    // because mode 3 estimates pose and shape units.
    const FacePose person = {{-0.05f, kPi - 0.1f, 0.0f}, {-0.01f, 0.02f, 0.5f}, {0, 0, 0, 0},
                             {0.5f, -0.4f, 0.3f, 0.2f}};
    const FDP points = render(person, 0.3f);
    auto model = load();
    model->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(3);
    ASSERT_TRUE(Fit(fitter, points, 12));
    EXPECT_NEAR(model->rotation[1], person.rotation[1], 0.03f);
    EXPECT_NEAR(model->translation[2], person.translation[2], 0.01f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(model->suParams->data.fl[i], person.su[i], 0.12f) << i;
    // Mode 3 leaves the action units alone.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model->auParams->data.fl[i], 0.0f);
}

TEST_F(EIFModelFitterTest, ObservationsAndVariancesFollowThePointsAndTheView)
{
    const FDP points = render(kExpression);
    auto model = load();
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    model->translation[2] = 0.5f;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    const float* variance = fitter.stateModel->observationVariance->data.fl;
    // Each slot owns two observations, x at 2 * slot and y at 2 * slot + 1; this reads the x
    // entry. The pointer above is fetched once, which relies on GetImageFittFPs rewriting the
    // variances in place.
    auto varianceOf = [&](int g, int n) { return variance[2 * fitter.slots.at({g, n})]; };
    // A variance of 100001 switches a point off, because the state model gives such a point zero
    // Jacobian rows. Among the points that count, a smaller variance means more weight: 0.002 for
    // the nose weighs twice as much as 0.004 for 10.1.
    EXPECT_FLOAT_EQ(varianceOf(2, 1), 100001.0f);
    EXPECT_FLOAT_EQ(varianceOf(3, 5), 100001.0f);
    EXPECT_FLOAT_EQ(varianceOf(9, 3), 0.002f);
    EXPECT_FLOAT_EQ(varianceOf(10, 1), 0.004f);
    const int nose = fitter.slots.at({9, 3});
    const float* p = points.getFPPos(9, 3);
    // Image x in 0 to 1 becomes a centred, mirrored coordinate scaled by the aspect ratio: 0.25
    // gives 4/3 * 0.5 = 0.667 and 0.5 gives 0. The y below is flipped to point upwards without the
    // aspect factor, so 0.25 gives 0.5.
    EXPECT_FLOAT_EQ(fitter.observations->data.fl[2 * nose], (4.0f / 3.0f) * (1.0f - 2.0f * p[0]));
    EXPECT_FLOAT_EQ(fitter.observations->data.fl[2 * nose + 1], 1.0f - 2.0f * p[1]);

    // Hysteresis of the profile view: 12 degrees keeps the far contour only
    // when the view was frontal; 16 degrees drops it in any case.
    const float deg = kPi / 180.0f;
    model->rotation[1] = kPi + 12.0f * deg;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    EXPECT_FALSE(fitter.profile);
    EXPECT_FLOAT_EQ(varianceOf(10, 1), 0.004f);
    model->rotation[1] = kPi + 16.0f * deg;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    EXPECT_TRUE(fitter.profile);
    EXPECT_FLOAT_EQ(varianceOf(10, 1), 100001.0f); // type 1 is the far side at positive yaw
    EXPECT_FLOAT_EQ(varianceOf(10, 2), 0.004f);
    // The same 12 degrees that kept 10.1 before now leave it switched off, because the profile
    // flag from the 16 degree call is still set. The order of these calls is therefore part of the
    // test.
    model->rotation[1] = kPi + 12.0f * deg;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    EXPECT_TRUE(fitter.profile);
    EXPECT_FLOAT_EQ(varianceOf(10, 1), 100001.0f);
    // With the flag still set, the side that is dropped follows the sign of the turn, so at
    // negative yaw 10.2 is the one switched off.
    model->rotation[1] = kPi - 12.0f * deg;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    EXPECT_FLOAT_EQ(varianceOf(10, 2), 100001.0f);
    model->rotation[1] = kPi;
    fitter.GetImageFittFPs(&points, kWidth, kHeight);
    EXPECT_FALSE(fitter.profile);

    // A registered point missing from this frame keeps what it had.
    FDP fewer = points;
    fewer.reset();
    // The nose keeps its slot but has no value in this frame, so the observation from the previous
    // call has to survive.
    fewer.setFPPos(9, 4, 0.1f, 0.1f, 0.0f);
    const float kept = fitter.observations->data.fl[2 * nose];
    fitter.GetImageFittFPs(&fewer, kWidth, kHeight);
    EXPECT_FLOAT_EQ(fitter.observations->data.fl[2 * nose], kept);
}

namespace
{
    struct BadStateCase
    {
        // Also the suffix of the generated test's name, so it must be unique and made of letters
        // and digits.
        const char* name;
        int index; // 0-2 rotation, 3-5 translation, 6 an action unit
        float value;
        bool bad;
    };

    // GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace
    // of BadStateCase. Without it a failure would print the raw bytes of the struct.
    void PrintTo(const BadStateCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    // Uses WithParamInterface rather than TestWithParam because the fixture already derives from
    // testing::Test, and a second Test base would be ambiguous.
    class BadStateTest : public EIFModelFitterTest, public ::testing::WithParamInterface<BadStateCase> {};

    // Comparisons with NaN are false, so a check of the form "value > limit" would let it through.
    // That is why the table holds NaN cases for rotation, translation and units next to the
    // out-of-range ones.
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
}

TEST_P(BadStateTest, IsJudgedByTheModelLimits)
{
    const BadStateCase& c = GetParam();
    auto model = load();
    const FDP points = render(kExpression);
    EIFModelFitter fitter(model.get(), &points, 0);
    // A valid depth first, so that the one value set from the table decides the verdict. The cases
    // with index 5 overwrite it.
    model->translation[2] = 0.5f;
    if (c.index < 3)
        model->rotation[c.index] = c.value;
    else if (c.index < 6)
        model->translation[c.index - 3] = c.value;
    else
        model->auParams->data.fl[1] = c.value;
    EXPECT_EQ(fitter.CheckBadStates(), c.bad);
    if (c.index == 6)
    {
        // The check also repairs: a NaN unit is reported as bad and is replaced by a finite value
        // in the model, so it cannot leak into the next attempt.
        EXPECT_TRUE(std::isfinite(model->auParams->data.fl[1]));
    }
}

// Angles are judged after wrapping: a roll of 6.3 is 6.3 - 2 * pi = 0.017 and passes, while 1.3 is
// a real tilt and fails. Yaw is measured around pi, so 1.5 lies 1.64 rad away from the rest pose.
INSTANTIATE_TEST_SUITE_P(
    EIFModelFitter, BadStateTest,
    ::testing::Values(BadStateCase{"Rest", 1, kPi, false}, BadStateCase{"PitchTooHigh", 0, 1.3f, true},
                      BadStateCase{"PitchNaN", 0, kNaN, true}, BadStateCase{"YawBeyond", 1, 1.5f, true},
                      BadStateCase{"YawNaN", 1, kNaN, true}, BadStateCase{"RollFullTurnWraps", 2, 6.3f, false},
                      BadStateCase{"RollTooFar", 2, 1.3f, true}, BadStateCase{"TooClose", 5, 0.01f, true},
                      BadStateCase{"SidewaysInf", 3, kInf, true}, BadStateCase{"DepthNaN", 5, kNaN, true},
                      BadStateCase{"ActionUnitNaN", 6, kNaN, true}, BadStateCase{"ActionUnitFine", 6, 0.4f, false}),
    [](const ::testing::TestParamInfo<BadStateCase>& info) { return std::string(info.param.name); });

TEST_F(EIFModelFitterTest, RetriesFromThePointsWhenTheFirstFitIsBad)
{
    const FDP points = render(kExpression);
    auto model = load();
    // A pose held still by the filter and far outside the translation
    // limits: the first attempt cannot leave them, the retry starts from the
    // pose the eyes give.
    ProceduralFace::replace(model->poseSensitivity, ProceduralFace::floats({1e-8f, 1e-8f, 1e-8f, 1e-8f, 1e-8f, 1e-8f}));
    const float away[6] = {0.0f, kPi, 0.0f, 1.5f, 0.0f, 0.5f};
    model->set_pose(away);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    ASSERT_TRUE(fitter.FitModelToFace(&points, kWidth, kHeight, nullptr, 1));
    // The caller asked for one iteration, yet the count reads 3 once the retry has run.
    EXPECT_EQ(fitter.iterations, 3);
    // A copy, so that resetting it leaves the fitted model alone. Because the filter hardly moves
    // the pose, the retry's result should stay within a thousandth of the pose that reset_pose
    // derives from the same points.
    Candide3Model expected(*model);
    expected.reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EXPECT_NEAR(model->translation[0], expected.translation[0], 1e-3f);
    EXPECT_NEAR(model->translation[2], expected.translation[2], 1e-3f);
}

TEST_F(EIFModelFitterTest, BadAfterTheRetryFailsWithoutUpdatingTheMesh)
{
    // All-zero limits (the configuration's default) reject every pose.
    ProceduralFace::replace(m_Config->rotation_limit, ProceduralFace::floats({0, 0, 0, 0, 0, 0}));
    // Both limits are changed before load, which passes the configuration to the model's init.
    ProceduralFace::replace(m_Config->translation_limit, ProceduralFace::floats({0, 0, 0, 0, 0, 0}));
    const FDP points = render(kExpression);
    auto model = load();
    model->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    // A marker in the projected vertices: a mesh update would overwrite it, so finding it intact
    // shows that the failed fit stopped before that step.
    model->projected->data.fl[0] = 123.0f;
    EXPECT_FALSE(fitter.FitModelToFace(&points, kWidth, kHeight, nullptr, 2));
    EXPECT_EQ(model->projected->data.fl[0], 123.0f);
    EXPECT_TRUE(std::isfinite(model->translation[2]));
}

TEST_F(EIFModelFitterTest, SameModeKeepsTheFilterStateAndAnotherModeStartsAgain)
{
    const FDP points = render(kExpression);
    auto model = load();
    model->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    ASSERT_TRUE(Fit(fitter, points, 2));
    const ExtendedInformationFilter* first = fitter.filter.get();
    const float state = fitter.filter->x->data.fl[6];
    fitter.InitInformFilter(5);
    // Asking for the current mode again is a no-op, which lets a caller do so on each frame
    // without losing what the filter has learned.
    EXPECT_EQ(fitter.filter.get(), first);
    EXPECT_FLOAT_EQ(fitter.filter->x->data.fl[6], state);

    // A change of mode starts a filter whose pose comes from the model. Its address would prove
    // nothing, as a new filter may land where the old one was, so the mode and the state are
    // compared.
    fitter.InitInformFilter(3);
    EXPECT_EQ(fitter.stateModel->mode, 3);
    EXPECT_FLOAT_EQ(fitter.filter->x->data.fl[1], model->rotation[1]);
    fitter.InitInformFilter(5);
    // Back from the model's current action units, through the bounded state.
    const float halfWidth = fitter.stateModel->auRange->data.fl[0];
    const float centre = fitter.stateModel->auRange->data.fl[1];
    // A unit is kept as an unbounded state s with unit = centre + halfWidth * tanh(s). With centre
    // 0 and half width 1, a unit of 0.6 is held as 0.693.
    EXPECT_NEAR(centre + halfWidth * std::tanh(fitter.filter->x->data.fl[6]), model->auParams->data.fl[0], 1e-5f);
}

TEST_F(EIFModelFitterTest, FrozenPoseStaysWhileTheUnitsFit)
{
    const FDP points = render(kExpression, 0.3f);
    auto model = load();
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    float pose[6];
    // The frozen pose is six floats, rotation first and then translation. It replaces the
    // reset_pose call of the other tests, so the model needs no start pose here.
    std::copy(kExpression.rotation, kExpression.rotation + 3, pose);
    std::copy(kExpression.translation, kExpression.translation + 3, pose + 3);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(fitter.FitModelToFace(&points, kWidth, kHeight, pose, 1));
    // The smallest variance SetNoiseCovariance gives a state. It leaves the pose almost no
    // freedom, so the error in the points has to go into the action units.
    EXPECT_FLOAT_EQ(fitter.stateModel->processVariance->data.fl[0], 1e-7f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(model->rotation[i], pose[i], 1e-4f);
        EXPECT_NEAR(model->translation[i], pose[3 + i], 1e-4f);
    }
    EXPECT_NEAR(model->auParams->data.fl[0], kExpression.au[0], 0.1f);
}

TEST_F(EIFModelFitterTest, ZeroActionUnitLimitsKeepTheFitFinite)
{
    // Four pairs of lower and upper limit, all zero, give each unit a half width of 0. Mapping a
    // unit into the bounded state divides by that width, so without a guard the state would turn
    // into NaN and spread to the vertices.
    ProceduralFace::replace(m_Config->action_unit_limit, ProceduralFace::floats({0, 0, 0, 0, 0, 0, 0, 0}));
    const FDP points = render(kExpression, 0.3f);
    auto model = load();
    model->reset_pose(&points, static_cast<float>(kWidth) / kHeight, kPi);
    EIFModelFitter fitter(model.get(), &points, 0);
    fitter.InitInformFilter(5);
    ASSERT_TRUE(Fit(fitter, points, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model->auParams->data.fl[i], 0.0f);
    // ASSERT rather than EXPECT, so a broken mesh reports one vertex coordinate instead of
    // thousands.
    for (int i = 0; i < 3 * model->vertexCount; ++i)
        ASSERT_TRUE(std::isfinite(model->transformed->data.fl[i]));
}
} // namespace EIFModelFitterTestsFile
