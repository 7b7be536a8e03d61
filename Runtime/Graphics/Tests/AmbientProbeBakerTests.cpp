// The ambient probe baker: six faces of one colour give that colour in band
// 0 and nothing above; one bright face lights from its side only; 8-bit
// faces with gamma input; other formats leave the probe alone.
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/AmbientProbeBaker.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/ColorSpaceConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace AmbientProbeBakerTestsFile
{

// An n x n float ARGB face of one colour.
struct FloatFace
{
    // The image below is built over this vector's storage, so the vector must keep its size and
    // outlive every use of the image.
    std::vector<float> texels;
    ImageReference image;
    FloatFace(int n, float r, float g, float b) : texels(size_t(n * n * 4))
    {
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i] = 1.0f;
            texels[i + 1] = r;
            texels[i + 2] = g;
            texels[i + 3] = b;
        }
        // Texels are four floats in the order alpha, red, green, blue, so a row takes n * 16
        // bytes: n = 2 gives 16 floats and 32-byte rows.
        image = ImageReference(n, n, n * 16, kTexFormatARGBFloat, texels.data());
    }
};

// Runs one processor over all six faces so that their light adds up in the same probe. The third
// basis vector is negated on the way in; without that the faces would look the opposite way. The
// same image may stand for several faces.
void BakeSix(SphericalHarmonicsL2& probe, const ImageReference* faces[6], bool gamma = false)
{
    const AmbientProbeBaker::CalculateAmbientFaceProcessor processor(probe);
    for (int f = 0; f < 6; ++f)
        processor(*faces[f], f, kCubemapOrthoBases[f][0], kCubemapOrthoBases[f][1], -kCubemapOrthoBases[f][2], gamma);
}

TEST(AmbientProbeBakerTest, AUniformSkyIsItsColourInBandZeroAndNothingAbove)
{
    // A single texel, even sizes and an odd one: the result must not depend on the face's
    // resolution.
    for (int n : {1, 2, 8, 33})
    {
        FloatFace face(n, 0.25f, 0.5f, 0.75f);
        const ImageReference* faces[6] = {&face.image, &face.image, &face.image, &face.image, &face.image, &face.image};
        SphericalHarmonicsL2 probe;
        BakeSix(probe, faces);
        const float colour[3] = {0.25f, 0.5f, 0.75f};
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(colour[c], probe.GetCoefficient(c, 0), 1e-5f) << n;
            // Each channel has nine coefficients; 1 to 8 are the directional ones, and a sky that
            // is equal all round must cancel in each of them.
            for (int k = 1; k < 9; ++k)
                EXPECT_NEAR(0.0f, probe.GetCoefficient(c, k), 1e-5f) << n << " coefficient " << k;
        }
    }
}

TEST(AmbientProbeBakerTest, OneBrightFaceLightsFromItsSideOnly)
{
    FloatFace dark(4, 0, 0, 0), bright(4, 1, 1, 1);
    // Face 2 looks up (+y): the first-order term of y is coefficient 1.
    const ImageReference* faces[6] = {&dark.image, &dark.image, &bright.image, &dark.image, &dark.image, &dark.image};
    SphericalHarmonicsL2 probe;
    BakeSix(probe, faces);
    EXPECT_NEAR(1.0f / 6.0f, probe.GetCoefficient(0, 0), 1e-5f) << "one sixth of the sphere";
    EXPECT_GT(probe.GetCoefficient(0, 1), 0.05f);
    // The bright face is symmetric about its centre, so the sideways terms of opposite texels
    // cancel.
    EXPECT_NEAR(0.0f, probe.GetCoefficient(0, 2), 1e-6f);
    EXPECT_NEAR(0.0f, probe.GetCoefficient(0, 3), 1e-6f);
    EXPECT_NEAR(0.0f, probe.GetCoefficient(0, 4), 1e-6f);
}

TEST(AmbientProbeBakerTest, EightBitFacesWithGammaInputAndOtherFormatsIgnored)
{
    std::vector<uint8_t> texels(2 * 2 * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        // The byte order is alpha, red, green, blue, so the colour is (128, 64, 255) and the first
        // 255 must not turn up in red.
        texels[i] = 255;
        texels[i + 1] = 128;
        texels[i + 2] = 64;
        texels[i + 3] = 255;
    }
    const ImageReference face(2, 2, 8, kTexFormatARGB32, texels.data());
    const ImageReference* faces[6] = {&face, &face, &face, &face, &face, &face};
    SphericalHarmonicsL2 probe;
    BakeSix(probe, faces, true);
    EXPECT_NEAR(GammaToLinearSpace(128.0f / 255.0f), probe.GetCoefficient(0, 0), 1e-5f);
    EXPECT_NEAR(GammaToLinearSpace(64.0f / 255.0f), probe.GetCoefficient(1, 0), 1e-5f);
    EXPECT_NEAR(1.0f, probe.GetCoefficient(2, 0), 1e-5f);

    // Same bytes, size and row length as before; only the format differs, so the format alone
    // decides that the face is ignored.
    const ImageReference other(2, 2, 8, kTexFormatRGBA32, texels.data());
    SphericalHarmonicsL2 untouched;
    // A marker: the probe must be neither cleared nor added to, so this entry stays 3 and the
    // others stay 0.
    untouched.sh[4] = 3.0f;
    const AmbientProbeBaker::CalculateAmbientFaceProcessor processor(untouched);
    processor(other, 0, kCubemapOrthoBases[0][0], kCubemapOrthoBases[0][1], -kCubemapOrthoBases[0][2], false);
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        EXPECT_EQ(i == 4 ? 3.0f : 0.0f, untouched.sh[i]);
}

} // namespace AmbientProbeBakerTestsFile
