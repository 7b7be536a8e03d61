/*
 * Owns the curves and gradients behind the particle values, allocating each under the value's
 * memory label the first time it is written. In MinMaxCurve, Reset stores the mode and scalars,
 * brings existing curves into line with them, then has BuildCurves derive the polynomial forms and
 * sets the valid flag from its result. MinMaxGradient works the same way without a derived form.
 * Changing the mode frees nothing; records and gradients live until the destructor.
 */
#include "Modules/ParticleSystem/MinMaxCurve.h"

#include <cmath>
#include <new>

// Constant-initialised: they exist before any code runs, whatever the link order.
constinit MinMaxCurve MinMaxCurve::kDefault(kMemParticles);
constinit MinMaxGradient MinMaxGradient::kDefault(kMemParticles);

namespace
{
    // Two keys over 0..1 at one value.
    void SetConstant(AnimationCurve& curve, float value)
    {
        const KeyframeFloat keys[2] = {KeyframeFloat(0.0f, value), KeyframeFloat(1.0f, value)};
        curve.Assign(keys, keys + 2);
    }

    // The unit ramp a curve mode starts from.
    void SetRamp(AnimationCurve& curve)
    {
        KeyframeFloat keys[2] = {KeyframeFloat(0.0f, 0.0f), KeyframeFloat(1.0f, 1.0f)};
        // Both slopes equal the rise over the run, 1 / 1, so the segment is a straight line.
        keys[0].outSlope = 1.0f;
        keys[1].inSlope = 1.0f;
        curve.Assign(keys, keys + 2);
    }

    const float kNearlyZero = 0.000001f;
}

MinMaxCurve::~MinMaxCurve()
{
    Free(m_MinCurve);
    Free(m_MaxCurve);
}

MinMaxCurveRecord* MinMaxCurve::Create()
{
    void* memory = ZELTO_MALLOC_ALIGNED(m_Label, sizeof(MinMaxCurveRecord), alignof(MinMaxCurveRecord));
    return new (memory) MinMaxCurveRecord();
}

void MinMaxCurve::Free(MinMaxCurveRecord*& record)
{
    if (record == nullptr)
        return;
    record->~MinMaxCurveRecord();
    ZELTO_FREE(m_Label, record);
    record = nullptr;
}

void MinMaxCurve::ResetCurves()
{
    // Reads m_Scalar, so the scalar must be set first: 5 gives constant 1, while 0.0000005 gives
    // constant 0.
    SetConstant(GetWritableCurve().curve, std::fabs(m_Scalar) > kNearlyZero ? 1.0f : 0.0f);
}

void MinMaxCurve::ResetMinCurves()
{
    SetConstant(GetWritableMinCurve().curve, std::fabs(m_MinScalar) > kNearlyZero ? 1.0f : 0.0f);
}

MinMaxCurveRecord& MinMaxCurve::GetWritableCurve()
{
    if (m_MaxCurve == nullptr)
    {
        // The pointer is set before ResetCurves, which calls back into this method; with it still
        // null the two would recurse without end.
        m_MaxCurve = Create();
        ResetCurves();
    }
    return *m_MaxCurve;
}

MinMaxCurveRecord& MinMaxCurve::GetWritableMinCurve()
{
    if (m_MinCurve == nullptr)
    {
        m_MinCurve = Create();
        ResetMinCurves();
    }
    return *m_MinCurve;
}

bool MinMaxCurve::BuildCurves()
{
    if (m_Mode == kMinMaxCurveConstant || m_Mode == kMinMaxCurveTwoConstants)
        return false;
    MinMaxCurveRecord& max = GetWritableCurve();
    const bool built = max.polynomial.BuildOptimizedCurve(max.curve, m_Scalar);
    // The min curve is tried only in two-curve mode and only once the max curve has qualified, so
    // one failure makes the whole result false.
    if (m_Mode != kMinMaxCurveTwoCurves || !built)
        return built;
    MinMaxCurveRecord& min = GetWritableMinCurve();
    return min.polynomial.BuildOptimizedCurve(min.curve, m_Scalar);
}

void MinMaxCurve::Reset(ParticleSystemCurveMode mode, float value)
{
    m_Mode = mode;
    m_Flags &= uint8_t(~kOptimizedCurvesValid);
    m_MinScalar = value;
    m_Scalar = value;
    // Only existing curves are reset, since ResetCurves on a null record would allocate one that a
    // constant mode has no use for.
    if (m_MinCurve != nullptr)
        ResetMinCurves();
    if (m_MaxCurve != nullptr)
        ResetCurves();
    if (mode == kMinMaxCurveCurve || mode == kMinMaxCurveTwoCurves)
    {
        SetRamp(GetWritableCurve().curve);
        if (mode == kMinMaxCurveTwoCurves)
            SetRamp(GetWritableMinCurve().curve);
    }
    if (BuildCurves())
        m_Flags |= kOptimizedCurvesValid;
}

MinMaxGradient::~MinMaxGradient()
{
    if (m_MinGradient != nullptr)
        ZELTO_DELETE(m_MinGradient, m_Label);
    if (m_MaxGradient != nullptr)
        ZELTO_DELETE(m_MaxGradient, m_Label);
}

Gradient& MinMaxGradient::GetWritableMaxGradient()
{
    if (m_MaxGradient == nullptr)
        m_MaxGradient = ZELTO_NEW(Gradient, m_Label)();
    return *m_MaxGradient;
}

Gradient& MinMaxGradient::GetWritableMinGradient()
{
    if (m_MinGradient == nullptr)
        m_MinGradient = ZELTO_NEW(Gradient, m_Label)();
    return *m_MinGradient;
}

// Adds what the new mode needs and keeps the rest: going from two gradients to a colour leaves
// both gradients allocated.
void MinMaxGradient::SetState(ParticleSystemGradientMode mode)
{
    m_Mode = mode;
    if (mode == kMinMaxGradientGradient || mode == kMinMaxGradientTwoGradients || mode == kMinMaxGradientRandomColor)
        GetWritableMaxGradient();
    if (mode == kMinMaxGradientTwoGradients)
        GetWritableMinGradient();
}

void MinMaxGradient::Reset(ParticleSystemGradientMode mode)
{
    m_MinColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_MaxColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_MinGradient != nullptr)
        *m_MinGradient = Gradient();
    if (m_MaxGradient != nullptr)
        *m_MaxGradient = Gradient();
    SetState(mode);
}
