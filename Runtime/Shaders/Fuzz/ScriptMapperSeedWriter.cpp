// Writes the shader-registry fuzzer's seeds: two names, one shared by two
// references, with preloading on, in both transfer modes.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    ScriptMapper* mapper = Object::Produce<ScriptMapper>();
    mapper->GetShaders().Add(PPtr<Shader>::FromInstanceID(2), core::string("Legacy Shaders/Diffuse"));
    mapper->GetShaders().Add(PPtr<Shader>::FromInstanceID(4), core::string("Custom/Skin"));
    mapper->GetShaders().Add(PPtr<Shader>::FromInstanceID(6), core::string("Custom/Skin"));
    mapper->SetPreloadShaders(true);
    bool ok = true;
    for (uint8_t selector : { uint8_t(0x00), uint8_t(0x8C), uint8_t(0x13) })
        ok = fuzzseeds::WriteSeed(argv[1], "scriptmapper-" + std::to_string(selector), scenefuzz::Seed(*mapper, selector)) && ok;
    DestroySingleObject(mapper);
    return ok ? 0 : 1;
}
