// Shadow map rendering on the recording device: the order of the light's
// command-buffer events, clears, scissors and caster draws per split for
// directional, point and spot lights; plus the shadow map cache, the
// no-shadows keyword reset and the billboard view vectors.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowCameras.h"
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/BillboardBatchManager.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowMapRenderingTestsFile
{

// What happened, in order: light events (by the buffer that ran), caster
// draws, and the position in the device's call log when each happened.
struct Mark
{
    std::string what;
    // Number of device calls already recorded when the mark was made, so the mark belongs before
    // the call with that index: a value of 3 means after calls 0 to 2 and before call 3.
    size_t deviceCalls;
};
// The draw callbacks and command-buffer services are plain functions without a fixture pointer, so
// they reach the running test through these two globals. SetUp points them at the fixture and
// TearDown sets them back to null.
std::vector<Mark>* s_Marks = nullptr;
RecordingGfxDevice* s_Recorder = nullptr;

void AddMark(const std::string& what)
{
    // The null test also guards s_Recorder, which is set and cleared together with s_Marks. An
    // event that arrives outside a running test is dropped.
    if (s_Marks != nullptr)
        s_Marks->push_back(Mark{ what, s_Recorder->GetCalls().size() });
}

// The number in the mark is the node's index in the queue, not a running draw count, so the marks
// show the order in which the nodes came up for drawing.
void RecordDraw(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int)
{
    AddMark("draw " + std::to_string(nodeIndex));
}

// Draws and the normal bias (z of the light's shadow bias) each was drawn with.
void RecordDrawWithBias(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int)
{
    // The parameter is read during the draw, so it is the value in force for this node.
    // std::to_string prints six decimals, which is why the expected strings read "0.500000".
    const float z = s_Recorder->GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(53)).z;
    AddMark("draw " + std::to_string(nodeIndex) + " bias " + std::to_string(z));
}

// Stands in for a RenderingCommandBuffer. The light stores only its address, and the services
// installed in SetUp cast it back through Fake(). Nothing may use such a pointer as a real command
// buffer.
struct FakeBuffer
{
    std::string name;
    // Starts at 1 for the reference that belongs to the test. The count frees nothing when it
    // drops: the storage is owned by m_Buffers.
    int refs = 1;
};
FakeBuffer& Fake(RenderingCommandBuffer& buffer) { return *reinterpret_cast<FakeBuffer*>(&buffer); }
RenderingCommandBuffer* AsBuffer(FakeBuffer* fake) { return reinterpret_cast<RenderingCommandBuffer*>(fake); }

class ShadowMapRenderingTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        // Has to be read before the initialise call below, after which it no longer tells whether
        // a context existed earlier. TearDown cleans up the context only if there was none before.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        RenderBufferManager::InitRenderBufferManager();
        // Kept so that TearDown can put the services back; they are global, and later tests would
        // otherwise run with the fakes.
        m_Previous = GetCommandBufferServices();
        CommandBufferServices services;
        services.addRef = [](RenderingCommandBuffer& b) { ++Fake(b).refs; };
        services.release = [](RenderingCommandBuffer& b) { --Fake(b).refs; };
        // Running a buffer does nothing but leave its name in the marks, at the current position
        // in the device's call log.
        services.execute = [](RenderingCommandBuffer& b, ShaderPassContext&, RenderNodeQueue*, int) { AddMark(Fake(b).name); };
        SetCommandBufferServices(services);
        s_Marks = &m_Marks;
        s_Recorder = &Recorder();
        Shader* shader = Load("Hidden/Internal-ShadowCaster");
        // A failed assertion ends SetUp here with m_Material and m_Light still null. TearDown runs
        // even then, hence its null checks.
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Material = Material::CreateMaterial(shader, Object::HideFlags(61));
        m_Light = SharedLightData::Create(kMemRenderer);
    }
    void TearDown() override
    {
        // Recording ends first, so whatever the cleanup below triggers leaves no marks.
        s_Marks = nullptr;
        s_Recorder = nullptr;
        if (m_Light != nullptr)
        {
            // The buffers have to leave the light while the fake services are still installed. A
            // release that went through the restored services would treat a FakeBuffer as a real
            // command buffer.
            m_Light->m_RenderEvents.RemoveAllCommandBuffers();
            m_Light->Release();
        }
        if (m_Material != nullptr)
            DestroySingleObject(m_Material);
        SetCommandBufferServices(m_Previous);
        RenderBufferManager::CleanupRenderBufferManager();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        PackedShaderTest::TearDown();
    }

    // A buffer on `event` that runs for passes sharing a bit with `mask`.
    void Listen(int event, uint32_t mask, const std::string& name)
    {
        // Each buffer has its own heap allocation because the light keeps its address; growing
        // m_Buffers moves the owning pointers but not the buffers.
        m_Buffers.push_back(std::make_unique<FakeBuffer>());
        m_Buffers.back()->name = name;
        m_Light->m_RenderEvents.AddCommandBuffer(event, AsBuffer(m_Buffers.back().get()), mask);
    }

    // A header with one caster per mask, drawn with the shadow-caster shader.
    ShadowMapJobHeader* MakeHeader(LightType type, const std::vector<uint8_t>& masks)
    {
        // Fills in what the three light types have in common: a 64 by 64 map, range 10 and depth
        // bias 0.05. Splits, tiles and projections are left to the test. The caller gives the
        // header back with ReleaseShadowMapJobHeader.
        m_Light->m_Type = type;
        ShadowMapJobHeader* h = ZELTO_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(kMemTempJobAlloc, nullptr, m_Light, nullptr);
        h->lightType = type;
        h->width = h->height = 64;
        h->format = type == kLightPoint ? kFormatR32_SFloat : kFormatShadowAuto;
        h->isCube = type == kLightPoint;
        h->lightRange = 10.0f;
        h->shadowBias = 0.05f;
        // Sized once before the loop because each node keeps a pointer to its slot, and a later
        // reallocation would leave those pointers dangling. For the same reason a second, larger
        // header must not be made while the first is still in use.
        m_Slots.resize(masks.size());
        h->queue.Grow(uint32_t(masks.size()));
        for (size_t i = 0; i < masks.size(); ++i)
        {
            RenderNode& node = h->queue.GetNode(uint32_t(i));
            // The header's queue drops this reference when it goes.
            m_Slots[i].sharedMaterialData = m_Material->AcquireSharedMaterialData();
            node.sharedMaterials = &m_Slots[i];
            node.materialCount = 1;
            node.meshID = uint32_t(10 + i);
            node.worldAABB = AABB(Vector3f(0, 0, float(i)), Vector3f(1, 1, 1));
            node.drawCallback = &RecordDraw;
            ShaderReplaceData none;
            // Casters and masks are parallel lists: masks[i] goes with the caster extracted from
            // node i. Bit s of a mask means the caster is drawn into split s.
            EXPECT_TRUE(ExtractShadowCasterDataAndParts(h->casters, h->casterParts, node, uint32_t(i), none));
            h->casterSplitMasks.push_back(masks[i]);
        }
        return h;
    }

    // The marks interleaved with the device calls of the given kinds.
    std::vector<std::string> Sequence(const std::vector<std::string>& operations) const
    {
        // Merges two logs into one. Marks all appear, device calls only if their operation is
        // listed. Marks carry call counts, so a test has to call ClearCalls before the first mark;
        // a mark with a count from before the clear would land in the wrong place or hold back the
        // marks after it.
        const std::vector<RecordedGfxCall> calls = s_Recorder->GetCalls();
        std::vector<std::string> out;
        size_t mark = 0;
        // Runs one step past the last call so that marks made after it are still written. With two
        // calls, a mark with deviceCalls 2 comes out at c == 2, just before the break.
        for (size_t c = 0; c <= calls.size(); ++c)
        {
            while (mark < m_Marks.size() && m_Marks[mark].deviceCalls == c)
                out.push_back(m_Marks[mark++].what);
            if (c == calls.size())
                break;
            for (const std::string& op : operations)
                if (calls[c].operation == op)
                    out.push_back(calls[c].ToString());
        }
        return out;
    }

    std::vector<Mark> m_Marks;
    std::vector<std::unique_ptr<FakeBuffer>> m_Buffers;
    std::vector<RenderNodeMaterial> m_Slots;
    CommandBufferServices m_Previous;
    Material* m_Material = nullptr;
    SharedLightData* m_Light = nullptr;
    bool m_HadPassContext = false;
};

