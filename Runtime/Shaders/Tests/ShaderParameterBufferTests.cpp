// The value streams a pass application hands the device are renewed from
// per-thread plans; whatever changed since the last draw (a value, a sheet's
// layout, another sheet, a built-in, a texture) must reach the device. The
// device here checks every stream it is given against a stream prepared from
// scratch for the same sheets.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GpuProgramValuesPlan.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace ZezadoDad;

namespace
{
    class CheckingDevice : public RecordingGfxDevice
    {
    public:
        using RecordingGfxDevice::RecordingGfxDevice;
        void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* buffers) override
        {
            RecordingGfxDevice::SetShadersThreadable(programs, params, buffers);
            ++calls;
            for (int stage = 1; stage < kShaderTypeCount; ++stage)
            {
                if (params[stage] == nullptr)
                    continue;
                dynamic_array<uint8_t, 4> fresh(kMemTempAlloc);
                params[stage]->PrepareValues(local, global, fresh, 0, nullptr, nullptr);
                received[stage].assign(buffers[stage], buffers[stage] + fresh.size());
                expected[stage].assign(fresh.begin(), fresh.end());
            }
        }
        const ShaderPropertySheet* local = nullptr;
        const ShaderPropertySheet* global = nullptr;
        std::vector<uint8_t> received[kShaderTypeCount];
        std::vector<uint8_t> expected[kShaderTypeCount];
        int calls = 0;
    };

    GfxDevice* MakeCheckingDevice(GfxDeviceRenderer renderer)
    {
        RecordingGfxDeviceOptions options;
        options.renderer = renderer;
        return ZELTO_NEW(CheckingDevice, kMemGfxDevice)(options);
    }

    // The checking device as the main device for the scope.
    class ScopedCheckingDevice
    {
    public:
        ScopedCheckingDevice()
            : m_Renderer(RecordingGfxDeviceOptions().renderer)
            , m_PreviousFactory(GetRealGfxDeviceFactory(m_Renderer))
            , m_PreviousMode(g_GfxThreadingMode)
        {
            SetRealGfxDeviceFactory(m_Renderer, &MakeCheckingDevice);
            m_Device = static_cast<CheckingDevice*>(InitializeGfxDevice());
        }
        ~ScopedCheckingDevice()
        {
            DestroyGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
            SetGfxThreadingMode(m_PreviousMode);
            ResetGraphicsCapsForTests();
            SetRealGfxDeviceFactory(m_Renderer, m_PreviousFactory);
        }
        ScopedCheckingDevice(const ScopedCheckingDevice&) = delete;
        ScopedCheckingDevice& operator=(const ScopedCheckingDevice&) = delete;
        CheckingDevice* Get() const { return m_Device; }

    private:
        GfxDeviceRenderer m_Renderer;
        RealGfxDeviceFactory m_PreviousFactory;
        GfxThreadingMode m_PreviousMode;
        CheckingDevice* m_Device = nullptr;
    };

    // The engine installs no built-in name lookup yet; this one makes the
    // test's matrix name a device built-in (world to camera).
    bool IsTestMatrix(const char* name, int* index)
    {
        if (std::strcmp(name, "spbTest_WorldToCamera") != 0)
            return false;
        *index = kShaderMatWorldToCamera;
        return true;
    }
    bool IsNoBuiltin(const char*, int*) { return false; }
    const char* TestMatrixName(int index) { return index == kShaderMatWorldToCamera ? "spbTest_WorldToCamera" : nullptr; }
    const char* NoName(int) { return nullptr; }
    const BuiltinPropertyNameLookup kTestLookup = { IsNoBuiltin, IsTestMatrix, IsNoBuiltin, NoName, TestMatrixName, NoName };

    struct IntShaderDeleter
    {
        void operator()(IntShader* s) const { ZELTO_DELETE(s, kMemShader); }
    };

    // Each stage has variants for keywords 10 and 11; the vertex stage
    // reads a built-in matrix, a material vector and a global vector, the
    // fragment stage two vectors, a float and a texture.
    void AddStage(SerializedPass& pass, int stage)
    {
        pass.m_ProgramMask |= 1u << stage;
        for (uint32_t keyword : { 10u, 11u })
        {
            SerializedSubProgram& sub = pass.m_Programs[stage].m_SubPrograms.emplace_back();
            sub.m_Code.push_back(shadertest::kSupportedCode);
            sub.m_KeywordSet.Enable(keyword);
            if (stage == kShaderVertex)
            {
                sub.AddMatrixParam("spbTest_WorldToCamera", 0, 0, 0, 4);
                sub.AddVectorParam("_MainTex_ST", 64, 0, 0, 4);
                sub.AddVectorParam("_Tint", 80, 0, 0, 4);
            }
            else
            {
                sub.AddVectorParam("_Color", 0, 0, 0, 4);
                sub.AddVectorParam("_Tint", 16, 0, 0, 4);
                sub.AddVectorParam("_Glow", 32, 0, 0, 1);
                sub.AddTextureParam("_MainTex", 0, 0, false, 2);
            }
        }
    }

    class ShaderParameterBufferTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousLookup = SetBuiltinPropertyNameLookup(&kTestLookup);
            SerializedShader tree;
            tree.m_Name = "Test/PlanStreams";
            SerializedPass& p = tree.m_SubShaders.emplace_back().m_Passes.emplace_back();
            p.m_State.m_Name = "MAIN";
            p.m_State.zTest.val = 4.0f;
            p.m_State.rtBlend[0].colMask.val = 15.0f;
            AddStage(p, kShaderVertex);
            AddStage(p, kShaderFragment);
            m_Shader.reset(IntShader::CreateFromSerializedShader(tree, m_Dependencies, false));
            m_Shader->PostLoad(nullptr);
            m_Pass = m_Shader->GetSubShader(0).GetPass(0);
            m_Material.SetVector(FastPropertyName("_Color"), Vector4f(1, 0.5f, 0.25f, 1), 0);
            m_Material.SetVector(FastPropertyName("_MainTex_ST"), Vector4f(2, 2, 0, 0), 0);
            m_Global.SetVector(FastPropertyName("_Tint"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f), 0);
            m_Context.properties = &m_Global;
            m_Context.keywords.Enable(10);
        }

        void TearDown() override
        {
            m_Shader.reset();
            SetBuiltinPropertyNameLookup(m_PreviousLookup);
        }

        // Applies with `local` and the context's sheet; true when both
        // stages' streams equal fresh ones.
        ::testing::AssertionResult ApplyAndCheck(const ShaderPropertySheet* local)
        {
            CheckingDevice& d = *m_Device.Get();
            d.local = local;
            d.global = m_Context.properties;
            const int before = d.calls;
            m_Pass->ApplyPass(0, local, m_Context, nullptr, 0, 0, nullptr, &m_Chosen, nullptr);
            if (d.calls != before + 1)
                return ::testing::AssertionFailure() << "no programs were bound";
            for (int stage : { int(kShaderVertex), int(kShaderFragment) })
                if (d.received[stage] != d.expected[stage])
                    return ::testing::AssertionFailure() << "stage " << stage << " was handed a stale stream";
            return ::testing::AssertionSuccess();
        }

        // Whether the stream handed to `stage` holds the 16 bytes of `v`.
        bool StreamHolds(int stage, const Vector4f& v) const
        {
            const std::vector<uint8_t>& s = m_Device.Get()->received[stage];
            for (size_t i = 0; i + sizeof(v) <= s.size(); i += 4)
                if (std::memcmp(s.data() + i, &v, sizeof(v)) == 0)
                    return true;
            return false;
        }

        const BuiltinPropertyNameLookup* m_PreviousLookup = nullptr;
        shadertest::ScopedBuiltinParamNames m_Names;
        shadertest::ScopedTestProgramFactory m_Factory;
        ScopedCheckingDevice m_Device;
        dynamic_array<PPtr<Shader> > m_Dependencies{ kMemShader };
        std::unique_ptr<IntShader, IntShaderDeleter> m_Shader;
        Pass* m_Pass = nullptr;
        ShaderPropertySheet m_Material{ kMemTempAlloc };
        ShaderPropertySheet m_Global{ kMemTempAlloc };
        ShaderPassContext m_Context;
        SubPrograms m_Chosen;
    };
}

