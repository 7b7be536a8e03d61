// 200 small meshes (24-vertex boxes with normals, 36 indices) drawn as one
// run on the recording device: dynamically batched (transformed on the CPU
// into shared chunks, one draw) against 200 separate draws (object matrix
// and one DrawBuffers per mesh, through the node's own draw callback). Both
// sides walk the same run and end the frame the same way.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // Both benchmarks use this count for their run length and for items processed, so the reported
    // rates are per mesh and can be compared directly.
    const uint32_t kMeshes = 200;

    // A plain vector of nodes stands in for the render loop's queue. It also carries the device,
    // because the single-draw callback receives only the queue and has no device argument.
    class Queue : public BatchRenderNodeQueue
    {
    public:
        const BatchRenderNode& GetNode(uint32_t index) const override { return nodes[index]; }
        std::vector<BatchRenderNode> nodes;
        GfxDevice* device = nullptr;
    };

    // The peer: what a mesh renderer's single draw does for one node.
    __attribute__((noinline)) void DrawOne(const BatchRenderNodeQueue& q, uint32_t nodeIndex, VertexInputMasks, int subMesh)
    {
        // The downcast holds because the fixture installs this callback only on nodes of its own
        // Queue.
        const Queue& queue = static_cast<const Queue&>(q);
        const BatchRenderNode& node = queue.nodes[nodeIndex];
        // Indexes the sub-mesh directly, without clamping. The fixture gives each instance
        // sub-mesh 0 and the mesh has exactly one.
        const SubMesh& sm = node.meshData.mesh->m_SubMeshes[subMesh];
        DrawBuffersRange range;
        range.topology = sm.topology;
        range.firstIndexByte = sm.firstByte;
        range.indexCount = sm.indexCount;
        range.firstVertex = sm.firstVertex;
        range.vertexCount = sm.vertexCount;
        const MeshBuffers& b = node.meshData.buffers;
        // The literal 2 is the size in bytes of one 16-bit index, matching the uint16_t indices
        // the fixture builds.
        queue.device->DrawBuffers(b.indexBuffer, 2, b.vertexBuffers, nullptr, b.vertexBufferCount, &range, 1, node.meshData.declaration);
    }

    // Owns everything one benchmark needs: the recording device, one mesh shared by all nodes, its
    // two device buffers and the run itself. The nodes hold bare pointers to the mesh and buffers,
    // so these must outlive every Run.
    struct Fixture
    {
        Fixture()
        {
            // Done before the device is created and again in the destructor, so that one
            // benchmark's shared-buffer mode does not carry over into the next.
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            options.threadable = false;
            device.reset(new RecordingGfxDevice(options));
            mesh = ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData);
            // Mask 0x3 selects the first two channels, position and normal. At three floats each a
            // vertex takes 24 bytes, which is the six-float step of the loop below.
            mesh->GetVertexData().Resize(24, 0x3u, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault);
            float* v = reinterpret_cast<float*>(mesh->GetVertexData().GetDataPtr());
            for (int i = 0; i < 24; ++i)
            {
                // The low three bits of i pick a corner of the unit cube, so i = 5 gives (1, 0,
                // 1), and vertices 8 to 23 repeat the first eight. The normal is +Z throughout.
                const float data[6] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), 0, 0, 1};
                std::memcpy(v + i * 6, data, sizeof(data));
            }
            std::vector<uint16_t> indices;
            for (int f = 0; f < 6; ++f)
            {
                // Each face owns four consecutive vertices and is split into two triangles: face 2
                // starts at 8 and gives 8 9 10 and 8 10 11.
                const uint16_t b = static_cast<uint16_t>(f * 4);
                indices.insert(indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)});
            }
            mesh->m_IndexBuffer.resize_initialized(indices.size() * 2, 0);
            std::memcpy(mesh->m_IndexBuffer.data(), indices.data(), indices.size() * 2);
            SubMesh sm;
            sm.indexCount = 36;
            sm.vertexCount = 24;
            mesh->m_SubMeshes.push_back(sm);

            GfxBufferDesc desc;
            // 36 indices of 2 bytes each, the same size as the mesh's CPU index data.
            desc.size = 72;
            desc.target = kGfxBufferTargetIndex;
            indexBuffer = device->AllocateBufferInternal(desc);
            device->InitializeBufferInternal(indexBuffer, nullptr, kGfxUpdateBufferConsumeNow);
            // 24 vertices of 24 bytes each.
            desc.size = 24 * 24;
            desc.target = kGfxBufferTargetVertex;
            vertexBuffer = device->AllocateBufferInternal(desc);
            device->InitializeBufferInternal(vertexBuffer, nullptr, kGfxUpdateBufferConsumeNow);

            // Must be set before the first Run, as the single-draw callback reads it without a
            // null check.
            queue.device = device.get();
            for (uint32_t i = 0; i < kMeshes; ++i)
            {
                BatchRenderNode n;
                n.worldMatrix = Matrix4x4f::identity;
                // Element 12 is the X translation of the column-major matrix, so node i sits at x
                // = i and each instance has a different transform.
                n.worldMatrix.GetPtr()[12] = float(i);
                n.meshData.mesh = mesh;
                // Every node shares one mesh and one mesh ID, so nothing about the geometry
                // changes within the run.
                n.meshData.meshID = 1;
                n.meshData.buffers.indexBuffer = indexBuffer;
                n.meshData.buffers.vertexBuffers[0] = vertexBuffer;
                n.meshData.buffers.vertexBufferCount = 1;
                n.drawSingle = DrawOne;
                queue.nodes.push_back(n);
                instances.push_back({i, 0});
            }
        }
        // Work that needs the device comes first: the geometry job frame ends before the buffers
        // are deleted, and the dynamic buffers are cleaned up while the device still exists. The
        // fixture's own mesh reference is dropped after that.
        ~Fixture()
        {
            device->EndGeometryJobFrame();
            device->DeleteBuffer(indexBuffer);
            device->DeleteBuffer(vertexBuffer);
            device->CleanupDynamicVBO();
            device.reset();
            mesh->Release();
            ResetGraphicsCapsForTests();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }

        // One simulated frame. The flag is the only difference between the two benchmarks, so the
        // run, the channel mask and the end-of-frame work are the same for both.
        void Run(bool dynamicBatching)
        {
            BatchingSettings settings;
            settings.dynamicBatching = dynamicBatching;
            RenderMultipleData data;
            data.instances = instances.data();
            data.count = kMeshes;
            data.settings = &settings;
            RenderMultipleMeshes(*device, queue, data, 0x3u);
            device->EndGeometryJobFrame();
            device->EndDynamicVBOFrame();
            // Without this the recorded calls would pile up from one iteration to the next, and
            // the growing list would distort the timing.
            device->ClearCalls();
        }

        std::unique_ptr<RecordingGfxDevice> device;
        SharedMeshData* mesh = nullptr;
        GfxBuffer* indexBuffer = nullptr;
        GfxBuffer* vertexBuffer = nullptr;
        Queue queue;
        std::vector<BatchInstanceData> instances;
    };

    void BM_DynamicBatch200(benchmark::State& state)
    {
        // Built outside the timed loop, so mesh and buffer creation are not measured.
        Fixture f;
        for (auto _ : state)
            f.Run(true);
        state.SetItemsProcessed(state.iterations() * kMeshes);
    }
    BENCHMARK(BM_DynamicBatch200);

    void BM_SeparateDraws200(benchmark::State& state)
    {
        Fixture f;
        for (auto _ : state)
            f.Run(false);
        state.SetItemsProcessed(state.iterations() * kMeshes);
    }
    BENCHMARK(BM_SeparateDraws200);
}
