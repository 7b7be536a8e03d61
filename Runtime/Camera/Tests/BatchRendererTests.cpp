// The batch renderer's batch breaks (what ends a batch, what draws alone),
// its per-draw caches, and the small per-object decisions it is fed with:
// LOD-fade differences, probe coefficient types, probe occlusion masks,
// lightmap keywords and the replacement sub-shader choice.
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BatchRendererTestsFile
{

// What the node callbacks saw: one entry per call, "n<node>" for a single
// draw, "m<first>x<count>" for a multi-draw.
std::vector<std::string> g_Draws;

// Built by appending (GCC 12 misreads a literal joined to a temporary).
void Record(const char* kind, uint32_t node, uint32_t count = 0)
{
    // The suffix is left out for count 0, so Record("n", 1) gives "n1" and Record("m", 0, 3) gives
    // "m0x3".
    std::string entry(kind);
    entry += std::to_string(node);
    if (count != 0)
    {
        entry += 'x';
        entry += std::to_string(count);
    }
    g_Draws.push_back(entry);
}

void DrawOne(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int) { Record("n", nodeIndex); }

// Records as DrawOne does but under another letter and at another function address, so a node
// given this callback differs from its neighbours and the log shows which callback ran.
void DrawOther(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int) { Record("o", nodeIndex); }

// Names the batch by its first instance and its size; the later nodes of the batch are not in the
// log, so a wrong node inside a batch would not show here.
void DrawMany(const RenderNodeQueue&, const RenderMultipleData& data, VertexInputMasks) { Record("m", data.instances[0].nodeIndex, data.count); }

class BatchRendererTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        g_Draws.clear();
        m_Shader = Load("Hidden/Internal-Colored");
        // A failed assert returns from SetUp with the material and its data still null, which is
        // why TearDown checks both before letting them go.
        ASSERT_NE(nullptr, m_Shader);
        m_Shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Material = Material::CreateMaterial(m_Shader, Object::kHideNone);
        // The fixture holds this data for the whole test and gives it back with Release in
        // TearDown.
        m_Data = m_Material->AcquireSharedMaterialData();
        ResetNodes();
    }

    // Eight compatible nodes, nothing drawn yet.
    void ResetNodes()
    {
        // The log is cleared along with the nodes, so each row of a table-driven test is compared
        // with its own draws and not with those of the row before.
        g_Draws.clear();
        m_Queue.Resize(8);
        for (uint32_t i = 0; i < 8; ++i)
        {
            RenderNode& node = m_Queue.GetNode(i);
            node.drawCallback = &DrawOne;
            node.drawMultipleCallback = &DrawMany;
            // The same value on all eight nodes; the break cases change it on a single node to
            // make that node differ.
            node.batchingFlags = 3;
        }
    }

    void TearDown() override
    {
        // The queue is emptied and the shared data released before the material they were set up
        // from is destroyed.
        m_Queue.Reset();
        if (m_Data != nullptr)
            m_Data->Release();
        if (m_Material != nullptr)
            DestroySingleObject(m_Material);
        g_Draws.clear();
        PackedShaderTest::TearDown();
    }

    // Applies the first pass of the first sub-shader with the fixture's context and data. A result
    // of -1 means the pass was not applied, and then the renderer draws nothing, so tests assert
    // on the result before adding nodes.
    int Apply(BatchRenderer& renderer)
    {
        BatchRenderer::PassInfo info;
        info.pass = m_Shader->GetIntShader()->GetSubShader(0).GetPass(0);
        return renderer.ApplyShaderPass(m_Context, *m_Data, m_Shader, info, 3, false, false, nullptr, nullptr);
    }

    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
    SharedMaterialData* m_Data = nullptr;
    ShaderPassContext m_Context;
    RenderNodeQueue m_Queue{kMemRenderer};
};

