/*
 * Builds small serialized shaders in memory, turns them into runtime shaders and compares what
 * applying a pass returns, logs and sends to a recording device with expected values. The plain
 * tests call the conversions directly: floats to integer states, queue text to numbers, a texture
 * slot to its binding data. The fixture tests go through the whole path: helpers fill a serialized
 * tree, Build makes the runtime shader with its unsupported passes already dropped, and ApplyPass
 * picks a variant per stage and sets the device states. Threading mode, maximum LOD, render
 * pipeline name, runtime-form hooks and texture resolver are global, so whoever changes one puts
 * it back or resets it.
 */
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PassApplyTestsFile
{

using namespace ZezadoDad;
using shadertest::Keywords;

namespace
{
    // Frees the tree under kMemShader, the same label DestroyTree uses for a tree that a Shader
    // owns.
    struct IntShaderDeleter
    {
        void operator()(IntShader* s) const { ZELTO_DELETE(s, kMemShader); }
    };
    typedef std::unique_ptr<IntShader, IntShaderDeleter> IntShaderPtr;

    // Adds one variant to a stage and sets that stage's bit in the program mask. The single code
    // byte tells the test program factory whether the variant counts as supported. A vertex
    // variant also gets the channel source map 0x13, the value the tests expect back from a
    // successful ApplyPass.
    void AddVariant(SerializedPass& pass, int stage, const ShaderKeywordSet& keywords, uint8_t code = shadertest::kSupportedCode)
    {
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram& sub = pass.m_Programs[stage].m_SubPrograms.emplace_back();
        sub.m_KeywordSet = keywords;
        sub.m_Code.push_back(code);
        if (stage == kShaderVertex)
            sub.m_Channels.AddSourceMap(0x13);
    }

    // Adds a pass with explicit render states. The returned reference points into sub.m_Passes, so
    // the tests finish editing it before they add another pass to the same sub-shader.
    SerializedPass& AddPass(SerializedSubShader& sub, const char* name, const char* lightMode, bool programs = true)
    {
        SerializedPass& pass = sub.m_Passes.emplace_back();
        pass.m_State.m_Name = name;
        pass.m_State.zTest.val = 4.0f;
        pass.m_State.zWrite.val = 1.0f;
        pass.m_State.culling.val = 2.0f;
        pass.m_State.rtBlend[0].srcBlend.val = 1.0f;
        pass.m_State.rtBlend[0].colMask.val = 15.0f;
        pass.m_State.stencilReadMask.val = 255.0f;
        pass.m_State.stencilWriteMask.val = 255.0f;
        // 8 is also the comparison a face ends up with when the both-faces block does not apply to
        // it, as the cull mode table below shows.
        pass.m_State.stencilOp.comp.val = 8.0f;
        pass.m_State.stencilOpFront.comp.val = 8.0f;
        pass.m_State.stencilOpBack.comp.val = 8.0f;
        pass.m_State.zClip.val = 1.0f;
        // Null leaves the tag out altogether, which the support test treats differently from a
        // tagged pass: an untagged pass that cannot run takes its whole sub-shader with it.
        if (lightMode != nullptr)
            pass.m_State.m_Tags.Set("LIGHTMODE", lightMode);
        // False serves two uses: a pass that stays without programs and is dropped as unsupported,
        // or one whose variants the test adds itself.
        if (programs)
        {
            AddVariant(pass, kShaderVertex, Keywords({}));
            AddVariant(pass, kShaderFragment, Keywords({}));
        }
        return pass;
    }

    // Gives each test a recording device and a program factory of its own. A shader held in a test
    // body is destroyed before TearDown runs, and so before the device and the factory go.
    class PassApplyTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousMode = g_GfxThreadingMode;
            m_PreviousLOD = g_GlobalMaximumShaderLOD;
        }
        void TearDown() override
        {
            // Restored here and not in the test bodies, because a failed ASSERT leaves the body
            // early while TearDown still runs.
            g_GfxThreadingMode = m_PreviousMode;
            g_GlobalMaximumShaderLOD = m_PreviousLOD;
            // The pipeline name is cleared, not restored, so each later test starts from the empty
            // name that matches no pipeline tag.
            GlobalRenderPipeline().clear();
            Shader::HandleShadersWithErrors();
        }

        // Creates the runtime shader and completes it with PostLoad. Sub-shader and pass indices
        // on the result count the survivors, so they can differ from the indices in the tree.
        IntShaderPtr Build(const SerializedShader& tree)
        {
            IntShaderPtr shader(IntShader::CreateFromSerializedShader(tree, m_Dependencies, false));
            shader->PostLoad(nullptr);
            return shader;
        }

        RecordingGfxDevice& Recorder() { return *m_Device.GetRecordingDevice(); }

        // Members are constructed from top to bottom and destroyed in reverse, so the names and
        // the factory are in place before the device exists and outlive it.
        shadertest::ScopedBuiltinParamNames m_Names;
        shadertest::ScopedTestProgramFactory m_Factory;
        ScopedRecordingGfxDevice m_Device;
        // No test here adds to this list: the trees refer to no other shader.
        dynamic_array<PPtr<Shader> > m_Dependencies{ kMemShader };
        GfxThreadingMode m_PreviousMode{};
        int m_PreviousLOD = 0;
    };
}

