// Writes the resources-index fuzzer's seeds: an index with paths shared by
// two objects and a dependency cycle, in both transfer modes.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    ResourceManager* manager = Object::Produce<ResourceManager>();
    // The same path is added for objects 2 and 4, so a lookup of it has a range of two entries to
    // return.
    manager->AddResource(core::string("Prefabs/Makeup"), 2);
    manager->AddResource(core::string("Prefabs/Makeup"), 4);
    manager->AddResource(core::string("Textures/Lips"), 6);
    dynamic_array<PPtr<Object> > deps(kMemTempAlloc);
    deps.push_back(PPtr<Object>::FromInstanceID(4));
    // Object 2 needs 4, and below 4 needs 2 and 6. A walk from either one comes back to its start,
    // with 6 as a leaf outside the cycle.
    manager->AddDependency(2, deps);
    deps.clear();
    deps.push_back(PPtr<Object>::FromInstanceID(2));
    deps.push_back(PPtr<Object>::FromInstanceID(6));
    manager->AddDependency(4, deps);
    bool ok = true;
    // The selector goes into the seed name in decimal: 0x8C gives "resources-140".
    for (uint8_t selector : { uint8_t(0x00), uint8_t(0x8C), uint8_t(0x13) })
        ok = fuzzseeds::WriteSeed(argv[1], "resources-" + std::to_string(selector), scenefuzz::Seed(*manager, selector)) && ok;
    DestroySingleObject(manager);
    return ok ? 0 : 1;
}
