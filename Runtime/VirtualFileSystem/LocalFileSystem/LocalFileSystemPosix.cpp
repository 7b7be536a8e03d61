/*
 * Serves local files through POSIX calls. Open puts a small heap cell with the descriptor into the
 * entry, even when it fails, and Close frees it, so every Open needs a Close. Reads and writes use
 * the descriptor's own position, and the variants that take a position seek first. Size,
 * SetLength, Exists and the other path questions work from the entry's path and need no open file.
 * Failures are mostly translated from errno into the entry's lastError by Fail, and calls
 * interrupted by a signal are repeated, except close.
 */
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemPosix.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
    // The heap cell behind entry.fileHandle. A descriptor of -1 marks an open that failed but
    // still has to be closed.
    struct LocalFileHandle
    {
        int32_t descriptor;
    };

    const uint64_t kCopyBufferSize = 65536;

    // Gives -1 both for an entry never opened and for one whose open failed, so callers need a
    // single check.
    int DescriptorOf(const FileEntryData& entry)
    {
        const LocalFileHandle* cell = static_cast<const LocalFileHandle*>(entry.fileHandle);
        return cell != nullptr ? cell->descriptor : -1;
    }

    // Works only for calls that return a negative number and set errno on failure. Calls that
    // return an error code or a pointer don't fit.
    template<class Call>
    auto RetryOnInterrupt(Call call) -> decltype(call())
    {
        decltype(call()) result;
        do
            result = call();
        while (result < 0 && errno == EINTR);
        return result;
    }

    // Follows links, so a link whose target is gone counts as not found. LstatPath looks at the
    // link itself.
    bool StatPath(const char* path, struct stat& st)
    {
        return RetryOnInterrupt([&] { return ::stat(path, &st); }) == 0;
    }

    bool LstatPath(const char* path, struct stat& st)
    {
        return RetryOnInterrupt([&] { return ::lstat(path, &st); }) == 0;
    }

    // Returns false so that callers can report and leave in one statement. The errno they pass
    // must be read before any other call can change it.
    bool Fail(FileEntryData& entry, int error)
    {
        entry.lastError = FileSystemErrorFromErrno(error);
        return false;
    }

    // Hidden means a leading dot. Files and folders have separate flags: a folder named ".cache"
    // is dropped by the hidden-directories flag, while a file of that name needs the hidden-files
    // one. Setting both the hidden and visible flags drops everything of that kind.
    bool IsFilteredOut(const char* name, bool isDirectory, uint32_t flags)
    {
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
        return IsIgnoredOrTempName(name, isDirectory, flags);
    }

    // Whether two paths name one file (through links, or the same path).
    bool IsSameFile(const char* a, const char* b)
    {
        // An inode number is unique only within its device, so both must match. If either path is
        // missing the answer is false, which lets Copy go on to create a new target.
        struct stat sa, sb;
        return StatPath(a, sa) && StatPath(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
}

// O_CLOEXEC keeps the descriptor from being inherited by a program started with exec. The mode
// 0666 matters only when a file is created, and the process umask reduces it.
int LocalFileSystemPosix::OpenDescriptor(const char* path, int flags)
{
    return RetryOnInterrupt([&] { return ::open(path, flags | O_CLOEXEC, 0666); });
}

FileSystemError FileSystemErrorFromErrno(int error)
{
    switch (error)
    {
        case 0: return kFileSystemErrorNone;
        case EPERM: case EACCES: return kFileSystemErrorAccessDenied;
        case ENOENT: return kFileSystemErrorNotFound;
        case EEXIST: return kFileSystemErrorAlreadyExists;
        case EXDEV: return kFileSystemErrorCrossDevice;
        // Everything else becomes a general failure, including the EISDIR that Open reports for a
        // folder.
        default: return kFileSystemErrorFailure;
    }
}

// Overwrites entry.fileHandle without releasing an earlier one, so an entry must be closed before
// it is opened again. The behavior argument is ignored.
bool LocalFileSystemPosix::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior)
{
    const char* path = entry.path;
    int fd = -1;
    switch (permission)
    {
        case kFilePermissionWrite:
            fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC);
            break;
        case kFilePermissionReadWrite:
            // Only a missing file is created, and exclusively: an existing
            // file that fails to open for any other reason (out of
            // descriptors, interrupted) keeps its bytes.
            fd = OpenDescriptor(path, O_RDWR);
            if (fd < 0 && errno == ENOENT)
            {
                fd = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL);
                if (fd < 0 && errno == EEXIST)
                    fd = OpenDescriptor(path, O_RDWR);  // created by someone else meanwhile
            }
            break;
        case kFilePermissionAppend:
            fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_APPEND);
            // O_APPEND already sends each write to the end; this seek makes Position report the
            // end before the first write.
            if (fd >= 0)
                ::lseek(fd, 0, SEEK_END);
            break;
        default:
            fd = OpenDescriptor(path, O_RDONLY);
            break;
    }
    // Saved at once, because the calls below may change errno.
    int error = fd < 0 ? errno : 0;
    struct stat st;
    // The system lets a folder be opened read-only, so the type is checked on the descriptor.
    // Asking by path instead could look at a different file if the name changed meanwhile.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        // A folder is not a file: it opens for reading but reads nothing.
        ::close(fd);
        fd = -1;
        error = EISDIR;
    }
    LocalFileHandle* cell = ZELTO_NEW(LocalFileHandle, kMemFile)();
    cell->descriptor = fd;
    entry.fileHandle = cell;
    entry.handler = this;
    entry.accessorHandler = this;
    entry.lastError = FileSystemErrorFromErrno(error);
    return fd >= 0;
}

