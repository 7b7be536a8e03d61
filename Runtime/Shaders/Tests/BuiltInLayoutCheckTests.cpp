// The per-draw buffer's layout check: which error each kind of bad
// declaration gets, and which name is recorded with it.
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderBatcherLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BuiltInLayoutCheckTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // The byte offset travels in `index`, and the value-initialisation leaves the fields not set
    // here at zero.
    GpuProgramParameters::ValueParameter Var(const char* name, int offset, int columns, ShaderParamType type)
    {
        GpuProgramParameters::ValueParameter v{};
        v.name = FastPropertyName(name).index;
        v.index = offset;
        v.type = type;
        v.rows = 1;
        v.columns = uint8_t(columns);
        return v;
    }

    TEST(BuiltInLayoutCheck, ErrorCodesAndTheirNames)
    {
        struct Case
        {
            const char* what;
            int size;
            std::vector<GpuProgramParameters::ValueParameter> vars;
            int error;
            const char* name; // null: none recorded
        };
        const auto F = kShaderParamFloat;
        const auto H = kShaderParamHalf;
        // Each row trips one rule. A float4 at 8 is off its 16-byte step and a half4 at 4 is off
        // its 8-byte step. A matrix at 0 covers bytes 0 to 63, so a vector at 48 lands inside it.
        // Errors about a whole block carry the buffer's name instead of a variable's. "_Anything"
        // fails on its two columns although it is outside the table, while "_Mine" at offset 4
        // passes.
        const std::vector<Case> cases = {
            {"float2", 64, {Var("_Anything", 0, 2, F)}, 3, "_Anything"},
            {"full at 8", 160, {Var("zelto_WorldToObject", 8, 4, F)}, 4, "zelto_WorldToObject"},
            {"half at 4", 112, {Var("zelto_SHAg", 4, 4, H)}, 5, "zelto_SHAg"},
            {"past the end", 16, {Var("zelto_LightmapST", 16, 4, F)}, 6, "zelto_LightmapST"},
            {"two features on one byte", 160, {Var("zelto_ObjectToWorld", 0, 4, F), Var("zelto_LightmapST", 48, 4, F)}, 7, "zelto_LightmapST"},
            {"block beyond the buffer", 128, {Var("zelto_ObjectToWorld", 0, 4, F)}, 7, "ZeltoPerDraw"},
            {"block starting before the buffer", 64, {Var("zelto_WorldTransformParams", 48, 4, F)}, 7, "ZeltoPerDraw"},
            {"block before the start", 160, {Var("zelto_WorldToObject", 0, 4, F)}, 7, "ZeltoPerDraw"},
            {"integer", 64, {Var("zelto_SHAr", 0, 4, kShaderParamInt)}, 13, "zelto_SHAr"},
            {"half not allowed", 32, {Var("zelto_RenderingLayer", 0, 4, H)}, 17, "zelto_RenderingLayer"},
            {"half and full mixed", 112, {Var("zelto_SHAr", 0, 4, H), Var("zelto_SPECCUBE0_HDR", 16, 4, F)}, 18, "ZeltoPerDraw"},
            // The first error stays: later declarations change nothing.
            {"first error kept", 160, {Var("_Two", 0, 2, F), Var("zelto_SHAr", 3, 4, H)}, 3, "_Two"},
            // Names outside the table are accepted as they are.
            {"unknown name", 16, {Var("_Mine", 4, 3, F)}, 0, nullptr},
            {"all of feature 3 in half", 56, {Var("zelto_shar", 0, 4, H), Var("ZELTO_SHC", 48, 4, H)}, 0, nullptr},
        };
        for (const Case& c : cases)
        {
            // A recorded error sticks to its checker, so each case needs a new one.
            BuiltInCompatibilityChecker checker;
            checker.SetCBSize(c.size);
            for (const auto& v : c.vars)
                checker.DeclareVar(v);
            checker.Validate();
            EXPECT_EQ(c.error, checker.GetError()) << c.what;
            // Names are compared by their FastPropertyName index; -1 means that no name was
            // recorded.
            if (c.name != nullptr)
                EXPECT_EQ(FastPropertyName(c.name).index, checker.GetErrorName()) << c.what;
            else
                EXPECT_EQ(-1, checker.GetErrorName()) << c.what;
        }
    }

    TEST(BuiltInLayoutCheck, HalfBlocksAndSizeMismatch)
    {
        BuiltInCompatibilityChecker checker;
        checker.SetCBSize(56);
        // One declared member is enough to place its whole block: the size reported below is 56
        // bytes, not the 8 of this one vector.
        checker.DeclareVar(Var("zelto_SHAr", 0, 4, kShaderParamHalf));
        checker.Validate();
        ASSERT_EQ(0, checker.GetError());
        BuiltInPerRendererLayoutInfo info;
        checker.FillLayoutProperty(info);
        EXPECT_TRUE(info.usesHalf);
        // Bit n of the mask belongs to entry n of `offsets` and `sizes`, so feature 3 alone gives
        // 8.
        EXPECT_EQ(1u << 3, info.featureMask);
        EXPECT_EQ(0, info.offsets[3]);
        EXPECT_EQ(56, info.sizes[3]); // seven half vectors
        // A feature without any declared member keeps the offset -1, which tells it from a block
        // at offset 0.
        EXPECT_EQ(-1, info.offsets[0]);

        // Giving a different size after 56 was accepted raises the mismatch at once, without
        // another Validate, and records no name.
        checker.SetCBSize(64);
        EXPECT_EQ(8, checker.GetError());
        EXPECT_EQ(-1, checker.GetErrorName());
        info.Reset();
        EXPECT_EQ(-1, info.bufferSize);
        EXPECT_FALSE(info.usesHalf);
    }
}
} // namespace BuiltInLayoutCheckTestsFile
