#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingGroup.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/BillboardBatchManager.h"
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/Graphics/LODGroup.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// A component that listens for "OnWillRenderObject" (so its game object's
// renderers ask for the message) and counts what it hears.
class WillRenderListener : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(WillRenderListener, Zelto::Component)
public:
    WillRenderListener(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    static const MessageIdentifier& Message() { return *MessageIdentifier::Find("OnWillRenderObject"); }
    static void InitializeClass() { RegisterMessageMethod<WillRenderListener, &WillRenderListener::OnWillRender>(Message()); }
    uint32_t CalculateSupportedMessages() override
    {
        const int id = Message().GetMessageID();
        return id >= 0 && id < 32 ? 1u << id : 0u;
    }
    void OnWillRender(MessageData&)
    {
        ++heard;
        if (onHeard)
            onHeard();
    }
    int heard = 0;
    std::function<void()> onHeard;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(WillRenderListener)
ZELTO_REGISTER_CLASS(WillRenderListener, "WillRenderListener", "", 1960101, kTypeHasInitializeClass)

// A component on a camera's game object that runs an action from its
// "OnPreRender" and from its "OnPostRender".
class CameraMessageListener : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(CameraMessageListener, Zelto::Component)
public:
    CameraMessageListener(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    static void InitializeClass()
    {
        RegisterMessageMethod<CameraMessageListener, &CameraMessageListener::OnPreRender>(*MessageIdentifier::Find("OnPreRender"));
        RegisterMessageMethod<CameraMessageListener, &CameraMessageListener::OnPostRender>(*MessageIdentifier::Find("OnPostRender"));
    }
    void OnPreRender(MessageData&)
    {
        if (onPreRender)
            onPreRender();
    }
    void OnPostRender(MessageData&)
    {
        if (onPostRender)
            onPostRender();
    }
    std::function<void()> onPreRender;
    std::function<void()> onPostRender;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(CameraMessageListener)
ZELTO_REGISTER_CLASS(CameraMessageListener, "CameraMessageListener", "", 1960102, kTypeHasInitializeClass)

// Its own namespace: test files share translation units in unity builds.
namespace CullingSourcesTestsFile
{

namespace
{
    double s_Now = 0.0;
    double TestClock() { return s_Now; }

    class CountingRenderer : public IntermediateRenderer
    {
    public:
        explicit CountingRenderer(int& destroyed) : IntermediateRenderer(0), m_Destroyed(destroyed) {}
        ~CountingRenderer() override { ++m_Destroyed; }
        uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
        void Destroy() override
        {
            CountingRenderer* self = this;
            ZELTO_DELETE(self, kMemRenderer);
        }

    private:
        int& m_Destroyed;
    };

    std::vector<int32_t> Visible(CullResults& results, int set)
    {
        const IndexList& list = results.GetCullingOutput().visible[set];
        std::vector<int32_t> v(list.indices, list.indices + list.size);
        std::sort(v.begin(), v.end());
        return v;
    }
}

// A camera at the origin looking along +z (field of view 60: the LOD
// metric is 1.1547 times the distance), renderers made by the renderer test
// environment (with job workers: culling runs on jobs), and the LOD group
// and intermediate renderer managers.
class CullingSourcesTest : public ::testing::Test
{
protected:
    CullingSourcesTest() : m_Renderers(2)
    {
        if (GetLODGroupManagerPtr() == nullptr)
        {
            InitializeLODGroupManager();
            m_OwnsLODManager = true;
        }
        if (GetIntermediateRendererManagerPtr() == nullptr)
        {
            InitializeIntermediateRendererManager();
            m_OwnsIntermediateManager = true;
        }
        s_Now = 100.0;
        GetLODGroupManager().SetClock(&TestClock);
        m_Camera = m_Maker.Make("Culling");
    }
    ~CullingSourcesTest() override
    {
        m_Group.reset();
        m_Maker.DestroyAll();
        GetLODGroupManager().SetClock(nullptr);
        GetRendererScene().ClearIntermediateRenderers();
        if (m_OwnsLODManager)
            CleanupLODGroupManager();
        if (m_OwnsIntermediateManager)
            CleanupIntermediateRendererManager();
    }

    void Cull(CullResults& results)
    {
        s_Now += 0.01;  // past the LOD data's millisecond
        m_Camera->Cull(results);
        ASSERT_TRUE(results.IsCulled());
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    ScopedRecordingGfxDevice m_Device;
    RendererTestEnvironment m_Renderers;
    cameratestsupport::CameraMaker m_Maker;
    Camera* m_Camera = nullptr;
    std::unique_ptr<LODGroup> m_Group;
    bool m_OwnsLODManager = false;
    bool m_OwnsIntermediateManager = false;
};

// What a cull hands on of where the camera is: the scene's culling position
// and the LOD selection's camera position are the camera's world position,
// and the shadow data's two clip matrices are the camera's world-to-clip
// matrix, for a camera moved and turned under a moved, turned and scaled
// parent.
TEST_F(CullingSourcesTest, TheCullHandsOnTheCamerasWorldPositionAndClipMatrix)
{
    ASSERT_NE(m_Camera, nullptr);
    Camera* holder = m_Maker.Make("Holder");
    ASSERT_NE(holder, nullptr);
    Transform& parent = *holder->GetGameObject().QueryComponent<Transform>();
    parent.SetPosition(Vector3f(4.0f, -1.0f, 2.5f));
    parent.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.9f));
    parent.SetLocalScale(Vector3f(1.5f, 1.5f, 1.5f));
    Transform& transform = *m_Camera->GetGameObject().QueryComponent<Transform>();
    transform.SetParent(&parent, kSetParentKeepLocal);
    transform.SetLocalPosition(Vector3f(0.5f, 2.0f, -3.0f));
    transform.SetLocalRotation(AxisAngleToQuaternion(Normalize(Vector3f(1.0f, 0.2f, 0.0f)), 0.3f));
    const Vector3f position = transform.GetPosition();
    ASSERT_GT(Magnitude(position - Vector3f(0.5f, 2.0f, -3.0f)), 1.0f) << "the parent moves the camera";

    CullResults results;
    Cull(results);
    const CullingParameters& parameters = results.GetSceneCullParameters().cullingParameters;
    const Matrix4x4f& expected = m_Camera->GetWorldToClipMatrix();
    for (const Vector3f& got : {parameters.position, parameters.lodParameters.cameraPosition})
    {
        EXPECT_NEAR(position.x, got.x, 1e-4f);
        EXPECT_NEAR(position.y, got.y, 1e-4f);
        EXPECT_NEAR(position.z, got.z, 1e-4f);
    }
    const ShadowCullData* shadow = results.GetShadowCullData();
    ASSERT_NE(shadow, nullptr) << "the camera's cull asks for lights";
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(expected.GetPtr()[i], shadow->worldToClip.GetPtr()[i]) << i;
        EXPECT_EQ(expected.GetPtr()[i], shadow->cameraWorldToClip.GetPtr()[i]) << i;
    }
}

TEST_F(CullingSourcesTest, TheCameraDrawsTheLevelItsDistanceSelects)
{
    ASSERT_NE(m_Camera, nullptr);
    TestRenderer* fine = m_Renderers.Make("Fine", Vector3f(0, 0, 5));
    TestRenderer* coarse = m_Renderers.AddTo(*fine);
    TestRenderer* loose = m_Renderers.Make("Loose", Vector3f(1, 0, 5));
    m_Group = std::make_unique<LODGroup>(m_Renderers.TransformOf(*fine));
    LODGroup::LOD lods[3];
    const float heights[] = {0.6f, 0.3f, 0.1f};
    for (int i = 0; i < 3; ++i)
        lods[i].screenRelativeHeight = heights[i];
    lods[0].renderers.push_back(fine->GetInstanceID());
    lods[0].fadeTransitionWidth = 0.5f;  // a band of 0.833 before level 0 ends
    lods[1].renderers.push_back(coarse->GetInstanceID());
    m_Group->SetSize(2.0f);
    m_Group->SetFadeMode(LODGroup::kFadeModeCrossFade);
    m_Group->SetLODs(lods, 3);
    ASSERT_TRUE(m_Group->Enable());

    {
        CullResults results;
        Cull(results);  // metric 5.77: level 1
        EXPECT_EQ(Visible(results, 1), (std::vector<int32_t>{coarse->GetSceneHandle(), loose->GetSceneHandle()}));
    }
    m_Renderers.TransformOf(*fine).SetPosition(Vector3f(0, 0, 2));
    {
        CullResults results;
        Cull(results);  // metric 2.31: level 0
        EXPECT_EQ(Visible(results, 1), (std::vector<int32_t>{fine->GetSceneHandle(), loose->GetSceneHandle()}));
    }
    m_Renderers.TransformOf(*fine).SetPosition(Vector3f(0, 0, 2.6f));
    {
        CullResults results;
        Cull(results);  // metric 3.0: inside level 0's band, both drawn
        std::vector<int32_t> expected{fine->GetSceneHandle(), coarse->GetSceneHandle(), loose->GetSceneHandle()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Visible(results, 1), expected);
        // The nodes carry the cross-fade: the finer level's renderer and
        // the coarser one's, the loose renderer none.
        SharedRendererScene* scene = results.GetOrCreateSharedRendererScene();
        ASSERT_NE(scene, nullptr);
        const RenderNodeQueue& nodes = scene->GetRenderNodes();
        int seen = 0;
        for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
        {
            const RenderNode& node = nodes.GetNode(i);
            if (node.instanceID == fine->GetInstanceID())
            {
                EXPECT_EQ(node.lodFadeKind, 2);
                EXPECT_NEAR(node.lodFade / 65535.0f, (3.3333f - 1.1547f * 2.6f) / 0.8333f, 0.01f);
                ++seen;
            }
            else if (node.instanceID == coarse->GetInstanceID())
            {
                EXPECT_EQ(node.lodFadeKind, 3);
                ++seen;
            }
            else if (node.instanceID == loose->GetInstanceID())
            {
                EXPECT_EQ(node.lodFadeKind, 0);
                ++seen;
            }
        }
        EXPECT_EQ(seen, 3);
    }
    m_Renderers.TransformOf(*fine).SetPosition(Vector3f(0, 0, 30));
    {
        CullResults results;
        Cull(results);  // metric 34.6: past the last level, culled
        EXPECT_EQ(Visible(results, 1), (std::vector<int32_t>{loose->GetSceneHandle()}));
    }
}

// A camera's cull tells the renderers it sees for the first time, and the
// frame's visibility pass those it no longer sees; a renderer whose game
// object listens hears "OnWillRenderObject" once per cull that sees it, and
// a renderer its handler disables leaves the scene only once the cull is
// over, without disturbing the others.
TEST_F(CullingSourcesTest, CullingSendsVisibilityAndWillRenderObjectToWhatItSees)
{
    ASSERT_NE(m_Camera, nullptr);
    TestRenderer* seen = m_Renderers.Make("Seen", Vector3f(0, 0, 5));
    TestRenderer* behind = m_Renderers.Make("Behind", Vector3f(0, 0, -5));
    TestRenderer* other = m_Renderers.Make("Other", Vector3f(1, 0, 5));
    GameObject& listening = seen->GetGameObject();
    WillRenderListener* listener = Object::Produce<WillRenderListener>();
    listening.AddComponentInternal(listener);
    seen->SetEnabled(false);
    seen->SetEnabled(true);  // re-enters with its object's listening bit
    ASSERT_NE(0u, m_Renderers.Scene().GetNode(seen->GetSceneHandle()).nodeFlags & SceneNode::kWillRenderObject);
    {
        CullResults results;
        Cull(results);
    }
    EXPECT_EQ(1, seen->becameVisible);
    EXPECT_EQ(1, other->becameVisible);
    EXPECT_EQ(0, behind->becameVisible);
    EXPECT_EQ(1, listener->heard);
    m_Renderers.Scene().NotifyInvisible();  // the frame ends: all were seen

    m_Renderers.TransformOf(*seen).SetPosition(Vector3f(0, 0, -5));
    {
        CullResults results;
        Cull(results);
    }
    EXPECT_EQ(1, listener->heard) << "not seen, not told";
    m_Renderers.Scene().NotifyInvisible();
    EXPECT_EQ(1, seen->becameInvisible);
    EXPECT_EQ(0, other->becameInvisible);

    // Seen again, its handler disables it: it stays in place while the
    // camera works and leaves once the scene's changes are applied.
    m_Renderers.TransformOf(*seen).SetPosition(Vector3f(0, 0, 5));
    listener->onHeard = [&] { seen->SetEnabled(false); };
    {
        CullResults results;
        Cull(results);
        EXPECT_EQ(2, listener->heard);
        EXPECT_EQ(1u, m_Renderers.Scene().GetPendingRemovalCount());
    }
    m_Renderers.Scene().ApplyPendingAddRemoveNodes();
    EXPECT_FALSE(seen->IsInScene());
    EXPECT_TRUE(other->IsInScene());
    EXPECT_EQ(other, m_Renderers.Scene().GetNode(other->GetSceneHandle()).renderer);
    listener->onHeard = nullptr;
    listening.RemoveComponentAtIndex(listening.GetComponentIndex(listener));
    DestroySingleObject(listener);
}

// Through the render manager's own services, as the player renders: a
// renderer disabled in "OnPreRender" waits for removal (the scene is locked
// there); destroyed in "OnPostRender" and followed by another renderer's
// removal before the camera's pending changes are applied, its waiting node
// is moved without being read (AddressSanitizer watches), and the camera's
// end applies the rest.
TEST_F(CullingSourcesTest, ARendererDisabledInPreRenderAndDestroyedBeforeAnotherRemovalIsClean)
{
    ASSERT_NE(m_Camera, nullptr);
    const RenderManagerHooks& hooks = RenderManager::GetHooks();
    ASSERT_NE(hooks.beginCameraRender, nullptr) << "the render manager starts with the renderer scene's services";
    ASSERT_NE(hooks.applyPendingAddRemoveNodes, nullptr);
    ASSERT_NE(hooks.updateAllRenderers, nullptr);
    TestRenderer* keep = m_Renderers.Make("Keep", Vector3f(0, 0, 5));
    TestRenderer* other = m_Renderers.Make("Other", Vector3f(1, 0, 5));
    TestRenderer* gone = m_Renderers.Make("Gone", Vector3f(-1, 0, 5));
    ASSERT_EQ(int(m_Renderers.Scene().GetNodeCount()) - 1, gone->GetSceneHandle());
    // The camera renders with the shared pass context and the temporary
    // pool, as at the player's start.
    const bool hadPassContext = GetSharedPassContext() != nullptr;
    ShaderPassContextInitialize();
    RenderBufferManager::InitRenderBufferManager();
    GameObject& cameraObject = m_Camera->GetGameObject();
    CameraMessageListener* listener = Object::Produce<CameraMessageListener>();
    cameraObject.AddComponentInternal(listener);
    int preRenders = 0;
    listener->onPreRender = [&] {
        ++preRenders;
        gone->SetEnabled(false);
        EXPECT_EQ(1u, m_Renderers.Scene().GetPendingRemovalCount()) << "locked while OnPreRender runs";
    };
    listener->onPostRender = [&] {
        m_Renderers.Destroy(gone);
        gone = nullptr;
        other->SetEnabled(false);
    };
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(1, preRenders);
    EXPECT_EQ(0u, m_Renderers.Scene().GetPendingRemovalCount());
    EXPECT_TRUE(keep->IsInScene());
    EXPECT_FALSE(other->IsInScene());
    for (size_t h = 0; h < m_Renderers.Scene().GetNodeCount(); ++h)
        EXPECT_FALSE(m_Renderers.Scene().GetNode(int(h)).IsRemoved()) << h;
    EXPECT_EQ(keep, m_Renderers.Scene().GetNode(keep->GetSceneHandle()).renderer);
    listener->onPreRender = nullptr;
    listener->onPostRender = nullptr;
    cameraObject.RemoveComponentAtIndex(cameraObject.GetComponentIndex(listener));
    DestroySingleObject(listener);
    RenderBufferManager::CleanupRenderBufferManager();
    if (!hadPassContext)
        ShaderPassContextCleanup();
}

// What a renderer type's culling callback heard in one frame.
struct HeardCull
{
    std::vector<BaseRenderer*> renderers;
    RendererCullingCallbackProperties* properties = nullptr;
    int calls = 0;
    int preRendersBefore = -1;
};
HeardCull* s_Heard = nullptr;
int* s_PreRenders = nullptr;

void HearCull(BaseRenderer** renderers, uint64_t count, const RendererCullingCallbackProperties& properties)
{
    ++s_Heard->calls;
    s_Heard->renderers.assign(renderers, renderers + count);
    if (s_Heard->properties != nullptr)
        *s_Heard->properties = properties;
    s_Heard->preRendersBefore = *s_PreRenders;
}

// A camera's render hands the renderers it sees to their type's culling
// callbacks once, after "OnPreRender", with the camera's view; types
// without callbacks collect nothing. The same render sets the billboard
// values for its view and clears the camera-position keyword, which no
// quality level asks for here.
TEST_F(CullingSourcesTest, TheRenderHandsVisibleRenderersToTheirTypesCullingCallbacksAndSetsTheBillboardView)
{
    ASSERT_NE(m_Camera, nullptr);
    Transform* cameraTransform = m_Camera->GetGameObject().QueryComponent<Transform>();
    ASSERT_NE(cameraTransform, nullptr);
    cameraTransform->SetPosition(Vector3f(0.5f, 1.0f, -2.0f));
    TestRenderer* seen = m_Renderers.Make("Seen", Vector3f(0.5f, 1.0f, 5.0f));
    TestRenderer* behind = m_Renderers.Make("Behind", Vector3f(0.5f, 1.0f, -9.0f));
    TestRenderer* otherType = m_Renderers.Make("OtherType", Vector3f(1.0f, 1.0f, 5.0f));
    otherType->SetRendererType(kRendererTrail);
    ASSERT_NE(behind, nullptr);

    const bool hadPassContext = GetSharedPassContext() != nullptr;
    ShaderPassContextInitialize();
    RenderBufferManager::InitRenderBufferManager();
    const int faceKeyword = BillboardBatchManager::GetFaceCameraPositionKeyword();
    ASSERT_GE(faceKeyword, 0);
    GetSharedPassContext()->keywords.Enable(uint32_t(faceKeyword));

    GameObject& cameraObject = m_Camera->GetGameObject();
    CameraMessageListener* listener = Object::Produce<CameraMessageListener>();
    cameraObject.AddComponentInternal(listener);
    int preRenders = 0;
    listener->onPreRender = [&] { ++preRenders; };
    RendererCullingCallbackProperties heardProperties(*m_Camera, Matrix4x4f::identity);
    heardProperties.cameraType = -7;
    HeardCull heard;
    heard.properties = &heardProperties;
    s_Heard = &heard;
    s_PreRenders = &preRenders;
    auto& callbacks = GlobalCallbacks::Get().rendererCullingCallbacks[TestRenderer::kTestType];
    ASSERT_TRUE(callbacks.Register(&HearCull));

    GetRenderManager().RenderCameras(0, nullptr, nullptr);

    callbacks.Unregister(&HearCull);
    EXPECT_EQ(1, heard.calls);
    EXPECT_EQ(heard.renderers, std::vector<BaseRenderer*>{seen}) << "only the visible renderer of the type with callbacks";
    EXPECT_EQ(1, heard.preRendersBefore) << "after OnPreRender";
    EXPECT_EQ(heardProperties.cameraType, m_Camera->GetCameraType());
    EXPECT_EQ(heardProperties.isShadowCulling, 0);
    EXPECT_EQ(heardProperties.position.z, -2.0f);
    EXPECT_EQ(heardProperties.farPlane, m_Camera->GetFar());
    const Matrix4x4f& view = m_Camera->GetWorldToCameraMatrix();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(heardProperties.viewMatrix.GetPtr()[i], view.GetPtr()[i]) << "view element " << i;
        EXPECT_FLOAT_EQ(heardProperties.worldToCameraMatrix.GetPtr()[i], view.GetPtr()[i]) << "world-to-camera element " << i;
    }

    Vector3f tangent, normal;
    float angle = 0.0f;
    CalculateBillboardProperties(view, tangent, normal, angle);
    BuiltinShaderParamValues& values = GetGfxDevice()->GetBuiltinParamValues();
    const Vector4f cameraParams = values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardCameraParams));
    EXPECT_FLOAT_EQ(cameraParams.x, 0.5f);
    EXPECT_FLOAT_EQ(cameraParams.y, 1.0f);
    EXPECT_FLOAT_EQ(cameraParams.z, -2.0f);
    EXPECT_FLOAT_EQ(cameraParams.w, angle);
    const Vector4f billboardNormal = values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardNormal));
    EXPECT_FLOAT_EQ(billboardNormal.x, normal.x);
    EXPECT_FLOAT_EQ(billboardNormal.z, normal.z);
    const Vector4f billboardTangent = values.GetVectorParam(BuiltinShaderVectorParam(kShaderVecBillboardTangent));
    EXPECT_FLOAT_EQ(billboardTangent.x, tangent.x);
    EXPECT_FALSE(GetSharedPassContext()->keywords.IsEnabled(uint32_t(faceKeyword)));

    s_Heard = nullptr;
    s_PreRenders = nullptr;
    listener->onPreRender = nullptr;
    cameraObject.RemoveComponentAtIndex(cameraObject.GetComponentIndex(listener));
    DestroySingleObject(listener);
    RenderBufferManager::CleanupRenderBufferManager();
    if (!hadPassContext)
        ShaderPassContextCleanup();
}

