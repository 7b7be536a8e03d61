// Format queries: the fallback walk over chains with cycles, support with an
// upload fallback, the CPU pixel-access lists, the script rule with values a
// script may send, the compatible-format search, the GPU support check and
// the deferred paths derived at post-initialisation.
#include "Runtime/Graphics/FormatCapabilities.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Misc/SystemInfo.h"

#include <gtest/gtest.h>

#include <climits>

// Its own namespace: test files share translation units in unity builds.
namespace FormatCapabilitiesTestsFile
{

namespace FormatCapabilitiesTests
{
    // FindUploadFormatAlong takes a plain function for the next link, which can carry no state, so
    // the links live in this table. Chain indexes it without a range check and must only be given
    // values below kGraphicsFormatCount.
    GraphicsFormat s_Chain[kGraphicsFormatCount];
    GraphicsFormat Chain(GraphicsFormat format) { return s_Chain[format]; }

    class FormatCapabilitiesTest : public ::testing::Test
    {
    protected:
        // Starts from reset caps and a table in which no format has a fallback. Tests add their
        // own links and denials on top.
        void SetUp() override
        {
            ResetGraphicsCapsForTests();
            for (GraphicsFormat& f : s_Chain)
                f = kFormatNone;
        }
        // The caps and the memory override are shared by the whole process, so both are put back
        // or they would leak into later tests.
        void TearDown() override
        {
            ResetGraphicsCapsForTests();
            systeminfo::SetPhysicalMemoryMBOverride(0);
        }
        // Each format has a mask with one bit per usage, and denials add up: usage 4 sets bit 16.
        // The usage must lie in 0 to 31, since a shift outside that range is undefined.
        static void Deny(int format, int usage) { GetGraphicsCaps().formatUsageDenied[format] |= 1u << usage; }
    };

    TEST_F(FormatCapabilitiesTest, TheFallbackWalkEndsOnAnyCycle)
    {
        struct Link { int from, to; };
        struct Case { const char* name; std::vector<Link> chain; std::vector<int> denied; int expected; };
        // Formats not listed as denied count as supported. In the second case 8 and 5 are denied,
        // so the walk goes 8, 5, 6 and stops at 6. The chain 8, 5, 6, 5 never comes back to its
        // start, so comparing with the start alone would not end that walk. An expected 0 is
        // kFormatNone.
        const Case cases[] = {
            {"supported itself", {{8, 5}}, {}, 8},
            {"reaches a supported format", {{8, 5}, {5, 6}}, {8, 5}, 6},
            {"refers to itself", {{8, 8}}, {8}, 0},
            {"returns to the start", {{8, 5}, {5, 8}}, {8, 5}, 0},
            {"loops further on", {{8, 5}, {5, 6}, {6, 5}}, {8, 5, 6}, 0},
            {"loops on a later self-reference", {{8, 5}, {5, 6}, {6, 6}}, {8, 5, 6}, 0},
            {"chain ends", {{8, 5}}, {8, 5}, 0},
        };
        for (const Case& c : cases)
        {
            // Called by hand for each case: links and denials left from the case before would
            // change where the walk ends.
            SetUp();
            for (const Link& link : c.chain)
                s_Chain[link.from] = GraphicsFormat(link.to);
            for (int format : c.denied)
                Deny(format, kFormatUsageSample);
            EXPECT_EQ(int(FindUploadFormatAlong(GraphicsFormat(8), kFormatUsageSample, &Chain)), c.expected) << c.name;
        }
        EXPECT_EQ(FindUploadFormatAlong(kFormatNone, kFormatUsageSample, &Chain), kFormatNone);
        // An index this far out would read past s_Chain, so the walk must refuse it before asking
        // for a link.
        EXPECT_EQ(FindUploadFormatAlong(GraphicsFormat(kGraphicsFormatCount + 7), kFormatUsageSample, &Chain), kFormatNone);
    }

    TEST_F(FormatCapabilitiesTest, UploadFallbackSupportFollowsTheDescriptionsChain)
    {
        // The first format whose description names a fallback other than itself.
        GraphicsFormat format = kFormatNone;
        // Searches for a suitable format instead of naming one, so the test does not depend on a
        // particular row. A self-reference is skipped because it offers no other format to fall
        // back to.
        for (int f = 1; f <= int(kGraphicsFormatLast) && format == kFormatNone; ++f)
        {
            const GraphicsFormat next = GetDesc(GraphicsFormat(f)).fallbackFormat;
            if (next != kFormatNone && next != GraphicsFormat(f))
                format = GraphicsFormat(f);
        }
        ASSERT_NE(format, kFormatNone);
        // Denies the format itself and leaves its fallback alone, so the exact query fails while
        // the one that allows an upload fallback succeeds.
        Deny(format, kFormatUsageSample);
        EXPECT_FALSE(IsFormatSupported(format, kFormatUsageSample, kFormatSupportExact));
        EXPECT_TRUE(IsFormatSupported(format, kFormatUsageSample, kFormatSupportUploadFallback));
        EXPECT_FALSE(IsFormatSupported(format, kFormatUsageSample, 7)) << "only support 1 allows the fallback";
        EXPECT_FALSE(IsFormatSupported(kFormatNone, kFormatUsageSample, kFormatSupportUploadFallback));
        EXPECT_NE(FindUploadFormat(format, kFormatUsageSample), kFormatNone);
    }

