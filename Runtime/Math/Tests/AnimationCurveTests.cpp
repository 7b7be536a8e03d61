#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace AnimationCurveTestsFile
{

namespace
{
    constexpr float kInf = std::numeric_limits<float>::infinity();

    KeyframeFloat Key(float t, float v, float in = 0, float out = 0)
    {
        KeyframeFloat k(t, v);
        k.inSlope = in;
        k.outSlope = out;
        return k;
    }

    AnimationCurve MakeCurve(std::initializer_list<KeyframeFloat> keys, int pre = kInternalWrapModeClamp, int post = kInternalWrapModeClamp)
    {
        AnimationCurve c;
        std::vector<KeyframeFloat> k(keys);
        c.Assign(k.data(), k.data() + k.size());
        c.SetPreInfinity(pre);
        c.SetPostInfinity(post);
        return c;
    }

    float Uncached(const AnimationCurve& c, float t)
    {
        float v;
        c.EvaluateWithoutCache(t, v);
        return v;
    }
}

TEST(AnimationCurveTests, SingleAndNoKeys)
{
    AnimationCurve one = MakeCurve({Key(5, 2)});
    for (float t : {-100.0f, 0.0f, 5.0f, 7.0f, kInf})
        EXPECT_EQ(one.Evaluate(t), 2.0f);
    AnimationCurve none;
    EXPECT_EQ(none.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(Uncached(none, 3.0f), 0.0f);
}

TEST(AnimationCurveTests, ClampModeFillsTheCache)
{
    AnimationCurve c = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)});
    EXPECT_NEAR(c.Evaluate(0.5f), 0.5f, 1e-6f);
    EXPECT_EQ(c.GetEvaluationCache().time, 0.0f);
    EXPECT_EQ(c.GetEvaluationCache().timeEnd, 1.0f);

    EXPECT_EQ(c.Evaluate(2.0f), 1.0f);
    EXPECT_EQ(c.GetEvaluationCache().time, 1.0f);
    EXPECT_EQ(c.GetEvaluationCache().timeEnd, kInf);

    EXPECT_EQ(c.Evaluate(-3.0f), 0.0f);
    EXPECT_EQ(c.GetEvaluationCache().time, -1003.0f);
    EXPECT_EQ(c.GetEvaluationCache().timeEnd, 0.0f);
}

