// Reads the shader registry from damaged bytes (see SceneDataFuzzReader.h).
// Whatever is read, the name index must hold exactly the registry's entries
// and every registered name must be found through it.
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<ScriptMapper>(input, inputSize, [](ScriptMapper& mapper) {
        const NameToObjectMap& shaders = mapper.GetShaders();
        if (shaders.GetObjectToName().size() != shaders.GetNameToObject().size())
            __builtin_trap();
        for (const auto& entry : shaders.GetObjectToName())
        {
            bool found = false;
            auto range = shaders.GetNameToObject().equal_range(entry.second);
            for (auto it = range.first; it != range.second; ++it)
                found = found || it->second == entry.first;
            if (!found)
                __builtin_trap();
            mapper.FindShader(core::string_ref(entry.second.c_str(), entry.second.size()));
        }
        mapper.FindShader("Diffuse");
    });
    return 0;
}
