#pragma once
// Writes serialized files the engine's reader opens: format 21 by default,
// or the older formats the reader accepts, in either byte order, with or
// without type trees. An object's layout is generated from the live class
// through its own transfer, and its data written by the engine's streamed
// writer, so what the writer stores is what the engine itself would read.
// Raw objects (any tree, any bytes) make files of altered layouts and
// damaged files for tests.
//
// Formats up to 15 store each object's class in 16 bits: a class whose
// persistent type ID does not fit is stored truncated, as those formats would,
// and reads back as another class. Formats below 14 store 32-bit local IDs.
//
// Single-threaded; the writer owns copies of everything added to it.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Identifiers/ZeltoVersion.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tools/DataFolderWriter/LayoutAlteration.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SerializedFileWriteOptions
{
    uint32_t version = SerializedFileConstants::kCurrentVersion;
    bool bigEndian = false;
    bool typeTrees = true;
    std::string engineVersion = ZeltoVersion::kCurrentVersionText;
    uint32_t targetPlatform = SerializedFileConstants::kTargetPlatform;
    std::string userInformation;
    // Managed-reference dependencies written with every type (format 21 and
    // type trees only); the writer stores no reference types itself.
    std::vector<int32_t> dependencies;
    // Objects of the named classes are stored in an altered (older) layout.
    std::vector<LayoutAlteration> alterations;
};

class SerializedFileWriter
{
public:
    explicit SerializedFileWriter(SerializedFileWriteOptions options = SerializedFileWriteOptions());
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    // The object's current layout and data (altered as the options say).
    // IDs must be added in ascending order (the file keeps them sorted).
    // False, with the object left out and `GetError` saying why, when an
    // alteration does not apply.
    bool AddObject(int64_t fileID, Object& object, int16_t scriptTypeIndex = -1);
    const std::string& GetError() const { return m_Error; }
    // An object stored with the given layout (null: none) and bytes, as they
    // are to appear in the file (already in the file's byte order).
    void AddRawObject(int64_t fileID, int32_t persistentTypeID, const TypeTree* tree, const void* data, size_t size,
        int16_t scriptTypeIndex = -1, bool stripped = false);
    void AddScriptType(const LocalSerializedObjectIdentifier& script) { m_Scripts.push_back(script); }
    void AddExternal(const FileIdentifier& external) { m_Externals.push_back(external); }

    // The whole file.
    std::vector<uint8_t> Write() const;
    bool WriteToFile(const std::string& path) const;

    // The object's current layout and its data in the host's byte order.
    static void SerializeObject(Object& object, TypeTree& tree, std::vector<uint8_t>& data);
    // Byte-swaps data written in the host's order along its layout.
    static void SwapAlongTree(const TypeTree& tree, std::vector<uint8_t>& data);

private:
    struct TypeEntry;
    struct ObjectEntry;
    int FindOrAddType(int32_t persistentTypeID, const TypeTree* tree, int16_t scriptTypeIndex, bool stripped);
    void WriteMetadata(std::vector<uint8_t>& out, const std::vector<uint32_t>& byteStarts) const;

    SerializedFileWriteOptions m_Options;
    std::vector<std::unique_ptr<TypeEntry> > m_Types;
    std::vector<ObjectEntry> m_Objects;
    std::vector<LocalSerializedObjectIdentifier> m_Scripts;
    std::vector<FileIdentifier> m_Externals;
    std::string m_Error;
};
