// Reads a damaged compressed-mesh record with the streamed reader and
// decompresses it into a mesh (input byte 0: bit 0 selects 32-bit indices).
// Whatever the bytes say, decoding may not touch memory outside them, and a
// mesh that decoding accepted has every index inside its vertices.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        EnsureObjectSystemInitialized();
        return true;
    }();
    (void)s_Started;
    if (inputSize < 1)
        return 0;
    const bool wide = (input[0] & 1) != 0;
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    CompressedMesh record;
    {
        StreamedBinaryRead reader(data.data(), data.size(), 0u);
        reader.TransferRoot(record);
    }
    Mesh* mesh = Object::Produce<Mesh>();
    if (wide)
    {
        const uint32_t none = 0;
        mesh->SetIndices(&none, 0, 0, kPrimitiveTriangles);
        mesh->SwitchTo32BitIndices();
    }
    if (record.Decompress(*mesh))
    {
        FuzzCheck(mesh->GetVertexCount() == record.m_Vertices.Count() / 3);
        mesh->GetSharedMeshDataForWrite().m_SubMeshes[0].indexCount = mesh->GetIndexCount();
        FuzzCheck(mesh->ValidateVertexCount(mesh->GetVertexCount()));
        mesh->RecalculateBounds();
    }
    DestroySingleObject(mesh);
    return 0;
}
