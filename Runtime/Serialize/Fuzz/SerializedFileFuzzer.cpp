// Opens the input as a serialized file from memory and, when it opens, reads
// every object in it into a test asset, fast or safe as the file decides.
// Damaged sizes, offsets, indices and type trees must be refused or read
// within the file's bytes; nothing may crash or touch memory outside them.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static bool initialized = (EnsureObjectSystemInitialized(), true);
    (void)initialized;
    // The data lives in its own exact allocation so that any stray access is
    // seen; small blocks make reads cross block edges.
    std::vector<uint8_t> data(input, input + inputSize);
    ScopedLogCapture log;
    SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    CacheReaderBase* reader = ZELTO_NEW(MemoryCacheReader, kMemSerialization)(data.data(), data.size(), 256);
    if (file->InitializeReadFromReader(reader, images, 0) == kSerializedFileLoadError_None)
    {
        for (const auto& object : file->GetObjects())
        {
            TestAsset* asset = Object::Produce<TestAsset>();
            bool safe = false;
            const TypeTree* oldType = nullptr;
            file->ReadObject(object.first, kObjectCreationDefault, true, &oldType, &safe, *asset);
            DestroySingleObject(asset);
        }
    }
    file->Release();
    return 0;
}
