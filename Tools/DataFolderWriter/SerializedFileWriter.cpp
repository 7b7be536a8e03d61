#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

struct SerializedFileWriter::TypeEntry
{
    int32_t persistentTypeID = -1;
    int16_t scriptTypeIndex = -1;
    bool stripped = false;
    std::unique_ptr<TypeTree> tree;
};

struct SerializedFileWriter::ObjectEntry
{
    int64_t fileID = 0;
    int typeIndex = 0;
    int16_t scriptTypeIndex = -1;
    bool stripped = false;
    std::vector<uint8_t> data;
};

namespace
{
    // Appends values in the file's byte order.
    struct Out
    {
        std::vector<uint8_t>& bytes;
        bool swap;

        template<class T>
        void Put(T value)
        {
            uint8_t b[sizeof(T)];
            std::memcpy(b, &value, sizeof(T));
            if (swap)
                std::reverse(b, b + sizeof(T));
            bytes.insert(bytes.end(), b, b + sizeof(T));
        }
        void Text(const std::string& text)
        {
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
        }
        void Hash(const Hash128& hash)
        {
            for (uint32_t word : hash.hashData.u32)
                Put(word);
        }
        void Align(size_t base)
        {
            while ((bytes.size() - base) % 4 != 0)
                bytes.push_back(0);
        }
    };

    void PutBigEndian32(uint8_t* at, uint32_t value)
    {
        at[0] = uint8_t(value >> 24);
        at[1] = uint8_t(value >> 16);
        at[2] = uint8_t(value >> 8);
        at[3] = uint8_t(value);
    }

    // Swaps one node's data at `offset` and returns the offset after it.
    size_t SwapNode(const TypeTreeIterator& node, std::vector<uint8_t>& data, size_t offset)
    {
        const TypeTreeNode& n = node.GetNode();
        TypeTreeIterator child = node.Children();
        if (n.IsArray())
        {
            // Children: the int32 count, then the element layout.
            if (offset + 4 > data.size())
                return data.size();
            uint32_t count = 0;
            std::memcpy(&count, &data[offset], 4);
            std::reverse(data.begin() + long(offset), data.begin() + long(offset) + 4);
            offset += 4;
            const TypeTreeIterator element = child.IsNull() ? child : child.Next();
            for (uint32_t i = 0; i < count && !element.IsNull() && offset < data.size(); ++i)
                offset = SwapNode(element, data, offset);
        }
        else if (child.IsNull())
        {
            const size_t size = n.m_ByteSize > 0 ? size_t(n.m_ByteSize) : 0;
            if (offset + size > data.size())
                return data.size();
            if (size > 1)
                std::reverse(data.begin() + long(offset), data.begin() + long(offset + size));
            offset += size;
        }
        else
        {
            for (; !child.IsNull(); child = child.Next())
                offset = SwapNode(child, data, offset);
        }
        if ((n.m_MetaFlag & kAlignBytesFlag) != 0)
            offset = (offset + 3) & ~size_t(3);
        return offset;
    }
}

SerializedFileWriter::SerializedFileWriter(SerializedFileWriteOptions options) : m_Options(std::move(options))
{
}

SerializedFileWriter::~SerializedFileWriter() = default;

void SerializedFileWriter::SwapAlongTree(const TypeTree& tree, std::vector<uint8_t>& data)
{
    SwapNode(tree.Root(), data, 0);
}

int SerializedFileWriter::FindOrAddType(int32_t persistentTypeID, const TypeTree* tree, int16_t scriptTypeIndex, bool stripped)
{
    for (size_t i = 0; i < m_Types.size(); ++i)
    {
        const TypeEntry& t = *m_Types[i];
        const bool sameTree = (t.tree == nullptr) == (tree == nullptr)
            && (tree == nullptr || t.tree->GetData() == tree->GetData());
        if (t.persistentTypeID == persistentTypeID && t.scriptTypeIndex == scriptTypeIndex && t.stripped == stripped && sameTree)
            return int(i);
    }
    auto entry = std::make_unique<TypeEntry>();
    entry->persistentTypeID = persistentTypeID;
    entry->scriptTypeIndex = scriptTypeIndex;
    entry->stripped = stripped;
    if (tree != nullptr)
        entry->tree = std::make_unique<TypeTree>(*tree);
    m_Types.push_back(std::move(entry));
    return int(m_Types.size() - 1);
}

