#pragma once
// A path bound to the handler the file system routes it to, and an open file
// used through its handler. Both belong to one thread at a time; an entry
// without a handler (unrouted, or refused because its path is too long)
// answers every operation with false, 0 or nothing.
#include "Runtime/VirtualFileSystem/FileSystemHandler.h"

class FileAccessor;

class FileSystemEntry
{
public:
    FileSystemEntry() = default;
    explicit FileSystemEntry(const char* path) { Set(path); }
    explicit FileSystemEntry(const core::string& path) { Set(path.c_str()); }
    explicit FileSystemEntry(const FileEntryData& data) : m_Data(data) {}
    FileSystemEntry(const FileSystemEntry& other) = default;
    FileSystemEntry& operator=(const FileSystemEntry& other) = default;

    // Releases the old binding and binds the entry to the handler routed for
    // `path` as written; the stored path has "\" turned into "/". A path
    // longer than `kMaxFileEntryPathLength` is refused: the entry stays
    // empty, unbound, with `kFileSystemErrorFailure`.
    void Set(const char* path);

    const char* Path() const { return m_Data.path; }
    FileSystemError LastError() const { return m_Data.lastError; }

    bool Exists();
    bool IsDir();
    bool FolderExists();
    bool IsLocked();
    bool CreateAsDir();
    bool Delete(bool recursive);
    bool ToLocal(core::string& localPath, uint64_t& offset, uint64_t& size);
    uint64_t Size();
    // The handler's lock. When it succeeds and `accessor` is given, the
    // accessor reads and writes the locked file through the entry's open
    // handle; the entry keeps ownership, so the accessor's Close leaves the
    // file open and releasing the lock (mode 8) closes it.
    bool Lock(FileLockMode mode, FileAccessor* accessor);

    FileEntryData& Data() { return m_Data; }
    const FileEntryData& Data() const { return m_Data; }

private:
    FileEntryData m_Data;
};

// An open file. Data operations go to the accessor handler of its own copy of
// the entry; without one they return false or 0.
class FileAccessor
{
public:
    FileAccessor() : m_Opened(false) {}
    virtual ~FileAccessor();
    FileAccessor(const FileAccessor&) = delete;
    FileAccessor& operator=(const FileAccessor&) = delete;

    bool Open(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior behavior);
    bool Open(const char* path, FilePermission permission, FileAutoBehavior behavior);
    bool Read(uint64_t size, void* buffer, uint64_t* bytesRead);
    bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead);
    // True only when every byte was written; `bytesWritten` tells how many were.
    bool Write(uint64_t size, const void* data, uint64_t* bytesWritten);
    bool Write(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten);
    bool Seek(int64_t offset, FileOrigin origin);
    uint64_t Position();
    uint64_t Size();
    // True when never opened; else the handler's answer. A failed open still
    // closes cleanly.
    bool Close();

    FileSystemError LastError() const { return m_Entry.lastError; }

private:
    friend class FileSystemEntry;

    FileEntryData m_Entry;
    bool m_Opened;
};
