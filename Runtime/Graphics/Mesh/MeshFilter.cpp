/*
 * Keeps a game object's mesh renderer on the same mesh as its filter and tells the object's
 * components when that may have changed. Setting a mesh, loading, adding a component and
 * destruction each update the renderer, if there is one, and then send the message; without a game
 * object neither happens. The renderer is reached through one process-wide link, which must be
 * installed before a renderer can be found.
 */
#include "Runtime/Graphics/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/NameConversion/AllowNameConversions.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)
ZELTO_REGISTER_CLASS(MeshFilter, "MeshFilter", "", 33, kTypeHasInitializeClass | kTypeHasCleanupClass)

MessageIdentifier kMeshFilterChanged("OnMeshFilterChanged", MessageIdentifier::kNoOptions);

namespace
{
    const MeshRendererLink* s_RendererLink = nullptr;

    // A non-null result implies that the link is installed, which is why callers use
    // s_RendererLink unchecked afterwards.
    Zelto::Component* FindRenderer(GameObject& gameObject)
    {
        return s_RendererLink != nullptr ? s_RendererLink->findRenderer(gameObject) : nullptr;
    }
}

const MeshRendererLink* SetMeshRendererLink(const MeshRendererLink* link)
{
    const MeshRendererLink* previous = s_RendererLink;
    s_RendererLink = link;
    return previous;
}

MeshFilter::MeshFilter(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}

void MeshFilter::RegisterNameConversions()
{
    RegisterAllowNameConversion("MeshFilter", "m_LodMesh", "m_Mesh");
}

void MeshFilter::InitializeClass()
{
    RegisterNameConversions();
    // Registered for every kind of component, so a renderer added after the filter still receives
    // the mesh.
    RegisterMessageMethod<MeshFilter, &MeshFilter::OnDidAddComponent>(kDidAddComponent, TypeOf<Zelto::Component>());
}

void MeshFilter::OnDidAddComponent(MessageData&)
{
    AssignMeshToRenderer();
}

void MeshFilter::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    // Stored before the early return, so a filter without a game object keeps the mesh until
    // AssignMeshToRenderer can pass it on.
    m_Mesh = mesh;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (Zelto::Component* renderer = FindRenderer(*gameObject))
        s_RendererLink->setMesh(*renderer, m_Mesh);
    MessageData data;
    SendMessageAny(kMeshFilterChanged, data);
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (Zelto::Component* renderer = FindRenderer(*gameObject))
    {
        Mesh* mesh = m_Mesh;
        // The renderer is written only when it shows something else, so adding an unrelated
        // component does not set the same mesh again. The message below goes out either way.
        if (s_RendererLink->getMesh(*renderer) != mesh)
            s_RendererLink->setMesh(*renderer, mesh);
    }
    MessageData data;
    SendMessageAny(kMeshFilterChanged, data);
}

void MeshFilter::WillDestroyComponent()
{
    Super::WillDestroyComponent();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    if (Zelto::Component* renderer = FindRenderer(*gameObject))
        if (s_RendererLink->getMesh(*renderer) != nullptr)
            s_RendererLink->setMesh(*renderer, nullptr);
    MessageData data;
    SendMessageAny(kMeshFilterChanged, data);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* shared = m_Mesh;
    Mesh* instance = Mesh::GetInstantiatedMesh(shared, *this);
    if (instance != shared)
    {
        // The renderer's static-batch range survives the switch.
        Zelto::Component* renderer = GetGameObjectPtr() != nullptr ? FindRenderer(*GetGameObjectPtr()) : nullptr;
        // Read before the switch and written back after it, because SetSharedMesh sets the
        // renderer's mesh in between. The order must stay.
        uint32_t first = 0, count = 0;
        if (renderer != nullptr)
            s_RendererLink->getStaticBatch(*renderer, first, count);
        SetSharedMesh(PPtr<Mesh>(instance));
        if (renderer != nullptr)
            s_RendererLink->setStaticBatch(*renderer, first, count);
    }
    return instance;
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
    SetSharedMesh(PPtr<Mesh>(mesh));
}
