#pragma once
// The interface one kind of file storage implements for the engine's virtual
// file system, and the records that travel through it.
//
// A path is held in a `FileEntryData` bound to the handler that answers
// questions about it (`handler`) and the handler that moves its bytes
// (`accessorHandler`, replaced by whichever handler actually opened it). Every
// operation reports failure by its result (false, 0, empty) and leaves a
// `FileSystemError` in the entry it was given; handlers never log except where
// their own header says so. Handlers are shared by every thread; an entry and
// the file it holds open belong to one thread at a time.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Identifiers/DateTime.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Utilities/dynamic_block_array.h"

#include <cstdint>

// Left in an entry after a failed operation. The numbers are stable.
enum FileSystemError : int32_t
{
    kFileSystemErrorNone = 0,
    kFileSystemErrorNotFound = 1,
    kFileSystemErrorAlreadyExists = 7,
    kFileSystemErrorAccessDenied = 9,
    kFileSystemErrorCrossDevice = 10,     // a move would cross devices
    kFileSystemErrorFailure = 14,         // any other failure, and a path too long for an entry
    kFileSystemErrorNotSupported = 15,    // the handler does not offer the operation
};

enum FilePermission : uint32_t
{
    kFilePermissionRead = 0,
    kFilePermissionWrite = 1,      // create or truncate
    kFilePermissionReadWrite = 2,  // create when missing; an existing file keeps its bytes
    kFilePermissionAppend = 3,     // create if missing, writes go to the end
};

// Seek origin; any other value counts as the beginning.
enum FileOrigin : uint32_t
{
    kFileOriginBegin = 1,
    kFileOriginCurrent = 2,
    kFileOriginEnd = 3,
};

enum FileLockMode : uint32_t
{
    kFileLockShared = 1,
    kFileLockExclusive = 2,
    kFileLockRelease = 8,
};

// A further open option passed through to the handler untouched.
enum FileAutoBehavior : uint32_t
{
    kFileAutoBehaviorNone = 0,
    kFileAutoBehaviorDefault = 1,
    kFileAutoBehaviorRetryOnOpen = 2,  // `File` retries a failed open
};

// Enumeration filters; 0 lists everything. "Hidden" means the name begins with ".".
enum FileEnumerationFlag : uint32_t
{
    kFileEnumerationNone = 0,
    kFileEnumerationSkipHiddenFiles = 0x02,
    kFileEnumerationSkipHiddenDirectories = 0x04,
    kFileEnumerationSkipVisibleFiles = 0x08,
    kFileEnumerationSkipVisibleDirectories = 0x10,
    kFileEnumerationSkipIgnoredNames = 0x20,  // ".*", "cvs" in any case, "*~"
    kFileEnumerationSkipTempFiles = 0x40,     // files (not folders) named "*.tmp" in any case
    kFileEnumerationSizeOnly = 0x80,          // list nothing; add file sizes to the caller's total
};

// Whether the ignored-names or temporary-files flag drops the entry `name`
// (a last path component).
bool IsIgnoredOrTempName(const char* name, bool isDirectory, uint32_t flags);

// The enumeration filter of the in-process stores (memory, archive), which
// keep no hidden attribute: the "visible" flags drop every file or every
// directory, then IsIgnoredOrTempName applies.
bool IsFilteredOutOfStoreListing(const char* name, bool isDirectory, uint32_t flags);

// Room for a path and its terminating zero. A longer path is refused wherever
// it would be stored, never cut: a cut path names another file.
const size_t kFileEntryPathCapacity = 1040;
const size_t kMaxFileEntryPathLength = kFileEntryPathCapacity - 1;

// Copies `path` into a path buffer. False, with the buffer left empty, when
// the path is null or longer than `kMaxFileEntryPathLength`.
bool CopyFileEntryPath(char (&buffer)[kFileEntryPathCapacity], const char* path);

class FileSystemHandler;
class FileSystemEntry;

// One path bound to its handlers. Copying copies the path and both handler
// pointers, never the open file or the last error, and lets the handler bind
// the copy (`InitializeFileEntry`); destroying lets the handler release it.
struct FileEntryData
{
    char path[kFileEntryPathCapacity];
    FileSystemHandler* handler;
    FileSystemHandler* accessorHandler;
    void* fileHandle;  // the accessor handler's open file; null while closed
    FileSystemError lastError;

