#pragma once
// The wind of one tree model (or of a group of trees sharing it): moves its
// direction and strength smoothly towards the target the wind manager gives
// it, adds random gusts, advances ten oscillators and fills the sixteen
// four-float shader values the tree shaders read.
//
// The parameters are filled by the owner from tree model data before use;
// nothing in this library fills them. Advance writes the table; uploading it
// to materials is the tree renderer's business.
//
// Threads: main thread (the wind manager's update). The random generator is
// process-wide and not locked. Nothing fails or allocates.
#include "Runtime/Math/Vector4.h"

#include <cstdint>

class SpeedTreeWind
{
public:
    enum { kCurveSamples = 10, kOscillators = 10, kTableSize = 16 };
    typedef float Curve[kCurveSamples];

    // The shader property each table row is uploaded to, in table order.
    static const char* const kPropertyNames[kTableSize];
    enum TableRow
    {
        kWindVector, kWindGlobal, kWindBranch, kWindBranchTwitch, kWindBranchWhip, kWindBranchAnchor,
        kWindBranchAdherences, kWindTurbulences, kWindLeaf1Ripple, kWindLeaf1Tumble, kWindLeaf1Twitch,
        kWindLeaf2Ripple, kWindLeaf2Tumble, kWindLeaf2Twitch, kWindFrondRipple, kWindAnimation,
    };

    struct LeafGroup
    {
        Curve ripple;
        Curve tumble[3];
        Curve twitch;
        float twitchSharpness;
        float unused[4];
        float rippleValue;
    };
    struct BranchLevel
    {
        Curve branch;
        Curve adherence;
        Curve whip;
        float turbulence;
        float twitch[2];
    };

    struct Params
    {
        float strengthResponse = 0.0f;
        float directionResponse = 0.0f;
        float anchorOffset = 0.0f;
        float anchorDistanceScale = 0.0f;
        Curve frequencies[kOscillators] = {};
        float globalDivisor = 0.0f;
        float globalW = 0.0f;
        Curve global = {};
        Curve branchAdherence1 = {};
        BranchLevel branch1 = {};
        BranchLevel branch2 = {};
        LeafGroup leaf1 = {};
        LeafGroup leaf2 = {};
        Curve frondRipple = {};
        float frondRipplePair[2] = {};
        float unused1[4] = {};
        float globalMotionScale = 0.0f;
        float unused2[5] = {};
        float gustFrequency = 0.0f;
        float gustStrengthMin = 0.0f, gustStrengthMax = 0.0f;
        float gustDurationMin = 0.0f, gustDurationMax = 0.0f;
        float gustRiseScalar = 0.0f, gustFallScalar = 0.0f;
        float anchorPosition[3] = {};
        float sizeScale = 0.0f;
        bool options[16] = {};  // numbered from 1: option k is options[k - 1]
    };

    // Starts transitions towards direction (x, y, z) and strength w.
    void SetDirectionAndStrength(const Vector4f& directionAndStrength);
    // One simulation step at `time`; disabled writes the calm table.
    void Advance(bool enabled, double time);
    // Records the time only, so a later Advance does not jump.
    void AdvanceWithoutUpdate(double time) { m_LastTime = time; }
    void Gust(double time, double elapsed);
    void ComputeWindAnchor(float out[3]) const;

    // A curve at effective strength e in [0, 1], sampled at e = k / 9.
    static float EvaluateCurve(const Curve& curve, float e);
    // One draw of the process-wide generator, in [0, 1].
    static float RandomDraw();
    // Tests: restarts the generator from its first state.
    static void ResetRandom();

    Params m_Params;

    float m_Strength = 0.0f;
    Vector3f m_Direction{0.0f, 0.0f, 0.0f};
    double m_LastTime = -1.0;
    bool m_GustingEnabled = false;
    float m_Gust = 0.0f;
    double m_GustTarget = 0.0;
    double m_GustRiseEnd = 0.0, m_GustFallEnd = 0.0, m_GustStart = 0.0;
    double m_GustStartValue = 0.0;
    double m_GustHoldEnd = 0.0;
    float m_TargetStrength = 0.0f;
    double m_StrengthStart = 0.0, m_StrengthEnd = 0.0;
    float m_StrengthAtStart = 0.0f;
    Vector3f m_TargetDirection{0.0f, 0.0f, 0.0f};
    Vector3f m_MiddleDirection{0.0f, 0.0f, 0.0f};
    double m_DirectionStart = 0.0, m_DirectionEnd = 0.0;
    Vector3f m_DirectionAtStart{0.0f, 0.0f, 0.0f};
    float m_GlobalOffset[2] = {0.0f, 0.0f};
    float m_OscillatorIncrements[kOscillators] = {};
    float m_OscillatorTimes[kOscillators] = {};
    Vector4f m_Table[kTableSize] = {};
};
