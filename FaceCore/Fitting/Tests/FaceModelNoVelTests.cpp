/*
 * Checks the state model and the information filter on four hand-made points, without a mesh or a
 * fitter. Create sizes the matrices for a mode, the tests then write points, unit rows and
 * variances straight into the public matrices, and Observe or ObservationJacobianAndObserve turns
 * a state into image observations. The filter is built on a created model and needs Create,
 * Initialize and Update in that order. Matrices made with cvCreateMat belong to the test and are
 * released by hand at its end.
 */
#include "FaceCore/Fitting/ExtendedInformationFilter.h"
#include "FaceCore/Fitting/FaceModelNoVel.h"
#include "FaceCore/Model/Candide3Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FaceModelNoVelTestsFile
{

using KalethSDK::Candide3Model;
using KalethSDK::ExtendedInformationFilter;
using KalethSDK::FaceModelNoVel;

namespace
{
    constexpr float kPi = 3.14159265358979f;

    // Four points of a small face 0.5 m in front of the camera, two units:
    // one moves every point sideways, the other moves two points up and back.
    void Fill(FaceModelNoVel& model)
    {
        // Packed x, y, z per point, so the third point is (0, -0.01, 0.03). The depths differ,
        // which makes rotations show up in the projection.
        const float base[12] = {0.03f, 0.03f, 0.01f, -0.03f, 0.03f, 0.01f, 0.0f, -0.01f, 0.03f, 0.0f, -0.05f, 0.0f};
        for (int i = 0; i < 12; ++i)
            model.basePoints->data.fl[i] = base[i];
        // Action and shape rows get the same content, so modes 3 and 5 can run the same checks. A
        // row is 3 * point + axis and a column is a unit.
        for (CvMat* rows : {model.auRows.get(), model.suRows.get()})
        {
            for (int p = 0; p < 4; ++p)
                CV_MAT_ELEM(*rows, float, 3 * p, 0) = 0.004f;
            // The second unit touches single coordinates: row 1 is the y of point 0, while rows 10
            // and 11 are the y and z of point 3, as 10 = 3 * 3 + 1.
            CV_MAT_ELEM(*rows, float, 1, 1) = 0.006f;
            CV_MAT_ELEM(*rows, float, 11, 1) = -0.005f;
            CV_MAT_ELEM(*rows, float, 10, 1) = -0.004f;
        }
        for (CvMat* used : {model.auUsed.get(), model.suUsed.get()})
            used->data.i[0] = used->data.i[1] = 1;
    }

    // Pairs of lower and upper limit per action unit: -1 to 3 has centre 1 and half width 2, -2 to
    // 2 has centre 0 and half width 2. The off-centre first pair reveals a mapping that forgets
    // the centre.
    float kLimits[4] = {-1.0f, 3.0f, -2.0f, 2.0f};

    struct ModeCase
    {
        // A sum of flags: 1 adds the six pose states, 2 the shape units and 4 the action units.
        // Mode 7 with two units of each kind has 6 + 2 + 2 = 10 states.
        int mode;
        int states;
        int suOffset;
        int auOffset;
    };
}

// An offset is where a block would start even if the mode leaves it out: mode 3 has no action
// units, yet their offset is 8, just past the last state. Four points give 8 observations, x and y
// for each.
TEST(FaceModelNoVel, StateLayoutFollowsTheMode)
{
    for (const ModeCase& c : {ModeCase{3, 8, 6, 8}, ModeCase{5, 8, 6, 6}, ModeCase{7, 10, 6, 8}, ModeCase{1, 6, 6, 6},
                              ModeCase{4, 2, 0, 0}})
    {
        FaceModelNoVel model;
        ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, c.mode)) << c.mode;
        EXPECT_EQ(model.GetNumberOfStates(), c.states) << c.mode;
        EXPECT_EQ(model.suOffset, c.suOffset) << c.mode;
        EXPECT_EQ(model.auOffset, c.auOffset) << c.mode;
        EXPECT_EQ(model.GetNumberOfObservations(), 8);
    }
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, 5));
    EXPECT_FLOAT_EQ(model.auRange->data.fl[0], 2.0f); // half width
    EXPECT_FLOAT_EQ(model.auRange->data.fl[1], 1.0f); // centre
    // Create receives limits for the action units alone; the shape units get the range -1 to 1.
    EXPECT_FLOAT_EQ(model.suRange->data.fl[0], 1.0f);
    EXPECT_FLOAT_EQ(model.suRange->data.fl[1], 0.0f);
    // Zero points are refused, even on a model that was created before.
    EXPECT_FALSE(model.Create(2, 2, 40, 0, 3.0f, 1.0f, kLimits, 5));
}

