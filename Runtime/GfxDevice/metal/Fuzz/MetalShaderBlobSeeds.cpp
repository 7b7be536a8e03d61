// Writes the program-blob fuzzer's seeds with the shader pack's own blob
// writer: a vertex and a fragment stage of the shape the translation makes,
// one writing its point size, and the old form without the header.
#include "Tools/ShaderPack/MetalPrograms.h"
#include "cmake/FuzzSeedWriter.h"

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    ShaderPackMetalStage vertex;
    vertex.entry = "vertexMain";
    vertex.source = "#include <metal_stdlib>\nusing namespace metal;\nstruct vertexMain_out { float4 gl_Position [[position]]; };\n"
                    "vertex vertexMain_out vertexMain(uint vid [[vertex_id]]) { vertexMain_out out = {}; return out; }\n";
    ShaderPackMetalStage points = vertex;
    points.writesPointSize = true;
    ShaderPackMetalStage fragment;
    fragment.entry = "fragmentMain";
    fragment.source = "#include <metal_stdlib>\nusing namespace metal;\nstruct fragmentMain_out { float4 c [[color(0)]]; };\n"
                      "fragment fragmentMain_out fragmentMain(texture2d<float> t [[texture(0)]], sampler s [[sampler(0)]]) { return {}; }\n";
    int i = 0;
    for (const ShaderPackMetalStage* stage : {&vertex, &points, &fragment})
        if (!fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i++), ShaderPackMetal::WriteBlob(*stage)))
            return 1;
    // The old form: the source offset first, the entry name at byte 4.
    std::vector<uint8_t> old(4, 0);
    old.insert(old.end(), fragment.entry.begin(), fragment.entry.end());
    old.push_back(0);
    const uint32_t offset = uint32_t(old.size());
    std::memcpy(old.data(), &offset, 4);
    old.insert(old.end(), fragment.source.begin(), fragment.source.end());
    return fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i), old) ? 0 : 1;
}
