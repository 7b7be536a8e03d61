// Writes the compute shader fuzzer's seeds: a shader with an OpenGL ES and a
// Metal variant (see ComputeShaderFuzzSupport.h), in both transfer modes and
// for both devices the target picks between.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/Fuzz/ComputeShaderFuzzSupport.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    ComputeShader* shader = Object::Produce<ComputeShader>();
    shader->SetName("Seed");
    shader->GetVariants().push_back(computefuzz::MakeVariant(kGfxRendererOpenGLES3x, 0));
    shader->GetVariants().push_back(computefuzz::MakeVariant(kGfxRendererMetal, 0));
    bool ok = true;
    for (uint8_t selector : {uint8_t(0x00), uint8_t(0x40), uint8_t(0x8C), uint8_t(0xD3)})
        ok = fuzzseeds::WriteSeed(argv[1], "compute-" + std::to_string(selector), scenefuzz::Seed(*shader, selector)) && ok;
    DestroySingleObject(shader);
    return ok ? 0 : 1;
}
