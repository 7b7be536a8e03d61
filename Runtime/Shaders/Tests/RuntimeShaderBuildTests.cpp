/*
 * Builds runtime shaders from their serialized form and checks the passes, programs and log lines
 * that come out. Several tests load a packed shader and build it with AwakeFromLoad, so edits to
 * the parsed form or its binary records go between those two calls; the fallback test assembles
 * parsed forms by hand and uses CreateAndPostLoad. Recorded device calls and the counter of
 * created programs show that GPU programs are made when a variant is first applied, not when the
 * shader is built.
 */
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GLESProgramTypes.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantWarmup.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RuntimeShaderBuildTestsFile
{

using namespace ZezadoDad;

namespace
{
    class RuntimeShaderBuildTest : public shadertest::PackedShaderTest {};
}

TEST_F(RuntimeShaderBuildTest, PackedShaderBuildsFromItsProgramChunksAndDraws)
{
    Shader* shader = Load("Tavrin/Unlit Texture");
    ASSERT_NE(shader, nullptr);
    {
        ScopedLogCapture log;
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        // The streamed text is evaluated just when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(log.GetLines().empty()) << log.GetLines().front();
    }
    ASSERT_TRUE(shader->IsSupported());
    IntShader* runtime = shader->GetIntShader();
    ASSERT_EQ(runtime->GetSubShaderCount(), 1);
    EXPECT_EQ(runtime->GetShaderQueue(), 2000);
    Pass* pass = runtime->GetSubShader(0).GetPass(0);
    EXPECT_EQ(pass->GetName(), "UNLIT");
    const Program* vertex = pass->GetState().GetProgram(kShaderVertex);
    const Program* fragment = pass->GetState().GetProgram(kShaderFragment);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    ASSERT_EQ(vertex->GetSubProgramCount(), 2);
    EXPECT_EQ(vertex->GetSubProgram(0)->GetGpuProgramType(), kGLESProgramTypeGLSLES300);
    EXPECT_GT(vertex->GetSubProgram(0)->GetBlobSize(), 0u) << "the variant's code comes from its record";
    EXPECT_TRUE(pass->GetPropertyNames().contains(FastPropertyName("_Color").index));
    EXPECT_EQ(shader->GetProgramData().GetChunkCount(), 0u) << "chunks are freed once built";

    const int premultiply = GetDefaultGlobalKeywordMap().Find("TAVRIN_ALPHA_PREMULTIPLY");
    // A negative index means the keyword is unknown. It must be ruled out before the cast to
    // uint32_t, which would turn it into a huge index.
    ASSERT_GE(premultiply, 0);
    ShaderPassContext context;
    context.keywords.Enable(uint32_t(premultiply));
    SubPrograms chosen;
    // Ensures that the five calls counted below all come from ApplyPass.
    Recorder().ClearCalls();
    EXPECT_EQ(pass->ApplyPass(0, &runtime->GetDefaultProperties(), context, shader, 0, 0, nullptr, &chosen, nullptr), 9);
    ASSERT_NE(chosen.programs[kShaderFragment], nullptr);
    EXPECT_TRUE(chosen.programs[kShaderFragment]->GetKeywords().IsEnabled(uint32_t(premultiply)));
    const std::vector<std::string> calls = Recorder().GetCallStrings();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "SetShadersThreadable(program,program,null,null,null,null)");
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(calls[1].rfind("SetBlendState(", 0), 0u);
    EXPECT_EQ(calls[4].rfind("SetStencilState(", 0), 0u);
    // One program for each of the two stages, of the chosen variant alone. The other variant has
    // not been applied and stays uncreated.
    EXPECT_EQ(shadertest::Counters().created.load(), 2);
}