TEST(FaceModelNoVel, OperationsDoNothingBeforeCreation)
{
    FaceModelNoVel model;
    CvMat* m = cvCreateMat(6, 6, CV_32FC1);
    CvMat* v = cvCreateMat(6, 1, CV_32FC1);
    EXPECT_FALSE(model.IsCreated());
    EXPECT_FALSE(model.ProcessJacobian(m));
    EXPECT_FALSE(model.ProcessNoiseInv(m));
    EXPECT_FALSE(model.PredictState(v, v));
    EXPECT_FALSE(model.Observe(v, v));
    EXPECT_FALSE(model.ObservationJacobianAndObserve(m, v, v));
    ExtendedInformationFilter filter;
    // A filter cannot be built on a model without matrices, and it then refuses updates instead of
    // touching missing storage.
    EXPECT_FALSE(filter.Create(&model));
    EXPECT_FALSE(filter.Update(v));
    cvReleaseMat(&m);
    cvReleaseMat(&v);
}

TEST(FaceModelNoVel, UnitsRoundTripThroughTheBoundedState)
{
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, 5));
    CvMat* state = cvCreateMat(8, 1, CV_32FC1);
    CvMat* au = cvCreateMat(2, 1, CV_32FC1);
    float rotation[3] = {0.1f, kPi, 0.0f};
    float translation[3] = {0.0f, 0.0f, 0.5f};
    au->data.fl[0] = 2.2f;
    au->data.fl[1] = -0.5f;
    // Null stands for the shape units, which mode 5 does not estimate. The action unit 2.2 lies in
    // -1 to 3, so it is scaled to (2.2 - 1) / 2 = 0.6 and stored as atanh(0.6) = 0.693.
    model.SetInitialState(rotation, translation, nullptr, au, state);
    EXPECT_FLOAT_EQ(state->data.fl[0], 0.1f);
    EXPECT_FLOAT_EQ(state->data.fl[5], 0.5f);
    EXPECT_NEAR(state->data.fl[6], std::atanh(0.6f), 1e-5f);

    float r[3], t[3];
    CvMat* out = cvCreateMat(2, 1, CV_32FC1);
    model.ExtractData(r, t, nullptr, out, state);
    EXPECT_NEAR(out->data.fl[0], 2.2f, 1e-5f);
    EXPECT_NEAR(out->data.fl[1], -0.5f, 1e-5f);

    // At and beyond the limits the state stays finite: the unit starts at
    // the clamp, just inside its range.
    au->data.fl[0] = 3.0f;
    au->data.fl[1] = -7.0f;
    model.SetInitialState(rotation, translation, nullptr, au, state);
    // atanh is infinite at the limit itself and undefined beyond it, so both values end at the
    // clamp. The unit read back from there is 1 + 2 * tanh(3) = 2.990 rather than 3.
    EXPECT_FLOAT_EQ(state->data.fl[6], FaceModelNoVel::kStateClamp);
    EXPECT_FLOAT_EQ(state->data.fl[7], -FaceModelNoVel::kStateClamp);

    // A state beyond the clamp is clamped and written back.
    state->data.fl[6] = 5.0f;
    model.ExtractData(r, t, nullptr, out, state);
    // ExtractData changes the state passed to it. The slope of tanh is about 0.01 at 3 but 0.0002
    // at 5, so a state left further out would hardly respond to later observations.
    EXPECT_FLOAT_EQ(state->data.fl[6], 3.0f);
    EXPECT_LT(out->data.fl[0], 3.0f);
    EXPECT_NEAR(out->data.fl[0], 1.0f + 2.0f * std::tanh(3.0f), 1e-5f);
    cvReleaseMat(&state);
    cvReleaseMat(&au);
    cvReleaseMat(&out);
}

