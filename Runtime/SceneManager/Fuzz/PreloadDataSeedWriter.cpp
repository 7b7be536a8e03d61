// Writes the preload-data fuzzer's seeds: filled tables in both transfer
// modes, behind the fuzzer's selector byte.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/SceneManager/PreloadData.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    PreloadData* preload = Object::Produce<PreloadData>();
    preload->SetName("preload");
    for (int32_t id : { 2, 4, -12 })
        preload->GetAssets().push_back(PPtr<Object>::FromInstanceID(id));
    preload->GetDependencies().push_back(core::string("sharedassets0.assets"));
    preload->GetDependencies().push_back(core::string("library/zelto default resources"));
    preload->SetExplicitDataLayout(true);
    bool ok = true;
    // Bit 0x80 selects serialized-file data and the low six bits are added to a block size of 4:
    // 0x00 gives blocks of 4, 0x8C serialized data in blocks of 16, 0x13 blocks of 23. File names
    // carry the decimal value, as in preload-140. WriteSeed stands before && ok, so one failure
    // doesn't skip later seeds.
    for (uint8_t selector : { uint8_t(0x00), uint8_t(0x8C), uint8_t(0x13) })
        ok = fuzzseeds::WriteSeed(argv[1], "preload-" + std::to_string(selector), scenefuzz::Seed(*preload, selector)) && ok;
    DestroySingleObject(preload);
    return ok ? 0 : 1;
}
