#pragma once
// The engine's file system. Here it serves the local disk only; archive and
// in-memory handlers will be mounted in front of it.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_block_array.h"

#include <cstdint>

enum FilePermission : uint32_t
{
    kFilePermissionRead = 0,
    kFilePermissionWrite = 1,      // create or truncate
    kFilePermissionReadWrite = 2,
    kFilePermissionAppend = 3,     // create if missing, writes go to the end
};

enum FileOrigin : uint32_t
{
    kFileOriginBegin = 1,
    kFileOriginCurrent = 2,
    kFileOriginEnd = 3,
};

enum FileAutoBehavior : uint32_t
{
    kFileAutoBehaviorNone = 0,
    kFileAutoBehaviorRetryOnOpen = 2,
};

enum FileEnumerationFlag : uint32_t
{
    kFileEnumerationNone = 0,
    kFileEnumerationSkipHiddenFiles = 0x02,
    kFileEnumerationSkipHiddenDirectories = 0x04,
    kFileEnumerationSkipVisibleFiles = 0x08,
    kFileEnumerationSkipVisibleDirectories = 0x10,
    kFileEnumerationSkipIgnoredNames = 0x20,  // ".*", "cvs", "*~"
    kFileEnumerationSkipTempFiles = 0x40,     // "*.tmp"
};

// Error codes kept per entry by the handler.
enum FileSystemErrorCode : int32_t
{
    kFileSystemErrorNone = 0,
    kFileSystemErrorNotFound = 2,
    kFileSystemErrorAccessDenied = 5,
    kFileSystemErrorAlreadyExists = 7,
    kFileSystemErrorOther = 100,
};

struct FileEntryInfo
{
    char path[1024];  // absolute path, zero-terminated
    bool isDirectory;
    uint64_t size;
};

struct FileEntryData
{
    core::string path;
    int32_t lastError = kFileSystemErrorNone;
    int fileDescriptor = -1;  // set while an accessor holds the entry open

    FileEntryData() = default;
    FileEntryData(const FileEntryData& other) : path(other.path), lastError(other.lastError) {}
    FileEntryData& operator=(const FileEntryData& other)
    {
        path = other.path;
        lastError = other.lastError;
        fileDescriptor = -1;  // a copy never shares the open handle
        return *this;
    }
    ~FileEntryData() = default;
};

class FileSystemEntry
{
public:
    explicit FileSystemEntry(const char* path);
    explicit FileSystemEntry(const core::string& path) : FileSystemEntry(path.c_str()) {}

    bool Exists() const;
    bool IsDir() const;
    bool FolderExists() const { return IsDir(); }
    bool CreateAsDir();
    uint64_t Size() const;
    bool IsLocked() const;
    const char* Path() const { return m_Data.path.c_str(); }

    FileEntryData& Data() { return m_Data; }
    const FileEntryData& Data() const { return m_Data; }

private:
    FileEntryData m_Data;
};

class FileAccessor
{
public:
    FileAccessor() = default;
    ~FileAccessor() { Close(); }
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    bool Open(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior behavior);
    bool Open(const char* path, FilePermission permission, FileAutoBehavior behavior);
    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead);
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead);
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten);
    bool Seek(int64_t offset, FileOrigin origin);
    uint64_t Position() const;
    uint64_t Size() const;
    bool IsOpen() const { return m_FD >= 0; }
    // True when nothing was open.
    bool Close();

private:
    FileEntryData m_Entry;
    int m_FD = -1;
};

class FileSystem
{
public:
    core::string ToAbsolute(const char* path) const;
    bool IsAbsoluteFilePath(const char* path) const;
    core::string CurrentDirectory() const;
    core::string LastErrorMessage() const;
    core::string GetApplicationPath() const;
    core::string GetApplicationFolder() const;
    // Appends one record per entry below the path (sorted by name).
    bool Enumerate(const char* path, dynamic_block_array<FileEntryInfo, 32>& out, bool recursive, uint32_t flags) const;

    void SetLastError(int error);
};

FileSystem& GetFileSystem();
