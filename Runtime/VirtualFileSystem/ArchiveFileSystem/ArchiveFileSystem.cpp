#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/IFile.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // The open file behind an entry: a byte range of its archive's stream.
    // Holds one reference to the reader and one use of its storage.
    class ArchiveReadFile : public IFile
    {
    public:
        ArchiveReadFile(ArchiveStorageReader* reader, const ArchiveStorageHeader::Node* node)
            : m_Reader(reader), m_Node(node)
        {
            m_Reader->AddRef();
            m_Reader->MakeStorageUsed(true);
        }
        ~ArchiveReadFile() override { Close(); }

        bool IsOpen() override { return m_Reader != nullptr; }
        bool Close() override
        {
            if (m_Reader != nullptr)
            {
                m_Reader->MakeStorageUnused();
                m_Reader->Release();
                m_Reader = nullptr;
            }
            return true;
        }
        bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
        {
            uint64_t got = 0;
            if (m_Reader == nullptr || position > m_Node->size)
            {
                if (bytesRead != nullptr)
                    *bytesRead = 0;
                return false;
            }
            const uint64_t wanted = std::min(size, m_Node->size - position);
            bool ok = true;
            if (wanted > 0)
                ok = m_Reader->Read(m_Node->offset + position, wanted, buffer, &got);
            m_Position = ok ? position + got : position;
            if (bytesRead != nullptr)
                *bytesRead = ok ? got : 0;
            return ok;
        }
        bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override { return Read(m_Position, size, buffer, bytesRead); }
        bool Write(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
        bool Write(uint64_t, const void*, uint64_t*) override { return false; }
        bool Seek(int64_t offset, FileOrigin origin) override
        {
            int64_t target;
            const int64_t size = int64_t(m_Node->size);
            switch (origin)
            {
                case kFileOriginBegin: target = offset; break;
                case kFileOriginCurrent: target = int64_t(m_Position) + offset; break;
                case kFileOriginEnd: target = size - offset; break;
                default: return false;
            }
            if (target < 0 || target >= size)
                return false;
            m_Position = uint64_t(target);
            return true;
        }
        uint64_t Position() override { return m_Position; }
        bool SetLength(uint64_t) override { return false; }
        uint64_t Size() override { return m_Node->size; }
        void Flush() override {}

    private:
        ArchiveStorageReader* m_Reader;
        const ArchiveStorageHeader::Node* m_Node;
        uint64_t m_Position = 0;
    };

    bool BeginsWith(const char* path, const core::string& head)
    {
        return !head.empty() && std::strncmp(path, head.c_str(), head.size()) == 0;
    }
}

DataArchiveHandler* CreateArchiveFileSystemHandler(MemLabelId label, const char* mountPoint)
{
    return ZELTO_NEW(ArchiveFileSystem, label)(label, mountPoint);
}

ArchiveFileSystem::ArchiveFileSystem(MemLabelId label, const char* mountPoint)
    : m_Label(label), m_MountPoint(mountPoint != nullptr ? mountPoint : "", label), m_Storages(label)
{
    if (!m_MountPoint.empty() && m_MountPoint.back() == '/')
        m_MountPoint.pop_back();
}

ArchiveFileSystem::~ArchiveFileSystem()
{
    for (auto& mounted : m_StorageByPath)
        mounted.second->Release();
}

bool ArchiveFileSystem::MountArchive(const char* archivePath, const char* prefix)
{
    if (archivePath == nullptr)
        return false;
    ArchiveStorageReader* reader = ZELTO_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    if (reader->Initialize(archivePath, 0) != 0)
    {
        reader->Release();
        return false;
    }
    // An archive whose directory only its stream reveals would mount with
    // nothing in it; that is a failure to install it, not an empty success.
    if (!reader->IsDirectoryRead())
    {
        ErrorStringMsg("Unable to read directory from archive file: %s", archivePath);
        reader->MakeStorageUnused();
        reader->Release();
        return false;
    }
    reader->SetMountPrefix(core::string(prefix != nullptr ? prefix : "", kMemFile));
    {
        Mutex::AutoLock lock(m_Mutex);
        const core::string key(archivePath, kMemFile);
        if (!m_StorageByPath.emplace(key, reader).second)
        {
            reader->MakeStorageUnused();
            reader->Release();
            return false;
        }
        reader->SetArchiveFolder(DeleteLastPathNameComponent(key));
        AddStorage(reader);
    }
    reader->MakeStorageUnused();
    return true;
}

void ArchiveFileSystem::AddStorage(ArchiveStorageReader* reader)
{
    m_Storages.push_back(reader);
    for (const ArchiveStorageHeader::Node& node : reader->GetDirectoryInfo().nodes)
    {
        core::string key = reader->GetMountPrefix();
        key += node.path;
        m_Items[key] = ArchiveItem{reader, &node};
    }
}

