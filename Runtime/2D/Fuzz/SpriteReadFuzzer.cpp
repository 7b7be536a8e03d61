// Reads damaged serialized Sprite data with the streamed reader (input byte
// 0 bit 0: byte-swapped), then does what a draw does with it: recomputes the
// texture coordinates, builds the CPU vertex set-up and writes the vertices
// and indices into a scratch chunk. Whatever the bytes say, a sprite mesh
// that survived the read stays inside its own data.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/2D/Renderer/SpriteDrawing.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Batching/DynamicBatch.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <cstring>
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
    const bool swapped = (input[0] & 1) != 0;
    const std::vector<uint8_t> data(input + 1, input + inputSize);
    ScopedLogCapture log;
    Sprite* sprite = Object::Produce<Sprite>();
    {
        StreamedBinaryRead reader(data.data(), data.size(), swapped ? TransferInstructionFlags(kTransferSwapEndianess) : 0u);
        sprite->VirtualRedirectTransfer(reader);
    }
    SpriteRenderData& rd = sprite->GetRenderData();
    const SharedMeshData& mesh = rd.GetMesh();
    FuzzCheck(spritemesh::ValidateSpriteMesh(mesh, nullptr));
    // What the device draw takes: each index plus its sub-mesh's base
    // vertex, and the sub-mesh's vertex range, inside the vertices.
    const uint64_t vertexCount = mesh.GetVertexData().GetVertexCount();
    for (const SubMesh& sub : mesh.m_SubMeshes)
    {
        if (sub.indexCount == 0)
            continue;
        FuzzCheck(uint64_t(sub.baseVertex) + sub.firstVertex + sub.vertexCount <= vertexCount);
        for (uint32_t i = 0; i < sub.indexCount; ++i)
        {
            uint16_t index;
            std::memcpy(&index, mesh.m_IndexBuffer.data() + sub.firstByte + size_t(i) * 2, 2);
            FuzzCheck(uint64_t(index) + sub.baseVertex < vertexCount);
        }
    }
    (void)sprite->GetBounds(true, true, false);
    const ShaderChannelMask shaderChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) |
                                             (1u << kShaderChannelTexCoord0);
    SpriteVertexSetup setup;
    if (BuildSpriteVertexSetup(mesh, shaderChannels, 0, setup) && setup.vertexCount <= 70000)
    {
        std::vector<uint8_t> vertices(size_t(setup.vertexCount) * setup.stride + 16);
        std::vector<uint16_t> indices(setup.indexCount + 1);
        TransformIndices(indices.data(), mesh.m_IndexBuffer.data(), 0, setup.indexCount, 0, 0, false);
        TransformVertices(vertices.data(), Matrix4x4f::identity, mesh.GetVertexData().GetDataPtr(), 0, setup.vertexCount, setup.params, setup.flags,
                          0xFFFFFFFFu);
        for (uint32_t i = 0; i < setup.indexCount; ++i)
            FuzzCheck(indices[i] < setup.vertexCount);
    }
    DestroySingleObject(sprite);
    return 0;
}