void SerializedFileWriter::SerializeObject(Object& object, TypeTree& tree, std::vector<uint8_t>& data)
{
    GenerateTypeTreeTransfer generator(tree, kSerializeGameRelease);
    object.VirtualRedirectTransfer(generator);
    StreamedBinaryWrite writer(kSerializeGameRelease);
    object.VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t>& buffer = writer.GetBuffer();
    data.assign(buffer.begin(), buffer.end());
}

bool SerializedFileWriter::AddObject(int64_t fileID, Object& object, int16_t scriptTypeIndex)
{
    TypeTree tree;
    std::vector<uint8_t> data;
    SerializeObject(object, tree, data);
    if (!ApplyLayoutAlterations(m_Options.alterations, tree, data, m_Error))
        return false;
    if (m_Options.bigEndian)
        SwapAlongTree(tree, data);
    const int32_t id = object.GetTypeVirtualInternal()->GetPersistentTypeID();
    // Objects of one class share one stored tree.
    for (const auto& t : m_Types)
        if (t->persistentTypeID == id && t->scriptTypeIndex == scriptTypeIndex && t->tree != nullptr && !t->stripped)
        {
            AddRawObject(fileID, id, t->tree.get(), data.data(), data.size(), scriptTypeIndex, false);
            return true;
        }
    AddRawObject(fileID, id, &tree, data.data(), data.size(), scriptTypeIndex, false);
    return true;
}

void SerializedFileWriter::AddRawObject(int64_t fileID, int32_t persistentTypeID, const TypeTree* tree, const void* data,
    size_t size, int16_t scriptTypeIndex, bool stripped)
{
    ObjectEntry entry;
    entry.fileID = fileID;
    entry.typeIndex = FindOrAddType(persistentTypeID, tree, scriptTypeIndex, stripped);
    entry.scriptTypeIndex = scriptTypeIndex;
    entry.stripped = stripped;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    entry.data.assign(bytes, bytes + size);
    m_Objects.push_back(std::move(entry));
}

void SerializedFileWriter::WriteMetadata(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& byteStarts) const
{
    const uint32_t v = m_Options.version;
    const size_t base = bytes.size();
    Out out{bytes, m_Options.bigEndian};
    const bool trees = m_Options.typeTrees || v < 13;
    if (v >= 7)
        out.Text(m_Options.engineVersion);
    if (v >= 8)
        out.Put(m_Options.targetPlatform);
    if (v >= 13)
        out.Put(uint8_t(m_Options.typeTrees ? 1 : 0));

    // Formats before 16 key their types by class ID: one record per class.
    std::vector<int> written;
    for (size_t i = 0; i < m_Types.size(); ++i)
    {
        if (v <= 15)
        {
            bool dup = false;
            for (int w : written)
                dup = dup || m_Types[size_t(w)]->persistentTypeID == m_Types[i]->persistentTypeID;
            if (dup)
                continue;
        }
        written.push_back(int(i));
    }
    out.Put(int32_t(written.size()));
    const ZeltoVersion threshold(SerializedFileConstants::kScriptIDThresholdVersion);
    const bool legacy = ZeltoVersion(m_Options.engineVersion.c_str()) < threshold;
    for (int w : written)
    {
        const TypeEntry& t = *m_Types[size_t(w)];
        out.Put(t.persistentTypeID);
        if (v >= 16)
            out.Put(uint8_t(t.stripped ? 1 : 0));
        if (v >= 17)
            out.Put(t.scriptTypeIndex);
        if (v >= 13)
        {
            const int16_t sti = v >= 17 ? t.scriptTypeIndex : int16_t(-1);
            const int32_t id = v <= 15 && t.persistentTypeID < 0 ? -1 : t.persistentTypeID;
            if (!(legacy || sti < 0) || id == SerializedFileConstants::kRediZizudezorPersistentTypeID || id == -1)
                out.Hash(Hash128());
            Hash128 layoutHash;
            layoutHash.hashData.u32[0] = uint32_t(t.persistentTypeID) * 2654435761u + 1;
            out.Hash(layoutHash);
        }
        if (trees)
        {
            TypeTree empty;
            dynamic_array<uint8_t> tree(kMemTypeTree);
            TypeTreeIO::WriteTypeTree(t.tree != nullptr ? *t.tree : empty, tree, v, m_Options.bigEndian);
            bytes.insert(bytes.end(), tree.begin(), tree.end());
            if (v >= 21)
            {
                out.Put(int32_t(m_Options.dependencies.size()));
                for (int32_t d : m_Options.dependencies)
                    out.Put(d);
            }
        }
    }
    if (v >= 7 && v <= 13)
        out.Put(int32_t(0));

    out.Put(int32_t(m_Objects.size()));
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
        const ObjectEntry& o = m_Objects[i];
        const TypeEntry& t = *m_Types[size_t(o.typeIndex)];
        if (v >= 14)
        {
            out.Align(base);
            out.Put(o.fileID);
        }
        else
            out.Put(int32_t(o.fileID));
        out.Put(byteStarts[i]);
        out.Put(uint32_t(o.data.size()));
        out.Put(v >= 16 ? uint32_t(o.typeIndex) : uint32_t(t.persistentTypeID));
        if (v <= 15)
            out.Put(int16_t(t.persistentTypeID));
        if (v >= 11 && v <= 16)
            out.Put(o.scriptTypeIndex);
        if (v < 11)
            out.Put(int16_t(0));
        if (v == 15 || v == 16)
            out.Put(uint8_t(o.stripped ? 1 : 0));
    }
    if (v >= 11)
    {
        out.Put(int32_t(m_Scripts.size()));
        for (const LocalSerializedObjectIdentifier& s : m_Scripts)
        {
            out.Put(s.localSerializedFileIndex);
            if (v >= 14)
            {
                out.Align(base);
                out.Put(s.localIdentifierInFile);
            }
            else
                out.Put(int32_t(s.localIdentifierInFile));
        }
    }
    out.Put(int32_t(m_Externals.size()));
    for (const FileIdentifier& e : m_Externals)
    {
        if (v >= 6)
            out.Text("");
        if (v >= 5)
        {
            out.Hash(e.guid);
            out.Put(e.type);
        }
        out.Text(e.pathName);
    }
    if (v >= 20)
        out.Put(int32_t(0));
    if (v >= 5)
        out.Text(m_Options.userInformation);
}

