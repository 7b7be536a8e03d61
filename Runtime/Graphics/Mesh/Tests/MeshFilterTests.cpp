// The mesh filter keeping its game object's renderer on its mesh, through
// the renderer link a test renderer installs.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Stands in for the mesh renderer: its mesh, its static-batch range and the
// filter messages it received.
class FakeMeshRenderer : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(FakeMeshRenderer, Zelto::Component)
public:
    FakeMeshRenderer(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    // Called during class set-up because the registration below carries kTypeHasInitializeClass.
    // Without this handler m_Messages would stay 0.
    static void InitializeClass() { RegisterMessageMethod<FakeMeshRenderer, &FakeMeshRenderer::OnFilterChanged>(kMeshFilterChanged); }
    void OnFilterChanged(MessageData&) { ++m_Messages; }
    // Only the base class's fields are transferred; the test fields below are not stored.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    PPtr<Mesh> m_Mesh;
    // Counts calls of the link's setter only. A test that writes m_Mesh directly leaves it
    // unchanged.
    int m_SetCalls = 0;
    int m_Messages = 0;
    uint32_t m_FirstBatch = 0;
    uint32_t m_BatchCount = 0;
};
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(FakeMeshRenderer)
ZELTO_REGISTER_CLASS(FakeMeshRenderer, "FakeMeshRenderer", "", 1904311, kTypeHasInitializeClass)

namespace
{
    // The functions find the renderer on a game object, read and set its mesh, and read and set
    // its static-batch range. The casts hold because the first function hands out only a
    // FakeMeshRenderer or null. The table has static storage, since SetMeshRendererLink is given
    // its address.
    const MeshRendererLink kFakeLink = {
        [](GameObject& go) -> Zelto::Component* { return go.QueryComponent<FakeMeshRenderer>(); },
        [](Zelto::Component& r) -> Mesh* { return static_cast<FakeMeshRenderer&>(r).m_Mesh; },
        [](Zelto::Component& r, Mesh* mesh) {
            auto& renderer = static_cast<FakeMeshRenderer&>(r);
            // The batch range is left alone here, so a range the filter wants changed or kept has
            // to go through the last two functions.
            renderer.m_Mesh = mesh;
            ++renderer.m_SetCalls;
        },
        [](Zelto::Component& r, uint32_t& first, uint32_t& count) {
            first = static_cast<FakeMeshRenderer&>(r).m_FirstBatch;
            count = static_cast<FakeMeshRenderer&>(r).m_BatchCount;
        },
        [](Zelto::Component& r, uint32_t first, uint32_t count) {
            static_cast<FakeMeshRenderer&>(r).m_FirstBatch = first;
            static_cast<FakeMeshRenderer&>(r).m_BatchCount = count;
        },
    };

    // The stored form of an older filter, whose field had another name.
    struct OldMeshFilterForm
    {
        PPtr<GameObject> gameObject;
        PPtr<Mesh> lodMesh;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(gameObject, "m_GameObject");
            // The name differs from the current "m_Mesh", so a plain match by name would leave the
            // filter's mesh empty.
            transfer.Transfer(lodMesh, "m_LodMesh");
        }
        // Former names are looked up by class name, so the old form has to carry the filter's own.
        static const char* GetTypeString() { return "MeshFilter"; }
    };
}

// Installs the fake link for each test and puts the previous one back. The game object and the
// shared mesh are ready, while each test adds the components itself, because the order of adding
// them is part of what is tested.
class MeshFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_PreviousLink = SetMeshRendererLink(&kFakeLink);
        m_GameObject = CreateGameObject("Filtered", "Transform", nullptr);
        m_Mesh = Object::Produce<Mesh>();
        m_Mesh->SetName("Shared");
        const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m_Mesh->SetVertices(p, 3);
    }
    void TearDown() override
    {
        // The game object goes first, while the meshes and the link are still there: destroying a
        // filter clears the renderer's mesh through that link.
        DestroyObjectHighLevel_Internal(m_GameObject);
        for (Object* object : m_Extra)
            DestroySingleObject(object);
        DestroySingleObject(m_Mesh);
        SetMeshRendererLink(m_PreviousLink);
    }
    FakeMeshRenderer* AddRenderer() { return static_cast<FakeMeshRenderer*>(AddComponent(*m_GameObject, TypeOf<FakeMeshRenderer>())); }
    MeshFilter* AddFilter() { return static_cast<MeshFilter*>(AddComponent(*m_GameObject, TypeOf<MeshFilter>())); }

    const MeshRendererLink* m_PreviousLink = nullptr;
    GameObject* m_GameObject = nullptr;
    Mesh* m_Mesh = nullptr;
    // Objects outside the game object that a test has to give back, such as mesh instances or a
    // filter made on its own.
    std::vector<Object*> m_Extra;
};

TEST_F(MeshFilterTest, SettingAMeshPointsTheRendererAtItAndAnnouncesEveryChange)
{
    FakeMeshRenderer* renderer = AddRenderer();
    MeshFilter* filter = AddFilter();
    ASSERT_NE(nullptr, filter);
    // Adding the filter may already have sent messages, so the test counts from here.
    const int before = renderer->m_Messages;
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    EXPECT_EQ(m_Mesh, static_cast<Mesh*>(renderer->m_Mesh));
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    EXPECT_EQ(before + 2, renderer->m_Messages) << "the same mesh twice is announced twice";
    EXPECT_EQ(m_Mesh, static_cast<Mesh*>(filter->GetSharedMesh()));
}

