/*
 * Runs compute shaders against a recording Metal device, so results are read from logged calls,
 * live-object counts and the shader's own constant-buffer bytes. The fixture assembles variants in
 * code, loads them into a shader and keeps that shader until tear-down. A test then sets values
 * and bindings, dispatches with a context that points at a global property sheet, and checks what
 * reached the device. A dispatch succeeds once the kernel's resources are bound, either directly
 * or through the sheet. Programs and buffers are created during loading, so device behaviour and
 * log captures that concern them must be set up before it.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/Testing/ComputeRecordingGfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/SerializeToMemory.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ComputeShaderTestsFile
{

using ZezadoDad::FastPropertyName;

namespace
{
    // The sampler shares the resource's bind point. A dimension of -1 accepts a texture of any
    // dimension, which "_Tex2" relies on.
    ComputeShaderResource Res(const char* name, int bindPoint, int dimension = -1)
    {
        ComputeShaderResource r;
        r.name = FastPropertyName(name);
        r.generatedName = r.name;
        r.bindPoint = bindPoint;
        r.samplerBindPoint = bindPoint;
        r.texDimension = dimension;
        return r;
    }

    // The offset is in bytes from the start of the constant buffer. An `arraySize` of 0 means a
    // single value and is reported as 1 after loading. The tests read type 0 back as float, type 1
    // as int32 and type 5 as uint32.
    ComputeShaderParam Param(const char* name, int type, int offset, int arraySize, int rows, int columns)
    {
        ComputeShaderParam p;
        p.name = FastPropertyName(name);
        p.type = type;
        p.offset = offset;
        p.arraySize = arraySize;
        p.rowCount = rows;
        p.colCount = columns;
        return p;
    }

    ComputeShaderVariant MakeVariant(int renderer, int level)
    {
        ComputeShaderVariant v;
        v.targetRenderer = renderer;
        v.targetLevel = level;
        return v;
    }

    RecordingGfxDeviceOptions ComputeOptions(bool compute = true)
    {
        RecordingGfxDeviceOptions options;
        // Shaders choose their variant by this renderer, so the tests describe their usable
        // variants as Metal ones.
        options.renderer = kGfxRendererMetal;
        options.caps.hasComputeShaders = compute;
        return options;
    }

    class ComputeShaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // Some messages are logged once and then suppressed. Without this, one reported by an
            // earlier test would be missing from this test's capture.
            ClearRepeatingLogMessageState();
            // The device must exist before a shader is made, since loading creates programs and
            // constant buffers on it.
            m_Device = std::make_unique<ScopedComputeRecordingDevice>(ComputeOptions());
            m_Sheet = ShaderPropertySheet::Create(kMemShader);
            m_Context.properties = m_Sheet;
        }
        void TearDown() override
        {
            // Shaders hand their device objects back first, then the sheet is released, and the
            // device goes last.
            for (ComputeShader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            m_Sheet->Release();
            m_Device.reset();
            ClearRepeatingLogMessageState();
        }

        ComputeRecordingGfxDevice& Device() { return m_Device->Get(); }

        // Loads a shader from the given variants. The fixture's list keeps it, so callers must not
        // destroy the result.
        ComputeShader* Make(const char* name, const std::vector<ComputeShaderVariant>& variants)
        {
            ComputeShader* shader = Object::Produce<ComputeShader>();
            shader->SetName(name);
            for (const ComputeShaderVariant& v : variants)
                shader->GetVariants().push_back(v);
            // Loading picks the device's variant and builds the runtime tables from it, so the
            // variants have to be in place by now.
            shader->AwakeFromLoad(kDefaultAwakeFromLoad);
            m_Shaders.push_back(shader);
            return shader;
        }

        // One Metal variant: kernel "Main" binds "Params" (b0) and "Extra"
        // (b1), texture "_Tex" (2D expected), input "_In", outputs "_Out"
        // and "_Out_counterBuf"; kernel "Other" binds "Extra" only and
        // reads "_Tex2" of any dimension.
        ComputeShader* MakeStandard()
        {
            ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
            ComputeShaderCB params;
            params.name = FastPropertyName("Params");
            // The last parameter ends at 80 + 16 = 96, so 16 bytes at the end belong to no
            // parameter.
            params.byteSize = 112;
            params.params.push_back(Param("_Scale", 0, 0, 0, 1, 1));
            params.params.push_back(Param("_Count", 1, 4, 0, 1, 1));
            params.params.push_back(Param("_Mask", 5, 8, 0, 1, 1));
            params.params.push_back(Param("_Tint", 0, 16, 0, 1, 4));
            // Three floats, each in its own 16-byte slot, take bytes 32 to 79. That is why the
            // next parameter starts at 80.
            params.params.push_back(Param("_Weights", 0, 32, 3, 1, 1));
            params.params.push_back(Param("_Shared", 0, 80, 0, 1, 4));
            ComputeShaderCB extra;
            extra.name = FastPropertyName("Extra");
            extra.byteSize = 80;
            // The same name as in "Params", on purpose: a value set by name goes to the first
            // buffer that declares it.
            extra.params.push_back(Param("_Shared", 0, 0, 0, 1, 4));
            // A 4x4 matrix takes 64 bytes, so 16 + 64 fills the 80 bytes exactly.
            extra.params.push_back(Param("_Matrix", 0, 16, 0, 4, 4));
            v.constantBuffers.push_back(params);
            v.constantBuffers.push_back(extra);

            ComputeShaderKernel main;
            main.name = FastPropertyName("Main");
            main.cbs.push_back(Res("Params", 0));
            main.cbs.push_back(Res("Extra", 1));
            main.textures.push_back(Res("_Tex", 3, kTexDim2D));
            main.inBuffers.push_back(Res("_In", 4));
            main.outBuffers.push_back(Res("_Out", 5));
            main.outBuffers.push_back(Res("_Out_counterBuf", 6));
            // The recording device does not compile the code. The two kernels differ in code size,
            // 16 and 4 bytes, so the recorded calls can be told apart.
            main.code.resize_initialized(16, 0xAB);
            ComputeShaderKernel other;
            other.name = FastPropertyName("Other");
            // "Extra" sits at bind point 2 here and at 1 in "Main", which shows that bind points
            // belong to the kernel and not to the buffer.
            other.cbs.push_back(Res("Extra", 2));
            other.textures.push_back(Res("_Tex2", 1));
            other.code.resize_initialized(4, 0xCD);
            v.kernels.push_back(main);
            v.kernels.push_back(other);
            // The OpenGL ES variant comes first so that the one in use has index 1; code that
            // simply took the first variant would find no kernels.
            return Make("Blur", {MakeVariant(kGfxRendererOpenGLES3x, 3), v});
        }

        // Binds everything kernel 0 needs.
        void BindAll(ComputeShader& shader)
        {
            // "_Out_counterBuf" is left unbound, and a dispatch still succeeds: it is sent as
            // buffer 0. A failed ASSERT in this helper leaves only the helper, not the calling
            // test.
            ASSERT_TRUE(shader.SetTextureParam(0, FastPropertyName("_Tex"), TextureID(21), kTexDim2D, 0, false, false));
            ASSERT_TRUE(shader.SetBufferParam(0, FastPropertyName("_In"), 7, false));
            ASSERT_TRUE(shader.SetBufferParam(0, FastPropertyName("_Out"), 8, false));
        }

        float FloatAt(const ComputeShader& shader, int cb, int offset)
        {
            float f;
            // The data is a plain byte array, so the value is copied out instead of read through a
            // cast pointer.
            std::memcpy(&f, shader.GetConstantBufferData(cb) + offset, 4);
            return f;
        }
        template<class T>
        T ValueAt(const ComputeShader& shader, int cb, int offset)
        {
            T v;
            std::memcpy(&v, shader.GetConstantBufferData(cb) + offset, sizeof(T));
            return v;
        }

        std::unique_ptr<ScopedComputeRecordingDevice> m_Device;
        std::vector<ComputeShader*> m_Shaders;
        ShaderPropertySheet* m_Sheet = nullptr;
        ShaderPassContext m_Context;
    };
}

TEST(ComputeShaderVariants, ChoiceTable)
{
    // `variants` holds renderer and level pairs. `expected` is an index into that list, or -1 when
    // nothing fits.
    struct Case
    {
        std::vector<std::pair<int, int>> variants;
        int renderer;
        int level;
        bool nearMatch;
        int expected;
    };
    const int es3 = kGfxRendererOpenGLES3x, metal = kGfxRendererMetal, core = kGfxRendererOpenGLCore;
    const std::vector<Case> cases = {
        // An ES device at level 4 takes level 3 over level 2; the order does not matter.
        {{{es3, 2}, {es3, 3}}, es3, 4, true, 1},
        {{{es3, 3}, {es3, 2}}, es3, 4, true, 0},
        // The exact level wins at once, even after a near candidate.
        {{{es3, 3}, {es3, 4}}, es3, 4, true, 1},
        // A desktop level is another family.
        {{{es3, 6}}, es3, 4, true, -1},
        {{{core, 5}, {core, 7}}, core, 9, true, 1},
        // Levels above the device never fit; equals: the first.
        {{{es3, 5}}, es3, 4, true, -1},
        {{{es3, 3}, {es3, 3}}, es3, 4, true, 0},
        // Asked for explicitly, an OpenGL variant must match exactly.
        {{{es3, 3}}, es3, 4, false, -1},
        {{{es3, 4}}, es3, 4, false, 0},
        // Other renderers take their first variant whatever the level.
        {{{es3, 4}, {metal, 7}, {metal, 1}}, metal, 0, false, 1},
        {{{es3, 4}}, metal, 0, true, -1},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        dynamic_array<ComputeShaderVariant> variants(kMemTempAlloc);
        // The list order is kept, because the result is an index and ties go to the first entry.
        for (auto [renderer, level] : cases[i].variants)
            variants.push_back(MakeVariant(renderer, level));
        EXPECT_EQ(cases[i].expected, ComputeShader::ChooseVariant(variants, cases[i].renderer, cases[i].level, cases[i].nearMatch)) << "case " << i;
    }
}

TEST_F(ComputeShaderTest, NoVariantForTheDeviceAppendsAnEmptyOneAndFindsNoKernel)
{
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("Main");
    // The kernel exists in the OpenGL ES variant alone, which a Metal device must not fall back
    // to.
    ComputeShaderVariant es = MakeVariant(kGfxRendererOpenGLES3x, 3);
    es.kernels.push_back(kernel);
    ComputeShader* shader = Make("NoMetal", {es});
    EXPECT_EQ(0, shader->GetKernelCount());
    // The list grows from one to two: the added variant names the device's renderer and has no
    // kernels, so later code still has a variant to work on.
    ASSERT_EQ(2u, shader->GetVariants().size());
    EXPECT_EQ(kGfxRendererMetal, shader->GetVariants()[1].targetRenderer);
    EXPECT_TRUE(shader->GetVariants()[1].kernels.empty());
    ScopedLogCapture log;
    // The failed lookup is reported in the log as well as by the -1.
    EXPECT_EQ(-1, shader->FindKernel(FastPropertyName("Main")));
    EXPECT_TRUE(log.Contains("Kernel 'Main' not found"));
}

TEST_F(ComputeShaderTest, RuntimeDataFollowsTheDeviceVariant)
{
    ComputeShader* shader = MakeStandard();
    ASSERT_EQ(2, shader->GetKernelCount());
    EXPECT_EQ(0, shader->FindKernel(FastPropertyName("Main")));
    EXPECT_EQ(1, shader->FindKernel(FastPropertyName("Other")));
    // Loading creates one program for each kernel, in kernel order, and none for the unused OpenGL
    // ES variant.
    const std::vector<RecordedGfxCall> programs = Device().GetComputeCalls("CreateComputeProgram");
    ASSERT_EQ(2u, programs.size());
    // A position of 0 means that the recorded text starts with the shader and kernel name followed
    // by the code size.
    EXPECT_EQ(0u, programs[0].arguments.find("Blur.Main,16,"));
    EXPECT_EQ(0u, programs[1].arguments.find("Blur.Other,4,"));
    ASSERT_EQ(1u, Device().CountComputeCalls("CreateComputeConstantBuffers"));
    EXPECT_NE(std::string::npos, Device().GetComputeCalls("CreateComputeConstantBuffers")[0].arguments.find(":112,"));
    // Both buffers, bits 0 and 1, start dirty, so the first dispatch uploads them even if no value
    // was ever set.
    EXPECT_EQ(0x3u, shader->GetDirtyMask());

    // The arguments are the kernel and then the buffer's index in the variant. -1 marks a buffer
    // that the kernel does not bind, as kernel 1 does not bind "Params".
    EXPECT_EQ(0, shader->GetKernelConstantBufferBindPoint(0, 0));
    EXPECT_EQ(1, shader->GetKernelConstantBufferBindPoint(0, 1));
    EXPECT_EQ(-1, shader->GetKernelConstantBufferBindPoint(1, 0));
    EXPECT_EQ(2, shader->GetKernelConstantBufferBindPoint(1, 1));

    // Types from the shapes; "_Shared" keeps its first buffer.
    const ComputeShader::NameMap& globals = shader->GetGlobalValueMap();
    // `at` throws for a name missing from the map, so a lost parameter cannot pass as a default
    // entry.
    auto entry = [&](const char* name) { return globals.at(FastPropertyName(name).index); };
    // One row and one column make a float, one row of four a vector, and four by four a matrix.
    EXPECT_EQ(ComputeShader::kParamFloat, entry("_Scale").kind);
    EXPECT_EQ(ComputeShader::kParamVector, entry("_Tint").kind);
    EXPECT_EQ(ComputeShader::kParamMatrix, entry("_Matrix").kind);
    EXPECT_EQ(3, entry("_Weights").arraySize);
    EXPECT_EQ(1, entry("_Scale").arraySize);
    EXPECT_EQ(0, entry("_Shared").constantBuffer);
    EXPECT_EQ(1, entry("_Matrix").constantBuffer);
    EXPECT_EQ(4u, shader->GetResourceMap(0)->size()); // _Tex, _In, _Out, _Out_counterBuf

    // Cleaning up gives every device object back.
    shader->MainThreadCleanup();
    // TearDown cleans up this same shader again, so MainThreadCleanup has to allow a second call.
    EXPECT_EQ(0u, Device().GetLiveComputeProgramCount());
    EXPECT_EQ(0u, Device().GetLiveComputeConstantBufferCount());
}

TEST_F(ComputeShaderTest, KernelTablesOverTheirLimitsLogAndKeepTheFirstEntries)
{
    ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("Wide");
    for (int i = 0; i < 17; ++i)
    {
        const std::string name = "CB" + std::to_string(i);
        ComputeShaderCB cb;
        cb.name = FastPropertyName(name.c_str());
        cb.byteSize = 16;
        // The variant declares only sixteen buffers while the kernel names seventeen. A
        // seventeenth in the variant would refuse the whole variant, and the kernel's own limit
        // would not be reached.
        if (i < 16)
            v.constantBuffers.push_back(cb);
        // Bind points start at 100 so that one mixed up with a buffer index shows.
        kernel.cbs.push_back(Res(name.c_str(), 100 + i));
    }
    for (int i = 0; i < 9; ++i)
        kernel.outBuffers.push_back(Res(("_U" + std::to_string(i)).c_str(), i));
    v.kernels.push_back(kernel);
    // The messages come from loading, so the capture has to be open before the shader is made.
    ScopedLogCapture log;
    ComputeShader* shader = Make("Wide", {v});
    EXPECT_TRUE(log.Contains("There are more constant buffers (17) than the maximum supported (16) in ComputeShader 'Wide' kernel 'Wide'."));
    EXPECT_TRUE(log.Contains("There are more uavs (9) than the maximum supported (8) in ComputeShader 'Wide' kernel 'Wide'."));
    ASSERT_EQ(1, shader->GetKernelCount());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(100 + i, shader->GetKernelConstantBufferBindPoint(0, i));
    // Of the nine outputs, the first eight remain. The constant buffers are not part of this map.
    EXPECT_EQ(8u, shader->GetResourceMap(0)->size());
}

TEST_F(ComputeShaderTest, MoreThanSixteenConstantBuffersInAVariantAreRefused)
{
    ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("Main");
    // Here the variant itself declares all seventeen buffers, which is treated more strictly than
    // a kernel that refers to too many.
    for (int i = 0; i < 17; ++i)
    {
        ComputeShaderCB cb;
        cb.name = FastPropertyName(("Buffer" + std::to_string(i)).c_str());
        cb.byteSize = 16;
        cb.params.push_back(Param(("_V" + std::to_string(i)).c_str(), 0, 0, 0, 1, 4));
        v.constantBuffers.push_back(cb);
        kernel.cbs.push_back(Res(("Buffer" + std::to_string(i)).c_str(), i));
    }
    v.kernels.push_back(kernel);
    ScopedLogCapture log;
    ComputeShader* shader = Make("TooMany", {v});
    EXPECT_TRUE(log.Contains("There are more constant buffers (17) than the maximum supported (16) in ComputeShader 'TooMany'."));
    // Refusal covers the whole variant: no kernels, no parameters and nothing left alive on the
    // device.
    EXPECT_EQ(0, shader->GetKernelCount());
    EXPECT_EQ(0u, Device().GetLiveComputeProgramCount());
    EXPECT_EQ(0u, Device().GetLiveComputeConstantBufferCount());
    EXPECT_TRUE(shader->GetGlobalValueMap().empty());
    const float v16[4] = {1, 2, 3, 4};
    // Setting a value whose name no buffer declares still returns true. The dispatch is what
    // fails, since there is no kernel 0.
    EXPECT_TRUE(shader->SetValueParam(FastPropertyName("_V16"), sizeof(v16), v16, false));
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_EQ(0u, Device().CountComputeCalls("DispatchComputeProgram"));
}

TEST_F(ComputeShaderTest, StoredCountsWhoseProductOverflowsWriteOnlyInsideTheBuffer)
{
    // Column and array counts as a damaged file may hold them: their byte
    // product does not fit 64 bits; the write stays inside the 32-byte
    // buffer and takes no more than the value given.
    ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
    ComputeShaderCB cb;
    cb.name = FastPropertyName("Params");
    cb.byteSize = 32;
    // 1967288933 * 4 * 1331625984 values of 4 bytes come to about 4.2e19 bytes, while 64 bits
    // reach about 1.8e19. A wrapped product could look small, so the write must be bounded by the
    // room after the offset: 32 - 16 = 16 bytes.
    cb.params.push_back(Param("_Huge", 0, 16, 1967288933, 4, 1331625984));
    cb.params.push_back(Param("_Plain", 0, 0, 2147483647, 1, 2147483647));
    v.constantBuffers.push_back(cb);
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("Main");
    kernel.cbs.push_back(Res("Params", 0));
    v.kernels.push_back(kernel);
    ComputeShader* shader = Make("Damaged", {v});
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(shader->SetValueParam(FastPropertyName("_Huge"), sizeof(values), values, false));
    // Here the given size is the tighter bound: 8 bytes against the 32 of the buffer.
    EXPECT_TRUE(shader->SetValueParam(FastPropertyName("_Plain"), 8, values, false));
}

TEST_F(ComputeShaderTest, ConstantBufferSizesOutsideTheLimitRefuseTheVariant)
{
    // One size below zero and one a single byte above the limit, each with a capture of its own,
    // so the first message cannot satisfy the second check.
    for (int size : {-4, ComputeShader::kMaxConstantBufferBytes + 1})
    {
        ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
        ComputeShaderCB cb;
        cb.name = FastPropertyName("Params");
        cb.byteSize = size;
        v.constantBuffers.push_back(cb);
        ComputeShaderKernel kernel;
        kernel.name = FastPropertyName("Main");
        v.kernels.push_back(kernel);
        ScopedLogCapture log;
        ComputeShader* shader = Make("Sized", {v});
        EXPECT_TRUE(log.Contains("has an invalid size")) << size;
        // The kernel does not even bind the bad buffer, yet it is gone, because the variant is
        // refused as a whole.
        EXPECT_EQ(0, shader->GetKernelCount());
    }
}

TEST_F(ComputeShaderTest, ValuesMarkTheirBufferDirtyOnlyWhenTheBytesChange)
{
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    // Kernel 0 binds both buffers, so its dispatch clears both of the bits set by loading.
    EXPECT_EQ(0u, shader->GetDirtyMask());

    const float zero = 0.0f, half = 0.5f;
    // The buffer starts zeroed, so writing 0.0 changes no byte and causes no upload.
    shader->SetValueParam(FastPropertyName("_Scale"), 4, &zero, false);
    EXPECT_EQ(0u, shader->GetDirtyMask());
    shader->SetValueParam(FastPropertyName("_Scale"), 4, &half, false);
    EXPECT_EQ(1u, shader->GetDirtyMask());
    EXPECT_EQ(0.5f, FloatAt(*shader, 0, 0));

    // More bytes than the parameter holds: only its own are written.
    const float tint[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    shader->SetValueParam(FastPropertyName("_Tint"), sizeof(tint), tint, false);
    // "_Tint" covers bytes 16 to 31, so its fourth value is at 16 + 12 = 28. Byte 32 starts
    // "_Weights", which the four extra floats must not reach.
    EXPECT_EQ(4.0f, FloatAt(*shader, 0, 28));
    EXPECT_EQ(0.0f, FloatAt(*shader, 0, 32));

    // Kernel 1 binds only the second buffer: the first stays dirty.
    const float shared[4] = {5, 6, 7, 8};
    shader->SetValueParam(FastPropertyName("_Shared"), sizeof(shared), shared, false);
    // The mask stays 1 and does not become 3: "_Shared" was written to "Params" alone, not to its
    // namesake in "Extra".
    EXPECT_EQ(1u, shader->GetDirtyMask());
    // "_Tex2" declares no dimension, so a 3D texture passes the check in the dispatch.
    ASSERT_TRUE(shader->SetTextureParam(1, FastPropertyName("_Tex2"), TextureID(30), kTexDim3D, 0, false, false));
    ASSERT_TRUE(shader->DispatchComputeShader(1, 1, 1, 1, &m_Context));
    EXPECT_EQ(1u, shader->GetDirtyMask());
    // Kernel 0 binds "Params", so this dispatch finally sends it and clears its bit.
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_EQ(0u, shader->GetDirtyMask());
    // The handle is taken from the recorded creation call: `substr(3)` skips the text before the
    // number, and `stoul` stops at the first character that is not a digit.
    const std::vector<uint8_t> sent = Device().GetComputeConstantBufferBytes(ConstantBufferHandle{
        uintptr_t(std::stoul(Device().GetComputeCalls("CreateComputeConstantBuffers")[0].arguments.substr(3)))});
    // The whole buffer is sent, although few of its bytes were changed.
    ASSERT_EQ(112u, sent.size());
    float sentScale;
    std::memcpy(&sentScale, sent.data(), 4);
    EXPECT_EQ(0.5f, sentScale);
}

TEST_F(ComputeShaderTest, GlobalsFillWhatWasNeverSetExplicitly)
{
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    m_Sheet->SetFloat(FastPropertyName("_Scale"), 1.5f, 0);
    // Conversion to an integer cuts towards zero, so 2.9 is stored as 2. The -3 for the unsigned
    // "_Mask" becomes 0 instead of wrapping to a huge number.
    m_Sheet->SetFloat(FastPropertyName("_Count"), 2.9f, 0);
    m_Sheet->SetFloat(FastPropertyName("_Mask"), -3.0f, 0);
    m_Sheet->SetVector(FastPropertyName("_Tint"), Vector4f(1, 2, 3, 4), 0);
    const float weights[2] = {7, 8};
    // Two weights for an array of three: a shorter global array is accepted and fills the first
    // slots.
    m_Sheet->SetArrayProperty(FastPropertyName("_Weights"), kShaderPropertyFloat, weights, 2);
    // The sheet is read during the dispatch, so the checks on the buffer have to come after it.
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_EQ(1.5f, FloatAt(*shader, 0, 0));
    EXPECT_EQ(2, ValueAt<int32_t>(*shader, 0, 4));
    EXPECT_EQ(0u, ValueAt<uint32_t>(*shader, 0, 8));
    // The third value of "_Tint" is at 16 + 8 = 24.
    EXPECT_EQ(3.0f, FloatAt(*shader, 0, 24));
    // A float array sits one value per 16-byte slot.
    EXPECT_EQ(7.0f, FloatAt(*shader, 0, 32));
    // The 12 bytes behind each array value are padding and stay zero; the second value follows at
    // 32 + 16 = 48.
    EXPECT_EQ(0.0f, FloatAt(*shader, 0, 36));
    EXPECT_EQ(8.0f, FloatAt(*shader, 0, 48));

    // An explicit value is never overwritten; a global one follows the sheet.
    const float mine = 9.0f;
    // Until now "_Scale" came from the sheet. This call makes it explicit, so the 4.0 set next is
    // ignored, while "_Count" still follows the sheet and turns -2.9 into -2.
    shader->SetValueParam(FastPropertyName("_Scale"), 4, &mine, false);
    m_Sheet->SetFloat(FastPropertyName("_Scale"), 4.0f, 0);
    m_Sheet->SetFloat(FastPropertyName("_Count"), -2.9f, 0);
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_EQ(9.0f, FloatAt(*shader, 0, 0));
    EXPECT_EQ(-2, ValueAt<int32_t>(*shader, 0, 4));

    // Resources too: a global texture binds the other kernel's "_Tex2"...
    m_Sheet->SetComputeBuffer(FastPropertyName("_In"), 44, 0);
    ShaderPropertySheet::TextureProperty texture{};
    texture.texEnv.m_TextureID = TextureID(55);
    texture.texEnv.m_TexDim = kTexDim3D;
    m_Sheet->SetTextureProperty(FastPropertyName("_Tex2"), texture);
    ASSERT_TRUE(shader->DispatchComputeShader(1, 1, 1, 1, &m_Context));
    // Kernel 1 never had a texture set, so the global one satisfies the check that would otherwise
    // refuse the dispatch.
    EXPECT_EQ(TextureID(55), shader->GetBoundTexture(1, 0));
    // ... but not one bound explicitly.
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    // BindAll gave "_In" the buffer 7, which wins over the sheet's 44.
    EXPECT_EQ(7u, shader->GetBoundInputBuffer(0, 0));
}

TEST_F(ComputeShaderTest, ConstantBufferPropertyReplacesTheShadersBuffer)
{
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    // These caps are process-wide. They are changed just around the call that stores the property
    // and put back before the first ASSERT that could leave the test early.
    const ShaderConstantBufferCaps savedCaps = GetShaderConstantBufferCaps();
    ShaderConstantBufferCaps caps;
    caps.hasConstantBuffers = true;
    caps.minConstantBufferOffsetAlignment = 256;
    SetShaderConstantBufferCaps(caps);
    // The offset 256 is a multiple of the alignment set above, and the size 80 equals that of the
    // shader's own "Extra".
    m_Sheet->SetConstantBuffer(FastPropertyName("Extra"), 77, 256, 80, 0);
    SetShaderConstantBufferCaps(savedCaps);
    // Makes sure the property was stored; without it the dispatch would just use the shader's own
    // buffer.
    ASSERT_GE(m_Sheet->FindPropertyIndex(FastPropertyName("Extra"), kShaderPropertyConstantBuffer), 0);
    Device().ClearComputeCalls();
    ASSERT_TRUE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    const std::vector<RecordedGfxCall> updates = Device().GetComputeCalls("UpdateComputeConstantBuffers");
    ASSERT_EQ(1u, updates.size());
    // 77 is the global buffer's ID, recorded in the place of the second buffer that the kernel
    // binds.
    EXPECT_NE(std::string::npos, updates[0].arguments.find(",77@-2147483647")) << updates[0].arguments;
    // Values of the replaced buffer are not filled; its dirty bit is cleared
    // by the dispatch like any buffer the kernel binds.
    EXPECT_EQ(0u, shader->GetDirtyMask());
}

TEST_F(ComputeShaderTest, DispatchValidationTable)
{
    struct Case
    {
        const char* what;
        // Runs after everything is bound, so each row breaks a single thing.
        std::function<void(ComputeShader&)> change;
        int kernel;
        int x, y, z;
        const char* message; // null: dispatched
    };
    // The group limit holds for each axis and not for the product: 65535 by 1 by 65535 is
    // dispatched, while 65536 on one axis is refused.
    const std::vector<Case> cases = {
        {"all bound", [](ComputeShader&) {}, 0, 1, 1, 1, nullptr},
        {"largest group count", [](ComputeShader&) {}, 0, 65535, 1, 65535, nullptr},
        {"texture unbound", [](ComputeShader& s) { s.SetTextureParam(0, FastPropertyName("_Tex"), TextureID(), kTexDim2D, 0, false, false); }, 0, 1, 1, 1,
         "Compute shader (Blur): Property (_Tex) at kernel index (0) is not set"},
        {"texture of another dimension", [](ComputeShader& s) { s.SetTextureParam(0, FastPropertyName("_Tex"), TextureID(21), kTexDim3D, 0, false, false); },
         0, 1, 1, 1, "Property (_Tex) at kernel index (0) has mismatching texture dimension (expected 2, got 3)"},
        {"input unbound", [](ComputeShader& s) { s.SetBufferParam(0, FastPropertyName("_In"), 0, false); }, 0, 1, 1, 1,
         "Property (_In) at kernel index (0) is not set"},
        {"output buffer unbound", [](ComputeShader& s) { s.SetBufferParam(0, FastPropertyName("_Out"), 0, false); }, 0, 1, 1, 1,
         "Property (_Out) at kernel index (0) is not set"},
        {"output texture unbound", [](ComputeShader& s) { s.SetTextureParam(0, FastPropertyName("_Out"), TextureID(), kTexDim2D, 0, false, false); }, 0, 1,
         1, 1, "Property (_Out) at kernel index (0) is not set"},
        {"zero groups", [](ComputeShader&) {}, 0, 0, 1, 1, "Thread group size must be above zero"},
        {"too many groups", [](ComputeShader&) {}, 0, 1, 65536, 1, "Maximum allowed thread group count is 65535."},
        {"kernel out of range", [](ComputeShader&) {}, 2, 1, 1, 1, "Kernel index (2) out of range"},
    };
    for (const Case& c : cases)
    {
        // Both "_Out" rows expect the same text. As a repeated message is logged once, the second
        // row would find an empty log without this.
        ClearRepeatingLogMessageState();
        ComputeShader* shader = MakeStandard();
        BindAll(*shader);
        c.change(*shader);
        Device().ClearComputeCalls();
        ScopedLogCapture log;
        const bool dispatched = shader->DispatchComputeShader(unsigned(c.kernel), c.x, c.y, c.z, &m_Context);
        EXPECT_EQ(c.message == nullptr, dispatched) << c.what;
        // A refused dispatch must not reach the device at all, and an accepted one must reach it
        // exactly once.
        EXPECT_EQ(dispatched ? 1u : 0u, Device().CountComputeCalls("DispatchComputeProgram")) << c.what;
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message)) << c.what;
        else
            EXPECT_TRUE(log.GetLines().empty()) << c.what;
    }

    // Bad group counts fail after the parameters went to the device.
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    Device().ClearComputeCalls();
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 0, &m_Context));
    const std::vector<RecordedGfxCall> resources = Device().GetComputeCalls("UpdateComputeResources");
    ASSERT_EQ(1u, resources.size());
    // Read as bind point and resource: texture 21 with dimension 2 at point 3, input buffer 7 at
    // point 4, output 8 at point 5, and the unbound counter as 0 at point 6.
    EXPECT_EQ("t3=tex#21/2;b4=7;u5=8;u6=0;", resources[0].arguments);
}

TEST_F(ComputeShaderTest, AValidationFailureIsReportedOnceHoweverOftenItRepeats)
{
    // Messages are remembered from runtime start on.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ClearRepeatingLogMessageState();
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    // A cube texture where a 2D one is expected: the binding itself is accepted, and the mismatch
    // comes out in the dispatch.
    shader->SetTextureParam(0, FastPropertyName("_Tex"), TextureID(21), kTexDimCUBE, 0, false, false);
    ScopedLogCapture log;
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    // Both dispatches fail, but the second does so silently. Callers have to look at the return
    // value, not the log.
    EXPECT_EQ(1u, log.GetLines().size());
    EXPECT_EQ(0u, Device().CountComputeCalls("DispatchComputeProgram"));
    ClearRepeatingLogMessageState();
}

TEST_F(ComputeShaderTest, RandomWriteTexturesAndRefusals)
{
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    ScopedLogCapture log;
    // This call differs from the accepted one below in its last argument, which makes it a
    // refusal, and in the mip.
    EXPECT_FALSE(shader->SetTextureParam(0, FastPropertyName("_Out"), TextureID(40), kTexDim2D, 1, false, true));
    EXPECT_TRUE(log.Contains("Attempting to bind Texture ID 40 as UAV, the texture wasn't created with the UAV usage flag set!"));
    // The refused call left the output marked as a buffer, with its bind point unchanged.
    EXPECT_EQ(5u, shader->GetOutputBindPoint(0, 0));
    EXPECT_TRUE(shader->SetTextureParam(0, FastPropertyName("_Out"), TextureID(40), kTexDim2D, 3, false, false));
    // The output's kind is kept as a flag bit in its stored bind point, so code that needs the
    // bare number has to mask that bit off.
    EXPECT_EQ(5u | kComputeBindPointTextureBit, shader->GetOutputBindPoint(0, 0));
    Device().ClearComputeCalls();
    ASSERT_TRUE(shader->DispatchComputeShader(0, 2, 3, 4, &m_Context));
    // The mip level 3 given with the texture travels along to the device.
    EXPECT_EQ("t3=tex#21/2;b4=7;u5=tex#40/2/mip3;u6=0;", Device().GetComputeCalls("UpdateComputeResources")[0].arguments);
    // Binding a buffer makes it a buffer output again.
    EXPECT_TRUE(shader->SetBufferParam(0, FastPropertyName("_Out"), 9, false));
    EXPECT_EQ(5u, shader->GetOutputBindPoint(0, 0));
    // The shader has two kernels, so index 5 is refused before any binding changes hands, for
    // buffers and for textures alike.
    EXPECT_FALSE(shader->SetBufferParam(5, FastPropertyName("_Out"), 9, false));
    EXPECT_TRUE(log.Contains("Kernel index (5) out of range"));
    EXPECT_FALSE(shader->SetTextureParam(5, FastPropertyName("_Out"), TextureID(1), kTexDim2D, 0, false, false));
}

TEST_F(ComputeShaderTest, AFailedProgramOrNoComputeSupportRefusesTheDispatch)
{
    // Has to come before the shader is made, because programs are created during loading.
    Device().SetFailComputeProgramsNamed("Other");
    ComputeShader* shader = MakeStandard();
    ScopedLogCapture log;
    // The kernel keeps its index although its program failed. Its texture is unbound too, but the
    // invalid kernel is what must be reported.
    EXPECT_FALSE(shader->DispatchComputeShader(1, 1, 1, 1, &m_Context));
    EXPECT_TRUE(log.Contains("Kernel at index (1) is invalid"));

    GetGraphicsCaps().hasComputeShaders = false;
    // Binding still works without compute support, as the asserts in BindAll show; the refusal
    // comes from the dispatch.
    BindAll(*shader);
    EXPECT_FALSE(shader->DispatchComputeShader(0, 1, 1, 1, &m_Context));
    EXPECT_TRUE(log.Contains("Platform does not support compute shaders"));
    EXPECT_EQ(0u, Device().CountComputeCalls("DispatchComputeProgram"));
}

TEST_F(ComputeShaderTest, IndirectDispatchSkipsTheGroupChecks)
{
    ComputeShader* shader = MakeStandard();
    BindAll(*shader);
    // The group counts lie in buffer 12 on the device, so they cannot be compared with the limits
    // here. The buffer and the offset 16 are passed on as they are.
    ASSERT_TRUE(shader->DispatchComputeShader(0, ComputeBufferID(12), 16u, &m_Context));
    ASSERT_EQ(1u, Device().CountComputeCalls("DispatchComputeProgramIndirect"));
    EXPECT_NE(std::string::npos, Device().GetComputeCalls("DispatchComputeProgramIndirect")[0].arguments.find(",12,16"));
}

TEST_F(ComputeShaderTest, LooseUniformsReachTheDeviceWithoutConstantBuffers)
{
    ComputeShaderVariant v = MakeVariant(kGfxRendererMetal, 0);
    ComputeShaderKernel kernel;
    kernel.name = FastPropertyName("Main");
    v.kernels.push_back(kernel);
    // Plays the part of a device that finds a uniform outside any constant buffer while building
    // the program. It has to be installed before loading, which is when it is called.
    Device().SetComputeResolver([](const char*, ComputeShaderKernel&, dynamic_array<ComputeShaderCB>&, dynamic_array<ComputeShaderParam>& uniforms) {
        uniforms.push_back(Param("_Loose", 0, 3, 0, 1, 1));
    });
    ComputeShader* shader = Make("Loose", {v});
    const float value = 2.5f;
    EXPECT_TRUE(shader->SetValueParam(FastPropertyName("_Loose"), 4, &value, false));
    // The value goes to the device as soon as it is set, without a dispatch; the recorded text
    // gives the name, the 4 bytes and the value.
    const std::vector<RecordedGfxCall> calls = Device().GetComputeCalls("SetComputeUniform");
    ASSERT_EQ(1u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].arguments.find("_Loose,4,2.5"));
}

TEST_F(ComputeShaderTest, StoredFormRoundTripsAndKeepsThreeGroupSizes)
{
    ComputeShader* source = MakeStandard();
    // Variant 1 is the Metal one. The edits come after loading, so they show up in the stored form
    // and not in the source's runtime tables.
    ComputeShaderKernel& k = source->GetVariants()[1].kernels[0];
    k.threadGroupSize[0] = 8;
    k.threadGroupSize[1] = 4;
    k.threadGroupSize[2] = 2;
    k.threadGroupSizeCount = 3;
    k.builtinSamplers.push_back(ComputeShaderBuiltinSampler{0x55, 9});
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*source, bytes, kNoTransferInstructionFlags);

    ComputeShader* copy = Object::Produce<ComputeShader>();
    // Listed at once, so that an ASSERT leaving the test early still gets the copy cleaned up.
    m_Shaders.push_back(copy);
    ReadObjectFromVector(*copy, bytes, kNoTransferInstructionFlags);
    // Reading fills the variants alone; the kernel count checked at the end needs the load step.
    copy->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_STREQ("Blur", copy->GetName());
    ASSERT_EQ(2u, copy->GetVariants().size());
    const ComputeShaderVariant& v = copy->GetVariants()[1];
    EXPECT_EQ(kGfxRendererMetal, v.targetRenderer);
    ASSERT_EQ(2u, v.constantBuffers.size());
    EXPECT_EQ(112, v.constantBuffers[0].byteSize);
    EXPECT_EQ(FastPropertyName("_Weights"), v.constantBuffers[0].params[4].name);
    // The stored array size is kept as written, next to the names and offsets of the buffer's
    // other parameters.
    EXPECT_EQ(3, v.constantBuffers[0].params[4].arraySize);
    ASSERT_EQ(2u, v.kernels.size());
    EXPECT_EQ(FastPropertyName("_Out_counterBuf"), v.kernels[0].outBuffers[1].name);
    EXPECT_EQ(6, v.kernels[0].outBuffers[1].bindPoint);
    EXPECT_EQ(kTexDim2D, v.kernels[0].textures[0].texDimension);
    EXPECT_EQ(16u, v.kernels[0].code.size());
    EXPECT_EQ(0x55u, v.kernels[0].builtinSamplers[0].sampler);
    EXPECT_EQ(3u, v.kernels[0].threadGroupSizeCount);
    EXPECT_EQ(2u, v.kernels[0].threadGroupSize[2]);
    EXPECT_EQ(2, copy->GetKernelCount());

    // A stored list of four group sizes keeps the first three and the rest
    // of the record still reads.
    dynamic_array<uint8_t> kernelBytes(kMemTempAlloc);
    {
        StreamedBinaryWrite writer(kNoTransferInstructionFlags);
        // Without any group sizes the list is empty, so the record ends with a 4-byte count of
        // zero.
        ComputeShaderKernel four;
        four.name = FastPropertyName("Four");
        writer.TransferRoot(four);
        kernelBytes = writer.GetBuffer();
    }
    // The group-size list is last: count then values.
    ASSERT_GE(kernelBytes.size(), 4u);
    const uint32_t count = 4, values[4] = {1, 2, 3, 4};
    // Turns that zero count into 4; the loop then appends the four values, 16 bytes, as the list's
    // contents.
    std::memcpy(kernelBytes.data() + kernelBytes.size() - 4, &count, 4);
    for (size_t i = 0; i < sizeof(values); ++i)
        kernelBytes.push_back(reinterpret_cast<const uint8_t*>(values)[i]);
    ComputeShaderKernel read;
    StreamedBinaryRead reader(kernelBytes.data(), kernelBytes.size());
    reader.TransferRoot(read);
    // The reader has to step over the fourth value as well, or whatever follows the kernel in a
    // file would be read from the wrong place.
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(3u, read.threadGroupSizeCount);
    // The sizes 1, 2 and 3 are kept and the 4 is dropped, so the count never exceeds the three
    // slots of the array.
    EXPECT_EQ(3u, read.threadGroupSize[2]);
}
} // namespace ComputeShaderTestsFile
