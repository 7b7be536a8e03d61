// Prints what the engine's serialized-file reader finds in the files named
// on the command line: format, engine version, byte order, the types with
// their stored layouts, the objects counted by class, the script references
// and the externals. Exit status 1 when a file does not open.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializedFile.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    // A memory reader that reports the file's path in the reader's messages.
    class NamedMemoryReader : public MemoryCacheReader
    {
    public:
        NamedMemoryReader(const std::vector<uint8_t>& bytes, const std::string& path)
            : MemoryCacheReader(bytes.data(), bytes.size(), 7168), m_Path(path) {}
        core::string GetPathName() const override { return core::string(m_Path.c_str(), kMemString); }

    private:
        std::string m_Path;
    };

    bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
    {
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr)
            return false;
        uint8_t chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(f);
        return true;
    }

    std::string TypeName(const Zelto::Type* type)
    {
        if (type == nullptr)
            return "(script)";
        return type->GetFactory() != nullptr ? std::string(type->GetName()) : "(unknown " + std::to_string(type->GetPersistentTypeID()) + ")";
    }

    bool PrintFile(const char* path)
    {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(path, bytes))
        {
            std::printf("%s: cannot be read\n", path);
            return false;
        }
        SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
        ResourceImageGroup images;
        const SerializedFileLoadError result = file->InitializeReadFromReader(ZELTO_NEW(NamedMemoryReader, kMemSerialization)(bytes, path), images, 0);
        if (result != kSerializedFileLoadError_None)
        {
            std::printf("%s: does not open (load error %d)\n", path, result);
            file->Release();
            return false;
        }
        std::printf("%s: format %u, engine \"%s\", %s, %s type trees\n", path, file->GetFormatVersion(), file->GetEngineVersion().c_str(),
            file->IsSwapped() ? "byte-swapped" : "host byte order", file->HasTypeTrees() ? "with" : "without");
        const auto& types = file->GetTypes();
        for (size_t i = 0; i < types.size(); ++i)
        {
            const TypeTree* tree = types[i].oldType;
            std::printf("  type %zu: %s, script %d, %zu layout nodes\n", i, TypeName(types[i].type).c_str(), int(types[i].scriptTypeIndex),
                tree != nullptr ? size_t(tree->Nodes().size()) : size_t(0));
        }
        std::map<std::string, int> byClass;
        for (const auto& object : file->GetObjects())
            ++byClass[TypeName(types[object.second.typeID].type)];
        std::printf("  %zu objects (highest ID %lld)\n", file->GetObjects().size(), (long long)file->GetHighestID());
        for (const auto& entry : byClass)
            std::printf("    %s: %d\n", entry.first.c_str(), entry.second);
        for (const LocalSerializedObjectIdentifier& script : file->GetScriptTypes())
            std::printf("  script: file %d, ID %lld\n", script.localSerializedFileIndex, (long long)script.localIdentifierInFile);
        for (const FileIdentifier& external : file->GetExternals())
            std::printf("  external: %s\n", external.pathName.c_str());
        file->Release();
        return true;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <serialized file>...\n", argv[0]);
        return 2;
    }
    BaseObjectManager::StaticInitialize();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = PrintFile(argv[i]) && ok;
    return ok ? 0 : 1;
}
