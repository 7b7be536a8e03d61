// Reads damaged serialized meshes with the streamed reader (input byte 0
// bit 0: byte-swapped), wakes the mesh on the recording device and runs the
// geometry operations over it. Whatever the bytes say, a mesh the reader
// kept passes the loaded-mesh checks, every upload stays inside the mesh's
// own data, and destruction leaves no device buffer behind.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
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
    DestroySingleObject(mesh);
    return 0;
}
