// Records built from constraint components: which at-rest values, offsets,
// axis masks and weight each evaluation mode takes, the look-at kind's
// differences, the parent's split axis field and per-source offsets kept
// with their sources, and sources whose transform is gone left out.
#include "Modules/Animation/Constraints/ConstraintComponentData.h"
#include "Modules/Animation/Constraints/Constraints.h"
#include "Modules/Animation/Constraints/Tests/ConstraintTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ConstraintComponentDataTestsFile
{
using ConstraintJob::ConstraintComponentData;
using ConstraintTestSupport::ConstraintScene;

class ConstraintComponentDataTest : public ::testing::Test
{
protected:
    // The test framework builds a fresh fixture for each test, so no transform or component
    // carries over from one test to the next.
    ConstraintScene scene;
};

// One row of the mode table: the first three fields are set on the components, the rest say what
// the record must then hold.
struct ModeCase
{
    int32_t mode;
    bool offsetsEnabled;
    float weight;
    // True when the record must carry the component's own at-rest value, false when it must carry
    // the neutral one; the next field says the same for the offset.
    bool atRest;
    bool offset;
    // Each component is given mask 0b001, so a 7 here means the record ignored the component's
    // mask.
    uint32_t axes;
    float recordWeight;
};

TEST_F(ConstraintComponentDataTest, EvaluationModeDecidesRestOffsetsAxesAndWeight)
{
    // Only mode 0 with offsets on takes everything from the component. Switching offsets off drops
    // the offset and opens all axes but keeps the rest value. Mode 2 also forces the weight from
    // 0.5 to 1, mode 3 keeps the offset without the rest value, and mode 1 and the unlisted mode 9
    // give the same record.
    const ModeCase cases[] = {
        {0, true, 0.5f, true, true, 0b001, 0.5f},
        {0, false, 0.5f, true, false, 7, 0.5f},
        {2, true, 0.5f, false, false, 7, 1.0f},
        {3, true, 0.5f, false, true, 7, 0.5f},
        {1, true, 0.5f, false, false, 7, 0.5f},
        {9, true, 0.5f, false, false, 7, 0.5f},
    };
    Transform& source = scene.Make("Source");
    Transform& driven = scene.Make("Driven");
    PositionConstraint& p = scene.Add<PositionConstraint>(driven);
    RotationConstraint& r = scene.Add<RotationConstraint>(driven);
    ScaleConstraint& s = scene.Add<ScaleConstraint>(driven);
    AimConstraint& a = scene.Add<AimConstraint>(driven);
    // The values differ from the neutral ones (0 for position and rotation, 1 for scale) and rest
    // differs from offset, so a mixed-up or dropped field shows in the comparison.
    p.m_TranslationAtRest = Vector3f(1, 2, 3);
    p.m_TranslationOffset = Vector3f(4, 5, 6);
    p.SetTranslationAxis(0b001);
    r.m_RotationAtRest = Vector3f(10, 20, 30);
    r.m_RotationOffset = Vector3f(40, 50, 60);
    r.SetRotationAxis(0b001);
    s.m_ScaleAtRest = Vector3f(2, 2, 2);
    s.m_ScaleOffset = Vector3f(3, 3, 3);
    s.SetScalingAxis(0b001);
    a.m_RotationAtRest = Vector3f(1, 1, 1);
    a.m_RotationOffset = Vector3f(2, 2, 2);
    a.SetRotationAxis(0b001);
    for (IConstraint* c : {static_cast<IConstraint*>(&p), static_cast<IConstraint*>(&r), static_cast<IConstraint*>(&s),
                           static_cast<IConstraint*>(&a)})
        c->AddSource(ConstraintSource{&source, 1.0f});
    // The same four components serve every row, so each row must set mode, switch and weight
    // again; rest values, offsets and masks stay as set above.
    for (const ModeCase& mc : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << mc.mode << " offsets " << mc.offsetsEnabled);
        for (IConstraint* c : {static_cast<IConstraint*>(&p), static_cast<IConstraint*>(&r), static_cast<IConstraint*>(&s),
                               static_cast<IConstraint*>(&a)})
        {
            c->SetEvaluationMode(mc.mode);
            c->SetOffsetsEnabled(mc.offsetsEnabled);
            c->SetWeight(mc.weight);
        }
        // Records copy the settings when they are built, so they have to be made after the setters
        // of this row.
        const ConstraintComponentData rp(p), rr(r), rs(s), ra(a);
        EXPECT_EQ(kConstraintKindPosition, rp.kind);
        EXPECT_EQ(mc.atRest ? Vector3f(1, 2, 3) : Vector3f(0, 0, 0), rp.translationAtRest);
        EXPECT_EQ(mc.offset ? Vector3f(4, 5, 6) : Vector3f(0, 0, 0), rp.translationOffset);
        EXPECT_EQ(mc.axes, rp.translationAxes);
        // A position record leaves the rotation mask empty even in the rows that open all
        // translation axes.
        EXPECT_EQ(0u, rp.rotationAxes);
        EXPECT_FLOAT_EQ(mc.recordWeight, rp.weight);

        EXPECT_EQ(kConstraintKindRotation, rr.kind);
        EXPECT_EQ(mc.atRest ? Vector3f(10, 20, 30) : Vector3f(0, 0, 0), rr.rotationAtRest);
        EXPECT_EQ(mc.offset ? Vector3f(40, 50, 60) : Vector3f(0, 0, 0), rr.rotationOffset);
        EXPECT_EQ(mc.axes, rr.rotationAxes);
        EXPECT_FLOAT_EQ(mc.recordWeight, rr.weight);

        EXPECT_EQ(kConstraintKindScale, rs.kind);
        // Neutral for scale is 1, because scale values multiply; a neutral 0 would collapse the
        // object.
        EXPECT_EQ(mc.atRest ? Vector3f(2, 2, 2) : Vector3f(1, 1, 1), rs.scaleAtRest);
        EXPECT_EQ(mc.offset ? Vector3f(3, 3, 3) : Vector3f(1, 1, 1), rs.scaleOffset);
        EXPECT_EQ(mc.axes, rs.scaleAxes);
        EXPECT_FLOAT_EQ(mc.recordWeight, rs.weight);

        EXPECT_EQ(kConstraintKindAim, ra.kind);
        EXPECT_EQ(mc.atRest ? Vector3f(1, 1, 1) : Vector3f(0, 0, 0), ra.rotationAtRest);
        EXPECT_EQ(mc.offset ? Vector3f(2, 2, 2) : Vector3f(0, 0, 0), ra.rotationOffset);
        EXPECT_EQ(mc.axes, ra.rotationAxes);
        EXPECT_FLOAT_EQ(mc.recordWeight, ra.weight);
    }
}

