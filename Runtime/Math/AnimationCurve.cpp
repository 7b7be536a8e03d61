/*
 * Evaluates a keyframed curve by finding the segment around a time, reducing it to a cubic kept in
 * a Cache, and reusing that cubic while later times stay inside its range. Weighted segments are
 * solved as Beziers on every call, and times outside the keys are first clamped, repeated or
 * mirrored. The segment search needs keys in ascending time: SetKeys sorts them, Assign does not.
 * Evaluate is const but writes the curve's own cache when given none, so threads sharing a curve
 * must each pass their own.
 */
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // Positive infinity in a slope marks a segment that holds its left value until the next key.
    inline bool IsStep(float slope) { return slope == kInfinity; }

    // Cube root keeping the sign of a negative argument.
    inline float SignedCubeRoot(float x)
    {
        if (x == 0.0f)
            return 0.0f;
        // The logarithm takes only positive input, so the sign is put back afterwards: -8 gives
        // exp(2.079 / 3) = 2, returned as -2.
        const float r = std::exp(std::log(std::fabs(x)) / 3.0f);
        return x < 0.0f ? -r : r;
    }

    // NaN fails both comparisons, so an undefined root counts as out of range.
    inline bool InUnitRange(float u) { return u >= 0.0f && u <= 1.0f; }
}

template<class T>
AnimationCurveTpl<T>::AnimationCurveTpl()
    : m_Curve(kMemDynamicArray), m_PreInfinity(kInternalWrapModeClamp), m_PostInfinity(kInternalWrapModeClamp), m_RotationOrder(math::kOrderZXY)
{
}

// Must follow any change to keys or wrap modes, because Evaluate trusts a cached range without
// looking at the keys again. Caches owned by callers are not reached from here; their owners must
// invalidate them.
template<class T>
void AnimationCurveTpl<T>::InvalidateCache()
{
    m_EvaluationCache.Invalidate();
    m_ClampCache.Invalidate();
}

template<class T>
float AnimationCurveTpl<T>::Repeat(float t, float first, float length) const
{
    // A curve whose keys share one time has no period to repeat.
    if (!(length > 0.0f))
        return first;
    // floor rounds towards minus infinity, so times before the first key also land in the period.
    // With first 1 and length 2, time 6 gives 1 + (5 - 4) = 2 and time 0 gives 1 + (-1 + 2) = 2.
    return first + ((t - first) - length * std::floor((t - first) / length));
}

template<class T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
    if (m_Curve.empty())
        return t;
    const float first = m_Curve[0].time;
    const float last = m_Curve[m_Curve.size() - 1].time;
    const float length = last - first;
    if (t >= first && t <= last)
        return t;
    const int mode = t < first ? m_PreInfinity : m_PostInfinity;
    if (mode == kInternalWrapModeClamp)
        return t < first ? first : last;
    if (mode == kInternalWrapModePingPong)
    {
        if (!(length > 0.0f))
            return first;
        // v runs from -length to length over a double period, and its absolute value folds the
        // second half back. With first 0 and length 2, time 3 gives v = 1 and result 1; time 5
        // gives v = -1 and again 1.
        const float v = (t - first) - 2.0f * length * std::floor((t - first) / (2.0f * length)) - length;
        return first + (length - std::fabs(v));
    }
    return Repeat(t, first, length);
}

// Finds the segment with keys[lhs].time <= t < keys[rhs].time, trying the keys near the cached
// index before a binary search. The curve must have at least one key. A time before the first key
// gives lhs -1, which callers raise to 0; at or past the last key the binary search makes both
// indices the last key.
template<class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    const int count = int(m_Curve.size());
    const Keyframe* keys = m_Curve.data();
    int hint = cache.index;
    if (hint != -1)
    {
        // A caller's cache may date from a longer key array, so its index is brought back into
        // range before it is used.
        hint = std::clamp(hint, 0, count - 1);
        if (t > keys[hint].time)
        {
            for (int i = 0; i < 3; ++i)
            {
                // The first later key ends the segment. With keys at 0, 1, 2, 3, 4, hint 2 and t
                // 3.5, key 3 is not later but key 4 is, so lhs is 3.
                if (hint + i + 1 < count && keys[hint + i + 1].time > t)
                {
                    lhs = hint + i;
                    rhs = std::min(lhs + 1, count - 1);
                    return;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                if (hint - i >= 0 && keys[hint - i].time <= t)
                {
                    lhs = hint - i;
                    rhs = std::min(lhs + 1, count - 1);
                    return;
                }
            }
        }
    }
    // upper_bound gives the first key strictly later than t, so a time exactly on a key starts
    // that key's segment: keys 0, 1, 2 and t 1 give lhs 1.
    const Keyframe* upper = std::upper_bound(keys, keys + count, t, [](float value, const Keyframe& k) { return value < k.time; });
    lhs = int(upper - keys) - 1;
    rhs = std::min(lhs + 1, count - 1);
}