TEST(FaceModelNoVel, UnitWithoutRangeStaysAtItsCentre)
{
    // Equal limits give a half width of 0. The units chosen below cover both ways a plain division
    // fails: (0.9 - 0.5) / 0 is infinite and 0 / 0 is NaN.
    float limits[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 0, 40, 4, 3.0f, 1.0f, limits, 5));
    CvMat* state = cvCreateMat(8, 1, CV_32FC1);
    CvMat* au = cvCreateMat(2, 1, CV_32FC1);
    au->data.fl[0] = 0.9f;
    au->data.fl[1] = 0.0f;
    float rotation[3] = {0.0f, kPi, 0.0f};
    float translation[3] = {0.0f, 0.0f, 0.5f};
    model.SetInitialState(rotation, translation, nullptr, au, state);
    EXPECT_TRUE(std::isfinite(state->data.fl[6]));
    EXPECT_TRUE(std::isfinite(state->data.fl[7]));
    model.ExtractData(rotation, translation, nullptr, au, state);
    // With no width the state drops out, 0.5 + 0 * tanh(s) = 0.5, so the starting value 0.9 is
    // replaced by the centre.
    EXPECT_FLOAT_EQ(au->data.fl[0], 0.5f);
    EXPECT_FLOAT_EQ(au->data.fl[1], 0.0f);
    cvReleaseMat(&state);
    cvReleaseMat(&au);
}

TEST(FaceModelNoVel, NoiseDefaultsAndFloors)
{
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, 5));
    CvMat* pose = cvCreateMat(6, 1, CV_32FC1);
    cvSet(pose, cvScalarAll(0.5));
    pose->data.fl[2] = 0.0f;
    // Null unit variances select the default of 0.01, and the zero at index 2 is raised to 1e-7 so
    // that its inverse stays finite.
    model.SetNoiseCovariance(pose, nullptr, nullptr);
    EXPECT_FLOAT_EQ(model.processVariance->data.fl[0], 0.5f);
    EXPECT_FLOAT_EQ(model.processVariance->data.fl[2], 1e-7f);
    EXPECT_FLOAT_EQ(model.processVariance->data.fl[6], 0.01f);
    EXPECT_FLOAT_EQ(model.processVariance->data.fl[7], 0.01f);

    CvMat* Qinv = cvCreateMat(8, 8, CV_32FC1);
    // Written directly, past the floor in SetNoiseCovariance. The inverse of 1e10 shows that
    // ProcessNoiseInv does not apply that floor again.
    model.processVariance->data.fl[1] = 1e-10f;
    ASSERT_TRUE(model.ProcessNoiseInv(Qinv));
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*Qinv, float, 0, 0), 2.0f);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*Qinv, float, 1, 1), 1e10f);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*Qinv, float, 0, 1), 0.0f);

    CvMat* Rinv = cvCreateMat(8, 8, CV_32FC1);
    // A zero observation variance yields 1e8 instead of a division by zero, while 0.002 is
    // inverted as usual to 500.
    model.observationVariance->data.fl[3] = 0.0f;
    model.observationVariance->data.fl[4] = 0.002f;
    ASSERT_TRUE(model.ObservationNoiseInv(Rinv));
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*Rinv, float, 3, 3), 1e8f);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*Rinv, float, 4, 4), 500.0f);
    // The loop variable is a copy, so cvReleaseMat nulls the copy and the outer pointers dangle.
    // They must not be used after this.
    for (CvMat* m : {pose, Qinv, Rinv})
        cvReleaseMat(&m);
}

namespace
{
    class JacobianTest : public ::testing::TestWithParam<int> {};
}

// The analytic Jacobian agrees with central differences of the
// observation, pose and unit columns alike, away from the rest pose.
TEST_P(JacobianTest, MatchesFiniteDifferences)
{
    const int mode = GetParam();
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.1f, kLimits, mode));
    Fill(model);
    const int n = model.GetNumberOfStates();
    const int m = model.GetNumberOfObservations();
    CvMat* x = cvCreateMat(n, 1, CV_32FC1);
    // Eight values cover modes 3 and 5. A mode with more states, such as 7 with its ten, would
    // read past this array.
    const float state[8] = {0.15f, kPi - 0.3f, 0.1f, 0.02f, -0.01f, 0.5f, 0.4f, -0.7f};
    for (int i = 0; i < n; ++i)
        x->data.fl[i] = state[i];
    CvMat* H = cvCreateMat(m, n, CV_32FC1);
    CvMat* z = cvCreateMat(m, 1, CV_32FC1);
    ASSERT_TRUE(model.ObservationJacobianAndObserve(H, z, x));

    CvMat* zPlus = cvCreateMat(m, 1, CV_32FC1);
    CvMat* zMinus = cvCreateMat(m, 1, CV_32FC1);
    // A compromise for single precision: a much smaller step drowns in rounding, a larger one
    // picks up the curvature of the projection.
    const float h = 1e-3f;
    for (int j = 0; j < n; ++j)
    {
        // Restored by assignment, since adding and then subtracting the step in floats need not
        // return the same value.
        const float keep = x->data.fl[j];
        x->data.fl[j] = keep + h;
        ASSERT_TRUE(model.Observe(zPlus, x));
        x->data.fl[j] = keep - h;
        ASSERT_TRUE(model.Observe(zMinus, x));
        x->data.fl[j] = keep;
        for (int i = 0; i < m; ++i)
        {
            const float numeric = (zPlus->data.fl[i] - zMinus->data.fl[i]) / (2.0f * h);
            const float analytic = CV_MAT_ELEM(*H, float, i, j);
            // Absolute plus relative tolerance: a derivative of 0 may be off by 0.002 and one of 3
            // by 0.032.
            EXPECT_NEAR(analytic, numeric, 2e-3f + 0.01f * std::fabs(numeric)) << "row " << i << " state " << j;
        }
    }
    for (CvMat* mat : {x, H, z, zPlus, zMinus})
        cvReleaseMat(&mat);
}

