#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    thread_local int t_LastErrno = 0;

    int ErrnoToCode(int e)
    {
        switch (e)
        {
            case 0: return kFileSystemErrorNone;
            case ENOENT: case ENOTDIR: return kFileSystemErrorNotFound;
            case EACCES: case EPERM: case EROFS: return kFileSystemErrorAccessDenied;
            case EEXIST: return kFileSystemErrorAlreadyExists;
            default: return kFileSystemErrorOther;
        }
    }

    bool StatPath(const char* path, struct stat& st)
    {
        return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0;
    }

    char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

    bool EndsWithIgnoreCase(const char* name, const char* suffix)
    {
        size_t n = std::strlen(name), s = std::strlen(suffix);
        if (n < s)
            return false;
        for (size_t i = 0; i < s; ++i)
            if (ToLowerAscii(name[n - s + i]) != suffix[i])
                return false;
        return true;
    }

    bool IsFiltered(const char* name, bool isDirectory, uint32_t flags)
    {
        if (flags == 0)
            return false;
        bool hidden = name[0] == '.';
        if (isDirectory)
        {
            if ((flags & kFileEnumerationSkipHiddenDirectories) && hidden) return true;
            if ((flags & kFileEnumerationSkipVisibleDirectories) && !hidden) return true;
        }
        else
        {
            if ((flags & kFileEnumerationSkipHiddenFiles) && hidden) return true;
            if ((flags & kFileEnumerationSkipVisibleFiles) && !hidden) return true;
        }
        if (flags & kFileEnumerationSkipIgnoredNames)
        {
            size_t n = std::strlen(name);
            bool cvs = n == 3 && ToLowerAscii(name[0]) == 'c' && ToLowerAscii(name[1]) == 'v' && ToLowerAscii(name[2]) == 's';
            if (hidden || cvs || (n > 0 && name[n - 1] == '~'))
                return true;
        }
        if ((flags & kFileEnumerationSkipTempFiles) && !isDirectory && EndsWithIgnoreCase(name, ".tmp"))
            return true;
        return false;
    }
}

FileSystemEntry::FileSystemEntry(const char* path)
{
    m_Data.path.assign(path ? path : "");
}

bool FileSystemEntry::Exists() const
{
    struct stat st;
    return StatPath(Path(), st);
}

bool FileSystemEntry::IsDir() const
{
    struct stat st;
    return StatPath(Path(), st) && S_ISDIR(st.st_mode);
}

bool FileSystemEntry::CreateAsDir()
{
    if (::mkdir(Path(), 0755) == 0)
    {
        m_Data.lastError = kFileSystemErrorNone;
        return true;
    }
    t_LastErrno = errno;
    m_Data.lastError = ErrnoToCode(errno);
    return false;
}

uint64_t FileSystemEntry::Size() const
{
    struct stat st;
    return StatPath(Path(), st) ? uint64_t(st.st_size) : 0;
}

