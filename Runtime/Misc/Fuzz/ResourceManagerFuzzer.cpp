// Reads the resources index from damaged bytes (see SceneDataFuzzReader.h),
// looks a path up and walks the dependencies of every listed asset: the walk
// must end on any graph (cycles, long chains) without deep recursion.
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<ResourceManager>(input, inputSize, [](ResourceManager& manager) {
        const ResourceManager::Range range = manager.GetPathRange(core::string("Prefabs/Makeup"));
        for (auto it = range.first; it != range.second; ++it)
            if (it->first != "prefabs/makeup")
                __builtin_trap();
        const dynamic_array<ResourceManager::Dependency>& dependencies = manager.GetDependentAssets();
        for (size_t i = 1; i < dependencies.size(); ++i)
            if (dependencies[i - 1].m_Object.GetInstanceID() > dependencies[i].m_Object.GetInstanceID())
                __builtin_trap();
        for (const ResourceManager::Dependency& dependency : dependencies)
            manager.PreloadDependencies(dependency.m_Object.GetInstanceID());
    });
    return 0;
}