INSTANTIATE_TEST_SUITE_P(FaceModelNoVel, JacobianTest, ::testing::Values(3, 5));

TEST(FaceModelNoVel, IgnoredPointsHaveZeroJacobianRows)
{
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, 5));
    Fill(model);
    // Index 2 is the x entry of point 1. It alone switches off the whole point, rows 2 and 3.
    model.observationVariance->data.fl[2] = 100001.0f;
    CvMat* x = cvCreateMat(8, 1, CV_32FC1);
    cvZero(x);
    x->data.fl[1] = kPi;
    x->data.fl[5] = 0.5f;
    CvMat* H = cvCreateMat(8, 8, CV_32FC1);
    // The observation output is optional. H comes uninitialised from cvCreateMat, so the rows of
    // an ignored point have to be written as zeros, not skipped.
    ASSERT_TRUE(model.ObservationJacobianAndObserve(H, nullptr, x));
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ(CV_MAT_ELEM(*H, float, 2, j), 0.0f);
        EXPECT_EQ(CV_MAT_ELEM(*H, float, 3, j), 0.0f);
    }
    // Guards against a Jacobian that is zero throughout: the x of point 0 must still react to the
    // sideways translation.
    EXPECT_NE(CV_MAT_ELEM(*H, float, 0, 3), 0.0f);
    cvReleaseMat(&x);
    cvReleaseMat(&H);
}

// One update from a displaced state moves the state most of the way back
// to the one that produced the observation.
TEST(ExtendedInformationFilter, UpdateMovesTheStateTowardsTheObservation)
{
    FaceModelNoVel model;
    ASSERT_TRUE(model.Create(2, 2, 40, 4, 3.0f, 1.0f, kLimits, 5));
    Fill(model);
    // Tiny against the identity covariance given to Initialize, so the observation outweighs the
    // starting state.
    cvSet(model.observationVariance, cvScalarAll(1e-6));
    CvMat* truth = cvCreateMat(8, 1, CV_32FC1);
    const float values[8] = {0.05f, kPi + 0.1f, 0.0f, 0.01f, 0.0f, 0.5f, 0.3f, -0.2f};
    for (int i = 0; i < 8; ++i)
        truth->data.fl[i] = values[i];
    CvMat* z = cvCreateMat(8, 1, CV_32FC1);
    ASSERT_TRUE(model.Observe(z, truth));

    ExtendedInformationFilter filter;
    ASSERT_TRUE(filter.Create(&model));
    CvMat* x0 = cvCloneMat(truth);
    // One displacement in a pose state, the sideways translation, and one in a unit state, which
    // acts through tanh.
    x0->data.fl[3] += 0.01f;
    x0->data.fl[7] += 0.3f;
    CvMat* P0 = cvCreateMat(8, 8, CV_32FC1);
    cvSetIdentity(P0);
    EXPECT_FALSE(filter.Update(z)); // not initialised yet
    ASSERT_TRUE(filter.Initialize(x0, P0));
    ASSERT_TRUE(filter.Update(z));
    // The projection is not linear, so a second update, taken from the improved state, removes
    // much of what the first one leaves.
    ASSERT_TRUE(filter.Update(z));
    EXPECT_NEAR(filter.x->data.fl[3], values[3], 1e-3f);
    EXPECT_NEAR(filter.x->data.fl[7], values[7], 0.05f);
    // A wrong-sized observation is refused.
    CvMat* shortZ = cvCreateMat(6, 1, CV_32FC1);
    EXPECT_FALSE(filter.Update(shortZ));
    for (CvMat* m : {truth, z, x0, P0, shortZ})
        cvReleaseMat(&m);
}
} // namespace FaceModelNoVelTestsFile
