#pragma once
// Order-2 spherical-harmonics probe: nine coefficients per colour channel,
// stored red, green, blue.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstdio>

class SphericalHarmonicsL2
{
public:
    enum { kCoeffCount = 9, kColorChannels = 3, kFloatCount = kCoeffCount * kColorChannels, kShaderConstantCount = 7 };

    float sh[kFloatCount];

    SphericalHarmonicsL2() { SetZero(); }

    void SetZero();
    SphericalHarmonicsL2& operator+=(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    void AddAmbientLight(const ColorRGBAf& color);
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);

    float GetCoefficient(int channel, int index) const { return sh[channel * kCoeffCount + index]; }

    // The seven packed constants: SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC.
    static void GetShaderConstantsFromNormalizedSH(const SphericalHarmonicsL2& probe, Vector4f outCoefficients[kShaderConstantCount]);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        for (int i = 0; i < kFloatCount; ++i)
        {
            // Room for any int, so no compiler need prove i < 100.
            char name[16];
            std::snprintf(name, sizeof(name), "sh[%2d]", i);
            transfer.Transfer(sh[i], name);
        }
    }
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }

    static const float kNormalizationConstants[kCoeffCount];
    // All zero except the w of the last vector.
    static const Vector4f s_BlackCoeffs[kShaderConstantCount];
};
