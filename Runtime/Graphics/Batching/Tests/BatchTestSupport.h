/*
 * Tests build meshes with MakeMesh and Sub, put them into nodes of a Queue, and hand that queue
 * and a Device to the batching code. Device keeps a Draw for each DrawBuffers call, and
 * DrawnIndices and DrawnVertex read the bytes saved in it. Nodes whose callback is
 * RecordSingleDraw leave their draws in the SingleDraws list instead. That list is shared state,
 * so a test that counts single draws has to clear it first.
 */
#pragma once
// Test support for the batching paths: a recording device that keeps the
// last draws and the bytes of the shared chunks, small meshes made on the
// CPU, and a node queue built from plain records.
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

#include <cstring>
#include <string>
#include <vector>

namespace BatchTest
{
    // One draw; for a draw from shared chunks (buffers the test did not
    // make) the bytes of its first range, copied when it was drawn, since a
    // later chunk may replace the shared buffer.
    struct Draw
    {
        GfxBuffer* indexBuffer = nullptr;
        GfxBuffer* vertexBuffer = nullptr;
        std::vector<DrawBuffersRange> ranges;
        VertexDeclaration* declaration = nullptr;
        // Set when the index buffer did not come from MakeBuffer, there is at least one range and
        // the index stride is 2. The byte copies below are filled only then.
        bool shared = false;
        std::vector<uint16_t> indices;
        std::vector<uint8_t> vertices; // from the range's first vertex
        uint32_t vertexStride = 0;
    };

    class Device : public RecordingGfxDevice
    {
    public:
        explicit Device(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        // The base device is still whole while this body runs, so buffers can be deleted through
        // it. The buffers from MakeBuffer go first, then the dynamic VBO, and the global caps are
        // reset last.
        ~Device() override
        {
            for (GfxBuffer* b : m_Own)
                DeleteBuffer(b);
            CleanupDynamicVBO();
            ResetGraphicsCapsForTests();
        }
        static RecordingGfxDeviceOptions Options()
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            options.caps.has32BitIndexBuffer = true;
            options.threadable = false;
            return options;
        }
        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
        {
            // Called before the keepDraws test, so the base class sees the draw even when no copy
            // is kept.
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
            if (!keepDraws)
                return;
            Draw d;
            d.indexBuffer = indexBuf;
            d.vertexBuffer = vertexStreamCount > 0 ? vertexBufs[0] : nullptr;
            d.ranges.assign(drawRanges, drawRanges + drawRangeCount);
            d.declaration = vertexDecl;
            d.shared = indexBuf != nullptr && !IsOwn(indexBuf) && drawRangeCount > 0 && indexStride == 2;
            if (d.shared)
            {
                const DrawBuffersRange& r = drawRanges[0];
                const std::vector<uint8_t>& ib = static_cast<RecordingGfxBuffer*>(indexBuf)->GetStorage();
                // A range that runs past the buffer leaves `indices` empty, so a test sees a
                // missing copy instead of stray bytes.
                if (uint64_t(r.firstIndexByte) + uint64_t(r.indexCount) * 2 <= ib.size())
                {
                    d.indices.resize(r.indexCount);
                    if (r.indexCount != 0)
                        std::memcpy(d.indices.data(), ib.data() + r.firstIndexByte, r.indexCount * 2u);
                }
                d.vertexStride = vertexStrides ? vertexStrides[0] : 0;
                const std::vector<uint8_t>& vb = static_cast<RecordingGfxBuffer*>(vertexBufs[0])->GetStorage();
                // With base vertex 10, first vertex 2 and stride 12 the copy starts at byte 144,
                // and 3 vertices take 36 bytes. A null stride array gives size 0 and no copy.
                const uint64_t from = uint64_t(r.baseVertex + r.firstVertex) * d.vertexStride;
                const uint64_t size = uint64_t(r.vertexCount) * d.vertexStride;
                if (from + size <= vb.size() && size != 0)
                    d.vertices.assign(vb.begin() + from, vb.begin() + from + size);
            }
            draws.push_back(d);
        }
        // The buffer is created without initial data. The device keeps ownership and deletes it in
        // its destructor, so the test must not.
        GfxBuffer* MakeBuffer(uint64_t size, GfxBufferTarget target)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.target = target;
            GfxBuffer* b = AllocateBufferInternal(desc);
            InitializeBufferInternal(b, nullptr, kGfxUpdateBufferConsumeNow);
            m_Own.push_back(b);
            return b;
        }
        bool IsOwn(const GfxBuffer* b) const
        {
            for (const GfxBuffer* own : m_Own)
                if (own == b)
                    return true;
            return false;
        }
        bool keepDraws = true;
        std::vector<Draw> draws;

