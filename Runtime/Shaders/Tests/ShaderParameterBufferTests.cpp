// The value streams a pass application hands the device are renewed from
// per-thread plans, and a draw that repeats the thread's last application of
// a pass with unchanged inputs hands over what that one did; whatever
// changed since the last draw (a value, a sheet's layout, another sheet, a
// built-in, a texture, the device, the thread) must reach the device. The
// device here checks every stream it is given against a stream prepared from
// scratch for the same sheets, and the stencil reference against the one the
// sheets give.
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
#include "Runtime/Shaders/ProgramChoiceCache.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/Threads/CurrentThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderParameterBufferTestsFile
{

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
            for (int stage = 0; stage < kShaderTypeCount; ++stage)
                gpuPrograms[stage] = programs[stage];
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
        void SetStencilState(const DeviceStencilState* state, int ref) override
        {
            RecordingGfxDevice::SetStencilState(state, ref);
            stencilRef = ref;
        }
        const ShaderPropertySheet* local = nullptr;
        const ShaderPropertySheet* global = nullptr;
        int stencilRef = -1;
        GpuProgram* gpuPrograms[kShaderTypeCount] = {};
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
            m_Shader = MakeShader("Test/PlanStreams");
            m_Pass = m_Shader->GetSubShader(0).GetPass(0);
            m_Material.SetVector(FastPropertyName("_Color"), Vector4f(1, 0.5f, 0.25f, 1), 0);
            m_Material.SetVector(FastPropertyName("_MainTex_ST"), Vector4f(2, 2, 0, 0), 0);
            m_Global.SetVector(FastPropertyName("_Tint"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f), 0);
            m_Context.properties = &m_Global;
            m_Context.keywords.Enable(10);
        }

        // A shader of one pass with both stages.
        std::unique_ptr<IntShader, IntShaderDeleter> MakeShader(const char* name)
        {
            SerializedShader tree;
            tree.m_Name = name;
            SerializedPass& p = tree.m_SubShaders.emplace_back().m_Passes.emplace_back();
            p.m_State.m_Name = "MAIN";
            p.m_State.zTest.val = 4.0f;
            p.m_State.rtBlend[0].colMask.val = 15.0f;
            // The stencil reference is a declared property, so the pass's
            // device states are kept and its applications remembered.
            SerializedProperty& ref = tree.m_PropInfo.m_Props.emplace_back();
            ref.m_Name = "_StencilRef";
            ref.m_Type = SerializedProperty::kFloat;
            ref.m_DefValue[0] = 1.0f;
            p.m_State.stencilRef.name = FastPropertyName("_StencilRef");
            AddStage(p, kShaderVertex);
            AddStage(p, kShaderFragment);
            std::unique_ptr<IntShader, IntShaderDeleter> shader(IntShader::CreateFromSerializedShader(tree, m_Dependencies, false));
            shader->PostLoad(nullptr);
            return shader;
        }

        void TearDown() override
        {
            m_Shader.reset();
            SetBuiltinPropertyNameLookup(m_PreviousLookup);
        }

        // Devices for threads of their own, each checking against the
        // test's material and global sheet.
        std::vector<std::unique_ptr<CheckingDevice> > MakeThreadDevices(int count)
        {
            RecordingGfxDeviceOptions options;
            options.renderer = RecordingGfxDeviceOptions().renderer;
            std::vector<std::unique_ptr<CheckingDevice> > devices;
            for (int t = 0; t < count; ++t)
            {
                devices.emplace_back(new CheckingDevice(options));
                devices.back()->local = &m_Material;
                devices.back()->global = &m_Global;
            }
            return devices;
        }

        // Makes the device the calling thread's; returns a context over the
        // global sheet, without keywords.
        ShaderPassContext BindOnThisThread(CheckingDevice& device)
        {
            device.UpdateDeviceThreadID(static_cast<unsigned long long>(CurrentThread::GetID()));
            SetThreadedGfxDevice(&device);
            ShaderPassContext context;
            context.properties = &m_Global;
            return context;
        }

        // Applies with `local` and the context's sheet; true when both
        // stages' streams equal fresh ones.
        // `device` is the calling thread's device (the test's by default).
        ::testing::AssertionResult ApplyAndCheck(const ShaderPropertySheet* local, CheckingDevice* device = nullptr)
        {
            CheckingDevice& d = device != nullptr ? *device : *m_Device.Get();
            d.local = local;
            d.global = m_Context.properties;
            const int before = d.calls;
            m_Pass->ApplyPass(0, local, m_Context, nullptr, 0, 0, nullptr, &m_Chosen, nullptr);
            if (d.calls != before + 1)
                return ::testing::AssertionFailure() << "no programs were bound";
            for (int stage : { int(kShaderVertex), int(kShaderFragment) })
            {
                if (d.received[stage] != d.expected[stage])
                    return ::testing::AssertionFailure() << "stage " << stage << " was handed a stale stream";
                if (d.gpuPrograms[stage] != m_Chosen.programs[stage]->GetGpuProgram())
                    return ::testing::AssertionFailure() << "stage " << stage << " was handed another GPU program than its variant's";
            }
            const int ref = ClampStateValue(m_Pass->GetState().stencilRef.Get(local, m_Context.properties), INT32_MIN, INT32_MAX);
            if (d.stencilRef != ref)
                return ::testing::AssertionFailure() << "stencil reference " << d.stencilRef << ", the sheets give " << ref;
            return ::testing::AssertionSuccess();
        }

        // Whether the last application of the pass on this thread is
        // remembered (so the next unchanged draw repeats it).
        bool Remembered() const
        {
            const PassMemory& m = GetThreadPassMemory(&m_Pass->GetState());
            return m.state == &m_Pass->GetState() && m.applied.valid;
        }

        // Whether the stream handed to `stage` holds the 16 bytes of `v`.
        bool StreamHolds(int stage, const Vector4f& v, const CheckingDevice* device = nullptr) const
        {
            const std::vector<uint8_t>& s = (device != nullptr ? device : m_Device.Get())->received[stage];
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
    // The material's twin: the same layout (a copy), another colour.
    std::unique_ptr<ShaderPropertySheet> twin;
    const ShaderPropertySheet* local = &m_Material;
    auto testMatrix = [](float base) {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = base + float(i);
        return m;
    };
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
        { "material value written in place again", [&] { m_Material.SetFloat(FastPropertyName("_Glow"), 4.0f, 0); }, 0, Vector4f() },
        { "stencil reference from the global sheet", [&] { m_Global.SetFloat(FastPropertyName("_StencilRef"), 5.0f, 0); }, 0, Vector4f() },
        { "stencil reference written in place in the global sheet", [&] { m_Global.SetFloat(FastPropertyName("_StencilRef"), 6.0f, 0); }, 0,
            Vector4f() },
        { "stencil reference in the material", [&] { m_Material.SetFloat(FastPropertyName("_StencilRef"), 2.0f, 0); }, 0, Vector4f() },
        { "stencil reference written in place in the material", [&] { m_Material.SetFloat(FastPropertyName("_StencilRef"), 3.0f, 0); }, 0,
            Vector4f() },
        { "another material with the same layout", [&] {
             twin.reset(new ShaderPropertySheet(m_Material, kMemTempAlloc));
             twin->SetVector(FastPropertyName("_Color"), Vector4f(0.5f, 0.5f, 1, 1), 0);
             twin->SetFloat(FastPropertyName("_StencilRef"), 9.0f, 0);
             local = twin.get();
         },
            kShaderFragment, Vector4f(0.5f, 0.5f, 1, 1) },
        { "back to the first material", [&] { local = &m_Material; }, kShaderFragment, Vector4f(0, 1, 0, 1) },
        { "material cleared and refilled", [&] {
             m_Material.Clear(true);
             m_Material.SetVector(FastPropertyName("_Color"), Vector4f(4, 3, 2, 1), 0);
         },
            kShaderFragment, Vector4f(4, 3, 2, 1) },
        { "another global sheet", [&] { m_Context.properties = &otherGlobal; }, kShaderVertex, Vector4f(7, 7, 7, 7) },
        { "global value in the other sheet", [&] { otherGlobal.SetVector(FastPropertyName("_Tint"), Vector4f(3, 3, 3, 3), 0); }, kShaderFragment,
            Vector4f(3, 3, 3, 3) },
        { "built-in matrix", [&] { GetGfxDevice()->GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, testMatrix(0.5f)); }, kShaderVertex,
            Vector4f(0.5f, 1.5f, 2.5f, 3.5f) },
        { "built-in matrix written through a writable pointer", [&] {
             *GetGfxDevice()->GetBuiltinParamValues().GetWritableMatrixParam(kShaderMatWorldToCamera) = testMatrix(20.0f);
         },
            kShaderVertex, Vector4f(20, 21, 22, 23) },
        { "built-in block assigned whole", [&] {
             BuiltinShaderParamValues saved(GetGfxDevice()->GetBuiltinParamValues());
             saved.SetMatrixParam(kShaderMatWorldToCamera, testMatrix(40.0f));
             GetGfxDevice()->GetBuiltinParamValues() = saved;
         },
            kShaderVertex, Vector4f(40, 41, 42, 43) },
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
    ASSERT_TRUE(ApplyAndCheck(local));
    ASSERT_TRUE(ApplyAndCheck(local)) << "the warm draw";
    ASSERT_TRUE(Remembered()) << "the table below would not reach repeated draws";
    for (const Case& c : cases)
    {
        c.change();
        EXPECT_TRUE(ApplyAndCheck(local)) << c.what;
        if (c.stage != 0)
        {
            EXPECT_TRUE(StreamHolds(c.stage, c.mustHold)) << c.what;
        }
        EXPECT_TRUE(ApplyAndCheck(local)) << c.what << ", drawn again";
        EXPECT_TRUE(Remembered()) << c.what;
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

// Other passes' draws take this thread's plans (a slot per parameter set
// and sheets); a variant's GPU program goes. The next draw of the pass must
// not hand over what the plans or the variant held before.
TEST_F(ShaderParameterBufferTest, PlansTakenByOtherDrawsAndReplacedProgramsAreNotHandedOver)
{
    std::unique_ptr<IntShader, IntShaderDeleter> otherShader = MakeShader("Test/PlanStreamsOther");
    Pass* other = otherShader->GetSubShader(0).GetPass(0);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(Remembered());
    // Enough materials that every plan slot of both stages is taken.
    std::vector<std::unique_ptr<ShaderPropertySheet> > sheets;
    for (int i = 0; i < 512; ++i)
    {
        sheets.emplace_back(new ShaderPropertySheet(kMemTempAlloc));
        sheets.back()->SetVector(FastPropertyName("_Color"), Vector4f(float(i), 2, 3, 4), 0);
        sheets.back()->SetVector(FastPropertyName("_MainTex_ST"), Vector4f(5, 6, float(i), 8), 0);
        m_Device.Get()->local = sheets.back().get();
        other->ApplyPass(0, sheets.back().get(), m_Context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    }
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "after other draws took the plans";
    EXPECT_TRUE(StreamHolds(kShaderFragment, Vector4f(1, 0.5f, 0.25f, 1)));
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "drawn again";

    // The fragment variant's parameters gain a value (as a compilation's
    // reflection replaces them): the stream takes the new shape.
    GpuProgramParameters& fragment = m_Chosen.programs[kShaderFragment]->GetParams();
    fragment.AddVectorParam("_Extra", 48, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    fragment.UpdatePrepareValuesMaximumBufferSize();
    m_Material.SetVector(FastPropertyName("_Extra"), Vector4f(-5, -6, -7, -8), 0);
    m_Material.SetVector(FastPropertyName("_Color"), Vector4f(1, 0.5f, 0.25f, 1), 0);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    fragment.AddVectorParam("_Extra2", 64, 0, kShaderParamFloat, 4, -1, -1, nullptr);
    fragment.UpdatePrepareValuesMaximumBufferSize();
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "after the parameters changed";

    // The vertex variant's GPU program is destroyed (as when a device
    // drops its programs): the pass hands over what the variant now has.
    const_cast<SubProgram*>(m_Chosen.programs[kShaderVertex])->DestroyGpuProgram();
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "after the GPU program went";
}

// A variant whose GPU program went is drawn (and remembered) without one;
// compiled again (as a warm-up on another thread may), its new program must
// reach the next draw, which compares no GPU program itself.
TEST_F(ShaderParameterBufferTest, AVariantCompiledAgainIsHandedItsNewProgram)
{
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(Remembered());
    SubProgram* vertex = const_cast<SubProgram*>(m_Chosen.programs[kShaderVertex]);
    vertex->DestroyGpuProgram();
    ASSERT_TRUE(ApplyAndCheck(&m_Material)) << "after the GPU program went";
    ASSERT_TRUE(ApplyAndCheck(&m_Material)) << "drawn again without a program";
    EXPECT_EQ(m_Device.Get()->gpuPrograms[kShaderVertex], nullptr);
    ASSERT_TRUE(Remembered()) << "the next draw would not come from memory";

    vertex->EnsureCompiled();
    ASSERT_NE(vertex->GetGpuProgram(), nullptr);
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "after the variant was compiled again";
    EXPECT_EQ(m_Device.Get()->gpuPrograms[kShaderVertex], vertex->GetGpuProgram());
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "drawn again";
}

// Another device on this thread, and another thread (with its own device
// and memory), each get streams of their own device's built-in values;
// back on the first device, its own values again.
TEST_F(ShaderParameterBufferTest, AnotherDeviceOrThreadGetsItsOwnValues)
{
    RecordingGfxDeviceOptions options;
    options.renderer = RecordingGfxDeviceOptions().renderer;
    std::unique_ptr<CheckingDevice> second(new CheckingDevice(options));
    Matrix4x4f mine;
    Matrix4x4f theirs;
    for (int i = 0; i < 16; ++i)
    {
        mine.m_Data[i] = float(i) + 100.0f;
        theirs.m_Data[i] = float(i) + 200.0f;
    }
    m_Device.Get()->GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, mine);
    second->GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, theirs);
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(ApplyAndCheck(&m_Material));
    ASSERT_TRUE(Remembered());

    SetThreadedGfxDevice(second.get());
    EXPECT_TRUE(ApplyAndCheck(&m_Material, second.get())) << "another device on this thread";
    EXPECT_TRUE(StreamHolds(kShaderVertex, Vector4f(200, 201, 202, 203), second.get()));
    EXPECT_TRUE(ApplyAndCheck(&m_Material, second.get())) << "another device on this thread, drawn again";
    SetThreadedGfxDevice(m_Device.Get());
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "back on the first device";
    EXPECT_TRUE(StreamHolds(kShaderVertex, Vector4f(100, 101, 102, 103)));

    // Another thread with a device of its own: its first draw and a
    // repeated one after a material value written there; then this
    // thread's repeated draw sees that write too.
    ::testing::AssertionResult onThread = ::testing::AssertionFailure();
    ::testing::AssertionResult onThreadAgain = ::testing::AssertionFailure();
    bool holdsTheirs = false;
    std::thread other([&] {
        CheckingDevice own(options);
        own.GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, theirs);
        SetThreadedGfxDevice(&own);
        onThread = ApplyAndCheck(&m_Material, &own);
        holdsTheirs = StreamHolds(kShaderVertex, Vector4f(200, 201, 202, 203), &own);
        m_Material.SetVector(FastPropertyName("_Color"), Vector4f(0.25f, 0.75f, 0, 1), 0);
        onThreadAgain = ApplyAndCheck(&m_Material, &own);
        SetThreadedGfxDevice(nullptr);
    });
    other.join();
    EXPECT_TRUE(onThread) << "another thread";
    EXPECT_TRUE(onThreadAgain) << "another thread, after a write";
    EXPECT_TRUE(holdsTheirs);
    EXPECT_TRUE(ApplyAndCheck(&m_Material)) << "this thread after the other thread's write";
    EXPECT_TRUE(StreamHolds(kShaderFragment, Vector4f(0.25f, 0.75f, 0, 1)));
    EXPECT_TRUE(StreamHolds(kShaderVertex, Vector4f(100, 101, 102, 103)));
}

