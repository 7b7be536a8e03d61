#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    core::string Z(core::string_ref r) { return core::string(r.data(), r.size(), kMemString); }
}

// Before the file system starts (and after it stops) paths stay as given and
// nothing is found.
core::string PathToAbsolutePath(core::string_ref path)
{
    FileSystem* fs = GetFileSystem();
    return fs != nullptr ? fs->ToAbsolute(Z(path).c_str()) : Z(path);
}

bool IsAbsoluteFilePath(core::string_ref path)
{
    FileSystem* fs = GetFileSystem();
    return fs != nullptr && fs->IsAbsoluteFilePath(Z(path).c_str());
}

bool IsDirectoryCreated(core::string_ref path) { return FileSystemEntry(PathToAbsolutePath(path)).IsDir(); }

bool IsFileCreated(core::string_ref path)
{
    FileSystemEntry entry(PathToAbsolutePath(path));
    return entry.Exists() && !entry.IsDir();
}

uint64_t GetFileLength(core::string_ref path) { return FileSystemEntry(PathToAbsolutePath(path)).Size(); }
bool IsFileOrDirectoryInUse(core::string_ref path) { return FileSystemEntry(Z(path)).IsLocked(); }

bool CreateDirectory(core::string_ref path)
{
    core::string absolute = PathToAbsolutePath(path);
    FileSystemEntry entry(absolute);
    if (entry.Exists())
        return entry.IsDir();
    if (entry.CreateAsDir())
        return true;
    // Another party may have created it meanwhile.
    if (entry.Data().lastError == kFileSystemErrorAlreadyExists && entry.IsDir())
        return true;
    FileSystem* fs = GetFileSystem();
    printf_console("CreateDirectory '%s' failed: %s (current dir: %s)\n", absolute.c_str(),
                   fs != nullptr ? fs->LastErrorMessage().c_str() : "", fs != nullptr ? fs->CurrentDirectory().c_str() : "");
    return false;
}

bool CreateDirectoryRecursive(core::string_ref path)
{
    if (!path.empty())
    {
        core::string parent = DeleteLastPathNameComponent(path);
        if (!parent.empty() && !IsDirectoryCreated(parent) && !CreateDirectoryRecursive(parent))
            return false;
    }
    return CreateDirectory(path);
}

bool ReadFromFile(core::string_ref path, void* buffer, uint64_t offset, uint64_t size)
{
    FileAccessor accessor;
    if (!accessor.Open(Z(path).c_str(), kFilePermissionRead, kFileAutoBehaviorNone))
        return false;
    // One system read delivers at most about 2 GiB: keep reading until the
    // whole range is in, so large files are never cut short.
    char* out = static_cast<char*>(buffer);
    uint64_t total = 0;
    while (total < size)
    {
        uint64_t got = 0;
        if (!accessor.Read(offset + total, size - total, out + total, &got) || got == 0)
            break;
        total += got;
    }
    accessor.Close();
    return total == size;
}

bool GetFolderContentsAtPath(core::string_ref path, uint32_t flags, std::set<core::string>& result, int mode, core::string_ref basePath)
{
    FileSystem* fs = GetFileSystem();
    if (fs == nullptr)
        return true;
    core::string absolute = PathToAbsolutePath(path);
    FileEntryInfoArray entries(kMemDynamicArray);
    fs->Enumerate(absolute.c_str(), &entries, false, FileEnumerationFlag(flags));
    core::string current = fs->CurrentDirectory();
    core::string base = Z(basePath);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const char* entryPath = entries[i].path;
        switch (mode)
        {
            case kFolderContentsRelativeToCurrentDirectory:
                result.insert(core::string(SkipPathPrefix(entryPath, current.c_str(), current.size(), true), kMemString));
                break;
            case kFolderContentsRelativeToBasePath:
                result.insert(core::string(SkipPathPrefix(entryPath, base.c_str(), base.size(), true), kMemString));
                break;
            case kFolderContentsAbsolute:
                result.insert(core::string(entryPath, kMemString));
                break;
            default:
                break;
        }
    }
    return true;
}

bool GetFolderContentsAtPath(core::string_ref path, std::set<core::string>& result, int mode, core::string_ref basePath)
{
    return GetFolderContentsAtPath(path, 0, result, mode, basePath);
}

core::string GetApplicationPath()
{
    FileSystem* fs = GetFileSystem();
    return fs != nullptr ? fs->GetApplicationPath() : core::string(kMemString);
}

core::string GetApplicationFolder()
{
    FileSystem* fs = GetFileSystem();
    return fs != nullptr ? fs->GetApplicationFolder() : core::string(kMemString);
}
