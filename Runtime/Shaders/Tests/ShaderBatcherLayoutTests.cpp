/*
 * Checks the numeric statuses that the batcher layout analysis gives to sub-shaders, and the
 * errors of the checker for built-in per-draw values. A test describes each program as a stage and
 * a function that declares parameters. The fixture's Run turns these into GpuProgramParameters,
 * hands them to SetupShaderBatcherLayout with a property sheet, and returns one status per
 * sub-shader, 0 meaning compatible. The resulting layout stays in the fixture, where tests read
 * its members, textures and compatible flag. The checker tests need no fixture: they set a buffer
 * size, declare values, validate and read the error.
 */
#include "Runtime/Shaders/ShaderBatcherLayout.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderBatcherLayoutTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    typedef std::function<void(GpuProgramParameters&)> Fill;
    struct Program
    {
        // Decides whether two programs count as different stages: the same per-renderer texture
        // gives 12 when declared in stages 0 and 1, but 0 when both programs are stage 1.
        int stage;
        Fill fill;
    };

    // Declares a value in a new or existing constant buffer of the program.
    int Buffer(GpuProgramParameters& p, const char* name, int size)
    {
        // An existing buffer is returned as it is, so the size argument counts only in the first
        // call for a name within one program. A size mismatch therefore has to be set up with two
        // programs.
        for (size_t i = 0; i < p.GetConstantBuffers().size(); ++i)
            if (p.GetConstantBuffers()[i].name == FastPropertyName(name).index)
                return int(i);
        return p.AddConstantBuffer(name, size, int(p.GetConstantBuffers().size()), 0, nullptr);
    }
    void Value(GpuProgramParameters& p, const char* cb, int cbSize, const char* name, int offset, int columns, ShaderParamType type = kShaderParamFloat)
    {
        // Index -1 marks a value that belongs to no constant buffer, which is how the tables
        // describe a loose uniform.
        const int index = cb != nullptr ? Buffer(p, cb, cbSize) : -1;
        p.AddVectorParam(name, offset, 0, type, columns, index, -1, nullptr);
    }

    class BatcherLayoutTest : public ::testing::Test
    {
    protected:
        BatcherLayoutTest()
            : m_Sheet(kMemShader)
        {
            // The setter used here fixes the kind each property has in the analysis: _BLGloss is a
            // float and _BLColor a vector. The tables rely on this, for example when four
            // components declared for _BLGloss give 16.
            m_Sheet.SetFloat(FastPropertyName("_BLGloss"), 0.5f, 0);
            m_Sheet.SetVector(FastPropertyName("_BLColor"), Vector4f(1, 1, 1, 1), 0);
            m_Sheet.GetOrCreateTextureProperty(ZezadoDad::FastTexturePropertyName(FastPropertyName("_BLMainTex")));
        }

        // Analyses sub-shaders of the given programs; returns the statuses.
        std::vector<int> Run(const std::vector<std::vector<Program> >& subShaders)
        {
            // The refs hold raw pointers into m_Parameters, so the programs of the previous Run
            // may go only now. Each program has its own heap allocation, so those pointers stay
            // valid while the vector grows.
            m_Parameters.clear();
            std::vector<batcherlayout::SubShaderRef> refs(subShaders.size());
            for (size_t s = 0; s < subShaders.size(); ++s)
                for (const Program& program : subShaders[s])
                {
                    m_Parameters.push_back(std::make_unique<GpuProgramParameters>(kMemShader));
                    program.fill(*m_Parameters.back());
                    m_Parameters.back()->UpdatePrepareValuesMaximumBufferSize();
                    batcherlayout::ProgramRef ref;
                    ref.stage = program.stage;
                    ref.parameters = m_Parameters.back().get();
                    refs[s].programs.push_back(ref);
                }
            // m_Layout is the same object in every Run of a test, so the analysis has to overwrite
            // what an earlier case left there, including the compatible flag.
            batcherlayout::SetupShaderBatcherLayout(m_Sheet, refs.data(), refs.size(), kGfxRendererOpenGLES3x, m_Layout);
            std::vector<int> statuses;
            for (const batcherlayout::SubShaderRef& r : refs)
                statuses.push_back(r.status);
            return statuses;
        }

        ShaderPropertySheet m_Sheet;
        PerMaterialCBLayout m_Layout;
        std::vector<std::unique_ptr<GpuProgramParameters> > m_Parameters;
    };

    // The value at offset 16 is declared before the one at offset 0, so a layout in declaration
    // order would differ from one in offset order. The four floats of _BLColor take bytes 16 to 31
    // and so end exactly at the buffer size of 32.
    const Fill kCompatible = [](GpuProgramParameters& p) {
        Value(p, "ZeltoPerMaterial", 32, "_BLColor", 16, 4);
        Value(p, "ZeltoPerMaterial", 32, "_BLGloss", 0, 1);
    };
}