// One way for neighbouring nodes to differ: setUp alters the compatible nodes of ResetNodes, and
// draws is the exact log expected after nodes 0, 1 and 2 are added in order.
struct BreakCase
{
    const char* name;
    void (*setUp)(RenderNodeQueue& queue);
    std::vector<std::string> draws;
};

void NothingDiffers(RenderNodeQueue&) {}
// Node 1 differs from both neighbours, so there is a break on each side of it and all three nodes
// are drawn singly.
void SecondHasOtherProperties(RenderNodeQueue& q) { q.GetNode(1).customProps.hashWord = 7u << 1; }
void SecondMayNotBatch(RenderNodeQueue& q) { q.GetNode(1).batchingFlags = 2; }
void SecondDrawsItsOwnWay(RenderNodeQueue& q) { q.GetNode(1).drawCallback = &DrawOther; }
// The difference sits on the last node added, so nodes 0 and 1 still go out together as "m0x2" and
// node 2 follows alone as "n2".
void ThirdHasOtherFlags(RenderNodeQueue& q) { q.GetNode(2).batchingFlags = 1; }

TEST_F(BatchRendererTest, ConsecutiveCompatibleDrawsBatchAndAnyDifferenceBreaks)
{
    const BreakCase cases[] = {
        {"all compatible", &NothingDiffers, {"m0x3"}},
        {"custom-property hash", &SecondHasOtherProperties, {"n0", "n1", "n2"}},
        {"node may not batch", &SecondMayNotBatch, {"n0", "n1", "n2"}},
        {"draw callback", &SecondDrawsItsOwnWay, {"n0", "o1", "n2"}},
        {"batching flags", &ThirdHasOtherFlags, {"m0x2", "n2"}},
    };
    for (const BreakCase& c : cases)
    {
        ResetNodes();
        c.setUp(m_Queue);
        {
            // The inner scope destroys the renderer before the log is compared, so a draw made by
            // its destructor would also count as a mismatch.
            BatchRenderer renderer(m_Queue, true, false, false);
            ASSERT_NE(-1, Apply(renderer)) << c.name;
            for (uint32_t i = 0; i < 3; ++i)
                renderer.Add(BatchInstanceData{i, 0});
            // Compatible nodes only gather while they are added; this flush draws the last batch,
            // without which "m0x3" would be missing from the log.
            renderer.EndLoopFlush();
            EXPECT_FALSE(renderer.HasPendingInstances());
        }
        EXPECT_EQ(c.draws, g_Draws) << c.name;
    }
}

TEST_F(BatchRendererTest, DrawEachAloneNeverBatches)
{
    // The last argument is what changes here: the same untouched nodes give "m0x3" when it is
    // false.
    BatchRenderer renderer(m_Queue, true, false, true);
    ASSERT_NE(-1, Apply(renderer));
    for (uint32_t i = 0; i < 3; ++i)
        renderer.Add(BatchInstanceData{i, 0});
    renderer.EndLoopFlush();
    EXPECT_EQ((std::vector<std::string>{"n0", "n1", "n2"}), g_Draws);
}

TEST_F(BatchRendererTest, AfterAFailedPassNothingIsDrawn)
{
    BatchRenderer renderer(m_Queue, true, false, false);
    // The pass is left unset, so ApplyShaderPass has nothing to apply and returns -1. The node
    // added afterwards must then be dropped by both Add and the flush.
    BatchRenderer::PassInfo none;
    EXPECT_EQ(-1, renderer.ApplyShaderPass(m_Context, *m_Data, m_Shader, none, 3, false, false, nullptr, nullptr));
    renderer.Add(BatchInstanceData{0, 0});
    renderer.EndLoopFlush();
    EXPECT_TRUE(g_Draws.empty());
}