// The cell is freed and the handle cleared before the descriptor is closed, so a second Close
// finds null and returns true, even after a failed one.
bool LocalFileSystemPosix::Close(FileEntryData& entry)
{
    LocalFileHandle* cell = static_cast<LocalFileHandle*>(entry.fileHandle);
    if (cell == nullptr)
        return true;
    int fd = cell->descriptor;
    ZELTO_DELETE(cell, kMemFile);
    entry.fileHandle = nullptr;
    // Returns before lastError is reset, so the reason for a failed open survives its Close.
    if (fd < 0)
        return true;
    // Never repeated: after an interrupted close the descriptor is already
    // released, and a second close could close another thread's new file.
    if (::close(fd) != 0 && errno != EINTR)
        return Fail(entry, errno);
    entry.lastError = kFileSystemErrorNone;
    return true;
}

// Makes one read, which may deliver fewer bytes than asked and still be a success; callers that
// need them all must loop.
bool LocalFileSystemPosix::Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    int fd = DescriptorOf(entry);
    if (fd < 0)
        return false;
    ssize_t got = RetryOnInterrupt([&] { return ::read(fd, buffer, size_t(std::min<uint64_t>(size, SSIZE_MAX))); });
    if (got < 0)
        return Fail(entry, errno);
    // End of file, or a requested size of zero: false with a count of zero, and lastError is left
    // as it was.
    if (got == 0)
        return false;
    if (bytesRead != nullptr)
        *bytesRead = uint64_t(got);
    return true;
}

bool LocalFileSystemPosix::Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    int fd = DescriptorOf(entry);
    if (fd < 0)
        return false;
    // A short write is not success: keep writing until every byte is out or
    // the system refuses.
    const char* bytes = static_cast<const char*>(data);
    // Counts the bytes already out. If 100 bytes are asked and the first call takes 60, the next
    // writes 40 from bytes + 60. A size of zero makes no system call and succeeds.
    uint64_t total = 0;
    bool ok = true;
    while (total < size)
    {
        ssize_t n = RetryOnInterrupt([&] { return ::write(fd, bytes + total, size_t(std::min<uint64_t>(size - total, SSIZE_MAX))); });
        // A result of zero is treated as an I/O error, since repeating it might never end. The
        // caller still learns how many bytes went out before the failure.
        if (n <= 0)
        {
            ok = Fail(entry, n < 0 ? errno : EIO);
            break;
        }
        total += uint64_t(n);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = total;
    return ok;
}

