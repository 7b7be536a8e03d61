// The constraint job's per-kind maths, checked against values worked out by
// hand: weights (a single weight is not normalised, several are), offsets,
// the blend from rest, locked axes, the zero-weight results, the scale's
// signed geometric mean with its offset power, aim and its world-up rules,
// and the conversion into the parent's space.
#include "Modules/Animation/Constraints/ConstraintComponentData.h"
#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Modules/Animation/Constraints/Constraints.h"
#include "Modules/Animation/Constraints/Tests/ConstraintTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ConstraintJobTestsFile
{
using ConstraintJob::ConstraintComponentData;
using ConstraintTestSupport::AngleBetween;
using ConstraintTestSupport::Compute;
using ConstraintTestSupport::ConstraintScene;
using ConstraintTestSupport::EulerDegrees;

// Compares each component on its own and carries on after a mismatch, so one failure shows all
// wrong components. A tolerance of 0 demands equal values.
void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

class ConstraintJobTest : public ::testing::Test
{
protected:
    ConstraintScene scene;
};

struct PositionCase
{
    const char* name;
    // One or two weights; a single weight uses only the first source.
    std::vector<float> weights;  // sources at (4,0,0), (0,8,0)
    Vector3f offset;
    float weight;
    uint32_t axes;
    Vector3f expected;  // driven transform at rest (1,2,3), current local (9,9,9)
};

// The driven transform's current position, its rest position and the sources all differ, so the
// result shows which of them an axis was taken from.
TEST_F(ConstraintJobTest, PositionWeighsItsSourcesAndBlendsFromRest)
{
    // Worked by hand: a lone 0.5 gives 4 * 0.5 = 2 on x. Weights 1 and 3 become 1/4 and 3/4,
    // giving (1,6,0). Half weight lies midway between rest (1,2,3) and (4,0,0). Mask 0b101 frees x
    // and z, so y keeps the current 9, not the rest value 2.
    const PositionCase cases[] = {
        {"single weight is used as it is", {0.5f}, Vector3f(0, 0, 0), 1.0f, 7, Vector3f(2, 0, 0)},
        {"two weights are divided by their sum", {1.0f, 3.0f}, Vector3f(0, 0, 0), 1.0f, 7, Vector3f(1, 6, 0)},
        {"offset is added", {1.0f}, Vector3f(1, 1, 1), 1.0f, 7, Vector3f(5, 1, 1)},
        {"half weight blends from rest", {1.0f}, Vector3f(0, 0, 0), 0.5f, 7, Vector3f(2.5f, 1, 1.5f)},
        {"unlocked axes keep the current value", {1.0f}, Vector3f(0, 0, 0), 1.0f, 0b101, Vector3f(4, 9, 0)},
    };
    Transform& a = scene.Make("A", Vector3f(4, 0, 0));
    Transform& b = scene.Make("B", Vector3f(0, 8, 0));
    Transform& driven = scene.Make("Driven", Vector3f(9, 9, 9));
    PositionConstraint& c = scene.Add<PositionConstraint>(driven);
    c.m_TranslationAtRest = Vector3f(1, 2, 3);
    for (const PositionCase& pc : cases)
    {
        // The component is reused, so without this the sources of the previous row would still
        // count in the weighted sum.
        c.ClearSources();
        Transform* sources[] = {&a, &b};
        for (size_t i = 0; i < pc.weights.size(); ++i)
            c.AddSource(ConstraintSource{sources[i], pc.weights[i]});
        c.m_TranslationOffset = pc.offset;
        c.SetWeight(pc.weight);
        c.SetTranslationAxis(pc.axes);
        const auto out = Compute(ConstraintComponentData(c));
        // Flag bit 1 stands for translation, 2 for rotation and 4 for scale; a position constraint
        // must set the first alone.
        EXPECT_EQ(1u, out.flags) << pc.name;
        ExpectNear(pc.expected, out.result.t, 1e-5f, pc.name);
    }
}

// With no weight at all each kind writes its at-rest values, with its own
// flags, and skips the blend.
TEST_F(ConstraintJobTest, ZeroTotalWeightWritesTheAtRestValuesOfEachKind)
{
    Transform& source = scene.Make("Source", Vector3f(4, 5, 6), EulerDegrees(10, 20, 30));
    Transform& driven = scene.Make("Driven");
    // The source is present and resolves, so the sum of weights is zero although the list is not
    // empty.
    const ConstraintSource zero{&source, 0.0f};

    PositionConstraint& p = scene.Add<PositionConstraint>(driven);
    p.m_TranslationAtRest = Vector3f(1, 2, 3);
    // A weight below 1 shows that the blend is skipped: blending a quarter of the way from rest to
    // a zero sum would give (0.75, 1.5, 2.25).
    p.SetWeight(0.25f);
    p.AddSource(zero);
    auto out = Compute(ConstraintComponentData(p));
    EXPECT_EQ(1u, out.flags);
    // Tolerance 0, since the rest position must come through without any arithmetic on it.
    ExpectNear(Vector3f(1, 2, 3), out.result.t, 0.0f, "position at rest");

    RotationConstraint& r = scene.Add<RotationConstraint>(driven);
    r.m_RotationAtRest = Vector3f(0, 90, 0);
    r.AddSource(zero);
    out = Compute(ConstraintComponentData(r));
    EXPECT_EQ(2u, out.flags);
    EXPECT_LT(AngleBetween(EulerDegrees(0, 90, 0), out.result.q), 0.01f);

    ScaleConstraint& s = scene.Add<ScaleConstraint>(driven);
    s.m_ScaleAtRest = Vector3f(2, 3, 4);
    s.AddSource(zero);
    out = Compute(ConstraintComponentData(s));
    EXPECT_EQ(4u, out.flags);
    ExpectNear(Vector3f(2, 3, 4), out.result.s, 0.0f, "scale at rest");

    ParentConstraint& pa = scene.Add<ParentConstraint>(driven);
    pa.m_TranslationAtRest = Vector3f(7, 8, 9);
    pa.m_RotationAtRest = Vector3f(90, 0, 0);
    pa.AddSource(zero);
    out = Compute(ConstraintComponentData(pa));
    // 1 for translation plus 2 for rotation: a parent constraint writes both.
    EXPECT_EQ(3u, out.flags);
    ExpectNear(Vector3f(7, 8, 9), out.result.t, 0.0f, "parent translation at rest");
    EXPECT_LT(AngleBetween(EulerDegrees(90, 0, 0), out.result.q), 0.01f);

    // A record of an unknown kind gets nothing.
    ConstraintComponentData unknown(p);
    // The record is otherwise the valid position record, so the empty flags come from the kind
    // alone.
    unknown.kind = ConstraintKind(5);
    EXPECT_EQ(0u, Compute(unknown).flags);
}

TEST_F(ConstraintJobTest, RotationBlendSkipsTinyWeightsAndRunsAsASequenceOfNlerps)
{
    const Quaternionf r0 = EulerDegrees(0, 0, 0);
    const Quaternionf r1 = EulerDegrees(0, 90, 0);
    const Quaternionf r2 = EulerDegrees(90, 0, 0);
    Transform& s0 = scene.Make("S0", Vector3f(0, 0, 0), r0);
    Transform& s1 = scene.Make("S1", Vector3f(0, 0, 0), r1);
    Transform& s2 = scene.Make("S2", Vector3f(0, 0, 0), r2);
    Transform& driven = scene.Make("Driven");
    RotationConstraint& c = scene.Add<RotationConstraint>(driven);

    // A weight below 1e-6 after normalisation is ignored: the blend of only
    // ignored sources is the identity.
    c.AddSource(ConstraintSource{&s1, 1e-7f});
    // The weights add up to about 1, so the first source's share stays near 1e-7, under the limit,
    // and r2 alone decides the result.
    c.AddSource(ConstraintSource{&s2, 1.0f});
    auto out = Compute(ConstraintComponentData(c));
    EXPECT_LT(AngleBetween(r2, out.result.q), 0.05f);
    c.ClearSources();
    // A lone weight is not divided by its sum. If it were, it would become 1 and the result would
    // be r1 instead of the identity.
    c.AddSource(ConstraintSource{&s1, 5e-7f});
    out = Compute(ConstraintComponentData(c));
    EXPECT_EQ(2u, out.flags);
    EXPECT_LT(AngleBetween(Quaternionf::identity(), out.result.q), 0.05f);

    // Three equal weights: nlerp(nlerp(r0, r1, 1/3), r2, 1/3).
    c.ClearSources();
    for (Transform* t : {&s0, &s1, &s2})
        c.AddSource(ConstraintSource{t, 1.0f});
    out = Compute(ConstraintComponentData(c));
    // A quaternion and its negative are the same rotation, so the second is flipped when the dot
    // product is negative, to blend along the shorter arc. The linear mix is shorter than unit
    // length and has to be normalised again.
    auto nlerp = [](Quaternionf a, Quaternionf b, float t) {
        if (Dot(a, b) < 0)
            b = Quaternionf(-b.x, -b.y, -b.z, -b.w);
        return Normalize(Quaternionf(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t));
    };
    // Each step uses the source's own share, so the order counts: before normalisation r0 keeps
    // 2/3 * 2/3 = 4/9, r1 has 2/9 and r2 has 3/9. Reordering the sources would change the result.
    const Quaternionf expected = nlerp(nlerp(r0, r1, 1.0f / 3.0f), r2, 1.0f / 3.0f);
    EXPECT_LT(AngleBetween(expected, out.result.q), 0.05f);
    // Not the equal average, which lies elsewhere.
    const Quaternionf average = Normalize(Quaternionf((r0.x + r1.x + r2.x) / 3, (r0.y + r1.y + r2.y) / 3, (r0.z + r1.z + r2.z) / 3,
                                                      (r0.w + r1.w + r2.w) / 3));
    // A lower bound: without it a job that averaged equally might pass unnoticed if both results
    // happened to lie close together.
    EXPECT_GT(AngleBetween(average, out.result.q), 1.0f);
}

TEST_F(ConstraintJobTest, RotationOffsetAndLockedAxesWorkOnEulerAngles)
{
    Transform& source = scene.Make("Source", Vector3f(0, 0, 0), EulerDegrees(30, 40, 50));
    Transform& driven = scene.Make("Driven", Vector3f(0, 0, 0), EulerDegrees(5, 6, 7));
    RotationConstraint& c = scene.Add<RotationConstraint>(driven);
    c.AddSource(ConstraintSource{&source, 1.0f});
    // Only y: the x and z angles stay the driven transform's own.
    c.SetRotationAxis(0b010);
    // The expected angles take 40 from the source and 5 and 7 from the driven transform.
    auto out = Compute(ConstraintComponentData(c));
    EXPECT_LT(AngleBetween(EulerDegrees(5, 40, 7), out.result.q), 0.05f);
    // The offset applies after the computed rotation.
    c.SetRotationAxis(7);
    c.m_RotationOffset = Vector3f(0, 0, 90);
    out = Compute(ConstraintComponentData(c));
    // The offset is the right-hand factor, so it turns about the source's own axes; the reversed
    // product would be a different rotation.
    EXPECT_LT(AngleBetween(EulerDegrees(30, 40, 50) * EulerDegrees(0, 0, 90), out.result.q), 0.05f);
}

// Scales and weights are matched by index, one source each; the tolerance leaves room for the fast
// logarithm and exponent.
struct ScaleCase
{
    const char* name;
    std::vector<Vector3f> scales;
    std::vector<float> weights;
    Vector3f offset;
    Vector3f expected;
    float tolerance;
};

TEST_F(ConstraintJobTest, ScaleIsASignedWeightedGeometricMeanWithTheOffsetRaisedToNOverS)
{
    // Here n is the number of sources and S the sum of weights. The mean of 4 and 16 is
    // 2^((2+4)/2) = 8. With weights of 0.5, S is 1 and n / S is 2, so an offset of 2 counts as 4
    // and gives 8 * 4 = 32. In the last row the logarithm cannot take -2 or 0 directly, so sign
    // and zero need handling of their own.
    const ScaleCase cases[] = {
        {"equal weights", {Vector3f(4, 4, 4), Vector3f(16, 16, 16)}, {1, 1}, Vector3f(1, 1, 1), Vector3f(8, 8, 8), 0.05f},
        {"offset to the power n / S", {Vector3f(4, 4, 4), Vector3f(16, 16, 16)}, {0.5f, 0.5f}, Vector3f(2, 2, 2), Vector3f(32, 32, 32), 0.2f},
        {"a negative component keeps its sign, a zero stays zero", {Vector3f(-2, 0, 3)}, {1}, Vector3f(1, 1, 1), Vector3f(-2, 0, 3), 0.05f},
    };
    Transform& driven = scene.Make("Driven");
    ScaleConstraint& c = scene.Add<ScaleConstraint>(driven);
    for (const ScaleCase& sc : cases)
    {
        c.ClearSources();
        for (size_t i = 0; i < sc.scales.size(); ++i)
        {
            // Sources from earlier rows remain in the scene but no longer in the constraint's
            // list, so they do not affect this row.
            Transform& source = scene.Make("Source", Vector3f(0, 0, 0), Quaternionf::identity(), sc.scales[i]);
            c.AddSource(ConstraintSource{&source, sc.weights[i]});
        }
        c.m_ScaleOffset = sc.offset;
        const auto out = Compute(ConstraintComponentData(c));
        EXPECT_EQ(4u, out.flags) << sc.name;
        ExpectNear(sc.expected, out.result.s, sc.tolerance, sc.name);
    }
}

TEST_F(ConstraintJobTest, FastLogAndExponentAreExactAtPowersOfTwo)
{
    EXPECT_FLOAT_EQ(3.0f, ConstraintJob::ConstraintLog2(8.0f));
    EXPECT_FLOAT_EQ(-2.0f, ConstraintJob::ConstraintLog2(0.25f));
    EXPECT_FLOAT_EQ(8.0f, ConstraintJob::ConstraintExp2(3.0f));
    EXPECT_FLOAT_EQ(0.125f, ConstraintJob::ConstraintExp2(-3.0f));
    // Between powers of two the functions only approximate: log2(3) and 2^1.5 are checked within
    // 0.01 and 0.02.
    EXPECT_NEAR(1.58496f, ConstraintJob::ConstraintLog2(3.0f), 0.01f);
    EXPECT_NEAR(2.82843f, ConstraintJob::ConstraintExp2(1.5f), 0.02f);
}

TEST_F(ConstraintJobTest, AimTurnsTheAimAxisOntoTheTargetAndDegenerateCasesGiveTheIdentity)
{
    Transform& target = scene.Make("Target", Vector3f(5, 0, 0));
    Transform& driven = scene.Make("Driven");
    AimConstraint& c = scene.Add<AimConstraint>(driven);
    c.AddSource(ConstraintSource{&target, 1.0f});
    auto out = Compute(ConstraintComponentData(c));
    EXPECT_EQ(2u, out.flags);
    // +z onto +x, up kept towards +y: a quarter turn about y.
    EXPECT_LT(AngleBetween(EulerDegrees(0, 90, 0), out.result.q), 0.05f);
    ExpectNear(Vector3f(1, 0, 0), RotateVectorByQuat(out.result.q, Vector3f(0, 0, 1)), 1e-4f, "aim axis");
    ExpectNear(Vector3f(0, 1, 0), RotateVectorByQuat(out.result.q, Vector3f(0, 1, 0)), 1e-4f, "up axis");

    // The target at the driven transform's own position, or no aim axis.
    target.SetLocalPosition(Vector3f(0, 0, 0));
    out = Compute(ConstraintComponentData(c));
    EXPECT_LT(AngleBetween(Quaternionf::identity(), out.result.q), 0.01f);
    // The target goes back to a usable place first, so the zero aim axis is the only degenerate
    // input left.
    target.SetLocalPosition(Vector3f(5, 0, 0));
    c.m_AimVector = Vector3f(0, 0, 0);
    out = Compute(ConstraintComponentData(c));
    EXPECT_LT(AngleBetween(Quaternionf::identity(), out.result.q), 0.01f);

    // World up parallel to the aim direction: no roll alignment, so the
    // result is the bare arc rotation from the aim axis.
    c.m_AimVector = Vector3f(0, 0, 1);
    // The target now lies along +y, the same direction as the default scene up, so nothing is left
    // of the up vector across the aim direction.
    target.SetLocalPosition(Vector3f(0, 5, 0));
    out = Compute(ConstraintComponentData(c));
    EXPECT_LT(AngleBetween(quatArcRotateSafe(Vector3f(0, 0, 1), Vector3f(0, 1, 0)), out.result.q), 0.01f);
}

TEST_F(ConstraintJobTest, AimWorldUpTowardsAMissingObjectPointsAtTheOrigin)
{
    Transform& target = scene.Make("Target", Vector3f(0, 0, 10));
    Transform& driven = scene.Make("Driven", Vector3f(0, 5, 0));
    AimConstraint& c = scene.Add<AimConstraint>(driven);
    c.AddSource(ConstraintSource{&target, 1.0f});
    // Type 1 needs an up object, and none is assigned here.
    c.m_WorldUpType = 1;
    const auto out = Compute(ConstraintComponentData(c));
    // Up is from (0,5,0) to the origin, (0,-1,0): the turned up axis lies
    // along its part across the aim direction.
    const Vector3f up = RotateVectorByQuat(out.result.q, Vector3f(0, 1, 0));
    const Vector3f aim = RotateVectorByQuat(out.result.q, Vector3f(0, 0, 1));
    // From (0,5,0) to the target at (0,0,10) the direction is (0,-5,10).
    ExpectNear(Normalize(Vector3f(0, -5, 10)), aim, 1e-4f, "aim");
    const Vector3f w(0, -1, 0);
    // The up axis stays at right angles to the aim, so it cannot reach w itself. Taking from w its
    // part along the aim leaves (0,-0.8,-0.4), and the up axis must point that way.
    EXPECT_NEAR(1.0f, Dot(up, Normalize(w - aim * Dot(w, aim))), 1e-3f);
    EXPECT_LT(up.y, 0.0f) << "the up axis turns towards the origin";
}

TEST_F(ConstraintJobTest, ResultsAreInTheParentSpaceExceptAtTheRoot)
{
    Transform& source = scene.Make("Source", Vector3f(4, 0, 0));
    Transform& root = scene.Make("Root", Vector3f(10, 0, 0), EulerDegrees(0, 90, 0), Vector3f(2, 2, 2));
    Transform& child = scene.Make("Child", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1), &root);
    PositionConstraint& atRoot = scene.Add<PositionConstraint>(root);
    atRoot.AddSource(ConstraintSource{&source, 1.0f});
    // A root has no parent space to convert into, so the world position is the result; the root's
    // own position, turn and scale of 2 play no part.
    ExpectNear(Vector3f(4, 0, 0), Compute(ConstraintComponentData(atRoot)).result.t, 1e-5f, "root");

    PositionConstraint& below = scene.Add<PositionConstraint>(child);
    below.AddSource(ConstraintSource{&source, 1.0f});
    // World (4,0,0) seen from the parent at (10,0,0), turned a quarter about
    // y and scaled 2: (-6,0,0), turned back (0,0,-6), halved.
    Vector3f expected(4, 0, 0);
    // The job is compared with the engine's own conversion, and that conversion with the
    // hand-worked value, so a shared mistake would still show.
    InverseTransformPosition(root.GetTransformAccess(), expected);
    ExpectNear(expected, Compute(ConstraintComponentData(below)).result.t, 1e-5f, "child");
    ExpectNear(Vector3f(0, 0, -3), expected, 1e-4f, "hand-worked parent space");

    ScaleConstraint& scale = scene.Add<ScaleConstraint>(child);
    scale.AddSource(ConstraintSource{&source, 1.0f});
    // Set after the source was added: the constraint holds a reference, so the new scale is read
    // when the record is built and computed.
    source.SetLocalScale(Vector3f(4, 6, 8));
    // The world scale (4,6,8) divided by the parent's 2 on each axis.
    ExpectNear(Vector3f(2, 3, 4), Compute(ConstraintComponentData(scale)).result.s, 0.05f, "scale over the parent's");
}

