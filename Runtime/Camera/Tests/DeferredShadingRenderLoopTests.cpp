// The deferred shading loop's pieces and what a camera frame hands the
// recording device: the batch-break causes of the G-buffer state, the
// G-buffer object order, the stencil references of geometry and lights,
// how each kind of light is drawn (quad or volume, marking, culling and
// depth test), and the recorded stencil states and pass sequence of a plane
// under a directional light and under a point light in front of it.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/DeferredFrameTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DeferredShadingRenderLoopTestsFile
{

// ---- state comparison -----------------------------------------------------------------------

TEST(DeferredShaderRenderStateTest, EachDifferenceBreaksWithItsCause)
{
    // Made-up addresses stand in for real objects. This works as long as the comparison looks at
    // pointer values alone; following one of them would read unmapped memory.
    const SharedMaterialData* a = reinterpret_cast<const SharedMaterialData*>(uintptr_t(0x1000));
    const SharedMaterialData* b = reinterpret_cast<const SharedMaterialData*>(uintptr_t(0x2000));
    const ZezadoDad::Pass* p = reinterpret_cast<const ZezadoDad::Pass*>(uintptr_t(0x3000));
    const ZezadoDad::Pass* q = reinterpret_cast<const ZezadoDad::Pass*>(uintptr_t(0x4000));
    DeferredShaderRenderState base;
    base.material = a;
    base.pass = p;
    base.stateWord = 2;
    base.lightmapIndices = 0xFFFFFFFFu;
    // 192 is 128 + 64, the reference GeometryStencilReference gives an object without baked light
    // or a lighting channel, so the two stencil cases below start from a realistic value.
    base.stencilRef = 192;
    struct Case
    {
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer; the second material and pass therefore arrive as parameters.
        void (*change)(DeferredShaderRenderState&, const SharedMaterialData*, const ZezadoDad::Pass*);
        int cause;
        const char* what;
    };
    // A cause of 0 means the two states can share a batch. The stencil reference has two causes:
    // 192 | 4 = 196 changes a low channel bit and gives 8, while 128 drops the bit worth 64 and
    // gives 1.
    const Case table[] = {
        {[](DeferredShaderRenderState&, const SharedMaterialData*, const ZezadoDad::Pass*) {}, 0, "equal"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData* m, const ZezadoDad::Pass*) { s.material = m; }, 3, "material"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass* x) { s.pass = x; }, 4, "pass"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.stateWord |= 1u << 15; }, 5, "odd negative scale"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.stateWord |= 1u << 17; }, 6, "bit 17"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.stateWord |= 1u << 16; }, 1, "LOD cross-fade"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.lightmapIndices = 3; }, 14, "lightmaps"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.stencilRef |= 4; }, 8, "lighting channel"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.stencilRef = 128; }, 1, "probe bit"},
        {[](DeferredShaderRenderState& s, const SharedMaterialData*, const ZezadoDad::Pass*) { s.shader = reinterpret_cast<const Shader*>(uintptr_t(8)); }, 0,
         "the shader is not compared"},
    };
    for (const Case& c : table)
    {
        // Every case starts from a fresh copy of the base, so the field its lambda changes is the
        // one difference that can produce the cause.
        DeferredShaderRenderState next = base;
        c.change(next, b, q);
        EXPECT_EQ(c.cause, next.IsDifferentFromWithCause(base)) << c.what;
    }
    // Two differences at once: the reference 1 differs from 192 in the channel bits as well as the
    // high ones, yet the reported cause must still be that of the material.
    DeferredShaderRenderState material = base;
    material.material = b;
    material.stencilRef = 1;
    EXPECT_EQ(3, material.IsDifferentFromWithCause(base)) << "the material decides before the stencil";
}

// ---- order --------------------------------------------------------------------------------------

class DeferredSortTest : public ::testing::Test
{
protected:
    // The sorter looks up nodes by index to read their lightmap and static batch data, so the
    // queue must hold a node for each index passed to Entry, here 0 to 7.
    DeferredSortTest() { m_Nodes.Resize(8); }

    // The defaults make an entry neutral in all but node and depth, so a test spells out just the
    // keys it wants to decide the order.
    RenderObjectData Entry(uint32_t node, float sortDepth, uint32_t batchKey = 0, uint32_t instancingKey = 0, int16_t queue = 2000)
    {
        RenderObjectData o = {};
        o.nodeIndex = node;
        o.sortDepth = sortDepth;
        o.batchKey = batchKey;
        o.instancingKey = instancingKey;
        o.queue = queue;
        o.layering = GlobalLayeringData();
        return o;
    }