TEST_F(ShaderParameterBufferTest, EveryChangeSinceTheLastDrawReachesTheDevice)
{
    ShaderPropertySheet otherGlobal(kMemTempAlloc);
    otherGlobal.SetVector(FastPropertyName("_Tint"), Vector4f(7, 7, 7, 7), 0);
    struct Case
    {
        const char* what;
        std::function<void()> change;
        int stage;         // 0: only compared with a fresh stream
        Vector4f mustHold; // 16 bytes the stage's stream must then hold
    };
    const std::vector<Case> cases = {
        { "material value written in place", [&] { m_Material.SetVector(FastPropertyName("_Color"), Vector4f(0, 1, 0, 1), 0); }, kShaderFragment,
            Vector4f(0, 1, 0, 1) },
        { "global value written in place", [&] { m_Global.SetVector(FastPropertyName("_Tint"), Vector4f(5, 6, 7, 8), 0); }, kShaderVertex,
            Vector4f(5, 6, 7, 8) },
        { "material now shadows the global value", [&] { m_Material.SetVector(FastPropertyName("_Tint"), Vector4f(9, 9, 9, 1), 0); }, kShaderFragment,
            Vector4f(9, 9, 9, 1) },
        { "a value added where there was a default", [&] { m_Material.SetFloat(FastPropertyName("_Glow"), 3.0f, 0); }, 0, Vector4f() },
        { "material cleared and refilled", [&] {
             m_Material.Clear(true);
             m_Material.SetVector(FastPropertyName("_Color"), Vector4f(4, 3, 2, 1), 0);
         },
            kShaderFragment, Vector4f(4, 3, 2, 1) },
        { "another global sheet", [&] { m_Context.properties = &otherGlobal; }, kShaderVertex, Vector4f(7, 7, 7, 7) },
        { "global value in the other sheet", [&] { otherGlobal.SetVector(FastPropertyName("_Tint"), Vector4f(3, 3, 3, 3), 0); }, kShaderFragment,
            Vector4f(3, 3, 3, 3) },
        { "built-in matrix", [&] {
             Matrix4x4f m;
             for (int i = 0; i < 16; ++i)
                 m.m_Data[i] = float(i) + 0.5f;
             GetGfxDevice()->GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, m);
         },
            kShaderVertex, Vector4f(0.5f, 1.5f, 2.5f, 3.5f) },
        { "texture bound in the material", [&] { m_Material.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(41), kTexDim2D, 0); },
            0, Vector4f() },
        { "texture replaced in place", [&] { m_Material.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(42), kTexDim2D, 0); },
            0, Vector4f() },
        { "texture removed in place", [&] { m_Material.SetMatchingTextureIDToNone(TextureID(42)); }, 0, Vector4f() },
        { "other keywords", [&] {
             m_Context.keywords.Disable(10);
             m_Context.keywords.Enable(11);
         },
            0, Vector4f() },
    };
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(ApplyAndCheck(&m_Material)) << "the warm draw";
    for (const Case& c : cases)
    {
        c.change();
        EXPECT_TRUE(ApplyAndCheck(&m_Material)) << c.what;
        if (c.stage != 0)
        {
            EXPECT_TRUE(StreamHolds(c.stage, c.mustHold)) << c.what;
        }
        EXPECT_TRUE(ApplyAndCheck(&m_Material)) << c.what << ", drawn again";
    }
    // The texture record carries the texture's id while it is bound.
    m_Material.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_MainTex"), TextureID(43), kTexDim2D, 0);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    const std::vector<uint8_t>& fragment = m_Device.Get()->received[kShaderFragment];
    const uint32_t id = 43;
    bool found = false;
    for (size_t i = 0; i + 4 <= fragment.size(); i += 4)
        found = found || std::memcmp(fragment.data() + i, &id, 4) == 0;
    EXPECT_TRUE(found);
}