// Moves the descriptor's own position, so a later read without a position continues after these
// bytes. Positions above INT64_MAX are refused because the cast would make them negative.
bool LocalFileSystemPosix::Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (bytesRead != nullptr)
        *bytesRead = 0;
    return position <= uint64_t(INT64_MAX) && Seek(entry, int64_t(position), kFileOriginBegin) && Read(entry, size, buffer, bytesRead);
}

bool LocalFileSystemPosix::Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    return position <= uint64_t(INT64_MAX) && Seek(entry, int64_t(position), kFileOriginBegin) && Write(entry, size, data, bytesWritten);
}

// An origin other than end or current counts from the beginning.
bool LocalFileSystemPosix::Seek(FileEntryData& entry, int64_t offset, FileOrigin origin)
{
    int fd = DescriptorOf(entry);
    if (fd < 0)
        return false;
    int whence = origin == kFileOriginEnd ? SEEK_END : origin == kFileOriginCurrent ? SEEK_CUR : SEEK_SET;
    if (::lseek(fd, off_t(offset), whence) < 0)
        return Fail(entry, errno);
    return true;
}

// An entry that is not open gives 0, while a failed query, as on a pipe, gives the largest 64-bit
// value.
uint64_t LocalFileSystemPosix::Position(FileEntryData& entry)
{
    int fd = DescriptorOf(entry);
    if (fd < 0)
        return 0;
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    return position < 0 ? uint64_t(-1) : uint64_t(position);
}

// Changes the file by path, so no open handle is needed. Growing a file fills the new part with
// zeros.
bool LocalFileSystemPosix::SetLength(FileEntryData& entry, uint64_t length)
{
    if (length > uint64_t(INT64_MAX))
        return Fail(entry, EINVAL);
    if (RetryOnInterrupt([&] { return ::truncate(entry.path, off_t(length)); }) != 0)
        return Fail(entry, errno);
    return true;
}

// Asks by path and follows links; a missing file gives 0.
uint64_t LocalFileSystemPosix::Size(FileEntryData& entry)
{
    struct stat st;
    return StatPath(entry.path, st) ? uint64_t(st.st_size) : 0;
}

// With a home of "/home/u", "~/a" becomes "/home/u/a". Other relative paths are joined to the
// engine's current directory, not the one the process has. A path that already starts with a slash
// is copied without tidying.
core::string LocalFileSystemPosix::ToAbsolute(const char* path)
{
    if (path == nullptr)
        return CurrentDirectory();
    if (path[0] == '/')
        return core::string(path, kMemString);
    if (path[0] == '~')
    {
        core::string result = HomeDirectory();
        result.append(path + 1);
        return result;
    }
    return AppendPathName(CurrentDirectory(), path);
}