TEST_F(BatcherLayoutTest, StatusTable)
{
    struct Case
    {
        const char* what;
        std::vector<Program> programs;
        int status;
    };
    // In the per-draw row the loop spells zelto_SHAr, SHAg, SHAb, SHBr, SHBg, SHBb and SHC at
    // offsets 0, 16, 32 and so on up to 96, which fills 7 * 16 = 112 bytes. In the last row the
    // loose uniform alone would give 10 and the buffer alone 11; the later finding replaces the
    // earlier one.
    const std::vector<Case> cases = {
        { "material values in the per-material buffer", { { 0, kCompatible } }, 0 },
        { "no program", {}, 1 },
        { "buffer sizes differ between passes", { { 0, kCompatible }, { 1, [](GpuProgramParameters& p) { Value(p, "ZeltoPerMaterial", 80, "_BLGloss", 0, 1); } } }, 15 },
        { "property as a loose uniform", { { 1, [](GpuProgramParameters& p) { Value(p, nullptr, 0, "_BLColor", 0, 4); } } }, 10 },
        { "property in another buffer", { { 1, [](GpuProgramParameters& p) { Value(p, "Globals", 16, "_BLColor", 0, 4); } } }, 10 },
        { "engine per-material value", { { 0, [](GpuProgramParameters& p) { Value(p, "ZeltoPerMaterial", 16, "_PassValue", 0, 4); } } }, 0 },
        { "unknown per-material value", { { 0, [](GpuProgramParameters& p) { Value(p, "ZeltoPerMaterial", 16, "_BLUnknown", 0, 4); } } }, 19 },
        { "property of another kind", { { 0, [](GpuProgramParameters& p) { Value(p, "ZeltoPerMaterial", 16, "_BLGloss", 0, 4); } } }, 16 },
        { "per-renderer texture in two stages",
          { { 0, [](GpuProgramParameters& p) { p.AddTextureParam("zelto_Lightmap", 0, 0, false, kTexDim2D, nullptr); } },
            { 1, [](GpuProgramParameters& p) { p.AddTextureParam("zelto_Lightmap", 0, 0, false, kTexDim2D, nullptr); } } }, 12 },
        { "per-renderer texture in one stage of two passes",
          { { 1, [](GpuProgramParameters& p) { p.AddTextureParam("zelto_Lightmap", 0, 0, false, kTexDim2D, nullptr); } },
            { 1, [](GpuProgramParameters& p) { p.AddTextureParam("zelto_Lightmap", 0, 0, false, kTexDim2D, nullptr); } } }, 0 },
        { "property as a buffer", { { 1, [](GpuProgramParameters& p) { p.AddBufferParam("_BLColor", 0, nullptr, -1, -1); } } }, 11 },
        { "built-in per-renderer value outside the per-draw buffer", { { 0, [](GpuProgramParameters& p) { Value(p, "Globals", 16, "zelto_SHAr", 0, 4); } } }, 9 },
        { "per-draw buffer laid out as the engine fills it",
          { { 0, [](GpuProgramParameters& p) { for (int i = 0; i < 7; ++i) Value(p, "ZeltoPerDraw", 112, (std::string("zelto_SH") + "AAABBBC"[i] + (i == 6 ? "" : i % 3 == 0 ? "r" : i % 3 == 1 ? "g" : "b")).c_str(), i * 16, 4); } } }, 0 },
        { "half per-draw value off its alignment", { { 0, [](GpuProgramParameters& p) { Value(p, "ZeltoPerDraw", 112, "zelto_SHAr", 4, 4, kShaderParamHalf); } } }, 5 },
        { "two-component per-draw value", { { 0, [](GpuProgramParameters& p) { Value(p, "ZeltoPerDraw", 112, "zelto_Other", 0, 2); } } }, 3 },
        { "last finding wins", { { 1, [](GpuProgramParameters& p) { Value(p, nullptr, 0, "_BLColor", 0, 4); p.AddBufferParam("_BLColor", 0, nullptr, -1, -1); } } }, 11 },
    };
    for (const Case& c : cases)
    {
        // Each case is one sub-shader, so exactly one status comes back. The "no program" row
        // still passes a sub-shader, only an empty one, and gets 1.
        const std::vector<int> statuses = Run({ c.programs });
        EXPECT_EQ(statuses, std::vector<int>{ c.status }) << c.what;
        EXPECT_EQ(m_Layout.compatible, c.status == 0) << c.what;
    }
}

