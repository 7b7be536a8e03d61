/*
 * Holds blend shape data in four flat arrays and describes its stored form through templated
 * Transfer methods. Records refer to one another by start and count rather than by pointer, so
 * copying the arrays keeps those references valid. The order of the Transfer calls, with the Align
 * calls between them, is the stored layout, and changing it changes what existing data means.
 */
#pragma once
// The blend shapes of a mesh: shape vertices (deltas), shapes (frames),
// channels (named frame runs) and each frame's full weight. A plain
// container: copies are deep, every array carries the label it was made with.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <cstdint>

struct BlendShapeVertex
{
    // The index alone has a default here; the three vectors start as Vector3f's own default
    // constructor leaves them.
    uint32_t index = 0;
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent;

    // Stored vectors first, then the index.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(vertex, "vertex");
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(index, "index");
    }
    static const char* GetTypeString() { return "BlendShapeVertex"; }
};

struct BlendShape
{
    // The defaults describe an empty run of vertices without normals or tangents.
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstVertex, "firstVertex");
        transfer.Transfer(vertexCount, "vertexCount");
        transfer.Transfer(hasNormals, "hasNormals");
        transfer.Transfer(hasTangents, "hasTangents");
        // The two bools can leave the stream off its alignment: with one byte for each, the record
        // ends after ten bytes and needs padding before the next.
        transfer.Align();
    }
    // The stored type name differs from the C++ name, so it has to be kept when the struct is
    // renamed.
    static const char* GetTypeString() { return "MeshBlendShape"; }
};

struct BlendShapeChannel
{
    core::string name;
    // Nothing here derives the hash from the name, so code that changes one has to set the other
    // too.
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(nameHash, "nameHash");
        transfer.Transfer(frameIndex, "frameIndex");
        transfer.Transfer(frameCount, "frameCount");
    }
    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
};

class BlendShapeData
{
public:
    explicit BlendShapeData(MemLabelId label = kMemVertexData)
        : vertices(label), shapes(label), channels(label), fullWeights(label) {}
    BlendShapeData(const BlendShapeData& other) = default;
    // Copies the same contents as the plain copy constructor, but places all four arrays under the
    // caller's label.
    BlendShapeData(const BlendShapeData& other, MemLabelId label)
        : vertices(other.vertices, label), shapes(other.shapes, label), channels(other.channels, label), fullWeights(other.fullWeights, label) {}
    BlendShapeData& operator=(const BlendShapeData& other) = default;

    dynamic_array<BlendShapeVertex> vertices;
    dynamic_array<BlendShape> shapes;
    dynamic_array<BlendShapeChannel> channels;
    dynamic_array<float> fullWeights;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Each array is followed by its own Align, so the next one starts aligned whatever the
        // element size or count.
        transfer.Transfer(vertices, "vertices");
        transfer.Align();
        transfer.Transfer(shapes, "shapes");
        transfer.Align();
        transfer.Transfer(channels, "channels");
        transfer.Align();
        transfer.Transfer(fullWeights, "fullWeights");
        transfer.Align();
    }
    static const char* GetTypeString() { return "BlendShapeData"; }
};