// The range check has to come before the cast, since converting a float that does not fit an int
// is undefined in C++. In range the value is cut toward zero: 5.9 gives 5 and -7.5 gives -7, not
// -8. NaN gives the lower bound, which the range 2..8 tells apart from a plain zero. INT32_MAX has
// no exact float (it rounds to 2147483648), so the upper bound must be returned as an integer and
// not cast back from a float.
TEST(ShaderStateConversion, FloatToIntegerStatesClampTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float value; int lo; int hi; int expected; };
    const Case cases[] = {
        { 12.7f, 0, 10, 10 }, { -3.0f, 0, 10, 0 }, { 5.9f, 0, 10, 5 }, { -0.9f, 0, 10, 0 },
        { nan, 0, 10, 0 }, { nan, 2, 8, 2 }, { 1e30f, 0, 35, 35 }, { -1e30f, 0, 35, 0 }, { inf, 0, 8, 8 }, { -inf, 0, 8, 0 },
        { 3e9f, INT32_MIN, INT32_MAX, INT32_MAX }, { -3e9f, INT32_MIN, INT32_MAX, INT32_MIN }, { -7.5f, INT32_MIN, INT32_MAX, -7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampStateValue(c.value, c.lo, c.hi), c.expected) << c.value << " in " << c.lo << ".." << c.hi;
}

// A state value with a name is looked up in the property sheets, one made with Const is taken as
// it is. Each converter then clamps to the range of its own state: 12.7 ends as 10 for a blend
// factor, while 1e30 ends as 8 for the depth test.
TEST(ShaderStateConversion, BoundValuesReadTheSheetsAndClamp)
{
    ShaderState state;
    state.blend[0].src.name = FastPropertyName("_PassSrc");
    state.blend[0].dst.name = FastPropertyName("_PassDst");
    state.blend[0].op.name = FastPropertyName("_PassOp");
    state.blend[1].src = FloatVal::Const(3.0f);
    state.depthTest.name = FastPropertyName("_PassZTest");
    state.cull.name = FastPropertyName("_PassCull");
    state.biasUnits.name = FastPropertyName("_PassBias");
    state.stencilReadMask.name = FastPropertyName("_PassMask");
    ShaderPropertySheet local(kMemTempAlloc);
    ShaderPropertySheet global(kMemTempAlloc);
    local.SetFloat(FastPropertyName("_PassSrc"), 12.7f, 0);
    local.SetFloat(FastPropertyName("_PassDst"), -3.0f, 0);
    local.SetFloat(FastPropertyName("_PassOp"), std::numeric_limits<float>::quiet_NaN(), 0);
    // These two are set in the global sheet alone, so the expected 8 and 0 show that the lookup
    // goes on to the global sheet when the local one lacks the name.
    global.SetFloat(FastPropertyName("_PassZTest"), 1e30f, 0);
    global.SetFloat(FastPropertyName("_PassCull"), -1e30f, 0);
    local.SetFloat(FastPropertyName("_PassBias"), 1e20f, 0);
    local.SetFloat(FastPropertyName("_PassMask"), 511.0f, 0);
    GfxBlendState blend;
    state.ToGfxBlendState(&local, &global, blend);
    EXPECT_EQ(blend.renderTarget[0].srcBlend, 10);
    EXPECT_EQ(blend.renderTarget[0].dstBlend, 0);
    EXPECT_EQ(blend.renderTarget[0].blendOp, 0);
    EXPECT_EQ(blend.renderTarget[1].srcBlend, 1) << "without separate blending only target 0 is converted";
    GfxDepthState depth;
    state.ToGfxDepthState(&local, &global, depth);
    EXPECT_EQ(depth.depthFunc, 8);
    GfxRasterState raster;
    state.ToGfxRasterState(&local, &global, raster);
    EXPECT_EQ(raster.cullMode, 0);
    EXPECT_EQ(raster.depthBias, INT32_MAX);
    GfxStencilState stencil;
    // Takes the raster state as input because the cull mode decides which faces use the both-faces
    // operations, so the raster state has to be converted first.
    state.ToGfxStencilState(&local, &global, raster, stencil);
    EXPECT_EQ(stencil.readMask, 0xFF) << "masks keep the low byte";
    // The constant 3 has been in target 1 all along. With the flag set, a second conversion into
    // the same object replaces the 1 left there before.
    state.separateBlend = true;
    state.ToGfxBlendState(&local, &global, blend);
    EXPECT_EQ(blend.renderTarget[1].srcBlend, 3);
    EXPECT_TRUE(blend.separateMRTBlend);
}