TEST_F(BatchRendererTest, ACachedValueChangeDrawsThePendingBatchFirst)
{
    BatchRenderer renderer(m_Queue, true, false, false);
    // Both caches are built on the renderer because a changed value has to draw its pending batch
    // first; otherwise nodes already added would be drawn with the value meant for the next node.
    LightmapSTCache lightmaps(renderer);
    ProbeOcclusionCache occlusion(renderer);
    ASSERT_NE(-1, Apply(renderer));
    renderer.Add(BatchInstanceData{0, 0});
    renderer.Add(BatchInstanceData{1, 0});
    // Nodes without lightmaps: identity stays, nothing drawn.
    lightmaps.Apply(m_Queue.GetNode(2));
    occlusion.ApplyValueOnly(Vector4f(0, 0, 0, 5e-6f));  // within 1e-5 of the cached zero
    EXPECT_TRUE(g_Draws.empty());
    // A lightmapped node's scale-offset ends the batch before it is written.
    RenderNode& lit = m_Queue.GetNode(2);
    // Index 0 is a real lightmap, so from here the node's own scale-offset counts instead of the
    // identity.
    lit.lightmapIndex = 0;
    lit.lightmapST = Vector4f(0.5f, 0.5f, 0.25f, 0);
    lightmaps.Apply(lit);
    // Nodes 0 and 1 were added under the identity scale-offset and go out together before node 2's
    // value reaches the device.
    EXPECT_EQ((std::vector<std::string>{"m0x2"}), g_Draws);
    EXPECT_EQ(lit.lightmapST, GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST)));
    renderer.Add(BatchInstanceData{2, 0});
    // The first component moves from 0 to 1, far beyond the tolerance, so node 2, the sole pending
    // node, is drawn as "n2" before the mask changes.
    occlusion.ApplyValueOnly(Vector4f(1, 0, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"m0x2", "n2"}), g_Draws);
    renderer.EndLoopFlush();
}

TEST_F(BatchRendererTest, ProbeValuesComeFromTheTypeAndCustomPropertiesOverrideThem)
{
    BatchRenderer renderer(m_Queue, true, false, false);
    ProbeOcclusionCache occlusion(renderer);
    SHConstantCache sh(renderer, m_Context);
    LightProbeContext none;
    const RenderNode& node = m_Queue.GetNode(0);
    // The sheet stands in for a node's custom properties and carries values unlike any default, so
    // a result read from it cannot be mistaken for one. The test owns it and releases it at the
    // end.
    ShaderPropertySheet* custom = ShaderPropertySheet::Create(kMemRenderer);
    custom->SetVector(ZezadoDad::FastPropertyName("zelto_ProbesOcclusion"), Vector4f(0.25f, 0.5f, 0.75f, 1), 0);
    custom->SetVector(ZezadoDad::FastPropertyName("zelto_SHAr"), Vector4f(1, 2, 3, 4), 0);
    // Held by reference and read again after each call below, so the checks see what the device
    // holds at that moment.
    const BuiltinShaderParamValues& values = GetGfxDevice()->GetBuiltinParamValues();
    const BuiltinShaderVectorParam occlusionSlot = BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion);

    // The sheet is passed in this call too, yet its occlusion must be ignored: the coefficient
    // type decides whether it is looked at.
    ApplyProbeOcclusion(occlusion, none, true, kLightProbeCoefficientAmbient, node, custom);
    EXPECT_EQ(Vector4f(1, 1, 1, 1), values.GetVectorParam(occlusionSlot)) << "no probe occlusion below the baked types";
    ApplyProbeOcclusion(occlusion, none, true, kLightProbeCoefficientCustom, node, custom);
    EXPECT_EQ(Vector4f(0.25f, 0.5f, 0.75f, 1), values.GetVectorParam(occlusionSlot));
    // The slot still holds the sheet's vector from the call before, so reading ones proves that
    // unwanted occlusion is reset and not merely left alone.
    ApplyProbeOcclusion(occlusion, none, false, kLightProbeCoefficientCustom, node, custom);
    EXPECT_EQ(Vector4f(1, 1, 1, 1), values.GetVectorParam(occlusionSlot)) << "not wanted";

    ApplySH(sh, none, kLightProbeCoefficientCustom, node, custom);
    EXPECT_EQ(Vector4f(1, 2, 3, 4), values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecSHAr)));
    EXPECT_TRUE(m_Context.keywords.IsEnabled(keywords::kLightprobeSH));
    // The keyword was switched on by the call above, so this checks that the type None turns it
    // off again.
    ApplySH(sh, none, kLightProbeCoefficientNone, node, custom);
    EXPECT_FALSE(m_Context.keywords.IsEnabled(keywords::kLightprobeSH));
    custom->Release();
}

