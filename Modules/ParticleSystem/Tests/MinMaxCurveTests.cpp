/*
 * Checks which curves and gradients a value allocates for each mode, what they hold after a reset,
 * and the state of the two default instances. Curve results are read back through ExpectKeys,
 * which expects two keys at times 0 and 1. Apart from the last test, which only reads the shared
 * defaults, the tests build their own values, so no state passes between them.
 */
#include "Modules/ParticleSystem/MinMaxCurve.h"

#include <gtest/gtest.h>

namespace MinMaxCurveTestsFile
{
    void ExpectKeys(const AnimationCurve& curve, float first, float second)
    {
        // The key count is asserted first, so a curve with fewer keys ends the helper before
        // GetKey(1) is reached. The assert returns from this helper only; the calling test goes
        // on.
        ASSERT_EQ(2, curve.GetKeyCount());
        EXPECT_EQ(0.0f, curve.GetKey(0).time);
        EXPECT_EQ(1.0f, curve.GetKey(1).time);
        EXPECT_EQ(first, curve.GetKey(0).value);
        EXPECT_EQ(second, curve.GetKey(1).value);
    }

    TEST(MinMaxCurve, ResetTable)
    {
        struct Case
        {
            ParticleSystemCurveMode mode;
            float value;
            bool optimized;
            bool hasMin;
            bool hasMax;
        };
        // Fresh values: constants make no curve; curve modes make the unit ramp.
        const Case cases[] = {
            {kMinMaxCurveConstant, 5.0f, false, false, false},
            {kMinMaxCurveTwoConstants, 2.0f, false, false, false},
            {kMinMaxCurveCurve, 2.0f, true, false, true},
            {kMinMaxCurveTwoCurves, 3.0f, true, true, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.mode);
            // A new value per row keeps hasMin and hasMax a matter of that row's mode alone, as
            // Reset keeps the curves it finds.
            MinMaxCurve value;
            value.Reset(c.mode, c.value);
            EXPECT_EQ(c.mode, value.GetMode());
            EXPECT_EQ(c.value, value.GetScalar());
            EXPECT_EQ(c.value, value.GetMinScalar());
            // True only when BuildCurves accepted every curve the mode uses, so the curve rows
            // also show that the unit ramp qualifies at scalars 2 and 3.
            EXPECT_EQ(c.optimized, value.AreOptimizedCurvesValid());
            EXPECT_EQ(c.hasMin, value.GetMinCurveIfExists() != nullptr);
            EXPECT_EQ(c.hasMax, value.GetMaxCurveIfExists() != nullptr);
            if (c.hasMax)
            {
                const AnimationCurve& ramp = value.GetMaxCurveIfExists()->curve;
                ExpectKeys(ramp, 0.0f, 1.0f);
                EXPECT_EQ(1.0f, ramp.GetKey(0).outSlope);
                EXPECT_EQ(1.0f, ramp.GetKey(1).inSlope);
            }
            if (c.hasMin)
                ExpectKeys(value.GetMinCurveIfExists()->curve, 0.0f, 1.0f);
        }
    }

    TEST(MinMaxCurve, ResettingToAConstantLeavesExistingCurvesConstant)
    {
        MinMaxCurve value;
        value.Reset(kMinMaxCurveTwoCurves, 1.0f);
        value.Reset(kMinMaxCurveConstant, 5.0f);
        EXPECT_FALSE(value.AreOptimizedCurvesValid());
        // 5 is beyond the threshold, so both ramps become constant 1; the 5 itself stays in the
        // scalars.
        ExpectKeys(value.GetMaxCurveIfExists()->curve, 1.0f, 1.0f);
        ExpectKeys(value.GetMinCurveIfExists()->curve, 1.0f, 1.0f);
        // A value within 0.000001 of zero counts as zero.
        value.Reset(kMinMaxCurveTwoConstants, 0.0000005f);
        ExpectKeys(value.GetMaxCurveIfExists()->curve, 0.0f, 0.0f);
        ExpectKeys(value.GetMinCurveIfExists()->curve, 0.0f, 0.0f);
        // The sign does not matter: the magnitude 0.00001 is ten times the threshold, so the curve
        // is constant 1.
        value.Reset(kMinMaxCurveConstant, -0.00001f);
        ExpectKeys(value.GetMaxCurveIfExists()->curve, 1.0f, 1.0f);
    }