    // Takes the list by value, so a test can sort the same objects twice with different flags. The
    // stable sort keeps entries that compare equal in input order, which makes the returned node
    // indices repeatable.
    std::vector<uint32_t> Sorted(std::vector<RenderObjectData> objects, bool frontToBack)
    {
        std::stable_sort(objects.begin(), objects.end(), RenderDeferredObjectSorter{frontToBack, &m_Nodes});
        std::vector<uint32_t> order;
        for (const RenderObjectData& o : objects)
            order.push_back(o.nodeIndex);
        return order;
    }

    RenderNodeQueue m_Nodes{kMemRenderer};
};

// Traced: node 1 (lightmap 1) precedes node 0 (lightmap 2) although its batch key 9 is larger than
// 1. Of the nodes without a lightmap, 4 leads with batch key 3; 3 and 2 tie on key 5, and
// instancing key 7 goes before 1.
TEST_F(DeferredSortTest, WithinADistanceBucketLightmapThenBatchKeyThenInstancingKeyDescending)
{
    // Depths -10.0 .. -10.5 share the top byte of their bit pattern.
    m_Nodes.GetNode(0).lightmapIndex = 2;
    m_Nodes.GetNode(1).lightmapIndex = 1;
    const std::vector<RenderObjectData> objects = {
        Entry(0, -10.0f, 1), Entry(1, -10.5f, 9), Entry(2, -10.25f, 5, 1), Entry(3, -10.1f, 5, 7), Entry(4, -10.2f, 3),
    };
    // Nodes without lightmaps (0xFFFF) come after lightmapped ones.
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 4, 3, 2}), Sorted(objects, true));
}

// As bit patterns -1 starts with the byte 0xBF and -4000 with 0xC5, so the smaller top byte is the
// nearer bucket. The batch keys are set the opposite way round, so each flag value gives its own
// order.
TEST_F(DeferredSortTest, BucketsGoFrontToBackOnlyWhenAsked)
{
    // -1 (near) and -4000 (far) differ in the top byte.
    const std::vector<RenderObjectData> objects = {Entry(0, -4000.0f, 1), Entry(1, -1.0f, 2)};
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Sorted(objects, true)) << "near bucket first";
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), Sorted(objects, false)) << "batch key alone";
}

// Each entry would lose on the next criterion: node 0 is nearest but its queue 2450 puts it last,
// and node 2 is farthest but its static batch puts it ahead of node 1 in the same queue.
TEST_F(DeferredSortTest, QueueAndStaticBatchesComeBeforeDistance)
{
    m_Nodes.GetNode(2).staticBatchInfo.subMeshCount = 1;
    const std::vector<RenderObjectData> objects = {Entry(0, -1.0f, 0, 0, 2450), Entry(1, -900.0f), Entry(2, -4000.0f)};
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 0}), Sorted(objects, true));
}

// ---- stencil and light set-up ----------------------------------------------------------------

TEST(DeferredStencilTest, GeometryReferencesCarryProbeAndChannelBits)
{
    struct Case
    {
        int coefficientType;
        bool baked;
        int channel;
        uint32_t reference;
    };
    // In these rows 128 is present throughout, 64 is added unless the coefficient type is 2 or the
    // object is baked, and a channel of 0 or more adds 1 << channel. So {3, true, 3} gives 128 + 8
    // = 136, and channel -1 adds nothing.
    const Case table[] = {
        {0, false, -1, 192}, {1, false, -1, 192}, {2, false, -1, 128}, {0, true, -1, 128}, {0, false, 0, 193}, {3, true, 3, 136},
    };
    for (const Case& c : table)
        EXPECT_EQ(c.reference, GeometryStencilReference(c.coefficientType, c.baked, c.channel))
            << c.coefficientType << " " << c.baked << " " << c.channel;
    // 0xCF leaves out 0x10 and 0x20. Function 8 passes whatever the buffer holds and operation 2
    // writes the reference, so later geometry at a pixel replaces the probe and channel bits of
    // what it covers.
    const GfxStencilState state = GeometryPassStencilState();
    EXPECT_TRUE(state.stencilEnable);
    EXPECT_EQ(0xFF, state.readMask);
    EXPECT_EQ(0xCF, state.writeMask) << "the light-volume mark and bit 5 stay untouched";
    EXPECT_EQ(8, state.stencilFuncFront);
    EXPECT_EQ(2, state.stencilPassOpFront);
}

