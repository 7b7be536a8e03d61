/*
 * Simulates wind and writes it as a table of sixteen shader vectors. SetDirectionAndStrength
 * stores targets and the time spans for reaching them; Advance then eases direction and strength
 * along those spans, adds a gust when gusting is on, and folds gust and strength into one value
 * `e` between 0 and 1. That value picks the point at which the curves are sampled, and so sets the
 * oscillators' speed and much of the table. Spans start at the time of the last Advance, so the
 * two methods share one clock.
 */
#include "Modules/Terrain/Public/SpeedTreeWind.h"

#include <algorithm>
#include <cmath>

// Listed in the table's row order, which the mask in Advance follows too. Advance writes nothing
// to the last row.
const char* const SpeedTreeWind::kPropertyNames[kTableSize] = {
    "_ST_WindVector",       "_ST_WindGlobal",      "_ST_WindBranch",      "_ST_WindBranchTwitch",
    "_ST_WindBranchWhip",   "_ST_WindBranchAnchor", "_ST_WindBranchAdherences", "_ST_WindTurbulences",
    "_ST_WindLeaf1Ripple",  "_ST_WindLeaf1Tumble", "_ST_WindLeaf1Twitch", "_ST_WindLeaf2Ripple",
    "_ST_WindLeaf2Tumble",  "_ST_WindLeaf2Twitch", "_ST_WindFrondRipple", "_ST_WindAnimation",
};

namespace
{
    struct XorShift128
    {
        uint32_t x = 0, y = 1, z = 1812433254u, w = 1900727103u;
    };
    // One generator serves every wind object, so the gusts of one depend on the draws of the
    // others, and ResetRandom restarts the sequence for all of them.
    XorShift128 s_Random;

    // A zero vector stays zero instead of being divided by zero. Two opposite directions average
    // to zero, and this is what gives the calm middle direction.
    Vector3f NormalizeOrZero(const Vector3f& v)
    {
        const float length = Magnitude(v);
        return length == 0.0f ? Vector3f(0.0f, 0.0f, 0.0f) : v / length;
    }

    double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

    // An S-curve over progress `p`, with an exponent of 12p - 6. It gives about 0.0025 at p = 0,
    // exactly 0.5 at p = 0.5 and about 0.9975 at p = 1, so it never quite reaches either end.
    double Logistic(double p) { return 1.0 / (1.0 + std::exp(-(6.0 * p - 6.0 * (1.0 - p)))); }
}

float SpeedTreeWind::RandomDraw()
{
    XorShift128& r = s_Random;
    const uint32_t t = r.x ^ (r.x << 11);
    r.x = r.y;
    r.y = r.z;
    r.z = r.w;
    r.w = r.w ^ (r.w >> 19) ^ t ^ (t >> 8);
    // Keeps the low 23 bits and divides by the largest value they can hold, so both 0 and 1 can
    // come out.
    return float(r.w & 0x7FFFFFu) * (1.0f / 8388607.0f);
}

void SpeedTreeWind::ResetRandom()
{
    s_Random = XorShift128();
}

// Ten samples spread evenly over `e` from 0 to 1, joined by straight lines. For e = 0.25, f is
// 2.25 and the result is 0.75 * curve[2] + 0.25 * curve[3]. At e = 1 the last sample is returned
// directly, which keeps curve[g + 1] within the array.
float SpeedTreeWind::EvaluateCurve(const Curve& curve, float e)
{
    const float f = 9.0f * e;
    const int g = int(f);
    if (g >= 9)
        return curve[9];
    if (g < 0)
        return curve[0];
    const float frac = f - float(g);
    return (1.0f - frac) * curve[g] + frac * curve[g + 1];
}