    FileEntryData();
    FileEntryData(const FileEntryData& other);
    FileEntryData& operator=(const FileEntryData& other);
    ~FileEntryData();
};

// One enumerated entry.
struct FileEntryInfo
{
    char path[kFileEntryPathCapacity];  // full path
    DateTime lastModified;
    bool isDirectory;
    bool isSymLink;
    bool isHidden;
};

typedef dynamic_block_array<FileEntryInfo, 32> FileEntryInfoArray;

// The operations of one kind of storage, in a fixed order. The base class
// answers what a handler does not offer: "unsupported" operations store
// `kFileSystemErrorNotSupported` in the entry and return false.
class FileSystemHandler
{
public:
    virtual ~FileSystemHandler();

    // Data operations, called through the entry's accessor handler.
    virtual bool Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior) = 0;
    virtual bool Read(FileEntryData& entry, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Read(FileEntryData& entry, uint64_t size, void* buffer, uint64_t* bytesRead) = 0;
    virtual bool Write(FileEntryData& entry, uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten) = 0;
    virtual bool Write(FileEntryData& entry, uint64_t size, const void* data, uint64_t* bytesWritten) = 0;
    virtual bool Close(FileEntryData& entry) = 0;
    virtual bool Seek(FileEntryData& entry, int64_t offset, FileOrigin origin) = 0;
    virtual uint64_t Position(FileEntryData& entry) = 0;
    virtual bool SetLength(FileEntryData& entry, uint64_t length) = 0;
    virtual uint64_t Size(FileEntryData& entry) = 0;

    // Paths and binding.
    virtual bool CanHandle(const char* path) = 0;
    virtual core::string ToAbsolute(const char* path) = 0;
    virtual bool IsAbsoluteFilePath(const char* path) = 0;
    virtual void InitializeFileEntry(FileEntryData& entry) = 0;
    virtual void DestroyFileEntry(FileEntryData& entry) = 0;
    virtual const char* Name() = 0;
    virtual bool Parent(FileEntryData& entry, core::string& parent);
    virtual const char* Filename(FileEntryData& entry);

    // Questions about the path.
    virtual bool IsDir(FileEntryData& entry) = 0;
    virtual bool IsHidden(FileEntryData& entry);
    virtual bool IsSymLink(FileEntryData& entry);
    virtual bool IsReadOnly(FileEntryData& entry);
    virtual DateTime LastModified(FileEntryData& entry);
    virtual bool IsLocked(FileEntryData& entry);
    virtual bool HasFastHash(FileEntryData& entry, Hash128& hash);

    // Changes to the path.
    virtual bool SetFlags(FileEntryData& entry, uint32_t mask, uint32_t values);
    virtual bool CreateAsFile(FileEntryData& entry);
    virtual bool CreateAsDir(FileEntryData& entry) = 0;
    virtual bool Delete(FileEntryData& entry, bool recursive) = 0;
    virtual bool MoveToTrash(FileEntryData& entry);
    virtual bool Target(FileEntryData& entry, FileSystemEntry& target);
    virtual bool Lock(FileEntryData& entry, FileLockMode mode) = 0;
    virtual bool SetReadOnly(FileEntryData& entry, bool readOnly);
    virtual bool Copy(FileEntryData& from, FileEntryData& to);
    virtual bool AtomicMove(FileEntryData& from, FileEntryData& to);
    virtual ZeltoGUID GetAssetGUID(FileEntryData& entry);
    virtual bool MakeLocal(FileEntryData& entry, bool flag);
    virtual bool ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size);
    // Appends what lies below `path`. In size-only mode `totalSize` must point
    // to the caller's total, else the enumeration fails.
    virtual bool Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags) = 0;
    virtual bool Touch(FileEntryData& entry);
    virtual bool SetFileTimeStamp(FileEntryData& entry, const DateTime& time);
    virtual bool Exists(FileEntryData& entry) = 0;
    virtual bool CreateFileWithContentAtomically(FileEntryData& entry, const void* data, uint64_t size);
    virtual bool CanConvertToAbsolutePath(const char* path);
    virtual core::string ToPhysicalPath(const core::string& path);
    virtual core::string ToLogicalPath(const core::string& path);
};