template<class T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
    // Callers sample inside the keys; a time before the first key still gets
    // a valid segment rather than key -1.
    lhs = std::max(lhs, 0);
    rhs = std::max(rhs, 0);
    const Keyframe& l = m_Curve[lhs];
    const Keyframe& r = m_Curve[rhs];
    cache.index = lhs;
    // The range is stored shifted by timeOffset, so a repeated segment can be evaluated with the
    // original, unwrapped time.
    cache.time = l.time + timeOffset;
    cache.timeEnd = r.time + timeOffset;

    // The minimum width keeps the divisions below finite when two keys share a time.
    const float dx = std::max(r.time - l.time, 0.0001f);
    const T dy = r.value - l.value;
    const T m1 = l.outSlope;
    const T m2 = r.inSlope;
    // An infinite slope would turn the coefficients into infinities or NaN, so a step is stored as
    // a constant.
    if (IsStep(m1) || IsStep(m2))
    {
        cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = T();
        cache.coeff[3] = l.value;
        return;
    }
    // Hermite segment rewritten in powers of the time since the left key. With flat slopes, dx 2
    // and dy 4, the cubic term is -1 and the square term 3, so the rise is 2 halfway and 4 at the
    // right key.
    const float dx2 = dx * dx;
    cache.coeff[0] = (m1 * dx + m2 * dx - 2.0f * dy) / (dx2 * dx);
    cache.coeff[1] = (3.0f * dy - 2.0f * m1 * dx - m2 * dx) / dx2;
    cache.coeff[2] = m1;
    cache.coeff[3] = l.value;
}

template<class T>
void AnimationCurveTpl<T>::SetConstantCache(Cache& cache, int index, float time, float timeEnd, const T& value) const
{
    cache.index = index;
    cache.time = time;
    cache.timeEnd = timeEnd;
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = T();
    cache.coeff[3] = value;
}

template<class T>
T AnimationCurveTpl<T>::Evaluate(float t, Cache* optionalCache) const
{
    const int count = int(m_Curve.size());
    if (count == 1)
        return m_Curve[0].value;
    Cache& cache = optionalCache ? *optionalCache : m_EvaluationCache;
    // An invalidated cache starts at plus infinity and ends at minus infinity, so no time passes
    // this test.
    if (cache.time <= t && t < cache.timeEnd)
        return EvaluateCache(cache, t);
    if (count == 0)
        return T();

    const float first = m_Curve[0].time;
    const float last = m_Curve[count - 1].time;
    // Assign drops keys with infinite times, but Transfer and GetKeys can still bring them in, and
    // wrapping over an infinite length has no meaningful result.
    if (!std::isfinite(first) || !std::isfinite(last))
        return T();

    int lhs, rhs;
    // The range excludes the last key's time, which takes the after-the-end branch below; there
    // repeat mode wraps it to the first key.
    if (t >= first && t < last)
    {
        FindIndexForSampling(cache, t, lhs, rhs);
        // A weighted segment is not a cubic in time, so it cannot be cached; the cache keeps its
        // earlier segment and hint.
        if (IsWeightedSegment(lhs, rhs))
            return InterpolateKeyframe(m_Curve[lhs], m_Curve[rhs], t);
        CalculateCacheData(cache, lhs, rhs, 0.0f);
        return EvaluateCache(cache, t);
    }

    const float length = last - first;
    if (t < first)
    {
        if (m_PreInfinity == kInternalWrapModeClamp)
        {
            // The cached range reaches 1000 units back from t; an earlier time simply misses and
            // fills it again.
            SetConstantCache(cache, 0, t - 1000.0f, first, m_Curve[0].value);
            return m_Curve[0].value;
        }
        if (m_PreInfinity == kInternalWrapModeRepeat)
        {
            const float w = Repeat(t, first, length);
            FindIndexForSampling(cache, w, lhs, rhs);
            if (IsWeightedSegment(std::max(lhs, 0), rhs))
                return InterpolateKeyframe(m_Curve[std::max(lhs, 0)], m_Curve[rhs], w);
            CalculateCacheData(cache, lhs, rhs, t - w);
            return EvaluateCache(cache, t);
        }
    }
    else
    {
        if (m_PostInfinity == kInternalWrapModeClamp)
        {
            // The range has no end, so later finite times return the last value straight from the
            // cache.
            SetConstantCache(cache, count - 1, last, kInfinity, m_Curve[count - 1].value);
            return m_Curve[count - 1].value;
        }
        if (m_PostInfinity == kInternalWrapModeRepeat)
        {
            // Rounding in Repeat can step just outside the keys, so the result is clamped before
            // the search.
            const float w = std::clamp(Repeat(t, first, length), first, last);
            FindIndexForSampling(cache, w, lhs, rhs);
            if (IsWeightedSegment(std::max(lhs, 0), rhs))
                return InterpolateKeyframe(m_Curve[std::max(lhs, 0)], m_Curve[rhs], w);
            // The offset moves the segment to the current repetition. With keys at 0 and 2, t 5
            // wraps to 1 and the cached range becomes 4 to 6, so t 5.5 is then a hit.
            CalculateCacheData(cache, lhs, rhs, t - w);
            return EvaluateCache(cache, t);
        }
    }
    // Ping-pong is not cached: its mirrored passes run backwards, which a time offset alone cannot
    // express.
    T value;
    EvaluateWithoutCache(t, value);
    return value;
}