// Cull 0 gives the both-faces operations to front and back, 1 to the back face alone and 2 to the
// front face alone. The face left out keeps the values of its own block, operation 0 and
// comparison 8. That is why the test uses 2 and 3, which cannot be mistaken for those.
TEST(ShaderStateConversion, BothFacesStencilOpFollowsTheCullModeTable)
{
    struct Case { int cull; bool frontFromBoth; bool backFromBoth; };
    const Case cases[] = { { 0, true, true }, { 1, false, true }, { 2, true, false } };
    for (const Case& c : cases)
    {
        ShaderState state;
        state.stencilBoth.pass = FloatVal::Const(2.0f);
        state.stencilBoth.comp = FloatVal::Const(3.0f);
        GfxRasterState raster;
        raster.cullMode = c.cull;
        GfxStencilState stencil;
        // Null sheets are enough here, since no value in this state is bound to a property name.
        state.ToGfxStencilState(nullptr, nullptr, raster, stencil);
        EXPECT_TRUE(stencil.stencilEnable) << c.cull;
        EXPECT_EQ(stencil.stencilPassOpFront, c.frontFromBoth ? 2 : 0) << c.cull;
        EXPECT_EQ(stencil.stencilFuncFront, c.frontFromBoth ? 3 : 8) << c.cull;
        EXPECT_EQ(stencil.stencilPassOpBack, c.backFromBoth ? 2 : 0) << c.cull;
    }
    ShaderState plain;
    GfxRasterState raster;
    GfxStencilState stencil;
    plain.ToGfxStencilState(nullptr, nullptr, raster, stencil);
    EXPECT_FALSE(stencil.stencilEnable) << "default ops leave stenciling off";
}

// The result is the queue's base number plus a signed offset: Transparent is 3000, so
// "Transparent+1" gives 3001, and AlphaTest is 2450, so "AlphaTest +5" gives 2455. Case is ignored
// and a space may stand before the sign but not after it. Unknown names, trailing characters and
// an offset too large for an int are refused.
TEST(ShaderStateConversion, QueueParsingTable)
{
    struct Case { const char* text; bool ok; int queue; };
    const Case cases[] = {
        { "Transparent+1", true, 3001 }, { "Geometry-20", true, 1980 }, { "overlay", true, 4000 }, { "Opaque", false, 77 },
        { "Background", true, 1000 }, { "AlphaTest +5", true, 2455 }, { "AlphaTest+ 5", false, 77 }, { "Geometryx", false, 77 }, { "Geometry+99999999999", false, 77 },
    };
    for (const Case& c : cases)
    {
        // Set again for each case, so that a refused text can be seen to leave the output as it
        // was.
        int queue = 77;
        EXPECT_EQ(ParseQueueAndOffset(c.text, queue), c.ok) << c.text;
        EXPECT_EQ(queue, c.queue) << c.text;
    }
}

