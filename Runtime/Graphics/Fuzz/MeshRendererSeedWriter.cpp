// Writes the mesh renderer read fuzzer's seeds with the renderer's own
// transfer: the defaults, a static batch over both sub-meshes of the
// fuzzer's mesh, one past them, and an additional-streams reference.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <functional>

namespace
{
    // Writes no selector byte, because the mesh renderer fuzzer hands its whole input to the
    // reader. The fill callback runs after both resets, so a seed differs from the defaults only
    // by what the callback sets.
    bool Write(const char* folder, const char* name, const std::function<void(MeshRenderer&)>& fill)
    {
        MeshRenderer* r = Object::Produce<MeshRenderer>();
        r->Reset();
        r->SmartReset();
        fill(*r);
        StreamedBinaryWrite writer;
        r->VirtualRedirectTransfer(writer);
        // Refers to the writer's own buffer, so the bytes are copied into the seed while the
        // writer is still in scope.
        const dynamic_array<uint8_t>& bytes = writer.GetBuffer();
        const bool ok = fuzzseeds::WriteSeed(folder, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        r->SetStaticBatchInfo(0, 0);
        r->SetAdditionalVertexStreams(PPtr<Mesh>());
        DestroySingleObject(r);
        return ok;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    const char* folder = argv[1];
    bool ok = true;
    ok = Write(folder, "defaults", [](MeshRenderer&) {}) && ok;
    ok = Write(folder, "static-batch", [](MeshRenderer& r) {
        r.SetMaterialCount(2);
        // Covers sub-meshes 0 and 1, which are the two that the fuzzer's mesh has, with one
        // material for each.
        r.SetStaticBatchInfo(0, 2);
    }) && ok;
    ok = Write(folder, "static-batch-past-the-mesh", [](MeshRenderer& r) {
        r.SetMaterialCount(3);
        // Covers sub-meshes 1 to 3, while the fuzzer's mesh ends at 1. Three materials keep the
        // batch within the material count, so only the mesh's range is exceeded.
        r.SetStaticBatchInfo(1, 3);
    }) && ok;
    // This mesh has to outlive the Write call, since the renderer refers to it while its fields
    // are transferred.
    Mesh* streams = Object::Produce<Mesh>();
    streams->Reset();
    ok = Write(folder, "additional-streams", [&](MeshRenderer& r) { r.SetAdditionalVertexStreams(PPtr<Mesh>(streams)); }) && ok;
    DestroySingleObject(streams);
    return ok ? 0 : 1;
}