TEST_F(ShadowMapRenderingTest, ADirectionalAtlasRunsEachEnabledCascadeBetweenItsPassEvents)
{
    // Cascade 2 is disabled: no viewport, no events, no draws for it.
    ShadowMapJobHeader* h = MakeHeader(kLightDirectional, { 0x1, 0x8, 0x5 });
    // By the masks, caster 0 belongs to cascade 0, caster 1 to cascade 3 (0x8), and caster 2 to
    // cascades 0 and 2 (0x5). As cascade 2 is off, caster 2 is drawn only once.
    h->splitCount = 4;
    h->cascadeCount = 4;
    // Four 32-texel tiles fill the 64-texel map, two to a row: cascade 1 is expected at (32,0) and
    // cascade 3 at (32,32). The disabled cascade keeps its tile at (0,32), so the later one does
    // not move up.
    h->atlasColumns = h->atlasRows = 2;
    h->tileWidth = h->tileHeight = 32;
    for (int c = 0; c < 4; ++c)
    {
        h->cascades[c].enabled = c != 2;
        h->cascades[c].projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
        h->cascades[c].texelSizeX = 0.5f;
    }
    Listen(kBeforeShadowMap, 0xFFFFFFFFu, "before map");
    Listen(kAfterShadowMap, kShadowPassMaskDirectionalAll, "after map");
    for (int c = 0; c < 4; ++c)
    {
        // Cascade pass bits start at 64, just above the six bits of the point-light faces: cascade
        // 0 is 64 and cascade 3 is 512. Each listener therefore hears one cascade.
        Listen(kBeforeShadowMapPass, 64u << c, "before cascade " + std::to_string(c));
        Listen(kAfterShadowMapPass, 64u << c, "after cascade " + std::to_string(c));
    }
    ShaderPassContext context;
    Recorder().ClearCalls();
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    // The map is cleared once as a whole before any event. Cascade 1 has no casters but still gets
    // its viewport and both events. SetScissorRect is in the filter and missing from the result,
    // which shows that an atlas of several cascades is drawn without a scissor.
    EXPECT_EQ(Sequence({ "Clear", "SetViewport", "SetScissorRect" }),
        (std::vector<std::string>{ "SetViewport(0,0,64,64)", "Clear(7,1,1,1,1,1,0)", "before map",
            "SetViewport(0,0,32,32)", "before cascade 0", "draw 0", "draw 2", "after cascade 0",
            "SetViewport(32,0,32,32)", "before cascade 1", "after cascade 1",
            "SetViewport(32,32,32,32)", "before cascade 3", "draw 1", "after cascade 3", "after map" }));
    // The returned map belongs to the caller and goes back to the pool here. Rendering leaves the
    // header alive too, so it is released separately.
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapRenderingTest, ASingleCascadeIsScissoredOneTexelInsideItsTile)
{
    ShadowMapJobHeader* h = MakeHeader(kLightDirectional, { 0x1 });
    h->splitCount = 1;
    h->cascadeCount = 1;
    h->tileWidth = h->tileHeight = 64;
    h->cascades[0].enabled = true;
    h->cascades[0].projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
    ShaderPassContext context;
    Recorder().ClearCalls();
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    // The first viewport covers the map and the second the tile, which are the same rectangle
    // here. One texel off each side of 64 gives origin 1 and size 64 - 2 = 62. The scissor is
    // turned off again after the draws.
    EXPECT_EQ(Sequence({ "SetViewport", "SetScissorRect", "DisableScissor" }),
        (std::vector<std::string>{ "SetViewport(0,0,64,64)", "SetViewport(0,0,64,64)", "SetScissorRect(1,1,62,62)", "draw 0",
            "DisableScissor()" }));
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapRenderingTest, APointLightClearsAndDrawsEachFaceWithFlippedWinding)
{
    // 0x21 sets bits 0 and 5, so the one caster is drawn into the first and the last face, and the
    // four faces between stay empty.
    ShadowMapJobHeader* h = MakeHeader(kLightPoint, { 0x21 });
    Listen(kBeforeShadowMap, kShadowPassMaskPointAll, "before map");
    Listen(kAfterShadowMap, kShadowPassMaskPointAll, "after map");
    for (int f = 0; f < 6; ++f)
        Listen(kBeforeShadowMapPass, 1u << f, "face " + std::to_string(f));
    // 0x3F covers all six face bits, so this one buffer runs after each face, while each listener
    // above hears a single face.
    Listen(kAfterShadowMapPass, 0x3Fu, "after face");
    ShaderPassContext context;
    Recorder().ClearCalls();
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    std::vector<std::string> expected = { "SetUserBackfaceMode(1)" };
    for (int f = 0; f < 6; ++f)
    {
        // Every face is cleared on its own, even without casters. The "before map" event runs once
        // and only after the first face's clear, so a buffer on it finds that face already
        // cleared.
        expected.push_back("Clear(7,1,1,1,1,1,0)");
        if (f == 0)
            expected.push_back("before map");
        expected.push_back("face " + std::to_string(f));
        if (f == 0 || f == 5)
            expected.push_back("draw 0");
        expected.push_back("after face");
    }
    // The winding is set once around all six faces, not per face, and is back to normal before the
    // "after map" buffers run.
    expected.push_back("SetUserBackfaceMode(0)");
    expected.push_back("after map");
    EXPECT_EQ(Sequence({ "Clear", "SetUserBackfaceMode" }), expected);
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapRenderingTest, ASpotLightRunsOnePassWithItsOwnMask)
{
    ShadowMapJobHeader* h = MakeHeader(kLightSpot, { 0x1, 0x1 });
    h->spotProjection.SetPerspective(60, 1, 0.1f, 10);
    Listen(kBeforeShadowMap, kShadowPassMaskSpot, "before map");
    Listen(kBeforeShadowMapPass, kShadowPassMaskSpot, "before pass");
    // Shares no bit with the spot mask, so it must stay silent; its name is missing from the
    // expected sequence.
    Listen(kBeforeShadowMapPass, kShadowPassMaskPointAll | kShadowPassMaskDirectionalAll, "wrong mask");
    Listen(kAfterShadowMapPass, kShadowPassMaskSpot, "after pass");
    Listen(kAfterShadowMap, kShadowPassMaskSpot, "after map");
    ShaderPassContext context;
    Recorder().ClearCalls();
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Sequence({ "Clear" }), (std::vector<std::string>{ "Clear(7,1,1,1,1,1,0)", "before map", "before pass", "draw 0", "draw 1",
                                         "after pass", "after map" }));
    // The spot's depth bias (doubled where clip depth runs from -1 to 1).
    const float expectedBias = GetGraphicsCaps().usesMinusOneToOneClipDepth ? 0.1f : 0.05f;
    // The 0.05 is the shadowBias that MakeHeader sets. The vector is read after rendering, so this
    // is the value the light left on the device. Its x holds the depth bias; RecordDrawWithBias
    // reads the normal bias from z.
    EXPECT_FLOAT_EQ(Recorder().GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(53)).x, expectedBias);
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapRenderingTest, FlatCastersDropTheNormalBiasAndTwoSidedOnesDrawWithoutCulling)
{
    // Node 0 a mesh, node 1 a trail (renderer type 5, flat), node 2 a
    // two-sided mesh: it sorts last (top key bit).
    ShadowMapJobHeader* h = MakeHeader(kLightDirectional, { 0x1, 0x1, 0x1 });
    h->splitCount = h->cascadeCount = 1;
    h->tileWidth = h->tileHeight = 64;
    // Together with the texel size of 0.5 below, this gives the normal bias of 0.5 expected for
    // the two meshes, while the flat trail gets 0.
    h->shadowNormalBias = 1.0f;
    h->cascades[0].enabled = true;
    h->cascades[0].texelSizeX = 0.5f;
    h->cascades[0].projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
    const uint32_t types[3] = { 1, 5, 1 };
    const uint32_t castModes[3] = { 1, 1, 2 };
    for (uint32_t i = 0; i < 3; ++i)
    {
        RenderNode& node = h->queue.GetNode(i);
        // The type goes into the low bits and the cast mode into bits 6 and 7, so clearing the low
        // byte removes both old values. The nodes get 0x41, 0x45 and 0x81.
        node.rendererFlags = (node.rendererFlags & ~0xFFu) | types[i] | (castModes[i] << 6);
        node.drawCallback = &RecordDrawWithBias;
    }
    ShaderPassContext context;
    Recorder().ClearCalls();
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    // The cull mode changes only when the two-sided caster's turn comes, and is put back after it,
    // so the override does not leak into later drawing.
    EXPECT_EQ(Sequence({ "SetForceCullMode" }),
        (std::vector<std::string>{ "SetForceCullMode(-1)", "draw 0 bias 0.500000", "draw 1 bias 0.000000", "SetForceCullMode(0)",
            "draw 2 bias 0.500000", "SetForceCullMode(-1)" }));
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapRenderingTest, CascadeParametersDescribeEverySplitToTheCollectPass)
{
    struct Case { const char* what; int splitCount; bool singleCascade; };
    const Case cases[] = { { "one cascade", 1, true }, { "four cascades", 4, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Matrix4x4f worldToShadow[4];
        for (int k = 0; k < 4; ++k)
        {
            worldToShadow[k] = ConstantDepthWorldToShadow(false);
            // The matrices past splitCount keep the constant-depth transform. The used ones get x
            // scales of 1, 1/2, 1/3 and 1/4.
            if (k < c.splitCount)
                worldToShadow[k].SetScale(Vector3f(1.0f / float(k + 1), 1, 1));  // cascade k's texels are k + 1 times larger
        }
        // Five borders describe four splits: split k runs from distances[k] to distances[k + 1].
        // Vector 54 therefore takes the first four as near ends and vector 55 the last four as far
        // ends.
        const float distances[5] = { 0.3f, 2, 5, 9, 20 };
        const Vector4f spheres[4] = { Vector4f(0, 0, 1, 4), Vector4f(0, 0, 3, 9), Vector4f(0, 0, 6, 16), Vector4f(0, 0, 12, 25) };
        ShaderPassContext context;
        // Switched on beforehand so that the four-cascade case proves the call turns the keyword
        // off, not merely that it leaves it alone.
        context.keywords.Enable(keywords::kShadowsSingleCascade);
        SetCascadedShadowShaderParams(Recorder(), worldToShadow, c.splitCount, distances, spheres, Vector2f(1024, 1024), context);
        const BuiltinShaderParamValues& values = Recorder().GetBuiltinParamValues();
        EXPECT_EQ(context.keywords.IsEnabled(keywords::kShadowsSingleCascade), c.singleCascade);
        EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(54)), Vector4f(0.3f, 2, 5, 9));
        EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(55)), Vector4f(2, 5, 9, 20));
        EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(57)), spheres[1]);
        EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(60)), Vector4f(4, 9, 16, 25));
        EXPECT_EQ(values.GetMatrixParam(BuiltinShaderMatrixParam(8)).Get(0, 0), worldToShadow[2].Get(0, 0));
        // Each scale is cascade 0's first-column length over cascade k's, with 1e-6 added to both:
        // 1 / 0.5 gives about 2 and 1 / 0.25 about 4. The small term keeps the division finite for
        // a spare cascade, where (1 + 1e-6) / 1e-6 is about 1000001.
        const Vector4f scales = values.GetVectorParam(BuiltinShaderVectorParam(61));
        EXPECT_EQ(scales.x, 1.0f);
        if (c.splitCount == 4)
        {
            EXPECT_NEAR(scales.y, 2.0f, 1e-4f);
            EXPECT_NEAR(scales.w, 4.0f, 1e-4f);
        }
        else
        {
            // Spare cascades map to one depth: their first column is zero.
            EXPECT_NEAR(scales.y, (1.0f + 1e-6f) / 1e-6f, 1.0f);
        }
    }
}