// A pass applied on the recording device: variants compiled and bound with
// their prepared values, then blend, depth, raster and stencil states in
// that order, the stencil reference read from the material.
TEST_F(PassApplyTest, FixturePassGivesTheExpectedRecording)
{
    SerializedShader tree;
    tree.m_Name = "Test/Fixture";
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "MAIN", nullptr);
    // The reference and the destination blend factor come from properties while the other states
    // are constants. The two take different routes: the blend factor becomes part of a state
    // object built per key, the reference is passed along when the pass is applied.
    pass.m_State.stencilRef.name = FastPropertyName("_FixtureRef");
    pass.m_State.rtBlend[0].destBlend.name = FastPropertyName("_FixtureDst");
    for (const char* name : { "_FixtureRef", "_FixtureDst" })
    {
        // Declaring both names gives them defaults, and this keeps the pass from rebuilding its
        // states at each application. The next test leaves its name undeclared and gets the
        // opposite.
        SerializedProperty& prop = tree.m_PropInfo.m_Props.emplace_back();
        prop.m_Name = name;
        prop.m_Type = SerializedProperty::kFloat;
    }
    IntShaderPtr shader = Build(tree);
    EXPECT_FALSE(shader->GetSubShader(0).GetPass(0)->GetState().RebuildsPerApply()) << "both properties have defaults";
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    ASSERT_EQ(p->GetState().GetDeviceStates().size(), 1u) << "key 0 is built with the pass";

    ShaderPropertySheet material(kMemTempAlloc);
    material.SetFloat(FastPropertyName("_FixtureRef"), 3.0f, 0);
    material.SetFloat(FastPropertyName("_FixtureDst"), 10.0f, 0);
    // Reads the material now and stores the resulting state objects under key 7, as a second entry
    // behind key 0. Applying with key 7 later uses these objects, so the blend factor 10 is
    // already fixed in them.
    shader->CreateStateBlocksForKey(7, &material, nullptr);
    ASSERT_EQ(p->GetState().GetDeviceStates().size(), 2u);
    const ShaderState::DeviceStates& keyed = p->GetState().GetDeviceStates()[1];
    EXPECT_EQ(keyed.blend->sourceState.renderTarget[0].dstBlend, 10);

    // Drops the calls made while the shader and its states were built, so the count below covers
    // the application alone.
    Recorder().ClearCalls();
    ShaderPassContext context;
    SubPrograms chosen;
    // The return value is the channel map of the chosen vertex variant, 0x13 as set by AddVariant.
    // A pass that cannot be drawn returns -1 instead.
    EXPECT_EQ(p->ApplyPass(7, &material, context, nullptr, 0, 0, nullptr, &chosen, nullptr), 0x13);
    ASSERT_NE(chosen.programs[kShaderVertex], nullptr);
    ASSERT_NE(chosen.programs[kShaderFragment], nullptr);
    // One slot per stage, vertex and fragment first. The stages the pass has no program for are
    // passed as null.
    const std::vector<std::string> expected = { "SetShadersThreadable(program,program,null,null,null,null)" };
    const std::vector<std::string> calls = Recorder().GetCallStrings();
    std::string joined;
    for (const std::string& c : calls)
        joined += c + "\n";
    // One call for the programs and one for each of the four states. A creation call among them
    // would mean the objects of key 7 were not reused.
    ASSERT_EQ(calls.size(), 5u) << joined;
    EXPECT_EQ(calls[0], expected[0]);
    // The state names follow the objects of key 7.
    const std::vector<RecordedGfxCall> blendCalls = Recorder().GetCalls("SetBlendState");
    ASSERT_EQ(blendCalls.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the string names the state object,
    // which the test does not fix in advance.
    EXPECT_EQ(calls[1].rfind("SetBlendState(", 0), 0u);
    EXPECT_EQ(calls[2].rfind("SetDepthState(", 0), 0u);
    EXPECT_EQ(calls[3].rfind("SetRasterState(", 0), 0u);
    EXPECT_EQ(calls[4].rfind("SetStencilState(", 0), 0u);
    // The last argument is the stencil reference, 3.0 in the material, read at application time
    // and converted to an integer.
    EXPECT_NE(calls[4].find(",3)"), std::string::npos) << calls[4];
    EXPECT_EQ(Recorder().GetOwnershipViolations(), 0);

    // A second application uses the cache and the same objects.
    Recorder().ClearCalls();
    EXPECT_EQ(p->ApplyPass(7, &material, context, nullptr, 0, 0, nullptr, nullptr, nullptr), 0x13);
    EXPECT_EQ(Recorder().GetCallStrings(), calls);
    // A key never created falls back to the first entry (key 0).
    Recorder().ClearCalls();
    p->ApplyPass(99, &material, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    // Entry 0 was built from the property defaults and not from the material, so its blend object
    // differs from the one of key 7.
    EXPECT_NE(Recorder().GetCallStrings()[1], calls[1]);
    // One vertex and one fragment program for all three applications: a variant is compiled when
    // it is first chosen and then kept.
    EXPECT_EQ(shadertest::Counters().created.load(), 2);
}

TEST_F(PassApplyTest, StateFromAPropertyMissingInTheDefaultsIsRebuiltPerApply)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "MAIN", nullptr);
    // The name is not declared among the shader's properties, so no default exists from which a
    // lasting state object could be built.
    pass.m_State.culling.name = FastPropertyName("_GlobalCull");
    IntShaderPtr shader = Build(tree);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    EXPECT_TRUE(p->GetState().RebuildsPerApply());
    ASSERT_EQ(shader->GetPropsAffectingStateBlocks().size(), 1u);
    ShaderPropertySheet global(kMemTempAlloc);
    global.SetFloat(FastPropertyName("_GlobalCull"), 1.0f, 0);
    ShaderPassContext context;
    // The value reaches the pass through the context's sheet, as no material is passed below.
    context.properties = &global;
    Recorder().ClearCalls();
    p->ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr);
    // The recorder was cleared just before, so this creation belongs to the application itself and
    // not to the build.
    EXPECT_EQ(Recorder().CountCalls("CreateRasterState"), 1u);
    EXPECT_EQ(Recorder().CountCalls("SetRasterState"), 1u);
}