void SpeedTreeWind::SetDirectionAndStrength(const Vector4f& ds)
{
    const Vector3f d(ds.x, ds.y, ds.z);
    const double last = m_LastTime;
    // Compared with the target and not with the current direction, so passing the same value each
    // frame does not restart the turn.
    if (d.x != m_TargetDirection.x || d.y != m_TargetDirection.y || d.z != m_TargetDirection.z)
    {
        m_TargetDirection = d;
        // For unit vectors `k` is 0 when the direction is unchanged and 1 when it is reversed. The
        // turn lasts between half and all of the response time: a right angle has k = 0.5 and
        // takes 0.75 of it.
        const float k = 1.0f - (Dot(m_Direction, d) + 1.0f) * 0.5f;
        const float response = m_Params.directionResponse;
        m_DirectionStart = last;
        m_DirectionEnd = last + (response * k + response * 0.5f * (1.0f - k));
        m_DirectionAtStart = m_Direction;
        m_MiddleDirection = NormalizeOrZero((m_Direction + d) * 0.5f);
    }
    const float s = ds.w;
    if (s != m_TargetStrength)
    {
        // The same timing by size of change: from 0.2 to 0.6, k is 0.4 and the change takes 0.4 +
        // 0.3 = 0.7 of the response time. It starts from the current strength, so interrupting an
        // earlier change causes no jump.
        const float k = std::fabs(s - m_Strength);
        const float response = m_Params.strengthResponse;
        m_StrengthStart = last;
        m_StrengthEnd = last + (response * k + response * 0.5f * (1.0f - k));
        m_StrengthAtStart = m_Strength;
        m_TargetStrength = s;
    }
}

// A gust rises until m_GustRiseEnd, holds until m_GustHoldEnd and falls until m_GustFallEnd, all
// absolute times drawn when it starts. During the hold m_Gust simply keeps its last value.
void SpeedTreeWind::Gust(double t, double dt)
{
    const Params& p = m_Params;
    // A new gust may start after the last one has ended or while it holds, but not during its rise
    // or fall.
    if (t > m_GustFallEnd || (m_GustRiseEnd < t && t < m_GustHoldEnd))
    {
        const float r = RandomDraw();
        // With a zero `dt` both sides are zero, so no gust starts on such a step.
        if (double(p.gustFrequency) * dt * double(0.01f) > (1.0 - double(r)) * dt)
        {
            m_GustStart = t;
            m_GustStartValue = m_Gust;
            const double r1 = RandomDraw();
            double target = p.gustStrengthMin * r1 + p.gustStrengthMax * (1.0 - r1);
            // Limits the gust to what the strength leaves below 1: at strength 0.7 the target is
            // at most 0.3.
            target = std::min(target, 1.0 - double(m_Strength));
            m_GustTarget = target;
            const double k = std::fabs(target - double(m_Strength));
            // The base time, worked out as for a strength change. The rise takes one to two times
            // `u` and the fall two to three times, each multiplied by its scalar.
            const double u = p.strengthResponse * k + p.strengthResponse * 0.5 * (1.0 - k);
            const double scalar = target > double(m_Gust) ? p.gustRiseScalar : p.gustFallScalar;
            const double r2 = RandomDraw();
            m_GustRiseEnd = t + scalar * (u * r2 + 2.0 * u * (1.0 - r2));
            const double r3 = RandomDraw();
            m_GustHoldEnd = m_GustRiseEnd + (p.gustDurationMin * r3 + p.gustDurationMax * (1.0 - r3));
            const double r4 = RandomDraw();
            m_GustFallEnd = m_GustHoldEnd + p.gustFallScalar * (2.0 * u * r4 + 3.0 * u * (1.0 - r4));
        }
    }
    double gust = m_Gust;
    if (t < m_GustRiseEnd)
    {
        const double progress = (t - m_GustStart) / (m_GustRiseEnd - m_GustStart);
        const double s = Logistic(progress);
        gust = (1.0 - s) * m_GustStartValue + s * m_GustTarget;
    }
    else if (t > m_GustHoldEnd && m_GustFallEnd > 0.0)
    {
        const double progress = (t - m_GustHoldEnd) / (m_GustFallEnd - m_GustHoldEnd);
        const double s = 0.5 * progress + 0.5 * Logistic(progress);
        gust = (1.0 - s) * m_GustTarget;
    }
    // Past the end of the fall, progress exceeds 1 and the blend soon turns negative; the clamp is
    // what holds a finished gust at 0.
    m_Gust = float(Clamp01(gust));
}

