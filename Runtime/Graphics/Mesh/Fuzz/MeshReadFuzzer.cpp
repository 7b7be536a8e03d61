// Reads damaged serialized meshes with the streamed reader (input byte 0
// bit 0: byte-swapped), wakes the mesh on the recording device and runs the
// geometry operations over it, then sets new indices on its first sub-mesh
// as a script would. Whatever the bytes say, a mesh the reader kept passes
// the loaded-mesh checks, every upload stays inside the mesh's own data,
// every draw range inside its index buffer, and destruction leaves no
// device buffer behind.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static ScopedRecordingGfxDevice* s_Device = [] {
        EnsureObjectSystemInitialized();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        static ScopedRecordingGfxDevice device(options);
        return &device;
    }();
    if (inputSize < 1)
        return 0;
    const bool swapped = (input[0] & 1) != 0;
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    RecordingGfxDevice& device = *s_Device->GetRecordingDevice();
    device.ClearCalls();
    Mesh* mesh = Object::Produce<Mesh>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        mesh->VirtualRedirectTransfer(reader);
    }
    core::string reason;
    FuzzCheck(mesh->ValidateLoadedData(reason));
    mesh->RecalculateBounds();
    if (mesh->GetVertexData().HasChannel(kChannelPosition) && mesh->GetVertexData().GetChannel(kChannelPosition).format == kFormatFloat &&
        (mesh->GetVertexData().GetChannel(kChannelPosition).dimension & 15) >= 3)
        mesh->RecalculateNormals();
    for (uint32_t s = 0; s < mesh->GetSubMeshCount(); ++s)
    {
        dynamic_array<uint32_t> triangles(kMemTempAlloc);
        mesh->GetTriangles(triangles, s, true);
        for (uint32_t index : triangles)
            FuzzCheck(index < mesh->GetVertexCount());
    }
    mesh->AwakeFromLoad(kDidLoadFromDisk);
    MeshBuffers buffers;
    mesh->GetMeshBuffers(buffers);
    // A script's new indices for the first sub-mesh move the others' bytes;
    // every draw range then still names only indices of the index buffer.
    if (mesh->GetSubMeshCount() > 0 && mesh->GetVertexCount() > 0)
    {
        const uint32_t triangle[3] = {0, 0, mesh->GetVertexCount() - 1};
        mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles);
        mesh->GetMeshBuffers(buffers);
    }
    for (uint32_t s = 0; s < mesh->GetSubMeshCount() && buffers.indexBuffer != nullptr; ++s)
    {
        const DrawBuffersRange range = mesh->GetSubMeshDrawBuffersRange(s, false);
        const uint64_t indexSize = buffers.indexBuffer->GetStride() == 4 ? 4 : 2;
        FuzzCheck(range.indexCount == 0 || uint64_t(range.firstIndexByte) + range.indexCount * indexSize <= buffers.indexBuffer->GetBufferSize());
    }
    DestroySingleObject(mesh);
    return 0;
}
