#pragma once
// The local handler over POSIX calls. Every call interrupted by a signal is
// repeated (except close, whose descriptor is gone either way). The open-file
// handle stored in an entry is a small cell holding the descriptor; Open
// leaves one even when it fails (holding -1) and Close frees it.
//
// What is mended here over a plain port: permission 2 never truncates an
// existing file (only a missing one is created, exclusively, so a transient
// open error is returned, not answered by emptying the file); a write writes
// every byte or fails; Copy refuses to copy a file onto itself and writes
// every byte or fails; enumerated paths that do not fit an entry are left out
// (and the enumeration reports false) rather than cut.
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"

#include <mutex>

// The file-system error a system error number stands for.
FileSystemError FileSystemErrorFromErrno(int error);

class LocalFileSystemPosix : public LocalFileSystemHandler
{
public:
    LocalFileSystemPosix() : m_HomeDirectory(kMemFile) {}

    bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) override;
    bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) override;
    bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) override;
    bool Close(FileEntryData& entry) override;
    bool Seek(FileEntryData& entry, int64_t offset, FileOrigin origin) override;
    uint64_t Position(FileEntryData& entry) override;
    bool SetLength(FileEntryData& entry, uint64_t length) override;
    uint64_t Size(FileEntryData& entry) override;

    core::string ToAbsolute(const char* path) override;
    bool Parent(FileEntryData& entry, core::string& parent) override;
    const char* Filename(FileEntryData& entry) override;

    bool IsDir(FileEntryData& entry) override;
    bool IsHidden(FileEntryData&) override { return false; }
    bool IsSymLink(FileEntryData& entry) override;
    bool IsReadOnly(FileEntryData& entry) override;
    DateTime LastModified(FileEntryData& entry) override;
    bool IsLocked(FileEntryData& entry) override;

    bool SetFlags(FileEntryData&, uint32_t, uint32_t) override { return true; }
    bool CreateAsFile(FileEntryData& entry) override;
    bool CreateAsDir(FileEntryData& entry) override;
    // A recursive delete removes what the folder lists, each child routed
    // through the file system again; a symbolic link is removed, never
    // followed, so nothing outside the folder is touched.
    bool Delete(FileEntryData& entry, bool recursive) override;
    bool Target(FileEntryData& entry, FileSystemEntry& target) override;
    bool Lock(FileEntryData& entry, FileLockMode mode) override;
    bool SetReadOnly(FileEntryData& entry, bool readOnly) override;
    bool Copy(FileEntryData& from, FileEntryData& to) override;
    bool AtomicMove(FileEntryData& from, FileEntryData& to) override;
    bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) override;
    bool Touch(FileEntryData& entry) override;
    bool SetFileTimeStamp(FileEntryData& entry, const DateTime& time) override;
    bool Exists(FileEntryData& entry) override;

    core::string GetApplicationPath() override;
    core::string GetApplicationFolder() override;
    core::string GetApplicationManagedPath() override;
    core::string GetApplicationContentsPath() override;
    core::string GetUserAppCacheFolder() override;
    core::string GetUserAppDataFolder() override;
    // "$HOME/.config/zelto3d", created (mode 0700) with a console line the
    // first time it is missing; empty when HOME is unset or empty.
    core::string GetUserConfigFolder() override;
    // Prints "statvfs failed with errno=%d; path was %s" on failure.
    bool GetAvailableDiskSpace(const char* path, uint64_t& bytes) override;

protected:
    // Opens a descriptor (interrupted opens are repeated); the one place a
    // test can make opening fail as the system would.
    virtual int OpenDescriptor(const char* path, int flags);

private:
    // HOME, else the user's home from the password database; kept once found.
    core::string HomeDirectory();

    std::mutex m_HomeMutex;
    core::string m_HomeDirectory;
};
