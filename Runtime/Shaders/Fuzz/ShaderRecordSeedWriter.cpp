// Writes the shader-record fuzzer's seeds: every shader of the repository's
// shader pack, as the tool makes it, behind the selector byte (plain and
// serialized-file reference forms).
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPack/ShaderPack.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    ShaderPackSource source;
    std::string error;
    if (!ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bool ok = true;
    int n = 0;
    for (const ShaderPackShader& description : source.shaders)
    {
        Shader* shader = Object::Produce<Shader>();
        // Small chunks, so the seeds hold several.
        ok = ShaderPack::Fill(description, *shader, error, 512) && ok;
        ok = fuzzseeds::WriteSeed(argv[1], "shader" + std::to_string(n), scenefuzz::Seed(*shader, 0x08)) && ok;
        ok = fuzzseeds::WriteSeed(argv[1], "shader-file" + std::to_string(n), scenefuzz::Seed(*shader, 0x88)) && ok;
        if (n == 0 && shader->GetAuthoredProgramData() != nullptr)
        {
            // A chunk claiming to decompress to nearly 4 GiB: refused from
            // its compressed length before anything is allocated for it.
            ShaderCompressedProgramData claims = *shader->GetAuthoredProgramData();
            if (!claims.decompressedLengths.empty() && !claims.decompressedLengths[0].empty())
                claims.decompressedLengths[0][0] = 0xFFFFFFF0u;
            shader->SetAuthoredProgramData(claims);
            ok = fuzzseeds::WriteSeed(argv[1], "shader-chunk-claims-4GiB", scenefuzz::Seed(*shader, 0x08)) && ok;
        }
        ++n;
        DestroySingleObject(shader);
    }
    return ok ? 0 : 1;
}