TEST_F(RuntimeShaderBuildTest, MissingAndDamagedRecordsWarnAndFallBackToTheTree)
{
    Shader* missing = Load("Tavrin/Unlit Texture");
    ASSERT_NE(missing, nullptr);
    // Points the first vertex variant at a record index the shader does not have. This must
    // precede AwakeFromLoad, which looks the records up.
    missing->GetParsedForm()->m_SubShaders[0].m_Passes[0].m_Programs[kShaderVertex].m_SubPrograms[0].m_BlobIndex = 9999;
    {
        ScopedLogCapture log;
        missing->AwakeFromLoad(kDefaultAwakeFromLoad);
        EXPECT_TRUE(log.Contains("Failed to find expected binary shader data in 'Tavrin/Unlit Texture'."));
    }
    ASSERT_TRUE(missing->IsSupported());
    // A missing record does not drop its variant: both vertex variants are still there.
    EXPECT_EQ(missing->GetIntShader()->GetSubShader(0).GetPass(0)->GetState().GetProgram(kShaderVertex)->GetSubProgramCount(), 2)
        << "made from the tree's record alone";

    Shader* damaged = Load("Tavrin/Unlit Texture");
    ASSERT_NE(damaged, nullptr);
    const SerializedSubProgram& sub = damaged->GetParsedForm()->m_SubShaders[0].m_Passes[0].m_Programs[kShaderFragment].m_SubPrograms[1];
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The pointer leads into the shader's loaded chunks, so the change below is what the build
    // reads. It has to be made before AwakeFromLoad, which frees the chunks once built.
    ASSERT_TRUE(damaged->GetBlobData(sub.m_BlobIndex, data, size));
    // Keeps the 4-byte write at offset 24, bytes 24 to 27, inside the record.
    ASSERT_GT(size, 28u);
    // The global keyword count claims more strings than the record holds.
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(const_cast<uint8_t*>(data) + 24, &huge, 4);
    {
        ScopedLogCapture log;
        damaged->AwakeFromLoad(kDefaultAwakeFromLoad);
        EXPECT_TRUE(log.Contains("Failed to load GpuProgram from binary shader data in 'Tavrin/Unlit Texture'."));
    }
    EXPECT_TRUE(damaged->IsSupported());
}

TEST_F(RuntimeShaderBuildTest, TierAndRequirementsFilterVariants)
{
    Shader* tiered = Load("Tavrin/Unlit Texture");
    ASSERT_NE(tiered, nullptr);
    SerializedPass& pass = tiered->GetParsedForm()->m_SubShaders[0].m_Passes[0];
    // The two vertex variants are removed by different filters: the first by its hardware tier,
    // the second by requiring bit 5, which the device caps below leave out.
    pass.m_Programs[kShaderVertex].m_SubPrograms[0].m_ShaderHardwareTier = 0;
    pass.m_Programs[kShaderVertex].m_SubPrograms[1].m_ShaderRequirements = 1 << 5;
    RuntimeShaderDeviceCaps caps;
    caps.shaderRequirements = ~(1u << 5);
    // The caps have to be in place before AwakeFromLoad, because variants are filtered while the
    // shader is built.
    SetRuntimeShaderDeviceCaps(caps);
    ScopedLogCapture log;
    tiered->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_FALSE(tiered->IsSupported()) << "no vertex variant is left, so the pass and its sub-shader go";
    EXPECT_TRUE(log.Contains("shader is not supported on this GPU"));
}

TEST(RuntimeShaderBuilderStartUp, StartUpInstallsTheBuilderAndCleanUpRemovesIt)
{
    // The hooks are shared by the whole process. They are emptied so that what is found after
    // start-up was put there by start-up, and the saved ones are restored at the end for other
    // tests.
    const Shader::RuntimeFormHooks previous = Shader::GetRuntimeFormHooks();
    Shader::SetRuntimeFormHooks(Shader::RuntimeFormHooks());
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        EXPECT_EQ(Shader::GetRuntimeFormHooks().build, GetRuntimeShaderBuilderHooks().build);
        EXPECT_NE(Shader::GetRuntimeFormHooks().postLoad, nullptr);
    }
    // Checked after the closing brace because the clean-up runs when the scope object is
    // destroyed.
    EXPECT_EQ(Shader::GetRuntimeFormHooks().build, nullptr);
    Shader::SetRuntimeFormHooks(previous);
}

namespace
{
    // Gives the sub-shader a pass with one variant for each of two stages, which is enough for a
    // supported shader without any binary records. The program mask names the same two stages that
    // are filled in, so both must be changed together.
    void AddRunnablePass(SerializedSubShader& sub, const char* name, const char* lightMode)
    {
        SerializedPass& pass = sub.m_Passes.emplace_back();
        pass.m_State.m_Name = name;
        pass.m_State.m_Tags.Set("LIGHTMODE", lightMode);
        pass.m_ProgramMask = (1u << kShaderVertex) | (1u << kShaderFragment);
        pass.m_Programs[kShaderVertex].m_SubPrograms.emplace_back().m_GpuProgramType = kGLESProgramTypeGLSLES300;
        pass.m_Programs[kShaderFragment].m_SubPrograms.emplace_back().m_GpuProgramType = kGLESProgramTypeGLSLES300;
    }
}