void SpeedTreeWind::ComputeWindAnchor(float out[3]) const
{
    const Vector3f v(m_Direction.x, m_Direction.y + m_Params.anchorOffset, m_Direction.z);
    const Vector3f n = NormalizeOrZero(v);
    // The anchor is moved from its set position along the wind direction, after that direction has
    // been tilted by anchorOffset.
    const float distance = m_Params.sizeScale * m_Params.anchorDistanceScale;
    for (int i = 0; i < 3; ++i)
        out[i] = m_Params.anchorPosition[i] + (&n.x)[i] * distance;
}

void SpeedTreeWind::Advance(bool enabled, double t)
{
    // A last time of -1 counts as no earlier step, so `dt` is 0 and the oscillators do not leap by
    // the whole clock value. The time is stored even when wind is disabled, so enabling it later
    // does not produce one huge step.
    const double dt = m_LastTime == -1.0 ? 0.0 : t - m_LastTime;
    m_LastTime = t;
    Vector4f* table = m_Table;
    if (!enabled)
    {
        // The components a step writes (bit i: component i); the others,
        // and the anchor's length, keep their values.
        static const uint8_t kWritten[kTableSize] = {0xF, 0xF, 0xF, 0xF, 0x3, 0x7, 0x7, 0x3, 0x7, 0xF, 0x7, 0x7, 0xF, 0x7, 0xF, 0x0};
        for (int row = 0; row < kTableSize; ++row)
            for (int c = 0; c < 4; ++c)
                if (kWritten[row] & (1u << c))
                    table[row][c] = 0.0f;
        // Some components rest at 1 instead of 0; the global row's z is the same 1 that a zero
        // divisor gives when wind is enabled.
        table[kWindVector] = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        table[kWindGlobal] = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
        table[kWindLeaf1Ripple].z = 1.0f;
        table[kWindLeaf2Ripple].z = 1.0f;
        table[kWindFrondRipple].w = 1.0f;
        return;
    }
    // Runs before the strength is eased below, so the gust works with the previous step's
    // strength.
    if (m_GustingEnabled)
        Gust(t, dt);

    // Direction: eased through the middle direction, so opposite turns pass
    // through calm instead of spinning.
    {
        const double span = m_DirectionEnd - m_DirectionStart;
        // A zero span counts as a finished turn, which avoids dividing by zero.
        const double p = span == 0.0 ? 1.0 : Clamp01((t - m_DirectionStart) / span);
        // Averages a straight line with a smoothstep. At p = 0.25 this gives 0.125 + 0.078 =
        // 0.203, so `u` is about 0.41 on the way to the middle direction.
        const double q = 0.5 * p + 0.5 * p * p * (3.0 - 2.0 * p);
        Vector3f d;
        if (q < 0.5)
        {
            const float u = float(2.0 * q);
            d = m_DirectionAtStart * (1.0f - u) + m_MiddleDirection * u;
        }
        else
        {
            const float u = float(2.0 * (q - 0.5));
            d = m_MiddleDirection * (1.0f - u) + m_TargetDirection * u;
        }
        m_Direction = NormalizeOrZero(d);
    }
    {
        const double span = m_StrengthEnd - m_StrengthStart;
        const double p = span == 0.0 ? 0.0 : Clamp01((t - m_StrengthStart) / span);
        const float q = float(p * p * (3.0 - 2.0 * p));
        m_Strength = m_StrengthAtStart * (1.0f - q) + m_TargetStrength * q;
    }
    // The clamp is still needed although the gust target was capped, because the strength may have
    // grown since the gust began.
    const float e = std::min(1.0f, std::max(0.0f, m_Gust + m_Strength));
    const Params& pr = m_Params;
    m_GlobalOffset[0] += float(dt * (pr.globalMotionScale * m_Direction.x * e));
    m_GlobalOffset[1] += float(dt * (pr.globalMotionScale * m_Direction.y * e));
    for (int k = 0; k < kOscillators; ++k)
    {
        // Each oscillator adds up small steps instead of multiplying total time by speed, so a
        // change of wind alters its pace without a jump in phase.
        m_OscillatorIncrements[k] = float(dt * EvaluateCurve(pr.frequencies[k], e));
        m_OscillatorTimes[k] += m_OscillatorIncrements[k];
    }
    const float* time = m_OscillatorTimes;

    float anchor[3];
    ComputeWindAnchor(anchor);
    const Vector3f a(anchor[0], anchor[1], anchor[2]);
    const float anchorLength = Magnitude(a);
    // The row holds a unit direction with the length in w, and a zero anchor has no direction to
    // divide out.
    if (anchorLength == 0.0f)
        table[kWindBranchAnchor] = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    else
        table[kWindBranchAnchor] = Vector4f(a / anchorLength, anchorLength);

    table[kWindVector] = Vector4f(m_Direction, e);
    table[kWindGlobal] = Vector4f(time[0], EvaluateCurve(pr.global, e), pr.globalDivisor == 0.0f ? 1.0f : 1.0f / pr.globalDivisor, pr.globalW);
    table[kWindBranch] = Vector4f(time[1], EvaluateCurve(pr.branch1.branch, e), time[2], EvaluateCurve(pr.branch2.branch, e));
    table[kWindBranchTwitch] = Vector4f(pr.branch1.twitch[0], pr.branch1.twitch[1], pr.branch2.twitch[0], pr.branch2.twitch[1]);
    table[kWindBranchWhip].x = EvaluateCurve(pr.branch1.whip, e);
    table[kWindBranchWhip].y = EvaluateCurve(pr.branch2.whip, e);
    table[kWindBranchAdherences].x = EvaluateCurve(pr.branchAdherence1, e);
    table[kWindBranchAdherences].y = EvaluateCurve(pr.branch1.adherence, e) * (pr.options[3] ? pr.sizeScale : 1.0f);
    table[kWindBranchAdherences].z = EvaluateCurve(pr.branch2.adherence, e) * (pr.options[9] ? pr.sizeScale : 1.0f);
    table[kWindTurbulences].x = pr.branch1.turbulence;
    table[kWindTurbulences].y = pr.branch2.turbulence;

    const LeafGroup* leaves[2] = {&pr.leaf1, &pr.leaf2};
    const int rippleRows[2] = {kWindLeaf1Ripple, kWindLeaf2Ripple};
    const int tumbleRows[2] = {kWindLeaf1Tumble, kWindLeaf2Tumble};
    const int twitchRows[2] = {kWindLeaf1Twitch, kWindLeaf2Twitch};
    // Indices into the oscillator times: 3 to 5 serve the first leaf group and 6 to 8 the second.
    // Oscillators 0 to 2 feed the global and branch rows, and 9 the frond ripple.
    const int rippleTimes[2] = {3, 6}, tumbleTimes[2] = {4, 7}, twitchTimes[2] = {5, 8};
    for (int g = 0; g < 2; ++g)
    {
        const LeafGroup& leaf = *leaves[g];
        Vector4f& ripple = table[rippleRows[g]];
        ripple.x = time[rippleTimes[g]];
        ripple.y = EvaluateCurve(leaf.ripple, e);
        ripple.z = leaf.rippleValue;
        table[tumbleRows[g]] = Vector4f(time[tumbleTimes[g]], EvaluateCurve(leaf.tumble[0], e), EvaluateCurve(leaf.tumble[1], e),
                                        EvaluateCurve(leaf.tumble[2], e));
        // The twitch sharpness is divided by its oscillator's speed, so a
        // still oscillator gives no twitch rather than an infinite one.
        const float speed = EvaluateCurve(pr.frequencies[twitchTimes[g]], e);
        Vector4f& twitch = table[twitchRows[g]];
        twitch.x = EvaluateCurve(leaf.twitch, e);
        // For example, a sharpness of 0.5 at speed 2 gives 2.5.
        twitch.y = speed < 1.1920929e-7f ? 0.0f : 10.0f * leaf.twitchSharpness / speed;
        twitch.z = time[twitchTimes[g]];
    }
    table[kWindFrondRipple] = Vector4f(time[9], EvaluateCurve(pr.frondRipple, e), pr.frondRipplePair[0], pr.frondRipplePair[1]);
}