TEST_F(ShadowMapRenderingTest, TheCollectPassGetsOneFarPlaneRayPerViewportCorner)
{
    // Declared before the cameras so that it is destroyed after them.
    cameratestsupport::ScopedCameraEnvironment environment;
    cameratestsupport::CameraMaker cameras;
    Camera* camera = cameras.Make("Collect");
    ASSERT_NE(camera, nullptr);
    Vector3f rays[4];
    CalculateScreenSpaceShadowRays(*camera, rays);
    // Half the height of the far plane is far times the tangent of half the vertical field of
    // view, converted from degrees; the aspect ratio gives half the width. The corners run bottom
    // left, bottom right, top right, top left, with depth counted as positive.
    const float far = camera->GetProjectionFar();
    const float f = far * std::tan(camera->GetVerticalFieldOfView() * 0.5f * 3.14159265f / 180.0f);
    const float a = f * camera->GetAspect();
    const Vector3f expected[4] = { Vector3f(-a, -f, far), Vector3f(a, -f, far), Vector3f(a, f, far), Vector3f(-a, f, far) };
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rays[i][k], expected[i][k], far * 1e-4f) << "corner " << i << ", axis " << k;

    // Without a collect shader the light is drawn unshadowed: no texture,
    // and the depth map goes back to the pool.
    const size_t takenBefore = GetRenderBufferManager().GetTakenCount();
    // The count was read before this buffer was taken. When it matches again at the end, the
    // compute call has returned the map itself, and that is why the test does not release it.
    RenderTexture* map = GetRenderBufferManager().GetTempBuffer(64, 64, kDepthFormatMin16bits_NoStencil, kFormatShadowAuto, kFormatNone);
    ASSERT_NE(map, nullptr);
    ShaderPassContext context;
    EXPECT_EQ(ComputeScreenSpaceShadowMap(*camera, *m_Light, map, 1, 1, context, 0), nullptr);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), takenBefore);
}