// The fallback's sub-shaders follow the shader's own, sharing their passes;
// a fallback that cannot be found only prints.
TEST_F(RuntimeShaderBuildTest, FallbackSubShadersAreAppendedAndShared)
{
    testsupport::ScopedScratchScriptMapper mapper;

    Shader* base = Object::Produce<Shader>();
    m_Shaders.push_back(base);
    base->GetParsedForm()->m_Name = "Test/FallbackBase";
    AddRunnablePass(base->GetParsedForm()->m_SubShaders.emplace_back(), "BASE", "ForwardBase");
    // The fallback is looked up by name while the owner is built, so the base must be registered,
    // and built, before that.
    mapper.Add(base, "Test/FallbackBase");
    base->CreateAndPostLoad();
    ASSERT_TRUE(base->IsSupported());

    Shader* owner = Object::Produce<Shader>();
    m_Shaders.push_back(owner);
    owner->GetParsedForm()->m_Name = "Test/FallbackOwner";
    owner->GetParsedForm()->m_FallbackName = "Test/FallbackBase";
    SerializedSubShader& own = owner->GetParsedForm()->m_SubShaders.emplace_back();
    // The fallback's sub-shader keeps its default LOD. This higher value lets a limit between the
    // two rule out the owner's own sub-shader.
    own.m_LOD = 500;
    AddRunnablePass(own, "OWN", "ForwardBase");
    owner->CreateAndPostLoad();
    IntShader* runtime = owner->GetIntShader();
    ASSERT_EQ(runtime->GetSubShaderCount(), 2);
    EXPECT_EQ(runtime->GetSubShader(0).GetPass(0)->GetName(), "OWN");
    EXPECT_EQ(runtime->GetSubShader(1).GetPass(0), base->GetIntShader()->GetSubShader(0).GetPass(0)) << "the fallback's pass is shared";
    g_GlobalMaximumShaderLOD = 200;
    // The active sub-shader is chosen in PostLoad, so it is run again for the new limit. Index 0
    // with LOD 500 exceeds 200, which leaves index 1.
    owner->GetIntShader()->PostLoad(owner);
    EXPECT_EQ(runtime->GetActiveSubShaderIndex(), 1) << "LOD 500 is above the limit: the fallback's sub-shader is used";
    // The limit is global, so it is opened up again for whatever runs next.
    g_GlobalMaximumShaderLOD = INT_MAX;

    Shader* orphan = Object::Produce<Shader>();
    m_Shaders.push_back(orphan);
    orphan->GetParsedForm()->m_Name = "Test/Orphan";
    orphan->GetParsedForm()->m_FallbackName = "Test/Nowhere";
    AddRunnablePass(orphan->GetParsedForm()->m_SubShaders.emplace_back(), "P", "Always");
    {
        ScopedLogCapture log;
        orphan->CreateAndPostLoad();
        EXPECT_TRUE(log.Contains("Shader 'Test/Orphan': fallback shader 'Test/Nowhere' not found"));
    }
    EXPECT_EQ(orphan->GetIntShader()->GetSubShaderCount(), 1);

    // The tree of the owner refers to the base's passes: clean up the owner
    // before the base.
    for (size_t i = m_Shaders.size(); i-- > 0;)
    {
        // The index counts down from the last shader made: 2 is the orphan, 1 the owner and 0 the
        // base. Testing before decrementing keeps the unsigned index from wrapping below zero.
        m_Shaders[i]->MainThreadCleanup();
        DestroySingleObject(m_Shaders[i]);
    }
    // The pointers now refer to destroyed shaders, so the list is emptied to keep later code from
    // using them.
    m_Shaders.clear();
}