// Choosing a variant is a loop: when the chosen one turns out to be unsupported, another is tried,
// up to ten times. After that the shader is counted among those with unsupported states and
// ApplyPass returns -1 before it touches the device.
TEST_F(PassApplyTest, TenUnsupportedChoicesMarkTheShaderAndSkipTheDraw)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "MAIN", nullptr, false);
    // Twelve variants, more than the ten attempts, so the loop ends at its limit and not because
    // it has run out of variants.
    for (uint32_t k = 0; k < 12; ++k)
        AddVariant(pass, kShaderVertex, Keywords({ k }), shadertest::kUnsupportedCode);
    AddVariant(pass, kShaderFragment, Keywords({}));
    IntShaderPtr shader = Build(tree);
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    // The count is shared by all shaders, so the test compares it with its earlier value and not
    // with a fixed number.
    const size_t before = Shader::GetShadersWithUnsupportedStatesCount();
    Recorder().ClearCalls();
    ShaderPassContext context;
    EXPECT_EQ(p->ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Shader::GetShadersWithUnsupportedStatesCount(), before + 1);
    EXPECT_EQ(Recorder().CountCalls("SetShadersThreadable"), 0u);
    EXPECT_EQ(Recorder().CountCalls("SetBlendState"), 0u);
    // Each failure marks the requested set in every stage, so the fragment
    // variant of that set is never compiled either.
    EXPECT_EQ(shadertest::Counters().created.load(), 10) << "ten failed choices";
}

// The requested set {1} matches the first vertex variant exactly, but that one is unsupported. It
// is taken out of the program and the choice is made again, now landing on the variant without
// keywords.
TEST_F(PassApplyTest, AnUnsupportedVariantIsRemovedAndTheNextOneDrawn)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "MAIN", nullptr, false);
    AddVariant(pass, kShaderVertex, Keywords({ 1 }), shadertest::kUnsupportedCode);
    AddVariant(pass, kShaderVertex, Keywords({}));
    AddVariant(pass, kShaderFragment, Keywords({}));
    IntShaderPtr shader = Build(tree);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    ShaderPassContext context;
    context.keywords = Keywords({ 1 });
    SubPrograms chosen;
    EXPECT_EQ(p->ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, &chosen, nullptr), 0x13);
    // Read after the application, because the removal moves the remaining variant to index 0.
    const Program* vertex = p->GetState().GetProgram(kShaderVertex);
    ASSERT_EQ(vertex->GetSubProgramCount(), 1) << "the failed variant is removed";
    EXPECT_EQ(chosen.programs[kShaderVertex], vertex->GetSubProgram(0));
}

// The same shader as in the test before, but with jobs rendering the failed variant has to stay in
// the list. The draw still falls back to the variant without keywords, and the problem is reported
// once.
TEST_F(PassApplyTest, JobifiedRenderingWarnsAndRemovesNothing)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "MAIN", nullptr, false);
    AddVariant(pass, kShaderVertex, Keywords({ 1 }), shadertest::kUnsupportedCode);
    AddVariant(pass, kShaderVertex, Keywords({}));
    AddVariant(pass, kShaderFragment, Keywords({}));
    IntShaderPtr shader = Build(tree);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    // Changed after the build, so that just the application runs in this mode. TearDown puts the
    // old mode back.
    g_GfxThreadingMode = kGfxThreadingModeLegacyJobs;
    ShaderPassContext context;
    context.keywords = Keywords({ 1 });
    ScopedLogCapture log;
    EXPECT_EQ(p->ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, nullptr, nullptr), 0x13);
    int warnings = 0;
    for (const std::string& line : log.GetLines())
        if (line.find("because jobified rendering is enabled the ShaderProgram can not be removed") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(p->GetState().GetProgram(kShaderVertex)->GetSubProgramCount(), 2);
}

// A grab pass has no programs or states to set, so it returns -1 like a pass that cannot be drawn.
// Callers that read the chosen programs must find null there and not what an earlier pass left
// behind.
TEST_F(PassApplyTest, GrabPassAppliesNothingAndClearsTheOutput)
{
    SerializedShader tree;
    SerializedSubShader& sub = tree.m_SubShaders.emplace_back();
    SerializedPass& grab = sub.m_Passes.emplace_back();
    grab.m_Type = SerializedPass::kPassGrab;
    // Needed to keep the sub-shader alive: one left with nothing but grab passes is removed as
    // unsupported.
    AddPass(sub, "MAIN", nullptr);
    IntShaderPtr shader = Build(tree);
    Pass* p = shader->GetSubShader(0).GetPass(0);
    ASSERT_EQ(p->GetType(), Pass::kGrab);
    SubPrograms chosen;
    // A made-up address that is not dereferenced. It is there to be non-null, so the check below
    // can tell a cleared slot from an untouched one.
    chosen.programs[1] = reinterpret_cast<SubProgram*>(0x10);
    ShaderPassContext context;
    Recorder().ClearCalls();
    EXPECT_EQ(p->ApplyPass(0, nullptr, context, nullptr, 0, 0, nullptr, &chosen, nullptr), -1);
    EXPECT_EQ(chosen.programs[1], nullptr);
    EXPECT_EQ(Recorder().CountCalls("SetShadersThreadable"), 0u);
}