TEST_F(BatcherLayoutTest, LayoutIsRecordedOnceSortedByOffsetWithTextures)
{
    const std::vector<int> statuses = Run({ {
        { 0, kCompatible },
        { 1, [](GpuProgramParameters& p) {
              Value(p, "ZeltoPerMaterial", 32, "_BLGloss", 0, 1);
              p.AddTextureParam("_BLMainTex", 3, 2, false, kTexDim2D, nullptr);
              p.AddTextureParam("_BLNotAProperty", 4, 4, false, kTexDim2D, nullptr);
          } },
    } });
    ASSERT_EQ(statuses, std::vector<int>{ 0 });
    EXPECT_EQ(m_Layout.size, 32);
    // Both programs declare _BLGloss, and _BLColor comes from the first one alone, so three
    // declarations leave two members.
    ASSERT_EQ(m_Layout.members.size(), 2u) << "a variable several programs share is recorded once";
    EXPECT_STREQ(m_Layout.members[0].name.GetName(), "_BLGloss");
    EXPECT_EQ(m_Layout.members[0].propertyType, 0);
    EXPECT_EQ(m_Layout.members[0].bytes, 4);
    EXPECT_STREQ(m_Layout.members[1].name.GetName(), "_BLColor");
    EXPECT_EQ(m_Layout.members[1].offset, 16);
    EXPECT_EQ(m_Layout.members[1].propertyType, 1);
    EXPECT_EQ(m_Layout.members[1].bytes, 16);
    // _BLNotAProperty is bound by the program but is not on the sheet, so it is left out of the
    // layout and does not change the status.
    ASSERT_EQ(m_Layout.textures.size(), 1u);
    EXPECT_STREQ(m_Layout.textures[0].name.GetName(), "_BLMainTex");
}

TEST_F(BatcherLayoutTest, SecondSizeMismatchAddsNoVariablesAndAllBadMeansIncompatible)
{
    // The first sub-shader sees 32 and then 80 bytes for the same buffer and gets 15. _BLOther is
    // not on the sheet either, yet the status is not 19 and no third member appears. The second
    // sub-shader fails for its own reason, which leaves none with status 0.
    const std::vector<int> statuses = Run({
        { { 0, kCompatible }, { 1, [](GpuProgramParameters& p) { Value(p, "ZeltoPerMaterial", 80, "_BLOther", 64, 4); } } },
        { { 1, [](GpuProgramParameters& p) { Value(p, nullptr, 0, "_BLGloss", 0, 1); } } },
    });
    EXPECT_EQ(statuses, (std::vector<int>{ 15, 10 }));
    EXPECT_FALSE(m_Layout.compatible);
    EXPECT_EQ(m_Layout.members.size(), 2u);
}