TEST(ScreenSpaceShadows, ReversedDepthNegatesOnlyTheClipDepthRow)
{
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 100);
    for (bool reversed : { false, true })
    {
        Matrix4x4f out;
        // The comparison below is exact on purpose: changing a sign does not round, and a negated
        // zero still compares equal to zero.
        GetProjMatrixForShadowToWorldComposition(reversed, projection, out);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(out.Get(r, c), reversed && r == 2 ? -projection.Get(r, c) : projection.Get(r, c)) << r << "," << c;
    }
}

TEST(ShadowMapCache, FindsStoredMapsAndKeepsTheFirstEntryOfAKey)
{
    ShadowMapCache* cache = CreateShadowMapCache();
    EXPECT_EQ(FindShadowMapInCache(*cache, 7), nullptr) << "empty cache";
    ShadowCachingData first;
    first.splitCount = 1;
    ShadowCachingData second;
    second.splitCount = 4;
    StoreShadowMapInCache(*cache, first, 7);
    // A second store under a key already present changes nothing: key 7 still yields the entry
    // with one split, while the same data under key 8 is found with four.
    StoreShadowMapInCache(*cache, second, 7);
    StoreShadowMapInCache(*cache, second, 8);
    ASSERT_NE(FindShadowMapInCache(*cache, 7), nullptr);
    EXPECT_EQ(FindShadowMapInCache(*cache, 7)->splitCount, 1);
    EXPECT_EQ(FindShadowMapInCache(*cache, 8)->splitCount, 4);
    // Clearing drops the entries but keeps the cache usable for lookups; the cache itself lives
    // until DestroyShadowMapCache.
    ClearShadowMapCache(*cache);
    EXPECT_EQ(FindShadowMapInCache(*cache, 8), nullptr);
    DestroyShadowMapCache(cache);
}

