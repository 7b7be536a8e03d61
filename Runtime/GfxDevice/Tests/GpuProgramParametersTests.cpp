/*
 * Checks the 32-bit word streams that GpuProgramParameters builds from property sheets, and how a
 * parameter set files what is added to it. A set is filled through its Add calls,
 * UpdatePrepareValuesMaximumBufferSize then works out its size bound, and PrepareValues or
 * PrepareOverridingValues writes the values to a byte array. The stream holds, in order, loose
 * values, constant buffer values, textures, buffers, samplers and bound constant buffers, and
 * small helpers build the expected words in the same form. The fixture supplies a local and a
 * global sheet and the built-in names. The constant buffer caps and the name inserter outlive a
 * single call, so the tests that set them also reset them.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GpuProgramParametersTestsFile
{

namespace
{
    using ZezadoDad::FastPropertyName;

    // Gives the bit pattern of a float, since streams are compared as integers; F(1) is
    // 0x3F800000. Copying the bytes avoids the undefined behaviour of reading a float through an
    // integer pointer.
    uint32_t F(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    // Reads the bytes after the first from bytes as words. A tail shorter than four bytes is
    // dropped by the division, and from must not exceed the size because the subtraction is
    // unsigned.
    std::vector<uint32_t> Words(const dynamic_array<uint8_t, 4>& bytes, size_t from = 0)
    {
        std::vector<uint32_t> words((bytes.size() - from) / 4);
        std::memcpy(words.data(), bytes.data() + from, words.size() * 4);
        return words;
    }

    // Ends a list of value records. It equals Header(0, 0xFFFF), so a reader can tell it from a
    // record by its low half. The loose values end with one, and so does the part of each constant
    // buffer.
    constexpr uint32_t kEnd = 0xFFFF;
    // Ends the list of buffer records. Buffers have no leading count, unlike textures and
    // samplers, so a full word that is no buffer position closes them.
    constexpr uint32_t kBuffersEnd = 0xFFFFFFFFu;
    // Packs a record header with the array size in the high half and the position in the low half,
    // so Header(4, 0) is 0x00040000. A size of 65536 would be shifted out completely and leave 0.
    uint32_t Header(uint32_t size, uint32_t position) { return (size << 16) | position; }
    // Joins word lists so that an expected stream can mix literal words with computed runs such as
    // matrixWords.
    std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts)
    {
        std::vector<uint32_t> all;
        for (const std::vector<uint32_t>& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    std::vector<uint32_t> Zeros(size_t n) { return std::vector<uint32_t>(n, 0u); }

    // Names resolve through the built-in tables (instance matrices), so
    // they are built for each test and freed after when this test built them.
    class GpuProgramParametersTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Must be read before the tables are built, because afterwards the answer no longer
            // tells who built them.
            m_Built = !AreBuiltinShaderParamNamesInitialized();
            InitializeBuiltinShaderParamNames();
            m_Local = ShaderPropertySheet::Create(kMemShader);
            m_Global = ShaderPropertySheet::Create(kMemShader);
        }
        void TearDown() override
        {
            m_Local->Release();
            m_Global->Release();
            if (m_Built)
                CleanupBuiltinShaderParamNames();
        }
        bool m_Built = false;
        // PrepareValues takes this sheet first and the global one second; a name set in both takes
        // its value from the local sheet.
        ShaderPropertySheet* m_Local = nullptr;
        ShaderPropertySheet* m_Global = nullptr;
    };

    // One stream to reproduce: build adds parameters and fills the sheets, and words is everything
    // PrepareValues must then append, terminators and zero counts included.
    struct GoldenCase
    {
        const char* label;
        // The sheets arrive in the order local, global, the same order PrepareValues takes them.
        std::function<void(GpuProgramParameters&, ShaderPropertySheet&, ShaderPropertySheet&)> build;
        std::vector<uint32_t> words;
    };

    // Compares complete streams, so a change in the order of sections, in a terminator or in a
    // count shows up. The empty set gives the bare frame of five words: end of values, no
    // textures, end of buffers, no samplers, no bound constant buffers.
    TEST_F(GpuProgramParametersTest, GoldenValueStreams)
    {
        const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        // The matrix goes into the sheet as raw memory and must come out in the same element
        // order, so these words are simply the bits of 1 to 16.
        std::vector<uint32_t> matrixWords;
        for (float v : m)
            matrixWords.push_back(F(v));

        const GoldenCase cases[] = {
            {"empty set", [](GpuProgramParameters&, ShaderPropertySheet&, ShaderPropertySheet&) {},
             {kEnd, 0, kBuffersEnd, 0, 0}},
            {"vector without array size writes one value",
             [](GpuProgramParameters& p, ShaderPropertySheet& local, ShaderPropertySheet&) {
                 // An array size of 0 means a single value, so the header says 1 and not 0. The
                 // two -1 arguments are the constant buffer and struct indices and put the
                 // parameter among the loose values.
                 p.AddVectorParam("gp_Color", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
                 local.SetVector(FastPropertyName("gp_Color"), Vector4f(1, 2, 3, 4), 0);
             },
             {Header(1, 0), F(1), F(2), F(3), F(4), kEnd, 0, kBuffersEnd, 0, 0}},
            {"short global float array is padded with zeros",
             [](GpuProgramParameters& p, ShaderPropertySheet&, ShaderPropertySheet& global) {
                 // The parameter declares four elements and the sheet holds two. The header keeps
                 // the declared 4 and the last two words become zero, so the record length does
                 // not depend on the sheet.
                 p.AddVectorParam("gp_Weights", 0, 4, kShaderParamFloat, 1, -1, -1, nullptr);
                 const float w[2] = {0.5f, 0.25f};
                 global.SetArrayProperty(FastPropertyName("gp_Weights"), kShaderPropertyFloat, w, 2);
             },
             {Header(4, 0), F(0.5f), F(0.25f), 0, 0, kEnd, 0, kBuffersEnd, 0, 0}},
            {"floats, vectors, matrices in order; local before global; missing is zero",
             [&m](GpuProgramParameters& p, ShaderPropertySheet& local, ShaderPropertySheet& global) {
                 // Added first but written last: floats come before vectors and vectors before
                 // matrices. The header position is the place in that sorted list, here 3, and not
                 // the byte offset given on adding.
                 p.AddMatrixParam("gp_Mat", 0, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr);
                 // A vector of two components still takes four words in the stream, so 11 and 12
                 // are written as well.
                 p.AddVectorParam("gp_Vec2", 64, 0, kShaderParamFloat, 2, -1, -1, nullptr);
                 p.AddVectorParam("gp_Float", 80, 0, kShaderParamFloat, 1, -1, -1, nullptr);
                 // Set in neither sheet, so its record is still written, with position 2 and four
                 // zero words.
                 p.AddVectorParam("gp_Missing", 96, 0, kShaderParamFloat, 4, -1, -1, nullptr);
                 Matrix4x4f mat;
                 std::memcpy(&mat, m, sizeof(m));
                 global.SetMatrix(FastPropertyName("gp_Mat"), mat, 0);
                 local.SetFloat(FastPropertyName("gp_Float"), 7.0f, 0);
                 // The name is in both sheets, and the expected stream has 7, the local value.
                 global.SetFloat(FastPropertyName("gp_Float"), 8.0f, 0);
                 global.SetVector(FastPropertyName("gp_Vec2"), Vector4f(9, 10, 11, 12), 0);
             },
             Cat({{Header(1, 0), F(7), Header(1, 1), F(9), F(10), F(11), F(12), Header(1, 2)}, Zeros(4), {Header(1, 3)}, matrixWords,
                  {kEnd, 0, kBuffersEnd, 0, 0}})},
            {"constant buffers: ordinary filled, instancing skipped, bound one recorded last",
             [](GpuProgramParameters& p, ShaderPropertySheet& local, ShaderPropertySheet&) {
                 const int a = p.AddConstantBuffer("gp_CbA", 16, 0, GpuProgramParameters::ConstantBuffer::kOrdinary, nullptr);
                 // Its parameter gp_InB writes no record, but the buffer still contributes its
                 // terminator. The three kEnd words after the values of gp_InA belong to the three
                 // constant buffers.
                 const int b = p.AddConstantBuffer("ZeltoInstancing_Props", 64, 1, GpuProgramParameters::ConstantBuffer::kInstancing, nullptr);
                 const int c = p.AddConstantBuffer("gp_CbBound", 32, 2, GpuProgramParameters::ConstantBuffer::kOrdinary, nullptr);
                 p.AddVectorParam("gp_InA", 0, 0, kShaderParamFloat, 4, a, -1, nullptr);
                 p.AddVectorParam("gp_InB", 0, 0, kShaderParamFloat, 4, b, -1, nullptr);
                 // No sheet sets this value, yet no zeros appear for it: the sheet binds a whole
                 // buffer for gp_CbBound, so the values inside are not written one by one.
                 p.AddVectorParam("gp_InBound", 0, 0, kShaderParamFloat, 4, c, -1, nullptr);
                 local.SetVector(FastPropertyName("gp_InA"), Vector4f(1, 1, 1, 1), 0);
                 // These caps must be in place when SetConstantBuffer runs; the offset 16 used
                 // there is a multiple of the alignment 16 set here.
                 ShaderConstantBufferCaps caps;
                 caps.hasConstantBuffers = true;
                 caps.minConstantBufferOffsetAlignment = 16;
                 SetShaderConstantBufferCaps(caps);
                 // The buffer 77, its offset 16 and its size 32 return as the last three words of
                 // the stream, after the bound-buffer count of 1 and an index word of 2.
                 local.SetConstantBuffer(FastPropertyName("gp_CbBound"), 77, 16, 32, 0);
                 // Puts the default caps back, since the setter is a free function and its state
                 // would carry over into later cases.
                 SetShaderConstantBufferCaps(ShaderConstantBufferCaps());
             },
             {kEnd, Header(1, 0), F(1), F(1), F(1), F(1), kEnd, kEnd, kEnd, 0, kBuffersEnd, 0, 1, 2, 77, 16, 32}},
            {"textures, buffers and samplers",
             [](GpuProgramParameters& p, ShaderPropertySheet& local, ShaderPropertySheet& global) {
                 p.AddTextureParam("gp_Tex", 3, 5, false, kTexDim2D, nullptr);
                 // A texture found in no sheet keeps its record with texture ID 0, so the texture
                 // count stays 2 and both records have four words.
                 p.AddTextureParam("gp_NoTex", 4, 6, false, kTexDimAny, nullptr);
                 p.AddBufferParam("gp_Buf", 0, nullptr, -1, -1);
                 // An unset buffer likewise keeps its pair of words, position 1 followed by buffer
                 // 0.
                 p.AddBufferParam("gp_NoBuf", 1, nullptr, -1, -1);
                 // A sampler needs nothing from the sheets: its two words are copied behind the
                 // sampler count.
                 p.AddSamplerParam(GfxSamplerParam{0xABCD, 2});
                 local.SetTextureWithNoAuxiliaryProperties(FastPropertyName("gp_Tex"), TextureID(12), kTexDim2D, 0);
                 global.SetComputeBuffer(FastPropertyName("gp_Buf"), 55, 0);
             },
             {kEnd, 2, 3, 5, 0, 12, 4, 6, 0, 0, 0, 55, 1, 0, kBuffersEnd, 1, 0xABCD, 2, 0}},
        };

        for (const GoldenCase& c : cases)
        {
            // Each case gets a new set and new sheets, so no value from an earlier case can
            // satisfy a lookup.
            GpuProgramParameters params(kMemShader);
            ShaderPropertySheet* local = ShaderPropertySheet::Create(kMemShader);
            ShaderPropertySheet* global = ShaderPropertySheet::Create(kMemShader);
            c.build(params, *local, *global);
            // Runs after the case has added its parameters, because GetValuesSize is compared with
            // the stream below and reflects the set as it was at this call.
            params.UpdatePrepareValuesMaximumBufferSize();

            dynamic_array<uint8_t, 4> out(kMemTempAlloc);
            out.push_back(0xEE); // existing bytes stay: the stream is appended
            out.push_back(0xEE);
            out.push_back(0xEE);
            out.push_back(0xEE);
            params.PrepareValues(local, global, out, 0, nullptr, nullptr);
            EXPECT_EQ(out[0], 0xEE) << c.label;
            // Skips the four bytes put there beforehand, so the comparison covers just what
            // PrepareValues appended.
            EXPECT_EQ(Words(out, 4), c.words) << c.label;
            // The computed size is an upper bound and need not be exact: an instancing buffer, for
            // example, counts parameters that write no record.
            EXPECT_LE(out.size() - 4, params.GetValuesSize()) << c.label;
            local->Release();
            global->Release();
        }
    }

    // Adds the kinds in mixed order and checks the sorted list, the counts by kind and the exact
    // size bound.
    TEST_F(GpuProgramParametersTest, OrderingCountsAndValuesSize)
    {
        GpuProgramParameters p(kMemShader);
        p.AddMatrixParam("gp_M", 0, 2, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        p.AddVectorParam("gp_V", 0, 3, kShaderParamFloat, 4, -1, -1, nullptr);
        p.AddVectorParam("gp_F", 0, 0, kShaderParamFloat, 1, -1, -1, nullptr);
        p.AddVectorParam("gp_V2", 0, 0, kShaderParamFloat, 2, -1, -1, nullptr);
        p.AddTextureParam("gp_T", 0, 0, false, kTexDim2D, nullptr);
        p.AddBufferParam("gp_B", 0, nullptr, -1, -1);
        p.AddSamplerParam(GfxSamplerParam{1, 1});
        p.UpdatePrepareValuesMaximumBufferSize();
        // The component count decides the kind: gp_F with one component is a float, while gp_V
        // with four and gp_V2 with two are both vectors.
        EXPECT_EQ(p.GetFloatCount(), 1u);
        EXPECT_EQ(p.GetVectorCount(), 2u);
        EXPECT_EQ(p.GetMatrixCount(), 1u);
        EXPECT_STREQ(FastPropertyName(p.GetValueParams()[0].name).GetName(), "gp_F");
        // gp_V2 stands before gp_V although it was added after it, so an index into this list must
        // not be taken from the order of the Add calls.
        EXPECT_STREQ(FastPropertyName(p.GetValueParams()[1].name).GetName(), "gp_V2");
        EXPECT_STREQ(FastPropertyName(p.GetValueParams()[3].name).GetName(), "gp_M");
        // 8 + 20 + (4 + 48) + (4 + 128) + 4 terminator; + 4 cb part; + 16 + 20 + 8 + 12.
        EXPECT_EQ(p.GetValuesSize(), 8u + 20 + 52 + 132 + 4 + 4 + 16 + 20 + 8 + 12);
    }

    // A patch tells where in the stream a value lies and where in the global sheet it came from.
    // Values from the local sheet get none.
    TEST_F(GpuProgramParametersTest, PatchesRecordGlobalBuiltinAndDefaultValuesOnly)
    {
        GpuProgramParameters p(kMemShader);
        p.AddVectorParam("gp_PatchWeights", 0, 4, kShaderParamFloat, 1, -1, -1, nullptr);
        p.AddVectorParam("gp_PatchLocal", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        p.AddVectorParam("gp_PatchDefault", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        p.AddTextureParam("gp_PatchTexGlobal", 2, 3, true, kTexDimAny, nullptr);
        p.AddTextureParam("gp_PatchTexMissing", 4, 5, false, kTexDim2D, nullptr);
        p.AddBufferParam("gp_PatchBuf", 0, nullptr, -1, -1);
        p.UpdatePrepareValuesMaximumBufferSize();

        const float w[2] = {1, 2};
        m_Global->SetArrayProperty(FastPropertyName("gp_PatchWeights"), kShaderPropertyFloat, w, 2);
        m_Local->SetVector(FastPropertyName("gp_PatchLocal"), Vector4f(1, 2, 3, 4), 0);
        m_Global->SetTextureWithNoAuxiliaryProperties(FastPropertyName("gp_PatchTexGlobal"), TextureID(21), kTexDimCUBE, 0);

        GfxPatchInfo info(kMemTempAlloc);
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        bool usesDefault = false;
        // A base other than 0 shows that it is added to the patch offsets; the output array itself
        // still starts empty, so base is subtracted again before indexing words.
        const size_t base = 1000;
        p.PrepareValues(m_Local, m_Global, out, base, &info, &usesDefault);

        ASSERT_EQ(info.patches[GfxPatch::kTypeFloat].size(), 1u);
        const GfxPatch& f = info.patches[GfxPatch::kTypeFloat][0];
        // The patch points at the data, 4 bytes past the header of the first record.
        EXPECT_EQ(f.offset, base + 4);
        EXPECT_EQ(f.name, FastPropertyName("gp_PatchWeights").index);
        EXPECT_EQ(f.sheetOffset, m_Global->FindPropertyOffset(FastPropertyName("gp_PatchWeights"), kShaderPropertyFloat));
        // sourceCount is what the sheet holds and arraySize what the stream reserves, so the
        // difference of two is the zero padding.
        EXPECT_EQ(f.sourceCount, 2);
        EXPECT_EQ(f.arraySize, 4);
        // Counts the four elements in the stream, not the single patch and not the two source
        // values.
        EXPECT_EQ(info.counts[GfxPatch::kTypeFloat], 4u);

        // The local vector is not patched, the default one is.
        ASSERT_EQ(info.patches[GfxPatch::kTypeVector].size(), 1u);
        const GfxPatch& v = info.patches[GfxPatch::kTypeVector][0];
        // An offset of -1 marks a value found in no sheet; it is still patched and counts as one
        // source value.
        EXPECT_EQ(v.sheetOffset, -1);
        EXPECT_EQ(v.sourceCount, 1);
        std::vector<uint32_t> words = Words(out);
        // The float record takes 20 bytes and the local vector 20, so the default vector has its
        // header at byte 40 and its data at 44. The patch offset is thus 1044, and (1044 - 1000) /
        // 4 - 1 gives word 10, the header.
        EXPECT_EQ(words[(v.offset - base) / 4 - 1] & 0xFFFF, 2u); // its header names position 2

        // The one texture patch is that of the global texture. gp_PatchTexMissing has none, in
        // contrast to the unset vector and the unset buffer.
        ASSERT_EQ(info.patches[GfxPatch::kTypeTexture].size(), 1u);
        const GfxPatch& t = info.patches[GfxPatch::kTypeTexture][0];
        EXPECT_EQ(t.textureArgs[0], 2);
        EXPECT_EQ(t.textureArgs[1], 3);
        EXPECT_EQ(t.textureFlag, 1u);
        EXPECT_EQ(words[(t.offset - base) / 4], 2u); // the record starts with the texture index
        EXPECT_TRUE(usesDefault);
        EXPECT_EQ(info.counts[GfxPatch::kTypeTexture], 1u);

        ASSERT_EQ(info.patches[GfxPatch::kTypeBuffer].size(), 1u);
        // A buffer patch points at the buffer word, so the position is found one word earlier,
        // whereas a texture patch points at the start of its record.
        EXPECT_EQ(words[(info.patches[GfxPatch::kTypeBuffer][0].offset - base) / 4 - 1], 0u); // after its position word

        // Without patch info the default-texture flag stays false.
        dynamic_array<uint8_t, 4> plain(kMemTempAlloc);
        // Set to true beforehand to show that the call itself writes false.
        usesDefault = true;
        p.PrepareValues(m_Local, m_Global, plain, 0, nullptr, &usesDefault);
        EXPECT_FALSE(usesDefault);
        // Recording patches must not change the stream.
        EXPECT_EQ(Words(plain), words);
    }

    // Overriding differs from PrepareValues: names the sheet lacks leave no record, and short
    // arrays are not padded.
    TEST_F(GpuProgramParametersTest, OverridingValuesWriteOnlyWhatTheSheetHolds)
    {
        GpuProgramParameters p(kMemShader);
        p.AddVectorParam("gp_OvF", 0, 3, kShaderParamFloat, 1, -1, -1, nullptr);
        p.AddVectorParam("gp_OvAbsent", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        p.AddTextureParam("gp_OvAny", 1, 1, false, kTexDimAny, nullptr);
        p.AddTextureParam("gp_Ov2D", 2, 2, false, kTexDim2D, nullptr);
        p.AddBufferParam("gp_OvBuf", 0, nullptr, -1, -1);
        p.UpdatePrepareValuesMaximumBufferSize();

        const float two[2] = {3, 4};
        m_Local->SetArrayProperty(FastPropertyName("gp_OvF"), kShaderPropertyFloat, two, 2);
        m_Local->SetTextureWithNoAuxiliaryProperties(FastPropertyName("gp_OvAny"), TextureID(31), kTexDimCUBE, 0);
        // The parameter asks for a 2D texture and the sheet holds a cube, so it is left out.
        // gp_OvAny takes the same kind of texture because it accepts any dimension.
        m_Local->SetTextureWithNoAuxiliaryProperties(FastPropertyName("gp_Ov2D"), TextureID(32), kTexDimCUBE, 0);

        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        p.PrepareOverridingValues(*m_Local, out);
        // The header says 2 although three elements were declared, and the texture count is 1. The
        // section ends and zero counts remain, so the layout can be read like that of a full
        // stream.
        const std::vector<uint32_t> expected = {Header(2, 0), F(3), F(4), kEnd, 1, 1, 1, 0, 31, kBuffersEnd, 0, 0};
        EXPECT_EQ(Words(out), expected);

        ShaderPropertySheet* empty = ShaderPropertySheet::Create(kMemShader);
        dynamic_array<uint8_t, 4> none(kMemTempAlloc);
        p.PrepareOverridingValues(*empty, none);
        // A sheet with nothing in it gives the same five-word frame as an empty set.
        EXPECT_EQ(Words(none), (std::vector<uint32_t>{kEnd, 0, kBuffersEnd, 0, 0}));
        empty->Release();
    }

    // Object matrices go to fixed slots in place of the value lists, while zelto_MatrixV fills a
    // slot and stays an ordinary value as well.
    TEST_F(GpuProgramParametersTest, InstanceMatricesFillTheirSlots)
    {
        GpuProgramParameters p(kMemShader);
        const int cb = p.AddConstantBuffer("gp_PerDraw", 256, 0, 0, nullptr);
        EXPECT_TRUE(p.AddMatrixParam("zelto_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, -1, nullptr));
        // Here the caller passes the instance-matrix flag itself, and the slot reports it as flag;
        // the plain call above leaves it false.
        EXPECT_TRUE(p.AddMatrixParamWithFlags("_World2Object", 64, 0, kShaderParamFloat, 4, 4, -1, -1,
                                              GpuProgramParameters::ValueParameter::kIsMatrix | GpuProgramParameters::ValueParameter::kIsInstanceMatrix, nullptr));
        EXPECT_TRUE(p.AddMatrixParam("zelto_MatrixV", 128, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr));

        const GpuProgramParameters::BuiltinInstanceMatrix& o2w = p.GetInstanceMatrix(0);
        EXPECT_EQ(o2w.offset, 0);
        EXPECT_EQ(o2w.rows, 4);
        EXPECT_EQ(o2w.cbIndex, cb);
        // The key combines the name index of the constant buffer with its size, 256.
        EXPECT_EQ(o2w.cbKey, MakeCbKey(uint32_t(FastPropertyName("gp_PerDraw").index), 256));
        EXPECT_FALSE(o2w.flag);
        EXPECT_EQ(p.GetInstanceMatrix(1).offset, 64);
        EXPECT_TRUE(p.GetInstanceMatrix(1).flag);
        EXPECT_EQ(p.GetInstanceMatrix(2).offset, 128);
        // An offset of -1 marks a slot that no added matrix has filled.
        EXPECT_EQ(p.GetInstanceMatrix(3).offset, -1);
        // The matrix was added with this constant buffer, yet it is kept in its slot and not among
        // the values of the buffer.
        EXPECT_TRUE(p.GetConstantBuffers()[0].valueParams.empty());
        ASSERT_EQ(p.GetValueParams().size(), 1u);
        EXPECT_STREQ(FastPropertyName(p.GetValueParams()[0].name).GetName(), "zelto_MatrixV");
    }

    TEST_F(GpuProgramParametersTest, StructMembersAndBadIndicesAreHandled)
    {
        GpuProgramParameters p(kMemShader);
        const int cb = p.AddConstantBuffer("gp_Lights", 512, 0, 0, nullptr);
        // Returns the index of the struct inside its constant buffer, which later Add calls pass
        // to place members in it.
        const int s = p.AddStructParam("gp_LightArray", 0, 32, 8, cb, nullptr);
        ASSERT_EQ(s, 0);
        EXPECT_TRUE(p.AddVectorParam("color", 16, 0, kShaderParamFloat, 4, cb, s, nullptr));
        EXPECT_TRUE(p.AddMatrixParam("zelto_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, cb, s, nullptr));
        EXPECT_EQ(p.GetConstantBuffers()[0].structParams[0].members.size(), 2u);
        EXPECT_EQ(p.GetInstanceMatrix(0).offset, -1); // members skip the instance check
        // Constant buffer 5 does not exist, so the parameter is refused and nothing is indexed
        // with the bad number. The next two calls do the same with struct 3 and with constant
        // buffer 9, where AddStructParam answers -1.
        EXPECT_FALSE(p.AddVectorParam("gp_X", 0, 0, kShaderParamFloat, 4, 5, -1, nullptr));
        EXPECT_FALSE(p.AddVectorParam("gp_X", 0, 0, kShaderParamFloat, 4, cb, 3, nullptr));
        EXPECT_EQ(p.AddStructParam("gp_S", 0, 16, 1, 9, nullptr), -1);
    }

    // Headers carry array sizes in 16 bits: a larger size is refused, not
    // cut to its low bits (65536 would otherwise write a header of size 0).
    TEST_F(GpuProgramParametersTest, ArraySizesAboveSixteenBitsAreRefused)
    {
        GpuProgramParameters p(kMemShader);
        EXPECT_FALSE(p.AddVectorParam("gp_Huge", 0, 65536, kShaderParamFloat, 4, -1, -1, nullptr));
        EXPECT_FALSE(p.AddVectorParam("gp_Negative", 0, -1, kShaderParamFloat, 4, -1, -1, nullptr));
        // 65535 is the largest size the 16-bit half of a header can carry.
        EXPECT_TRUE(p.AddVectorParam("gp_Largest", 0, 65535, kShaderParamFloat, 1, -1, -1, nullptr));
        EXPECT_EQ(p.GetValueParams().size(), 1u);
        p.UpdatePrepareValuesMaximumBufferSize();
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        p.PrepareValues(m_Local, m_Global, out, 0, nullptr, nullptr);
        EXPECT_EQ(Words(out)[0], Header(65535, 0));
        // One header, 65535 words of zeros as no sheet holds the name, then the end of values, the
        // texture count, the end of buffers, the sampler count and the bound-buffer count.
        EXPECT_EQ(out.size(), 4u + 65535u * 4 + 4 + 4 + 4 + 4 + 4);
    }

    // A set extended after its values size was computed (as a copied set
    // may be) still writes its whole stream: room comes from what is written.
    TEST_F(GpuProgramParametersTest, StaleValuesSizeNeverLimitsTheStream)
    {
        GpuProgramParameters p(kMemShader);
        p.UpdatePrepareValuesMaximumBufferSize();
        // Takes over the set after its size was computed with no parameters; nothing computes it
        // again after the additions below.
        GpuProgramParameters copy(p);
        for (int i = 0; i < 40; ++i)
            copy.AddTextureParam("gp_Late", i, i, false, kTexDimAny, nullptr);
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        copy.PrepareValues(m_Local, m_Global, out, 0, nullptr, nullptr);
        EXPECT_GT(out.size(), size_t(copy.GetValuesSize()));
        const std::vector<uint32_t> words = Words(out);
        EXPECT_EQ(words[1], 40u);
        // Word 0 ends the values, word 1 is the count and the 40 records of four words fill words
        // 2 to 161, so the buffer end is word 162.
        EXPECT_EQ(words[1 + 40 * 4 + 1], kBuffersEnd);
    }

    // The names set type belongs to the shader runtime; a stand-in collects
    // what the additions insert.
    void CollectName(PropertyNamesSet* set, int32_t name)
    {
        // Valid only because the set pointer was made from a vector of this exact type.
        reinterpret_cast<std::vector<int32_t>*>(set)->push_back(name);
    }

    TEST_F(GpuProgramParametersTest, AdditionsInsertTheirNamesExceptObjectMatrices)
    {
        std::vector<int32_t> inserted;
        // The inserter is static and shared by all parameter sets, hence the reset to null after
        // the additions.
        GpuProgramParameters::SetPropertyNamesSetInserter(CollectName);
        PropertyNamesSet* names = reinterpret_cast<PropertyNamesSet*>(&inserted);
        GpuProgramParameters p(kMemShader);
        p.AddVectorParam("gp_NamedVec", 0, 0, kShaderParamFloat, 4, -1, -1, names);
        p.AddMatrixParam("zelto_ObjectToWorld", 0, 0, kShaderParamFloat, 4, 4, -1, -1, names);
        // Both spellings of the object-to-world matrix are left out, while zelto_MatrixV is
        // inserted.
        p.AddMatrixParam("_Object2World", 0, 0, kShaderParamFloat, 4, 4, -1, -1, names);
        p.AddMatrixParam("zelto_MatrixV", 0, 0, kShaderParamFloat, 4, 4, -1, -1, names);
        p.AddTextureParam("gp_NamedTex", 0, 0, false, kTexDim2D, names);
        p.AddBufferParam("gp_NamedBuf", 0, names, -1, -1);
        // Passes no set, so its name must not reach CollectName, which would write through the
        // null pointer.
        p.AddUAVParam("gp_NamedUAV", 0, 0, nullptr);
        GpuProgramParameters::SetPropertyNamesSetInserter(nullptr);
        const std::vector<int32_t> expected = {FastPropertyName("gp_NamedVec").index, FastPropertyName("zelto_MatrixV").index,
                                               FastPropertyName("gp_NamedTex").index, FastPropertyName("gp_NamedBuf").index};
        EXPECT_EQ(inserted, expected);
    }

    TEST_F(GpuProgramParametersTest, ReserveValuesGrowsOnlyWhenNeeded)
    {
        GpuProgramParameters p(kMemShader);
        // The index -1 selects the loose values rather than those of a constant buffer.
        p.ReserveValues(-1, 3);
        const size_t capacity = p.GetValueParams().capacity();
        EXPECT_GE(capacity, 3u);
        const void* data = p.GetValueParams().data();
        for (int i = 0; i < 3; ++i)
            p.AddVectorParam("gp_R", i, 0, kShaderParamFloat, 4, -1, -1, nullptr);
        // An unchanged address proves that the three additions fitted in the reserved room and
        // moved nothing.
        EXPECT_EQ(p.GetValueParams().data(), data);
        p.ReserveValues(-1, 0);
        EXPECT_EQ(p.GetValueParams().capacity(), capacity);
    }
}
} // namespace GpuProgramParametersTestsFile