template<class T>
void AnimationCurveTpl<T>::EvaluateWithoutCache(float t, T& output) const
{
    const int count = int(m_Curve.size());
    if (count == 0)
    {
        output = T();
        return;
    }
    if (count == 1)
    {
        output = m_Curve[0].value;
        return;
    }
    const float w = WrapTime(t);
    int lhs, rhs;
    // The curve's own cache only supplies a search hint here and is not written.
    FindIndexForSampling(m_EvaluationCache, w, lhs, rhs);
    lhs = std::max(lhs, 0);
    output = InterpolateKeyframe(m_Curve[lhs], m_Curve[rhs], w);
}

template<class T>
T AnimationCurveTpl<T>::InterpolateKeyframe(const Keyframe& lhs, const Keyframe& rhs, float t)
{
    // Steps are tested first because an infinite slope would spoil either formula below.
    if (IsStep(lhs.outSlope) || IsStep(rhs.inSlope))
        return lhs.value;
    if ((lhs.weightedMode & kOutWeighted) || (rhs.weightedMode & kInWeighted))
        return BezierInterpolate(lhs, rhs, t);
    return HermiteInterpolate(lhs, rhs, t);
}

template<class T>
T AnimationCurveTpl<T>::HermiteInterpolate(const Keyframe& lhs, const Keyframe& rhs, float t)
{
    const float dx = rhs.time - lhs.time;
    if (dx == 0.0f)
        return lhs.value;
    const float u = (t - lhs.time) / dx;
    const float u2 = u * u, u3 = u2 * u;
    // Slopes are per unit of time while u runs from 0 to 1, so they are scaled by the segment's
    // width.
    const T m0 = lhs.outSlope * dx;
    const T m1 = rhs.inSlope * dx;
    return lhs.value * (2.0f * u3 - 3.0f * u2 + 1.0f) + m0 * (u3 - 2.0f * u2 + u) + rhs.value * (3.0f * u2 - 2.0f * u3) + m1 * (u3 - u2);
}

template<class T>
T AnimationCurveTpl<T>::BezierInterpolate(const Keyframe& lhs, const Keyframe& rhs, float t)
{
    const float dx = rhs.time - lhs.time;
    if (dx == 0.0f)
        return lhs.value;
    const float w1 = (lhs.weightedMode & kOutWeighted) ? lhs.outWeight : kDefaultWeight;
    const float w2 = (rhs.weightedMode & kInWeighted) ? rhs.inWeight : kDefaultWeight;
    // Time is itself a Bezier in u, so u is solved from the time first and then used for the
    // value. Weights are fractions of the segment's width, and the right one is measured back from
    // the right key.
    const float u = BezierExtractU((t - lhs.time) / dx, w1, 1.0f - w2);
    const T p0 = lhs.value;
    // Outgoing slope 3, width 2 and weight 0.5 put this handle 1 unit after the left key and 3
    // above it.
    const T p1 = lhs.value + lhs.outSlope * (dx * w1);
    const T p2 = rhs.value - rhs.inSlope * (dx * w2);
    const T p3 = rhs.value;
    const float v = 1.0f - u;
    return p0 * (v * v * v) + p1 * (3.0f * v * v * u) + p2 * (3.0f * v * u * u) + p3 * (u * u * u);
}