TEST(ShadowKeywords, NoShadowsClearsExactlyTheSixShadowKeywords)
{
    ShaderPassContext context;
    // With every keyword on at the start, the check sees both a shadow keyword that was missed and
    // an unrelated one that was cleared by mistake.
    for (int k = 0; k < keywords::kBuiltinKeywordCount; ++k)
        context.keywords.Enable(uint32_t(k));
    SetNoShadowsKeywords(context);
    // Relies on the shadow keywords being numbered without gaps from kShadowsDepth to
    // kShadowsSingleCascade. A keyword added inside that range would be expected to be cleared as
    // well.
    for (int k = 0; k < keywords::kBuiltinKeywordCount; ++k)
        EXPECT_EQ(context.keywords.IsEnabled(uint32_t(k)), k < keywords::kShadowsDepth || k > keywords::kShadowsSingleCascade) << k;
}

TEST(Billboards, PropertiesTable)
{
    struct Case { const char* what; Matrix4x4f view; Vector3f tangent; Vector3f normal; float angle; };
    Matrix4x4f down;  // rows: r0 = +x, r1 = -z, r2 = +y (looking along the vertical axis)
    down.SetIdentity();
    down.Get(1, 1) = 0; down.Get(1, 2) = -1;
    down.Get(2, 1) = 1; down.Get(2, 2) = 0;
    Matrix4x4f allUp;  // every row along the vertical axis
    for (float& e : allUp.m_Data)
        e = 0.0f;
    allUp.Get(0, 1) = allUp.Get(1, 1) = allUp.Get(2, 1) = 1;
    allUp.Get(3, 3) = 1;
    Matrix4x4f turned;  // a quarter turn about y: r2 = (1, 0, 0)
    turned.SetIdentity();
    turned.Get(0, 0) = 0; turned.Get(0, 2) = -1;
    turned.Get(2, 0) = 1; turned.Get(2, 2) = 0;
    // The expected angles are those of the normal about the vertical axis, atan2(z, x) brought
    // into the range from 0 to 2 pi. Normal (0, 0, 1) gives pi / 2; (0, 0, -1) gives -pi / 2,
    // which wraps to 4.712389. A vertical normal has x and z of zero and gives 0.
    const Case cases[] = {
        { "identity", Matrix4x4f::identity, Vector3f(-1, 0, 0), Vector3f(0, 0, 1), 1.5707964f },
        { "looking down: tangent falls back to the first row", down, Vector3f(1, 0, 0), Vector3f(0, 0, -1), 4.712389f },
        { "degenerate: both fall back", allUp, Vector3f(0, 1, 0), Vector3f(0, 1, 0), 0.0f },
        { "quarter turn", turned, Vector3f(0, 0, 1), Vector3f(1, 0, 0), 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Vector3f tangent, normal;
        // Outside the valid range, so a call that left the angle unwritten would fail the checks
        // below.
        float angle = -1;
        CalculateBillboardProperties(c.view, tangent, normal, angle);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(tangent[i], c.tangent[i], 1e-5f);
            EXPECT_NEAR(normal[i], c.normal[i], 1e-5f);
        }
        EXPECT_NEAR(angle, c.angle, 1e-5f);
        EXPECT_GE(angle, 0.0f);
        EXPECT_LT(angle, 6.2831855f);
    }
}