// Threads applying the pass at once, each with its own device and
// built-in values, each keep their own memory: every stream is fresh and
// carries its own thread's values (a ThreadSanitizer run covers the
// per-thread memory).
TEST_F(ShaderParameterBufferTest, ThreadsApplyingAtOnceKeepTheirOwnMemory)
{
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<CheckingDevice> > devices = MakeThreadDevices(kThreads);
    for (int t = 0; t < kThreads; ++t)
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = float(t * 100 + i);
        devices[size_t(t)]->GetBuiltinParamValues().SetMatrixParam(kShaderMatWorldToCamera, m);
    }
    std::atomic<int> stale{ 0 };
    std::atomic<int> unbound{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CheckingDevice& device = *devices[size_t(t)];
            ShaderPassContext context = BindOnThisThread(device);
            context.keywords = m_Context.keywords;
            const Vector4f own(float(t * 100), float(t * 100 + 1), float(t * 100 + 2), float(t * 100 + 3));
            for (int n = 0; n < 200; ++n)
            {
                // Every fourth draw after a built-in write of this thread.
                if (n % 4 == 3)
                    device.GetBuiltinParamValues().SetDirty();
                const int before = device.calls;
                m_Pass->ApplyPass(0, &m_Material, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
                if (device.calls != before + 1)
                    unbound.fetch_add(1);
                for (int stage : { int(kShaderVertex), int(kShaderFragment) })
                    if (device.received[stage] != device.expected[stage])
                        stale.fetch_add(1);
                if (!StreamHolds(kShaderVertex, own, &device))
                    stale.fetch_add(1);
            }
            SetThreadedGfxDevice(nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(unbound.load(), 0);
    EXPECT_EQ(stale.load(), 0);
}

// Threads keep drawing while the process-wide choice epoch moves under them
// (InvalidateProgramChoices from another thread, and a variant first
// compiled on one of the drawing threads): every draw still binds its own
// variant's GPU program and fresh streams (a ThreadSanitizer run covers the
// epoch, the per-thread memory and the compile).
TEST_F(ShaderParameterBufferTest, ThreadsDrawingWhileTheChoiceEpochMovesStayFresh)
{
    constexpr int kThreads = 3;
    constexpr int kDraws = 300;
    std::vector<std::unique_ptr<CheckingDevice> > devices = MakeThreadDevices(kThreads);
    std::atomic<int> drawing{ kThreads };
    std::atomic<int> wrong{ 0 };
    // Relaxed on purpose: the drawing threads wait for the epoch to start
    // moving without that wait ordering anything between the threads.
    std::atomic<bool> moving{ false };
    std::atomic<int> invalidations{ 0 };
    std::thread invalidator([&] {
        while (drawing.load() > 0)
        {
            InvalidateProgramChoices();
            invalidations.fetch_add(1, std::memory_order_relaxed);
            moving.store(true, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CheckingDevice& device = *devices[size_t(t)];
            ShaderPassContext context = BindOnThisThread(device);
            while (!moving.load(std::memory_order_relaxed))
                std::this_thread::yield();
            for (int n = 0; n < kDraws; ++n)
            {
                // The last thread alternates keyword sets, so it compiles
                // keyword 11's variants while the others draw.
                const uint32_t keyword = t == kThreads - 1 && n % 2 == 1 ? 11u : 10u;
                context.keywords = ShaderKeywordSet();
                context.keywords.Enable(keyword);
                SubPrograms chosen;
                const int before = device.calls;
                m_Pass->ApplyPass(0, &m_Material, context, nullptr, 0, 0, nullptr, &chosen, nullptr);
                if (device.calls != before + 1)
                {
                    wrong.fetch_add(1);
                    continue;
                }
                for (int stage : { int(kShaderVertex), int(kShaderFragment) })
                    if (chosen.programs[stage] == nullptr || !chosen.programs[stage]->GetKeywords().IsEnabled(keyword)
                        || device.gpuPrograms[stage] != chosen.programs[stage]->GetGpuProgram()
                        || device.received[stage] != device.expected[stage])
                        wrong.fetch_add(1);
            }
            SetThreadedGfxDevice(nullptr);
            drawing.fetch_sub(1);
        });
    for (std::thread& t : threads)
        t.join();
    invalidator.join();
    EXPECT_GT(invalidations.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "after " << invalidations.load() << " invalidations";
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

// Each way to write a value advances the writes a cache compares; reads do
// not; a copy is another sheet or block.
TEST(GpuProgramValuesPlanTest, EveryValueWriteAdvancesTheWrites)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetVector(FastPropertyName("_WritesV"), Vector4f(1, 1, 1, 1), 0);
    sheet.SetFloat(FastPropertyName("_WritesF"), 1.0f, 0);
    sheet.SetMatrix(FastPropertyName("_WritesM"), Matrix4x4f::identity, 0);
    sheet.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_WritesT"), TextureID(7), kTexDim2D, 0);
    sheet.SetComputeBuffer(FastPropertyName("_WritesB"), ComputeBufferID(3), 0);
    const std::vector<std::pair<const char*, std::function<void()> > > writes = {
        { "float", [&] { sheet.SetFloat(FastPropertyName("_WritesF"), 2.0f, 0); } },
        { "vector", [&] { sheet.SetVector(FastPropertyName("_WritesV"), Vector4f(2, 2, 2, 2), 0); } },
        { "vector component", [&] { sheet.SetVectorIndexed(FastPropertyName("_WritesV"), 1, 5.0f, Vector4f(), 0); } },
        { "matrix", [&] { sheet.SetMatrix(FastPropertyName("_WritesM"), Matrix4x4f::identity, 0); } },
        { "texture", [&] { sheet.SetTextureWithNoAuxiliaryProperties(FastPropertyName("_WritesT"), TextureID(8), kTexDim2D, 0); } },
        { "texture gone", [&] { sheet.SetMatchingTextureIDToNone(TextureID(8)); } },
        { "compute buffer", [&] { sheet.SetComputeBuffer(FastPropertyName("_WritesB"), ComputeBufferID(4), 0); } },
        { "float array", [&] {
             const float values[2] = { 1.0f, 2.0f };
             sheet.SetArrayProperty(FastPropertyName("_WritesF"), kShaderPropertyFloat, values, 1);
         } },
    };
    for (const auto& w : writes)
    {
        const uint64_t layout = sheet.GetLayoutStamp();
        const uint64_t before = sheet.GetValueWrites();
        w.second();
        EXPECT_EQ(sheet.GetLayoutStamp(), layout) << w.first;
        EXPECT_NE(sheet.GetValueWrites(), before) << w.first;
    }
    const uint64_t settled = sheet.GetValueWrites();
    EXPECT_GE(sheet.FindPropertyIndex(FastPropertyName("_WritesV"), kShaderPropertyVector), 0);
    EXPECT_EQ(sheet.GetValueWrites(), settled) << "a read";

    BuiltinShaderParamValues block;
    const std::vector<std::pair<const char*, std::function<void()> > > builtinWrites = {
        { "vector", [&] { block.SetVectorParam(kShaderVecTime, Vector4f(1, 2, 3, 4)); } },
        { "matrix", [&] { block.SetMatrixParam(kShaderMatView, Matrix4x4f::identity); } },
        { "texture slot", [&] { block.SetTexEnvParam(2, ::TexEnv()); } },
        { "writable vector", [&] { block.GetWritableVectorParam(kShaderVecTime)->x = 9.0f; } },
        { "writable matrix", [&] { block.GetWritableMatrixParam(kShaderMatProj)->m_Data[0] = 2.0f; } },
        { "writable texture slot", [&] { block.GetWritableTexEnvParam(3)->vrUsage = 1; } },
        { "dirty", [&] { block.SetDirty(); } },
        { "assigned", [&] { block = BuiltinShaderParamValues(); } },
    };
    const uint64_t identity = block.GetIdentity();
    for (const auto& w : builtinWrites)
    {
        const uint64_t before = block.GetWrites();
        w.second();
        EXPECT_NE(block.GetWrites(), before) << w.first;
        EXPECT_EQ(block.GetIdentity(), identity) << w.first;
    }
    const uint64_t settledBlock = block.GetWrites();
    const BuiltinShaderParamValues& reader = block;
    EXPECT_EQ(reader.GetVectorParam(kShaderVecTime).x, 0.0f);
    block.ClearDirty();
    EXPECT_EQ(block.GetWrites(), settledBlock) << "reads and clearing the dirty flag";
    BuiltinShaderParamValues copy(block);
    EXPECT_NE(copy.GetIdentity(), identity) << "a copy is another block";
    EXPECT_TRUE(copy == block) << "equality compares values only";
}
} // namespace ShaderParameterBufferTestsFile