// The camera's cull runs the process's culling groups: a group aimed at
// this camera hears which of its spheres came into view.
TEST_F(CullingSourcesTest, TheCamerasCullRunsTheCullingGroupsAimedAtIt)
{
    ASSERT_NE(m_Camera, nullptr);
    // The runtime's start makes the manager; a test process may not have run it.
    const bool ownsManager = GetCullingGroupManager() == nullptr;
    InitializeCullingGroupManager();
    CullingGroupManager* manager = GetCullingGroupManager();
    ASSERT_NE(manager, nullptr);
    struct Heard
    {
        std::vector<std::vector<int32_t>> calls;
        static void Record(CullingGroup&, const CullingGroupEvent* events, size_t count, void* userData)
        {
            std::vector<int32_t> indices;
            for (size_t i = 0; i < count; ++i)
                indices.push_back(events[i].m_Index);
            static_cast<Heard*>(userData)->calls.push_back(indices);
        }
    } heard;
    const Vector4f spheres[] = {Vector4f(0, 0, 5, 0.5f), Vector4f(0, 0, -5, 0.5f), Vector4f(0.5f, 0, 8, 0.5f)};
    CullingGroup group;
    group.SetTargetCamera(m_Camera->GetInstanceID());
    group.SetBoundingSpheres(spheres, 3);
    group.SetVisibleBeyondLastBand(true);
    group.SetEventCallback(&Heard::Record, &heard);
    manager->AddCullingGroup(&group);
    {
        CullResults results;
        Cull(results);
    }
    manager->RemoveCullingGroup(&group);
    if (ownsManager)
        CleanupCullingGroupManager();
    EXPECT_EQ(heard.calls, (std::vector<std::vector<int32_t>>{{0, 2}, {}}));
    EXPECT_NE(0, group.GetState(0) & CullingGroup::kVisibleBit);
    EXPECT_EQ(0, group.GetState(1) & CullingGroup::kVisibleBit);
}

