#include "Runtime/VirtualFileSystem/FileSystemHandler.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

bool IsIgnoredOrTempName(const char* name, bool isDirectory, uint32_t flags)
{
    const size_t n = std::strlen(name);
    if ((flags & kFileEnumerationSkipIgnoredNames)
        && (name[0] == '.' || StrICmp(name, "cvs") == 0 || (n > 0 && name[n - 1] == '~')))
        return true;
    return (flags & kFileEnumerationSkipTempFiles) && !isDirectory && EndsWithCaseInsensitive(name, n, ".tmp", 4);
}

bool IsFilteredOutOfStoreListing(const char* name, bool isDirectory, uint32_t flags)
{
    if ((flags & kFileEnumerationSkipVisibleFiles) && !isDirectory)
        return true;
    if ((flags & kFileEnumerationSkipVisibleDirectories) && isDirectory)
        return true;
    return IsIgnoredOrTempName(name, isDirectory, flags);
}

bool CopyFileEntryPath(char (&buffer)[kFileEntryPathCapacity], const char* path)
{
    buffer[0] = '\0';
    if (path == nullptr)
        return false;
    size_t length = ::strnlen(path, kFileEntryPathCapacity);
    if (length > kMaxFileEntryPathLength)
        return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

FileEntryData::FileEntryData()
    : handler(nullptr), accessorHandler(nullptr), fileHandle(nullptr), lastError(kFileSystemErrorNone)
{
    path[0] = '\0';
}

FileEntryData::FileEntryData(const FileEntryData& other)
    : handler(other.handler), accessorHandler(other.accessorHandler), fileHandle(nullptr), lastError(kFileSystemErrorNone)
{
    std::memcpy(path, other.path, std::strlen(other.path) + 1);
    if (handler != nullptr)
        handler->InitializeFileEntry(*this);
}

FileEntryData& FileEntryData::operator=(const FileEntryData& other)
{
    if (this == &other)
        return *this;
    if (handler != nullptr)
        handler->DestroyFileEntry(*this);
    std::memcpy(path, other.path, std::strlen(other.path) + 1);
    handler = other.handler;
    accessorHandler = other.accessorHandler;
    fileHandle = nullptr;
    lastError = kFileSystemErrorNone;
    if (handler != nullptr)
        handler->InitializeFileEntry(*this);
    return *this;
}

FileEntryData::~FileEntryData()
{
    if (handler != nullptr)
        handler->DestroyFileEntry(*this);
}

namespace
{
    bool Unsupported(FileEntryData& entry)
    {
        entry.lastError = kFileSystemErrorNotSupported;
        return false;
    }
}

FileSystemHandler::~FileSystemHandler() = default;

bool FileSystemHandler::Parent(FileEntryData&, core::string&) { return false; }
const char* FileSystemHandler::Filename(FileEntryData&) { return nullptr; }
bool FileSystemHandler::IsHidden(FileEntryData& entry) { return Unsupported(entry); }
bool FileSystemHandler::IsSymLink(FileEntryData& entry) { return Unsupported(entry); }
bool FileSystemHandler::IsReadOnly(FileEntryData& entry) { return Unsupported(entry); }

DateTime FileSystemHandler::LastModified(FileEntryData& entry)
{
    Unsupported(entry);
    return DateTime();
}

bool FileSystemHandler::IsLocked(FileEntryData& entry) { return Unsupported(entry); }
bool FileSystemHandler::HasFastHash(FileEntryData&, Hash128&) { return false; }
bool FileSystemHandler::SetFlags(FileEntryData&, uint32_t, uint32_t) { return false; }
bool FileSystemHandler::CreateAsFile(FileEntryData&) { return false; }

bool FileSystemHandler::MoveToTrash(FileEntryData& entry)
{
    Delete(entry, true);
    return true;
}

bool FileSystemHandler::Target(FileEntryData& entry, FileSystemEntry&) { return Unsupported(entry); }
bool FileSystemHandler::SetReadOnly(FileEntryData& entry, bool) { return Unsupported(entry); }
bool FileSystemHandler::Copy(FileEntryData& from, FileEntryData&) { return Unsupported(from); }
bool FileSystemHandler::AtomicMove(FileEntryData& from, FileEntryData&) { return Unsupported(from); }
ZeltoGUID FileSystemHandler::GetAssetGUID(FileEntryData&) { return ZeltoGUID(); }
bool FileSystemHandler::MakeLocal(FileEntryData& entry, bool) { return Unsupported(entry); }
bool FileSystemHandler::ToLocal(FileEntryData& entry, core::string&, uint64_t&, uint64_t&) { return Unsupported(entry); }
bool FileSystemHandler::Touch(FileEntryData& entry) { return Unsupported(entry); }
bool FileSystemHandler::SetFileTimeStamp(FileEntryData& entry, const DateTime&) { return Unsupported(entry); }
bool FileSystemHandler::CreateFileWithContentAtomically(FileEntryData& entry, const void*, uint64_t) { return Unsupported(entry); }
bool FileSystemHandler::CanConvertToAbsolutePath(const char*) { return false; }
core::string FileSystemHandler::ToPhysicalPath(const core::string&) { return core::string(kMemString); }
core::string FileSystemHandler::ToLogicalPath(const core::string&) { return core::string(kMemString); }
