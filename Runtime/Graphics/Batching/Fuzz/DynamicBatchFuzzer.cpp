// Draws a run of instances of a mesh whose records come from the input
// (sub-mesh ranges, topologies, base vertices, indices: what a damaged mesh
// may carry) through the batching paths on the recording device. Whatever
// the records say, the batch reads only the mesh's own bytes (the sanitizer
// watches), writes only its chunks, every index of a shared-chunk draw names
// one of that draw's vertices, and every mesh reference taken is dropped.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Batching/Fuzz/DynamicBatchInput.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Graphics/Batching/Tests/BatchTestSupport.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
    struct State
    {
        State()
        {
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            device.reset(new BatchTest::Device(BatchTest::Device::Options()));
            indexBuffer = device->MakeBuffer(64, kGfxBufferTargetIndex);
            vertexBuffer = device->MakeBuffer(64, kGfxBufferTargetVertex);
        }
        std::unique_ptr<BatchTest::Device> device;
        GfxBuffer* indexBuffer = nullptr;
        GfxBuffer* vertexBuffer = nullptr;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static State* s_State = new State();
    BatchTest::Device& device = *s_State->device;
    const batchfuzz::Input in = batchfuzz::Parse(input, inputSize);

    std::vector<float> positions(size_t(in.vertexCount) * 3);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = float(i % 7);
    std::vector<SubMesh> subs;
    for (const batchfuzz::SubMeshRecord& r : in.subMeshes)
    {
        SubMesh s = BatchTest::Sub(r.firstByte, r.indexCount, static_cast<GfxPrimitiveType>(r.topology), r.firstVertex, r.vertexCount);
        s.baseVertex = r.baseVertex;
        s.triangleFirstByte = r.firstByte;
        s.triangleIndexCount = r.indexCount;
        subs.push_back(s);
    }
    SharedMeshData* mesh = BatchTest::MakeMesh(positions, in.indices, subs, (in.flags & 1) != 0);

    BatchTest::Queue queue;
    for (int n = 0; n < 4; ++n)
    {
        BatchRenderNode node;
        node.worldMatrix = BatchTest::Translation(float(n), 0, 0);
        node.meshData.mesh = mesh;
        node.meshData.meshID = 1;
        node.meshData.buffers.indexBuffer = s_State->indexBuffer;
        node.meshData.buffers.vertexBuffers[0] = s_State->vertexBuffer;
        node.meshData.buffers.vertexBufferCount = 1;
        node.staticBatchSubMeshCount = (in.flags & 2) ? 4 : 0;
        node.transformType = (n == 1 && (in.flags & 8)) ? kBatchTransformOddNegativeScale : 0;
        queue.nodes.push_back(node);
    }
    std::vector<BatchInstanceData> instances;
    for (const auto& i : in.instances)
        instances.push_back({i.first, i.second});

    BatchingSettings settings;
    settings.dynamicBatching = (in.flags & 4) == 0;
    RenderMultipleData data;
    data.instances = instances.data();
    data.count = static_cast<uint32_t>(instances.size());
    data.settings = &settings;
    device.draws.clear();
    device.ClearCalls();
    {
        ScopedLogCapture log;
        RenderMultipleMeshes(device, queue, data, in.masks);
    }
    for (const BatchTest::Draw& d : device.draws)
    {
        if (!d.shared)
            continue; // the mesh's own buffers: a static batch
        FuzzCheck(d.ranges.size() == 1 && d.indices.size() == d.ranges[0].indexCount);
        for (uint16_t v : d.indices)
            FuzzCheck(v < d.ranges[0].vertexCount);
    }
    device.EndGeometryJobFrame();
    device.EndDynamicVBOFrame();
    FuzzCheck(mesh->GetRefCount() == 1);
    mesh->Release();
    return 0;
}