TEST_F(PassApplyTest, UnsupportedPassesAndSubShadersAreRemoved)
{
    SerializedShader tree;
    tree.m_Name = "Test/Support";
    // Only a grab pass survives: unsupported.
    SerializedSubShader& first = tree.m_SubShaders.emplace_back();
    first.m_Passes.emplace_back().m_Type = SerializedPass::kPassGrab;
    AddPass(first, "NOPROGRAMS", "ForwardBase", false);
    // A forward-add pass without programs takes the forward-base pass of
    // the same path with it; the meta pass stays.
    SerializedSubShader& second = tree.m_SubShaders.emplace_back();
    AddPass(second, "BASE", "ForwardBase");
    AddPass(second, "ADD", "ForwardAdd", false);
    AddPass(second, "META", "Meta");
    // A pass without light mode that cannot run: the whole sub-shader goes.
    SerializedSubShader& third = tree.m_SubShaders.emplace_back();
    AddPass(third, "PLAIN", nullptr, false);
    // Opened before the build, as that is when the passes are removed and the warnings written.
    ScopedLogCapture log;
    IntShaderPtr shader = Build(tree);
    // Of three sub-shaders the second survives and becomes index 0. Of its three passes META is
    // left.
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    ASSERT_EQ(shader->GetSubShader(0).GetPassCount(), 1);
    EXPECT_EQ(shader->GetSubShader(0).GetPass(0)->GetName(), "META");
    EXPECT_TRUE(log.Contains("WARNING: Shader Unsupported: 'Test/Support' - All passes removed"));
    EXPECT_TRUE(log.Contains("WARNING: Shader Did you use #pragma only_renderers and omit this platform?"));
}

// The first eligible sub-shader in declaration order becomes the active one. A sub-shader drops
// out when its LOD is above the global maximum or when its pipeline tag shares no name with the
// current pipeline.
TEST_F(PassApplyTest, SubShaderChoiceByLODPipelineAndRenderPath)
{
    SerializedShader tree;
    SerializedSubShader& vertexLit = tree.m_SubShaders.emplace_back();
    AddPass(vertexLit, "V", "Vertex");
    SerializedSubShader& forward = tree.m_SubShaders.emplace_back();
    AddPass(forward, "F", "ForwardBase");
    forward.m_Tags.Set("QUEUE", "Transparent+1");
    IntShaderPtr shader = Build(tree);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    EXPECT_EQ(shader->GetSubShaderIndexForRenderPath(0), 0);
    EXPECT_EQ(shader->GetSubShaderIndexForRenderPath(2), -1) << "an earlier path has an earlier sub-shader";
    EXPECT_EQ(shader->GetRenderQueue(1), 3001);
    // Sub-shader 0 is active and has no queue tag, so the shader reports the default 2000 and not
    // the 3001 of sub-shader 1.
    EXPECT_EQ(shader->GetShaderQueue(), 2000);

    // LOD and render pipeline eligibility.
    SerializedShader lod;
    SerializedSubShader& heavy = lod.m_SubShaders.emplace_back();
    heavy.m_LOD = 300;
    AddPass(heavy, "H", "ForwardBase");
    SerializedSubShader& piped = lod.m_SubShaders.emplace_back();
    piped.m_LOD = 100;
    piped.m_Tags.Set("RenderPipeline", "A,B");
    AddPass(piped, "P", "ForwardBase");
    SerializedSubShader& light = lod.m_SubShaders.emplace_back();
    light.m_LOD = 100;
    AddPass(light, "L", "ForwardBase");
    g_GlobalMaximumShaderLOD = 200;
    // Each check builds a new shader after the globals are set, so the choice is made under the
    // new values.
    EXPECT_EQ(Build(lod)->GetActiveSubShaderIndex(), 2) << "LOD 300 skipped, the pipeline tag never matches an empty name";
    // Both sides may be lists separated by commas. "X,B" and the tag "A,B" have B in common, which
    // makes sub-shader 1 eligible, and it comes before sub-shader 2.
    GlobalRenderPipeline() = "X,B";
    EXPECT_EQ(Build(lod)->GetActiveSubShaderIndex(), 1);
    g_GlobalMaximumShaderLOD = INT_MAX;
    // With no LOD limit sub-shader 0 is eligible again. A pipeline list made of empty names does
    // not shut out a sub-shader without a tag.
    GlobalRenderPipeline() = ",,";
    EXPECT_EQ(Build(lod)->GetActiveSubShaderIndex(), 0);
}

TEST_F(PassApplyTest, UndefinedQueueLogsAndKeepsTheDefault)
{
    SerializedShader tree;
    SerializedSubShader& sub = tree.m_SubShaders.emplace_back();
    AddPass(sub, "P", nullptr);
    // The parser refuses this name and leaves its output alone, as the queue table shows, so the
    // default stays in place.
    sub.m_Tags.Set("QUEUE", "Opaque");
    ScopedLogCapture log;
    IntShaderPtr shader = Build(tree);
    EXPECT_EQ(shader->GetShaderQueue(), 2000);
    EXPECT_TRUE(log.Contains("Shader Unknown uses undefined Queue: 'Opaque'"));
}

