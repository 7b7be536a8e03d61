// Writes the mesh read fuzzer's seeds: meshes written by their own
// transfer: positions and triangles, every channel with two sub-meshes and
// blend shapes, 32-bit indices, bone weights, a compressed one, and one of
// them byte-swapped, and one whose vertex bytes lie in a resource file.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Math/Vector4.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

static bool g_Ok = true;

static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, Mesh& mesh)
{
    const dynamic_array<uint8_t> bytes = WriteForm(mesh);
    std::vector<uint8_t> seed(1, selector);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    g_Ok = fuzzseeds::WriteSeed(folder, name, seed) && g_Ok;
}

static Mesh* Quad()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->SetName("quad");
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const uint16_t t[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetVertices(p, 4);
    mesh->SetIndices(t, 6, 0, kPrimitiveTriangles);
    return mesh;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    const char* folder = argv[1];

    Mesh* plain = Quad();
    WriteSeed(folder, "quad", 0, *plain);
    WriteSeed(folder, "quad_swapped", 1, *plain);

    Mesh* rich = Quad();
    const Vector3f n[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const Vector4f tg[4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const ColorRGBA32 c[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255), ColorRGBA32(1, 2, 3, 4)};
    rich->SetNormals(n, 4);
    rich->SetTangents(tg, 4);
    rich->SetUv(0, uv, 2, 4);
    rich->SetUv(2, uv, 4, 2);
    rich->SetColors(c, 4);
    rich->SetSubMeshCount(2, false);
    const uint32_t lines[4] = {0, 1, 2, 3};
    rich->SetIndices(lines, 4, 1, kPrimitiveLineStrip);
    BlendShapeData shapes;
    BlendShapeVertex v{}; // zeroed: its normal and tangent are copied too
    v.index = 3;
    v.vertex = Vector3f(0, 0, 1);
    shapes.vertices.push_back(v);
    BlendShape shape;
    shape.vertexCount = 1;
    shapes.shapes.push_back(shape);
    BlendShapeChannel channel;
    channel.name = "lift";
    channel.frameCount = 1;
    shapes.channels.push_back(channel);
    shapes.fullWeights.push_back(100.0f);
    rich->SetBlendShapeData(shapes);
    WriteSeed(folder, "rich", 0, *rich);

    Mesh* wide = Quad();
    const uint32_t big[3] = {0, 1, 3};
    wide->SwitchTo32BitIndices();
    wide->SetIndices(big, 3, 0, kPrimitiveTriangles);
    WriteSeed(folder, "wide_indices", 0, *wide);

    Mesh* skinned = Quad();
    BoneWeights4 weights[4];
    for (int i = 0; i < 4; ++i)
        weights[i] = BoneWeights4{{0.5f, 0.5f, 0, 0}, {i, 0, 0, 0}};
    skinned->SetBoneWeights4Internal(weights, 4);
    Matrix4x4f poses[4] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
    skinned->SetBindPoses(poses, 4);
    WriteSeed(folder, "skinned", 0, *skinned);

    rich->SetMeshCompression(1);
    WriteSeed(folder, "rich_compressed", 0, *rich);
    rich->SetMeshCompression(0);

    // Sub-meshes out of byte order: refused by the read (a script's new
    // indices on the first one would move the second past the index
    // buffer, and its draw range with it).
    Mesh* outOfOrder = Quad();
    outOfOrder->SetSubMeshCount(2, false);
    const uint16_t second[6] = {0, 1, 2, 2, 3, 0};
    outOfOrder->SetIndices(second, 6, 1, kPrimitiveTriangles);
    outOfOrder->GetSharedMeshDataForWrite().m_SubMeshes[0].firstByte = 12;
    outOfOrder->GetSharedMeshDataForWrite().m_SubMeshes[1].firstByte = 0;
    WriteSeed(folder, "submeshes_out_of_order", 0, *outOfOrder);

    // Vertex bytes in a resource file: layout and indices only.
    Mesh* streamed = Quad();
    const uint32_t vertexBytes = uint32_t(streamed->GetVertexData().GetDataSize());
    streamed->GetSharedMeshDataForWrite().GetVertexData().Deallocate();
    StreamingInfo info;
    info.offset = 64;
    info.size = vertexBytes;
    info.path = "archive:/mesh.resource";
    streamed->SetStreamData(info);
    WriteSeed(folder, "streamed", 0, *streamed);

    for (Mesh* mesh : {plain, rich, wide, skinned, streamed, outOfOrder})
        DestroySingleObject(mesh);
    return g_Ok ? 0 : 1;
}