TEST(LODFadeValueTest, OnlyTheComparedBitsMakeADifference)
{
    struct Case
    {
        uint16_t a, b;
        uint8_t mode;
        bool different;
    };
    // Mode 1 tells 0x1234 from 0x1FFF but not from 0x123F, so the lowest four bits do not count.
    // Mode 2 finds 0x1234 and 0x1FFF equal, as their top four bits agree, and mode 3 sees those
    // top bits change from 1 to 2. Mode 0 compares nothing, so even 0x0000 and 0xFFFF are equal.
    const Case cases[] = {
        {0x1234, 0x1FFF, 2, false}, {0x1234, 0x1FFF, 1, true}, {0x1234, 0x2234, 3, true},
        {0x1234, 0x123F, 1, false}, {0x0000, 0xFFFF, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.different, (LODFadeValue{c.a, c.mode}).IsDifferent(LODFadeValue{c.b, c.mode})) << c.a << " " << c.b << " " << int(c.mode);
    // Equal fades under different modes still differ, so a change of mode alone counts as a
    // change.
    EXPECT_TRUE((LODFadeValue{0x1234, 1}).IsDifferent(LODFadeValue{0x1234, 2}));
    // With 0xFFFF, x is the full value negated, -65535/65535 = -1, while y keeps just the top four
    // bits, -61440/65535, about -0.9375.
    const Vector4f v = CalculateLODFadeVector(0xFFFF, 3);
    EXPECT_FLOAT_EQ(-1.0f, v.x);
    EXPECT_FLOAT_EQ(-float(0xF000) / 65535.0f, v.y);
}

// A record of `probes` probes (at the origin, black) with the given cells.
SharedLightProbeData* MakeProbes(int probes, std::initializer_list<std::array<int32_t, 4> > cells)
{
    // The caller gets the creating reference and must release it; the tests do so as soon as a
    // context has been given the data.
    SharedLightProbeData* data = SharedLightProbeData::Create(kMemRenderer);
    data->m_Data.m_BakedCoefficients.resize_initialized(size_t(probes), SphericalHarmonicsL2());
    data->m_Data.m_Data.m_Positions.resize_initialized(size_t(probes), Vector3f(0, 0, 0));
    for (const std::array<int32_t, 4>& indices : cells)
    {
        Tetrahedron tet;
        // Only the four probe indices of a cell are filled in. An index of -1 marks a missing
        // fourth probe, as in an outer cell.
        for (int k = 0; k < 4; ++k)
            tet.indices[k] = indices[size_t(k)];
        data->m_Data.m_Data.m_Tetrahedralization.m_Tetrahedra.push_back(tet);
    }
    return data;
}

TEST(LightProbeSamplingTest, CoefficientTypeFollowsLightmapsUsageAndProbes)
{
    SharedLightProbeData* data = MakeProbes(4, {{0, 1, 2, 3}});
    LightProbeContext withProbes;
    withProbes.Init(SphericalHarmonicsL2(), 1.0f, data);
    // Released before the cases run, so the context has to hold the data itself for as long as it
    // is used.
    data->Release();
    // Probes without any cell: there is nothing to blend between, but a probe can still be picked
    // by index.
    SharedLightProbeData* cellless = MakeProbes(4, {});
    LightProbeContext noCells;
    noCells.InitSharedLightProbeData(cellless, nullptr, 0);
    cellless->Release();
    LightProbeContext none;

    struct Case
    {
        const LightProbeContext* context;
        uint32_t usage;
        uint16_t lightmap, dynamicLightmap;
        uint8_t lodMask;
        bool realtime;
        LightProbeCoefficientType expected;
    };
    // A lightmap of either kind gives None, even over custom probes, unless the realtime row's LOD
    // mask and flag ask for Realtime. Index 0xFFFE counts as no lightmap, just as 0xFFFF does.
    // Blending without cells, or without probes, falls back to Ambient, while an explicit index
    // needs no cells and still gives BakedAndRealtime.
    const Case cases[] = {
        {&withProbes, kLightProbeUsageBlendProbes, 0, 0xFFFF, 0, false, kLightProbeCoefficientNone},
        {&withProbes, kLightProbeUsageBlendProbes, 0, 0xFFFF, 2, true, kLightProbeCoefficientRealtime},
        {&withProbes, kLightProbeUsageCustomProvided, 0xFFFF, 3, 0, false, kLightProbeCoefficientNone},
        {&withProbes, kLightProbeUsageCustomProvided, 0xFFFF, 0xFFFF, 0, false, kLightProbeCoefficientCustom},
        {&noCells, kLightProbeUsageBlendProbes, 0xFFFF, 0xFFFF, 0, false, kLightProbeCoefficientAmbient},
        {&noCells, kLightProbeUsageExplicitIndex, 0xFFFF, 0xFFFF, 0, false, kLightProbeCoefficientBakedAndRealtime},
        {&withProbes, kLightProbeUsageBlendProbes, 0xFFFE, 0xFFFF, 0, false, kLightProbeCoefficientBakedAndRealtime},
        {&none, kLightProbeUsageBlendProbes, 0xFFFF, 0xFFFF, 0, false, kLightProbeCoefficientAmbient},
        {&none, kLightProbeUsageOff, 0xFFFF, 0xFFFF, 0, false, kLightProbeCoefficientAmbient},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        RenderNode node;
        // The usage is packed into the renderer flags, so it is written at its shift into an
        // otherwise zero word.
        node.rendererFlags = RendererFlags::Set(0, RendererFlags::kLightProbeUsageShift, 3, c.usage);
        node.lightmapIndex = c.lightmap;
        node.dynamicLightmapIndex = c.dynamicLightmap;
        node.lodMask = c.lodMask;
        // The rows carry no names, so a failure prints the row's position in the table.
        EXPECT_EQ(c.expected, GetLightProbesCoefficientType(*c.context, node, c.realtime)) << i;
    }
}

TEST(LightProbeSamplingTest, OcclusionBlendsTheCellsProbesAndItsMaskOnlyTheNamedChannels)
{
    SharedLightProbeData* data = MakeProbes(4, {{0, 1, 2, -1}});  // an outer cell of three
    dynamic_array<LightProbeOcclusion>& occlusion = data->m_Data.m_BakedLightOcclusion;
    occlusion.resize_initialized(4, LightProbeOcclusion());
    for (int p = 0; p < 4; ++p)
    {
        // Every probe names light 7 in its first slot and channel 2 for it, with occlusion 0.25,
        // 0.5, 0.75 and 1 for probes 0 to 3.
        occlusion[p].probeOcclusionLightIndex[0] = 7;
        occlusion[p].occlusion[0] = 0.25f * float(p + 1);
        occlusion[p].occlusionMaskChannel[0] = 2;
    }
    LightProbeContext context;
    context.Init(SphericalHarmonicsL2(), 1.0f, data);
    data->Release();

    // The coordinates are filled in by hand, so the result depends on the blend alone and not on a
    // search for the cell.
    LightProbeSamplingCoordinates coords;
    coords.tetrahedronIndex = 0;
    coords.interpolated = true;
    coords.weights[0] = 0.5f;
    coords.weights[1] = 0.25f;
    coords.weights[2] = 0.25f;
    coords.weights[3] = 1.0f;  // the missing fourth probe must not count
    // 0.125 + 0.125 + 0.1875 = 0.4375; counting the absent fourth probe's weight would push the
    // sum above 1.
    const float blended = 0.5f * 0.25f + 0.25f * 0.5f + 0.25f * 0.75f;
    EXPECT_FLOAT_EQ(blended, CalculateLightOcclusion(context, coords, 7));
    EXPECT_FLOAT_EQ(1.0f, CalculateLightOcclusion(context, coords, 3)) << "a light no probe names";
    const Vector4f mask = CalculateLightOcclusionMask(context, coords);
    // Channel 2 is z and takes the blended value; the channels no probe names stay at 1, meaning
    // unoccluded.
    EXPECT_EQ(Vector4f(1, 1, blended, 1), mask);
    // The data has a single cell, index 0, so 5 lies past the end and must give full visibility
    // instead of a read out of range.
    coords.tetrahedronIndex = 5;
    EXPECT_EQ(Vector4f(1, 1, 1, 1), CalculateLightOcclusionMask(context, coords)) << "an invalid cell";
}

TEST(ObjectShaderSetupTest, LightmapKeywordsFollowTheIndicesAndTheMode)
{
    // This test has no fixture, so the keywords it uses are set up here before a context enables
    // one.
    keywords::Initialize();
    LightmapTables tables;
    tables.lightmapsMode = 1;
    struct Case
    {
        uint16_t staticIndex, dynamicIndex;
        int32_t mode;
        bool lightmapOn, dynamicOn, directional;
    };
    // Both 0xFFFF and 0xFFFE mean no static lightmap. The directional keyword needs a lightmap of
    // either kind and mode 1: the last two rows differ only in mode, and only the first of them
    // turns it on.
    const Case cases[] = {
        {0xFFFF, 0xFFFF, 1, false, false, false},
        {0xFFFE, 0xFFFF, 1, false, false, false},
        {5, 0xFFFF, 1, true, false, true},
        {0xFFFF, 0, 1, false, true, true},
        {0xFFFF, 0, 0, false, true, false},
    };
    for (const Case& c : cases)
    {
        ShaderPassContext context;
        // Switched on beforehand, so the rows that expect it off prove that the setup clears a
        // keyword left by an earlier object.
        context.keywords.Enable(keywords::kLightmapOn);
        tables.lightmapsMode = c.mode;
        SetupObjectLightmaps(&tables, LightmapIndices{c.staticIndex, c.dynamicIndex}, context, true);
        EXPECT_EQ(c.lightmapOn, context.keywords.IsEnabled(keywords::kLightmapOn)) << c.staticIndex;
        EXPECT_EQ(c.dynamicOn, context.keywords.IsEnabled(keywords::kDynamicLightmapOn)) << c.dynamicIndex;
        EXPECT_EQ(c.directional, context.keywords.IsEnabled(keywords::kDirLightmapCombined)) << c.staticIndex << " " << c.mode;
    }
}

TEST_F(BatchRendererTest, AReplacementTagNobodyDefinesSkipsTheObject)
{
    const ShaderTagID tag = shadertag::GetShaderTagID("TavrinTestTag");
    // Without a replacement shader the tag is ignored and the shader's own active sub-shader is
    // used.
    EXPECT_EQ(m_Shader->GetIntShader()->GetActiveSubShaderIndex(), CalculateSubShaderIndexToUse(m_Shader, nullptr, tag, *m_Data));
    // A replacement shader with an empty tag has nothing to match, so its first sub-shader is
    // taken.
    EXPECT_EQ(0, CalculateSubShaderIndexToUse(m_Shader, m_Shader, ShaderTagID(), *m_Data));
    // With a tag to match and no sub-shader defining it, the answer is -1, which is not a valid
    // index; callers must test for it before using the result.
    EXPECT_EQ(-1, CalculateSubShaderIndexToUse(m_Shader, m_Shader, tag, *m_Data));
}

} // namespace BatchRendererTestsFile
