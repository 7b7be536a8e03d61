// Projector nodes on the recording device: the projector picks as receivers
// the queue's nodes whose bounds touch its frustum outside its ignored
// layers, holds one reference on its material's shared data until the
// queue is reset, and draws every receiver again per material slot with
// the statically batched sub-mesh mapping, the projector matrices set per
// receiver; an earlier projector's node is never a receiver, and the node
// carries its material's render queue.
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ProjectorTestsFile
{

std::vector<std::pair<uint32_t, int>> g_Draws;

void RecordDraw(const RenderNodeQueue&, uint32_t nodeIndex, VertexInputMasks, int subMesh)
{
    g_Draws.emplace_back(nodeIndex, subMesh);
}

class ProjectorTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        if (HasFatalFailure())
            return;
        g_Draws.clear();
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        m_PreviousCamera = GetRenderManager().GetCurrentCameraPtr();
        GetRenderManager().SetCurrentCamera(nullptr);
        Shader* shader = Load("Hidden/Internal-Colored");
        ASSERT_NE(shader, nullptr);
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Material = Material::CreateMaterial(shader, Object::kHideNone);
        m_Owner = CreateGameObject("Projector", "Transform", nullptr);
        ASSERT_NE(m_Owner, nullptr);
        m_Projector.gameObject = m_Owner;
        m_Projector.parameters.nearClipPlane = 1.0f;
        m_Projector.parameters.farClipPlane = 10.0f;
        m_Projector.parameters.fieldOfView = 60.0f;
        m_Projector.material = PPtr<Material>(m_Material);
        m_Projector.ignoreLayers = 1u << 4;
    }

    void TearDown() override
    {
        m_Queue.Reset();
        if (GetRenderManagerPtr() != nullptr)
            GetRenderManager().SetCurrentCamera(m_PreviousCamera);
        if (m_Owner != nullptr)
            DestroyObjectHighLevel_Internal(m_Owner);
        if (m_Material != nullptr)
            DestroySingleObject(m_Material);
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        g_Draws.clear();
        PackedShaderTest::TearDown();
    }

    // Slot `index` with bounds around `centre`, on `layer`, three material
    // slots statically batched from sub-mesh 4 over two sub-meshes.
    void AddReceiver(uint32_t index, const Vector3f& centre, uint32_t layer)
    {
        RenderNode& node = m_Queue.GetNode(index);
        node.worldAABB = AABB(centre, Vector3f(0.5f, 0.5f, 0.5f));
        node.layer = layer;
        node.materialCount = 3;
        node.sharedMaterials = m_Slots;
        node.staticBatchInfo.firstSubMesh = 4;
        node.staticBatchInfo.subMeshCount = 2;
        node.drawCallback = &RecordDraw;
    }

    int Prepare(uint32_t slot)
    {
        PerThreadPageAllocator allocator(m_Queue.GetPageAllocator());
        return Projector::PrepareRenderNode(77, slot, m_Projector, m_Queue, allocator);
    }

    RenderNodeMaterial m_Slots[3];
    RenderNodeQueue m_Queue{kMemTempAlloc};
    Projector m_Projector;
    Material* m_Material = nullptr;
    GameObject* m_Owner = nullptr;
    Camera* m_PreviousCamera = nullptr;
    bool m_HadPassContext = false;
};

TEST_F(ProjectorTest, ReceiversInsideTheFrustumAreDrawnPerMaterialSlot)
{
    m_Queue.Resize(4);
    AddReceiver(0, Vector3f(0, 0, 5), 0);    // ahead: a receiver
    AddReceiver(1, Vector3f(0, 0, -5), 0);   // behind the projector
    AddReceiver(2, Vector3f(0.2f, 0, 6), 4); // ahead, but on an ignored layer
    // Counted while this test holds one reference of its own.
    SharedMaterialData* mine = m_Material->AcquireSharedMaterialData();
    const int before = mine->GetRefCount();
    mine->Release();

    ASSERT_EQ(Prepare(3), 1);
    const RenderNode& node = m_Queue.GetNode(3);
    EXPECT_EQ(node.nodeKind, 2u);
    EXPECT_EQ(node.layer, 77u);
    const ProjectorNodeData* data = static_cast<const ProjectorNodeData*>(node.customData);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->receiverCount, 1u);
    EXPECT_EQ(data->receivers[0], 0u);
    EXPECT_EQ(data->sharedMaterial->GetRefCount(), before);

    Recorder().ClearCalls();
    Projector_Render(m_Queue, 3, *GetSharedPassContext());
    // Slots 0, 1, 2 of a receiver batched over sub-meshes 4 and 5.
    const std::vector<std::pair<uint32_t, int>> expected = {{0u, 4}, {0u, 5}, {0u, 5}};
    EXPECT_EQ(g_Draws, expected);
    const Matrix4x4f& projector = Recorder().GetBuiltinParamValues().GetMatrixParam(BuiltinShaderMatrixParam(11));
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(projector.GetPtr()[i], data->settings.projectorMatrix.GetPtr()[i]) << i;

    // Resetting the queue drops the projector's reference.
    SharedMaterialData* shared = m_Material->AcquireSharedMaterialData();
    const int held = shared->GetRefCount();
    m_Queue.Reset();
    EXPECT_EQ(shared->GetRefCount(), held - 1);
    shared->Release();
}

TEST_F(ProjectorTest, AnEarlierProjectorsNodeIsNoReceiverAndTheNodeKeepsItsQueue)
{
    // The projector stands 5 units back: the origin, where a projector
    // node's empty bounds sit, lies inside its frustum.
    m_Owner->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -5));
    m_Queue.Resize(3);
    AddReceiver(0, Vector3f(0, 0, 0), 0);
    m_Material->SetCustomRenderQueue(2450);
    ASSERT_EQ(Prepare(1), 1);
    ASSERT_EQ(Prepare(2), 1);
    const ProjectorNodeData* second = static_cast<const ProjectorNodeData*>(m_Queue.GetNode(2).customData);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->receiverCount, 1u) << "the first projector's node is not drawn again";
    EXPECT_EQ(second->receivers[0], 0u);
    EXPECT_EQ(second->renderQueue, 2450);
    EXPECT_EQ(GetProjectorNodeQueue(m_Queue.GetNode(2)), 2450);

    // Without a queue of its own, the material's shader's.
    m_Queue.Reset();
    m_Queue.Resize(2);
    AddReceiver(0, Vector3f(0, 0, 0), 0);
    m_Material->SetCustomRenderQueue(-1);
    ASSERT_EQ(Prepare(1), 1);
    EXPECT_EQ(GetProjectorNodeQueue(m_Queue.GetNode(1)), m_Material->GetShader()->GetIntShader()->GetRenderQueue(0));
}

TEST_F(ProjectorTest, NoReceiverOrNoMaterialAddsNoNodeAndTakesNoReference)
{
    m_Queue.Resize(3);
    AddReceiver(0, Vector3f(0, 0, -5), 0);  // behind
    AddReceiver(1, Vector3f(0, 0, 30), 0);  // past the far plane
    SharedMaterialData* shared = m_Material->AcquireSharedMaterialData();
    const int held = shared->GetRefCount();
    EXPECT_EQ(Prepare(2), 0);
    EXPECT_EQ(shared->GetRefCount(), held);
    EXPECT_EQ(m_Queue.GetNode(2).customData, nullptr);
    shared->Release();

    AddReceiver(0, Vector3f(0, 0, 5), 0);
    m_Projector.material = PPtr<Material>();
    EXPECT_EQ(Prepare(2), 0);
}

}
