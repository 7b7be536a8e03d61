#include "Runtime/Math/SphericalHarmonicsL2.h"

const float SphericalHarmonicsL2::kNormalizationConstants[kCoeffCount] = {
    0.28209478f, -0.32573497f, 0.32573497f, -0.32573497f, 0.2731371f, -0.2731371f, 0.07884789f, -0.2731371f, 0.13656855f};

const Vector4f SphericalHarmonicsL2::s_BlackCoeffs[kShaderConstantCount] = {
    Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0),
    Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 1)};

void SphericalHarmonicsL2::SetZero()
{
    for (float& v : sh)
        v = 0.0f;
}

SphericalHarmonicsL2& SphericalHarmonicsL2::operator+=(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
    return *this;
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

void SphericalHarmonicsL2::AddAmbientLight(const ColorRGBAf& color)
{
    sh[0] += color.r;
    sh[kCoeffCount] += color.g;
    sh[2 * kCoeffCount] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& d, const ColorRGBAf& color)
{
    // 16 pi / 17: the convolution of a directional light with the cosine lobe,
    // with the ringing of the truncated series taken out.
    const float k = 2.956793f;
    const float c[3] = {color.r * k, color.g * k, color.b * k};
    const float basis[kCoeffCount] = {
        0.2820948f,
        -0.48860252f * d.y,
        0.48860252f * d.z,
        -0.48860252f * d.x,
        1.0925485f * d.x * d.y,
        -1.0925485f * d.y * d.z,
        0.9461747f * (d.z * d.z - 1.0f / 3.0f),
        -1.0925485f * d.x * d.z,
        0.54627424f * (d.x * d.x - d.y * d.y),
    };
    for (int channel = 0; channel < kColorChannels; ++channel)
        for (int j = 0; j < kCoeffCount; ++j)
            sh[channel * kCoeffCount + j] += kNormalizationConstants[j] * basis[j] * c[channel];
}

void SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(const SphericalHarmonicsL2& probe, Vector4f out[kShaderConstantCount])
{
    for (int k = 0; k < kColorChannels; ++k)
    {
        const float* s = probe.sh + k * kCoeffCount;
        out[k] = Vector4f(s[3], s[1], s[2], s[0] - s[6]);
        out[3 + k] = Vector4f(s[4], s[5], 3.0f * s[6], s[7]);
    }
    out[6] = Vector4f(probe.sh[8], probe.sh[kCoeffCount + 8], probe.sh[2 * kCoeffCount + 8], 1.0f);
}