// The lights compare for equality (function 3) under the read mask. With 4 excluded, the mask is
// 148 but the reference stays 144, so a pixel carrying the channel bit 4 fails. The lightmapped
// spot asks for 192 under 192, so baked geometry, written as 128, is skipped.
TEST(DeferredStencilTest, EachKindOfLightGetsItsGeometryStencilAndCulling)
{
    struct Case
    {
        int type;
        bool nearPlane, farPlane;
        int lightmapMode;
        uint32_t excluded;
        bool quad, marking;
        uint32_t ref, readMask;
        int cull, zTest;
        const char* what;
    };
    // A volume cut by the near plane has lost part of its front, so its far side is drawn with the
    // depth test turned round. Cut by both planes, neither side is complete, and a quad takes
    // over.
    const Case table[] = {
        {kLightDirectional, false, false, 0, 0, true, false, 128, 128, 2, 4, "directional: a quad"},
        {kLightPoint, false, false, 0, 0, false, true, 144, 144, 2, 4, "point in view: marked volume"},
        {kLightPoint, false, false, 0, 4, false, true, 144, 148, 2, 4, "point skipping channel 2"},
        {kLightPoint, true, false, 0, 0, false, false, 128, 128, 1, 5, "camera inside: front faces, depth greater"},
        {kLightSpot, true, true, 0, 0, true, false, 128, 128, 2, 4, "crossing both planes: a quad"},
        {kLightSpot, false, false, 1, 0, false, false, 192, 192, 2, 4, "direct light in lightmaps: unmarked, 192"},
    };
    for (const Case& c : table)
    {
        ActiveLight light;
        light.lightType = c.type;
        light.intersectsNear = c.nearPlane;
        light.intersectsFar = c.farPlane;
        light.lightmapModeForRender = c.lightmapMode;
        // The second argument is already in the form of stencil channel bits: 4 stands for channel
        // 2, and it goes into the read mask unchanged.
        const LightDrawSetup setup = CalculateLightDrawSetup(light, c.excluded);
        EXPECT_EQ(c.quad, setup.quad) << c.what;
        EXPECT_EQ(c.marking, setup.marking) << c.what;
        EXPECT_EQ(c.ref, setup.stencilRef) << c.what;
        EXPECT_EQ(c.readMask, uint32_t(setup.stencil.readMask)) << c.what;
        EXPECT_EQ(3, setup.stencil.stencilFuncFront) << c.what;
        EXPECT_EQ(c.cull, setup.cullMode) << c.what;
        EXPECT_EQ(c.zTest, setup.depth.depthFunc) << c.what;
        EXPECT_FALSE(setup.depth.depthWrite) << c.what;
        // A light drawn without marking has write mask 0, so it leaves the stencil as it found it
        // for the lights that follow.
        EXPECT_EQ(c.marking ? 0x10 : 0, setup.stencil.writeMask) << c.what << ": only marking clears its mark";
    }
}

// The list grows from step to step, so the last result covers all three lights. Taken literally, a
// culling mask of 0 would exclude each of the 32 layers; such a light must add nothing instead.
// ~0x30 leaves out bits 4 and 5, hence 0x30.
TEST(DeferredStencilTest, ExcludedLayersAreThoseSomeLightLeavesOut)
{
    ActiveLights lights;
    EXPECT_EQ(0u, GetAllLayersExcludedByAtLeastALight(lights)) << "no lights";
    lights.lights.push_back(ActiveLight());
    lights.lights.back().cullingMask = 0xFFFFFFFFu;
    lights.lights.push_back(ActiveLight());
    lights.lights.back().cullingMask = 0;  // ignored
    EXPECT_EQ(0u, GetAllLayersExcludedByAtLeastALight(lights));
    lights.lights.push_back(ActiveLight());
    lights.lights.back().cullingMask = ~0x30u;
    EXPECT_EQ(0x30u, GetAllLayersExcludedByAtLeastALight(lights));
}

// ---- a camera frame on the recording device -------------------------------------------------

class DeferredCameraFrameTest : public deferredtestsupport::DeferredFrameTest
{
};

// G-buffer: the plane writes 192 (every bit replaced but the mark); the
// light passes where bit 7 is set; the final combine likewise.
const char* const kGBufferStencil = "S192:255/207/8/2/0";
// The fields are reference, read mask, write mask, compare function, pass operation and depth-fail
// operation. Geometry written as 192 passes because 192 & 128 equals 128; the zero write mask
// keeps the stencil intact for the final combine.
const char* const kLightStencil = "S128:128/0/3/0/0";

