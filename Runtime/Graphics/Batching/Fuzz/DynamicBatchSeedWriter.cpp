// Writes the batching fuzz target's seeds: consistent runs of triangle,
// strip and quad meshes, a static batch, and a run with ranges past the
// mesh's data.
#include "Runtime/Graphics/Batching/Fuzz/DynamicBatchInput.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

using batchfuzz::Input;
using batchfuzz::SubMeshRecord;

// Builds one sub-mesh covering the whole index list from byte 0. Indices cycle through the
// vertices, so 4 vertices and 6 indices give 0 1 2 3 0 1; vertices must not be 0, as it is the
// divisor. Instances cycle through nodes 0 to 3.
static Input Run(uint8_t flags, uint16_t vertices, uint8_t topology, uint16_t indexCount, uint32_t instances)
{
    Input in;
    in.flags = flags;
    in.vertexCount = vertices;
    in.masks = (flags & 1) ? 0x3 : 0x1;
    for (uint16_t i = 0; i < indexCount; ++i)
        in.indices.push_back(static_cast<uint16_t>(i % vertices));
    SubMeshRecord s;
    s.indexCount = indexCount;
    s.vertexCount = vertices;
    s.topology = topology;
    in.subMeshes.push_back(s);
    for (uint32_t i = 0; i < instances; ++i)
        in.instances.push_back({static_cast<uint8_t>(i % 4), 0});
    return in;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    bool ok = true;
    // WriteSeed stands before && so that the remaining seeds are still written after one has
    // failed.
    const auto write = [&](const std::string& name, const Input& in) { ok = fuzzseeds::WriteSeed(argv[1], name, batchfuzz::Write(in)) && ok; };
    write("triangles", Run(0, 3, 0, 3, 4));
    write("triangles-normals", Run(1, 4, 0, 6, 8));
    write("strips", Run(0, 5, 1, 5, 3));
    write("quads", Run(0, 8, 2, 8, 4));
    write("static", Run(2, 4, 0, 6, 4));
    write("odd-scale", Run(8, 3, 0, 3, 4));
    Input past = Run(0, 3, 0, 3, 4);
    SubMeshRecord far;
    // The mesh has three 16-bit indices, 6 bytes; three more from byte 4 would end at byte 10.
    // Vertices 2 to 4 likewise run past the 3 present.
    far.firstByte = 4;
    far.indexCount = 3;
    far.firstVertex = 2;
    far.vertexCount = 3;
    past.subMeshes.push_back(far);
    past.instances.push_back({1, 1});
    // Sub-mesh -1 is stored as byte 255 and parsed back to -1, which matches no record.
    past.instances.push_back({2, -1});
    write("ranges-past-the-data", past);
    return ok ? 0 : 1;
}