TEST(BuiltInCompatibilityChecker, FeatureBlocksCoverTheirWholeTableOrder)
{
    // The parameter's index field carries the byte offset. The struct is zeroed first, so fields
    // not set here have a known value.
    auto param = [](const char* name, int offset, int columns, ShaderParamType type) {
        GpuProgramParameters::ValueParameter v{};
        v.name = FastPropertyName(name).index;
        v.index = offset;
        v.type = type;
        v.rows = 1;
        v.columns = uint8_t(columns);
        return v;
    };
    struct Case
    {
        int size;
        std::vector<GpuProgramParameters::ValueParameter> vars;
        int error;
    };
    // The first two rows differ only in buffer size. The block that starts at 0 spans 160 bytes,
    // so 128 bytes are too few although both declared values start inside them. For halves, offset
    // 8 passes and offset 4 gives 5, since four halves take 8 bytes. A value at offset 16 of a
    // 16-byte buffer starts past its end and gives 6.
    const std::vector<Case> cases = {
        { 160, { param("zelto_ObjectToWorld", 0, 4, kShaderParamFloat), param("zelto_WorldToObject", 64, 4, kShaderParamFloat) }, 0 },
        { 128, { param("zelto_ObjectToWorld", 0, 4, kShaderParamFloat), param("zelto_WorldToObject", 64, 4, kShaderParamFloat) }, 7 },
        { 112, { param("ZELTO_shar", 8, 4, kShaderParamHalf) }, 0 },
        { 112, { param("zelto_SHAr", 4, 4, kShaderParamHalf) }, 5 },
        { 160, { param("zelto_ObjectToWorld", 0, 4, kShaderParamHalf) }, 17 },
        { 160, { param("zelto_ObjectToWorld", 8, 4, kShaderParamFloat) }, 4 },
        { 64, { param("zelto_Whatever", 0, 2, kShaderParamFloat) }, 3 },
        { 64, { param("zelto_SHAr", 0, 4, kShaderParamInt) }, 13 },
        { 112, { param("zelto_SHAr", 0, 4, kShaderParamHalf), param("zelto_SHAg", 16, 4, kShaderParamFloat) }, 18 },
        { 16, { param("zelto_ProbesOcclusion", 16, 4, kShaderParamFloat) }, 6 },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Size, declared values and error all live in the checker, so each case needs a fresh one.
        // The size is set before the values, and the error is read after Validate.
        BuiltInCompatibilityChecker checker;
        checker.SetCBSize(cases[i].size);
        for (const auto& v : cases[i].vars)
            checker.DeclareVar(v);
        checker.Validate();
        EXPECT_EQ(checker.GetError(), cases[i].error) << "case " << i;
        if (i == 0)
        {
            BuiltInPerRendererLayoutInfo info;
            checker.FillLayoutProperty(info);
            // Bit 0 of the mask goes with entry 0 of offsets and sizes.
            EXPECT_EQ(info.featureMask, 1u);
            EXPECT_EQ(info.offsets[0], 0);
            EXPECT_EQ(info.sizes[0], 160);
            EXPECT_EQ(info.bufferSize, 160);
        }
    }
    // Repeating the same size is accepted, while a different one sets error 8 at once, without a
    // call to Validate.
    BuiltInCompatibilityChecker sized;
    sized.SetCBSize(64);
    sized.SetCBSize(64);
    EXPECT_EQ(sized.GetError(), 0);
    sized.SetCBSize(80);
    EXPECT_EQ(sized.GetError(), 8);
}
} // namespace ShaderBatcherLayoutTestsFile
