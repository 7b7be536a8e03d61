// Drives path handling with arbitrary bytes: binding an entry (routing,
// separator conversion, the length limit), the parent and file-name split,
// absolute-path conversion and the read-only questions the local handler
// answers. Nothing here writes to the disk.
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (GetFileSystem() == nullptr)
        FileSystem::Start();
    FileSystem& fs = *GetFileSystem();
    // A path is a C string: the bytes up to the first zero.
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string path = size > 0 ? std::string(bytes, ::strnlen(bytes, size)) : std::string();

    FileSystemEntry entry(path.c_str());
    size_t stored = std::strlen(entry.Path());
    if (stored > kMaxFileEntryPathLength || (path.size() > kMaxFileEntryPathLength && stored != 0))
        __builtin_trap();  // never cut, never overflow
    if (entry.Data().handler != nullptr)
    {
        FileSystemHandler& handler = *entry.Data().handler;
        core::string parent(kMemString);
        if (handler.Parent(entry.Data(), parent) && parent.size() >= stored && stored > 0)
            __builtin_trap();  // a parent is shorter than its child
        if (const char* name = handler.Filename(entry.Data()))
            if (name < entry.Path() || name > entry.Path() + stored)
                __builtin_trap();
        entry.Exists();
        entry.IsDir();
        handler.IsSymLink(entry.Data());
        handler.LastModified(entry.Data());
    }
    core::string absolute = fs.ToAbsolute(path.c_str());
    fs.IsAbsoluteFilePath(path.c_str());
    DeleteLastPathNameComponent(absolute);
    GetLastPathNameComponent(absolute);
    return 0;
}
