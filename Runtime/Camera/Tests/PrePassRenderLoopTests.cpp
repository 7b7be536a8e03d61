// The light pre-pass loop on the recording device: the base pass writes
// the geometry stencil bits into the normals target with the camera's
// depth, each light draws into the light buffer where bit 7 is set, and the
// final pass draws the objects again into the camera target; a scene
// without lights still runs the final pass, against the 16 x 16
// substitute light buffer; objects without a pre-pass sub-shader are left
// to the forward loop.
#include "Runtime/Camera/RenderLoops/PrePassRenderLoop.h"
#include "Runtime/Camera/Tests/DeferredFrameTestSupport.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace PrePassRenderLoopTestsFile
{

class PrePassFrameTest : public deferredtestsupport::DeferredFrameTest
{
};

const char* const kBaseStencil = "S192:255/207/8/2/0";
const char* const kLightStencil = "S128:128/0/3/0/0";

TEST_F(PrePassFrameTest, ARealtimeLightmappedObjectDrawsWithTheAtlasOfTheSettingsInForce)
{
    deferredtestsupport::ScopedRealtimeAtlas atlas(4242, 4343);
    MeshRenderer* plane = AddPlane(4.0f, 2.0f);
    plane->GetWritableRendererData().dynamicLightmapIndex = 0;
    RenderFrame(kRenderPathPrePass);
    EXPECT_EQ(4242u, GetGfxDevice()->GetBuiltinParamValues().GetTexEnvParam(kBuiltinTexDynamicLightmap).textureID.m_ID)
        << "the loop's tables, taken when it began, name the realtime atlas";
    m_Scene.DestroyRenderers();
}

TEST_F(PrePassFrameTest, BaseLightAndFinalPassesRunInOrder)
{
    AddPlane(4.0f, 2.0f);
    Light* sun = m_Lights.Make("Sun", kLightDirectional);
    sun->GetGameObject().QueryComponent<Transform>()->SetRotation(Quaternionf(0.5f, 0.0f, 0.0f, 0.8660254f));
    sun->UpdateLightDataTransforms();
    const std::vector<std::string> frame = RenderFrame(kRenderPathPrePass);
    // Normals target, light buffer, camera target: one colour target each.
    EXPECT_TRUE(InOrder(frame, {"T1", "C", "P", kBaseStencil, "D", "T1", "C", "P", kLightStencil, "T1", "C", "P", "D"})) << Join(frame);
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), std::string("T4"))) << "no G-buffer: " << Join(frame);
    EXPECT_EQ(1, std::count(frame.begin(), frame.end(), std::string(kLightStencil))) << Join(frame);
}

TEST_F(PrePassFrameTest, WithoutLightsTheFinalPassStillDrawsTheObjects)
{
    AddPlane(4.0f, 2.0f);
    const std::vector<std::string> frame = RenderFrame(kRenderPathPrePass);
    EXPECT_TRUE(InOrder(frame, {"T1", kBaseStencil, "D", "T1", "C", "T1", "C", "D"})) << Join(frame);
    EXPECT_EQ(0, std::count(frame.begin(), frame.end(), std::string(kLightStencil))) << Join(frame);
    const std::vector<RecordedGfxCall> clears = Recorder().GetCalls("Clear");
    bool whiteClear = false;
    for (const RecordedGfxCall& clear : clears)
        whiteClear = whiteClear || clear.arguments.rfind("1,1,1,1,1", 0) == 0;
    EXPECT_TRUE(whiteClear) << "the substitute light buffer is cleared to white without HDR";
}

TEST_F(PrePassFrameTest, TheLoopSortsTheOpaqueListLikeTheDeferredOne)
{
    RenderNodeQueue nodes(kMemRenderer);
    nodes.Resize(3);
    nodes.GetNode(0).lightmapIndex = 4;
    nodes.GetNode(1).lightmapIndex = 1;
    RenderObjectData a = {}, b = {}, c = {};
    a.nodeIndex = 0, a.sortDepth = -10.0f;
    b.nodeIndex = 1, b.sortDepth = -10.1f;
    c.nodeIndex = 2, c.sortDepth = -10.2f;
    const RenderPrePassObjectSorter prePass{true, &nodes};
    const RenderDeferredObjectSorter deferred{true, &nodes};
    const RenderObjectData* all[3] = {&a, &b, &c};
    for (const RenderObjectData* x : all)
        for (const RenderObjectData* y : all)
            EXPECT_EQ(deferred(*x, *y), prePass(*x, *y)) << x->nodeIndex << " " << y->nodeIndex;
    EXPECT_TRUE(prePass(b, a)) << "lightmap 1 before lightmap 4";
}

} // namespace PrePassRenderLoopTestsFile
