#pragma once
// One serialized file of format versions 2 to 21: the header and metadata
// read once at open (types with their stored type trees, the object table,
// script references, externals, managed-reference types), then single
// objects read on request into objects the caller produced for them.
//
// Ownership: the file owns its cache reader, its type trees and its
// referenced-type pool; it is reference counted and destroyed by the last
// `Release`. Threads: opening and reading touch the reader and the tables
// without locks; the caller (the persistent manager) serializes them under
// its file lock. Nothing throws: opening returns a load-error code and logs
// its fixed message, and reading an object never fails (a mismatch between
// the bytes read and the stored size is only logged).
//
// Everything taken from the file is distrusted: header sizes and offsets are
// checked in 64 bits so no sum wraps, every stored index (type, script type,
// script file, dependency) is range-checked, an object table out of order is
// refused rather than binary-searched, and a byte-swapped object that has no
// stored type tree is reported instead of silently left at its defaults.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeIO.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

typedef int SerializedFileLoadError;
enum : int
{
    kSerializedFileLoadError_None = 0,
    kSerializedFileLoadError_HigherSerializedFileVersion = 1,
    kSerializedFileLoadError_FileTooLarge = 2,
    kSerializedFileLoadError_MergeConflicts = 3,
    kSerializedFileLoadError_EmptyOrCorruptFile = 4,
    kSerializedFileLoadError_Unknown = -1,
};

// Instruction-flag bits the file adds or tests.
enum : uint32_t
{
    kSerializedFileGameReleaseFlag = 0x1,
    kSerializedFileReadFlag = 0x100,           // always added to a file's flags
    kLoadingBuiltinResourceFile = 0x1000000,   // the engine's built-in resources
    kCreatedOnLoadingThreadFlag = 0x800000,
};

// A referenced file: its GUID, kind and path.
struct FileIdentifier
{
    Hash128 guid;
    int32_t type = 0;
    std::string pathName;
};

namespace SerializedFileConstants
{
    constexpr uint32_t kHeaderSize = 20;
    constexpr uint32_t kMinimumVersion = 2;
    constexpr uint32_t kCurrentVersion = 21;
    // The only build target this build loads.
    constexpr uint32_t kTargetPlatform = 9;
    constexpr int32_t kRediZizudezorPersistentTypeID = 114;
    constexpr int32_t kAlwaysSafeReadPersistentTypeID = 2089858483;
    constexpr int32_t kBuiltinScriptPersistentTypeID = 218;
    constexpr int64_t kBuiltinScriptLocalFileID = 12000;
    // Files written by engines older than this carry the script ID only for
    // script behaviours.
    extern const char* const kScriptIDThresholdVersion;
}

class SerializedFile
{
public:
    struct ObjectInfo
    {
        uint32_t byteStart = 0;   // stored start plus the data offset
        uint32_t byteSize = 0;
        uint32_t typeID = 0;      // index into the types
    };

    struct SerializedType
    {
        SerializedType() = default;
        ~SerializedType();
        SerializedType(SerializedType&& other) noexcept;
        SerializedType& operator=(SerializedType&& other) noexcept;
        SerializedType(const SerializedType&) = delete;
        SerializedType& operator=(const SerializedType&) = delete;

        // One type record from [cursor, end); false when it does not fit or
        // its type tree fails to read.
        template<bool kSwap, bool kReferenceType>
        bool ReadType(uint32_t version, bool typeTreesPresent, const uint8_t*& cursor, const uint8_t* end,
            int* storedClassID, bool legacyScriptIDRule);

        int32_t PersistentTypeID() const;

        const Zelto::Type* type = nullptr;
        Hash128 scriptID;
        Hash128 oldTypeHash;
        bool stripped = false;
        bool mayCompare = true;
        int16_t scriptTypeIndex = -1;
        TypeTree* oldType = nullptr;
        int32_t layoutState = -1;   // -1 not compared, 0 fast read, 1 safe read
        std::vector<int32_t> dependencies;
        std::string className;
        std::string nameSpace;
        std::string assemblyName;
        uint64_t signature = 0;
    };

    explicit SerializedFile(MemLabelId label);
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens the file through a file cacher with the given block size; a read
    // size of 0xFFFFFFFF means the whole file. Call once. The file takes the
    // resource images (the caller's group is emptied) and frees them with
    // itself; after a failure the caller still releases the file.
    SerializedFileLoadError InitializeRead(const std::string& path, ResourceImageGroup& resourceImages, uint32_t cacheSize,
        bool prefetch, TransferInstructionFlags flags, uint32_t readOffset = 0, uint32_t readSize = 0xFFFFFFFFu);
    // The same over a reader the caller made (memory, a slice of an archive);
    // the file takes ownership of it (freed under the file's label).
    SerializedFileLoadError InitializeReadFromReader(CacheReaderBase* reader, ResourceImageGroup& resourceImages,
        TransferInstructionFlags flags, uint32_t readOffset = 0, uint32_t readSize = 0xFFFFFFFFu);

