/*
 * Runs RayTracingShader against a recording device and checks its return values, its log lines and
 * the calls that reach the device. The fixture installs the device and a property sheet,
 * hand-written variants are turned into runtime data, and the tests then bind values and
 * resources, dispatch, and read back what was bound or sent. The device has to be in place before
 * runtime data is created, because the program and the constant buffers are made on it. The memory
 * of repeated log messages is cleared around each test, so that one test's message cannot silence
 * the same message in the next.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/RayTracingShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RayTracingShaderTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // A dimension of -1 accepts any texture dimension, and a mask of 0 does not tie the resource
    // to particular ray generation shaders. With mask 0x2, a resource has to be bound for RayGenB
    // and is unbound when RayGenA is dispatched.
    RayTracingShaderResource Res(const char* name, int bindPoint, int dimension = -1, uint64_t mask = 0)
    {
        RayTracingShaderResource r;
        r.name = FastPropertyName(name);
        r.bindPoint = bindPoint;
        r.textureDimension = dimension;
        r.rayGenerationMask = mask;
        return r;
    }

    RayTracingShaderParam Param(const char* name, int type, int offset, int arraySize, int rows, int columns)
    {
        RayTracingShaderParam p;
        p.name = FastPropertyName(name);
        p.type = type;
        p.offset = offset;
        p.arraySize = arraySize;
        p.rows = rows;
        p.columns = columns;
        return p;
    }

    // The byte size lives in the upper 32 bits of the header, so a size of 32 gives 32 << 32 and
    // leaves the low half zero. The widening to 64 bits must come before the shift, since shifting
    // a 32-bit value by 32 is undefined.
    RayTracingShaderConstantBuffer CB(uint32_t size, std::vector<RayTracingShaderParam> params)
    {
        RayTracingShaderConstantBuffer cb;
        cb.header = uint64_t(size) << 32;
        for (const RayTracingShaderParam& p : params)
            cb.params.push_back(p);
        return cb;
    }

    RayTracingShaderFunctionDesc Function(const char* name, int kind)
    {
        RayTracingShaderFunctionDesc f;
        f.name = name;
        f.kind = kind;
        return f;
    }

    // Functions: RayGenA (bit 0), Miss, RayGenB (bit 1), and a hit shader
    // named like nothing that can be dispatched.
    // Local scope: texture _Tex (2D), buffer _OnlyB (RayGenB only), output
    // _Out (any dimension), texture _OnlyA (RayGenA only); one 32-byte
    // constant buffer. Global scope: texture _GTex (any), buffer _GBuf, one
    // 16-byte constant buffer.
    RayTracingShaderVariant StandardVariant(int renderer)
    {
        RayTracingShaderVariant v;
        v.renderer = renderer;
        RayTracingShaderReflectionData& d = v.data;
        d.functions.push_back(Function("RayGenA", kRayTracingFunctionRayGeneration));
        d.functions.push_back(Function("Miss", 2));
        // Third in the list yet bit 1: mask bits number the ray generation functions, not the list
        // positions, and Miss takes no bit. The masks 0x1 and 0x2 below rely on this order.
        d.functions.push_back(Function("RayGenB", kRayTracingFunctionRayGeneration));
        d.functions.push_back(Function("Closest", 3));
        RayTracingShaderResources& local = d.resources[kRayTracingScopeLocal];
        local.textures.push_back(Res("_Tex", 0, kTexDim2D));
        local.textures.push_back(Res("_OnlyA", 1, -1, 0x1));
        local.buffers.push_back(Res("_OnlyB", 2, -1, 0x2));
        local.outputs.push_back(Res("_Out", 3));
        // _Color is a row of four floats in bytes 0 to 15, _Count an integer at 16 and _Scale a
        // float at 20. Type 0 is read as float and type 1 as integer. Tests read the buffer back
        // at these offsets, so a change here must be carried over to them.
        local.constantBuffers.push_back(CB(32, {Param("_Color", 0, 0, 0, 1, 4), Param("_Count", 1, 16, 0, 1, 1), Param("_Scale", 0, 20, 0, 1, 1)}));
        RayTracingShaderResources& global = d.resources[kRayTracingScopeGlobal];
        global.textures.push_back(Res("_GTex", 4));
        global.buffers.push_back(Res("_GBuf", 5));
        global.constantBuffers.push_back(CB(16, {Param("_GlobalTint", 0, 0, 0, 1, 4)}));
        // Some code is needed for the data to be dispatchable. The size of 24 shows up again in
        // the recorded program creation.
        d.code.resize_initialized(24, 0xAB);
        return v;
    }

    // A compute recording device with or without ray tracing.
    RecordingGfxDeviceOptions RayTracingOptions(bool rayTracing)
    {
        RecordingGfxDeviceOptions options;
        // Must equal the renderer of the variants the tests build, because the shader picks its
        // variant by the running device's renderer.
        options.renderer = kGfxRendererMetal;
        options.caps.hasComputeShaders = true;
        options.caps.hasRayTracing = rayTracing;
        return options;
    }

    // Holds the device, the shaders and the property sheet for one test. The context passed to a
    // dispatch points at the sheet, which is how values set there reach shader parameters that
    // were not set explicitly.
    class RayTracingShaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ClearRepeatingLogMessageState();
            m_Device = std::make_unique<ScopedComputeRecordingDevice>(RayTracingOptions(true));
            m_Sheet = ShaderPropertySheet::Create(kMemShader);
            m_Context.properties = m_Sheet;
        }
        // The order matters: destroying a shader releases its program and constant buffers on the
        // device, so the shaders go first and the device last.
        void TearDown() override
        {
            m_Shaders.clear();
            m_Sheet->Release();
            m_Device.reset();
            ClearRepeatingLogMessageState();
        }

        ComputeRecordingGfxDevice& Device() { return m_Device->Get(); }

        // Copies the variants in before CreateRuntimeData, which chooses one of them and makes the
        // device objects. The shader is returned even when no valid program came out of it, so
        // callers check GetProgram or HasRuntimeData. The vector holds pointers, so a returned
        // reference stays good when further shaders are made.
        RayTracingShader& Make(const char* name, std::vector<RayTracingShaderVariant> variants)
        {
            m_Shaders.push_back(std::make_unique<RayTracingShader>(name, 4242));
            RayTracingShader& shader = *m_Shaders.back();
            for (RayTracingShaderVariant& v : variants)
                shader.GetVariants().push_back(v);
            shader.CreateRuntimeData();
            return shader;
        }
        RayTracingShader& MakeStandard() { return Make("Reflect", {StandardVariant(kGfxRendererMetal)}); }

        // Binds everything RayGenA needs.
        void BindForA(RayTracingShader& shader)
        {
            // _OnlyB is left unbound, which RayGenA accepts and RayGenB does not. _Tex is declared
            // as 2D, while _OnlyA and _GTex take any dimension and so get a 3D and a cube texture.
            // _Out, an output, is bound as a buffer here.
            ASSERT_TRUE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Tex"), TextureID(11), kTexDim2D, false, false));
            ASSERT_TRUE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_OnlyA"), TextureID(12), kTexDim3D, false, false));
            ASSERT_TRUE(shader.SetBufferParam(kRayTracingScopeLocal, FastPropertyName("_Out"), 21, false));
            ASSERT_TRUE(shader.SetTextureParam(kRayTracingScopeGlobal, FastPropertyName("_GTex"), TextureID(13), kTexDimCUBE, false, false));
            ASSERT_TRUE(shader.SetBufferParam(kRayTracingScopeGlobal, FastPropertyName("_GBuf"), 22, false));
        }

        std::unique_ptr<ScopedComputeRecordingDevice> m_Device;
        std::vector<std::unique_ptr<RayTracingShader>> m_Shaders;
        ShaderPropertySheet* m_Sheet = nullptr;
        ShaderPassContext m_Context;
    };

    // Groups the recorded calls by kind in the order listed here, not by time, and formats each as
    // name(arguments). The result shows which calls were made and with what, but not how the
    // different kinds were interleaved.
    std::vector<std::string> Operations(const ComputeRecordingGfxDevice& device)
    {
        std::vector<std::string> ops;
        for (const char* op : {"SetRayTracingShaderConstantBuffers", "SetRayTracingShaderResources", "SetRayTracingGlobalProperties",
                               "DispatchRayTracingProgram"})
            for (const RecordedGfxCall& call : device.GetComputeCalls(op))
                ops.push_back(std::string(op) + "(" + call.arguments + ")");
        return ops;
    }
}

TEST_F(RayTracingShaderTest, WithoutRayTracingEverythingIsRefusedAndOnlyBeforeDispatchSaysWhy)
{
    // Destroys the fixture's device before its replacement is constructed. A plain assignment
    // would build the new scoped device while the old one was still installed.
    m_Device.reset();
    m_Device = std::make_unique<ScopedComputeRecordingDevice>(RayTracingOptions(false));
    RayTracingShader& shader = MakeStandard();
    EXPECT_FALSE(shader.HasRuntimeData());
    EXPECT_EQ(0u, Device().CountComputeCalls("CreateRayTracingProgram"));

    ScopedLogCapture log;
    const float v[4] = {1, 2, 3, 4};
    EXPECT_FALSE(shader.SetValueParam(FastPropertyName("_Color"), sizeof(v), v, false));
    EXPECT_FALSE(shader.SetBufferParam(kRayTracingScopeLocal, FastPropertyName("_OnlyB"), 3, false));
    EXPECT_FALSE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Tex"), TextureID(1), kTexDim2D, false, false));
    // A non-zero handle counts as a built structure, as the acceleration structure test shows, so
    // the refusal below comes from the missing ray tracing support.
    RayTracingAccelerationStructure structure{7};
    EXPECT_FALSE(shader.SetAccelerationStructure(FastPropertyName("_Scene"), &structure, m_Sheet));
    EXPECT_FALSE(shader.DispatchRayTracingShader("RayGenA", 4, 4, 1, &m_Context));
    // All five refusals are silent. This also makes the single line counted after BeforeDispatch
    // its own.
    EXPECT_TRUE(log.GetLines().empty());

    EXPECT_FALSE(shader.BeforeDispatch(&m_Context, "RayGenA"));
    ASSERT_EQ(1u, log.GetLines().size());
    EXPECT_TRUE(log.Contains("The platform or configuration does not support Ray Tracing Shaders!"));
    EXPECT_TRUE(Operations(Device()).empty());
}

TEST_F(RayTracingShaderTest, BrokenVariantsRefuseEveryOperationWithTheCompilationMessage)
{
    struct Case
    {
        const char* what;
        bool hasErrors;
        bool hasCode;
    };
    // Either cause is enough to make the data undispatchable: the error flag with code present, or
    // missing code with the flag clear.
    const Case cases[] = {{"errors", true, true}, {"no code", false, false}, {"errors and no code", true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RayTracingShaderVariant v = StandardVariant(kGfxRendererMetal);
        v.data.hasErrors = c.hasErrors;
        if (!c.hasCode)
            v.data.code.clear();
        // The shader exists but has no valid program, so the checks below exercise the refusal in
        // the setters, in the validation and in the dispatch.
        RayTracingShader& shader = Make("Broken", {v});
        EXPECT_FALSE(shader.GetProgram().IsValid());
        ScopedLogCapture log;
        const float f = 1.0f;
        EXPECT_FALSE(shader.SetValueParam(FastPropertyName("_Scale"), 4, &f, false));
        EXPECT_FALSE(shader.SetBufferParam(kRayTracingScopeGlobal, FastPropertyName("_GBuf"), 1, false));
        EXPECT_FALSE(shader.ValidateDispatch("RayGenA"));
        EXPECT_FALSE(shader.DispatchRayTracingShader("RayGenA", 1, 1, 1, &m_Context));
        // Four refused calls, four lines: the dispatch adds one message for the broken shader and
        // none for the missing bindings or the arguments.
        EXPECT_EQ(4u, log.GetLines().size());
        for (const std::string& line : log.GetLines())
            EXPECT_NE(std::string::npos, line.find("Please fix all the compilation errors for Ray Tracing Shader \"Broken\"!")) << line;
    }
    EXPECT_EQ(0u, Device().CountComputeCalls("DispatchRayTracingProgram"));
}

TEST_F(RayTracingShaderTest, DispatchSendsBuffersTablesAndGlobalsThenDispatches)
{
    RayTracingShader& shader = MakeStandard();
    ASSERT_TRUE(shader.GetProgram().IsValid());
    const std::vector<RecordedGfxCall> created = Device().GetComputeCalls("CreateRayTracingProgram");
    ASSERT_EQ(1u, created.size());
    // A find result of 0 means the text starts with this: shader name, code size and then the
    // program handle.
    EXPECT_EQ(0u, created[0].arguments.find("Reflect,24,rtprogram#"));
    const std::vector<RecordedGfxCall> cbs = Device().GetComputeCalls("CreateRayTracingConstantBuffers");
    ASSERT_EQ(1u, cbs.size());
    // The local buffer first, then the global one.
    EXPECT_NE(std::string::npos, cbs[0].arguments.find(":32,cb#"));
    EXPECT_NE(std::string::npos, cbs[0].arguments.find(":16"));
    // One bit per constant buffer, bit 0 for the local and bit 1 for the global one. Both start
    // dirty, so the first dispatch uploads them even when no value was set.
    EXPECT_EQ(0x3u, shader.GetDirtyMask());

    BindForA(shader);
    // _OnlyB is bound too, but RayGenA does not use it: unbound before the dispatch.
    ASSERT_TRUE(shader.SetBufferParam(kRayTracingScopeLocal, FastPropertyName("_OnlyB"), 23, false));
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(shader.SetValueParam(FastPropertyName("_Color"), sizeof(color), color, false));
    // Drops the calls made while creating and binding, so what is read below belongs to the
    // dispatch.
    Device().ClearComputeCalls();

    ScopedLogCapture log;
    ASSERT_TRUE(shader.DispatchRayTracingShader("RayGenA", 64, 32, 2, &m_Context));
    EXPECT_TRUE(log.GetLines().empty());
    const std::string p = "rtprogram#" + std::to_string(shader.GetProgram().object);
    const std::vector<std::string> ops = Operations(Device());
    ASSERT_EQ(5u, ops.size());
    // Two buffers with mask 0x3, although _Color touched just the local one: the global buffer is
    // still dirty from its creation.
    EXPECT_EQ(0u, ops[0].find("SetRayTracingShaderConstantBuffers(" + p + ",2,0x3,")) << ops[0];
    // The leading 0 is the local scope and the 1 in the next table the global one. An entry is a
    // kind letter with the bind point, then the bound object, and for textures the dimension after
    // the slash. The entry b2=0 is _OnlyB, whose buffer 23 was taken out before the table was
    // sent.
    EXPECT_EQ("SetRayTracingShaderResources(" + p + ",0:t0=tex#11/2;t1=tex#12/3;b2=0;u3=21;)", ops[1]);
    EXPECT_EQ("SetRayTracingShaderResources(" + p + ",1:t4=tex#13/4;b5=22;)", ops[2]);
    EXPECT_EQ("SetRayTracingGlobalProperties(" + p + ")", ops[3]);
    EXPECT_EQ("DispatchRayTracingProgram(" + p + ",RayGenA,64,32,2)", ops[4]);
    // The unbinding changes the shader's own state, not just the table sent, so a later dispatch
    // of RayGenB needs _OnlyB bound again.
    EXPECT_EQ(0u, shader.GetBoundBuffer(kRayTracingScopeLocal, 0));

    // The bytes of the dirty local buffer reached the device; the mask is clear afterwards.
    const std::vector<RecordedGfxCall> sent = Device().GetComputeCalls("SetRayTracingShaderConstantBuffers");
    // The searched text is 7 characters long, so this points at the first buffer handle after it.
    // std::stoul then stops at the first character that is not a digit.
    const size_t at = sent[0].arguments.find(",2,0x3,") + 7;
    const ConstantBufferHandle first{std::stoul(sent[0].arguments.substr(at))};
    const std::vector<uint8_t> bytes = Device().GetComputeConstantBufferBytes(first);
    ASSERT_EQ(32u, bytes.size());
    // _Color sits at offset 0, so its 16 bytes open the 32-byte buffer.
    EXPECT_EQ(0, std::memcmp(bytes.data(), color, sizeof(color)));
    EXPECT_EQ(0u, shader.GetDirtyMask());

    // Setting equal bytes again leaves the buffer clean.
    ASSERT_TRUE(shader.SetValueParam(FastPropertyName("_Color"), sizeof(color), color, false));
    EXPECT_EQ(0u, shader.GetDirtyMask());
    const float other[4] = {1, 0, 0, 1};
    ASSERT_TRUE(shader.SetValueParam(FastPropertyName("_Color"), sizeof(other), other, false));
    // Different bytes mark the local buffer alone; the global bit stays clear since its upload.
    EXPECT_EQ(0x1u, shader.GetDirtyMask());
}

TEST_F(RayTracingShaderTest, ValidationNamesTheFirstMissingOrMismatchedResource)
{
    // A case runs after BindForA has bound a complete set for RayGenA, and its change then removes
    // or spoils one resource. The RayGenB case changes nothing, because BindForA leaves _OnlyB
    // unbound. The lambdas capture nothing, which lets them convert to the plain function pointer.
    struct Case
    {
        const char* what;
        const char* rayGen;
        void (*change)(RayTracingShader&);
        const char* message;
    };
    // A default TextureID and buffer 0 both count as unset. Setting them is accepted by the
    // setters, and the gap is reported at dispatch. Global resources get the word Global in the
    // message, and an output is called Property since it can hold a texture or a buffer.
    const Case cases[] = {
        {"local texture unset", "RayGenA",
         [](RayTracingShader& s) { s.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Tex"), TextureID(), kTexDim2D, false, false); },
         "Ray Tracing Shader \"Reflect\": Texture \"_Tex\" is not set. Dispatching ray generation shader \"RayGenA\" failed!"},
        {"local texture of the wrong dimension", "RayGenA",
         [](RayTracingShader& s) { s.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Tex"), TextureID(11), kTexDim3D, false, false); },
         "Ray Tracing Shader \"Reflect\": Texture \"_Tex\" has mismatching texture dimension (expected 2, got 3). Dispatching ray generation shader "
         "\"RayGenA\" failed!"},
        {"buffer only RayGenB uses", "RayGenB", [](RayTracingShader&) {},
         "Ray Tracing Shader \"Reflect\": Buffer \"_OnlyB\" is not set. Dispatching ray generation shader \"RayGenB\" failed!"},
        {"output buffer unset", "RayGenA", [](RayTracingShader& s) { s.SetBufferParam(kRayTracingScopeLocal, FastPropertyName("_Out"), 0, false); },
         "Ray Tracing Shader \"Reflect\": Property \"_Out\" is not set. Dispatching ray generation shader \"RayGenA\" failed!"},
        {"global texture unset", "RayGenA",
         [](RayTracingShader& s) { s.SetTextureParam(kRayTracingScopeGlobal, FastPropertyName("_GTex"), TextureID(), kTexDim2D, false, false); },
         "Ray Tracing Shader \"Reflect\": Global Texture \"_GTex\" is not set. Dispatching ray generation shader \"RayGenA\" failed!"},
        {"global buffer unset", "RayGenA", [](RayTracingShader& s) { s.SetBufferParam(kRayTracingScopeGlobal, FastPropertyName("_GBuf"), 0, false); },
         "Ray Tracing Shader \"Reflect\": Global Buffer \"_GBuf\" is not set. Dispatching ray generation shader \"RayGenA\" failed!"},
    };
    // Messages are remembered from runtime start on.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    // The repeat check at the end of the loop depends on this start-up run, after which a message
    // already logged is held back.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Forgets the messages of earlier cases, so none of them can suppress the line this case
        // expects.
        ClearRepeatingLogMessageState();
        RayTracingShader& shader = MakeStandard();
        BindForA(shader);
        c.change(shader);
        Device().ClearComputeCalls();
        ScopedLogCapture log;
        EXPECT_FALSE(shader.DispatchRayTracingShader(c.rayGen, 8, 8, 1, &m_Context));
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_NE(std::string::npos, log.GetLines()[0].find(c.message)) << log.GetLines()[0];
        EXPECT_EQ(0u, Device().CountComputeCalls("DispatchRayTracingProgram"));
        // Validation comes before the resource tables are sent, so a failed dispatch leaves none
        // of them on the device.
        EXPECT_EQ(0u, Device().CountComputeCalls("SetRayTracingShaderResources"));
        // The same failure again is not repeated in the log.
        EXPECT_FALSE(shader.ValidateDispatch(c.rayGen));
        EXPECT_EQ(1u, log.GetLines().size());
    }
}

TEST_F(RayTracingShaderTest, OutputTexturesNeedTheRandomWriteFlagAndTheRightDimension)
{
    RayTracingShaderVariant v = StandardVariant(kGfxRendererMetal);
    // The standard variant accepts any dimension for _Out. Narrowing it to 2D makes a mismatch
    // possible.
    v.data.resources[kRayTracingScopeLocal].outputs[0].textureDimension = kTexDim2D;
    RayTracingShader& shader = Make("Reflect", {v});
    BindForA(shader);
    ScopedLogCapture log;
    // The last argument is what differs from the accepted calls below: when it is true, the
    // texture is refused for an output. The refusal comes at binding time and leaves the earlier
    // binding in place.
    EXPECT_FALSE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Out"), TextureID(31), kTexDim2D, false, true));
    EXPECT_TRUE(log.Contains("Attempting to bind texture \"_Out\" as UAV, but the texture wasn't created with the UAV usage flag set!"));
    // Still bound as the buffer.
    EXPECT_EQ(3u, shader.GetOutputBindPoint(kRayTracingScopeLocal, 0));

    // The dimension is not checked while binding. A 2D array is accepted here although 2D is
    // declared, and the dispatch below then refuses it.
    ASSERT_TRUE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Out"), TextureID(31), kTexDim2DArray, false, false));
    // The bind point keeps its number 3 and gains a flag bit that says a texture is bound there.
    // Without the bit, the output holds a buffer.
    EXPECT_EQ(3u | kRayTracingBindPointTextureBit, shader.GetOutputBindPoint(kRayTracingScopeLocal, 0));
    log.Clear();
    EXPECT_FALSE(shader.DispatchRayTracingShader("RayGenA", 8, 8, 1, &m_Context));
    EXPECT_TRUE(log.Contains("Ray Tracing Shader \"Reflect\": Property \"_Out\" has mismatching output texture dimension (expected 2, got 5). Dispatching "
                             "ray generation shader \"RayGenA\" failed!"));

    ASSERT_TRUE(shader.SetTextureParam(kRayTracingScopeLocal, FastPropertyName("_Out"), TextureID(31), kTexDim2D, false, false));
    Device().ClearComputeCalls();
    ASSERT_TRUE(shader.DispatchRayTracingShader("RayGenA", 8, 8, 1, &m_Context));
    const std::vector<RecordedGfxCall> tables = Device().GetComputeCalls("SetRayTracingShaderResources");
    ASSERT_EQ(2u, tables.size());
    // The first table is the local scope, where _Out lives. It now carries texture 31 with
    // dimension 2 instead of the buffer.
    EXPECT_NE(std::string::npos, tables[0].arguments.find("u3=tex#31/2;"));

    // A buffer set afterwards turns the output back into a buffer binding.
    ASSERT_TRUE(shader.SetBufferParam(kRayTracingScopeLocal, FastPropertyName("_Out"), 44, false));
    EXPECT_EQ(3u, shader.GetOutputBindPoint(kRayTracingScopeLocal, 0));
}

TEST_F(RayTracingShaderTest, DispatchArgumentsAreCheckedBeforeAnythingIsSent)
{
    struct Case
    {
        const char* rayGen;
        unsigned int width, height, depth;
        const char* message;
    };
    const Case cases[] = {
        {"RayGenA", 8, 8, 0, "Unable to dispatch Ray Tracing Shader \"Reflect\". Width, height and depth must be above zero!"},
        {"RayGenA", 0, 8, 1, "Unable to dispatch Ray Tracing Shader \"Reflect\". Width, height and depth must be above zero!"},
        {"RayGenA", 8, 0, 1, "Unable to dispatch Ray Tracing Shader \"Reflect\". Width, height and depth must be above zero!"},
        // Functions of that name exist, but none generates rays.
        {"Miss", 8, 8, 1, "Unable to dispatch Ray Tracing Shader \"Reflect\". \"Miss\" Ray Generation Shader couldn't be found!"},
        {"Closest", 8, 8, 1, "Unable to dispatch Ray Tracing Shader \"Reflect\". \"Closest\" Ray Generation Shader couldn't be found!"},
        {"Nope", 8, 8, 1, "Unable to dispatch Ray Tracing Shader \"Reflect\". \"Nope\" Ray Generation Shader couldn't be found!"},
    };
    RayTracingShader& shader = MakeStandard();
    // With everything bound, the arguments are the one reason left for a dispatch to fail.
    BindForA(shader);
    Device().ClearComputeCalls();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rayGen);
        ScopedLogCapture log;
        EXPECT_FALSE(shader.DispatchRayTracingShader(c.rayGen, c.width, c.height, c.depth, &m_Context));
        // Exactly one line: a bad size or name ends the dispatch before any other check can add
        // its own message.
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_NE(std::string::npos, log.GetLines()[0].find(c.message)) << log.GetLines()[0];
    }
    // Looked at once after all cases, since none of them may send anything. Constant buffers are
    // included, although both are still dirty from creation.
    EXPECT_TRUE(Operations(Device()).empty());
}

TEST_F(RayTracingShaderTest, GlobalsFillWhatWasNeverSetExplicitly)
{
    RayTracingShader& shader = MakeStandard();
    // The values go into the sheet after the shader was made. The dispatch reads them through the
    // context, so it is the sheet's state at dispatch time that counts.
    m_Sheet->SetVector(FastPropertyName("_Color"), Vector4f(1, 2, 3, 4), 0);
    m_Sheet->SetFloat(FastPropertyName("_Count"), 3.7f, 0);
    m_Sheet->SetFloat(FastPropertyName("_Scale"), 0.5f, 0);
    m_Sheet->SetVector(FastPropertyName("_GlobalTint"), Vector4f(9, 8, 7, 6), 0);
    // Resources taken from the sheet go through the same validation as bound ones, so _Tex has to
    // be 2D here too.
    m_Sheet->SetTextureWithNoAuxiliaryProperties(FastPropertyName("_Tex"), TextureID(51), kTexDim2D, 0);
    m_Sheet->SetTextureWithNoAuxiliaryProperties(FastPropertyName("_OnlyA"), TextureID(52), kTexDim3D, 0);
    m_Sheet->SetComputeBuffer(FastPropertyName("_Out"), 53, 0);
    m_Sheet->SetTextureWithNoAuxiliaryProperties(FastPropertyName("_GTex"), TextureID(54), kTexDim2D, 0);
    m_Sheet->SetComputeBuffer(FastPropertyName("_GBuf"), 55, 0);
    // Set explicitly: the sheet's value must not replace it.
    const float scale = 2.0f;
    ASSERT_TRUE(shader.SetValueParam(FastPropertyName("_Scale"), 4, &scale, false));
    // Setting a value explicitly takes its name out of the map of parameters still read from the
    // sheet. That is how 2.0 survives the sheet's 0.5 in the dispatch below.
    EXPECT_EQ(0u, shader.GetGlobalValueMap().count(FastPropertyName("_Scale").index));

    ScopedLogCapture log;
    ASSERT_TRUE(shader.DispatchRayTracingShader("RayGenA", 1, 1, 1, &m_Context));
    EXPECT_TRUE(log.GetLines().empty());
    // Index 0 is the local constant buffer and index 1 the global one, as local buffers are
    // numbered first. The offsets 0, 16 and 20 come from the standard variant.
    const uint8_t* local = shader.GetConstantBufferData(0);
    float color[4];
    std::memcpy(color, local, 16);
    EXPECT_EQ(1.0f, color[0]);
    EXPECT_EQ(4.0f, color[3]);
    int32_t count;
    std::memcpy(&count, local + 16, 4);
    EXPECT_EQ(3, count); // an integer parameter gets the float truncated
    float scaleOut;
    std::memcpy(&scaleOut, local + 20, 4);
    EXPECT_EQ(2.0f, scaleOut);
    float tint[4];
    std::memcpy(tint, shader.GetConstantBufferData(1), 16);
    EXPECT_EQ(9.0f, tint[0]);
    EXPECT_EQ(6.0f, tint[3]);
    EXPECT_EQ(51u, shader.GetBoundTexture(kRayTracingScopeLocal, 0).m_ID);
    EXPECT_EQ(53u, shader.GetBoundOutputBuffer(kRayTracingScopeLocal, 0));
    EXPECT_EQ(54u, shader.GetBoundTexture(kRayTracingScopeGlobal, 0).m_ID);
    EXPECT_EQ(55u, shader.GetBoundBuffer(kRayTracingScopeGlobal, 0));

    // A changed global is taken again at the next dispatch; the explicit
    // binding of a resource is kept.
    ASSERT_TRUE(shader.SetBufferParam(kRayTracingScopeGlobal, FastPropertyName("_GBuf"), 77, false));
    m_Sheet->SetFloat(FastPropertyName("_Count"), -2.9f, 0);
    m_Sheet->SetComputeBuffer(FastPropertyName("_GBuf"), 56, 0);
    ASSERT_TRUE(shader.DispatchRayTracingShader("RayGenA", 1, 1, 1, &m_Context));
    std::memcpy(&count, shader.GetConstantBufferData(0) + 16, 4);
    // Truncation goes toward zero: -2.9 becomes -2, where rounding down would give -3. _Count was
    // never set explicitly, so the sheet is read for it at this dispatch as well.
    EXPECT_EQ(-2, count);
    // The explicit buffer 77 wins over the sheet's new 56, even though the first dispatch had
    // filled this slot from the sheet.
    EXPECT_EQ(77u, shader.GetBoundBuffer(kRayTracingScopeGlobal, 0));
}

TEST_F(RayTracingShaderTest, AccelerationStructuresBindTheirBufferAndPublishIt)
{
    RayTracingShaderVariant v = StandardVariant(kGfxRendererMetal);
    // Appended after _OnlyB, which makes it index 1 among the local buffers, the index read back
    // below.
    v.data.resources[kRayTracingScopeLocal].buffers.push_back(Res("_Scene", 6));
    RayTracingShader& shader = Make("Reflect", {v});

    ScopedLogCapture log;
    // A null structure is an error and is logged, unlike the unbuilt one at the end of this test.
    EXPECT_FALSE(shader.SetAccelerationStructure(FastPropertyName("_Scene"), nullptr, m_Sheet));
    EXPECT_TRUE(log.Contains("Attempting to bind an invalid RayTracingAccelerationStructure to Ray Tracing Shader \"Reflect\"! Please make sure that the "
                             "RayTracingAccelerationStructure object is valid and has been built."));

    const RayTracingAccelerationStructure built{91};
    ASSERT_TRUE(shader.SetAccelerationStructure(FastPropertyName("_Scene"), &built, m_Sheet));
    // The shader keeps the caller's pointer, not a copy, so the structure has to outlive its use
    // through the shader.
    EXPECT_EQ(&built, shader.GetBoundAccelerationStructure());
    EXPECT_EQ(91u, shader.GetBoundBuffer(kRayTracingScopeLocal, 1));
    // The explicit binding also removes the name from the map of resources to be filled from the
    // sheet, so a dispatch does not replace it.
    EXPECT_EQ(0u, shader.GetResourceMap(kRayTracingScopeLocal).count(FastPropertyName("_Scene").index));
    const int index = m_Sheet->FindPropertyIndex(FastPropertyName("_Scene"), kShaderPropertyComputeBuffer);
    ASSERT_GE(index, 0);
    ComputeBufferID published = 0;
    // The sheet stores the buffer id as raw bytes at the offset given by the property's
    // descriptor. Copying them out avoids reading through a pointer of another type.
    std::memcpy(&published, m_Sheet->GetValueData() + ShaderPropertySheet::GetDescOffset(m_Sheet->GetDesc(index)), sizeof(published));
    EXPECT_EQ(91u, published);

    // An unbuilt structure binds nothing and is not remembered, but is not an error.
    const RayTracingAccelerationStructure unbuilt{0};
    log.Clear();
    EXPECT_TRUE(shader.SetAccelerationStructure(FastPropertyName("_Scene"), &unbuilt, m_Sheet));
    EXPECT_EQ(nullptr, shader.GetBoundAccelerationStructure());
    // The slot falls back to 0, so the earlier buffer 91 does not stay bound behind the caller's
    // back.
    EXPECT_EQ(0u, shader.GetBoundBuffer(kRayTracingScopeLocal, 1));
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(RayTracingShaderTest, MoreThanSixteenConstantBuffersAreRefused)
{
    RayTracingShaderVariant v = StandardVariant(kGfxRendererMetal);
    // 1 local + 1 global already; 15 more local make 17.
    for (int i = 0; i < 15; ++i)
        v.data.resources[kRayTracingScopeLocal].constantBuffers.push_back(CB(16, {}));
    // Opened before Make, because the refusal is logged while the runtime data is being created.
    ScopedLogCapture log;
    RayTracingShader& shader = Make("Many", {v});
    EXPECT_TRUE(log.Contains("There are more constant buffers (17) than the maximum supported (16) in RayTracingShader 'Many'."));
    EXPECT_FALSE(shader.GetProgram().IsValid());
    // The limit is checked before any device object is made, so a refused shader has neither
    // buffers nor a program.
    EXPECT_EQ(0u, Device().CountComputeCalls("CreateRayTracingConstantBuffers"));
    EXPECT_EQ(0u, Device().CountComputeCalls("CreateRayTracingProgram"));
    const float f = 1.0f;
    EXPECT_FALSE(shader.SetValueParam(FastPropertyName("_Scale"), 4, &f, false));
    EXPECT_FALSE(shader.DispatchRayTracingShader("RayGenA", 1, 1, 1, &m_Context));

    // Exactly sixteen is accepted.
    v.data.resources[kRayTracingScopeLocal].constantBuffers.pop_back();
    RayTracingShader& sixteen = Make("Sixteen", {v});
    EXPECT_TRUE(sixteen.GetProgram().IsValid());
    // Sixteen buffers use bits 0 to 15, all dirty after creation, which gives 0xFFFF.
    EXPECT_EQ(0xFFFFu, sixteen.GetDirtyMask());
}

TEST_F(RayTracingShaderTest, CompatibleVariantIsTheFirstForTheRendererOrAnAppendedEmptyOne)
{
    RayTracingShaderVariant gles = StandardVariant(kGfxRendererOpenGLES3x);
    RayTracingShaderVariant metalA = StandardVariant(kGfxRendererMetal);
    // Five bytes instead of 24 tell this Metal variant from the next one in the recorded program
    // creation.
    metalA.data.code.resize_initialized(5, 1);
    RayTracingShaderVariant metalB = StandardVariant(kGfxRendererMetal);
    RayTracingShader& shader = Make("Pick", {gles, metalA, metalB});
    // kRunningDeviceRenderer stands for the renderer of the current device, which is Metal here.
    // The GLES variant at index 0 is passed over, and the Metal variant at 1 wins over the one at
    // 2.
    EXPECT_EQ(&shader.GetVariants()[1], &shader.GetCompatibleVariant(RayTracingShader::kRunningDeviceRenderer));
    EXPECT_EQ(&shader.GetVariants()[0], &shader.GetCompatibleVariant(kGfxRendererOpenGLES3x));
    EXPECT_NE(std::string::npos, Device().GetComputeCalls("CreateRayTracingProgram")[0].arguments.find("Pick,5,"));

    // Asking for a renderer without a variant changes the shader: a fourth entry is appended. It
    // carries the requested renderer but no usable code, so it cannot be dispatched.
    RayTracingShaderVariant& added = shader.GetCompatibleVariant(kGfxRendererNull);
    ASSERT_EQ(4u, shader.GetVariants().size());
    EXPECT_EQ(kGfxRendererNull, added.renderer);
    EXPECT_FALSE(added.data.IsDispatchable());
}

TEST_F(RayTracingShaderTest, DeviceObjectsAreReleased)
{
    {
        // Made in a local scope instead of through Make, so that it is destroyed while the device
        // is still there to be counted.
        RayTracingShader shader("Scoped", 1);
        shader.GetVariants().push_back(StandardVariant(kGfxRendererMetal));
        shader.CreateRuntimeData();
        EXPECT_EQ(1u, Device().GetLiveRayTracingProgramCount());
        EXPECT_EQ(2u, Device().GetLiveComputeConstantBufferCount());
        // Rebuilding releases the old objects first.
        shader.CreateRuntimeData();
        // If the old objects were kept, the rebuild would leave 2 programs and 4 constant buffers
        // alive.
        EXPECT_EQ(1u, Device().GetLiveRayTracingProgramCount());
        EXPECT_EQ(2u, Device().GetLiveComputeConstantBufferCount());
    }
    EXPECT_EQ(0u, Device().GetLiveRayTracingProgramCount());
    EXPECT_EQ(0u, Device().GetLiveComputeConstantBufferCount());
}
} // namespace RayTracingShaderTestsFile