TEST_F(ConstraintComponentDataTest, WeightIsClampedExceptForLookAt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        // The weight set on both components, then what the position record must hold. The look-at
        // record must hold the first value unchanged.
        float weight;
        float clamped;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {nan, 0.0f}, {0.3f, 0.3f}};
    Transform& source = scene.Make("Source");
    Transform& driven = scene.Make("Driven");
    PositionConstraint& p = scene.Add<PositionConstraint>(driven);
    LookAtConstraint& l = scene.Add<LookAtConstraint>(driven);
    p.AddSource(ConstraintSource{&source, 1.0f});
    l.AddSource(ConstraintSource{&source, 1.0f});
    for (const auto& wc : cases)
    {
        p.SetWeight(wc.weight);
        l.SetWeight(wc.weight);
        EXPECT_FLOAT_EQ(wc.clamped, ConstraintComponentData(p).weight) << wc.weight;
        const float lookAt = ConstraintComponentData(l).weight;
        // NaN never compares equal, even to itself, so the pass-through of NaN needs its own
        // check.
        if (std::isnan(wc.weight))
            EXPECT_TRUE(std::isnan(lookAt));
        else
            EXPECT_FLOAT_EQ(wc.weight, lookAt);
    }
    // Mode 2 forces no weight on the look-at kind either.
    l.SetWeight(0.25f);
    l.SetEvaluationMode(2);
    EXPECT_FLOAT_EQ(0.25f, ConstraintComponentData(l).weight);
}

TEST_F(ConstraintComponentDataTest, LookAtIsAnAimRecordAlongZWithAllAxes)
{
    Transform& source = scene.Make("Source");
    Transform& up = scene.Make("Up", Vector3f(0, 3, 0));
    Transform& driven = scene.Make("Driven");
    LookAtConstraint& l = scene.Add<LookAtConstraint>(driven);
    l.AddSource(ConstraintSource{&source, 1.0f});
    l.m_RotationAtRest = Vector3f(5, 6, 7);
    l.m_UpVector = Vector3f(1, 0, 0);
    l.m_WorldUpObject = &up;
    l.m_UseUpObject = true;
    // Not const, because the same variable takes the second record after the switches change
    // below.
    ConstraintComponentData r(l);
    EXPECT_EQ(kConstraintKindAim, r.kind);
    EXPECT_EQ(Vector3f(0, 0, 1), r.aimVector);
    EXPECT_EQ(Vector3f(1, 0, 0), r.upVector);
    // The look-at kind has only a yes/no switch for its up object; true becomes world-up type 1,
    // towards the object, and false becomes 0, scene up.
    EXPECT_EQ(1u, r.worldUpType);
    EXPECT_EQ(7u, r.rotationAxes);
    EXPECT_EQ(Vector3f(5, 6, 7), r.rotationAtRest);
    EXPECT_EQ(up.GetTransformAccess().hierarchy, r.worldUpObject.hierarchy);
    // Without the offsets switch the at-rest rotation is neutral.
    l.SetOffsetsEnabled(false);
    l.m_UseUpObject = false;
    r = ConstraintComponentData(l);
    EXPECT_EQ(Vector3f(0, 0, 0), r.rotationAtRest);
    EXPECT_EQ(0u, r.worldUpType);
}