    TEST(MinMaxCurve, WritableCurvesAreCreatedOnFirstUseFromTheirScalars)
    {
        MinMaxCurve value;
        value.Reset(kMinMaxCurveTwoConstants, 0.0f);
        // The scalar is 0, so the new min curve starts at constant 0; asking for it does not
        // create the max curve.
        ExpectKeys(value.GetWritableMinCurve().curve, 0.0f, 0.0f);
        EXPECT_EQ(nullptr, value.GetMaxCurveIfExists());
        value.Reset(kMinMaxCurveTwoConstants, 4.0f);
        ExpectKeys(value.GetWritableCurve().curve, 1.0f, 1.0f);
        EXPECT_EQ(&value.GetWritableCurve(), value.GetMaxCurveIfExists());
        // Two-constants mode has no curves to optimise, so this is false even though both records
        // exist by now.
        EXPECT_FALSE(value.BuildCurves());
    }

    TEST(MinMaxGradient, StatesCreateOnlyTheGradientsTheyUse)
    {
        struct Case
        {
            ParticleSystemGradientMode mode;
            bool min;
            bool max;
        };
        const Case cases[] = {
            {kMinMaxGradientColor, false, false},   {kMinMaxGradientGradient, false, true},
            {kMinMaxGradientTwoColors, false, false}, {kMinMaxGradientTwoGradients, true, true},
            {kMinMaxGradientRandomColor, false, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.mode);
            MinMaxGradient value;
            value.SetState(c.mode);
            EXPECT_EQ(c.mode, value.GetMode());
            EXPECT_EQ(c.min, value.GetMinGradientIfExists() != nullptr);
            EXPECT_EQ(c.max, value.GetMaxGradientIfExists() != nullptr);
        }
    }

    TEST(MinMaxGradient, ResetWhitensTheColoursAndDefaultsExistingGradients)
    {
        MinMaxGradient value;
        value.SetState(kMinMaxGradientTwoGradients);
        value.GetWritableMaxGradient().GetKey(0) = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
        // Key 0 and the key count are written so that the comparison with Gradient() below has
        // edits to see undone.
        value.GetWritableMaxGradient().SetNumColorKeys(3);
        value.SetMinColor(ColorRGBAf(0, 0, 0, 0));
        value.Reset(kMinMaxGradientColor);
        EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), value.GetMinColor());
        EXPECT_EQ(ColorRGBAf(1, 1, 1, 1), value.GetMaxColor());
        // Colour mode uses no gradient, yet both survive the reset with default contents; the
        // assert guards the dereference that follows.
        ASSERT_NE(nullptr, value.GetMaxGradientIfExists());
        EXPECT_TRUE(Gradient() == *value.GetMaxGradientIfExists());
        EXPECT_TRUE(Gradient() == *value.GetMinGradientIfExists());
        EXPECT_EQ(kMinMaxGradientColor, value.GetMode());
    }

    TEST(MinMaxDefaults, TheDefaultInstancesExistBeforeAnyCodeRuns)
    {
        EXPECT_EQ(kMemParticles.identifier, MinMaxCurve::kDefault.GetMemLabel().identifier);
        EXPECT_EQ(kMinMaxCurveConstant, MinMaxCurve::kDefault.GetMode());
        EXPECT_EQ(nullptr, MinMaxCurve::kDefault.GetMaxCurveIfExists());
        EXPECT_EQ(kMinMaxGradientColor, MinMaxGradient::kDefault.GetMode());
        EXPECT_EQ(nullptr, MinMaxGradient::kDefault.GetMaxGradientIfExists());
    }
}
