#pragma once
// AmbientProbeBaker: projects images of a cube's faces onto an order-2
// spherical-harmonics probe, each face one sixth of the sphere normalised
// by its own texel weights, so six faces of one colour give that colour in
// band 0 and nothing above. The render settings bake their three-colour
// ambient light with it.
//
// The processor adds to the probe it was given and never clears it (the
// caller zeroes it first). Only 8-bit and float ARGB images are read; any
// other format leaves the probe as it was. Any thread; the probe is the
// caller's.
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

class ImageReference;

class AmbientProbeBaker
{
public:
    struct CalculateAmbientFaceProcessor
    {
        explicit CalculateAmbientFaceProcessor(SphericalHarmonicsL2& target) : m_Target(&target) {}
        // Texel (column j, row i) of the n x n image looks along
        // forward + a u + b v, a and b its centre in [-1, 1]; `face` is
        // not read. With `gammaInput` the colours are converted to linear.
        void operator()(const ImageReference& image, int face, const Vector3f& u, const Vector3f& v, const Vector3f& forward,
                        bool gammaInput) const;

        SphericalHarmonicsL2* m_Target;
    };
};
