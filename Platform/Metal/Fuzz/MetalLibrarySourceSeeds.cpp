// Writes the library fuzzer's seeds: sources of the shapes the shader pack
// produces (vertex and fragment entry points with attributes, a kernel),
// comments naming functions, and sources that name none.
#include "cmake/FuzzSeedWriter.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const char* seeds[] = {
        "#include <metal_stdlib>\nusing namespace metal;\nstruct V { float4 p [[position]]; };\n"
        "vertex V xlatMtlMain(uint vid [[vertex_id]], constant float4x4& m [[buffer(1)]]) { V v; return v; }\n"
        "fragment half4 xlatMtlMain_f(V in [[stage_in]], texture2d<half> t [[texture(0)]]) { return half4(1); }\n",
        "kernel void CSMain(uint3 id [[thread_position_in_grid]], device float* out [[buffer(0)]]) { out[id.x] = 0; }\n",
        "// vertex float4 commented(\n/* fragment half4 alsoCommented( */\nvertex float4 real() { return 0; }",
        "struct S { int a; };\nfloat helper(float x) { return x; }\n",
        "vertex",
        "fragment float4 (",
    };
    int i = 0;
    for (const char* s : seeds)
    {
        const std::string text(s);
        if (!fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i++), std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
    }
    return 0;
}