TEST_F(ShaderParameterBufferTest, ASheetBornWhereAnotherDiedIsNotMistakenForIt)
{
    // Materials in turn in the same storage: equal address and equal
    // number of additions, but values at other offsets.
    alignas(ShaderPropertySheet) unsigned char storage[sizeof(ShaderPropertySheet)];
    for (int round = 0; round < 4; ++round)
    {
        ShaderPropertySheet* sheet = new (storage) ShaderPropertySheet(kMemTempAlloc);
        const Vector4f color(float(round), 0, 0, 1);
        if (round % 2 == 0)
        {
            sheet->SetVector(FastPropertyName("_Tint"), Vector4f(1, 2, 3, 4), 0);
            sheet->SetVector(FastPropertyName("_Color"), color, 0);
        }
        else
        {
            sheet->SetVector(FastPropertyName("_Color"), color, 0);
            sheet->SetFloat(FastPropertyName("_Glow"), 2.0f, 0);
        }
        EXPECT_TRUE(ApplyAndCheck(sheet)) << "round " << round;
        EXPECT_TRUE(StreamHolds(kShaderFragment, color)) << "round " << round;
        sheet->~ShaderPropertySheet();
    }
}

TEST_F(ShaderParameterBufferTest, NoMaterialAndNoGlobalSheetStillMatchFreshStreams)
{
    m_Context.properties = nullptr;
    EXPECT_TRUE(ApplyAndCheck(nullptr));
    EXPECT_TRUE(ApplyAndCheck(&m_Material));
    EXPECT_TRUE(ApplyAndCheck(nullptr));
    m_Context.properties = &m_Global;
    EXPECT_TRUE(ApplyAndCheck(nullptr));
}