// The runtime's start makes the billboard vertex format (position, texture
// coordinates 0, four-float texture coordinates 1, one stream) and the
// camera-position keyword.
TEST(Billboards, TheRuntimesStartMakesTheVertexFormatAndTheKeyword)
{
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    const MeshVertexFormat* format = BillboardBatchManager::GetBillboardVertexFormat();
    ASSERT_NE(format, nullptr);
    // Nine floats of four bytes: 3 for the position, 2 and 4 for the texture coordinates. The
    // offsets follow as 0, 12 and 20, and the last channel ends at 36.
    EXPECT_EQ(BillboardBatchManager::GetBillboardVertexStride(), 36u);
    const VertexChannelsInfo& channels = format->GetChannels();
    struct Row { int channel; int offset; int dimension; };
    const Row rows[] = {{kShaderChannelVertex, 0, 3}, {kShaderChannelTexCoord0, 12, 2}, {kShaderChannelTexCoord1, 20, 4}};
    for (const Row& row : rows)
    {
        const VertexChannelInfo& info = channels.channels[row.channel];
        EXPECT_EQ(int(info.stream), 0) << row.channel;
        EXPECT_EQ(int(info.offset), row.offset) << row.channel;
        EXPECT_EQ(int(info.format), int(kFormatFloat)) << row.channel;
        EXPECT_EQ(int(info.GetComponentCount()), row.dimension) << row.channel;
    }
    EXPECT_FALSE(channels.channels[kShaderChannelNormal].IsValid());
    EXPECT_FALSE(channels.channels[kShaderChannelColor].IsValid());
    EXPECT_GE(GetDefaultGlobalKeywordMap().Find("BILLBOARD_FACE_CAMERA_POS"), 0);
}