template<class T>
float AnimationCurveTpl<T>::BezierExtractU(float t, float w1, float w2)
{
    // x(u) = t for the time Bezier with control points 0, w1, w2, 1.
    const float a = 3.0f * w1 - 3.0f * w2 + 1.0f;
    const float b = 3.0f * w2 - 6.0f * w1;
    const float c = 3.0f * w1;
    // When rounding pushes a root just outside 0..1, the end nearer to t is used instead.
    const float fallback = t < 0.5f ? 0.0f : 1.0f;

    // The cubic a u^3 + b u^2 + c u = t is solved by its real degree, since dividing by a nearly
    // zero leading coefficient would lose all precision.
    if (std::fabs(a) > 0.001f)
    {
        // Cardano's method: shifting by s removes the square term, and the sign of d tells one
        // real root from three. With w1 1, w2 0 and t 0.5, s is 0.5 and q, p and d are 0, so u is
        // 0.5.
        const float s = -b / (3.0f * a);
        const float q = s * s * s + (b * c + 3.0f * a * t) / (6.0f * a * a);
        const float p = c / (3.0f * a) - s * s;
        const float d = q * q + p * p * p;
        if (d >= 0.0f)
        {
            const float root = std::sqrt(d);
            const float u = s + SignedCubeRoot(q + root) + SignedCubeRoot(q - root);
            return InUnitRange(u) ? u : fallback;
        }
        // With three real roots the cube roots are of complex numbers, so they are taken in polar
        // form and the first root within 0..1 is chosen.
        const float theta = std::atan2(std::sqrt(-d), q);
        const float rho = SignedCubeRoot(std::sqrt(q * q - d));
        const float kTwoThirdsPi = 2.0943951f;
        const float roots[3] = {s + 2.0f * rho * std::cos(theta / 3.0f), s + 2.0f * rho * std::cos(theta / 3.0f + kTwoThirdsPi),
                                s + 2.0f * rho * std::cos(theta / 3.0f - kTwoThirdsPi)};
        for (float u : roots)
            if (InUnitRange(u))
                return u;
        return fallback;
    }
    if (std::fabs(b) > 0.001f)
    {
        const float r = std::sqrt(c * c + 4.0f * b * t);
        const float u1 = (-c - r) / (2.0f * b);
        if (InUnitRange(u1))
            return u1;
        const float u2 = (r - c) / (2.0f * b);
        if (InUnitRange(u2))
            return u2;
        return fallback;
    }
    // Default weights arrive as 1/3 and 2/3, making a and b zero and c 1, so u equals t.
    if (std::fabs(c) > 0.001f)
        return t / c;
    return 0.0f;
}

// Compacts in place and keeps the order. Slopes are not checked because an infinite one is a valid
// step. The caches are left alone, so a direct caller must invalidate them.
template<class T>
void AnimationCurveTpl<T>::StripInvalidKeys()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Curve.size(); ++i)
    {
        const Keyframe& k = m_Curve[i];
        if (std::isfinite(k.time) && std::isfinite(k.value))
            m_Curve[kept++] = k;
    }
    m_Curve.resize_uninitialized(kept);
}

template<class T>
void AnimationCurveTpl<T>::Assign(const Keyframe* first, const Keyframe* last)
{
    m_Curve.assign(first, last);
    StripInvalidKeys();
    InvalidateCache();
}

template<class T>
bool AnimationCurveTpl<T>::operator==(const AnimationCurveTpl& o) const
{
    if (m_Curve.size() != o.m_Curve.size())
        return false;
    for (size_t i = 0; i < m_Curve.size(); ++i)
        if (!(m_Curve[i] == o.m_Curve[i]))
            return false;
    // Caches are not compared, so having been evaluated does not make a curve unequal.
    return m_PreInfinity == o.m_PreInfinity && m_PostInfinity == o.m_PostInfinity && m_RotationOrder == o.m_RotationOrder;
}

