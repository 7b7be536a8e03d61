/*
 * Reads a serialized file: checks the header, loads the tables of types, objects, scripts and
 * external files from the metadata block, and fills single objects from their byte ranges. The
 * Initialize calls take over a reader and run ReadHeader, which picks the byte order for
 * ReadMetadata and then remaps outdated classes; ReadObject may be used only after that has
 * succeeded. An object refers to its type entry by index, and the entry holds the stored type
 * tree. That tree, compared with the current layout, decides between the fast streamed reader and
 * the field-by-field safe reader.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Identifiers/ZeltoVersion.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Serialize/TypeTreeQueries.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Strings/StringUtilities.h"

#include <algorithm>
#include <cstring>

namespace SerializedFileConstants
{
    // Files whose engine version is older than this take the legacy rule in ReadType: a script
    // index alone does not then mean that a script ID hash is stored.
    const char* const kScriptIDThresholdVersion = "0.1.0a1";
}

namespace
{
    // No writer lets two objects share bytes: each object is written after
    // the one before it. A table whose ranges intersect is damaged (reading
    // one object would hand it another's bytes) and is refused, whatever the
    // file's version. Empty objects hold no bytes and never overlap.
    bool ObjectRangesAreDisjoint(const std::vector<std::pair<int64_t, SerializedFile::ObjectInfo> >& objects)
    {
        std::vector<std::pair<uint32_t, uint32_t> > ranges;
        ranges.reserve(objects.size());
        for (const auto& object : objects)
            if (object.second.byteSize != 0)
                ranges.emplace_back(object.second.byteStart, object.second.byteSize);
        // Tables are written in file order, so the sort is usually a pass
        // that finds them in order already.
        if (!std::is_sorted(ranges.begin(), ranges.end()))
            std::sort(ranges.begin(), ranges.end());
        // Checking neighbours is enough: once each range ends at or before the next start, later
        // ranges lie further on. (0, 16) and (16, 8) pass because 16 > 16 is false; (0, 20) and
        // (16, 8) fail because 20 > 16. The sum is taken in 64 bits so that a range near 4 GB
        // cannot wrap.
        for (size_t i = 1; i < ranges.size(); ++i)
            if (uint64_t(ranges[i - 1].first) + ranges[i - 1].second > ranges[i].first)
                return false;
        return true;
    }
}

namespace
{
    // Old to new persistent type IDs. The table is created on first use, so AddRemap and the
    // lookups need no set-up call before them.
    std::map<int, int>& RuntimeRemap()
    {
        static std::map<int, int> table;
        return table;
    }

    // Reverses the bytes of a value, so 0x01020304 becomes 0x04030201. It works on its own copy
    // and leaves the caller's value alone.
    template<class T>
    T Swapped(T value)
    {
        uint8_t* b = reinterpret_cast<uint8_t*>(&value);
        std::reverse(b, b + sizeof(T));
        return value;
    }

    // The header's words are big-endian whatever the byte order of the rest, so they are put
    // together by shifts and give the same value on any machine: bytes 00 00 01 02 give 258.
    uint32_t BigEndian32(const uint8_t* p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }

    // Reads fields from [at, end) in the file's byte order; a field that does
    // not fit fails and leaves the cursor where it was.
    template<bool kSwap>
    struct MetadataCursor
    {
        // A reference to the caller's pointer, so reading here moves the caller's position too.
        // ReadType relies on this to switch between this cursor and TypeTreeIO::ReadTypeTree in
        // the middle of an entry.
        const uint8_t*& at;
        const uint8_t* end;

        template<class T>
        bool Read(T& value)
        {
            // Compares the bytes left instead of forming at + sizeof(T), which could point beyond
            // the block.
            if (size_t(end - at) < sizeof(T))
                return false;
            // Fields may start at odd addresses, so they are copied out rather than read through a
            // cast pointer.
            std::memcpy(&value, at, sizeof(T));
            if constexpr (kSwap && sizeof(T) > 1)
                value = Swapped(value);
            at += sizeof(T);
            return true;
        }
        // A count of records; negative ones are damage.
        bool ReadCount(int32_t& count) { return Read(count) && count >= 0; }
        // A local file ID: 64 bits from format 14 (aligned to 4 from `base`),
        // 32 bits before.
        bool ReadLocalID(uint32_t version, const uint8_t* base, int64_t& id)
        {
            // With `base` at the start of the metadata, an ID that follows 13 bytes starts at
            // offset 16. The 32-bit form below is signed, so a negative ID stays negative when it
            // is widened.
            if (version >= 14)
                return Align(base) && Read(id);
            int32_t small = 0;
            if (!Read(small))
                return false;
            id = small;
            return true;
        }
        bool Skip(size_t count)
        {
            if (size_t(end - at) < count)
                return false;
            at += count;
            return true;
        }
        // Takes a zero-terminated text and moves past the terminator. The search stops at `end`,
        // so a text without a terminator fails and the cursor stays in place.
        bool ReadText(std::string& out)
        {
            // An empty block may have no buffer at all.
            if (at == end)
                return false;
            const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(at, 0, size_t(end - at)));
            if (nul == nullptr)
                return false;
            out.assign(reinterpret_cast<const char*>(at), size_t(nul - at));
            at = nul + 1;
            return true;
        }
        // Four 32-bit words, each brought to the machine's order on its own; the words keep their
        // sequence. A failure part-way leaves the cursor after the words already read.
        bool ReadHash(Hash128& hash)
        {
            for (uint32_t& word : hash.hashData.u32)
                if (!Read(word))
                    return false;
            return true;
        }
        // Pads to a multiple of 4 counted from `base`.
        bool Align(const uint8_t* base)
        {
            // The outer remainder turns a full step of 4 into 0: offset 6 skips 2 bytes, offset 8
            // skips none.
            size_t offset = size_t(at - base);
            return Skip((4 - offset % 4) % 4);
        }
    };

    bool LegacyScriptIDRule(const std::string& engineVersion)
    {
        static const ZeltoVersion threshold(SerializedFileConstants::kScriptIDThresholdVersion);
        return ZeltoVersion(engineVersion.c_str()) < threshold;
    }

    // The class a script-hosting object's script names, for the message of
    // a layout mismatch: "probably <class>?" when its script asset is found
    // (even partly loaded), else that the script is unknown.
    std::string ScriptClassText(Object& object)
    {
        if (object.Is<RediZizudezor>())
        {
            const int32_t scriptID = static_cast<RediZizudezor&>(object).GetScript().GetInstanceID();
            // An ID of 0 means that no script is set, so there is nothing to look up.
            Object* asset = scriptID != 0 ? InstanceIDToObjectPartiallyLoadedThreadSafe(scriptID, true) : nullptr;
            if (asset != nullptr && asset->Is<MonoScript>())
                return "probably " + std::string(static_cast<MonoScript*>(asset)->GetScriptFullClassName().c_str()) + "?";
        }
        return "script unknown or not yet loaded";
    }

    // Logs a size mismatch and leaves the object as it is. The null test comes first because the
    // later cases use `type`, and the script-host test precedes the builtin one so that such a
    // class gets the message with its script's name. The arguments run expected, read; the
    // messages print them the other way round.
    void OutOfBoundsReadingError(const Zelto::Type* type, int expected, int read, Object& object)
    {
        if (type == nullptr)
            ErrorStringMsg("Mismatched serialization in an unknown class. (Read %d bytes but expected %d bytes)", read, expected);
        else if (HasAttribute<ManagedObjectHostAttribute>(type))
            ErrorStringMsg("A scripted object (%s) has a different serialization layout when loading. (Read %d bytes but expected %d "
                           "bytes)\nDid you #ifdef ZELTO_EDITOR a section of your serialized properties in any of your scripts?",
                ScriptClassText(object).c_str(), read, expected);
        else if (type->GetFactory() != nullptr)
            ErrorStringMsg("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                type->GetName(), read, expected);
        else
            ErrorStringMsg("Mismatched serialization in the unknown class with type id '%d'. (Read %d bytes but expected %d bytes)",
                type->GetPersistentTypeID(), read, expected);
    }
}

// ---------------------------------------------------------------------------
// Free functions

const Zelto::Type* FindTypeOrGetStubForPersistentTypeID(int persistentTypeID)
{
    // -1 stands for an unknown class and gives null, which PersistentTypeID() turns back into -1.
    // An ID that merely has no registered class is answered with a stub instead.
    if (persistentTypeID == -1)
        return nullptr;
    if (const Zelto::Type* type = Zelto::Type::FindTypeByPersistentTypeID(persistentTypeID))
        return type;
    return Zelto::Type::GetDeserializationStubForPersistentTypeID(persistentTypeID);
}

// Returns the index of an entry with this class, stripped flag and script, appending one when none
// can be used. Appending may reallocate `types`, so references to its entries held by a caller are
// not valid after the call; indexes are.
int FindOrCreateSerializedTypeForZeltoType(std::vector<SerializedFile::SerializedType>& types, const Zelto::Type* type,
    bool stripped, int16_t scriptTypeIndex, int sourceIndex)
{
    const int32_t id = type != nullptr ? type->GetPersistentTypeID() : -1;
    for (size_t i = 0; i < types.size(); ++i)
    {
        const SerializedFile::SerializedType& entry = types[i];
        if (entry.PersistentTypeID() != id || entry.stripped != stripped || entry.scriptTypeIndex != scriptTypeIndex)
            continue;
        // A source of another class means that the object's bytes follow the source's layout,
        // which a matching entry found here need not have. Such a call gets a new entry built from
        // the source.
        if (sourceIndex < 0 || types[size_t(sourceIndex)].PersistentTypeID() == id)
            return int(i);
    }
    SerializedFile::SerializedType created;
    created.type = type;
    created.stripped = stripped;
    created.scriptTypeIndex = scriptTypeIndex;
    if (sourceIndex >= 0)
    {
        const SerializedFile::SerializedType& source = types[size_t(sourceIndex)];
        if (source.oldTypeHash.IsValid())
        {
            created.oldTypeHash = source.oldTypeHash;
            // A copy, because each entry deletes its own oldType; sharing the pointer would free
            // the tree twice.
            if (source.oldType != nullptr)
                created.oldType = ZELTO_NEW(TypeTree, kMemTypeTree)(*source.oldType);
        }
    }
    types.push_back(std::move(created));
    return int(types.size() - 1);
}

// Gives the builtin script class for an external reference that names the builtin script, and -1
// for anything else. The local file ID has to match first; then either the GUID or the path name
// is enough to identify the file.
int RemapToBuiltinPersistentTypeID(const FileIdentifier& external, int64_t localFileID)
{
    if (localFileID != SerializedFileConstants::kBuiltinScriptLocalFileID)
        return -1;
    const uint32_t* g = external.guid.hashData.u32;
    const bool builtinGuid = g[0] == 0 && g[1] == 0 && g[2] == 14 && g[3] == 0;
    if (builtinGuid || external.pathName == "library/zelto default resources")
        return SerializedFileConstants::kBuiltinScriptPersistentTypeID;
    return -1;
}

// Returns the index of an equal item or appends this one. Existing items keep their positions, so
// script indexes already stored in type entries stay right.
int AddUniqueItemToArray(std::vector<LocalSerializedObjectIdentifier>& scripts, const LocalSerializedObjectIdentifier& item)
{
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i].localSerializedFileIndex == item.localSerializedFileIndex
            && scripts[i].localIdentifierInFile == item.localIdentifierInFile)
            return int(i);
    scripts.push_back(item);
    return int(scripts.size() - 1);
}

// kSerializedFileLoadError_None has no case of its own and prints nothing.
void PrintSerializedFileLoadError(const std::string& path, uint64_t fileSize, SerializedFileLoadError error)
{
    switch (error)
    {
        case kSerializedFileLoadError_HigherSerializedFileVersion:
            ErrorStringMsg("Failed to load '%s'. File may be corrupted or was serialized with a newer version of Zelto.", path.c_str());
            break;
        case kSerializedFileLoadError_FileTooLarge:
            ErrorStringMsg("Serialized file size of %s (%llu bytes) exceeds maximum. File name: '%s'.  Serialized files over %s (%llu bytes) cannot be loaded by the player.  Some likely ways to reduce this are utilizing asset bundles, re-balancing asset locations, or limiting their serialized size e.g. limiting the maximum texture sizes.",
                FormatBytes(int64_t(fileSize)).c_str(), (unsigned long long)fileSize, path.c_str(),
                FormatBytes(int64_t(0xFFFFFFFFu)).c_str(), 4294967295ull);
            break;
        case kSerializedFileLoadError_MergeConflicts:
            ErrorStringMsg("The file '%s' seems to have merge conflicts. Please open it in a text editor and fix the merge.\n", path.c_str());
            break;
        case kSerializedFileLoadError_EmptyOrCorruptFile:
            ErrorStringMsg("Error loading the file '%s'. File is either empty or corrupted, please verify the file contents.", path.c_str());
            break;
        case kSerializedFileLoadError_Unknown:
            ErrorStringMsg("Unknown error occurred while loading '%s'.", path.c_str());
            break;
        default:
            break;
    }
}

void SerializedFileManager::Initialize()
{
    // No class of this build declares a deprecated persistent type ID yet;
    // entries come from AddRemap.
}

void SerializedFileManager::Cleanup()
{
    // Files that were already read keep the classes they were given; the table is not consulted
    // again for them.
    RuntimeRemap().clear();
}

// A second call for the same old ID replaces the first. A remap has to be added before a file is
// opened, because PatchRemapDeprecatedClasses applies the table once, at the end of ReadHeader.
void SerializedFileManager::AddRemap(int fromPersistentTypeID, int toPersistentTypeID)
{
    RuntimeRemap()[fromPersistentTypeID] = toPersistentTypeID;
}

// One lookup, not a chain: with 5 -> 7 and 7 -> 9 in the table, 5 gives 7. An ID without an entry
// comes back unchanged, and a negative one becomes -1.
int RemapPersistentTypeIDToNewPersistentTypeID(int persistentTypeID, bool)
{
    if (persistentTypeID < 0)
        return -1;
    const std::map<int, int>& table = RuntimeRemap();
    auto found = table.find(persistentTypeID);
    return found != table.end() ? found->second : persistentTypeID;
}

// ---------------------------------------------------------------------------
// SerializedType

SerializedFile::SerializedType::~SerializedType()
{
    if (oldType != nullptr)
        ZELTO_DELETE(oldType, kMemTypeTree);
}

// The assignment deletes an oldType it finds here, so the pointer has to be null by its default
// before the body runs.
SerializedFile::SerializedType::SerializedType(SerializedType&& other) noexcept
{
    *this = std::move(other);
}

// Takes over the tree along with the other fields. The previous tree is deleted first and the
// other entry's pointer set to null, so a tree has one owner while a vector of entries grows.
// Without the self test an entry moved onto itself would lose its tree.
SerializedFile::SerializedType& SerializedFile::SerializedType::operator=(SerializedType&& other) noexcept
{
    if (this == &other)
        return *this;
    if (oldType != nullptr)
        ZELTO_DELETE(oldType, kMemTypeTree);
    type = other.type;
    scriptID = other.scriptID;
    oldTypeHash = other.oldTypeHash;
    stripped = other.stripped;
    mayCompare = other.mayCompare;
    scriptTypeIndex = other.scriptTypeIndex;
    oldType = other.oldType;
    other.oldType = nullptr;
    layoutState = other.layoutState;
    dependencies = std::move(other.dependencies);
    className = std::move(other.className);
    nameSpace = std::move(other.nameSpace);
    assemblyName = std::move(other.assemblyName);
    signature = other.signature;
    return *this;
}

int32_t SerializedFile::SerializedType::PersistentTypeID() const
{
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

// Reads one entry of the type table, or of the reference type table when kReferenceType is set. It
// expects a fresh entry, since an oldType already held would be overwritten without being deleted.
// A failure leaves the cursor and the entry part-way, and ReadMetadata then refuses the whole
// file.
template<bool kSwap, bool kReferenceType>
bool SerializedFile::SerializedType::ReadType(uint32_t version, bool typeTreesPresent, const uint8_t*& cursor,
    const uint8_t* end, int* storedClassID, bool legacyScriptIDRule)
{
    MetadataCursor<kSwap> in{cursor, end};
    int32_t persistentTypeID = 0;
    if (!in.Read(persistentTypeID))
        return false;
    if (version <= 15)
    {
        if (persistentTypeID < 0)
            persistentTypeID = -1;
        if (storedClassID != nullptr)
            *storedClassID = persistentTypeID;
        stripped = false;
        scriptTypeIndex = -1;
    }
    // The stripped flag is stored here from format 16 and the script index from format 17. Up to
    // format 16 ReadMetadata sets both afterwards, object by object.
    if (version >= 16)
    {
        uint8_t strippedByte = 0;
        if (!in.Read(strippedByte))
            return false;
        stripped = strippedByte != 0;
    }
    if (version >= 17 && !in.Read(scriptTypeIndex))
        return false;
    type = FindTypeOrGetStubForPersistentTypeID(persistentTypeID);
    // -1 means not compared yet, 0 that the stored layout matches the current class, and 1 that it
    // does not. ReadObject has the comparison made on first use.
    layoutState = -1;
    if (version >= 13)
    {
        // The script ID hash is optional and no flag says whether it is there. This rule has to
        // agree with the stored form, or the hash's 16 bytes would shift each field after it. The
        // hash is present for RediZizudezor, for class -1 and, outside the legacy rule, for
        // entries with a script index.
        const bool legacy = legacyScriptIDRule || scriptTypeIndex < 0;
        if (!legacy || persistentTypeID == SerializedFileConstants::kRediZizudezorPersistentTypeID || persistentTypeID == -1)
        {
            if (!in.ReadHash(scriptID))
                return false;
        }
        else if (persistentTypeID == SerializedFileConstants::kAlwaysSafeReadPersistentTypeID)
            layoutState = 1;
        if (!in.ReadHash(oldTypeHash))
            return false;
    }
    if (typeTreesPresent)
    {
        // Deleted here if reading fails. Once it is stored in oldType the entry's destructor takes
        // care of it, so the later returns need no clean-up.
        TypeTree* tree = ZELTO_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
        if (!TypeTreeIO::ReadTypeTree(*tree, cursor, end, version, kSwap))
        {
            ZELTO_DELETE(tree, kMemTypeTree);
            return false;
        }
        oldType = tree;
        if (version >= 21)
        {
            if constexpr (!kReferenceType)
            {
                int32_t count = 0;
                if (!in.Read(count))
                    return false;
                if (count > 0)
                {
                    // The stored format always has more fields after the
                    // dependencies, so ending exactly at the block's end is
                    // damage too.
                    if (uint64_t(count) * 4 >= uint64_t(end - cursor))
                        return false;
                    // The check above proves that the bytes are there, so the results of Read are
                    // not tested: 3 dependencies need 12 bytes and pass with 13 or more left.
                    // Checking first also keeps a damaged count from sizing the vector.
                    dependencies.resize(size_t(count));
                    for (int32_t& d : dependencies)
                        in.Read(d);
                }
            }
            else
            {
                // Reference entries are identified by these three names;
                // BuildRefTypePoolIfRelevant makes their signature from them.
                if (!in.ReadText(className) || !in.ReadText(nameSpace) || !in.ReadText(assemblyName))
                    return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// SerializedFile

SerializedFile::SerializedFile(MemLabelId label) : m_Label(label)
{
}

// The reader and the resource images are owned by the file. The reader is deleted under m_Label,
// so one passed in from outside has to be allocated with that label. The pool is
// reference-counted, and just this file's reference is dropped.
SerializedFile::~SerializedFile()
{
    if (m_ReadFile != nullptr)
        ZELTO_DELETE(m_ReadFile, m_Label);
    for (ResourceImage*& image : m_ResourceImages.resourceImages)
        if (image != nullptr)
        {
            ZELTO_DELETE(image, kMemFile);
            image = nullptr;
        }
    if (m_RefTypePool != nullptr)
        m_RefTypePool->Release();
}

void SerializedFile::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference. The file is deleted under kMemSerialization and has to be allocated with it;
    // nothing may touch it afterwards.
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
    {
        SerializedFile* self = this;
        ZELTO_DELETE(self, kMemSerialization);
    }
}

std::string SerializedFile::PathName() const
{
    return m_ReadFile != nullptr ? std::string(m_ReadFile->GetPathName().c_str()) : std::string();
}

SerializedFileLoadError SerializedFile::InitializeRead(const std::string& path, ResourceImageGroup& resourceImages,
    uint32_t cacheSize, bool prefetch, TransferInstructionFlags flags, uint32_t readOffset, uint32_t readSize)
{
    CacheReaderBase* reader = ZELTO_NEW(FileCacherRead, m_Label)(m_Label, core::string(path.c_str(), m_Label), cacheSize, prefetch);
    return InitializeReadFromReader(reader, resourceImages, flags, readOffset, readSize);
}

// Takes ownership of the reader in success and failure alike: it is stored before the first check,
// so the error message has a path and the destructor deletes it. When an error comes back, a
// caller must destroy the file and not the reader.
SerializedFileLoadError SerializedFile::InitializeReadFromReader(CacheReaderBase* reader, ResourceImageGroup& resourceImages,
    TransferInstructionFlags flags, uint32_t readOffset, uint32_t readSize)
{
    m_ReadOffset = readOffset;
    m_ReadFile = reader;
    const uint64_t fileLength = reader->GetFileLength();
    SerializedFileLoadError result;
    // Offsets and sizes are kept in 32 bits, and a readSize of 0xFFFFFFFF is the mark for the
    // whole file, so the largest length accepted is 0xFFFFFFFE.
    if (fileLength > 0xFFFFFFFEull)
        result = kSerializedFileLoadError_FileTooLarge;
    else
    {
        m_ReadSize = readSize == 0xFFFFFFFFu ? uint32_t(fileLength) : readSize;
        // The images move into this file; emptying the caller's group leaves one owner to delete
        // them. A file refused as too large does not get here, and the caller keeps its images.
        m_ResourceImages = resourceImages;
        resourceImages = ResourceImageGroup();
        m_Options = flags | kSerializedFileReadFlag;
        // Provisional: ReadHeader replaces it with the byte stored in the file.
        m_ByteOrder = (flags & kTransferSwapEndianess) != 0 ? 1 : 0;
        result = ReadHeader();
    }
    if (result != kSerializedFileLoadError_None)
        PrintSerializedFileLoadError(PathName(), fileLength, result);
    return result;
}

// Checks the stored sizes before anything is allocated from them. From format 9 the metadata
// follows the header; in older formats it closes the file. Both forms are reduced to the same
// values (start and length of the metadata, base and end of the object data), with which the rest
// of the function works.
SerializedFileLoadError SerializedFile::ReadHeader()
{
    if (m_ReadSize == 0)
        return kSerializedFileLoadError_EmptyOrCorruptFile;
    if (m_ReadSize < SerializedFileConstants::kHeaderSize)
        return kSerializedFileLoadError_Unknown;
    uint8_t header[SerializedFileConstants::kHeaderSize];
    if (!m_ReadFile->DirectRead(header, m_ReadOffset, sizeof(header)))
        return kSerializedFileLoadError_Unknown;
    // Every sum below is taken in 64 bits: no stored size or offset can wrap
    // a check into passing.
    const uint64_t metadataSize = BigEndian32(header);
    const uint64_t fileSize = BigEndian32(header + 4);
    const uint32_t version = BigEndian32(header + 8);
    uint64_t dataOffset = BigEndian32(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version < SerializedFileConstants::kMinimumVersion)
        return kSerializedFileLoadError_Unknown;
    if (version > SerializedFileConstants::kCurrentVersion)
        return kSerializedFileLoadError_HigherSerializedFileVersion;
    m_Version = version;

    uint64_t metadataStart = 0;
    uint64_t metadataLength = 0;
    uint64_t dataEnd = 0;
    if (version >= 9)
    {
        if (dataOffset > fileSize || uint64_t(m_ReadOffset) + fileSize > m_ReadSize || fileSize == 0 || fileSize == 0xFFFFFFFFu
            || SerializedFileConstants::kHeaderSize + metadataSize > fileSize)
            return kSerializedFileLoadError_Unknown;
        m_ByteOrder = header[16];
        metadataStart = SerializedFileConstants::kHeaderSize;
        metadataLength = metadataSize;
        dataEnd = fileSize;
    }
    else
    {
        if (metadataSize == 0 || metadataSize > fileSize || uint64_t(m_ReadOffset) + fileSize > m_ReadSize)
            return kSerializedFileLoadError_Unknown;
        // The block's first byte is the byte order, the rest the metadata. With a file size of
        // 1000 and a metadata size of 200, the byte is at 800, the metadata covers 801 to 999, and
        // the object data has to end by 800. Object offsets count from the file's start, hence a
        // dataOffset of 0.
        const uint64_t start = fileSize - metadataSize;
        if (!m_ReadFile->DirectRead(&m_ByteOrder, m_ReadOffset + start, 1))
            return kSerializedFileLoadError_Unknown;
        metadataStart = start + 1;
        metadataLength = metadataSize - 1;
        dataOffset = 0;
        dataEnd = start;
    }
    if (m_ByteOrder > 1)
        return kSerializedFileLoadError_Unknown;

    // The length is bounded by the file size checked above, so a damaged header cannot ask for
    // more memory than the read range allows.
    std::vector<uint8_t> metadata(static_cast<size_t>(metadataLength));
    if (metadataLength != 0 && !m_ReadFile->DirectRead(metadata.data(), m_ReadOffset + metadataStart, metadataLength))
        return kSerializedFileLoadError_Unknown;
    // Byte order 1 has multi-byte fields reversed on reading, 0 leaves them alone; other values
    // were refused above.
    const bool ok = m_ByteOrder == 1
        ? ReadMetadata<true>(version, dataOffset, metadata.data(), metadata.size(), dataEnd)
        : ReadMetadata<false>(version, dataOffset, metadata.data(), metadata.size(), dataEnd);
    if (!ok)
        return kSerializedFileLoadError_Unknown;
    // Comes last because it follows type, script and external indexes without testing them;
    // ReadMetadata has checked them by now.
    PatchRemapDeprecatedClasses();
    return kSerializedFileLoadError_None;
}

// Reads the whole metadata block in stored order, with the format version deciding which fields
// exist; one field too many or too few would shift what follows. The tables are filled while
// reading, so a refusal leaves them partly filled and the file must not be used. For formats up to
// 16 a last pass ties the objects to entries with their own stripped flag and script.
template<bool kSwap>
bool SerializedFile::ReadMetadata(uint32_t version, uint64_t dataOffset, const uint8_t* data, size_t length, uint64_t dataEnd)
{
    const uint8_t* at = data;
    const uint8_t* end = data + length;
    MetadataCursor<kSwap> in{at, end};

    if (version >= 7 && !in.ReadText(m_EngineVersion))
        return false;
    if (version >= 8)
    {
        uint32_t target = 0;
        if (!in.Read(target))
            return false;
        m_TargetPlatform = int32_t(target);
        if (target != SerializedFileConstants::kTargetPlatform)
        {
            ErrorStringMsg("The file can not be loaded because it was created for another build target that is not compatible with this platform.\nPlease make sure to build AssetBundles using the build target platform that it is used by.\nFile's Build target is: %d\n", int(target));
            return false;
        }
    }
    if (version >= 13)
    {
        uint8_t present = 0;
        if (!in.Read(present))
            return false;
        m_HasTypeTrees = present != 0;
    }

    int32_t typeCount = 0;
    if (!in.Read(typeCount))
        return false;
    // From format 16 on a file may have no types; an object in it is then refused by the index
    // check below.
    if (version <= 15 && typeCount < 1)
    {
        ErrorString("Unable to load type information from this file.");
        return false;
    }
    if (typeCount < 0)
        return false;
    const bool legacyRule = LegacyScriptIDRule(m_EngineVersion);
    std::map<int, int> classIDToType;
    // Entries are added one at a time instead of reserving typeCount: a count that is too high
    // then fails at the end of the block, not in an allocation.
    for (int32_t i = 0; i < typeCount; ++i)
    {
        SerializedType entry;
        int storedClassID = -1;
        if (!entry.ReadType<kSwap, false>(version, m_HasTypeTrees, at, end, &storedClassID, legacyRule))
            return false;
        if (version <= 15)
            classIDToType.emplace(storedClassID, int(m_Types.size()));
        m_Types.push_back(std::move(entry));
    }

    // These formats hold a 4-byte field here whose value is not used; without the skip it would be
    // taken for the object count.
    if (version >= 7 && version <= 13 && !in.Skip(4))
        return false;
    int32_t objectCount = 0;
    if (!in.ReadCount(objectCount))
        return false;

    // What older records store beside the byte range: the class up to format 15, the script index
    // in formats 11 to 16 and the stripped flag in 15 and 16. oldFields runs parallel to
    // m_Objects, and the defaults stand where a format lacks a field.
    struct OldObjectFields
    {
        int16_t classID = -1;
        int16_t scriptTypeIndex = -1;
        bool stripped = false;
    };
    std::vector<OldObjectFields> oldFields;
    for (int32_t i = 0; i < objectCount; ++i)
    {
        int64_t fileID = 0;
        if (!in.ReadLocalID(version, data, fileID))
            return false;
        // The record's length depends on the format: after the ID, format 15 has 12 + 2 + 2 + 1 =
        // 17 bytes, format 16 has 12 + 2 + 1 = 15, and format 17 has 12.
        uint32_t byteStart = 0, byteSize = 0, typeField = 0;
        if (!in.Read(byteStart) || !in.Read(byteSize) || !in.Read(typeField))
            return false;
        OldObjectFields old;
        if (version <= 15 && !in.Read(old.classID))
            return false;
        if (version >= 11 && version <= 16 && !in.Read(old.scriptTypeIndex))
            return false;
        if (version < 11 && !in.Skip(2))
            return false;
        if (version == 15 || version == 16)
        {
            uint8_t strippedByte = 0;
            if (!in.Read(strippedByte))
                return false;
            old.stripped = strippedByte != 0;
        }
        // Stored offsets count from dataOffset. A byteStart of 32 with a dataOffset of 4096 gives
        // 4128, and a size of 100 then ends at 4228, which must not lie beyond dataEnd. Passing
        // the 32-bit limits here is what allows the cast to uint32_t below.
        const uint64_t start = uint64_t(byteStart) + dataOffset;
        if (start > 0xFFFFFFFFull || start + byteSize > 0xFFFFFFFFull || start + byteSize > dataEnd)
            return false;
        // From format 16 the field is an index into m_Types; before that it holds a class ID and
        // cannot be checked as an index.
        if (version >= 16 && typeField >= m_Types.size())
            return false;
        // Lookups are binary searches: a table out of order (or with a
        // repeated ID) is refused rather than searched wrongly.
        if (!m_Objects.empty() && fileID <= m_Objects.back().first)
            return false;
        ObjectInfo info;
        // Kept with the data offset already added, so ReadObject adds just m_ReadOffset.
        info.byteStart = uint32_t(start);
        info.byteSize = byteSize;
        info.typeID = typeField;
        m_Objects.emplace_back(fileID, info);
        oldFields.push_back(old);
    }
    if (!ObjectRangesAreDisjoint(m_Objects))
        return false;

    // Without type trees nothing in the file describes the layout, so objects can be read only by
    // a program with the same one; the engine version stands in for that comparison. Files without
    // objects and builtin resource files are exempt.
    if (m_HasTypeTrees == false && !m_Objects.empty() && (m_Options & kLoadingBuiltinResourceFile) == 0)
    {
        // When the stored text has a line feed, the part after the first one has to be exactly
        // "2"; otherwise the whole text has to equal the current version.
        const size_t lineFeed = m_EngineVersion.find('\n');
        const bool matches = lineFeed != std::string::npos ? m_EngineVersion.substr(lineFeed + 1) == "2"
            : m_EngineVersion == ZeltoVersion::kCurrentVersionText;
        if (!matches)
        {
            std::string message = std::string("Invalid serialized file version. File: \"%s\". Expected version: ")
                + ZeltoVersion::kCurrentVersionText + ". Actual version: %s.";
            ErrorStringMsg(message.c_str(), PathName().c_str(), m_EngineVersion.c_str());
            return false;
        }
    }

    if (version >= 11)
    {
        int32_t scriptCount = 0;
        if (!in.ReadCount(scriptCount))
            return false;
        for (int32_t i = 0; i < scriptCount; ++i)
        {
            LocalSerializedObjectIdentifier script;
            if (!in.Read(script.localSerializedFileIndex) || !in.ReadLocalID(version, data, script.localIdentifierInFile))
                return false;
            m_ScriptTypes.push_back(script);
        }
    }

    int32_t externalCount = 0;
    if (!in.ReadCount(externalCount))
        return false;
    for (int32_t i = 0; i < externalCount; ++i)
    {
        FileIdentifier external;
        // Read to move the cursor past it; the value is not kept.
        std::string discarded;
        if (version >= 6 && !in.ReadText(discarded))
            return false;
        if (version >= 5 && (!in.ReadHash(external.guid) || !in.Read(external.type)))
            return false;
        if (!in.ReadText(external.pathName))
            return false;
        m_Externals.push_back(std::move(external));
    }

    if (version >= 20)
    {
        int32_t refCount = 0;
        if (!in.ReadCount(refCount))
            return false;
        for (int32_t i = 0; i < refCount; ++i)
        {
            SerializedType entry;
            // No class ID is wanted back, because objects do not refer to these entries; the
            // dependencies of normal entries do.
            if (!entry.ReadType<kSwap, true>(version, m_HasTypeTrees, at, end, nullptr, legacyRule))
            {
                ErrorString("Unable to load reference type information from this file.");
                return false;
            }
            m_RefTypes.push_back(std::move(entry));
        }
    }
    if (version >= 5)
    {
        // Not kept, but it has to be read for the cursor to reach the end of the block.
        std::string userInformation;
        if (!in.ReadText(userInformation))
            return false;
    }
    // Bytes left over mean that the block was not laid out as its version says.
    if (at != end)
        return false;

    // Every stored index is checked before anything follows it.
    for (const LocalSerializedObjectIdentifier& script : m_ScriptTypes)
        if (script.localSerializedFileIndex < 0 || size_t(script.localSerializedFileIndex) > m_Externals.size())
            return false;
    // These indexes can be checked only now, since the scripts and reference types are stored
    // after the types. -1 stands for no script.
    for (const SerializedType& entry : m_Types)
    {
        if (entry.scriptTypeIndex < -1 || (entry.scriptTypeIndex >= 0 && size_t(entry.scriptTypeIndex) >= m_ScriptTypes.size()))
            return false;
        for (int32_t d : entry.dependencies)
            if (d < 0 || size_t(d) >= m_RefTypes.size())
                return false;
    }
    // In files before format 11 the script index is still the default -1 here and passes.
    for (const OldObjectFields& old : oldFields)
        if (old.scriptTypeIndex < -1 || (old.scriptTypeIndex >= 0 && size_t(old.scriptTypeIndex) >= m_ScriptTypes.size()))
            return false;

    // From format 17 on the types carry the stripped flag and the script.
    if (version >= 17)
        return true;

    // Older files store each object's class (before format 16), stripped
    // flag and script beside it; entries are split or repointed so that each
    // object ends up at an entry of its own class, stripped flag and script.
    // Format 16 objects name their type entry already, but still carry the
    // script: without this step their script references would be lost.
    std::vector<bool> seen(m_Types.size(), false);
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        ObjectInfo& info = m_Objects[i].second;
        const OldObjectFields& old = oldFields[i];
        int index = int(info.typeID);
        if (version <= 15)
        {
            auto found = classIDToType.find(int(int32_t(info.typeID)));
            index = found != classIDToType.end() ? found->second : 0;
        }
        if (version <= 15)
        {
            SerializedType& entry = m_Types[size_t(index)];
            // An entry without a class takes the class of the first object that reaches it.
            // Clearing mayCompare makes ReadObject leave layoutState at -1, so with a stored tree
            // these objects go through the safe reader.
            if (entry.PersistentTypeID() == -1)
            {
                entry.type = FindTypeOrGetStubForPersistentTypeID(old.classID);
                entry.mayCompare = false;
            }
            else if (entry.PersistentTypeID() != old.classID)
            {
                // The present entry is passed as the source because its layout came with the
                // object. The call may reallocate m_Types and leave `entry` dangling, so the next
                // line goes through the index.
                index = FindOrCreateSerializedTypeForZeltoType(m_Types, FindTypeOrGetStubForPersistentTypeID(old.classID),
                    old.stripped, old.scriptTypeIndex, index);
                m_Types[size_t(index)].mayCompare = false;
            }
        }
        int16_t scriptTypeIndex = old.scriptTypeIndex;
        // Before format 11 no script index is stored, so the script is taken from the object's own
        // m_Script field, whose place the type tree gives. Such an object without a tree makes the
        // whole file fail.
        if (version < 11 && m_Types[size_t(index)].PersistentTypeID() == SerializedFileConstants::kRediZizudezorPersistentTypeID)
        {
            LocalSerializedObjectIdentifier reference;
            const TypeTree* tree = m_Types[size_t(index)].oldType;
            if (tree == nullptr || !ExtractScriptReference(*tree, uint64_t(m_ReadOffset) + info.byteStart, reference))
            {
                ErrorString("Script extraction failure");
                return false;
            }
            // A reference that cannot name this file or one of its externals
            // is damage, not a script.
            if (reference.localSerializedFileIndex < 0 || size_t(reference.localSerializedFileIndex) > m_Externals.size())
            {
                ErrorString("Script extraction failure");
                return false;
            }
            const int added = AddUniqueItemToArray(m_ScriptTypes, reference);
            // The index is kept in a signed 16-bit field, and a larger one would not survive the
            // cast below.
            if (added > 0x7FFF)
                return false;
            scriptTypeIndex = int16_t(added);
        }
        // The step above may have appended an entry, so the marks grow along with m_Types.
        if (size_t(index) >= seen.size())
            seen.resize(m_Types.size(), false);
        SerializedType& entry = m_Types[size_t(index)];
        // The first object to reach an entry decides its stripped flag and script. With objects of
        // scripts 0, 0 and 1 at one entry, the first sets script 0, the second fits and the third
        // moves to an entry for script 1. A differing stripped flag is not split but refused as
        // damage.
        if (!seen[size_t(index)])
        {
            seen[size_t(index)] = true;
            entry.stripped = old.stripped;
            entry.scriptTypeIndex = scriptTypeIndex;
        }
        else if (entry.stripped != old.stripped)
        {
            ErrorStringMsg("Invalid serialized file. File: \"%s\"", PathName().c_str());
            return false;
        }
        else if (entry.scriptTypeIndex != scriptTypeIndex)
        {
            const Zelto::Type* type = entry.type;
            index = FindOrCreateSerializedTypeForZeltoType(m_Types, type, old.stripped, scriptTypeIndex, index);
            if (size_t(index) >= seen.size())
                seen.resize(m_Types.size(), false);
            // Marked so that an object reaching this entry later is checked against it instead of
            // overwriting its flag and script.
            seen[size_t(index)] = true;
        }
        // From here on typeID is an index into m_Types in old formats too, as the lookups and
        // ReadObject expect.
        info.typeID = uint32_t(index);
    }
    return true;
}

// Finds m_Script by adding up the sizes of the root fields before it. That works only while those
// have a fixed size, so a size of -1 ends the search with failure. `position` is the object's
// place in the file, and `offset` counts from there.
bool SerializedFile::ExtractScriptReference(const TypeTree& tree, uint64_t position, LocalSerializedObjectIdentifier& out)
{
    uint64_t offset = 0;
    for (TypeTreeIterator child = tree.Root().Children(); !child.IsNull(); child = child.Next())
    {
        const TypeTreeNode& node = child.GetNode();
        if (node.m_ByteSize == -1)
            return false;
        if (std::strcmp(child.Name(), "m_Script") == 0)
        {
            // Two 32-bit words, file index and local ID, matching the 32-bit IDs of the formats
            // this is called for. DirectRead hands them over in the file's order, so they are
            // swapped here when needed.
            int32_t words[2];
            if (!m_ReadFile->DirectRead(words, position + offset, sizeof(words)))
                return false;
            if (m_ByteOrder != 0)
            {
                words[0] = Swapped(words[0]);
                words[1] = Swapped(words[1]);
            }
            out.localSerializedFileIndex = words[0];
            out.localIdentifierInFile = words[1];
            return true;
        }
        offset += uint64_t(uint32_t(node.m_ByteSize));
        // A field that ends at offset 9 and carries the flag puts the next one at 12: (9 + 3) &
        // ~3. An offset of 12 stays as it is.
        if ((node.m_MetaFlag & kAlignBytesFlag) != 0)
            offset = (offset + 3) & ~uint64_t(3);
    }
    return false;
}

// Moves objects of replaced classes to entries of the class that took their place. An entry
// without a class is recognised by its script, if that lies in an external file; one with a class
// goes through the remap table. The old entry serves as the source of the new one. m_Types may
// grow in this loop but m_Objects does not, so `info` stays valid.
void SerializedFile::PatchRemapDeprecatedClasses()
{
    for (auto& object : m_Objects)
    {
        ObjectInfo& info = object.second;
        const SerializedType& entry = m_Types[info.typeID];
        int newID = -1;
        if (entry.type == nullptr)
        {
            if (entry.scriptTypeIndex < 0)
                continue;
            const LocalSerializedObjectIdentifier& script = m_ScriptTypes[size_t(entry.scriptTypeIndex)];
            // 0 names this file itself, and external n is stored as n + 1, hence the - 1 below.
            if (script.localSerializedFileIndex < 1)
                continue;
            newID = RemapToBuiltinPersistentTypeID(m_Externals[size_t(script.localSerializedFileIndex - 1)], script.localIdentifierInFile);
            if (newID == -1)
                continue;
        }
        else
        {
            newID = RemapPersistentTypeIDToNewPersistentTypeID(entry.type->GetPersistentTypeID(), (m_Options & kSerializedFileReadFlag) != 0);
            if (newID == entry.type->GetPersistentTypeID())
                continue;
        }
        const bool stripped = entry.stripped;
        info.typeID = uint32_t(FindOrCreateSerializedTypeForZeltoType(m_Types, FindTypeOrGetStubForPersistentTypeID(newID),
            stripped, -1, int(info.typeID)));
    }
}

const SerializedFile::ObjectInfo* SerializedFile::Find(int64_t fileID) const
{
    // Relies on the strictly ascending file IDs that ReadMetadata enforces. lower_bound gives the
    // first ID not below the one sought, which may be a different one, hence the second test.
    auto found = std::lower_bound(m_Objects.begin(), m_Objects.end(), fileID,
        [](const std::pair<int64_t, ObjectInfo>& entry, int64_t id) { return entry.first < id; });
    if (found == m_Objects.end() || found->first != fileID)
        return nullptr;
    return &found->second;
}

// Null has two meanings: no object with this ID, or an object whose entry has no class.
const Zelto::Type* SerializedFile::GetTypeIfExists(int64_t fileID) const
{
    const ObjectInfo* info = Find(fileID);
    return info != nullptr ? m_Types[info->typeID].type : nullptr;
}

// Gives the class, script and memory label of an object without reading its data. An unknown ID
// returns false and leaves the outputs untouched.
bool SerializedFile::GetProduceData(int64_t fileID, const Zelto::Type*& type, LocalSerializedObjectIdentifier& script,
    MemLabelId& label) const
{
    const ObjectInfo* info = Find(fileID);
    if (info == nullptr)
        return false;
    const SerializedType& entry = m_Types[info->typeID];
    type = entry.type;
    if (entry.scriptTypeIndex >= 0)
        script = m_ScriptTypes[size_t(entry.scriptTypeIndex)];
    else
    {
        // -1 cannot be confused with 0, which names this file.
        script.localSerializedFileIndex = -1;
        script.localIdentifierInFile = 0;
    }
    label = m_Label;
    return true;
}

void SerializedFile::GetAllFileIDs(std::vector<int64_t>& out) const
{
    // IDs are appended; what `out` already holds stays.
    ForEachLoadableObject([&out](int64_t fileID, const Zelto::Type*) { out.push_back(fileID); });
}

void SerializedFile::BuildRefTypePoolIfRelevant()
{
    // Built once, on the first safe read, and kept until the file is destroyed. A file without
    // reference types has no pool, so users have to test for null.
    if (m_RefTypePool != nullptr || m_RefTypes.empty())
        return;
    m_RefTypePool = ZELTO_NEW(TypeTree::Pool, kMemTypeTree)();
    for (SerializedType& entry : m_RefTypes)
    {
        // Kept under the signature of its stored names, the one the safe
        // read of a managed-references block asks for.
        if (entry.signature == 0)
            entry.signature = TypeTreeQueries::GenerateTypeTreeSignature(
                core::string_ref(entry.className.data(), entry.className.size()), core::string_ref(entry.nameSpace.data(), entry.nameSpace.size()),
                core::string_ref(entry.assemblyName.data(), entry.assemblyName.size()));
        // An entry stored without a tree is still listed, with an empty one, so that its signature
        // is in the pool.
        TypeTree shared = entry.oldType != nullptr ? TypeTree(*entry.oldType) : TypeTree(kMemTypeTree);
        m_RefTypePool->Entries().push_back(std::make_pair(entry.signature, shared));
    }
}

// Compares the stored tree with the current one for this object and keeps the answer in the entry,
// so the first object of an entry bears the cost and later ones reuse the result. An entry without
// a usable tree counts as not matching; ReadObject still picks the safe reader only where a tree
// exists.
bool SerializedFile::CompareAgainstNewType(SerializedType& entry, Object& object)
{
    TypeTree current(kMemTypeTree);
    TypeTreeCache::GetTypeTree(&object, m_Options, current);
    // Managed-reference dependencies are compared by the layout cache of
    // script classes; without it, their objects take the safe read.
    const bool compatible = entry.oldType != nullptr && entry.dependencies.empty() && !entry.oldType->IsEmpty()
        && TypeTreeQueries::IsStreamedBinaryCompatible(entry.oldType->Root(), current.Root());
    entry.layoutState = compatible ? 0 : 1;
    return compatible;
}

// Fills an existing object from its stored bytes. No bytes means a reset object; a stored tree
// that does not surely match, or the other byte order, means the safe reader; otherwise the
// streamed reader takes the bytes as they stand. An unknown ID returns at once, with the object
// and *oldType untouched.
void SerializedFile::ReadObject(int64_t fileID, ObjectCreationMode mode, bool isPersistent, const TypeTree** oldType,
    bool* didReadSafely, Object& object)
{
    if (didReadSafely != nullptr)
        *didReadSafely = false;
    const ObjectInfo* info = Find(fileID);
    if (info == nullptr)
        return;
    SerializedType& entry = m_Types[info->typeID];
    if (m_HasTypeTrees && entry.mayCompare && entry.layoutState == -1)
        CompareAgainstNewType(entry, object);

    TransferInstructionFlags flags = m_Options | kSerializedFileGameReleaseFlag;
    if (m_ByteOrder == 1)
        flags |= kTransferSwapEndianess;
    if (mode == kObjectCreationLoading)
        flags |= kCreatedOnLoadingThreadFlag;
    object.SetIsPersistent(isPersistent);

    if (info->byteSize == 0)
        object.Reset();
    else
    {
        const uint64_t position = uint64_t(m_ReadOffset) + info->byteStart;
        const bool swapped = m_ByteOrder == 1;
        // A big-endian file is read field by field even when its layout
        // matches: the streamed reader's block copies would keep the bytes
        // in the file's order.
        const bool useSafeRead = entry.oldType != nullptr && (entry.layoutState != 0 || swapped);
        if (entry.oldType == nullptr && swapped)
        {
            // Without a stored layout a byte-swapped object cannot be read
            // field by field; leaving it at its defaults would look like a
            // successful load.
            ErrorStringMsg("The object %lld of '%s' is stored in the other byte order without a type tree and cannot be read.",
                (long long)fileID, PathName().c_str());
        }
        else if (useSafeRead)
        {
            // The pool has to exist before it is attached below. It goes to a local tree object
            // rather than to the entry's.
            BuildRefTypePoolIfRelevant();
            TypeTree tree(*entry.oldType);
            if (m_RefTypePool != nullptr)
                tree.SetReferencedTypes(m_RefTypePool, false);
            // The safe reader is given the object's bytes as one block, while the streamed reader
            // goes through the file's cache.
            std::vector<uint8_t> bytes(info->byteSize);
            if (!m_ReadFile->DirectRead(bytes.data(), position, bytes.size()))
                OutOfBoundsReadingError(entry.type, int(info->byteSize), 0, object);
            else
            {
                SafeBinaryRead reader(tree, bytes.data(), bytes.size(), flags);
                // The stored layout may lack fields of the current class, and those keep the
                // defaults set here. The reset waits until the bytes have arrived, so a failed
                // read does not clear the object.
                object.Reset();
                object.VirtualRedirectTransfer(reader);
                if (didReadSafely != nullptr)
                    *didReadSafely = true;
            }
        }
        else
        {
            StreamedBinaryRead reader;
            CachedReader& cache = reader.Init(flags);
            cache.InitRead(*m_ReadFile, position, info->byteSize);
            cache.InitResourceImages(m_ResourceImages);
            object.VirtualRedirectTransfer(reader);
            // End() is the place in the file where reading stopped. With the object at 4128 and a
            // size of 100, an end of 4224 gives 96 bytes read. The mismatch is logged, and the
            // object keeps what was read.
            const uint64_t read = cache.End() - position;
            if (read != info->byteSize)
                OutOfBoundsReadingError(entry.type, int(info->byteSize), int(read), object);
        }
    }
    // Lent to the caller: the entry owns the tree, so the pointer is good only as long as this
    // file lives.
    if (oldType != nullptr)
        *oldType = entry.oldType;
    // Set after the transfer, so that a value read from the file cannot replace it.
    if ((m_Options & kLoadingBuiltinResourceFile) != 0)
        object.SetHideFlags(Object::HideFlags(63));
}

// The body of ReadType is in this source file, so the four combinations of byte order and entry
// kind are instantiated here for callers elsewhere.
template bool SerializedFile::SerializedType::ReadType<false, false>(uint32_t, bool, const uint8_t*&, const uint8_t*, int*, bool);
template bool SerializedFile::SerializedType::ReadType<true, false>(uint32_t, bool, const uint8_t*&, const uint8_t*, int*, bool);
template bool SerializedFile::SerializedType::ReadType<false, true>(uint32_t, bool, const uint8_t*&, const uint8_t*, int*, bool);
template bool SerializedFile::SerializedType::ReadType<true, true>(uint32_t, bool, const uint8_t*&, const uint8_t*, int*, bool);