TEST(AnimationCurveTests, RepeatAndPingPongAfterTheLastKey)
{
    AnimationCurve repeat = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)}, kInternalWrapModeClamp, kInternalWrapModeRepeat);
    EXPECT_NEAR(repeat.Evaluate(1.25f), 0.25f, 1e-6f);
    EXPECT_EQ(repeat.GetEvaluationCache().time, 1.0f);
    EXPECT_EQ(repeat.GetEvaluationCache().timeEnd, 2.0f);
    repeat.InvalidateCache();
    EXPECT_NEAR(repeat.Evaluate(1.0f), 0.0f, 1e-6f);  // the last key time wraps to the first key

    AnimationCurve pingPong = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)}, kInternalWrapModeClamp, kInternalWrapModePingPong);
    EXPECT_NEAR(pingPong.Evaluate(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(pingPong.WrapTime(1.25f), 0.75f, 1e-6f);
    EXPECT_NEAR(pingPong.WrapTime(2.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(pingPong.Evaluate(2.25f), 0.25f, 1e-6f);

    AnimationCurve preRepeat = MakeCurve({Key(0, 0, 1, 1), Key(1, 1, 1, 1)}, kInternalWrapModeRepeat, kInternalWrapModeClamp);
    EXPECT_NEAR(preRepeat.Evaluate(-0.75f), 0.25f, 1e-6f);
    EXPECT_EQ(preRepeat.GetEvaluationCache().time, -1.0f);
    EXPECT_EQ(preRepeat.GetEvaluationCache().timeEnd, 0.0f);
}

TEST(AnimationCurveTests, CachedEvaluationEqualsUncachedEverywhere)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(-3, 3), slope(-4, 4), gap(0.05f, 1.0f), weight(0.05f, 0.95f);
    for (int curveIndex = 0; curveIndex < 30; ++curveIndex)
    {
        std::vector<KeyframeFloat> keys;
        float t = value(rng);
        const int count = 2 + curveIndex % 6;
        for (int i = 0; i < count; ++i)
        {
            KeyframeFloat k = Key(t, value(rng), slope(rng), slope(rng));
            if (curveIndex % 3 == 1 && i == 1)
            {
                k.weightedMode = kBothWeighted;
                k.inWeight = weight(rng);
                k.outWeight = weight(rng);
            }
            if (curveIndex % 5 == 2 && i == 0)
                k.outSlope = kInf;  // a step
            keys.push_back(k);
            t += gap(rng);
        }
        for (int pre : {0, 1, 2})
            for (int post : {0, 1, 2})
            {
                AnimationCurve c;
                c.Assign(keys.data(), keys.data() + keys.size());
                c.SetPreInfinity(pre);
                c.SetPostInfinity(post);
                AnimationCurve::Cache external;
                const float first = keys.front().time, last = keys.back().time;
                // Sweep forward and back so every cache path is crossed.
                for (int pass = 0; pass < 2; ++pass)
                    for (int s = 0; s <= 400; ++s)
                    {
                        const float u = pass == 0 ? s / 400.0f : 1.0f - s / 400.0f;
                        const float x = first - 2.0f * (last - first) + u * 5.0f * (last - first);
                        // Repeating a curve whose ends differ jumps at every period
                        // boundary; there the two paths may round to either side
                        // (at exactly the last key repeat starts the next period
                        // while WrapTime keeps the time, and a repetition's cache
                        // may start an ulp early), so boundaries are skipped.
                        const float periods = (x - first) / (last - first);
                        const bool repeats = pre == kInternalWrapModeRepeat || post == kInternalWrapModeRepeat;
                        if (repeats && std::fabs(periods - std::round(periods)) < 1e-4f)
                            continue;
                        const float expected = Uncached(c, x);
                        ASSERT_NEAR(c.Evaluate(x), expected, 2e-3f) << curveIndex << " " << pre << post << " t=" << x;
                        ASSERT_NEAR(c.Evaluate(x, &external), expected, 2e-3f);
                    }
            }
    }
}

TEST(AnimationCurveTests, StepsWeightsAndBezierRoots)
{
    AnimationCurve step = MakeCurve({Key(0, 3, 0, kInf), Key(1, 7)});
    EXPECT_EQ(step.Evaluate(0.5f), 3.0f);
    EXPECT_EQ(Uncached(step, 0.99f), 3.0f);

    // In-weighted right key with default weights: the Bezier path gives the Hermite value.
    KeyframeFloat a = Key(0, 0, 0, 2), b = Key(2, 1, -1, 0);
    AnimationCurve hermite = MakeCurve({a, b});
    b.weightedMode = kInWeighted;
    b.inWeight = kDefaultWeight;
    AnimationCurve weighted = MakeCurve({a, b});
    EXPECT_TRUE(IsWeightedCurve(weighted));
    EXPECT_FALSE(IsWeightedCurve(hermite));
    for (float t = 0; t < 2; t += 0.1f)
        EXPECT_NEAR(weighted.Evaluate(t), hermite.Evaluate(t), 1e-4f) << t;
    // Weighted segments are never cached.
    weighted.InvalidateCache();
    weighted.Evaluate(0.5f);
    EXPECT_EQ(weighted.GetEvaluationCache().time, kInf);

    EXPECT_NEAR(AnimationCurve::BezierExtractU(0.3f, 1.0f / 3, 2.0f / 3), 0.3f, 1e-6f);
    // Every root found solves x(u) = t.
    for (float w1 : {0.05f, 0.3f, 0.8f})
        for (float w2 : {0.1f, 0.5f, 0.95f})
            for (float t = 0.0f; t <= 1.0f; t += 0.05f)
            {
                const float u = AnimationCurve::BezierExtractU(t, w1, w2);
                const float x = 3 * (1 - u) * (1 - u) * u * w1 + 3 * (1 - u) * u * u * w2 + u * u * u;
                EXPECT_NEAR(x, t, 2e-3f) << w1 << " " << w2 << " " << t;
            }
}

TEST(AnimationCurveTests, AssignStripsInvalidKeysAndSetKeysSorts)
{
    const KeyframeFloat keys[] = {Key(2, 1), Key(0, std::nanf("")), Key(kInf, 1), Key(1, 5), Key(0, 2)};
    AnimationCurve c;
    c.Assign(keys, keys + 5);
    ASSERT_EQ(c.GetKeyCount(), 3);
    EXPECT_EQ(c.GetKey(0).time, 2.0f);  // order kept

    AnimationCurve* created = AnimationCurveBindings::Internal_Create(keys, 5);
    ASSERT_EQ(created->GetKeyCount(), 3);
    EXPECT_EQ(created->GetKey(0).time, 0.0f);
    EXPECT_EQ(created->GetKey(2).time, 2.0f);
    EXPECT_EQ(created->GetPreInfinity(), kInternalWrapModeClamp);
    EXPECT_EQ(created->GetRotationOrder(), math::kOrderZXY);

    AnimationCurve* other = AnimationCurveBindings::Internal_Create(keys, 5);
    EXPECT_TRUE(AnimationCurveBindings::Internal_Equals(created, other));
    EXPECT_TRUE(AnimationCurveBindings::Internal_Equals(created, created));
    EXPECT_FALSE(AnimationCurveBindings::Internal_Equals(created, nullptr));
    other->SetPostInfinity(kInternalWrapModeRepeat);
    EXPECT_FALSE(AnimationCurveBindings::Internal_Equals(created, other));

    // A bad key array leaves an empty curve.
    AnimationCurveBindings::SetKeys(*other, nullptr, 4);
    EXPECT_EQ(other->GetKeyCount(), 0);
    AnimationCurveBindings::SetKeys(*other, keys, -1);
    EXPECT_EQ(other->GetKeyCount(), 0);

    AnimationCurveBindings::Internal_Destroy(created);
    AnimationCurveBindings::Internal_Destroy(other);
    AnimationCurveBindings::Internal_Destroy(nullptr);
}

TEST(AnimationCurveTests, KeysSharingOneTimeGiveFiniteValues)
{
    for (int mode : {0, 1, 2})
    {
        AnimationCurve c = MakeCurve({Key(1, 4), Key(1, 6)}, mode, mode);
        for (float t : {-5.0f, 1.0f, 9.0f})
        {
            EXPECT_TRUE(std::isfinite(c.Evaluate(t))) << mode << " " << t;
            EXPECT_TRUE(std::isfinite(Uncached(c, t)));
        }
    }
}

TEST(AnimationCurveTests, OptimizedPolynomialCurve)
{
    OptimizedPolynomialCurve p;
    AnimationCurve three = MakeCurve({Key(0, 0, 0, 1), Key(0.4f, 1, 1, -1), Key(1, 0, 0, 0)});
    ASSERT_TRUE(p.BuildOptimizedCurve(three, 2.0f));
    EXPECT_FLOAT_EQ(p.timeValue, 0.4f);
    AnimationCurve::Cache cache;
    three.CalculateCacheData(cache, 1, 2, 0.0f);
    EXPECT_FLOAT_EQ(p.segments[1].coeff[0], cache.coeff[0] * 2.0f);
    EXPECT_FLOAT_EQ(p.segments[0].coeff[2], 2.0f);

    AnimationCurve two = MakeCurve({Key(0, 1), Key(1, 3)});
    ASSERT_TRUE(p.BuildOptimizedCurve(two, 1.0f));
    EXPECT_EQ(p.timeValue, 1.0f);
    EXPECT_EQ(p.segments[1].coeff[3], p.segments[0].coeff[3]);

    AnimationCurve one = MakeCurve({Key(0.5f, 3)});
    ASSERT_TRUE(p.BuildOptimizedCurve(one, 2.0f));
    EXPECT_EQ(p.segments[0].coeff[3], 6.0f);
    EXPECT_EQ(p.segments[1].coeff[3], 6.0f);

    OptimizedPolynomialCurve untouched;
    untouched.timeValue = 0.7f;
    EXPECT_FALSE(untouched.BuildOptimizedCurve(MakeCurve({Key(0, 0), Key(0.2f, 0), Key(0.5f, 0), Key(1, 0)}), 1.0f));
    EXPECT_FALSE(untouched.BuildOptimizedCurve(MakeCurve({Key(0, 0), Key(0.9f, 1)}), 1.0f));
    EXPECT_EQ(untouched.timeValue, 0.7f);
}

TEST(AnimationCurveTests, SerializationRoundTrips)
{
    KeyframeFloat w = Key(0.5f, 2, 0.25f, -1);
    w.weightedMode = kOutWeighted;
    w.outWeight = 0.6f;
    AnimationCurve c = MakeCurve({Key(0, 1, 0, 2), w, Key(1, -1)}, kInternalWrapModePingPong, kInternalWrapModeRepeat);
    c.SetRotationOrder(math::kOrderYXZ);
    c.Evaluate(0.2f);

    StreamedBinaryWrite writer;
    writer.TransferRoot(c);
    const auto& bytes = writer.GetBuffer();
    ASSERT_EQ(bytes.size(), 4u + 3 * 28 + 12);
    int32_t count;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3);
    float secondTime;
    std::memcpy(&secondTime, bytes.data() + 4 + 28, 4);
    EXPECT_EQ(secondTime, 0.5f);

    AnimationCurve streamed;
    streamed.Evaluate(0.0f);
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    reader.TransferRoot(streamed);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_TRUE(streamed == c);
    EXPECT_EQ(streamed.GetEvaluationCache().time, kInf);  // reads invalidate the cache

    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(c);
    const auto& n = tree.Nodes();
    EXPECT_EQ(n[0].m_Version, 2);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Name(), "m_Curve");
    EXPECT_EQ(n[1].m_MetaFlag, kHideInEditorMask | kAlignBytesFlag);
    EXPECT_STREQ(TypeTreeIterator(&tree, 4).Type(), "Keyframe");
    EXPECT_EQ(n[4].m_Version, 3);
    EXPECT_EQ(n[4].m_ByteSize, 28);
    EXPECT_EQ(n[5].m_MetaFlag, kHideInEditorMask);  // fields inherit the flags of the fields around them
    EXPECT_STREQ(TypeTreeIterator(&tree, int(n.size() - 1)).Name(), "m_RotationOrder");

    AnimationCurve safe;
    SafeBinaryRead safeReader(tree, bytes.data(), bytes.size());
    safeReader.TransferRoot(safe);
    EXPECT_FALSE(safeReader.HasFailed());
    EXPECT_TRUE(safe == c);
}