// Warming a collection applies each listed variant's passes once and draws
// with them, compiling the programs; a second warm-up without force does
// nothing, a forced one draws again with the programs already made.
TEST_F(RuntimeShaderBuildTest, WarmupCompilesTheListedVariants)
{
    Shader* shader = Load("Tavrin/Unlit Texture");
    ASSERT_NE(shader, nullptr);
    shader->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_TRUE(shader->IsSupported());
    const int premultiply = GetDefaultGlobalKeywordMap().Find("TAVRIN_ALPHA_PREMULTIPLY");
    ASSERT_GE(premultiply, 0);
    ShaderVariantWarmupCollection collection;
    ShaderVariantWarmupCollection::VariantInfo plain;
    plain.passType = kPassAlways;
    ShaderVariantWarmupCollection::VariantInfo premultiplied = plain;
    premultiplied.keywords.Enable(uint32_t(premultiply));
    ShaderVariantWarmupCollection::VariantInfo shadow = plain;
    shadow.passType = kPassShadowCaster;
    collection.Add(*shader, plain);
    collection.Add(*shader, premultiplied);
    // A repeated entry. Of the four additions two are warmed: the duplicate counts once, and the
    // shadow-caster entry finds no pass.
    collection.Add(*shader, premultiplied);
    collection.Add(*shader, shadow);

    // Building the shader created no GPU programs, so the 4 counted after the warm-up come from
    // it.
    EXPECT_EQ(shadertest::Counters().created.load(), 0);
    Recorder().ClearCalls();
    EXPECT_EQ(collection.WarmupShaders(false), 2) << "no pass of the shadow-caster type";
    EXPECT_TRUE(collection.IsWarmedUp());
    EXPECT_EQ(shadertest::Counters().created.load(), 4) << "two variants of two stages";
    EXPECT_EQ(Recorder().CountCalls("SetShadersThreadable"), 2u);
    // Both variants are drawn inside a single frame, not in one frame apiece.
    EXPECT_EQ(Recorder().CountCalls("BeginFrame"), 1u);
    EXPECT_EQ(Recorder().CountCalls("EndFrame"), 1u);
    EXPECT_EQ(collection.WarmupShaders(false), 0);
    EXPECT_EQ(collection.WarmupShaders(true), 2);
    // The forced run applied both variants again, yet the count stays at 4 because their programs
    // already exist.
    EXPECT_EQ(shadertest::Counters().created.load(), 4);
}

// Building a packed shader runs the batcher analysis over its real
// sub-programs: the sub-shader gets a verdict (not "not analysed"), every
// sub-program its fields, and the shader its per-material layout. The packed
// shader keeps its values in loose uniforms (no per-draw or per-material
// buffer), so the verdict is the finding for a built-in per-renderer value
// outside the per-draw buffer, and only its texture is laid out.
TEST_F(RuntimeShaderBuildTest, BuildRunsTheBatcherAnalysisOverTheSubPrograms)
{
    Shader* shader = Load("Tavrin/Unlit Texture");
    ASSERT_NE(shader, nullptr);
    shader->AwakeFromLoad(kDefaultAwakeFromLoad);
    ASSERT_TRUE(shader->IsSupported());
    IntShader* runtime = shader->GetIntShader();
    ASSERT_EQ(runtime->GetSubShaderCount(), 1);
    const SubShader& sub = runtime->GetSubShader(0);
    EXPECT_EQ(sub.GetBatcherStatus(), 9);
    const PerMaterialCBLayout& layout = shader->GetPerMaterialLayout();
    // A negative size stands for no such buffer, so it must not be used as a byte count.
    EXPECT_LT(layout.size, 0) << "no per-material buffer";
    ASSERT_EQ(layout.textures.size(), 1u);
    EXPECT_EQ(layout.textures[0].name, FastPropertyName("_MainTex"));
    EXPECT_EQ(layout.textures[0].dimension, kTexDim2D);
    Pass* pass = sub.GetPass(0);
    for (int stage : { int(kShaderVertex), int(kShaderFragment) })
    {
        const Program* program = pass->GetState().GetProgram(ShaderType(stage));
        ASSERT_NE(program, nullptr);
        for (int i = 0; i < program->GetSubProgramCount(); ++i)
        {
            const SubProgramBatcherInfo& info = program->GetSubProgram(i)->GetBatcherInfo();
            // Here -1 means that the sub-program has no buffer of this kind to bind.
            EXPECT_EQ(info.perMaterialBind, -1);
            EXPECT_EQ(info.perDrawBind, -1);
            // Checked for both variants of both stages, so a sub-program skipped by the analysis
            // would show up as an empty list. The streamed stage and index tell which one failed.
            ASSERT_EQ(info.textureRemap.size(), 1u) << stage << " " << i;
            EXPECT_EQ(info.textureRemap[0].slot, 0);
            EXPECT_EQ(info.textureRemap[0].textureIndex, 0);
        }
    }
}
} // namespace RuntimeShaderBuildTestsFile
