#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace IntShaderTreeTestsFile
{

using namespace ZezadoDad;

namespace
{
    struct IntShaderDeleter
    {
        void operator()(IntShader* s) const { ZELTO_DELETE(s, kMemShader); }
    };
    typedef std::unique_ptr<IntShader, IntShaderDeleter> IntShaderPtr;

    SerializedPass& AddPass(SerializedSubShader& sub, const char* name, const char* lightMode)
    {
        SerializedPass& pass = sub.m_Passes.emplace_back();
        pass.m_State.m_Name = name;
        if (lightMode != nullptr)
            pass.m_State.m_Tags.Set("LIGHTMODE", lightMode);
        // A vertex and a fragment variant, so the pass can run.
        pass.m_ProgramMask = (1u << kShaderVertex) | (1u << kShaderFragment);
        pass.m_Programs[kShaderVertex].m_SubPrograms.emplace_back();
        pass.m_Programs[kShaderFragment].m_SubPrograms.emplace_back();
        return pass;
    }

    class IntShaderTreeTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousCaps = GetRuntimeShaderDeviceCaps();
        }
        void TearDown() override { SetRuntimeShaderDeviceCaps(m_PreviousCaps); }

        IntShaderPtr Build(const SerializedShader& tree)
        {
            return IntShaderPtr(IntShader::CreateFromSerializedShader(tree, m_Dependencies, false));
        }

        dynamic_array<PPtr<Shader> > m_Dependencies{ kMemShader };
        RuntimeShaderDeviceCaps m_PreviousCaps;
    };
}

TEST_F(IntShaderTreeTest, NamesAndSelfFallback)
{
    SerializedShader tree;
    tree.m_Name = "Tree/Self";
    tree.m_FallbackName = "Tree/Self";
    tree.m_CustomEditorName = "Editor";
    tree.m_Dependencies.emplace_back().from = "A";
    IntShaderPtr shader = Build(tree);
    EXPECT_EQ(shader->GetFallbackName(), "");
    EXPECT_EQ(shader->GetName(), "Tree/Self");
    EXPECT_EQ(shader->GetCustomEditorName(), "Editor");
    ASSERT_EQ(shader->GetDependencies().size(), 1u);
    EXPECT_EQ(shader->GetDependencies()[0].first, "A");
    tree.m_FallbackName = "Tree/Other";
    EXPECT_EQ(Build(tree)->GetFallbackName(), "Tree/Other");
}

TEST_F(IntShaderTreeTest, UsePassThatFindsNothingDropsItsSubShader)
{
    const char* useNames[] = { "Tree/Missing/PASS", "NOSLASH", "/LEADING" };
    for (const char* useName : useNames)
    {
        SerializedShader tree;
        tree.m_Name = "Tree/Use";
        SerializedSubShader& first = tree.m_SubShaders.emplace_back();
        AddPass(first, "KEPT", nullptr);
        SerializedPass& use = first.m_Passes.emplace_back();
        use.m_Type = SerializedPass::kPassUse;
        use.m_UseName = useName;
        SerializedSubShader& second = tree.m_SubShaders.emplace_back();
        second.m_LOD = 7;
        AddPass(second, "OTHER", nullptr);
        ScopedLogCapture log;
        IntShaderPtr shader = Build(tree);
        ASSERT_EQ(shader->GetSubShaderCount(), 1) << useName;
        EXPECT_EQ(shader->GetSubShader(0).GetLOD(), 7);
    }
}

TEST_F(IntShaderTreeTest, LightModeTableFirstPassWins)
{
    SerializedShader tree;
    SerializedSubShader& sub = tree.m_SubShaders.emplace_back();
    AddPass(sub, "A", "ShadowCaster");
    AddPass(sub, "B", "ShadowCaster");
    AddPass(sub, "C", nullptr).m_State.lighting = true;
    AddPass(sub, "D", nullptr);
    SerializedPass& grab = sub.m_Passes.emplace_back();
    grab.m_Type = SerializedPass::kPassGrab;
    grab.m_Name = "G";
    grab.m_TextureName = "_GrabTex";
    IntShaderPtr shader = Build(tree);
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    const SubShader& s = shader->GetSubShader(0);
    ASSERT_EQ(s.GetPassCount(), 5);
    const dynamic_array<int16_t>& table = s.GetLightModeToPassIndexTable();
    auto at = [&](ShaderTagID id) { return id.id >= 1 && size_t(id.id) <= table.size() ? table[id.id - 1] : int16_t(-2); };
    EXPECT_EQ(at(shadertag::kShadowCaster), 0);
    EXPECT_EQ(at(shadertag::kVertex), 2) << "a lit pass without light mode counts as Vertex";
    EXPECT_EQ(s.GetPass(2)->GetTag(shadertag::kLightMode), shadertag::kVertex);
    EXPECT_EQ(at(shadertag::kPassLightModeTagNameIDs[kPassSRPDefaultUnlit]), 3) << "the grab pass comes later";
    EXPECT_EQ(s.GetPass(4)->GetType(), Pass::kGrab);
    EXPECT_EQ(s.GetPass(4)->GetGrabTextureName(), FastPropertyName("_GrabTex"));
}