TEST(AnimationCurveTests, TruncatedCurveDataLeavesAValidCurve)
{
    AnimationCurve c = MakeCurve({Key(0, 1), Key(1, 2)});
    StreamedBinaryWrite writer;
    writer.TransferRoot(c);
    for (size_t cut : {size_t(2), size_t(20), size_t(40)})
    {
        AnimationCurve back;
        StreamedBinaryRead reader(writer.GetBuffer().data(), cut);
        reader.TransferRoot(back);
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_TRUE(std::isfinite(back.Evaluate(0.5f)));
    }
}

namespace
{
    // Keys of older data: no weights.
    struct OldKeyframe
    {
        float time = 0, value = 0, inSlope = 0, outSlope = 0;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(time, "time");
            transfer.Transfer(value, "value");
            transfer.Transfer(inSlope, "inSlope");
            transfer.Transfer(outSlope, "outSlope");
        }
        static const char* GetTypeString() { return "Keyframe"; }
    };

    struct OldCurve
    {
        dynamic_array<OldKeyframe> m_Curve;
        int32_t m_PreInfinity = kInternalWrapModeRepeat;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            transfer.Transfer(m_Curve, "m_Curve");
            transfer.Align();
            transfer.Transfer(m_PreInfinity, "m_PreInfinity");
        }
        static const char* GetTypeString() { return "AnimationCurve"; }
    };
}