TEST_F(ShaderParameterBufferTest, RemovedVariantsAreNotChosenFromMemory)
{
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    const SubProgram* first = m_Chosen.programs[kShaderFragment];
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    EXPECT_EQ(m_Chosen.programs[kShaderFragment], first) << "a repeated choice";

    // Keyword 10's variants go; the choice for the same keywords must be
    // made again among what is left (keyword 11's variants).
    dynamic_array<ShaderKeywordSet> gone(kMemTempAlloc);
    ShaderKeywordSet ten;
    ten.Enable(10);
    gone.push_back(ten);
    for (int stage : { int(kShaderVertex), int(kShaderFragment) })
        const_cast<Program*>(m_Pass->GetState().GetProgram(ShaderType(stage)))->RemoveVariants(gone);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    const Program* fragment = m_Pass->GetState().GetProgram(kShaderFragment);
    ASSERT_EQ(fragment->GetSubProgramCount(), 1);
    EXPECT_EQ(m_Chosen.programs[kShaderFragment], fragment->GetSubProgram(0));
    EXPECT_EQ(m_Chosen.programs[kShaderVertex], m_Pass->GetState().GetProgram(kShaderVertex)->GetSubProgram(0));
}

// A constant buffer whose bound buffer goes away without a layout change:
// the stream changes shape, so the plan refuses and is built again.
TEST(GpuProgramValuesPlanTest, ConstantBufferLosingItsBufferRebuildsThePlan)
{
    const ShaderConstantBufferCaps previous = GetShaderConstantBufferCaps();
    ShaderConstantBufferCaps caps;
    caps.hasConstantBuffers = true;
    caps.minConstantBufferOffsetAlignment = 16;
    SetShaderConstantBufferCaps(caps);

    GpuProgramParameters params(kMemTempAlloc);
    const int cb = params.AddConstantBuffer("PlanTestBlock", 32, 0, GpuProgramParameters::ConstantBuffer::kOrdinary, nullptr);
    params.AddVectorParam("_PlanTestA", 0, 0, kShaderParamFloat, 4, cb, -1, nullptr);
    params.AddVectorParam("_PlanTestB", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    params.UpdatePrepareValuesMaximumBufferSize();

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(FastPropertyName("_PlanTestA"), Vector4f(1, 2, 3, 4), 0);
    sheet.SetVector(FastPropertyName("_PlanTestB"), Vector4f(5, 6, 7, 8), 0);
    sheet.SetConstantBuffer(FastPropertyName("PlanTestBlock"), ComputeBufferID(9), 0, 32, 0);
    ASSERT_GE(sheet.FindPropertyIndex(FastPropertyName("PlanTestBlock"), kShaderPropertyConstantBuffer), 0);

    auto fresh = [&] {
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        params.PrepareValues(&sheet, nullptr, out, 0, nullptr, nullptr);
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    auto planned = [](const GpuProgramValuesPlan& plan) { return std::vector<uint8_t>(plan.GetStream(), plan.GetStream() + plan.GetStreamSize()); };

    GpuProgramValuesPlan plan(kMemTempAlloc);
    params.BuildValuesPlan(&sheet, nullptr, plan);
    EXPECT_EQ(planned(plan), fresh());
    const uint64_t layout = sheet.GetLayoutStamp();

    // Another buffer: same shape, the binding record renewed.
    sheet.SetConstantBuffer(FastPropertyName("PlanTestBlock"), ComputeBufferID(10), 16, 16, 0);
    ASSERT_EQ(sheet.GetLayoutStamp(), layout);
    EXPECT_TRUE(params.RefreshValuesPlan(&sheet, nullptr, plan));
    EXPECT_EQ(planned(plan), fresh());

    // No buffer: the block's values are written instead.
    sheet.SetConstantBuffer(FastPropertyName("PlanTestBlock"), ComputeBufferID(0), 0, 32, 0);
    ASSERT_EQ(sheet.GetLayoutStamp(), layout);
    EXPECT_FALSE(params.RefreshValuesPlan(&sheet, nullptr, plan));
    params.BuildValuesPlan(&sheet, nullptr, plan);
    EXPECT_EQ(planned(plan), fresh());
    sheet.SetVector(FastPropertyName("_PlanTestA"), Vector4f(-1, -2, -3, -4), 0);
    EXPECT_TRUE(params.RefreshValuesPlan(&sheet, nullptr, plan));
    EXPECT_EQ(planned(plan), fresh());

    SetShaderConstantBufferCaps(previous);
}

TEST(GpuProgramValuesPlanTest, StampsChangeWithLayoutNotWithValues)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    const uint64_t empty = sheet.GetLayoutStamp();
    sheet.SetVector(FastPropertyName("_StampA"), Vector4f(1, 1, 1, 1), 0);
    const uint64_t one = sheet.GetLayoutStamp();
    EXPECT_NE(one, empty);
    sheet.SetVector(FastPropertyName("_StampA"), Vector4f(2, 2, 2, 2), 0);
    EXPECT_EQ(sheet.GetLayoutStamp(), one) << "a value written in place";
    ShaderPropertySheet copy(sheet, kMemTempAlloc);
    EXPECT_NE(copy.GetLayoutStamp(), one) << "another sheet never shares a stamp";
    sheet.CopyFrom(copy);
    EXPECT_NE(sheet.GetLayoutStamp(), one);

    GpuProgramParameters params(kMemTempAlloc);
    const uint64_t p0 = params.GetStamp();
    params.AddVectorParam("_StampA", 0, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    EXPECT_NE(params.GetStamp(), p0);
    const uint64_t p1 = params.GetStamp();
    params.AddTextureParam("_StampTex", 0, 0, false, kTexDim2D, nullptr);
    EXPECT_NE(params.GetStamp(), p1);
}