TEST_F(ConstraintComponentDataTest, ParentSplitsItsAxisFieldAndKeepsOffsetsWithTheirSources)
{
    Transform& one = scene.Make("One");
    Transform& two = scene.Make("Two");
    Transform& three = scene.Make("Three");
    Transform& driven = scene.Make("Driven");
    ParentConstraint& c = scene.Add<ParentConstraint>(driven);
    // The low three bits, 011, are translation x and y; the high three, 101, are rotation x and z.
    // The two halves differ, so swapping them would be noticed.
    c.SetAxesField(0b101011);
    c.AddSource(ConstraintSource{&one, 0.1f});
    c.AddSource(ConstraintSource{&two, 0.2f});
    c.AddSource(ConstraintSource{&three, 0.3f});
    // The setters index straight into the offset arrays, so all sources have to be added first.
    // Each index gets its own values to make a shifted offset visible.
    for (int i = 0; i < 3; ++i)
    {
        c.SetTranslationOffset(i, Vector3f(float(i + 1), 0, 0));
        c.SetRotationOffset(i, Vector3f(0, float(10 * (i + 1)), 0));
    }
    // Per-source offsets stay whatever the mode.
    c.SetEvaluationMode(2);
    c.SetOffsetsEnabled(false);
    // Removing the middle source is the telling case: the component still lists three, but the
    // record closes the gap, so its entry 1 must hold the third source's weight 0.3, translation
    // (3,0,0) and rotation (0,30,0).
    scene.Destroy(two);

    const ConstraintComponentData r(c);
    EXPECT_EQ(kConstraintKindParent, r.kind);
    ASSERT_EQ(2u, r.sourceTransforms.size());
    ASSERT_EQ(2u, r.sourceWeights.size());
    ASSERT_EQ(2u, r.sourceTranslationOffsets.size());
    ASSERT_EQ(2u, r.sourceRotationOffsets.size());
    EXPECT_FLOAT_EQ(0.1f, r.sourceWeights[0]);
    EXPECT_FLOAT_EQ(0.3f, r.sourceWeights[1]);
    EXPECT_EQ(Vector3f(1, 0, 0), r.sourceTranslationOffsets[0]);
    EXPECT_EQ(Vector3f(3, 0, 0), r.sourceTranslationOffsets[1]);
    EXPECT_EQ(Vector3f(0, 30, 0), r.sourceRotationOffsets[1]);
    EXPECT_EQ(three.GetTransformAccess().hierarchy, r.sourceTransforms[1].hierarchy);
    // A parent record leaves the rest scale at zero, unlike a scale record, whose neutral value is
    // 1.
    EXPECT_EQ(Vector3f(0, 0, 0), r.scaleAtRest);

    // The masks are read in mode 0 with offsets on, the one combination in which the other kinds'
    // records keep the component's own mask.
    c.SetEvaluationMode(0);
    c.SetOffsetsEnabled(true);
    const ConstraintComponentData normal(c);
    EXPECT_EQ(0b011u, normal.translationAxes);
    EXPECT_EQ(0b101u, normal.rotationAxes);
}

TEST_F(ConstraintComponentDataTest, SourcesWhoseTransformIsGoneAreLeftOut)
{
    Transform& gone = scene.Make("Gone");
    Transform& driven = scene.Make("Driven");
    RotationConstraint& c = scene.Add<RotationConstraint>(driven);
    c.AddSource(ConstraintSource{&gone, 1.0f});
    // A source that never had a transform must be dropped just like one whose transform is
    // destroyed after it was added.
    c.AddSource(ConstraintSource{nullptr, 1.0f});
    scene.Destroy(gone);
    const ConstraintComponentData r(c);
    EXPECT_TRUE(r.sourceTransforms.empty());
    EXPECT_TRUE(r.sourceWeights.empty());
    EXPECT_TRUE(r.sourceTranslationOffsets.empty());
    // Losing all sources does not affect the driven transform, which the job still needs to write
    // its result.
    EXPECT_EQ(driven.GetTransformAccess(), r.constrainedTransform);
    // The job then writes the at-rest rotation.
    EXPECT_EQ(2u, ConstraintTestSupport::Compute(r).flags);
}
}
