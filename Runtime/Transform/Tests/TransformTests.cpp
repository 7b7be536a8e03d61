/*
 * Tests transform arithmetic, repair of loaded data, hierarchy building, path lookup and
 * streaming. A typical test makes nodes with TransformFactory, links them, calls
 * RebuildTransformHierarchy and then reads world values; the links have to be in place before the
 * rebuild. Random trees are compared with a second, double-precision composition of the same local
 * values, written here without the engine's matrix code. The smaller tests use values that can be
 * worked out by hand. Repair tests write broken links or values straight into the serialized
 * fields and expect exact results.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Transform/Tests/TransformFileForm.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace TransformTestsFile
{

namespace
{
    typedef std::array<double, 16> Mat;  // column-major, as Matrix4x4f

    Mat Identity()
    {
        Mat m{};
        m[0] = m[5] = m[10] = m[15] = 1.0;
        return m;
    }
    // Gives a * b, which applies b first and a second. Element (row, c) is at row + 4 * c, so row
    // 1 of column 3, the y translation, is at index 13.
    Mat Mul(const Mat& a, const Mat& b)
    {
        Mat r{};
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += a[row + 4 * k] * b[k + 4 * c];
                r[row + 4 * c] = s;
            }
        return r;
    }
    // Rotation of a unit quaternion, in double.
    Mat Rotation(const Quaternionf& qf)
    {
        // The formulas hold for unit length only. For (0, 0, h, h) with h * h = 0.5, m[0] is 1 - 2
        // * 0.5 = 0 and m[1] is 2 * 0.5 = 1: the x axis turns onto +y, a quarter turn about z.
        const double x = qf.x, y = qf.y, z = qf.z, w = qf.w;
        Mat m = Identity();
        m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y + z * w); m[2] = 2 * (x * z - y * w);
        m[4] = 2 * (x * y - z * w); m[5] = 1 - 2 * (x * x + z * z); m[6] = 2 * (y * z + x * w);
        m[8] = 2 * (x * z + y * w); m[9] = 2 * (y * z - x * w); m[10] = 1 - 2 * (x * x + y * y);
        return m;
    }
    Mat Local(const Vector3f& t, const Quaternionf& q, const Vector3f& s)
    {
        Mat m = Rotation(q);
        // Scaling the columns puts the scale to the right of the rotation, so a point is scaled
        // first, then rotated, then moved.
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                m[row + 4 * c] *= s[c];
        m[12] = t.x; m[13] = t.y; m[14] = t.z;
        return m;
    }
    Mat ReferenceWorld(const Transform& t)
    {
        Mat m = Local(t.GetLocalPosition(), t.GetLocalRotation(), t.GetLocalScale());
        // Goes from the nearest ancestor up to the root and multiplies each one on the left, so
        // the root's transform is applied last.
        for (const Transform* a = t.GetParent(); a != nullptr; a = a->GetParent())
            m = Mul(Local(a->GetLocalPosition(), a->GetLocalRotation(), a->GetLocalScale()), m);
        return m;
    }
    // Rotations and scale signs only: what directions follow.
    Mat ReferenceDirections(const Transform& t)
    {
        auto signs = [](const Vector3f& s) {
            // signbit also takes -0.0 as negative, which a comparison with 0 would not.
            return Vector3f(std::signbit(s.x) ? -1.f : 1.f, std::signbit(s.y) ? -1.f : 1.f, std::signbit(s.z) ? -1.f : 1.f);
        };
        // Starts from the node's rotation alone: its own scale signs take no part, only those of
        // its ancestors.
        Mat m = Rotation(t.GetLocalRotation());
        for (const Transform* a = t.GetParent(); a != nullptr; a = a->GetParent())
            m = Mul(Local(Vector3f(0, 0, 0), a->GetLocalRotation(), signs(a->GetLocalScale())), m);
        return m;
    }
    // Pass w = 1 for a point, which picks up the translation column, and w = 0 for a direction,
    // which does not.
    Vector3f Apply(const Mat& m, const Vector3f& p, double w)
    {
        Vector3f r;
        for (int row = 0; row < 3; ++row)
            r[row] = float(m[row] * p.x + m[row + 4] * p.y + m[row + 8] * p.z + m[row + 12] * w);
        return r;
    }

    void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance, const char* what)
    {
        EXPECT_NEAR(got.x, want.x, tolerance) << what;
        EXPECT_NEAR(got.y, want.y, tolerance) << what;
        EXPECT_NEAR(got.z, want.z, tolerance) << what;
    }

    // The modes differ in whether a rotated chain can shear. With equal magnitudes, signed or not,
    // a world matrix stays a rotation or mirror times one factor; with unequal ones it may not,
    // and the tests then skip the checks that need a plain world rotation.
    enum ScaleMode
    {
        kUnit,
        kUniformPositive,
        kNonUniformPositive,
        kUniformMagnitudeSigned,  // |sx| = |sy| = |sz|, any signs
        kNonUniformSigned,
    };

    Quaternionf RandomRotation(std::mt19937& rng)
    {
        // Four independent normal values, normalised, spread evenly over all rotations; uniform
        // values would favour the corners of the cube.
        std::normal_distribution<float> n(0.0f, 1.0f);
        Quaternionf q(n(rng), n(rng), n(rng), n(rng));
        return Normalize(q);
    }
    Vector3f RandomScale(std::mt19937& rng, ScaleMode mode)
    {
        // Magnitudes stay between 0.5 and 2, away from zero, so the matrices of the random trees
        // can be inverted.
        std::uniform_real_distribution<float> mag(0.5f, 2.0f);
        std::bernoulli_distribution flip(0.4);
        auto sign = [&]() { return flip(rng) ? -1.0f : 1.0f; };
        switch (mode)
        {
            case kUnit: return Vector3f(1, 1, 1);
            case kUniformPositive: { const float s = mag(rng); return Vector3f(s, s, s); }
            case kNonUniformPositive: return Vector3f(mag(rng), mag(rng), mag(rng));
            // One magnitude is drawn for all three axes, but the sign is drawn for each axis, so a
            // mirror along one or two axes occurs.
            case kUniformMagnitudeSigned: { const float s = mag(rng); return Vector3f(s * sign(), s * sign(), s * sign()); }
            case kNonUniformSigned: return Vector3f(mag(rng) * sign(), mag(rng) * sign(), mag(rng) * sign());
        }
        return Vector3f(1, 1, 1);
    }
}

// Random trees: a spine of `depth` nodes with side branches, random
// rotations, scales by mode. Every world value against a double-precision
// composition of the same local values.
TEST(Transform, WorldValuesMatchDoublePrecisionReference)
{
    struct Case
    {
        int depth;
        ScaleMode mode;
    };
    const Case cases[] = {
        { 1, kNonUniformSigned }, { 2, kUnit }, { 3, kUniformPositive }, { 4, kNonUniformPositive },
        { 5, kUniformMagnitudeSigned }, { 8, kUniformMagnitudeSigned }, { 8, kNonUniformSigned }, { 12, kNonUniformPositive },
    };
    for (const Case& c : cases)
    {
        for (int seed = 0; seed < 4; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " mode " << int(c.mode) << " seed " << seed);
            // The seed is fixed by the case, so a failure can be repeated from the trace: depth 5
            // with seed 2 gives 2 * 97 + 5 = 199. The two cases of depth 8 share their seeds and
            // differ by mode.
            std::mt19937 rng(uint32_t(seed * 97 + c.depth));
            std::uniform_real_distribution<float> pos(-3.0f, 3.0f);
            TransformFactory f;
            std::vector<Transform*> nodes;
            for (int i = 0; i < c.depth; ++i)
            {
                Transform* t = f.Make(Vector3f(pos(rng), pos(rng), pos(rng)), RandomRotation(rng), RandomScale(rng, c.mode));
                // From the second step on, the previous spine node gets two children, first the
                // next spine node and then a side branch. Depth 4 therefore makes 4 + 3 = 7
                // transforms. Side branches are not in `nodes`; they serve to make the record
                // branch.
                if (!nodes.empty())
                {
                    TransformTestAccess::Link(*nodes.back(), *t);
                    Transform* side = f.Make(Vector3f(pos(rng), pos(rng), pos(rng)), RandomRotation(rng), RandomScale(rng, c.mode));
                    TransformTestAccess::Link(*nodes.back(), *side);
                }
                nodes.push_back(t);
            }
            nodes.front()->RebuildTransformHierarchy();
            ASSERT_EQ(CheckHierarchyInvariants(*nodes.front()->GetTransformAccess().hierarchy), "");
            // Grows with depth because float errors add up along the chain: 0.0016 at depth 1 and
            // 0.0192 at depth 12.
            const float tol = 2e-4f * float(c.depth) * 8.0f;

            for (Transform* t : nodes)
            {
                const Mat ref = ReferenceWorld(*t);
                const Matrix4x4f m = t->GetLocalToWorldMatrix();
                // The largest matrix element, but at least 1. Big translations and scales thus get
                // a relative tolerance, while a matrix of small elements keeps the absolute one.
                double scaleOfMatrix = 1.0;
                for (int i = 0; i < 16; ++i)
                    scaleOfMatrix = std::max(scaleOfMatrix, std::fabs(ref[i]));
                for (int i = 0; i < 16; ++i)
                    ASSERT_NEAR(m[i], ref[i], tol * scaleOfMatrix) << "matrix element " << i;

                ExpectNear(t->GetPosition(), Vector3f(float(ref[12]), float(ref[13]), float(ref[14])), tol * float(scaleOfMatrix), "position");
                const Vector3f p(0.5f, -1.0f, 2.0f);
                ExpectNear(t->TransformPoint(p), Apply(ref, p, 1.0), tol * float(scaleOfMatrix), "TransformPoint");

                // The inverse undoes the matrix.
                const Matrix4x4f inv = t->GetWorldToLocalMatrix();
                // Ten times the tolerance, since the point goes through the matrix and back and
                // the inverse can enlarge the error of the first step.
                ExpectNear(inv.MultiplyPoint3(t->TransformPoint(p)), p, tol * 10.0f, "world to local");

                // Directions: rotations and scale signs only, and the inverse
                // undoes them.
                const Vector3f d(0.3f, 0.4f, -0.5f);
                // Not multiplied by the matrix scale: scale magnitudes take no part, so the result
                // is as long as the input.
                ExpectNear(t->TransformDirection(d), Apply(ReferenceDirections(*t), d, 0.0), tol, "TransformDirection");
                ExpectNear(t->InverseTransformDirection(t->TransformDirection(d)), d, tol, "InverseTransformDirection");

                // World rotation and lossy scale explain the matrix whenever
                // no ancestor combines rotation with non-uniform scale.
                if (c.mode != kNonUniformPositive && c.mode != kNonUniformSigned)
                {
                    Matrix3x3f w;
                    QuaternionToMatrix(t->GetRotation(), w);
                    const Vector3f lossy = t->GetWorldScaleLossy();
                    // Column `col` of the rotation times lossy[col] is rotation * scale. A sheared
                    // matrix cannot be written that way, hence the condition on the mode.
                    for (int col = 0; col < 3; ++col)
                        for (int row = 0; row < 3; ++row)
                            ASSERT_NEAR(w.Get(row, col) * lossy[col], m.Get(row, col), tol * scaleOfMatrix) << row << "," << col;
                }
            }

            // World setters land where they were asked to.
            Transform* leaf = nodes.back();
            const Vector3f target(1.5f, -2.0f, 0.25f);
            // The setter has to turn the world target into a local value through the ancestors'
            // inverse; reading it back composes them again.
            leaf->SetPosition(target);
            ExpectNear(leaf->GetPosition(), target, tol * 10.0f, "SetPosition");
            if (c.mode != kNonUniformPositive && c.mode != kNonUniformSigned)
            {
                const Quaternionf q = RandomRotation(rng);
                leaf->SetRotation(q);
                const Quaternionf got = leaf->GetRotation();
                // q and -q are the same rotation. A negative dot product means the getter returned
                // the opposite sign, so the components are flipped before they are compared.
                const float sign = Dot(got, q) < 0 ? -1.0f : 1.0f;
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(got[i] * sign, q[i], tol) << "SetRotation " << i;
            }
        }
    }
}

// The child's (1, 0, 0) is scaled to (2, 0, 0), turned a quarter about z to (0, 2, 0) and moved by
// (1, 2, 3), which gives (1, 4, 3). Another order of the steps would give another point.
TEST(Transform, ChildOfRotatedScaledRoot)
{
    TransformFactory f;
    const float h = std::sqrt(0.5f);
    Transform* root = f.Make(Vector3f(1, 2, 3), Quaternionf(0, 0, h, h), Vector3f(2, 3, 4));
    Transform* child = f.MakeChild(*root, Vector3f(1, 0, 0));
    root->RebuildTransformHierarchy();
    ExpectNear(child->GetPosition(), Vector3f(1, 4, 3), 1e-5f, "child world position");
}

// A mirror along x reverses turns about y and z but leaves turns about x alone. The quarter turn
// about y becomes a turn the other way, so y changes sign and w does not.
TEST(Transform, MirroredParentFlipsChildRotation)
{
    TransformFactory f;
    const float h = std::sqrt(0.5f);
    Transform* parent = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(-1, 1, 1));
    Transform* aboutY = f.Make(Vector3f(0, 0, 0), Quaternionf(0, h, 0, h));
    Transform* aboutX = f.Make(Vector3f(0, 0, 0), Quaternionf(h, 0, 0, h));
    TransformTestAccess::Link(*parent, *aboutY);
    TransformTestAccess::Link(*parent, *aboutX);
    parent->RebuildTransformHierarchy();
    const Quaternionf y = aboutY->GetRotation();
    EXPECT_NEAR(y.y, -h, 1e-6f);
    EXPECT_NEAR(y.w, h, 1e-6f);
    // Compared exactly: an identity parent rotation and the unchanged x axis leave nothing to
    // round.
    EXPECT_EQ(aboutX->GetRotation(), Quaternionf(h, 0, 0, h));
}

// Uniform scales multiply whatever the rotations are, 2 * 3 = 6 on each axis. With unequal scales
// the plain product is expected only without rotation: (-1, 2, 3) times 3 is (-3, 6, 9).
TEST(Transform, LossyScale)
{
    struct Case
    {
        Vector3f parentScale;
        Quaternionf parentRotation;
        Quaternionf childRotation;
        Vector3f expected;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        { Vector3f(2, 2, 2), Quaternionf::identity(), Quaternionf::identity(), Vector3f(6, 6, 6) },
        { Vector3f(2, 2, 2), Quaternionf(0, h, 0, h), Quaternionf(h, 0, 0, h), Vector3f(6, 6, 6) },
        // A mirrored, non-uniform parent without rotation: the product of
        // the scales, signs included.
        { Vector3f(-1, 2, 3), Quaternionf::identity(), Quaternionf::identity(), Vector3f(-3, 6, 9) },
    };
    for (const Case& c : cases)
    {
        TransformFactory f;
        Transform* parent = f.Make(Vector3f(0, 0, 0), c.parentRotation, c.parentScale);
        Transform* child = f.Make(Vector3f(0, 0, 0), c.childRotation, Vector3f(3, 3, 3));
        TransformTestAccess::Link(*parent, *child);
        parent->RebuildTransformHierarchy();
        ExpectNear(child->GetWorldScaleLossy(), c.expected, 1e-4f, "lossy scale");
    }
}

// The parent's scale is exactly zero on x and almost zero on z, so a plain reciprocal would give
// infinity or a huge number, and infinity times zero would then give NaN.
TEST(Transform, ZeroScaleGivesFiniteInverses)
{
    TransformFactory f;
    Transform* parent = f.Make(Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(0, 1, 1e-12f));
    Transform* child = f.MakeChild(*parent, Vector3f(1, 1, 1));
    parent->RebuildTransformHierarchy();
    const Matrix4x4f inv = child->GetWorldToLocalMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(inv[i])) << i;
    Vector3f p(5, 5, 5);
    InverseTransformPosition(parent->GetTransformAccess(), p);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    // The offset on x is 5 - 1 = 4, and the zero scale has to count as an inverse of 0, so the
    // result is exactly 0.
    EXPECT_EQ(p.x, 0.0f);
    // The setter inverts the parent's scale as well, so its result is held to the same rule.
    child->SetPosition(Vector3f(7, 7, 7));
    const Vector3f local = child->GetLocalPosition();
    EXPECT_TRUE(std::isfinite(local.x) && std::isfinite(local.y) && std::isfinite(local.z));
}

TEST(Transform, SetLocalRotationNormalises)
{
    TransformFactory f;
    Transform* t = f.Make();
    t->RebuildTransformHierarchy();
    const float nan = std::nanf("");
    // The first two cannot be normalised, one having no length and the other a NaN, and fall back
    // to the identity. The third has length 2 and becomes the identity by ordinary division.
    const Quaternionf inputs[] = { Quaternionf(0, 0, 0, 0), Quaternionf(nan, 0, 0, 1), Quaternionf(0, 0, 0, 2) };
    for (const Quaternionf& q : inputs)
    {
        t->SetLocalRotation(q);
        EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity());
    }
    // Length 5, so z = 3 / 5 and w = 4 / 5.
    t->SetLocalRotation(Quaternionf(0, 0, 3, 4));
    EXPECT_NEAR(t->GetLocalRotation().z, 0.6f, 1e-6f);
    EXPECT_NEAR(t->GetLocalRotation().w, 0.8f, 1e-6f);
    // Huge components normalise instead of collapsing to zeros; a squared
    // length not above 1e-30 is the identity.
    t->SetLocalRotation(Quaternionf(0, 0, 0.6f * 3e38f, 0.8f * 3e38f));
    // The inputs are 1.8e38 and 2.4e38. They fit a float but their squares do not, so a length
    // computed in float would be infinite and the division would give zeros.
    EXPECT_NEAR(t->GetLocalRotation().z, 0.6f, 1e-6f);
    EXPECT_NEAR(t->GetLocalRotation().w, 0.8f, 1e-6f);
    // The square is 1e-32, below the limit of 1e-30, so the direction is dropped and not scaled
    // up.
    t->SetLocalRotation(Quaternionf(0, 0, 1e-16f, 0));
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity());
}

// The factor -2 on y turns 1 into -1 and not into -2: the sign of a parent's scale is kept, its
// size is not.
TEST(Transform, TransformDirectionIgnoresScaleMagnitude)
{
    TransformFactory f;
    Transform* parent = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, -2, 1));
    Transform* child = f.MakeChild(*parent);
    parent->RebuildTransformHierarchy();
    ExpectNear(child->TransformDirection(Vector3f(1, 1, 1)), Vector3f(1, -1, 1), 1e-6f, "direction");
}

// A root has no parent to convert through, so the value must arrive unrounded and is compared
// exactly, although the root itself is rotated and scaled.
TEST(Transform, SetPositionOnRootStoresTheValue)
{
    TransformFactory f;
    Transform* root = f.Make(Vector3f(0, 0, 0), Quaternionf(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)), Vector3f(2, 2, 2));
    Transform* child = f.MakeChild(*root);
    root->RebuildTransformHierarchy();
    root->SetPosition(Vector3f(4, 5, 6));
    EXPECT_EQ(root->GetLocalPosition(), Vector3f(4, 5, 6));
    // The offset from the root at (4, 5, 6) is (0, 2, 0). Undoing the quarter turn gives (2, 0,
    // 0), and undoing the scale of 2 gives (1, 0, 0).
    child->SetPosition(Vector3f(4, 7, 6));  // 2 along world y = 1 along local x
    ExpectNear(child->GetLocalPosition(), Vector3f(1, 0, 0), 1e-5f, "child local");
}

// Each case gives the loaded values and the values after CheckConsistency. A rotation is
// normalised with its sign kept, or replaced by the identity when it has no length. An infinite
// scale component becomes 0 while its neighbours stay.
TEST(Transform, ConsistencyRepairOnLoad)
{
    struct Case
    {
        Quaternionf rotation;
        Vector3f scale;
        Quaternionf expectedRotation;
        Vector3f expectedScale;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        { Quaternionf(0, 0, 0, 0), Vector3f(1, 1, 1), Quaternionf::identity(), Vector3f(1, 1, 1) },
        { Quaternionf(0, 0, 2, 0), Vector3f(1, 1, 1), Quaternionf(0, 0, 1, 0), Vector3f(1, 1, 1) },
        { Quaternionf::identity(), Vector3f(1, inf, 1), Quaternionf::identity(), Vector3f(1, 0, 1) },
        // Components near the float limit: the length must not overflow.
        { Quaternionf(0, 0, 0, -3e38f), Vector3f(1, 1, 1), Quaternionf(0, 0, 0, -1), Vector3f(1, 1, 1) },
    };
    for (const Case& c : cases)
    {
        TransformFactory f;
        Transform* t = f.Make(Vector3f(0, 0, 0), c.rotation, c.scale);
        t->CheckConsistency();
        EXPECT_EQ(t->GetSerializedRotation(), c.expectedRotation);
        EXPECT_EQ(t->GetSerializedScale(), c.expectedScale);
    }
}

// The parent starts with child, child, null and stranger. One entry for the child may stay, and
// the node whose father link names this parent without being listed has to be added.
TEST(Transform, ConsistencyRepairOfChildLinks)
{
    TransformFactory f;
    Transform* parent = f.Make();
    Transform* child = f.MakeChild(*parent);
    Transform* stranger = f.Make();
    Transform* other = f.Make();
    TransformTestAccess::Children(*parent).push_back(child);     // listed twice
    TransformTestAccess::Children(*parent).push_back(nullptr);   // failed to load
    TransformTestAccess::Children(*parent).push_back(stranger);  // has another parent
    TransformTestAccess::Father(*stranger) = other;
    Transform* orphanLink = f.Make();
    TransformTestAccess::Father(*orphanLink) = parent;  // parent does not list it
    // This call, made on the child, adds the missing entry at the end of the parent's list. The
    // parent's own check then removes the surplus entries and must keep the new one, which ends at
    // index 1.
    orphanLink->CheckConsistency();
    parent->CheckConsistency();
    ASSERT_EQ(parent->GetChildrenCount(), 2);
    EXPECT_EQ(&parent->GetChild(0), child);
    EXPECT_EQ(&parent->GetChild(1), orphanLink);
    // `other` was made after `stranger` and is destroyed before it. Without this reset the father
    // link would point at a destroyed transform during cleanup.
    TransformTestAccess::Father(*stranger) = nullptr;
}

// A loaded file can hold any father links; the repair breaks every cycle
// once (where it closes), logs it, and leaves the rest of the links alone.
TEST(Transform, BreakingParentCyclesLeavesTrees)
{
    TransformFactory f;
    ScopedLogCapture log;
    // a -> b -> c -> a, d -> a (a tail into the cycle), e -> e, g -> h (a tree).
    Transform* a = f.Make();
    Transform* b = f.Make();
    Transform* c = f.Make();
    Transform* d = f.Make();
    Transform* e = f.Make();
    Transform* g = f.Make();
    Transform* h = f.Make();
    // Link takes the parent first, so this line makes b the father of a. Both sides of each link
    // are written, as in a file whose child lists agree with its father links.
    TransformTestAccess::Link(*b, *a);
    TransformTestAccess::Link(*c, *b);
    TransformTestAccess::Link(*a, *c);
    TransformTestAccess::Link(*a, *d);
    TransformTestAccess::Link(*e, *e);
    TransformTestAccess::Link(*h, *g);
    // d comes first, so the tail is listed ahead of the cycle it leads into. Its own link must
    // survive, because d is not part of the cycle.
    Transform* const all[] = { d, a, b, c, e, g, h };
    Transform::BreakParentCycles(all, 7);
    size_t broken = 0;
    // Counts the messages: one for the cycle of three, one for the transform that is its own
    // father, none for the tail or the tree.
    for (const std::string& line : log.GetLines())
        broken += line.find("own ancestor") != std::string::npos ? 1 : 0;
    EXPECT_EQ(2u, broken);
    int roots = 0;
    for (Transform* t : all)
    {
        // Every father chain ends, within the seven.
        Transform* at = t;
        int steps = 0;
        // Seven nodes without a cycle allow at most six steps, so reaching 8 means a cycle is
        // left. The bound also keeps the test itself from looping forever.
        while (at->GetParent() != nullptr && steps < 8)
        {
            // Each father link that is left must have its entry in that father's child list, so a
            // cut has to remove both sides or neither.
            EXPECT_LT(at->GetParent()->Find(at), at->GetParent()->GetChildrenCount());
            at = at->GetParent();
            ++steps;
        }
        EXPECT_LT(steps, 8);
        roots += t->GetParent() == nullptr ? 1 : 0;
    }
    EXPECT_EQ(3, roots);   // one of a, b, c; e; h
    EXPECT_EQ(h, g->GetParent());
    EXPECT_EQ(a, d->GetParent());
    EXPECT_EQ(nullptr, e->GetParent());
    // The self link is gone from the child list too, not just from the father field.
    EXPECT_EQ(0, e->GetChildrenCount());
}

// Building a record over a cycle the load did not repair ends (the cycle is
// broken where the walk finds it) instead of walking forever.
TEST(Transform, RebuildingOverAFatherCycleBreaksItInsteadOfLoopingForever)
{
    TransformFactory f;
    ScopedLogCapture log;
    Transform* a = f.Make();
    Transform* b = f.Make();
    TransformTestAccess::Link(*a, *b);
    TransformTestAccess::Link(*b, *a);
    a->RebuildTransformHierarchy();
    EXPECT_TRUE(log.Contains("own ancestor"));
    ASSERT_TRUE(a->HasHierarchy());
    // Either of the two may become the root, depending on which link was cut, so the test asks
    // which one has no parent and does not fix the answer.
    EXPECT_EQ(&a->GetRoot(), b->GetParent() == nullptr ? b : a);
    EXPECT_EQ("", CheckHierarchyInvariants(*a->GetTransformAccess().hierarchy));
}

// The hierarchy walks are iterative: a chain far deeper than a thread's
// stack allows for recursion counts and builds its record.
TEST(Transform, HierarchyWalksSurviveAChainOfAHundredThousandLevels)
{
    constexpr int kDepth = 100000;
    TransformFactory f;
    std::vector<Transform*> chain;
    chain.reserve(kDepth);
    chain.push_back(f.Make());
    for (int i = 1; i < kDepth; ++i)
    {
        Transform* t = f.Make();
        TransformTestAccess::Link(*chain.back(), *t);
        chain.push_back(t);
    }
    // The count includes the node it starts from, so the root of the chain gives the full depth.
    EXPECT_EQ(kDepth, chain.front()->CountNodesDeep());
    // Called on the deepest node: the record still has to start at the root, so the way up is as
    // long as the way down.
    chain.back()->RebuildTransformHierarchy();
    const TransformAccess leaf = chain.back()->GetTransformAccess();
    // Each node has one child, so slot numbers equal levels: the leaf is in slot 99999, its parent
    // in slot 99998, and its own subtree count is 1.
    EXPECT_EQ(uint32_t(kDepth - 1), leaf.index);
    EXPECT_EQ(kDepth, leaf.hierarchy->deepChildCount[0]);
    EXPECT_EQ(1, leaf.hierarchy->deepChildCount[kDepth - 1]);
    EXPECT_EQ(kDepth - 2, leaf.hierarchy->parentIndices[kDepth - 1]);
    EXPECT_EQ(chain.front(), &chain.back()->GetRoot());
    // Undone without a removal per level (each walks the ancestors).
    chain.front()->ClearTransformHierarchyAndApplyToSerializedData();
    // The record is gone by now, so the links can be cut directly. The factory then destroys
    // single nodes without parents or children.
    for (Transform* t : chain)
    {
        TransformTestAccess::Children(*t).clear();
        TransformTestAccess::Father(*t) = nullptr;
    }
}

// There are two roots, "A" with the child "B" and "AB" with a child "A". The names overlap so that
// a match by prefix, or one that ignores the level, would find the wrong node.
TEST(Transform, PathLookup)
{
    TransformFactory f;
    Transform* a = f.MakeWithGameObject("A");
    Transform* b = f.MakeWithGameObject("B");
    Transform* ab = f.MakeWithGameObject("AB");
    Transform* nestedA = f.MakeWithGameObject("A");
    TransformTestAccess::Link(*a, *b);
    TransformTestAccess::Link(*ab, *nestedA);
    for (Transform* t : { a, ab })
        t->RebuildTransformHierarchy();
    for (Transform* t : { b, nestedA, a, ab })
        t->GetGameObject().SetSelfActive(true);
    EXPECT_EQ(Transform::FindActiveTransformWithPath("A/B"), b);
    // A leading slash makes no difference to the lookup from the roots.
    EXPECT_EQ(Transform::FindActiveTransformWithPath("/A/B"), b);
    EXPECT_EQ(Transform::FindActiveTransformWithPath("A/C"), nullptr);
    EXPECT_EQ(Transform::FindActiveTransformWithPath("AB"), ab);
    // An empty path finds nothing from the roots, but the relative lookup further down returns the
    // node it starts from.
    EXPECT_EQ(Transform::FindActiveTransformWithPath(""), nullptr);
    EXPECT_EQ(Transform::FindRelativeTransformWithPath(*b, "..", false), a);
    // Goes up to "AB" and down again to its child "A", which is the starting node itself.
    EXPECT_EQ(Transform::FindRelativeTransformWithPath(*nestedA, "../A", false), nestedA);
    EXPECT_EQ(Transform::FindRelativeTransformWithPath(*a, "", false), a);
    // "A/B" never matches the object named "AB" as its first segment.
    EXPECT_EQ(Transform::FindRelativeTransformWithPath(*ab, "B", false), nullptr);
}

TEST(Transform, GetChildCheckedRejectsOutOfRange)
{
    TransformFactory f;
    Transform* parent = f.Make();
    Transform* child = f.MakeChild(*parent);
    // The pointer stays null on success and is set to a message on failure, so a caller can tell
    // the two apart without an exception being thrown.
    const char* exception = nullptr;
    EXPECT_EQ(Transform::GetChildChecked(*parent, 0, &exception), child);
    EXPECT_EQ(exception, nullptr);
    // With one child, 0 is the only valid index; -1 and 1 are the nearest invalid ones on either
    // side.
    for (int index : { -1, 1 })
    {
        // Reset on each pass, or the message of the first index could satisfy the check for the
        // second.
        exception = nullptr;
        EXPECT_EQ(Transform::GetChildChecked(*parent, index, &exception), nullptr);
        ASSERT_NE(exception, nullptr);
        EXPECT_STREQ(exception, "Transform child out of bounds");
    }
}

// The game objects have no links of their own in this test; the parent's state reaches the child
// through the transforms. The child's own flag is never cleared, yet it stops being active once
// the parent is deactivated.
TEST(Transform, GameObjectsSeeTheHierarchyThroughTransforms)
{
    TransformFactory f;
    Transform* parent = f.MakeWithGameObject("P");
    Transform* child = f.MakeWithGameObject("C");
    TransformTestAccess::Link(*parent, *child);
    parent->RebuildTransformHierarchy();
    parent->GetGameObject().Activate();
    child->GetGameObject().SetSelfActive(true);
    EXPECT_TRUE(child->GetGameObject().IsActive());
    parent->GetGameObject().Deactivate();
    EXPECT_FALSE(child->GetGameObject().IsActive());
}

TEST(Transform, StreamedRoundTripKeepsValuesAndLinks)
{
    TransformFactory f;
    // Normalised beforehand, so the exact comparisons further down see the same numbers that were
    // put in.
    const Quaternionf rotation = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    Transform* parent = f.Make(Vector3f(1, 2, 3), rotation, Vector3f(4, 5, 6));
    Transform* child = f.MakeChild(*parent, Vector3f(7, 8, 9));
    parent->RebuildTransformHierarchy();
    // Changes the value after the record was built, so the serialized field may still hold (1, 2,
    // 3). Writing has to bring the record's value back first, or the old position would end up in
    // the stream.
    parent->SetLocalPosition(Vector3f(-1, -2, -3));  // runtime value, written back first

    StreamedBinaryWrite writer;
    parent->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    // The same bytes as the plain form with the same values.
    TransformFileForm form;
    form.rotation = rotation;
    form.position = Vector3f(-1, -2, -3);
    form.scale = Vector3f(4, 5, 6);
    form.children.resize_initialized(1);
    // A child is written as a reference, here its instance ID, and not as a nested object.
    form.children[0].m_FileID = child->GetInstanceID();
    EXPECT_EQ(ToVector(WriteForm(form)), ToVector(bytes));

    Transform* copy = f.Make();
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    copy->VirtualRedirectTransfer(reader);
    EXPECT_EQ(copy->GetSerializedPosition(), Vector3f(-1, -2, -3));
    EXPECT_EQ(copy->GetSerializedRotation(), rotation);
    EXPECT_EQ(copy->GetSerializedScale(), Vector3f(4, 5, 6));
    ASSERT_EQ(copy->GetChildrenCount(), 1);
    // The reference resolves to the existing child, so both `parent` and `copy` list it now, while
    // its father link was not touched by the read.
    EXPECT_EQ(&copy->GetChild(0), child);
    EXPECT_EQ(copy->GetParent(), nullptr);
    // Taken out before cleanup, so the child is not listed by a transform that is not its father
    // when the objects are destroyed.
    TransformTestAccess::Children(*copy).clear();

    // Reading into a transform with a record updates its slot.
    Transform* live = f.Make();
    live->RebuildTransformHierarchy();
    StreamedBinaryRead again(bytes.data(), bytes.size());
    live->VirtualRedirectTransfer(again);
    // GetLocalPosition is used here, not the serialized getter, so the check covers the value a
    // transform with a record reports at run time.
    EXPECT_EQ(live->GetLocalPosition(), Vector3f(-1, -2, -3));
    TransformTestAccess::Children(*live).clear();
}
} // namespace TransformTestsFile