    private:
        std::vector<GfxBuffer*> m_Own;
    };

    // This is the live storage, which later writes change, unlike the bytes saved in a Draw.
    inline const std::vector<uint8_t>& Bytes(GfxBuffer* buffer) { return static_cast<RecordingGfxBuffer*>(buffer)->GetStorage(); }

    // The 16-bit indices of a shared-chunk draw.
    inline std::vector<uint16_t> DrawnIndices(const Draw& d) { return d.indices; }
    // Vertex i of a shared-chunk draw, as floats.
    inline std::vector<float> DrawnVertex(const Draw& d, uint32_t stride, uint32_t i)
    {
        // Starts as zeros and stays so when the stride differs or `i` is past the copy, so a
        // result of all zeros may mean that nothing was found.
        std::vector<float> out(stride / 4);
        if (d.vertexStride == stride && (size_t(i) + 1) * stride <= d.vertices.size())
            std::memcpy(out.data(), d.vertices.data() + size_t(i) * stride, stride);
        return out;
    }

    // A mesh of float positions (and normals when asked), with the given
    // indices and one sub-mesh per entry of `subMeshes`.
    inline SharedMeshData* MakeMesh(const std::vector<float>& positions, const std::vector<uint16_t>& indices, const std::vector<SubMesh>& subMeshes,
                                    bool normals = false)
    {
        // The caller owns the mesh and gives it up with Release.
        SharedMeshData* mesh = ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData);
        const uint32_t count = static_cast<uint32_t>(positions.size() / 3);
        const ShaderChannelMask channels = normals ? 0x3u : 0x1u;
        mesh->GetVertexData().Resize(count, channels, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault);
        uint8_t* data = mesh->GetVertexData().GetDataPtr();
        // Taken from the stream rather than computed, so any padding in the layout is respected.
        const uint32_t stride = mesh->GetVertexData().GetStream(0).stride;
        for (uint32_t v = 0; v < count; ++v)
        {
            std::memcpy(data + v * stride, &positions[v * 3], 12);
            if (normals)
            {
                const float n[3] = {0, 0, 1};
                std::memcpy(data + v * stride + 12, n, 12);
            }
        }
        mesh->m_IndexBuffer.resize_initialized(indices.size() * 2, 0);
        if (!indices.empty())
            std::memcpy(mesh->m_IndexBuffer.data(), indices.data(), indices.size() * 2);
        for (const SubMesh& sm : subMeshes)
            mesh->m_SubMeshes.push_back(sm);
        return mesh;
    }

    // `firstByte` counts bytes, not indices: after one triangle of 16-bit indices the next
    // sub-mesh starts at 6. The base vertex and the triangle copy keep the defaults of SubMesh; a
    // test that needs them sets them afterwards.
    inline SubMesh Sub(uint32_t firstByte, uint32_t indexCount, GfxPrimitiveType topology, uint32_t firstVertex, uint32_t vertexCount)
    {
        SubMesh s;
        s.firstByte = firstByte;
        s.indexCount = indexCount;
        s.topology = topology;
        s.firstVertex = firstVertex;
        s.vertexCount = vertexCount;
        return s;
    }

    inline Matrix4x4f Translation(float x, float y, float z)
    {
        // The matrix is stored by columns, so elements 12 to 14 are the translation.
        Matrix4x4f m = Matrix4x4f::identity;
        m.GetPtr()[12] = x;
        m.GetPtr()[13] = y;
        m.GetPtr()[14] = z;
        return m;
    }

    class Queue : public BatchRenderNodeQueue
    {
    public:
        // A bad index throws from at() instead of reading past the array. The reference holds
        // until `nodes` is resized.
        const BatchRenderNode& GetNode(uint32_t index) const override { return nodes.at(index); }
        std::vector<BatchRenderNode> nodes;
    };

    // Single draws seen by the node callback (node index, sub-mesh).
    inline std::vector<std::pair<uint32_t, int>>& SingleDraws()
    {
        // One list for the whole test program, since a static in an inline function is shared by
        // all translation units.
        static std::vector<std::pair<uint32_t, int>> draws;
        return draws;
    }
    // Matches the call in DrawAlone, which passes the sub-mesh index unclamped, so -1 is recorded
    // as -1.
    inline void RecordSingleDraw(const BatchRenderNodeQueue&, uint32_t node, VertexInputMasks, int subMesh) { SingleDraws().push_back({node, subMesh}); }
}