TEST(AnimationCurveTests, SafeReadOfOlderKeysFillsTheMissingFields)
{
    OldCurve old;
    for (int i = 0; i < 3; ++i)
    {
        OldKeyframe k;
        k.time = float(i);
        k.value = float(i * i);
        k.outSlope = 1.0f;
        old.m_Curve.push_back(k);
    }
    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(old);
    StreamedBinaryWrite writer;
    writer.TransferRoot(old);

    AnimationCurve c;
    c.SetPostInfinity(kInternalWrapModePingPong);  // absent from the old data: kept
    SafeBinaryRead reader(tree, writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(c);
    EXPECT_FALSE(reader.HasFailed());
    ASSERT_EQ(c.GetKeyCount(), 3);
    EXPECT_EQ(c.GetKey(2).value, 4.0f);
    EXPECT_EQ(c.GetKey(1).outSlope, 1.0f);
    EXPECT_EQ(c.GetKey(1).weightedMode, kNotWeighted);
    EXPECT_EQ(c.GetKey(1).inWeight, kDefaultWeight);
    EXPECT_EQ(c.GetPreInfinity(), kInternalWrapModeRepeat);
    EXPECT_EQ(c.GetPostInfinity(), kInternalWrapModePingPong);
}
} // namespace AnimationCurveTestsFile
