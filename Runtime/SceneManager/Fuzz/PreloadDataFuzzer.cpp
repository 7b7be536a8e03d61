// Reads a scene's preload table from damaged bytes (see SceneDataFuzzReader.h)
// and lists its instance IDs.
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/SceneManager/PreloadData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<PreloadData>(input, inputSize, [](PreloadData& preload) {
        dynamic_array<int32_t> ids(kMemTempAlloc);
        preload.GetInstanceIDArray(ids);
        if (ids.size() != preload.GetAssets().size())
            __builtin_trap();
    });
    return 0;
}
