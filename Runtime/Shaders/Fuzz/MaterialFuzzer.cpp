// Reads a material from damaged bytes (see SceneDataFuzzReader.h), then
// wakes it as a load does. The override tags must come out sorted without
// duplicates, and building, hashing and the CRC must work on whatever was
// read.
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/Material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<Material>(input, inputSize, [](Material& material) {
        material.AwakeFromLoad(kDidLoadFromDisk);
        SharedMaterialData* data = material.AcquireSharedMaterialData();
        for (size_t i = 1; i < data->tagMap.size(); ++i)
            if (!(data->tagMap[i - 1].name < data->tagMap[i].name))
                __builtin_trap();
        data->Release();
        material.ComputeCRC();
        material.MainThreadCleanup();
    });
    return 0;
}
