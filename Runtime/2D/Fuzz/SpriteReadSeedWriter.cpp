// Writes the sprite read fuzzer's seeds: consistent sprites (a quad with and
// without extra channels, atlas tags, bones and outlines), plain and
// byte-swapped, with our own writer.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include "cmake/FuzzSeedWriter.h"

#include <cstring>
#include <vector>

// One failed write clears this for good, and main turns it into the exit code.
static bool g_Ok = true;

// A seed is one selector byte followed by the serialized sprite. The fuzzer takes bit 0 of that
// byte as its swap switch and reads everything after it as the sprite.
static void WriteSeed(const char* folder, const char* name, uint8_t selector, Sprite& sprite)
{
    StreamedBinaryWrite writer;
    sprite.VirtualRedirectTransfer(writer);
    std::vector<uint8_t> seed(1, selector);
    seed.insert(seed.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
    // The write stands left of the && so that it still runs after an earlier seed has failed.
    g_Ok = fuzzseeds::WriteSeed(folder, name, seed) && g_Ok;
}

// Expects a sprite without sub-meshes, since it appends one. The corners span 2 by 1 units for a
// 200 by 100 rect and are centred on the origin, which matches the pivot of (0.5, 0.5).
static void FillQuad(Sprite& sprite)
{
    sprite.m_Rect = Rectf(0, 0, 200, 100);
    sprite.m_Pivot = Vector2f(0.5f, 0.5f);
    SharedMeshData& mesh = sprite.GetRenderData().GetMeshForWrite();
    SetSpriteMeshVertexCount(mesh, 4);
    SetSpriteMeshIndexCount(mesh, 6);
    const Vector3f positions[4] = {{-1, -0.5f, 0}, {1, -0.5f, 0}, {1, 0.5f, 0}, {-1, 0.5f, 0}};
    SpriteDataAccessExtensions::SetChannelData(mesh, kShaderChannelVertex, positions);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // Copies 12 bytes, which fit because the index count was set to 6 above, at 2 bytes each.
    std::memcpy(mesh.m_IndexBuffer.data(), indices, sizeof(indices));
    SubMesh sub;
    sub.indexCount = 6;
    sub.vertexCount = 4;
    mesh.m_SubMeshes.push_back(sub);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    const char* folder = argv[1];
    Sprite* empty = Object::Produce<Sprite>();
    WriteSeed(folder, "empty", 0, *empty);
    Sprite* quad = Object::Produce<Sprite>();
    FillQuad(*quad);
    WriteSeed(folder, "quad", 0, *quad);
    WriteSeed(folder, "quad_swapped", 1, *quad);
    Sprite* rich = Object::Produce<Sprite>();
    FillQuad(*rich);
    const ColorRGBA32 colors[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    SpriteDataAccessExtensions::SetChannelData(rich->GetRenderData().GetMeshForWrite(), kShaderChannelColor, colors);
    rich->m_AtlasTags.push_back(core::string("faces", kMemSprites));
    SpriteBone bone;
    bone.name.assign("root");
    rich->m_Bones.push_back(bone);
    dynamic_array<Vector2f> outline(kMemDynamicArray);
    outline.push_back(Vector2f(0, 0));
    outline.push_back(Vector2f(1, 0));
    rich->m_PhysicsShape.push_back(outline);
    WriteSeed(folder, "rich", 0, *rich);
    // Index 3 with base vertex 3 on 4 vertices: refused by the read.
    Sprite* based = Object::Produce<Sprite>();
    FillQuad(*based);
    based->GetRenderData().GetMeshForWrite().m_SubMeshes[0].baseVertex = 3;
    // Keeps the vertex range legal: with a firstVertex of 0, base 3 plus 1 vertex ends at 4. Only
    // the indices then reach outside, starting with index 1, which lands on vertex 4.
    based->GetRenderData().GetMeshForWrite().m_SubMeshes[0].vertexCount = 1;
    WriteSeed(folder, "base_vertex_past_the_vertices", 0, *based);
    DestroySingleObject(based);
    DestroySingleObject(empty);
    DestroySingleObject(quad);
    DestroySingleObject(rich);
    return g_Ok ? 0 : 1;
}