// The hash covers the keywords and the values the pass's programs read from the sheet. Equal input
// must give an equal hash, while another color or another keyword set must change it.
TEST_F(PassApplyTest, PassValuesHashFollowsKeywordsAndOverridingValues)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "P", nullptr, false);
    AddVariant(pass, kShaderVertex, Keywords({}));
    AddVariant(pass, kShaderFragment, Keywords({}));
    // Makes the fragment variant read _HashColor. The sheets below differ in this one value.
    pass.m_Programs[kShaderFragment].m_SubPrograms[0].AddVectorParam("_HashColor", 0, 0, 0, 4);
    IntShaderPtr shader = Build(tree);
    const Pass* p = shader->GetSubShader(0).GetPass(0);
    ShaderPropertySheet a(kMemTempAlloc);
    a.SetVector(FastPropertyName("_HashColor"), Vector4f(1, 0, 0, 1), 0);
    ShaderPropertySheet b(kMemTempAlloc);
    b.SetVector(FastPropertyName("_HashColor"), Vector4f(0, 1, 0, 1), 0);
    const uint32_t ha = p->ComputePassValuesHash(Keywords({}), a, nullptr);
    EXPECT_EQ(ha, p->ComputePassValuesHash(Keywords({}), a, nullptr));
    EXPECT_NE(ha, p->ComputePassValuesHash(Keywords({}), b, nullptr));
    // Keyword 3 changes the hash although no variant of this pass uses it.
    EXPECT_NE(ha, p->ComputePassValuesHash(Keywords({ 3 }), a, nullptr));

    dynamic_array<int32_t> props(kMemTempAlloc);
    // Without any property to read the hash is 0, whatever the sheet holds.
    EXPECT_EQ(ComputeStateBlockValuesHash(props, &a, nullptr), 0u);
    props.push_back(FastPropertyName("_HashFloat").index);
    ShaderPropertySheet f(kMemTempAlloc);
    f.SetFloat(FastPropertyName("_HashFloat"), 2.0f, 0);
    // A property that is set in a sheet hashes differently from the same property found in none.
    EXPECT_NE(ComputeStateBlockValuesHash(props, &f, nullptr), ComputeStateBlockValuesHash(props, nullptr, nullptr));
}

namespace
{
    // Hands a prepared runtime tree to the next shader that builds.
    IntShader* s_Prebuilt = nullptr;
    // Clears the static before returning, so the tree is handed out once and has one owner. A
    // further build would get null.
    IntShader* BuildPrebuilt(Shader&)
    {
        IntShader* tree = s_Prebuilt;
        s_Prebuilt = nullptr;
        return tree;
    }
    // The counterpart the Shader needs to free the tree it was given, under the label used
    // elsewhere in these tests.
    void DestroyTree(IntShader* tree) { ZELTO_DELETE(tree, kMemShader); }
}

