#pragma once
// Keyframed float curves with cached cubic evaluation, wrap modes before the
// first and after the last key, and weighted (Bezier) or unweighted (Hermite)
// segments; plus the two-segment polynomial form of a short curve.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <limits>

enum WeightedMode
{
    kNotWeighted = 0,
    kInWeighted = 1 << 0,
    kOutWeighted = 1 << 1,
    kBothWeighted = kInWeighted | kOutWeighted,
};

enum InternalWrapMode
{
    kInternalWrapModePingPong = 0,
    kInternalWrapModeRepeat = 1,
    kInternalWrapModeClamp = 2,
};

constexpr float kDefaultWeight = 1.0f / 3.0f;

template<class T>
struct KeyframeTpl
{
    float time;
    T value;
    T inSlope;
    T outSlope;
    int32_t weightedMode;
    T inWeight;
    T outWeight;

    KeyframeTpl() : KeyframeTpl(0.0f, T()) {}
    KeyframeTpl(float t, const T& v)
        : time(t), value(v), inSlope(), outSlope(), weightedMode(kNotWeighted), inWeight(kDefaultWeight), outWeight(kDefaultWeight) {}

    bool operator==(const KeyframeTpl& o) const
    {
        return time == o.time && value == o.value && inSlope == o.inSlope && outSlope == o.outSlope &&
               weightedMode == o.weightedMode && inWeight == o.inWeight && outWeight == o.outWeight;
    }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
        transfer.Transfer(weightedMode, "weightedMode");
        transfer.Transfer(inWeight, "inWeight");
        transfer.Transfer(outWeight, "outWeight");
    }
    static const char* GetTypeString() { return "Keyframe"; }
    // 28 bytes in memory exactly as in the stream: arrays move as one block.
    static constexpr bool kAllowBlockTransfer = sizeof(T) == sizeof(float);
};
static_assert(sizeof(KeyframeTpl<float>) == 28, "keyframes are 28-byte records");

template<class T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> Keyframe;
    typedef dynamic_array<Keyframe> KeyframeContainer;

    // One cubic segment: c3 + d (c2 + d (c1 + d c0)) for time <= t < timeEnd,
    // d = t - time. index is the segment's left key and the next search's hint.
    struct Cache
    {
        int index;
        float time;
        float timeEnd;
        T coeff[4];

        Cache() { Invalidate(); }
        void Invalidate()
        {
            index = 0;
            time = std::numeric_limits<float>::infinity();
            timeEnd = -std::numeric_limits<float>::infinity();
            for (T& c : coeff)
                c = T();
        }
    };

    AnimationCurveTpl();

    // The cache may be null: the curve's own cache is used and updated.
    T Evaluate(float t, Cache* cache = nullptr) const;
    void EvaluateWithoutCache(float t, T& output) const;
    float WrapTime(float t) const;
    void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;
    void InvalidateCache();

    static T InterpolateKeyframe(const Keyframe& lhs, const Keyframe& rhs, float t);
    static T HermiteInterpolate(const Keyframe& lhs, const Keyframe& rhs, float t);
    static T BezierInterpolate(const Keyframe& lhs, const Keyframe& rhs, float t);
    static float BezierExtractU(float t, float w1, float w2);

    // Replaces the keys (invalid ones dropped) without sorting them.
    void Assign(const Keyframe* first, const Keyframe* last);
    // Drops keys whose time or value is infinite or NaN.
    void StripInvalidKeys();

    int GetKeyCount() const { return int(m_Curve.size()); }
    const Keyframe& GetKey(int i) const { return m_Curve[i]; }
    KeyframeContainer& GetKeys() { return m_Curve; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }

    int GetPreInfinity() const { return m_PreInfinity; }
    int GetPostInfinity() const { return m_PostInfinity; }
    void SetPreInfinity(int mode) { m_PreInfinity = mode; InvalidateCache(); }
    void SetPostInfinity(int mode) { m_PostInfinity = mode; InvalidateCache(); }
    math::RotationOrder GetRotationOrder() const { return math::RotationOrder(m_RotationOrder); }
    void SetRotationOrder(math::RotationOrder order) { m_RotationOrder = order; }

    const Cache& GetEvaluationCache() const { return m_EvaluationCache; }

    bool operator==(const AnimationCurveTpl& o) const;
    bool operator!=(const AnimationCurveTpl& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Curve, "m_Curve", kHideInEditorMask);
        transfer.Align();
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kHideInEditorMask);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kHideInEditorMask);
        transfer.Transfer(m_RotationOrder, "m_RotationOrder", kHideInEditorMask);
        if (transfer.IsReading())
            InvalidateCache();
    }
    static const char* GetTypeString() { return "AnimationCurve"; }

private:
    T EvaluateCache(const Cache& cache, float t) const
    {
        const float d = t - cache.time;
        return cache.coeff[3] + d * (cache.coeff[2] + d * (cache.coeff[1] + d * cache.coeff[0]));
    }
    bool IsWeightedSegment(int lhs, int rhs) const
    {
        return (m_Curve[lhs].weightedMode & kOutWeighted) || (m_Curve[rhs].weightedMode & kInWeighted);
    }
    void SetConstantCache(Cache& cache, int index, float time, float timeEnd, const T& value) const;
    float Repeat(float t, float first, float length) const;

    mutable Cache m_EvaluationCache;
    mutable Cache m_ClampCache;
    KeyframeContainer m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
    int32_t m_RotationOrder;
};

typedef KeyframeTpl<float> KeyframeFloat;
typedef AnimationCurveTpl<float> AnimationCurve;

template<class T>
bool IsWeightedCurve(const AnimationCurveTpl<T>& curve);

// The curve of up to three keys over 0..1 as two cubic segments meeting at
// timeValue.
struct OptimizedPolynomialCurve
{
    struct Polynomial
    {
        float coeff[4];
    };

    Polynomial segments[2];
    float timeValue;

    OptimizedPolynomialCurve();
    // False (and nothing written) when the curve does not qualify.
    bool BuildOptimizedCurve(const AnimationCurve& curve, float scale);
};

bool IsValidOptimizedPolynomialCurve(const AnimationCurve& curve);

// The native side of the script curve object.
namespace AnimationCurveBindings
{
    AnimationCurve* Internal_Create(const KeyframeFloat* keys, int keyCount);
    void SetKeys(AnimationCurve& curve, const KeyframeFloat* keys, int keyCount);
    void Internal_Destroy(AnimationCurve* curve);
    bool Internal_Equals(const AnimationCurve* a, const AnimationCurve* b);
}