    // Reads one object's stored data into `object`. Unknown IDs do nothing.
    void ReadObject(int64_t fileID, ObjectCreationMode mode, bool isPersistent, const TypeTree** oldType, bool* didReadSafely,
        Object& object);

    bool GetProduceData(int64_t fileID, const Zelto::Type*& type, LocalSerializedObjectIdentifier& script, MemLabelId& label) const;
    bool IsAvailable(int64_t fileID) const { return Find(fileID) != nullptr; }
    const Zelto::Type* GetTypeIfExists(int64_t fileID) const;
    void GetAllFileIDs(std::vector<int64_t>& out) const;
    // Calls fn(fileID, type) for every object a load can make (its type is
    // known and has a factory), in file order: the IDs GetAllFileIDs lists.
    template<class Fn>
    void ForEachLoadableObject(Fn&& fn) const
    {
        for (const auto& object : m_Objects)
        {
            const Zelto::Type* type = m_Types[object.second.typeID].type;
            if (type != nullptr && type->GetFactory() != nullptr)
                fn(object.first, type);
        }
    }
    int64_t GetHighestID() const { return m_Objects.empty() ? 0 : m_Objects.back().first; }
    void AddExternalRef(const FileIdentifier& external) { m_Externals.push_back(external); }
    void BuildRefTypePoolIfRelevant();

    CacheReaderBase* GetCacheReader() const { return m_ReadFile; }
    void SetCacheReader(CacheReaderBase* reader) { m_ReadFile = reader; }

    const std::vector<SerializedType>& GetTypes() const { return m_Types; }
    const std::vector<SerializedType>& GetReferenceTypes() const { return m_RefTypes; }
    const std::vector<std::pair<int64_t, ObjectInfo> >& GetObjects() const { return m_Objects; }
    const std::vector<LocalSerializedObjectIdentifier>& GetScriptTypes() const { return m_ScriptTypes; }
    const std::vector<FileIdentifier>& GetExternals() const { return m_Externals; }
    const std::string& GetEngineVersion() const { return m_EngineVersion; }
    uint32_t GetFormatVersion() const { return m_Version; }
    bool IsSwapped() const { return m_ByteOrder == 1; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    // Frees the file under the serialization label at the last release; a
    // file made with ZELTO_NEW(SerializedFile, kMemSerialization).
    void Release();
    // Public only for the allocator's delete; owners call Release.
    ~SerializedFile();

private:

    SerializedFileLoadError ReadHeader();
    template<bool kSwap>
    bool ReadMetadata(uint32_t version, uint64_t dataOffset, const uint8_t* data, size_t length, uint64_t dataEnd);
    void PatchRemapDeprecatedClasses();
    bool ExtractScriptReference(const TypeTree& tree, uint64_t position, LocalSerializedObjectIdentifier& out);
    bool CompareAgainstNewType(SerializedType& entry, Object& object);
    const ObjectInfo* Find(int64_t fileID) const;
    std::string PathName() const;

    MemLabelId m_Label;
    std::vector<SerializedType> m_Types;
    std::vector<SerializedType> m_RefTypes;
    TypeTree::Pool* m_RefTypePool = nullptr;
    uint32_t m_ReadOffset = 0;
    uint32_t m_ReadSize = 0;
    std::vector<std::pair<int64_t, ObjectInfo> > m_Objects;
    uint8_t m_ByteOrder = 0;
    TransferInstructionFlags m_Options = 0;
    bool m_HasTypeTrees = true;
    int32_t m_TargetPlatform = -2;
    uint32_t m_Version = 0;
    std::string m_EngineVersion;
    std::vector<LocalSerializedObjectIdentifier> m_ScriptTypes;
    std::vector<FileIdentifier> m_Externals;
    CacheReaderBase* m_ReadFile = nullptr;
    ResourceImageGroup m_ResourceImages;
    std::atomic<int32_t> m_RefCount{1};
};

// The type of this build for a persistent type ID, a stub for an unknown
// one, null for -1.
const Zelto::Type* FindTypeOrGetStubForPersistentTypeID(int persistentTypeID);
int FindOrCreateSerializedTypeForZeltoType(std::vector<SerializedFile::SerializedType>& types, const Zelto::Type* type,
    bool stripped, int16_t scriptTypeIndex, int sourceIndex);
int RemapToBuiltinPersistentTypeID(const FileIdentifier& external, int64_t localFileID);
int AddUniqueItemToArray(std::vector<LocalSerializedObjectIdentifier>& scripts, const LocalSerializedObjectIdentifier& item);
void PrintSerializedFileLoadError(const std::string& path, uint64_t fileSize, SerializedFileLoadError error);

// The process-wide table of deprecated persistent type IDs; filled at engine
// start-up once every class is registered, read while files open.
namespace SerializedFileManager
{
    void Initialize();
    void Cleanup();
    // Maps a deprecated ID to its replacement (tests and start-up).
    void AddRemap(int fromPersistentTypeID, int toPersistentTypeID);
}
int RemapPersistentTypeIDToNewPersistentTypeID(int persistentTypeID, bool);