std::vector<uint8_t> SerializedFileWriter::Write() const
{
    // Object data, each object 8-aligned from the data start.
    std::vector<uint8_t> data;
    std::vector<uint32_t> byteStarts;
    for (const ObjectEntry& o : m_Objects)
    {
        while (data.size() % 8 != 0)
            data.push_back(0);
        byteStarts.push_back(uint32_t(data.size()));
        data.insert(data.end(), o.data.begin(), o.data.end());
    }
    std::vector<uint8_t> file(SerializedFileConstants::kHeaderSize, 0);
    const uint32_t v = m_Options.version;
    if (v >= 9)
    {
        WriteMetadata(file, byteStarts);
        const uint32_t metadataSize = uint32_t(file.size() - SerializedFileConstants::kHeaderSize);
        while (file.size() % 16 != 0)
            file.push_back(0);
        const uint32_t dataOffset = uint32_t(file.size());
        // Appended through a reserved buffer: GCC 12 misreads an insert into
        // a vector this small as a copy out of its bounds.
        file.reserve(file.size() + data.size());
        std::copy(data.begin(), data.end(), std::back_inserter(file));
        PutBigEndian32(&file[0], metadataSize);
        PutBigEndian32(&file[4], uint32_t(file.size()));
        PutBigEndian32(&file[8], v);
        PutBigEndian32(&file[12], dataOffset);
        file[16] = m_Options.bigEndian ? 1 : 0;
        return file;
    }
    // Older formats: the header's three fields, the data, then the byte
    // order and the metadata at the end; byte starts count from the file's
    // start.
    for (uint32_t& start : byteStarts)
        start += SerializedFileConstants::kHeaderSize;
    // Appended through a reserved buffer (as above): GCC 12 misreads an
    // insert into the header-sized vector as a copy out of its bounds.
    file.reserve(file.size() + data.size() + 1);
    std::copy(data.begin(), data.end(), std::back_inserter(file));
    const size_t metadataStart = file.size();
    file.push_back(m_Options.bigEndian ? 1 : 0);
    WriteMetadata(file, byteStarts);
    PutBigEndian32(&file[0], uint32_t(file.size() - metadataStart));
    PutBigEndian32(&file[4], uint32_t(file.size()));
    PutBigEndian32(&file[8], v);
    return file;
}

bool SerializedFileWriter::WriteToFile(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Write();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
