/*
 * Keeps files and directories as nodes in one sorted map and hands their bytes out as open files.
 * A path is cut to the part after the mount point and lower-cased, so a directory's content is the
 * run of keys that begin with its key and '/'. A node without data is a directory. Opening for
 * writing first gives the node bytes of its own, then makes a file over them; closing marks the
 * node free once its reference is the last. Operations that use a node hold the recursive mutex
 * from lookup to last use, since another thread could free it.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>
#include <vector>

namespace
{
    // The size test comes first, so the '/' is read inside the key. For "dir", "dir/a" passes,
    // while "dir2" has '2' where the '/' must be and fails. An empty directory is the root and
    // accepts any key, its own included.
    bool LiesUnder(const core::string& key, const core::string& directory)
    {
        if (directory.empty())
            return true;
        return key.size() > directory.size() && key[directory.size()] == '/'
            && std::memcmp(key.c_str(), directory.c_str(), directory.size()) == 0;
    }

    // True when `key` is a direct child of `directory` (the root: no '/').
    bool IsDirectChild(const core::string& key, const core::string& directory)
    {
        // Expects a key that passed `LiesUnder`, so the start offset lies within it. For "dir" the
        // search starts at 4: "dir/sub/deep.txt" still has a '/' there and is no direct child.
        const size_t from = directory.empty() ? 0 : directory.size() + 1;
        return std::strchr(key.c_str() + from, '/') == nullptr;
    }

    const char* LastComponent(const char* path)
    {
        const char* slash = std::strrchr(path, '/');
        return slash != nullptr ? slash + 1 : path;
    }
}

FileSystemHandler* CreateMemoryFileSystemHandler(MemLabelId label, const char* mountPoint)
{
    return ZELTO_NEW(MemoryFileSystem, label)(mountPoint);
}

MemoryFileSystem::MemoryFileSystem(const char* mountPoint)
    : m_MountPoint(mountPoint != nullptr ? mountPoint : "", kMemFile)
{
    // "mem:/" is kept as "mem:", so the code that joins paths can add its own '/'.
    if (!m_MountPoint.empty() && m_MountPoint[m_MountPoint.size() - 1] == '/')
        m_MountPoint.resize_uninitialized(m_MountPoint.size() - 1);
    // The root has the empty key, which sorts before the others; `Enumerate` steps over the first
    // node on the strength of that.
    m_Nodes[core::string(kMemFile)] = ZELTO_NEW(Node, kMemFile)();
}

MemoryFileSystem::~MemoryFileSystem()
{
    for (auto& [key, node] : m_Nodes)
    {
        // Gives back the node's own reference; bytes that an open file still holds outlive the
        // table.
        ReleaseData(*node);
        ZELTO_DELETE(node, kMemFile);
    }
}

core::string MemoryFileSystem::GetRelativeCaseInsensitivePath(const char* path) const
{
    core::string key = StoredName(path);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = ToLower(key[i]);
    return key;
}

core::string MemoryFileSystem::StoredName(const char* path) const
{
    if (path == nullptr)
        return core::string(kMemFile);
    const char* rest = path;
    if (!m_MountPoint.empty())
    {
        const char* found = std::strstr(path, m_MountPoint.c_str());
        if (found != nullptr)
            rest = found + m_MountPoint.size();
    }
    while (*rest == '/')
        ++rest;
    size_t length = std::strlen(rest);
    if (length > 0 && rest[length - 1] == '/')
        --length;
    return core::string(rest, length, kMemFile);
}

MemoryFileSystem::Node* MemoryFileSystem::FindNode(const char* path)
{
    // The lock ends with this call, so a caller that goes on to use the node must hold the mutex
    // itself. The mutex is recursive, which lets it be taken again here.
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it = m_Nodes.find(GetRelativeCaseInsensitivePath(path));
    return it != m_Nodes.end() ? it->second : nullptr;
}

// `directory` counts for a new node alone: an existing one comes back whatever its kind, so
// callers check its data.
MemoryFileSystem::Node* MemoryFileSystem::FindNodeOrCreate(const char* path, bool directory)
{
    Mutex::AutoLock lock(m_Mutex);
    core::string key = GetRelativeCaseInsensitivePath(path);
    NodeMap::iterator it = m_Nodes.find(key);
    if (it != m_Nodes.end())
        return it->second;
    Node* node = ZELTO_NEW(Node, kMemFile)();
    if (!directory)
        node->data = ZELTO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize);
    core::string name = StoredName(path);
    // An empty name means that the key is already the path as written; listing and moving fall
    // back to the key then.
    if (name != key)
        node->name = name;
    m_Nodes.emplace(std::move(key), node);
    return node;
}

void MemoryFileSystem::Unshare(Node& node)
{
    if (!node.shared)
        return;
    if (node.data != nullptr)
    {
        // Cloned before the release, while this node's reference keeps the bytes alive. The other
        // side of the copy keeps its reference and its own mark.
        MemoryFileData* copy = node.data->Clone();
        node.data->Release();
        node.data = copy;
    }
    node.shared = false;
}

// A node left without data counts as a directory, so callers delete it or give it new data before
// they let go of the mutex.
void MemoryFileSystem::ReleaseData(Node& node)
{
    if (node.data != nullptr)
        node.data->Release();
    node.data = nullptr;
}

// Erasing from a map invalidates this one iterator; iterators to other nodes stay usable, which
// `Delete` and `AtomicMove` depend on.
void MemoryFileSystem::FreeNode(NodeMap::iterator it)
{
    Node* node = it->second;
    ReleaseData(*node);
    ZELTO_DELETE(node, kMemFile);
    m_Nodes.erase(it);
}

bool MemoryFileSystem::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    MemoryFile* file = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (permission == kFilePermissionRead)
        {
            Node* node = FindNode(entry.path);
            // A directory gets past this test with null data; the `IsOpen` check further down
            // decides about the file made from it.
            if (node == nullptr || (node->data != nullptr && node->openMode == kOpenForWriting))
                return false;
            node->openMode = kOpenForReading;
            file = ZELTO_NEW(MemoryFile, kMemFile)(kMemFile, node->data, kFilePermissionRead);
        }
        else if (permission == kFilePermissionWrite || permission == kFilePermissionReadWrite || permission == kFilePermissionAppend)
        {
            Node* node = FindNodeOrCreate(entry.path, false);
            // A node just made has data and is not open, so this turns away existing directories
            // and files with a writer. Readers already open do not stop a writer.
            if (node->data == nullptr || node->openMode == kOpenForWriting)
                return false;
            // Must come before the file is made, because the file is given the node's current
            // data. Otherwise emptying it for write permission would empty the copy as well.
            Unshare(*node);
            node->openMode = kOpenForWriting;
            file = ZELTO_NEW(MemoryFile, kMemFile)(kMemFile, node->data, permission);
            // A failed preparation closes the file, so it is deleted by the same `IsOpen` check as
            // one that did not open.
            bool ready = true;
            if (permission == kFilePermissionWrite)
                ready = file->SetLength(0);
            else if (permission == kFilePermissionAppend)
                ready = file->Seek(0, kFileOriginEnd);
            if (!ready)
                file->Close();
        }
        else
        {
            return false;
        }
    }
    if (!file->IsOpen())
    {
        ZELTO_DELETE(file, kMemFile);
        entry.lastError = kFileSystemErrorFailure;
        return false;
    }
    AttachOpenFile(entry, file);
    return true;
}

bool MemoryFileSystem::Close(FileEntryData& entry)
{
    // The file goes first, so that its reference is already gone when the count is read below.
    // With two readers the count is 3: the first close leaves 2 and the mode stays, the second
    // leaves 1 and the node becomes free. An entry with no open file closes successfully.
    if (!DeleteOpenFile(entry))
        return true;
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    // The node is free again once no other open file holds its bytes.
    if (node != nullptr && (node->data == nullptr || node->data->GetRefCount() == 1))
        node->openMode = kNotOpen;
    return true;
}

bool MemoryFileSystem::SetLength(FileEntryData& entry, uint64_t length)
{
    MemoryFile* file = OpenFile(entry);
    return file != nullptr && file->SetLength(length);
}

uint64_t MemoryFileSystem::Size(FileEntryData& entry)
{
    // An open file answers for its own bytes, even when its node has been deleted or the path now
    // leads to other data.
    if (MemoryFile* file = OpenFile(entry))
        return file->Size();
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    return node != nullptr && node->data != nullptr ? node->data->Size() : 0;
}

bool MemoryFileSystem::CanHandle(const char* path)
{
    return path != nullptr && std::strstr(path, m_MountPoint.c_str()) != nullptr;
}

core::string MemoryFileSystem::ToAbsolute(const char* path)
{
    return AppendPathName(m_MountPoint, path != nullptr ? path : "");
}

bool MemoryFileSystem::IsAbsoluteFilePath(const char* path)
{
    return path != nullptr && std::strncmp(path, m_MountPoint.c_str(), m_MountPoint.size()) == 0;
}

void MemoryFileSystem::InitializeFileEntry(FileEntryData& entry)
{
    entry.handler = this;
    entry.accessorHandler = this;
}

bool MemoryFileSystem::Parent(FileEntryData& entry, core::string& parent)
{
    // `parent` is filled in even when the answer is false: a file can exist without a node for its
    // directory.
    parent = DeleteLastPathNameComponent(entry.path);
    return FindNode(parent.c_str()) != nullptr;
}

// The result points into `entry.path` and lasts no longer than the entry. A backslash counts as
// separator only in a path without any '/'.
const char* MemoryFileSystem::Filename(FileEntryData& entry)
{
    if (const char* slash = std::strrchr(entry.path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(entry.path, '\\'))
        return backslash + 1;
    return entry.path;
}

bool MemoryFileSystem::IsDir(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    return node != nullptr && node->data == nullptr;
}

bool MemoryFileSystem::IsHidden(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    return node != nullptr && (node->flags & kHiddenFlag) != 0;
}

DateTime MemoryFileSystem::LastModified(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    return node != nullptr ? node->lastModified : DateTime();
}

bool MemoryFileSystem::IsLocked(FileEntryData& entry)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    return node != nullptr && node->data != nullptr && node->openMode == kOpenForWriting;
}

bool MemoryFileSystem::SetFlags(FileEntryData& entry, uint32_t clear, uint32_t set)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* node = FindNode(entry.path);
    if (node == nullptr)
        return false;
    // Clearing comes first, so a bit given in both masks ends up set.
    node->flags = (node->flags & ~clear) | set;
    return true;
}

bool MemoryFileSystem::CreateAsFile(FileEntryData& entry)
{
    // Held across both calls, so no other thread can add the path between the check and the
    // creation.
    Mutex::AutoLock lock(m_Mutex);
    if (FindNode(entry.path) != nullptr)
        return false;
    return FindNodeOrCreate(entry.path, false) != nullptr;
}

bool MemoryFileSystem::CreateAsDir(FileEntryData& entry)
{
    const core::string path = StandardizePathName(entry.path);
    Mutex::AutoLock lock(m_Mutex);
    if (FindNode(path.c_str()) != nullptr)
    {
        entry.lastError = kFileSystemErrorAlreadyExists;
        return false;
    }
    FindNodeOrCreate(path.c_str(), true);
    entry.lastError = kFileSystemErrorNone;
    return true;
}

bool MemoryFileSystem::Delete(FileEntryData& entry, bool recursive)
{
    const core::string key = GetRelativeCaseInsensitivePath(entry.path);
    if (key.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it = m_Nodes.find(key);
    if (it == m_Nodes.end())
        return false;
    if (it->second->data == nullptr)
    {
        // Children sort together right after "key/"; names that only begin
        // with the directory's name ("dir-x", "dir2") lie elsewhere.
        core::string childPrefix = key;
        childPrefix.push_back('/');
        // In ASCII '-' sorts before '/' and '2' after it, so the order is "dir-x", "dir/child",
        // "dir2". Starting at "dir/" skips the first, and the prefix test stops at the last.
        NodeMap::iterator child = m_Nodes.lower_bound(childPrefix);
        if (child != m_Nodes.end() && LiesUnder(child->first, key))
        {
            if (!recursive)
                return false;
            // The iterator moves on before its old node is erased. `it` stays valid meanwhile, as
            // the directory's own node is freed last.
            while (child != m_Nodes.end() && LiesUnder(child->first, key))
                FreeNode(child++);
        }
    }
    FreeNode(it);
    return true;
}

bool MemoryFileSystem::Lock(FileEntryData&, FileLockMode)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

bool MemoryFileSystem::Touch(FileEntryData&)
{
    Mutex::AutoLock lock(m_Mutex);
    return false;
}

bool MemoryFileSystem::Copy(FileEntryData& from, FileEntryData& to)
{
    Mutex::AutoLock lock(m_Mutex);
    Node* source = FindNode(from.path);
    if (source == nullptr || source->data == nullptr || source->openMode == kOpenForWriting)
        return false;
    // Asked for as a directory so that a new node comes without data; the source's bytes are put
    // in below.
    Node* destination = FindNodeOrCreate(to.path, true);
    // Copying a file onto itself ends here, before the release below could take its bytes away.
    if (destination == source)
        return true;
    source->data->Retain();
    ReleaseData(*destination);
    destination->data = source->data;
    // Both sides are marked: whichever is opened for writing first takes a
    // private copy, so neither side's writes reach the other, and the
    // source's writer leaves it unlocked when it closes.
    destination->shared = true;
    source->shared = true;
    return true;
}

bool MemoryFileSystem::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    const core::string sourceKey = GetRelativeCaseInsensitivePath(from.path);
    if (sourceKey.empty())
        return false;
    Mutex::AutoLock lock(m_Mutex);
    if (IsDir(to))
        return false;
    Node* source = FindNode(from.path);
    if (source == nullptr)
        return false;
    Node* destination = FindNode(to.path);
    // Paths that differ only in letter case find the same node, so a change of case alone is
    // refused too.
    if (destination == source || (destination != nullptr && destination->data != nullptr && destination->openMode == kOpenForWriting))
        return false;

    const core::string sourceName = source->name.empty() ? sourceKey : source->name;
    // Gathered and checked in full before the first node moves, so a writer found below the
    // directory refuses the move with the table untouched. The loop that follows changes the map
    // and could not walk it at the same time.
    std::vector<core::string> paths{ sourceKey };
    if (source->data == nullptr)
    {
        FileEntryInfoArray below;
        Enumerate(sourceName.c_str(), &below, true, nullptr, kFileEnumerationNone);
        for (size_t i = 0; i < below.size(); ++i)
        {
            Node* node = FindNode(below[i].path);
            if (node != nullptr && node->data != nullptr && node->openMode == kOpenForWriting)
                return false;
            paths.emplace_back(below[i].path, kMemFile);
        }
    }
    const core::string destinationPath = StoredName(to.path);
    for (const core::string& path : paths)
    {
        // The stored name and the key differ only in letter case: the part
        // after the source's own length is the path below it either way.
        const core::string newPath = AppendPathName(destinationPath, core::string_ref(path).substr(sourceName.size()));
        // Looked up afresh for each path, since earlier rounds have added and erased nodes.
        NodeMap::iterator moved = m_Nodes.find(GetRelativeCaseInsensitivePath(path.c_str()));
        if (moved == m_Nodes.end())
            continue;
        Node* target = FindNode(newPath.c_str());
        if (target != nullptr)
        {
            ReleaseData(*target);
            target->shared = false;
        }
        else
        {
            // Adding to a map leaves `moved` valid, so it can still be used below.
            target = FindNodeOrCreate(newPath.c_str(), true);
        }
        Node* node = moved->second;
        // The reference moves along with the pointer and the count stays the same. The old node's
        // pointer is cleared afterwards, or `FreeNode` would release bytes the target now holds.
        // The shared mark goes along to keep copy on write working.
        target->data = node->data;
        target->lastModified = node->lastModified;
        target->flags = node->flags;
        target->shared = node->shared;
        node->data = nullptr;
        FreeNode(moved);
    }
    return true;
}

bool MemoryFileSystem::Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags)
{
    const bool sizeOnly = (flags & kFileEnumerationSizeOnly) != 0;
    if (out == nullptr || (sizeOnly && totalSize == nullptr))
        return false;
    // The form of the path given decides the form of the results: with the mount point in front
    // they are absolute, otherwise relative.
    const bool absolute = IsAbsoluteFilePath(path);
    const core::string key = GetRelativeCaseInsensitivePath(path);
    Mutex::AutoLock lock(m_Mutex);
    NodeMap::iterator it;
    if (key.empty())
    {
        it = m_Nodes.begin();
        ++it;  // past the root
    }
    else
    {
        // The path needs a node of its own; files stored below it are not enough.
        if (m_Nodes.find(key) == m_Nodes.end())
            return false;
        core::string childPrefix = key;
        childPrefix.push_back('/');
        it = m_Nodes.lower_bound(childPrefix);
    }
    for (; it != m_Nodes.end() && LiesUnder(it->first, key); ++it)
    {
        if (!recursive && !IsDirectChild(it->first, key))
            continue;
        const Node& node = *it->second;
        const core::string& name = node.name.empty() ? it->first : node.name;
        core::string output(kMemFile);
        if (absolute)
        {
            output = m_MountPoint;
            output.push_back('/');
        }
        output.append(name);
        const bool isDirectory = node.data == nullptr;
        if (IsFilteredOutOfStoreListing(LastComponent(output.c_str()), isDirectory, flags))
            continue;
        if (sizeOnly)
        {
            // Added to what the caller passed in, so the total has to be set before the call.
            if (!isDirectory)
                *totalSize += node.data->Size();
            continue;
        }
        // A path too long for an entry would name another file when cut.
        if (output.size() > kMaxFileEntryPathLength)
            continue;
        FileEntryInfo& info = out->emplace_back();
        // The extra byte is the terminating zero.
        std::memcpy(info.path, output.c_str(), output.size() + 1);
        info.lastModified = node.lastModified;
        info.isDirectory = isDirectory;
        info.isSymLink = false;
        info.isHidden = false;
    }
    return true;
}

bool MemoryFileSystem::Exists(FileEntryData& entry)
{
    return FindNode(entry.path) != nullptr;
}