core::string ArchiveFileSystem::GetLocalPath(const char* path)
{
    const char* rest = path;
    if (BeginsWith(path, m_MountPoint))
        rest = path + m_MountPoint.size();
    else
    {
        Mutex::AutoLock lock(m_Mutex);
        for (ArchiveStorageReader* reader : m_Storages)
        {
            if (BeginsWith(path, reader->GetArchiveFolder()))
            {
                rest = path + reader->GetArchiveFolder().size();
                break;
            }
        }
    }
    if (rest != path && *rest == '/')
        ++rest;
    return core::string(rest, kMemFile);
}

bool ArchiveFileSystem::FindItemByPath(const char* path, ArchiveItem& item)
{
    const core::string local = GetLocalPath(path);
    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Items.find(local);
    if (it == m_Items.end())
        return false;
    item = it->second;
    return true;
}

bool ArchiveFileSystem::CanHandle(const char* path)
{
    if (path == nullptr)
        return false;
    if (BeginsWith(path, m_MountPoint))
        return true;
    Mutex::AutoLock lock(m_Mutex);
    for (ArchiveStorageReader* reader : m_Storages)
        if (BeginsWith(path, reader->GetArchiveFolder()))
            return true;
    return false;
}

core::string ArchiveFileSystem::ToAbsolute(const char* path)
{
    return AppendPathName(m_MountPoint, path != nullptr ? path : "");
}

void ArchiveFileSystem::InitializeFileEntry(FileEntryData& entry)
{
    entry.handler = this;
    entry.accessorHandler = this;
}

bool ArchiveFileSystem::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    if (permission != kFilePermissionRead)
        return false;
    ArchiveItem item;
    if (!FindItemByPath(entry.path, item))
        return false;
    ArchiveReadFile* file = ZELTO_NEW(ArchiveReadFile, kMemFile)(item.reader, item.node);
    if (!item.reader->IsStorageOpen())
    {
        ZELTO_DELETE(file, kMemFile);
        entry.lastError = kFileSystemErrorFailure;
        return false;
    }
    AttachOpenFile(entry, file);
    return true;
}

uint64_t ArchiveFileSystem::Size(FileEntryData& entry)
{
    if (IFile* file = OpenFile(entry))
        return file->Size();
    ArchiveItem item;
    return FindItemByPath(entry.path, item) ? item.node->size : 0;
}

bool ArchiveFileSystem::Parent(FileEntryData& entry, core::string& parent)
{
    parent = DeleteLastPathNameComponent(entry.path);
    ArchiveItem item;
    return FindItemByPath(parent.c_str(), item);
}

bool ArchiveFileSystem::IsDir(FileEntryData& entry)
{
    ArchiveItem item;
    return FindItemByPath(entry.path, item) && (item.node->flags & ArchiveStorageHeader::kNodeDirectory) != 0;
}

bool ArchiveFileSystem::Exists(FileEntryData& entry)
{
    ArchiveItem item;
    return FindItemByPath(entry.path, item);
}

bool ArchiveFileSystem::ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size)
{
    ArchiveItem item;
    return FindItemByPath(entry.path, item) && item.reader->ToLocal(*item.node, localPath, offset, size);
}

bool ArchiveFileSystem::Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t*, FileEnumerationFlag flags)
{
    if (path == nullptr || out == nullptr)
        return false;
    core::string directory = GetLocalPath(path);
    if (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    const bool absolute = IsAbsoluteFilePath(path);

    Mutex::AutoLock lock(m_Mutex);
    auto it = m_Items.begin();
    if (!directory.empty())
    {
        it = m_Items.find(directory);
        if (it == m_Items.end())
            return false;
        ++it;
    }
    const size_t childFrom = directory.empty() ? 0 : directory.size() + 1;
    for (; it != m_Items.end(); ++it)
    {
        const core::string& key = it->first;
        if (!directory.empty())
        {
            // Keys under "dir/" follow "dir" in byte order, but siblings such
            // as "dir-x" (a byte below '/') may sort between: skip those, and
            // stop at the first key past the range.
            if (key.size() < directory.size() || std::memcmp(key.c_str(), directory.c_str(), directory.size()) != 0)
                break;
            if (key.size() <= directory.size() || key[directory.size()] != '/')
            {
                if (key.size() > directory.size() && static_cast<unsigned char>(key[directory.size()]) < '/')
                    continue;
                break;
            }
        }
        if (!recursive && std::strchr(key.c_str() + childFrom, '/') != nullptr)
            continue;
        core::string output(kMemFile);
        if (absolute)
        {
            output = it->second.reader->GetArchiveFolder();
            output += '/';
        }
        output += key;
        const char* slash = std::strrchr(output.c_str(), '/');
        const char* name = slash != nullptr ? slash + 1 : output.c_str();
        const bool isDirectory = (it->second.node->flags & ArchiveStorageHeader::kNodeDirectory) != 0;
        if (flags != kFileEnumerationNone && IsFilteredOutOfStoreListing(name, isDirectory, flags))
            continue;
        FileEntryInfo& info = out->emplace_back();
        const size_t length = std::min(output.size(), kMaxFileEntryPathLength);
        std::memcpy(info.path, output.c_str(), length);
        info.path[length] = '\0';
        info.lastModified = DateTime();
        info.isDirectory = isDirectory;
        info.isSymLink = false;
        info.isHidden = false;
    }
    return true;
}
