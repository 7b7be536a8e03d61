// The Metal format and capability tables.
#include "Runtime/GfxDevice/metal/MetalFormats.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace MetalFormatsTestsFile
{
// Compares the translations between engine format numbers and Metal codes, and the capabilities
// derived from a device, with literal expected values. The table lookups take plain numbers, with
// the operating system version as a process-wide input that a scope guard swaps and puts back. The
// usage flags and capabilities instead come from a device whose sample counts and feature sets are
// set by hand before the call. Results land partly in returned values and partly in the global
// g_MetalCaps and g_MetalClasses, so those must be read before the next setup call overwrites
// them.
struct OSVersionGuard
{
    // The member initializer runs before the constructor body, so the old version is read before
    // the new one replaces it.
    explicit OSVersionGuard(int version) : previous(metal::GetOSVersion()) { metal::SetOSVersionForTests(version); }
    ~OSVersionGuard() { metal::SetOSVersionForTests(previous); }
    int previous;
};

TEST(MetalFormats, PixelFormatTableWithActualFormats)
{
    // `actual` is the engine format that the Metal code really stands for. Format 3 has no code of
    // its own here: it shares 71 with format 4 and reports 4.
    struct Row { int32_t graphicsFormat; uint32_t metal; int32_t actual; };
    // The rows with Metal code 0 have no mapping, and the lookup then hands the input back as the
    // actual format, even for a number like 200.
    const Row rows[] = {
        {3, 71, 4}, {4, 71, 4}, {8, 70, 8}, {7, 70, 8}, {59, 80, 59}, {57, 81, 57}, {67, 42, 66}, {81, 555, 83}, {94, 260, 94},
        {93, 252, 93}, {48, 115, 48}, {144, 240, 144}, {0, 0, 0}, {77, 0, 77}, {90, 0, 90}, {200, 0, 200},
    };
    for (const Row& r : rows)
    {
        // No row expects -1, so a lookup that leaves the output unwritten fails.
        int32_t actual = -1;
        EXPECT_EQ(metal::PixelFormat(r.graphicsFormat, &actual), r.metal) << r.graphicsFormat;
        EXPECT_EQ(actual, r.actual) << r.graphicsFormat;
    }
}

TEST(MetalFormats, Format78DependsOnTheOperatingSystem)
{
    {
        // The version is consulted at lookup time in both directions: at 1200 format 78 and code
        // 94 map to each other, at 1004 both lookups give 0.
        OSVersionGuard os(1200);
        EXPECT_EQ(metal::PixelFormat(78), 94u);
        EXPECT_EQ(metal::ZeltoGraphicsFormat(94), 78);
    }
    {
        OSVersionGuard os(1004);
        EXPECT_EQ(metal::PixelFormat(78), 0u);
        EXPECT_EQ(metal::ZeltoGraphicsFormat(94), 0);
    }
}

TEST(MetalFormats, ReverseTablesAndDepthStencil)
{
    EXPECT_EQ(metal::ZeltoGraphicsFormat(80), 59);
    // Engine formats 3 and 4 both translate to 71, so the way back has to pick one. It gives 4,
    // the same format that PixelFormat reports as the actual one.
    EXPECT_EQ(metal::ZeltoGraphicsFormat(71), 4);
    EXPECT_EQ(metal::ZeltoGraphicsFormat(260), 94);
    EXPECT_EQ(metal::ZeltoGraphicsFormat(999), 0);
    EXPECT_EQ(metal::ZeltoTextureFormat(11), 63);
    EXPECT_EQ(metal::ZeltoTextureFormat(60), 62);
    EXPECT_EQ(metal::ZeltoTextureFormat(115), 17);
    EXPECT_EQ(metal::ZeltoTextureFormat(252), 14);
    EXPECT_EQ(metal::DepthPixelFormat(0), 0u);
    // Kind 1 has depth but no stencil, so its stencil code is 0. Kind 2 has both, under two
    // different codes, 260 and 261, and HasStencil accepts either.
    EXPECT_EQ(metal::DepthPixelFormat(1), 252u);
    EXPECT_EQ(metal::StencilPixelFormat(1), 0u);
    EXPECT_EQ(metal::DepthPixelFormat(2), 260u);
    EXPECT_EQ(metal::StencilPixelFormat(2), 261u);
    for (uint32_t f : {253u, 260u, 261u})
        EXPECT_TRUE(metal::HasStencil(f)) << f;
    for (uint32_t f : {252u, 255u, 80u})
        EXPECT_FALSE(metal::HasStencil(f)) << f;
}

TEST(MetalFormats, PredicatesAndSizes)
{
    EXPECT_TRUE(metal::IsTextureViewCompatible(71, 70));
    EXPECT_FALSE(metal::IsTextureViewCompatible(70, 186));
    EXPECT_FALSE(metal::IsTextureViewCompatible(70, 252));
    EXPECT_TRUE(metal::IsColorRenderable(553));
    EXPECT_FALSE(metal::IsColorRenderable(252));
    EXPECT_TRUE(metal::SupportsBlending(80));
    // Being renderable does not imply blending: these formats can be drawn to but must not have
    // blending turned on.
    for (uint32_t f : {53u, 103u, 123u, 125u})
    {
        EXPECT_TRUE(metal::IsColorRenderable(f)) << f;
        EXPECT_FALSE(metal::SupportsBlending(f)) << f;
    }
    // 186 and 218 are both inside the range and 185 is just outside, which pins the lower bound
    // exactly.
    EXPECT_TRUE(metal::IsASTCFormat(186));
    EXPECT_TRUE(metal::IsASTCFormat(218));
    EXPECT_FALSE(metal::IsASTCFormat(185));
    EXPECT_TRUE(metal::IsPVRFormat(160));
    EXPECT_FALSE(metal::IsPVRFormat(170));
    // `block` is the block edge in texels and `element` the bytes of one block, or of one texel
    // when the edge is 1. Formats 186 and 218 both take 16 bytes although their edges are 4 and
    // 12. An unknown format such as 999 gives edge 1 and size 0, so a caller may divide by the
    // edge but not by the size.
    struct Size { uint32_t format; int block; int element; };
    const Size sizes[] = {{160, 16, 8}, {162, 8, 8}, {170, 4, 4}, {180, 4, 3}, {186, 4, 16}, {188, 5, 16}, {198, 10, 16}, {218, 12, 16},
                          {80, 1, 4}, {1, 1, 1}, {25, 1, 2}, {115, 1, 8}, {125, 1, 16}, {260, 1, 8}, {253, 1, 1}, {554, 1, 4}, {999, 1, 0}};
    for (const Size& s : sizes)
    {
        EXPECT_EQ(metal::TextureFormatBlockSize(s.format), s.block) << s.format;
        EXPECT_EQ(metal::PixelFormatElementSize(s.format), s.element) << s.format;
    }
}

TEST(MetalFormats, VertexFormatsAndDataTypeAlignments)
{
    VertexChannelInfo channel;
    channel.format = 0;
    channel.dimension = 3;
    EXPECT_EQ(metal::GetMetalVertexDeclType(channel), 30u);
    channel.format = 2;
    channel.dimension = 4;
    EXPECT_EQ(metal::GetMetalVertexDeclType(channel), 9u);
    // The format is still 2 from above. With four components it has a vertex format, with one it
    // has none, and 0 reports that.
    channel.dimension = 1;
    EXPECT_EQ(metal::GetMetalVertexDeclType(channel), 0u);
    channel.format = 11;
    EXPECT_EQ(metal::GetMetalVertexDeclType(channel), 32u);
    // The cast selects the overload that takes a shader data type instead of a vertex channel.
    EXPECT_EQ(metal::GetMetalVertexDeclType(metal::MTLDataType(6)), 31u);
    EXPECT_EQ(metal::GetMetalVertexDeclType(metal::MTLDataType(52)), 3u);
    EXPECT_EQ(metal::GetMetalVertexDeclType(metal::MTLDataType(7)), 0u);
    struct Align { uint32_t type; uint32_t alignment; uint32_t format; };
    // A format of 0 does not mean an unknown type: 15 and 55 have real alignments but no vertex
    // format. Types outside the table, 0 and 99, fall back to alignment 256.
    const Align aligns[] = {{5, 16, 30}, {18, 8, 26}, {47, 4, 5}, {3, 4, 28}, {15, 64, 0}, {16, 2, 53}, {40, 8, 18}, {55, 4, 0}, {0, 256, 0}, {99, 256, 0}};
    for (const Align& a : aligns)
    {
        // The start value matches no row, so the output must be written even where the answer is
        // 0.
        metal::MTLVertexFormat format = 12345;
        EXPECT_EQ(metal::GetMTLDataTypeAlignment(a.type, &format), a.alignment) << a.type;
        EXPECT_EQ(format, a.format) << a.type;
    }
}

TEST(MetalFormats, UsageFlagsFollowTheDevice)
{
    mtl::Device device;
    // Sample counts turn into usage bits: 2 and 4 together give 0x1800, and 8 gives 0x2000 in the
    // second half.
    device.supportedSampleCounts = {1, 2, 4};
    device.supportedFeatureSets = {};
    uint32_t flags[metal::kFormatUsageFlagCount];
    // The default-constructed queries carry no callbacks, so no query bits appear in this first
    // pass.
    metal::InitFormatUsageFlags(flags, device, false, metal::PixelUsageQueries{});
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[8], 0x433u | 0x1800u);
    EXPECT_EQ(flags[13], 0x413u | 0x1800u);
    // Formats 37 and 50 keep their render bits but get no sample-count bits, unlike 8 and 13 on
    // the same device.
    EXPECT_EQ(flags[37], 0x413u);
    EXPECT_EQ(flags[50], 0x433u);
    EXPECT_EQ(flags[54], 3u);
    EXPECT_EQ(flags[110], 3u);
    EXPECT_EQ(flags[129], 0u); // ASTC needs feature set 1
    EXPECT_EQ(flags[83], 0u);  // extended range off
    EXPECT_EQ(flags[94], 0x433u | 0x1800u);
    device.supportedFeatureSets = {1};
    device.supportedSampleCounts = {1, 8};
    metal::PixelUsageQueries queries;
    queries.getPixel = [](int32_t f) { return f == 8; };
    queries.readback = [](int32_t f) { return f == 8 || f == 54; };
    // The same array is filled again, so exact equality also shows that old bits are gone: format
    // 8 loses 0x1800 and becomes 0x433 + 0x2000 + 0x40 + 0x200 = 0x2673.
    metal::InitFormatUsageFlags(flags, device, true, queries);
    EXPECT_EQ(flags[129], 3u);
    EXPECT_EQ(flags[83], 0x433u | 0x2000u);
    EXPECT_EQ(flags[8], 0x433u | 0x2000u | 0x40u | 0x200u);
    EXPECT_EQ(flags[54], 3u); // not renderable: no read-pixels bit
}