TEST(Billboards, AnAppliedScopeRestoresTheKeywordAndVectorsAnUnappliedOneNothing)
{
    ShaderKeywordSet keywords;
    BuiltinShaderParamValues values;
    const int keyword = BillboardBatchManager::GetFaceCameraPositionKeyword();
    // The index is cast to unsigned below, where a negative one would turn into a huge keyword
    // number.
    ASSERT_GE(keyword, 0);
    values.SetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardCameraParams), Vector4f(1, 2, 3, 4));
    {
        BillboardBatchManager::AutoBillboardShaderProps scope(keywords, values);
        // The camera position goes into x, y and z of the parameters and the billboard angle into
        // w. The identity view gives pi / 2 and a tangent of (-1, 0, 0), as in the table test
        // above.
        scope.Apply(true, Matrix4x4f::identity, Vector3f(5, 6, 7));
        EXPECT_TRUE(keywords.IsEnabled(uint32_t(keyword)));
        const Vector4f params = values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardCameraParams));
        EXPECT_EQ(params.x, 5.0f);
        EXPECT_NEAR(params.w, 1.5707964f, 1e-6f);
        EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardTangent)).x, -1.0f);
    }
    // Leaving the block destroys the applied scope, which puts back the state from before Apply:
    // the keyword off and the vector at its old x of 1.
    EXPECT_FALSE(keywords.IsEnabled(uint32_t(keyword))) << "the keyword was off before";
    EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardCameraParams)).x, 1.0f);
    {
        BillboardBatchManager::AutoBillboardShaderProps scope(keywords, values);
        // The properties are set directly while a scope exists on which Apply was not called. Its
        // destructor must leave them alone, so the keyword stays on and x stays 9.
        BillboardBatchManager::SetBillboardShaderProps(keywords, values, true, Matrix4x4f::identity, Vector3f(9, 9, 9));
    }
    EXPECT_TRUE(keywords.IsEnabled(uint32_t(keyword))) << "never applied: nothing restored";
    EXPECT_EQ(values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardCameraParams)).x, 9.0f);
}

}
