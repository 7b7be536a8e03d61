/*
 * Checks the nine-coefficients-per-channel colour store against hand-computed values: light
 * projection, packing into seven shader vectors, and serialisation. The projection tests feed in
 * lights whose terms can be worked out on paper, and the packing test fills the 27 floats with
 * their own position so that a misplaced term shows up in the result. The serialisation test
 * describes the type with one transfer class, writes it with a second and reads it back with a
 * third. Colour temperature conversion is also tested here.
 */
#include "Runtime/Math/Color.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace SphericalHarmonicsL2TestsFile
{

TEST(SphericalHarmonicsL2Tests, DirectionalLightAlongZ)
{
    SphericalHarmonicsL2 sh;
    sh.AddDirectionalLight(Vector3f(0, 0, 1), ColorRGBAf(1, 1, 1, 1));
    for (int c = 0; c < 3; ++c)
    {
        // With x = y = 0 and z = 1 each basis function reduces to a constant, so an expected value
        // is basis constant times weighted constant times the common scale 2.956793. For j = 0
        // that is about 0.2353.
        EXPECT_FLOAT_EQ(sh.GetCoefficient(c, 0), 0.2820948f * 0.28209478f * 2.956793f);
        EXPECT_FLOAT_EQ(sh.GetCoefficient(c, 2), 0.48860252f * 0.32573497f * 2.956793f);
        // These terms have a factor of x or y, or are x² - y², so they vanish exactly along z and
        // can be compared without a tolerance.
        for (int j : {1, 3, 4, 5, 7, 8})
            EXPECT_EQ(sh.GetCoefficient(c, j), 0.0f) << j;
        // The 2/3 is z² - 1/3 at z = 1.
        EXPECT_FLOAT_EQ(sh.GetCoefficient(c, 6), 0.07884789f * 0.9461747f * (2.0f / 3.0f) * 2.956793f);
    }
}

TEST(SphericalHarmonicsL2Tests, AmbientWeightsAndChannels)
{
    SphericalHarmonicsL2 a;
    a.AddAmbientLight(ColorRGBAf(0.1f, 0.2f, 0.3f, 1));
    // Channels lie one after another, nine floats each, so the constant terms sit at 0, 9 and 18.
    // Ambient colour enters them with weight 1.
    EXPECT_FLOAT_EQ(a.sh[0], 0.1f);
    EXPECT_FLOAT_EQ(a.sh[9], 0.2f);
    EXPECT_FLOAT_EQ(a.sh[18], 0.3f);
    SphericalHarmonicsL2 b;
    b.AddDirectionalLight(Normalize(Vector3f(1, 2, 3)), ColorRGBAf(1, 0, 0.5f, 1));
    EXPECT_EQ(b.GetCoefficient(1, 4), 0.0f);  // green carries nothing
    SphericalHarmonicsL2 sum = a;
    sum += b;
    // Adding b and then adding it with weight -1 must lead back to a; the tolerance covers
    // rounding in the two additions.
    sum.AddWeighted(b, -1.0f);
    for (int i = 0; i < 27; ++i)
        EXPECT_NEAR(sum.sh[i], a.sh[i], 1e-6f);
}

TEST(SphericalHarmonicsL2Tests, ShaderConstants)
{
    SphericalHarmonicsL2 zero;
    Vector4f out[7];
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(zero, out);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], SphericalHarmonicsL2::s_BlackCoeffs[i]);

    SphericalHarmonicsL2 sh;
    // Red becomes 1..9, green 10..18 and blue 19..27, so s6 of green is 16 and its packed 3*s6 is
    // 48.
    for (int i = 0; i < 27; ++i)
        sh.sh[i] = float(i + 1);
    SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, out);
    EXPECT_EQ(out[0], Vector4f(4, 2, 3, 1 - 7));      // red: s3 s1 s2 s0-s6
    EXPECT_EQ(out[4], Vector4f(14, 15, 48, 17));     // green B: s4 s5 3*s6 s7
    EXPECT_EQ(out[6], Vector4f(9, 18, 27, 1));       // s8 of each channel
}

TEST(SphericalHarmonicsL2Tests, ColorTemperature)
{
    // Inputs are clamped to 1000..40000 K, so 500 K must give exactly the 1000 K colour.
    const ColorRGBAf low = CorrelatedColorTemperatureToRGB(500.0f);
    EXPECT_EQ(low, CorrelatedColorTemperatureToRGB(1000.0f));
    EXPECT_EQ(low.r, 1.0f);
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(50000.0f), CorrelatedColorTemperatureToRGB(40000.0f));

    // 6570 K: the upper red and green formulas, the lower blue one.
    const ColorRGBAf at = CorrelatedColorTemperatureToRGB(6570.0f);
    // The formulas take kelvins divided by 1000. Here red comes to about 1.004 and is cut to 1,
    // while blue stays at about 0.998.
    const float t = 6.57f;
    EXPECT_FLOAT_EQ(at.r, std::min(1.0f, (0.000633715f * t * t + 0.216422f * t + 1.35651f) / (0.918711f * t - 3.24223f)));
    EXPECT_FLOAT_EQ(at.b, std::min(1.0f, (183.62f * t * t - 523.53f * t + 348.963f) / (78.8614f * t * t - 214.52f * t + 2848.82f)));
    EXPECT_EQ(at.a, 1.0f);

    // Warm is red-heavy, cold is blue-heavy, all channels in range.
    const ColorRGBAf warm = CorrelatedColorTemperatureToRGB(2000.0f), cold = CorrelatedColorTemperatureToRGB(15000.0f);
    EXPECT_GT(warm.r, warm.b);
    EXPECT_GT(cold.b, cold.r);
    // The range starts below the lower clamp and ends above the upper one, so both clamped ends
    // are covered too.
    for (float k = 0; k <= 45000; k += 250)
    {
        const ColorRGBAf c = CorrelatedColorTemperatureToRGB(k);
        for (float v : {c.r, c.g, c.b})
        {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
    }
}

TEST(SphericalHarmonicsL2Tests, SerializedAs27NamedFloats)
{
    SphericalHarmonicsL2 sh;
    for (int i = 0; i < 27; ++i)
        sh.sh[i] = float(i) * 0.5f;
    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(sh);
    // One root plus 27 floats. The root is node 0, so sh[i] is node i + 1; the assert stops the
    // test before the lookups below if the count is off.
    ASSERT_EQ(tree.Nodes().size(), 28u);
    // Indices are padded to two characters with a space, and that space is part of the serialised
    // name.
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Name(), "sh[ 0]");
    EXPECT_STREQ(TypeTreeIterator(&tree, 10).Name(), "sh[ 9]");
    EXPECT_STREQ(TypeTreeIterator(&tree, 11).Name(), "sh[10]");
    EXPECT_STREQ(TypeTreeIterator(&tree, 27).Name(), "sh[26]");
    EXPECT_EQ(tree.Nodes()[0].m_ByteSize, 108);

    StreamedBinaryWrite writer;
    writer.TransferRoot(sh);
    SphericalHarmonicsL2 back;
    StreamedBinaryRead reader(writer.GetBuffer().data(), writer.GetBuffer().size());
    reader.TransferRoot(back);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(back.sh[i], sh.sh[i]);
}
} // namespace SphericalHarmonicsL2TestsFile