TEST(MetalFormats, CapabilitiesOfTheDevice)
{
    metaltestrig::MetalHostRig rig("NVIDIA In-Memory GPU");
    rig.device->supportedFeatureSets = {1, 4, 5, 7};
    // Caps() returns the general capabilities and also fills the global g_MetalCaps, which
    // describes the rig asked last.
    const GraphicsCaps caps = rig.Caps();
    EXPECT_TRUE(metal::g_MetalCaps.vendorNVIDIA);
    EXPECT_FALSE(metal::g_MetalCaps.vendorIntel);
    EXPECT_TRUE(metal::g_MetalCaps.legacyNativeGraphicsJobs);
    EXPECT_EQ(metal::g_MetalCaps.rendererString, "NVIDIA In-Memory GPU");
    // The parts do not overlap, so the total is 0x13cffb.
    EXPECT_EQ(metal::g_MetalCaps.shaderCapabilityBits, 0x10cfebu | 0x10u | 0x30000u);
    EXPECT_EQ(caps.maxTextureSize, 16384); // F5 with F4
    EXPECT_EQ(caps.maxMRTs, 8);
    EXPECT_EQ(caps.maxTextureUnits, 31);
    EXPECT_EQ(caps.maxConstantBufferSize, 65536u);
    EXPECT_TRUE(metal::g_MetalCaps.storeAndResolve);
    EXPECT_TRUE(metal::g_MetalCaps.heaps);
    EXPECT_TRUE(metal::g_MetalCaps.fences);
    EXPECT_FALSE(metal::g_MetalCaps.resolvedBufferResetOnSetTargets);
    EXPECT_EQ(caps.defaultFormatLDR[0], 59);
    EXPECT_EQ(caps.defaultFormatLDR[1], 57);
    // This mask has the opposite sense to the usage flags: a set bit forbids a use, so zero here
    // means that all three are allowed.
    EXPECT_EQ(caps.formatUsageDenied[8] & 0x31u, 0u); // sample, render, blend
    EXPECT_NE(caps.formatUsageDenied[0], 0u);
    EXPECT_FALSE(metal::g_MetalCaps.commandBufferSplitting);

    metaltestrig::MetalHostRig small("Apple A9");
    small.device->supportedFeatureSets = {5};
    ::setenv("ZELTO_METAL_SPLITTING_CB_COMMITS", "3", 1);
    // The variable is set around this call alone, so the splitting choice is made inside Caps()
    // and stays in the global after the variable is removed.
    const GraphicsCaps other = small.Caps();
    ::unsetenv("ZELTO_METAL_SPLITTING_CB_COMMITS");
    EXPECT_TRUE(metal::g_MetalCaps.vendorApple);
    EXPECT_FALSE(metal::g_MetalCaps.legacyNativeGraphicsJobs);
    EXPECT_EQ(other.maxTextureSize, 8192); // F5 without F4
    EXPECT_EQ(other.maxMRTs, 4);
    EXPECT_TRUE(metal::g_MetalCaps.resolvedBufferResetOnSetTargets);
    EXPECT_TRUE(metal::g_MetalCaps.commandBufferSplitting);
}

TEST(MetalFormats, SupportResolvesTheFrameworkClassesByName)
{
    metaltestrig::MetalHostRig rig;
    metal::InitMetalSupport();
    // ASSERT_NE leaves the test at the first null entry, so the name lookup below cannot
    // dereference one.
    for (int i = 0; i < metal::kMetalClassCount; ++i)
        ASSERT_NE(metal::g_MetalClasses[i], nullptr) << metal::kMetalClassNames[i];
    EXPECT_STREQ(metal::g_MetalClasses[metal::kClassCaptureManager]->name, "MTLCaptureManager");
    metal::HostFunctions none;
    metal::SetMetalHostFunctions(none);
    // A second run with empty host functions writes null over the earlier pointers instead of
    // keeping them.
    metal::InitMetalSupport();
    EXPECT_EQ(metal::g_MetalClasses[0], nullptr);
}
} // namespace MetalFormatsTestsFile