TEST_F(MeshFilterTest, RendererAddedAfterTheFilterIsPointedAtItsMesh)
{
    MeshFilter* filter = AddFilter();
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    // Adding the renderer is the only step: the filter's mesh must reach it without a call on the
    // filter.
    FakeMeshRenderer* renderer = AddRenderer();
    EXPECT_EQ(m_Mesh, static_cast<Mesh*>(renderer->m_Mesh));
}

TEST_F(MeshFilterTest, FilterAddedToARendererPointsItAtTheFilterMesh)
{
    FakeMeshRenderer* renderer = AddRenderer();
    Mesh* other = Object::Produce<Mesh>();
    m_Extra.push_back(other);
    // Written past the link, so the renderer starts with a mesh the filter knows nothing about and
    // has to lose it.
    renderer->m_Mesh = other;
    MeshFilter* filter = AddFilter();
    // A new filter has no mesh: the renderer follows it.
    EXPECT_EQ(nullptr, static_cast<Mesh*>(renderer->m_Mesh));
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    // Taken after the mesh was set, so that only the repeated assignment below can change the
    // count.
    const int sets = renderer->m_SetCalls;
    filter->AssignMeshToRenderer();
    EXPECT_EQ(sets, renderer->m_SetCalls) << "an unchanged mesh is not set again";
}

TEST_F(MeshFilterTest, DestroyingTheFilterClearsTheRendererMesh)
{
    FakeMeshRenderer* renderer = AddRenderer();
    MeshFilter* filter = AddFilter();
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    const int before = renderer->m_Messages;
    // Only the filter is destroyed. The renderer stays on the game object, which is why its fields
    // can still be read.
    DestroyObjectHighLevel_Internal(filter);
    EXPECT_EQ(nullptr, static_cast<Mesh*>(renderer->m_Mesh));
    EXPECT_EQ(before + 1, renderer->m_Messages);
}

TEST_F(MeshFilterTest, InstanceKeepsTheRendererStaticBatchRange)
{
    FakeMeshRenderer* renderer = AddRenderer();
    MeshFilter* filter = AddFilter();
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    // Set after the shared mesh, so these are the values the renderer holds when the instance
    // replaces that mesh; 3 and 2 must still be there afterwards.
    renderer->m_FirstBatch = 3;
    renderer->m_BatchCount = 2;
    ScopedLogCapture log;
    Mesh* instance = filter->GetInstantiatedMesh();
    ASSERT_NE(nullptr, instance);
    // The instance is a separate object that outlives the game object, so the test destroys it.
    m_Extra.push_back(instance);
    EXPECT_NE(m_Mesh, instance);
    EXPECT_STREQ("Shared Instance", instance->GetName());
    EXPECT_EQ(3u, instance->GetVertexCount());
    EXPECT_EQ(instance, static_cast<Mesh*>(renderer->m_Mesh));
    EXPECT_EQ(3u, renderer->m_FirstBatch);
    EXPECT_EQ(2u, renderer->m_BatchCount);
    EXPECT_EQ(instance, filter->GetInstantiatedMesh()) << "one instance per filter";
}

TEST_F(MeshFilterTest, WithoutALinkOnlyTheMessageIsSent)
{
    // TearDown restores the link saved in SetUp, so clearing it here does not reach other tests.
    SetMeshRendererLink(nullptr);
    FakeMeshRenderer* renderer = AddRenderer();
    MeshFilter* filter = AddFilter();
    const int before = renderer->m_Messages;
    filter->SetSharedMesh(PPtr<Mesh>(m_Mesh));
    EXPECT_EQ(nullptr, static_cast<Mesh*>(renderer->m_Mesh));
    EXPECT_EQ(before + 1, renderer->m_Messages);
}

TEST_F(MeshFilterTest, StoredFieldOfTheOlderNameFillsTheMesh)
{
    // Other tests may have replaced the process-wide table of former names
    // since class initialisation; the class's own entries are put back.
    if (GetAllowNameConversions(GetGlobalAllowNameConversions(), "MeshFilter", "m_Mesh") == nullptr)
        MeshFilter::RegisterNameConversions();
    OldMeshFilterForm form;
    form.lodMesh = PPtr<Mesh>(m_Mesh);
    // The tree and the bytes come from the same old form, so the reader is told the stored names
    // and layout as an older filter would have written them.
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree);
    generator.TransferRoot(form);
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    MeshFilter* filter = Object::Produce<MeshFilter>();
    m_Extra.push_back(filter);
    SafeBinaryRead reader(tree, bytes.data(), bytes.size());
    // The reader fills the current fields from the stored ones; "m_LodMesh" reaches m_Mesh only
    // through the table of former names.
    filter->VirtualRedirectTransfer(reader);
    EXPECT_EQ(m_Mesh, static_cast<Mesh*>(filter->GetSharedMesh()));
}
