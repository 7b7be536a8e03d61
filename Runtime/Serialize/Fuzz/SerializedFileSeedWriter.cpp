// Writes the serialized-file fuzzer's seeds with the data-folder writer:
// every format version in both byte orders, with and without type trees,
// and a file of an altered layout that is read safely.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    TestAsset* first = Object::Produce<TestAsset>();
    first->SetName("Blush");
    first->m_Value = 7;
    TestAsset* second = Object::Produce<TestAsset>();
    second->SetName("Contour");
    second->m_Value = -3;
    bool ok = true;
    for (uint32_t version : { 5u, 8u, 9u, 11u, 14u, 15u, 16u, 17u, 21u })
        for (int variant = 0; variant < 3; ++variant)
        {
            SerializedFileWriteOptions options;
            options.version = version;
            options.bigEndian = variant == 1;
            options.typeTrees = variant != 2;
            SerializedFileWriter writer(options);
            writer.AddExternal(FileIdentifier{Hash128(), 0, "sharedassets0.assets"});
            if (version >= 11)
                writer.AddScriptType(LocalSerializedObjectIdentifier{1, 3});
            writer.AddObject(1, *first);
            writer.AddObject(2, *second, version >= 11 ? 0 : -1);
            ok = fuzzseeds::WriteSeed(argv[1], std::string("v").append(std::to_string(version)).append("-").append(std::to_string(variant)), writer.Write()) && ok;
        }
    // A stored layout that differs from the class's: read safely.
    TypeTree tree;
    GenerateTypeTreeTransfer generator(tree, kSerializeGameRelease);
    first->VirtualRedirectTransfer(generator);
    tree.Nodes()[tree.Nodes().size() - 1].m_ByteSize = 2;
    const uint8_t bytes[] = { 2, 0, 0, 0, 'h', 'i', 0, 0, 9, 0 };
    SerializedFileWriter altered;
    altered.AddRawObject(1, first->GetTypeVirtualInternal()->GetPersistentTypeID(), &tree, bytes, sizeof(bytes));
    ok = fuzzseeds::WriteSeed(argv[1], "altered", altered.Write()) && ok;
    DestroySingleObject(first);
    DestroySingleObject(second);
    return ok ? 0 : 1;
}