// Looked up on first use and then kept, so later changes to HOME are not seen; an empty result is
// looked up again next time. The mutex guards the cached string, and a copy is returned so that no
// reference to it leaves the lock.
core::string LocalFileSystemPosix::HomeDirectory()
{
    std::lock_guard<std::mutex> lock(m_HomeMutex);
    if (m_HomeDirectory.empty())
    {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0')
            m_HomeDirectory.assign(home);
        else
        {
            struct passwd record;
            struct passwd* found = nullptr;
            char buffer[4096];
            // This variant writes into the caller's buffer, so other threads can't overwrite the
            // record. It returns an error number rather than -1.
            if (::getpwuid_r(::getuid(), &record, buffer, sizeof(buffer), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
                m_HomeDirectory.assign(found->pw_dir);
        }
    }
    return core::string(m_HomeDirectory, kMemString);
}

// Works on a copy, so the entry keeps its separators. For "a\b/c/" the copy becomes "a/b/c/", end
// drops to 5 to skip the last slash, slash stops at 4, and the first 3 characters, "a/b", are the
// parent. A bare "file" or "/" has none and gives false.
bool LocalFileSystemPosix::Parent(FileEntryData& entry, core::string& parent)
{
    core::string path(entry.path, kMemString);
    char* text = path.data();
    for (size_t i = 0; i < path.size(); ++i)
        if (text[i] == '\\')
            text[i] = '/';
    size_t end = path.size();
    while (end > 0 && text[end - 1] == '/')
        --end;
    size_t slash = end;
    while (slash > 0 && text[slash - 1] != '/')
        --slash;
    if (slash == 0)
        return false;
    parent.assign(text, slash - 1);
    return true;
}

// Returns a pointer into entry.path, not a copy, so it is valid only while the entry and its path
// stay unchanged. A path ending in a slash gives an empty name.
const char* LocalFileSystemPosix::Filename(FileEntryData& entry)
{
    if (const char* slash = std::strrchr(entry.path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(entry.path, '\\'))
        return backslash + 1;
    return entry.path;
}

// Follows links, so a link to a folder counts as a folder. Delete therefore also has to ask
// IsSymLink.
bool LocalFileSystemPosix::IsDir(FileEntryData& entry)
{
    struct stat st;
    return StatPath(entry.path, st) && S_ISDIR(st.st_mode);
}

bool LocalFileSystemPosix::IsSymLink(FileEntryData& entry)
{
    struct stat st;
    return LstatPath(entry.path, st) && S_ISLNK(st.st_mode);
}

// Looks only at the owner's write bit, which is not the same as whether this process may write.
bool LocalFileSystemPosix::IsReadOnly(FileEntryData& entry)
{
    struct stat st;
    return LstatPath(entry.path, st) && (st.st_mode & S_IWUSR) == 0;
}

DateTime LocalFileSystemPosix::LastModified(FileEntryData& entry)
{
    DateTime time;
    struct stat st;
    if (StatPath(entry.path, st))
        UnixTimeToZeltoTime(int64_t(st.st_mtime), time);
    return time;
}

// A folder counts as locked when something in its listing is in use. A file is tested by trying to
// take an exclusive lock without waiting; a file that can't be opened for reading counts as locked
// too.
bool LocalFileSystemPosix::IsLocked(FileEntryData& entry)
{
    if (IsDir(entry))
    {
        std::set<core::string> contents;
        GetFolderContentsAtPath(entry.path, contents, kFolderContentsAbsolute, "");
        for (const core::string& path : contents)
            if (IsFileOrDirectoryInUse(path))
                return true;
        return false;
    }
    if (!Exists(entry))
        return false;
    // Opening a copy keeps the entry's own handle in place: Open replaces the handle in the copy,
    // and Close frees only that one.
    FileEntryData probe(entry);
    bool locked = true;
    if (Open(probe, kFilePermissionRead, kFileAutoBehaviorNone))
    {
        int fd = DescriptorOf(probe);
        locked = RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0;
        if (!locked)
            ::flock(fd, LOCK_UN);
    }
    Close(probe);
    return locked;
}

bool LocalFileSystemPosix::CreateAsFile(FileEntryData& entry)
{
    if (Exists(entry))
        return false;
    // O_EXCL lets the system decide if someone creates the file after the check above; the open
    // then fails instead of taking over their file.
    int fd = OpenDescriptor(entry.path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return Fail(entry, errno);
    ::close(fd);
    return true;
}

// Makes one level only, so the parent must exist. A folder that is already there is reported as a
// failure with the already-exists error.
bool LocalFileSystemPosix::CreateAsDir(FileEntryData& entry)
{
    int result = RetryOnInterrupt([&] { return ::mkdir(entry.path, 0755); });
    entry.lastError = FileSystemErrorFromErrno(result == 0 ? 0 : errno);
    return result == 0;
}

// A link to a folder is removed as a link and its target's contents are left alone. Results of
// deleting children are not collected: if one remains, rmdir fails because the folder is not
// empty, and that becomes the error.
bool LocalFileSystemPosix::Delete(FileEntryData& entry, bool recursive)
{
    if (IsDir(entry))
    {
        bool isLink = IsSymLink(entry);
        if (recursive && !isLink)
        {
            FileEntryInfoArray children(kMemFile);
            // Lists one level and lets each child delete its own contents. A recursive listing
            // would also go through linked folders and return files outside this one.
            Enumerate(entry.path, &children, false, nullptr, kFileEnumerationNone);
            for (size_t i = 0; i < children.size(); ++i)
                FileSystemEntry(children[i].path).Delete(true);
        }
        if (!isLink)
        {
            if (RetryOnInterrupt([&] { return ::rmdir(entry.path); }) != 0)
                return Fail(entry, errno);
            return true;
        }
    }
    // Reached by files, by links to folders and by missing paths, which fail here as not found.
    if (RetryOnInterrupt([&] { return ::unlink(entry.path); }) != 0)
        return Fail(entry, errno);
    return true;
}

// Resolves every link in the path, so the file must exist. A path without links comes back as its
// absolute form.
bool LocalFileSystemPosix::Target(FileEntryData& entry, FileSystemEntry& target)
{
    char resolved[PATH_MAX];
    if (::realpath(entry.path, resolved) == nullptr)
        return Fail(entry, errno);
    target.Set(resolved);
    return true;
}

// The lock lasts as long as the descriptor stays open, so the handle is kept in the entry until
// release. Releasing also closes the file, even if the caller had opened it before locking. Since
// the open is for reading and writing, locking a missing file creates it.
bool LocalFileSystemPosix::Lock(FileEntryData& entry, FileLockMode mode)
{
    if (mode == kFileLockRelease)
    {
        if (entry.fileHandle == nullptr)
            return false;
        int fd = DescriptorOf(entry);
        if (RetryOnInterrupt([&] { return ::flock(fd, LOCK_UN); }) != 0)
            return Fail(entry, errno);
        return Close(entry);
    }
    if (mode != kFileLockShared && mode != kFileLockExclusive)
        return false;
    if (entry.fileHandle == nullptr && !Open(entry, kFilePermissionReadWrite, kFileAutoBehaviorDefault))
    {
        Close(entry);  // frees the cell a failed open leaves
        return false;
    }
    int fd = DescriptorOf(entry);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    int operation = (mode == kFileLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (RetryOnInterrupt([&] { return ::flock(fd, operation); }) == 0)
        return true;
    // Kept across Close, which may change errno and resets lastError on success; Fail then records
    // the real reason last.
    int error = errno;
    Close(entry);
    return Fail(entry, error);
}

bool LocalFileSystemPosix::SetReadOnly(FileEntryData& entry, bool readOnly)
{
    struct stat st;
    if (!LstatPath(entry.path, st))
        return Fail(entry, errno);
    mode_t mode = st.st_mode & 07777;
    // Read-only removes the write bit for everyone, but undoing it gives it back to the owner
    // alone: 0664 becomes 0444 and then 0644.
    mode = readOnly ? mode_t(mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : mode_t(mode | S_IWUSR);
    if (RetryOnInterrupt([&] { return ::chmod(entry.path, mode); }) != 0)
        return Fail(entry, errno);
    return true;
}

// Copies the bytes first and the permission bits last. Errors are stored on the side that failed,
// so a caller should look at both entries. A failed copy does not remove what was already written
// to the target.
bool LocalFileSystemPosix::Copy(FileEntryData& from, FileEntryData& to)
{
    // Opening the target for writing empties it: when it is the source
    // itself, that would destroy the very bytes to be copied.
    if (IsSameFile(from.path, to.path))
    {
        from.lastError = kFileSystemErrorFailure;
        return false;
    }
    FileAccessor source;
    if (!source.Open(from.path, kFilePermissionRead, kFileAutoBehaviorNone))
    {
        from.lastError = source.LastError();
        return false;
    }
    FileAccessor target;
    if (!target.Open(to.path, kFilePermissionWrite, kFileAutoBehaviorNone))
    {
        to.lastError = target.LastError();
        return false;
    }
    // Measured once: bytes added to the source later are not copied, and a source that shrinks
    // ends in a failed read. An empty source skips the loop, as the open has already created or
    // emptied the target.
    uint64_t sourceSize = source.Size();
    if (sourceSize > 0)
    {
        // Small files get a buffer of just their size. A source of 150000 bytes is read as 65536,
        // 65536 and 18928.
        uint64_t bufferSize = std::min(sourceSize, kCopyBufferSize);
        char* buffer = static_cast<char*>(ZELTO_MALLOC(kMemFile, size_t(bufferSize)));
        uint64_t total = 0;
        bool ok = true;
        while (ok && total < sourceSize)
        {
            uint64_t got = 0;
            if (!source.Read(std::min(bufferSize, sourceSize - total), buffer, &got) || got == 0)
            {
                // An early end of file sets no error of its own, so a general failure is recorded
                // in that case.
                from.lastError = source.LastError() != kFileSystemErrorNone ? source.LastError() : kFileSystemErrorFailure;
                ok = false;
                break;
            }
            // Every byte read is written, whatever the target's handler
            // writes per call.
            for (uint64_t done = 0; done < got;)
            {
                uint64_t written = 0;
                if (!target.Write(got - done, buffer + done, &written) || written == 0)
                {
                    to.lastError = target.LastError() != kFileSystemErrorNone ? target.LastError() : kFileSystemErrorFailure;
                    ok = false;
                    break;
                }
                done += written;
            }
            total += got;
        }
        ZELTO_FREE(kMemFile, buffer);
        if (!ok)
            return false;
    }
    // A failed close may lose buffered bytes on some file systems.
    if (!target.Close())
    {
        to.lastError = target.LastError();
        return false;
    }
    // A newly created file has no execute bits, so a source with mode 0755 would lose them without
    // this step.
    struct stat st;
    if (!StatPath(from.path, st))
        return Fail(from, errno);
    if (RetryOnInterrupt([&] { return ::chmod(to.path, st.st_mode & 07777); }) != 0)
        return Fail(to, errno);
    return true;
}

// Rename replaces an existing target in one step but can't cross file systems; that case is
// reported as a cross-device error, and the caller must copy and delete instead. Errors are stored
// on the source entry only.
bool LocalFileSystemPosix::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    core::string source = ToAbsolute(from.path);
    core::string target = ToAbsolute(to.path);
    int result = RetryOnInterrupt([&] { return ::rename(source.c_str(), target.c_str()); });
    from.lastError = FileSystemErrorFromErrno(result == 0 ? 0 : errno);
    return result == 0;
}

// Adds to what the caller passes in: records are appended and sizes summed, so clear both for a
// fresh result. Size-only mode needs totalSize and allows a null list; the normal mode needs the
// list and leaves totalSize alone. A subfolder that fails ends the whole listing with false, and
// the records gathered so far remain.
bool LocalFileSystemPosix::Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags)
{
    bool sizeOnly = (flags & kFileEnumerationSizeOnly) != 0;
    if (path == nullptr || (sizeOnly ? totalSize == nullptr : out == nullptr))
        return false;
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return false;
    core::string base(path, kMemFile);
    // Ensures one separator, so "/data" and "/data/" both give "/data/x".
    if (base.empty() || base[base.size() - 1] != '/')
        base.push_back('/');
    bool complete = true;
    while (dirent* d = ::readdir(dir))
    {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        core::string full(base, kMemFile);
        full.append(name);
        struct stat st;
        // Follows links. A broken link is not found and is therefore listed as a file with a
        // default time, adding nothing to the size.
        bool found = StatPath(full.c_str(), st);
        bool isDirectory = found && S_ISDIR(st.st_mode);
        // A folder filtered out here is not entered either, so its contents are left out whatever
        // their names.
        if (flags != 0 && IsFilteredOut(name, isDirectory, flags))
            continue;
        if (sizeOnly)
        {
            if (!isDirectory)
                *totalSize += found ? uint64_t(st.st_size) : 0;
            else if (recursive && !Enumerate(full.c_str(), out, true, totalSize, flags))
            {
                ::closedir(dir);
                return false;
            }
            continue;
        }
        // A record holds a bounded path; a longer one is left out, not cut,
        // and the listing reports that it is incomplete.
        if (full.size() > kMaxFileEntryPathLength)
        {
            complete = false;
            continue;
        }
        // Growing the list may move its records, so this reference must not be used after the
        // recursive call below. The folder's own record comes before those of its contents.
        FileEntryInfo& info = out->emplace_back();
        // The extra byte copies the terminating zero; the length check above has to come first to
        // keep the copy within bounds.
        std::memcpy(info.path, full.c_str(), full.size() + 1);
        info.lastModified = DateTime();
        if (found)
            UnixTimeToZeltoTime(int64_t(st.st_mtime), info.lastModified);
        info.isDirectory = isDirectory;
        struct stat linkStat;
        info.isSymLink = LstatPath(full.c_str(), linkStat) && S_ISLNK(linkStat.st_mode);
        info.isHidden = name[0] == '.';
        if (isDirectory && recursive && !Enumerate(full.c_str(), out, true, totalSize, flags))
        {
            ::closedir(dir);
            return false;
        }
    }
    ::closedir(dir);
    return complete;
}

bool LocalFileSystemPosix::Touch(FileEntryData& entry)
{
    // A null time means now, for both access and modification. A missing file is an error and is
    // not created.
    if (RetryOnInterrupt([&] { return ::utimes(entry.path, nullptr); }) != 0)
        return Fail(entry, errno);
    return true;
}

bool LocalFileSystemPosix::SetFileTimeStamp(FileEntryData& entry, const DateTime& time)
{
    int64_t seconds = 0;
    ZeltoTimeToUnixTime(time, seconds);
    struct timeval times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_usec = 0;
    // Access and modification time get the same value, in whole seconds.
    times[1] = times[0];
    if (RetryOnInterrupt([&] { return ::utimes(entry.path, times); }) != 0)
        return Fail(entry, errno);
    return true;
}

// Checks presence, not permission to read. It follows links, so one with a missing target does not
// exist, and neither does an empty path.
bool LocalFileSystemPosix::Exists(FileEntryData& entry)
{
    return entry.path[0] != '\0' && ::access(entry.path, F_OK) == 0;
}

// The next three folders are each built from the one before, so a change to this path moves them
// all.
core::string LocalFileSystemPosix::GetApplicationPath() { return core::string(ApplicationPathText(), kMemString); }
core::string LocalFileSystemPosix::GetApplicationFolder() { return DeleteLastPathNameComponent(GetApplicationPath()); }
core::string LocalFileSystemPosix::GetApplicationContentsPath() { return AppendPathName(GetApplicationFolder(), "Data"); }
core::string LocalFileSystemPosix::GetApplicationManagedPath() { return AppendPathName(GetApplicationContentsPath(), "Managed"); }
core::string LocalFileSystemPosix::GetUserAppDataFolder() { return GetUserConfigFolder(); }

// Creates the folder on first use. When no data folder is known the result is empty and nothing is
// created.
core::string LocalFileSystemPosix::GetUserAppCacheFolder()
{
    core::string data = GetUserAppDataFolder();
    if (data.empty())
        return data;
    core::string caches = AppendPathName(data, "Caches");
    if (!IsDirectoryCreated(caches))
        CreateDirectory(caches);
    return caches;
}

// Reads HOME on each call, without the cache or the user-record fallback of HomeDirectory, and
// gives an empty string when it is unset.
core::string LocalFileSystemPosix::GetUserConfigFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return core::string(kMemString);
    core::string folder = AppendPathName(home, ".config/zelto3d");
    struct stat st;
    if (!StatPath(folder.c_str(), st))
    {
        printf_console("Creating user config folder: %s\n", folder.c_str());
        // mkdir makes one level at a time, so the parent goes first; if it already exists that
        // call fails without effect. Mode 0700 keeps both private to the user.
        core::string parent = DeleteLastPathNameComponent(folder);
        ::mkdir(parent.c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
    }
    return folder;
}

bool LocalFileSystemPosix::GetAvailableDiskSpace(const char* path, uint64_t& bytes)
{
    struct statvfs info;
    if (path == nullptr || RetryOnInterrupt([&] { return ::statvfs(path, &info); }) != 0)
    {
        printf_console("statvfs failed with errno=%d; path was %s\n", path == nullptr ? EINVAL : errno, path != nullptr ? path : "");
        return false;
    }
    // Counts only blocks open to ordinary users, in units of f_frsize. Widening before multiplying
    // matters where these fields are 32 bits: 4096 times 2000000 is 8192000000, which would not
    // fit. On failure bytes is left untouched.
    bytes = uint64_t(info.f_frsize) * uint64_t(info.f_bavail);
    return true;
}
