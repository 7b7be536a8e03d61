/*
 * Projects one square cube-face image onto nine spherical-harmonics coefficients per colour
 * channel. Each texel's direction is run through Basis, scaled by its colour and a solid-angle
 * weight, and summed locally. The target probe is touched once, at the end, so an early return
 * leaves it unchanged.
 */
#include "Runtime/Graphics/AmbientProbeBaker.h"

#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/ColorSpaceConversion.h"

#include <cmath>
#include <cstring>

namespace
{
    // The polynomials hold only for a unit-length d, so the caller normalises first.
    void Basis(const Vector3f& d, float out[SphericalHarmonicsL2::kCoeffCount])
    {
        const float x = d.x, y = d.y, z = d.z;
        out[0] = 0.2820948f;
        out[1] = 0.48860252f * -y;
        out[2] = 0.48860252f * z;
        out[3] = 0.48860252f * -x;
        out[4] = 1.0925485f * x * y;
        out[5] = 1.0925485f * -y * z;
        out[6] = 0.94617468f * (z * z - 1.0f / 3.0f);
        out[7] = 1.0925485f * -x * z;
        out[8] = 0.54627424f * (x * x - y * y);
    }
}

void AmbientProbeBaker::CalculateAmbientFaceProcessor::operator()(const ImageReference& image, int face, const Vector3f& u, const Vector3f& v,
                                                                  const Vector3f& forward, bool gammaInput) const
{
    (void)face;
    const TextureFormat format = image.GetOldTextureFormat();
    if ((format != kTexFormatARGB32 && format != kTexFormatARGBFloat) || image.GetImageData() == nullptr)
        return;
    const int n = image.GetWidth();
    if (n <= 0 || image.GetHeight() < n)
        return;
    SphericalHarmonicsL2 sum;
    double weightSum = 0.0;
    // Texel centres, not edges: for n = 4, first is -0.75 and step 0.5, giving -0.75, -0.25, 0.25
    // and 0.75.
    const float first = 1.0f / float(n) - 1.0f, step = 2.0f / float(n);
    for (int i = 0; i < n; ++i)
    {
        const float b = first + step * float(i);
        const uint8_t* row = image.GetRowPtr(i);
        for (int j = 0; j < n; ++j)
        {
            const float a = first + step * float(j);
            const Vector3f d = Normalize(forward + u * a + v * b);
            const float r2 = 1.0f + a * a + b * b;
            // A texel's solid angle falls with the cube of its distance: the weight nears 4
            // mid-face and about 0.77 at a corner.
            const float w = 4.0f / (r2 * std::sqrt(r2));
            float colour[3];
            // Alpha comes first in both layouts, so reading starts 1 byte or 4 bytes into the
            // texel.
            if (format == kTexFormatARGB32)
                for (int c = 0; c < 3; ++c)
                    colour[c] = float(row[j * 4 + 1 + c]) / 255.0f;
            else
                std::memcpy(colour, row + size_t(j) * 16 + 4, sizeof(colour));
            if (gammaInput)
                for (float& c : colour)
                    c = GammaToLinearSpace(c);
            float basis[SphericalHarmonicsL2::kCoeffCount];
            Basis(d, basis);
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < SphericalHarmonicsL2::kCoeffCount; ++k)
                    sum.sh[c * SphericalHarmonicsL2::kCoeffCount + k] += basis[k] * (w * colour[c]);
            weightSum += w;
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < SphericalHarmonicsL2::kCoeffCount; ++k)
            sum.sh[c * SphericalHarmonicsL2::kCoeffCount + k] *= SphericalHarmonicsL2::kNormalizationConstants[k];
    // 12.566371 is the sphere's 4 pi. Dividing by the weight sum cancels the resolution, leaving
    // this face a sixth of the sphere.
    m_Target->AddWeighted(sum, float(12.566371 / weightSum / 6.0));
}
