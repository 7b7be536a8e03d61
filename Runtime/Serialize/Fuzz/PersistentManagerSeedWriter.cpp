// Writes the persistent-manager fuzzer's seeds with the data-folder writer:
// linked assets referring to each other in the same file, to the file itself
// through an external record in another letter case, to a file that does
// not exist, through a file index the file lacks, and by local IDs above
// 2^32 whose low halves equal smaller IDs of the same file.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/Fuzz/LinkedFuzzAsset.h"
#include "Tools/DataFolderWriter/LocalIdentifierTable.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <string>
#include <vector>

namespace
{
    struct Stored
    {
        int64_t localID;
        int32_t fileIndex;
        int64_t target;
    };

    std::vector<uint8_t> Write(const std::vector<Stored>& objects, uint32_t version)
    {
        LocalIdentifierTable table;
        SerializedFileWriteOptions options;
        options.version = version;
        SerializedFileWriter writer(options);
        writer.AddExternal(FileIdentifier{ Hash128(), 0, "FUZZ.assets" });
        writer.AddExternal(FileIdentifier{ Hash128(), 0, "missing.assets" });
        std::vector<Object*> made;
        for (const Stored& stored : objects)
        {
            LinkedFuzzAsset* asset = Object::Produce<LinkedFuzzAsset>();
            asset->m_Value = int32_t(made.size());
            table.Assign(*asset, stored.localID);
            if (stored.target != 0)
            {
                TestAsset* target = Object::Produce<TestAsset>();
                table.Assign(*target, stored.target, stored.fileIndex);
                asset->m_Reference = target;
                made.push_back(target);
            }
            made.push_back(asset);
            writer.AddObject(stored.localID, *asset);
        }
        std::vector<uint8_t> bytes = writer.Write();
        for (Object* object : made)
            DestroySingleObject(object);
        return bytes;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    EnsureObjectSystemInitialized();
    const int64_t big = (int64_t(1) << 32) | 2;
    bool ok = true;
    ok = fuzzseeds::WriteSeed(argv[1], "chain", Write({ { 1, 0, 2 }, { 2, 0, 3 }, { 3, 0, 1 } }, 21)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "externals", Write({ { 1, 1, 2 }, { 2, 2, 5 }, { 3, 9, 1 } }, 21)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "large-ids", Write({ { -4, 0, big }, { 2, 1, big }, { big, 0, 2 } }, 21)) && ok;
    ok = fuzzseeds::WriteSeed(argv[1], "old-format", Write({ { 1, 0, 2 }, { 2, 1, 1 } }, 9)) && ok;
    return ok ? 0 : 1;
}
