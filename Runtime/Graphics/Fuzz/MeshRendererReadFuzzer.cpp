// Feeds outside bytes to a mesh renderer's streamed reader (the renderer's
// fields, then the additional-streams reference), then uses what was read
// as the engine would: loading's awake (which resolves the references), the
// consistency check, entering the scene on an active game object with a
// mesh, an update pass and flattening into a render node. Whatever the
// bytes: a reference that names no mesh leaves no cached mesh, the local
// bounds are the mesh's (or its static-batch range's, inside it), the node
// holds its references on the mesh data until the queue is reset, and what
// was read writes back. (Instance IDs are handed out in creation order, so
// a seed's reference may name this process's mesh.)
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>

namespace
{
    bool Quiet(LogType, const char*, va_list) { return false; }

    Mesh* MakeMesh()
    {
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(positions, 4);
        mesh->SetSubMeshCount(2, false);
        const uint32_t first[3] = {0, 1, 2};
        const uint32_t second[3] = {0, 2, 3};
        mesh->SetIndices(first, 3, 0, kPrimitiveTriangles);
        mesh->SetIndices(second, 3, 1, kPrimitiveTriangles);
        mesh->RecalculateBounds();
        return mesh;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    SetLogEntryHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RendererTestEnvironment env(-1);
    TestRenderer* owner = env.Make("Fuzzed");
    Mesh* mesh = MakeMesh();
    MeshRenderer* r = Object::Produce<MeshRenderer>();
    r->Reset();
    {
        StreamedBinaryRead reader(data, size);
        r->VirtualRedirectTransfer(reader);
    }
    GameObjectTestAccess::SetOwner(*r, nullptr);
    r->CheckConsistency();
    r->UpdateCachedMesh();
    FuzzCheck(r->GetCachedAdditionalVertexStreams() == nullptr || r->GetCachedAdditionalVertexStreams()->Is<Mesh>());
    FuzzCheck(r->GetCachedMesh() == nullptr);
    FuzzCheck(r->GetRendererData().localAABB.GetExtent() == Vector3f(0, 0, 0));

    r->SetEnabled(true);
    owner->GetGameObject().AddComponentInternal(r);
    r->SetSharedMesh(PPtr<Mesh>(mesh));
    FuzzCheck(r->GetCachedMesh() == mesh);
    const Vector3f extent = r->GetRendererData().localAABB.GetExtent();
    FuzzCheck(std::isfinite(extent.x) && extent.x <= 0.5f && extent.y <= 0.5f);
    env.Manager().UpdateAll(env.Scene());
    {
        const int before = mesh->GetSharedMeshData().GetRefCount();
        RenderNodeQueue queue(kMemRenderer);
        queue.Resize(1);
        PerThreadPageAllocator allocator(queue.GetPageAllocator());
        DeprecatedSourceData source;
        source.allocator = &allocator;
        FuzzCheck(r->AddAsRenderNode(queue, source) == 0);
        // One reference for the drawn mesh, one more when the streams
        // reference names the same mesh (and the renderer is not batched).
        const bool sameStreams = r->GetCachedAdditionalVertexStreams() == mesh && !r->IsPartOfStaticBatch();
        FuzzCheck(mesh->GetSharedMeshData().GetRefCount() == before + 1 + (sameStreams ? 1 : 0));
        queue.Reset();
        FuzzCheck(mesh->GetSharedMeshData().GetRefCount() == before);
    }
    StreamedBinaryWrite writer;
    r->VirtualRedirectTransfer(writer);

    r->Deactivate(kWillDestroySingleComponentDeactivate);
    const int index = owner->GetGameObject().GetComponentIndex(r);
    if (index >= 0)
        owner->GetGameObject().RemoveComponentAtIndex(index);
    DestroySingleObject(r);
    DestroySingleObject(mesh);
    return 0;
}
