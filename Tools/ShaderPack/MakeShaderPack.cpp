// tavrin-pack-shaders <description.json> [--glslang <glslangValidator>]
// Checks a shader description: parses it, validates every stage of every
// variant and every compute kernel with the validator when one is given,
// and builds every shader with its program data. The data-folder writer writes the shaders; this
// program is the build's check of the sources. Prints one line per shader;
// exit status 1 on a bad description or a source the validator refuses, 2
// on bad arguments.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/ShaderPack/ShaderPack.h"
#include "Tools/ShaderPack/ComputeShaderPack.h"
#include "Runtime/Shaders/ComputeShader.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::string description, validator;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--glslang") == 0 && i + 1 < argc)
            validator = argv[++i];
        else if (description.empty() && argv[i][0] != '-')
            description = argv[i];
        else
        {
            description.clear();
            break;
        }
    }
    if (description.empty())
    {
        std::fprintf(stderr, "usage: %s <description.json> [--glslang <glslangValidator>]\n", argv[0]);
        return 2;
    }
    ShaderPackSource source;
    std::string error;
    if (!ShaderPack::ParseFile(description, source, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<ComputeShaderPackShader> computeShaders;
    if (!ComputeShaderPack::ParseFile(description, computeShaders, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!validator.empty() && (!ShaderPack::Validate(source, validator, error) || !ComputeShaderPack::Validate(computeShaders, validator, error)))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    EnsureObjectSystemInitialized();
    int status = 0;
    for (const ShaderPackShader& s : source.shaders)
    {
        Shader* shader = Object::Produce<Shader>();
        if (!ShaderPack::Fill(s, *shader, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
        else
            std::printf("%s%s%s: %zu sub-shaders\n", s.name.c_str(), s.resource.empty() ? "" : " as ", s.resource.c_str(),
                s.subShaders.size());
        DestroySingleObject(shader);
    }
    for (const ComputeShaderPackShader& s : computeShaders)
    {
        ComputeShader* shader = Object::Produce<ComputeShader>();
        ComputeShaderPack::Fill(s, *shader);
        std::printf("%s%s%s: %zu kernels\n", s.name.c_str(), s.resource.empty() ? "" : " as ", s.resource.c_str(), s.kernels.size());
        DestroySingleObject(shader);
    }
    return status;
}