template<class T>
bool IsWeightedCurve(const AnimationCurveTpl<T>& curve)
{
    // A single key has no segment for a weight to shape.
    if (curve.GetKeyCount() <= 1)
        return false;
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        if (curve.GetKey(i).weightedMode != kNotWeighted)
            return true;
    return false;
}

// The template bodies live here, so other files can link only against these float instances.
template class AnimationCurveTpl<float>;
template bool IsWeightedCurve<float>(const AnimationCurveTpl<float>&);

OptimizedPolynomialCurve::OptimizedPolynomialCurve() : timeValue(1.0f)
{
    for (Polynomial& s : segments)
        for (float& c : s.coeff)
            c = 0.0f;
}

bool IsValidOptimizedPolynomialCurve(const AnimationCurve& curve)
{
    const int count = curve.GetKeyCount();
    // Weighted segments have no cubic in time to copy, and two segments can hold at most three
    // keys. Empty and single-key curves pass without a time check because they are constant.
    if (count > 3 || IsWeightedCurve(curve))
        return false;
    if (count >= 2)
    {
        if (std::fabs(curve.GetKey(0).time) > 0.0001f || std::fabs(curve.GetKey(count - 1).time - 1.0f) > 0.0001f)
            return false;
    }
    return true;
}

bool OptimizedPolynomialCurve::BuildOptimizedCurve(const AnimationCurve& curve, float scale)
{
    if (!IsValidOptimizedPolynomialCurve(curve))
        return false;
    *this = OptimizedPolynomialCurve();
    const int count = curve.GetKeyCount();
    if (count == 0)
        return true;
    if (count == 1)
    {
        segments[0].coeff[3] = segments[1].coeff[3] = curve.GetKey(0).value * scale;
        return true;
    }
    for (int i = 0; i < 2; ++i)
    {
        if (i + 1 < count)
        {
            AnimationCurve::Cache cache;
            curve.CalculateCacheData(cache, i, i + 1, 0.0f);
            for (int c = 0; c < 4; ++c)
                segments[i].coeff[c] = cache.coeff[c];
        }
        else
        {
            // With two keys the only segment is copied, so both entries describe the same cubic.
            segments[i] = segments[i - 1];
        }
    }
    // A cubic is linear in its coefficients, so scaling all four scales the curve's values and
    // leaves its times alone.
    for (Polynomial& s : segments)
        for (float& c : s.coeff)
            c *= scale;
    timeValue = count == 3 ? curve.GetKey(1).time : 1.0f;
    return true;
}

namespace AnimationCurveBindings
{
    // The caller owns the result and releases it with Internal_Destroy, which uses the same memory
    // label.
    AnimationCurve* Internal_Create(const KeyframeFloat* keys, int keyCount)
    {
        AnimationCurve* curve = ZELTO_NEW(AnimationCurve, kMemAnimation)();
        SetKeys(*curve, keys, keyCount);
        return curve;
    }

    void SetKeys(AnimationCurve& curve, const KeyframeFloat* keys, int keyCount)
    {
        if (keyCount < 0 || (keyCount > 0 && keys == nullptr))
        {
            ErrorStringMsg("AnimationCurve keys: %d keys at %p is not a valid key array", keyCount, static_cast<const void*>(keys));
            // An invalid array is logged and then treated as empty, so the curve's previous keys
            // are still replaced.
            keyCount = 0;
        }
        curve.Assign(keys, keys + keyCount);
        AnimationCurve::KeyframeContainer& k = curve.GetKeys();
        // Sorting comes after Assign has dropped NaN times, which would break the ordering
        // std::sort relies on. Keys with equal times may end up in either order.
        std::sort(k.begin(), k.end(), [](const KeyframeFloat& a, const KeyframeFloat& b) { return a.time < b.time; });
        // GetKeys hands out the array without touching the caches, so an edit made through it must
        // end with this call.
        curve.InvalidateCache();
    }

    void Internal_Destroy(AnimationCurve* curve)
    {
        if (curve == nullptr)
            return;
        ZELTO_DELETE(curve, kMemAnimation);
    }

    bool Internal_Equals(const AnimationCurve* a, const AnimationCurve* b)
    {
        // Also makes two null curves equal.
        if (a == b)
            return true;
        if (a == nullptr || b == nullptr)
            return false;
        return *a == *b;
    }
}