TEST_F(CullingSourcesTest, IntermediateRenderersAreCulledWithTheSceneAndClearedAfterTheCamera)
{
    ASSERT_NE(m_Camera, nullptr);
    int destroyed = 0;
    const int32_t id = m_Camera->GetInstanceID();
    IntermediateRenderers& own = GetIntermediateRendererManager().GetIntermediateRenderers(id);
    own.Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)));
    own.Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 0, -5), Vector3f(1, 1, 1)));  // behind
    own.Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 1, 8), Vector3f(1, 1, 1)));
    IntermediateRenderers& everyCamera = GetRendererScene().GetIntermediateRenderers();
    everyCamera.Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 0, -9), Vector3f(1, 1, 1)));
    everyCamera.Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed), AABB(Vector3f(0, 0, 9), Vector3f(1, 1, 1)));
    {
        CullResults results;
        Cull(results);
        EXPECT_EQ(Visible(results, 2), (std::vector<int32_t>{1}));
        EXPECT_EQ(Visible(results, 3), (std::vector<int32_t>{0, 2}));
    }

    // The render manager's hook drops the camera's renderers after it rendered.
    ASSERT_NE(RenderManager::GetHooks().clearIntermediateRenderers, nullptr);
    RenderManager::GetHooks().clearIntermediateRenderers(id);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(GetIntermediateRendererManager().FindIntermediateRenderers(id)->GetCount(), 0u);
    GetRendererScene().ClearIntermediateRenderers();
    EXPECT_EQ(destroyed, 5);

    // A destroyed camera's list goes with it.
    GetIntermediateRendererManager().GetIntermediateRenderers(id).Add(ZELTO_NEW(CountingRenderer, kMemRenderer)(destroyed),
                                                                      AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)));
    m_Maker.Destroy(m_Camera);
    m_Camera = nullptr;
    EXPECT_EQ(destroyed, 6);
    EXPECT_EQ(GetIntermediateRendererManager().FindIntermediateRenderers(id), nullptr);
}

TEST_F(CullingSourcesTest, ACameraWithoutQueuedRenderersMakesNoListAndADestroyedCameraForgetsItsLODData)
{
    ASSERT_NE(m_Camera, nullptr);
    const int32_t id = m_Camera->GetInstanceID();
    CullResults results;
    Cull(results);
    EXPECT_EQ(GetIntermediateRendererManager().FindIntermediateRenderers(id), nullptr);
    EXPECT_EQ(results.GetCullingOutput().visible[3].size, 0);
    ASSERT_NE(results.GetSceneCullParameters().lodDataArrays, nullptr);
    EXPECT_EQ(results.GetSceneCullParameters().lodDataArrays[0].count, GetLODGroupManager().GetLODGroupCount());
    EXPECT_NE(GetLODGroupManager().FindCameraLODData(id), nullptr);
    m_Maker.Destroy(m_Camera);
    m_Camera = nullptr;
    EXPECT_EQ(GetLODGroupManager().FindCameraLODData(id), nullptr);
}

}  // namespace CullingSourcesTestsFile
