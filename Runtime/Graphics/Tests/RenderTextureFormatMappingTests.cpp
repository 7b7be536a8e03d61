// Render-texture formats to graphics formats: the whole colour table in both
// colour spaces, the device defaults, read-write modes against the project's
// colour space, and depth formats chosen by what the device renders to.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace RenderTextureFormatMappingTestsFile
{

namespace
{
    // The caps are shared by the whole process and these tests write denials and defaults into
    // them, so they are reset before and after each test. A denial left behind would change the
    // formats that the next test gets.
    class RenderTextureFormatMapping : public ::testing::Test
    {
    protected:
        void SetUp() override { ResetGraphicsCapsForTests(); }
        void TearDown() override { ResetGraphicsCapsForTests(); }
        // A set bit refuses one usage of one format. Or-ing keeps the refusals already made, and
        // the depth test relies on them adding up.
        static void DenyRender(int format) { GetGraphicsCaps().formatUsageDenied[format] |= 1u << kFormatUsageRender; }
    };
}

TEST_F(RenderTextureFormatMapping, ColourTableBothColumns)
{
    // Render-texture format, linear, sRGB (0: no sRGB variant); -1 marks the
    // device defaults, tested below.
    const int kTable[29][2] = {
        {8, 4},    {142, 0}, {48, 0},  {143, 0}, {69, 0}, {67, 0}, {71, 0}, {-1, -1}, {75, 0}, {-1, -1},
        {24, 0},   {52, 0},  {50, 0},  {46, 0},  {49, 0}, {45, 0}, {5, 0},  {44, 0},  {42, 0}, {41, 0},
        {59, 57},  {144, 0}, {74, 0},  {22, 0},  {32, 0}, {6, 0},  {86, 85}, {84, 83}, {21, 0},
    };
    // The row index is the render-texture format's own value, so a row moved or inserted would
    // test the wrong format. The streamed rt names the failing row.
    for (int rt = 0; rt < 29; ++rt)
    {
        if (kTable[rt][0] < 0)
            continue;
        const int linear = kTable[rt][0];
        // A 0 in the second column expects the linear format in both colour spaces: row 2 expects
        // 48 twice, while row 0 expects 8 and then 4.
        const int sRGB = kTable[rt][1] != 0 ? kTable[rt][1] : linear;
        EXPECT_EQ(linear, int(GetGraphicsFormat(RenderTextureFormat(rt), kTexColorSpaceLinear))) << rt;
        EXPECT_EQ(sRGB, int(GetGraphicsFormat(RenderTextureFormat(rt), kTexColorSpaceSRGB))) << rt;
    }
    // One past the last row and one below the first: values outside the table map to no format.
    EXPECT_EQ(kFormatNone, GetGraphicsFormat(RenderTextureFormat(29), kTexColorSpaceSRGB));
    EXPECT_EQ(kFormatNone, GetGraphicsFormat(RenderTextureFormat(-1), kTexColorSpaceLinear));
}

TEST_F(RenderTextureFormatMapping, DefaultsComeFromTheDevice)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Index 0 holds the linear default and index 1 the sRGB one. Both differ from the 8 and 4 that
    // reset caps give, so a mapping that ignored the device would fail here.
    caps.defaultFormatLDR[0] = 59;
    caps.defaultFormatLDR[1] = 57;
    caps.SetDefaultHDRFormat(74);
    EXPECT_EQ(59, int(GetGraphicsFormat(kRTFormatDefault, kTexColorSpaceLinear)));
    EXPECT_EQ(57, int(GetGraphicsFormat(kRTFormatDefault, kTexColorSpaceSRGB)));
    EXPECT_EQ(74, int(GetGraphicsFormat(kRTFormatDefaultHDR, kTexColorSpaceLinear)));
    EXPECT_EQ(74, int(GetGraphicsFormat(kRTFormatDefaultHDR, kTexColorSpaceSRGB))) << "HDR ignores the colour space";
}

TEST_F(RenderTextureFormatMapping, ReadWriteModeAndProjectColourSpace)
{
    // The project's colour space matters only in the default mode; an explicit mode overrides it.
    // ARGBHalf has no sRGB variant, so asking for sRGB still gives 48.
    const struct { RenderTextureFormat format; RenderTextureReadWrite mode; ColorSpace project; int expected; } cases[] = {
        {kRTFormatDefault, kRTReadWriteDefault, kLinearColorSpace, 4},
        {kRTFormatDefault, kRTReadWriteDefault, kGammaColorSpace, 8},
        {kRTFormatDefault, kRTReadWriteLinear, kLinearColorSpace, 8},
        {kRTFormatDefault, kRTReadWriteSRGB, kGammaColorSpace, 4},
        {kRTFormatARGB32, kRTReadWriteSRGB, kGammaColorSpace, 4},
        {kRTFormatARGBHalf, kRTReadWriteSRGB, kLinearColorSpace, 48},
        {kRTFormatBGRA32, kRTReadWriteDefault, kLinearColorSpace, 57},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, int(GetGraphicsFormat(c.format, c.mode, c.project))) << c.format << " mode " << c.mode;
}

TEST_F(RenderTextureFormatMapping, DepthFormatsByPreferenceAndSupport)
{
    EXPECT_EQ(kFormatNone, GetGraphicsFormat(kDepthFormatNone));
    EXPECT_EQ(90, int(GetGraphicsFormat(kDepthFormatMin16bits_NoStencil)));
    EXPECT_EQ(90, int(GetGraphicsFormat(DepthBufferFormat(7)))) << "any other value asks for 16 bits";
    EXPECT_EQ(92, int(GetGraphicsFormat(kDepthFormatMin24bits_Stencil)));
    // Denials add up from here on: without 92 the answer is 94, without 94 there is none, and the
    // 16-bit request is unaffected until 90 is denied too.
    DenyRender(92);
    EXPECT_EQ(94, int(GetGraphicsFormat(kDepthFormatMin24bits_Stencil)));
    DenyRender(94);
    EXPECT_EQ(kFormatNone, GetGraphicsFormat(kDepthFormatMin24bits_Stencil));
    EXPECT_EQ(90, int(GetGraphicsFormat(kDepthFormatMin16bits_NoStencil))) << "16 bits still tries D16 first";
    DenyRender(90);
    EXPECT_EQ(kFormatNone, GetGraphicsFormat(kDepthFormatMin16bits_NoStencil));
    // An assignment, not an or: it replaces the earlier denial of 90 with the opposite mask, which
    // refuses every usage except rendering.
    GetGraphicsCaps().formatUsageDenied[90] = ~(1u << kFormatUsageRender);
    EXPECT_EQ(90, int(GetGraphicsFormat(kDepthFormatMin16bits_NoStencil))) << "only the render usage matters";
}
} // namespace RenderTextureFormatMappingTestsFile