// A pass whose variants number local keywords as another shader does: the
// context's keywords (the owner's numbering) are translated by name before
// the variant is chosen.
TEST_F(PassApplyTest, LocalKeywordsOfABorrowedPassAreTranslated)
{
    // The two maps create the same names in opposite order, so one number stands for A in the
    // source and for B in the owner. Without translation a set in the owner's numbering would ask
    // for the wrong variant.
    ShaderLocalKeywordMap source;
    const int srcA = source.Create("REMAP_A", 1);
    const int srcB = source.Create("REMAP_B", 1);
    ShaderLocalKeywordMap owner;
    const int ownB = owner.Create("REMAP_B", 1);
    const int ownA = owner.Create("REMAP_A", 1);
    ASSERT_EQ(srcA, ownB);

    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "BORROWED", nullptr, false);
    AddVariant(pass, kShaderVertex, Keywords({ uint32_t(srcB) }));
    AddVariant(pass, kShaderVertex, Keywords({ uint32_t(srcA) }));
    AddVariant(pass, kShaderFragment, Keywords({}));
    // Kept as a raw pointer and not in an IntShaderPtr, since the Shader below takes the tree over
    // through the hooks and frees it.
    IntShader* runtime = IntShader::CreateFromSerializedShader(tree, m_Dependencies, false);
    const int remap = runtime->CreateLocalKeywordRemap(Keywords({ uint32_t(srcA), uint32_t(srcB) }), source, owner);
    ASSERT_GE(remap, 0) << "the two maps number the keywords differently";
    EXPECT_EQ(runtime->CreateLocalKeywordRemap(Keywords({}), source, owner), -1) << "nothing to translate";
    // Ties the pass to the remap table just made. The index must come from the same runtime
    // shader, and -1 stands for no translation.
    runtime->GetSubShader(0).GetPassData(0).keywordRemap = remap;

    const Shader::RuntimeFormHooks previous = Shader::GetRuntimeFormHooks();
    Shader::RuntimeFormHooks hooks;
    hooks.build = &BuildPrebuilt;
    hooks.destroy = &DestroyTree;
    Shader::SetRuntimeFormHooks(hooks);
    // Has to be set before CreateAndPostLoad, which calls the build hook that picks it up.
    s_Prebuilt = runtime;
    Shader* shader = Object::Produce<Shader>();
    shader->CreateAndPostLoad();
    ASSERT_EQ(shader->GetIntShader(), runtime);

    ShaderPassContext context;
    // Keyword 3 is a global one, with the same number for every shader. ownA is local and means A
    // in the owner's numbering.
    context.keywords = Keywords({ 3, uint32_t(ownA) });
    SubPrograms chosen;
    runtime->GetSubShader(0).GetPass(0)->ApplyPass(0, nullptr, context, shader, 0, 0, nullptr, &chosen, nullptr);
    ASSERT_NE(chosen.programs[kShaderVertex], nullptr);
    EXPECT_EQ(chosen.programs[kShaderVertex]->GetKeywords(), Keywords({ uint32_t(srcA) }));
    // The translation is written back into the context. A caller that goes on to a pass with other
    // numbering has to set the keywords again.
    EXPECT_EQ(context.keywords, Keywords({ 3, uint32_t(srcA) })) << "global keywords stay, local ones are translated";

    shader->MainThreadCleanup();
    DestroySingleObject(shader);
    // Put back after the shader is destroyed, so that the matching destroy hook is still installed
    // while its tree is freed.
    Shader::SetRuntimeFormHooks(previous);
}

namespace
{
    // Stands in for the engine's default textures. The IDs start at 100, so a default cannot be
    // confused with the bound texture 11, and the offset shows which dimension was asked for.
    TextureID DefaultForDimension(TextureDimension dimension) { return TextureID(100u + uint32_t(dimension)); }
}

// Whenever the slot's own texture cannot be used, because there is none or because it and the
// sampler disagree on multisampling, the default for the slot's dimension is bound instead. Only
// the disagreement is logged.
TEST(TexEnvPrepareData, MultisampleMismatchAndEmptySlotsBindTheDefaultTexture)
{
    SerializedTextureProperty serialized;
    serialized.m_DefaultName = "white";
    serialized.m_TexDim = kTexDim2D;
    const ZezadoDad::TexEnv empty = ZezadoDad::TexEnv::FromSerialized(serialized);
    EXPECT_EQ(empty.m_RequiredTexDim, kTexDim2D);
    EXPECT_EQ(empty.m_DefaultTextureName, FastPropertyName("white"));
    EXPECT_FALSE(empty.m_TextureID.IsValid());

    SetDefaultTextureResolver(&DefaultForDimension);
    struct Case { bool textureMS; bool samplerMS; bool bound; const char* message; uint32_t texture; int32_t multisampled; };
    // The last column follows the texture in the slot and not the sampler: a multisampled texture
    // on a plain sampler still reports 1, although the default texture is bound in its place.
    const Case cases[] = {
        { false, false, true, nullptr, 11, 0 },
        { false, false, false, nullptr, 100 + kTexDim2D, 0 },
        { true, true, true, nullptr, 11, 1 },
        { false, true, true, "A non-multisampled texture being bound to a multisampled sampler.", 100 + kTexDim2D, 0 },
        { true, false, true, "A multisampled texture being bound to a non-multisampled sampler.", 100 + kTexDim2D, 1 },
    };
    for (const Case& c : cases)
    {
        ZezadoDad::TexEnv env = empty;
        env.SetTextureInfo(c.bound ? TextureID(11) : TextureID(), kTexDim2D, 0, c.textureMS ? 1 : 0, FastPropertyName("_PrepTex"));
        GfxTextureParam out{};
        // Opened anew for each case, so a message from an earlier case cannot satisfy or break
        // this one.
        ScopedLogCapture log;
        // 3 and 5 are the texture and sampler slots, which are passed through unchanged whichever
        // texture is chosen.
        env.PrepareData(3, 5, c.samplerMS, &out);
        EXPECT_EQ(out.index, 3);
        EXPECT_EQ(out.samplerIndex, 5);
        EXPECT_EQ(out.textureID.m_ID, c.texture) << c.textureMS << c.samplerMS << c.bound;
        EXPECT_EQ(out.multisampled, c.multisampled) << c.textureMS << c.samplerMS;
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        else
            EXPECT_TRUE(log.GetLines().empty());
    }
    // The resolver is global, so it is reset before other tests run.
    SetDefaultTextureResolver(nullptr);
}
} // namespace PassApplyTestsFile
