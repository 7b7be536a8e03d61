#pragma once
// The particle system's animatable values: a number given as a constant, a
// curve, two curves or two constants (MinMaxCurve), and a colour given as a
// colour, a gradient, two colours, two gradients or a random colour
// (MinMaxGradient). Of the particle-system module only these types and their
// default instances are in this library.
//
// Ownership: each value owns the curve records and gradients it allocated
// (on first write, under its memory label) and frees them when destroyed.
// Copying is not offered: nothing here needs it, and a shallow copy would
// free twice.
// Threads: a value is used by one thread at a time. Nothing fails; an
// allocation failure is the allocator's fatal error.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"

#include <cstdint>

enum ParticleSystemCurveMode : int16_t
{
    kMinMaxCurveConstant = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveTwoCurves = 2,
    kMinMaxCurveTwoConstants = 3,
};

enum ParticleSystemGradientMode : int32_t
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientGradient = 1,
    kMinMaxGradientTwoColors = 2,
    kMinMaxGradientTwoGradients = 3,
    kMinMaxGradientRandomColor = 4,
};

// One curve and its optimized polynomial form.
struct alignas(16) MinMaxCurveRecord
{
    AnimationCurve curve;
    OptimizedPolynomialCurve polynomial;
};

class MinMaxCurve
{
public:
    enum { kOptimizedCurvesValid = 1 };

    constexpr explicit MinMaxCurve(MemLabelId label = kMemParticles) : m_Label(label) {}
    ~MinMaxCurve();
    MinMaxCurve(const MinMaxCurve&) = delete;
    MinMaxCurve& operator=(const MinMaxCurve&) = delete;

    void Reset(ParticleSystemCurveMode mode, float value);
    // The max curve becomes constant 1 over 0..1, or constant 0 when the
    // scalar is (nearly) zero; ResetMinCurves does the same by the min scalar.
    void ResetCurves();
    void ResetMinCurves();
    MinMaxCurveRecord& GetWritableCurve();
    MinMaxCurveRecord& GetWritableMinCurve();
    // Builds the optimized forms the mode uses; false when it uses none or
    // one does not qualify.
    bool BuildCurves();

    ParticleSystemCurveMode GetMode() const { return m_Mode; }
    bool AreOptimizedCurvesValid() const { return (m_Flags & kOptimizedCurvesValid) != 0; }
    float GetMinScalar() const { return m_MinScalar; }
    float GetScalar() const { return m_Scalar; }
    const MinMaxCurveRecord* GetMaxCurveIfExists() const { return m_MaxCurve; }
    const MinMaxCurveRecord* GetMinCurveIfExists() const { return m_MinCurve; }
    MemLabelId GetMemLabel() const { return m_Label; }

    static MinMaxCurve kDefault;

private:
    MinMaxCurveRecord* Create();
    void Free(MinMaxCurveRecord*& record);

    MemLabelId m_Label;
    ParticleSystemCurveMode m_Mode = kMinMaxCurveConstant;
    uint8_t m_Flags = 0;
    float m_MinScalar = 0.0f;
    float m_Scalar = 0.0f;
    MinMaxCurveRecord* m_MinCurve = nullptr;
    MinMaxCurveRecord* m_MaxCurve = nullptr;
};

class MinMaxGradient
{
public:
    constexpr explicit MinMaxGradient(MemLabelId label = kMemParticles) : m_Label(label) {}
    ~MinMaxGradient();
    MinMaxGradient(const MinMaxGradient&) = delete;
    MinMaxGradient& operator=(const MinMaxGradient&) = delete;

    void Reset(ParticleSystemGradientMode mode);
    void SetState(ParticleSystemGradientMode mode);
    Gradient& GetWritableMaxGradient();
    Gradient& GetWritableMinGradient();

    ParticleSystemGradientMode GetMode() const { return m_Mode; }
    const Gradient* GetMaxGradientIfExists() const { return m_MaxGradient; }
    const Gradient* GetMinGradientIfExists() const { return m_MinGradient; }
    const ColorRGBAf& GetMinColor() const { return m_MinColor; }
    const ColorRGBAf& GetMaxColor() const { return m_MaxColor; }
    void SetMinColor(const ColorRGBAf& c) { m_MinColor = c; }
    void SetMaxColor(const ColorRGBAf& c) { m_MaxColor = c; }

    static MinMaxGradient kDefault;

private:
    MemLabelId m_Label;
    Gradient* m_MinGradient = nullptr;
    Gradient* m_MaxGradient = nullptr;
    ColorRGBAf m_MinColor{0.0f, 0.0f, 0.0f, 0.0f};
    ColorRGBAf m_MaxColor{0.0f, 0.0f, 0.0f, 0.0f};
    ParticleSystemGradientMode m_Mode = kMinMaxGradientColor;
};