bool FileSystemEntry::IsLocked() const
{
    // An entry is in use when another holder has an exclusive advisory lock.
    int fd = ::open(Path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool FileAccessor::Open(const FileSystemEntry& entry, FilePermission permission, FileAutoBehavior)
{
    Close();
    m_Entry = entry.Data();
    int flags = O_CLOEXEC;
    switch (permission)
    {
        case kFilePermissionRead: flags |= O_RDONLY; break;
        case kFilePermissionWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case kFilePermissionReadWrite: flags |= O_RDWR | O_CREAT; break;
        case kFilePermissionAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
        default: return false;
    }
    int fd = ::open(m_Entry.path.c_str(), flags, 0644);
    if (fd < 0)
    {
        t_LastErrno = errno;
        m_Entry.lastError = ErrnoToCode(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        ::close(fd);
        t_LastErrno = EISDIR;
        m_Entry.lastError = kFileSystemErrorOther;
        return false;
    }
    m_FD = fd;
    return true;
}

bool FileAccessor::Open(const char* path, FilePermission permission, FileAutoBehavior behavior)
{
    return Open(FileSystemEntry(path), permission, behavior);
}

bool FileAccessor::Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (m_FD < 0 || (buffer == nullptr && size != 0) || position > uint64_t(INT64_MAX))
        return false;
    ssize_t got;
    do
        got = ::pread(m_FD, buffer, size_t(size), off_t(position));
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        t_LastErrno = errno;
        return false;
    }
    // Keep the current position after the bytes read, like a positioned read
    // followed by a seek.
    ::lseek(m_FD, off_t(position) + got, SEEK_SET);
    if (bytesRead)
        *bytesRead = uint64_t(got);
    return true;
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (m_FD < 0 || (buffer == nullptr && size != 0))
        return false;
    ssize_t got;
    do
        got = ::read(m_FD, buffer, size_t(size));
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        t_LastErrno = errno;
        return false;
    }
    if (bytesRead)
        *bytesRead = uint64_t(got);
    return true;
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (m_FD < 0 || (data == nullptr && size != 0))
        return false;
    uint64_t total = 0;
    const char* p = static_cast<const char*>(data);
    while (total < size)
    {
        ssize_t n = ::write(m_FD, p + total, size_t(size - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            t_LastErrno = errno;
            break;
        }
        total += uint64_t(n);
    }
    if (bytesWritten)
        *bytesWritten = total;
    return total == size;
}

bool FileAccessor::Seek(int64_t offset, FileOrigin origin)
{
    if (m_FD < 0)
        return false;
    int whence = origin == kFileOriginCurrent ? SEEK_CUR : origin == kFileOriginEnd ? SEEK_END : SEEK_SET;
    if (::lseek(m_FD, off_t(offset), whence) < 0)
    {
        t_LastErrno = errno;
        return false;
    }
    return true;
}

uint64_t FileAccessor::Position() const
{
    if (m_FD < 0)
        return 0;
    off_t p = ::lseek(m_FD, 0, SEEK_CUR);
    return p < 0 ? 0 : uint64_t(p);
}

uint64_t FileAccessor::Size() const
{
    struct stat st;
    return (m_FD >= 0 && ::fstat(m_FD, &st) == 0) ? uint64_t(st.st_size) : 0;
}

bool FileAccessor::Close()
{
    if (m_FD < 0)
        return true;
    int result = ::close(m_FD);
    m_FD = -1;
    if (result != 0)
    {
        t_LastErrno = errno;
        return false;
    }
    return true;
}

core::string FileSystem::ToAbsolute(const char* path) const
{
    if (path == nullptr || path[0] == '\0')
        return CurrentDirectory();
    if (IsAbsoluteFilePath(path))
        return core::string(path, kMemString);
    core::string result = CurrentDirectory();
    if (result.empty() || result[result.size() - 1] != '/')
        result.push_back('/');
    result.append(path);
    return result;
}

bool FileSystem::IsAbsoluteFilePath(const char* path) const
{
    return path != nullptr && path[0] == '/';
}

core::string FileSystem::CurrentDirectory() const
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr)
        return core::string(kMemString);
    return core::string(buffer, kMemString);
}

core::string FileSystem::LastErrorMessage() const
{
    return core::string(t_LastErrno == 0 ? "No error" : std::strerror(t_LastErrno), kMemString);
}

void FileSystem::SetLastError(int error) { t_LastErrno = error; }

core::string FileSystem::GetApplicationPath() const
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return core::string(kMemString);
    return core::string(buffer, size_t(n), kMemString);
}

core::string FileSystem::GetApplicationFolder() const
{
    core::string path = GetApplicationPath();
    size_t slash = path.rfind("/");
    if (slash == core::string::npos)
        return core::string(kMemString);
    return core::string(path.c_str(), slash == 0 ? 1 : slash, kMemString);
}

bool FileSystem::Enumerate(const char* path, dynamic_block_array<FileEntryInfo, 32>& out, bool recursive, uint32_t flags) const
{
    core::string absolute = ToAbsolute(path);
    DIR* dir = ::opendir(absolute.c_str());
    if (dir == nullptr)
    {
        t_LastErrno = errno;
        return false;
    }
    struct Found
    {
        core::string path;
        bool isDirectory;
        bool operator<(const Found& o) const { return path < o.path; }
    };
    dynamic_array<Found> entries(kMemFile);
    while (dirent* d = ::readdir(dir))
    {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        core::string full = absolute;
        if (full.empty() || full[full.size() - 1] != '/')
            full.push_back('/');
        full.append(d->d_name);
        struct stat st;
        bool isDir = StatPath(full.c_str(), st) && S_ISDIR(st.st_mode);
        if (IsFiltered(d->d_name, isDir, flags))
            continue;
        entries.push_back(Found{ full, isDir });
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const Found& e : entries)
    {
        if (e.path.size() >= sizeof(FileEntryInfo::path))
            continue;  // cannot be represented in the record
        FileEntryInfo& info = out.emplace_back();
        std::memcpy(info.path, e.path.c_str(), e.path.size() + 1);
        info.isDirectory = e.isDirectory;
        struct stat st;
        info.size = (!e.isDirectory && StatPath(e.path.c_str(), st)) ? uint64_t(st.st_size) : 0;
        if (recursive && e.isDirectory)
            Enumerate(e.path.c_str(), out, true, flags);
    }
    return true;
}

FileSystem& GetFileSystem()
{
    static FileSystem s_FileSystem;
    return s_FileSystem;
}