TEST_F(IntShaderTreeTest, ShadowCasterBiasTable)
{
    struct Case { const char* lightMode; float factor; float units; bool bound; float expectFactor; float expectUnits; };
    const Case cases[] = {
        { "ShadowCaster", 1.0f, 1.0f, false, 0.0f, 0.0f },
        { "ShadowCaster", 2.0f, 1.0f, false, 2.0f, 1.0f },
        { "ShadowCaster", 1.0f, 1.0f, true, 0.0f, 1.0f },
        { "ForwardBase", 1.0f, 1.0f, false, 1.0f, 1.0f },
    };
    for (const Case& c : cases)
    {
        SerializedShader tree;
        SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "P", c.lightMode);
        pass.m_State.offsetFactor.val = c.factor;
        pass.m_State.offsetUnits.val = c.units;
        if (c.bound)
            pass.m_State.offsetFactor.name = FastPropertyName("_TreeBias");
        IntShaderPtr shader = Build(tree);
        const ShaderState& state = shader->GetSubShader(0).GetPass(0)->GetState();
        EXPECT_EQ(state.slopeBias.val, c.expectFactor) << c.lightMode << " " << c.factor;
        EXPECT_EQ(state.biasUnits.val, c.expectUnits) << c.lightMode << " " << c.factor;
        if (c.bound)
        {
            EXPECT_EQ(state.slopeBias.name, FastPropertyName("_TreeBias"));
            EXPECT_TRUE(shader->GetSubShader(0).GetPass(0)->GetPropertyNames().contains(FastPropertyName("_TreeBias").index));
        }
    }
}

TEST_F(IntShaderTreeTest, BlendAndStencilConversion)
{
    SerializedShader tree;
    SerializedPass& pass = AddPass(tree.m_SubShaders.emplace_back(), "P", nullptr);
    pass.m_State.rtBlend[0].srcBlend.val = 5.0f;
    pass.m_State.rtBlend[1].srcBlend.val = 7.0f;
    pass.m_State.stencilOp.pass.val = 1.0f;
    pass.m_State.stencilOp.fail.val = 2.0f;
    pass.m_State.stencilOp.zFail.val = 3.0f;
    pass.m_State.stencilOp.comp.val = 4.0f;
    pass.m_State.stencilRef.name = FastPropertyName("_TreeRef");
    pass.m_State.stencilRef.val = 9.0f;
    {
        IntShaderPtr shader = Build(tree);
        const ShaderState& state = shader->GetSubShader(0).GetPass(0)->GetState();
        EXPECT_EQ(state.blend[0].src.val, 5.0f);
        EXPECT_EQ(state.blend[1].src.val, 0.0f) << "without separate blend only target 0 is taken";
        EXPECT_EQ(state.stencilBoth.comp.val, 4.0f);
        EXPECT_EQ(state.stencilBoth.pass.val, 1.0f);
        EXPECT_EQ(state.stencilBoth.fail.val, 2.0f);
        EXPECT_EQ(state.stencilBoth.zFail.val, 3.0f);
        EXPECT_EQ(state.stencilRef.val, 0.0f) << "a bound value stores 0";
        EXPECT_TRUE(shader->GetSubShader(0).GetPass(0)->GetPropertyNames().contains(FastPropertyName("_TreeRef").index));
    }
    pass.m_State.rtSeparateBlend = true;
    {
        ScopedLogCapture log;
        EXPECT_EQ(Build(tree)->GetSubShaderCount(), 0) << "separate blending needs the device's support";
    }
    GetGraphicsCaps().hasSeparateBlendPerTarget = true;
    IntShaderPtr shader = Build(tree);
    ResetGraphicsCapsForTests();
    ASSERT_EQ(shader->GetSubShaderCount(), 1);
    EXPECT_EQ(shader->GetSubShader(0).GetPass(0)->GetState().blend[1].src.val, 7.0f);
}

TEST_F(IntShaderTreeTest, DeferredPassDroppedWithoutDeferredShading)
{
    SerializedShader tree;
    SerializedSubShader& sub = tree.m_SubShaders.emplace_back();
    AddPass(sub, "DEF", "Deferred");
    AddPass(sub, "FWD", "ForwardBase");
    EXPECT_EQ(Build(tree)->GetSubShader(0).GetPassCount(), 2);
    SetRuntimeShaderDeviceCaps(RuntimeShaderDeviceCaps{ false });
    IntShaderPtr shader = Build(tree);
    ASSERT_EQ(shader->GetSubShader(0).GetPassCount(), 1);
    EXPECT_EQ(shader->GetSubShader(0).GetPass(0)->GetName(), "FWD");
}

TEST_F(IntShaderTreeTest, NoSubShaderGivesNullAndTheConsoleError)
{
    SerializedShader tree;
    tree.m_Name = "Tree/Empty";
    {
        ScopedLogCapture log;
        EXPECT_EQ(ShaderFromSerializedShader(tree, m_Dependencies, false, nullptr), nullptr);
        EXPECT_TRUE(log.Contains("ERROR: Shader Tree/Empty shader is not supported on this GPU (none of subshaders/fallbacks are suitable)"));
    }
    tree.m_DisableNoSubshadersMessage = true;
    ScopedLogCapture log;
    EXPECT_EQ(ShaderFromSerializedShader(tree, m_Dependencies, false, nullptr), nullptr);
    EXPECT_TRUE(log.GetLines().empty());
    AddPass(tree.m_SubShaders.emplace_back(), "P", nullptr);
    IntShader* built = ShaderFromSerializedShader(tree, m_Dependencies, false, nullptr);
    ASSERT_NE(built, nullptr);
    ZELTO_DELETE(built, kMemShader);
}
} // namespace IntShaderTreeTestsFile