// Index 0 selects the first pair of the atlas, whose first texture is 4242. The check reads the
// device's parameter after the frame, so it sees the value the plane's draw left there.
TEST_F(DeferredCameraFrameTest, ARealtimeLightmappedObjectDrawsWithTheAtlasOfTheSettingsInForce)
{
    deferredtestsupport::ScopedRealtimeAtlas atlas(4242, 4343);
    MeshRenderer* plane = AddPlane(4.0f, 2.0f);
    plane->GetWritableRendererData().dynamicLightmapIndex = 0;
    RenderFrame(kRenderPathDeferred);
    EXPECT_EQ(4242u, GetGfxDevice()->GetBuiltinParamValues().GetTexEnvParam(kBuiltinTexDynamicLightmap).textureID.m_ID)
        << "the loop's tables, taken when it began, name the realtime atlas";
    // The renderers go while the atlas is still in scope; a fixture's TearDown runs after the
    // locals of the test body have been destroyed.
    m_Scene.DestroyRenderers();
}

TEST_F(DeferredCameraFrameTest, ADirectionalLightIsOneQuadOverTheGBufferPixels)
{
    AddPlane(4.0f, 2.0f);
    Light* sun = m_Lights.Make("Sun", kLightDirectional);
    // A turn of 60 degrees about x: sin 30 = 0.5 and cos 30 = 0.8660254. The light data is
    // refreshed afterwards so that it follows the new rotation.
    sun->GetGameObject().QueryComponent<Transform>()->SetRotation(Quaternionf(0.5f, 0.0f, 0.0f, 0.8660254f));
    sun->UpdateLightDataTransforms();
    const std::vector<std::string> frame = RenderFrame();
    EXPECT_TRUE(InOrder(frame, {"T4", "C", "P", kGBufferStencil, "D", "T1", "P", kLightStencil, "T1", "C", "P", kLightStencil, "D"})) << Join(frame);
    // The counts complement the ordered match by ruling out repeated G-buffer or light states
    // elsewhere in the frame.
    EXPECT_EQ(1, std::count(frame.begin(), frame.end(), std::string(kGBufferStencil))) << Join(frame);
    EXPECT_EQ(2, std::count(frame.begin(), frame.end(), std::string(kLightStencil))) << "the light and the final pass: " << Join(frame);
    // Read mask 255 with write mask 16 is the signature of the marking state, as the point light's
    // sequence below shows.
    for (const std::string& item : frame)
        EXPECT_EQ(std::string::npos, item.find(":255/16/")) << "no marking for a quad: " << Join(frame);
}

TEST_F(DeferredCameraFrameTest, APointLightInViewIsMarkedThenDrawnWhereMarked)
{
    AddPlane(4.0f, 2.0f);
    Light* point = m_Lights.Make("Point", kLightPoint, Vector3f(0.0f, 0.0f, 3.0f));
    // With the light at z = 3 the range covers 1.5 to 4.5, so the volume reaches the plane without
    // touching the near plane; otherwise the unmarked set-up would be chosen.
    point->SetRange(1.5f);
    // Traced for a plane pixel: 192 inverted once under write mask 16 becomes 208, and 208 & 144 =
    // 144 lets the light through. Zeroing bit 4 brings back 192, so the next light starts without
    // a mark. An even number of inversions also ends at 192, and the light skips that pixel.
    const std::vector<std::string> frame = RenderFrame();
    // Marking: compare always, depth-fail inverts bit 4; the light then
    // requires and clears it (reference 144, every operation zero).
    EXPECT_TRUE(InOrder(frame, {"T4", kGBufferStencil, "D", "T1", "P", "S192:255/16/8/0/5", "P", "S144:144/16/3/1/1", "T1", "C", "P", kLightStencil, "D"}))
        << Join(frame);
}

// A null lighting shader has to stop the loop before the G-buffer is set up, so the test looks for
// the geometry's stencil state and for the four-target bind.
TEST_F(DeferredCameraFrameTest, WithoutTheLightShaderNothingIsDrawn)
{
    m_Settings->Get().GetBuiltinShaderSettings(GraphicsSettings::kDeferredShading).m_Shader = PPtr<Shader>();
    AddPlane(4.0f, 2.0f);
    const std::vector<std::string> frame = RenderFrame();
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), std::string(kGBufferStencil))) << Join(frame);
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), std::string("T4"))) << "no G-buffer: " << Join(frame);
}

} // namespace DeferredShadingRenderLoopTestsFile
