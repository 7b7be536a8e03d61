#pragma once
// MeshFilter: the component naming the mesh its game object shows. It holds
// one persistent reference to a Mesh and keeps the game object's mesh
// renderer pointed at the same mesh, announcing every change to the game
// object's components with "OnMeshFilterChanged".
//
// The renderer seam: the mesh renderer belongs to the renderer subsystem,
// which installs MeshRendererLink when it registers (tests install their
// own). Without a link the filter behaves as on a game object without a
// renderer: only the message is sent.
//
// Threads: main thread. Serialized form: the Component fields, then
// "m_Mesh" ("PPtr<Mesh>"); stored data naming the field "m_LodMesh" is read
// into it.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Mesh/Mesh.h"

extern MessageIdentifier kMeshFilterChanged;

// How the filter reaches the game object's mesh renderer. Every function
// is called on the main thread with a live game object or renderer.
struct MeshRendererLink
{
    // The game object's mesh renderer, or null.
    Zelto::Component* (*findRenderer)(GameObject& gameObject);
    Mesh* (*getMesh)(Zelto::Component& renderer);
    void (*setMesh)(Zelto::Component& renderer, Mesh* mesh);
    // The renderer's static-batch range (first sub-mesh, count).
    void (*getStaticBatch)(Zelto::Component& renderer, uint32_t& first, uint32_t& count);
    void (*setStaticBatch)(Zelto::Component& renderer, uint32_t first, uint32_t count);
};

// Installs the link (null removes it); returns the previous one. The link
// must outlive its installation.
const MeshRendererLink* SetMeshRendererLink(const MeshRendererLink* link);

class MeshFilter : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(MeshFilter, Zelto::Component)
public:
    MeshFilter(MemLabelId label, ObjectCreationMode mode);

    static void InitializeClass();
    static void CleanupClass() {}
    // The former field names the safe reader accepts (class initialisation
    // registers them in the process-wide table).
    static void RegisterNameConversions();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void WillDestroyComponent() override;

    // Stores the mesh, points the renderer at it and sends the message
    // (every time, also for the same mesh).
    void SetSharedMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // The filter's own instance of its mesh (made on first use; the
    // renderer's static-batch range is kept across the switch).
    Mesh* GetInstantiatedMesh();
    void SetInstantiatedMesh(Mesh* mesh);
    void AssignMeshToRenderer();

private:
    void OnDidAddComponent(MessageData& data);

    PPtr<Mesh> m_Mesh;
};

template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
}