    TEST_F(FormatCapabilitiesTest, PixelAccessLists)
    {
        struct Case { int format; bool pixels32, set, get, readback; };
        // The four answers are independent of each other: format 56 has only the 32-bit pixel
        // path, 101 can only be read, and 74 has only readback. Values such as -1 must answer no
        // to all four.
        const Case cases[] = {
            {8, true, true, true, true},     {4, true, true, true, true},    {2, false, true, true, true},
            {74, false, false, false, true}, {69, false, true, true, false}, {101, false, false, true, false},
            {9, false, false, false, false}, {0, false, false, false, false}, {56, true, false, false, false},
            {73, false, true, true, false},  {-1, false, false, false, false},
        };
        for (const Case& c : cases)
        {
            const GraphicsFormat f = GraphicsFormat(c.format);
            EXPECT_EQ(SupportsFormatUsagePixels32(f), c.pixels32) << c.format;
            EXPECT_EQ(SupportsFormatUsageSetPixel(f), c.set) << c.format;
            EXPECT_EQ(SupportsFormatUsageGetPixel(f), c.get) << c.format;
            EXPECT_EQ(SupportsFormatUsageReadback(f), c.readback) << c.format;
        }
        // Readback of format 69 depends on a caps flag. The table above saw it refused with the
        // flag off, and the same query now succeeds.
        GetGraphicsCaps().allowReadbackOfFormat69 = true;
        EXPECT_TRUE(SupportsFormatUsageReadback(GraphicsFormat(69)));
    }

    TEST_F(FormatCapabilitiesTest, ScriptSuppliedValuesOutsideTheirRangesAreUnsupported)
    {
        struct Case { int format, usage; };
        // Scripts pass plain integers, so either value can be anything. Usage 32 is the first that
        // no longer fits a 32-bit usage mask, and format 0 is None, which is unsupported even with
        // a valid usage. The compatible-format search must refuse the same pairs.
        const Case cases[] = {{0, 0}, {-1, 0}, {INT_MIN, 0}, {int(kGraphicsFormatLast) + 1, 0}, {INT_MAX, 4},
                              {8, -1}, {8, 32}, {8, 1000}, {8, INT_MIN}};
        for (const Case& c : cases)
        {
            EXPECT_FALSE(IsFormatSupportedForScripts(c.format, c.usage)) << c.format << "/" << c.usage;
            EXPECT_EQ(GetCompatibleFormat(c.format, c.usage), kFormatNone) << c.format << "/" << c.usage;
        }
    }

    TEST_F(FormatCapabilitiesTest, TheScriptRuleAlsoAsksForTheUnderlyingKind)
    {
        struct Case { int usage; int denied; bool supported; };
        // A denied value of -1 means nothing is denied. Usage 1 fails once sampling is denied
        // although usage 1 itself is still allowed, while usage 3 does not mind. The last row
        // denies the very usage that is asked for.
        const Case cases[] = {
            {0, -1, true},  {1, -1, true},
            {1, kFormatUsageSample, false},  // a texture usage needs sampling
            {5, -1, true},
            {5, kFormatUsageRender, false},  // a render usage needs rendering
            {12, kFormatUsageRender, false},
            {3, kFormatUsageSample, true},   // usage 3 is plain support alone
            {9, kFormatUsageRender, true},
            {4, 4, false},
        };
        for (const Case& c : cases)
        {
            ResetGraphicsCapsForTests();
            // The -1 marker must not reach Deny, which would shift by a negative amount.
            if (c.denied >= 0)
                Deny(8, c.denied);
            EXPECT_EQ(IsFormatSupportedForScripts(8, c.usage), c.supported) << "usage " << c.usage << " denied " << c.denied;
        }
    }

    TEST_F(FormatCapabilitiesTest, CompatibleFormatsNeverTurnSRGB)
    {
        EXPECT_EQ(GetCompatibleFormat(8, kFormatUsageSample), GraphicsFormat(8)) << "a supported format is itself";
        for (int format : {8, 4, 48})
        {
            // Only the requested format is denied in each round, so the search has the rest of the
            // table to choose from.
            ResetGraphicsCapsForTests();
            Deny(format, kFormatUsageSample);
            const GraphicsFormat got = GetCompatibleFormat(format, kFormatUsageSample);
            EXPECT_NE(int(got), format);
            // None is an acceptable answer. Any other answer must itself pass the script rule, or
            // the caller would get a format it cannot use.
            if (got != kFormatNone)
            {
                EXPECT_TRUE(IsFormatSupportedForScripts(got, kFormatUsageSample)) << format;
                // Sampling an sRGB format converts its values, so a linear format replaced by an
                // sRGB one would change the colours. An sRGB request is not held to this.
                if (!IsSRGBFormat(GraphicsFormat(format)))
                {
                    EXPECT_FALSE(IsSRGBFormat(got)) << format << " -> " << int(got);
                }
            }
        }
        // Nothing of that layout can be sampled: None.
        ResetGraphicsCapsForTests();
        for (int f = 1; f <= int(kGraphicsFormatLast); ++f)
            Deny(f, kFormatUsageSample);
        EXPECT_EQ(GetCompatibleFormat(8, kFormatUsageSample), kFormatNone);
    }