TEST_F(ConstraintJobTest, ParentCarriesEachSourcesOffsetsInItsFrame)
{
    Transform& source = scene.Make("Source", Vector3f(1, 2, 3), EulerDegrees(0, 90, 0));
    Transform& driven = scene.Make("Driven");
    ParentConstraint& c = scene.Add<ParentConstraint>(driven);
    c.AddSource(ConstraintSource{&source, 1.0f});
    // Both offsets go to index 0, which exists only since the source was added.
    c.SetTranslationOffset(0, Vector3f(0, 0, 1));
    c.SetRotationOffset(0, Vector3f(0, 0, 90));
    const auto out = Compute(ConstraintComponentData(c));
    EXPECT_EQ(3u, out.flags);
    // The offset (0,0,1) turned a quarter about y is (1,0,0).
    ExpectNear(Vector3f(2, 2, 3), out.result.t, 1e-4f, "translation");
    EXPECT_LT(AngleBetween(EulerDegrees(0, 90, 0) * EulerDegrees(0, 0, 90), out.result.q), 0.05f);
}

TEST_F(ConstraintJobTest, ArcRotationAndInverseScale)
{
    // Only direction counts: parallel vectors of lengths 2 and 5 must give exactly the identity.
    EXPECT_EQ(Quaternionf::identity(), quatArcRotateSafe(Vector3f(0, 0, 2), Vector3f(0, 0, 5)));
    // Opposite vectors have no single turning axis, so the test checks just that it is a half turn
    // (w is 0) and that it maps one vector onto the other, not which axis was chosen.
    const Quaternionf half = quatArcRotateSafe(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
    EXPECT_NEAR(0.0f, half.w, 1e-6f);
    ExpectNear(Vector3f(-1, 0, 0), RotateVectorByQuat(half, Vector3f(1, 0, 0)), 1e-5f, "half turn");
    const Quaternionf quarter = quatArcRotateSafe(Vector3f(0, 0, 1), Vector3f(1, 0, 0));
    ExpectNear(Vector3f(1, 0, 0), RotateVectorByQuat(quarter, Vector3f(0, 0, 1)), 1e-5f, "quarter turn");

    Transform& root = scene.Make("Root", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(2, 4, 0));
    Transform& child = scene.Make("Child", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(0.5f, 2, 1), &root);
    Vector3f v(8, 8, 8);
    // Divides v in place by the scales of the child and its parent: x is 8 / (0.5 * 2) = 8, y is 8
    // / (2 * 4) = 1, and z gives 0 because the parent's zero scale must not lead to an infinite
    // value.
    InverseTransformScale(child.GetTransformAccess(), v);
    ExpectNear(Vector3f(8, 1, 0), v, 1e-5f, "divided by every scale, a zero scale gives 0");
}
}