    TEST_F(FormatCapabilitiesTest, GPUSupportCheck)
    {
        struct Case { int renderer, level, major, minor; bool sRGB; int colorSpace; const char* message; };
        // Versions compare major first: 1.9 is below 2.0 despite the larger minor number. For
        // renderer 11, levels 2, 4 and 5 ask for 3.0, 3.1 and 3.2, while level 9 lets even 1.0
        // pass. A major version of 0 gets its own message without version numbers. Missing sRGB
        // support matters only with colour space 1, and renderer 4 passes even then.
        const Case cases[] = {
            {11, 2, 3, 0, true, 0, ""},
            {11, 2, 2, 0, true, 0, "OpenGL ES 3.0 is required. Your GPU (Mesa) or OpenGL ES drivers only supports OpenGL 2.0"},
            {11, 2, 0, 0, true, 0, "Your GPU (Mesa) or driver doesn't support OpenGL ES 3"},
            {8, 1, 2, 0, true, 0, ""},
            {8, 1, 1, 9, true, 0, "OpenGL ES 2.0 is required. Your GPU (Mesa) or OpenGL ES drivers only supports OpenGL 1.9"},
            {11, 3, 3, 1, true, 0, ""},
            {11, 4, 3, 0, true, 0, "OpenGL ES 3.1 is required. Your GPU (Mesa) or OpenGL ES drivers only supports OpenGL 3.0"},
            {11, 5, 3, 1, true, 0, "OpenGL ES 3.2 is required. Your GPU (Mesa) or OpenGL ES drivers only supports OpenGL 3.1"},
            {11, 5, 3, 2, true, 0, ""},
            {11, 9, 1, 0, true, 0, ""},
            {11, 2, 3, 0, false, 1, "Your GPU (Mesa) or driver doesn't support linear rendering"},
            {11, 2, 3, 0, false, 0, ""},
            {4, 0, 0, 0, false, 1, ""},
            {17, 0, 3, 0, true, 0, "OpenGL 3.2 is required. Your GPU (Mesa) or OpenGL drivers only supports OpenGL 3.0"},
            {17, 0, 3, 3, true, 0, ""},
            {16, 0, 0, 0, true, 1, ""},
        };
        for (const Case& c : cases)
        {
            // The check works from these plain facts, so every combination can be tried without a
            // device.
            GPUSupportFacts facts;
            facts.renderer = c.renderer;
            facts.rendererString = "Mesa";
            facts.sRGBReadWrite = c.sRGB;
            facts.activeColorSpace = c.colorSpace;
            facts.glesRequiredFeatureLevel = c.level;
            facts.driverMajor = c.major;
            facts.driverMinor = c.minor;
            // Made into a std::string so that the text is compared and not two pointers.
            EXPECT_EQ(std::string(CheckGPUSupported(facts).c_str()), c.message) << c.renderer << " level " << c.level << " " << c.major << "." << c.minor;
        }
    }

    TEST_F(FormatCapabilitiesTest, DeferredPathsNeedMemoryDepthTexturesAndTargets)
    {
        struct Case { int memoryMB; bool bit7, depth; int mrts; bool prePass, deferred; };
        // Memory of 450 MB is enough and 449 is not. With three targets the pre-pass path stays on
        // but deferred, which needs four, goes off. Without bit 7 or depth textures both are off,
        // however much memory there is.
        const Case cases[] = {
            {449, true, true, 4, false, false}, {450, true, true, 4, true, true}, {450, true, true, 3, true, false},
            {4096, false, true, 8, false, false}, {4096, true, false, 8, false, false},
        };
        for (const Case& c : cases)
        {
            ResetGraphicsCapsForTests();
            systeminfo::SetPhysicalMemoryMBOverride(c.memoryMB);
            GraphicsCaps& caps = GetGraphicsCaps();
            // Bit 0 is set in every case, so the mask is not zero when bit 7 is missing and the
            // result hangs on that one bit.
            caps.shaderCapsBits = c.bit7 ? (1u << 7) | 1u : 1u;
            caps.hasNativeDepthTexture = c.depth;
            caps.maxMRTs = c.mrts;
            // Derives both path flags from the memory size and the fields above, so those must be
            // set before this call.
            caps.SharedCapsPostInitialize();
            EXPECT_EQ(caps.hasPrePassRenderLoop, c.prePass) << c.memoryMB << " MB, " << c.mrts << " targets";
            EXPECT_EQ(caps.hasDeferredRenderLoop, c.deferred) << c.memoryMB << " MB, " << c.mrts << " targets";
        }
    }
}
} // namespace FormatCapabilitiesTestsFile
